#!/usr/bin/env bash
# The Windows zip as a developer receives it: it holds what the README promises, its .def names
# exactly the C interface's functions, and a C host built against the zip alone (through an
# import library made from the .def, as MSVC's `lib /def:` would make one) sets a level on the
# zip's own simulator, and a C++ host finds the library through the zip's CMake package, under
# Wine with nothing but the zip's bin folder on the search path.
#   package_test.sh ZIP WINE WINEPREFIX CC DLLTOOL SOURCE_DIR
set -euo pipefail
zip=$1 wine=$2 prefix=$3 cc=$4 dlltool=$5 source=$6
work=$(mktemp -d)
source "$(dirname "$0")/simulator.bash"

cmake -E chdir "$work" cmake -E tar xf "$zip"
pkg=$(echo "$work"/tessaran-*-windows-x64)
missing=0
for entry in bin/libtessaran.dll bin/tessaran.exe bin/libtessaran_simulator.dll \
    bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll bin/libwinpthread-1.dll \
    lib/libtessaran.dll.a lib/tessaran.def lib/cmake/Tessaran/TessaranConfig.cmake \
    lib/cmake/Tessaran/TessaranTargets.cmake include/tessaran/tessaran.h \
    include/tessaran/c/tessaran.h include/tessaran/tessaran_simulator.h; do
  if [ ! -f "$pkg/$entry" ]; then echo "missing from the zip: $entry"; missing=1; fi
done
[ "$missing" = 0 ]

# The .def against the header: the same function names, none more, none fewer.
# A declaration may break its line after the return type.
tr '\n' ' ' <"$pkg/include/tessaran/c/tessaran.h" | grep -o 'TESSARAN_C_API[^(;]*(' |
  sed -n 's/.*\(tessaran_[a-z0-9_]*\) *($/\1/p' | sort -u >"$work/declared"
sed -n 's/^ *\(tessaran_[a-z0-9_]*\).*/\1/p' "$pkg/lib/tessaran.def" | sort -u >"$work/defined"
diff "$work/declared" "$work/defined"
echo "tessaran.def names all $(wc -l <"$work/defined") functions of the C interface"

"$dlltool" -d "$pkg/lib/tessaran.def" -l "$work/tessaran-from-def.lib"
"$cc" -std=c99 -Wall -Werror -I"$pkg/include" "$source/examples/first_level.c" \
  "$work/tessaran-from-def.lib" -o "$pkg/bin/first_level_c.exe"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEPATH="Z:$pkg/bin"
start_simulator "$wine" "$pkg/bin/tessaran.exe" simulate -p 0
port=$(simulator_port)
out=$("$wine" "$pkg/bin/first_level_c.exe" "tcp://127.0.0.1:$port")
echo "$out"
grep -q "channel 1 is at level 100" <<<"$out"
echo "ok: the zip alone builds and runs a C host"

cmake -S "$source/tests/package/consumer" -B "$work/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw-w64-x86_64.cmake" -DTessaran_DIR="$pkg/lib/cmake/Tessaran" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
out=$("$wine" "$work/consumer/consumer.exe")
echo "$out"
grep -q "^@00F100" <<<"$out"
echo "ok: a MinGW C++ host links the zip through find_package(Tessaran)"
