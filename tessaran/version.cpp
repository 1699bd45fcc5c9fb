#include "tessaran/version.h"

namespace Tessaran {

// Compiled into the library, so these tell the version that was loaded, not the one a host's
// headers name.
const char* LibraryVersion() noexcept {
  return TESSARAN_VERSION_STRING;
}

int LibraryVersionNumber() noexcept {
  return TESSARAN_VERSION_NUMBER;
}

}  // namespace Tessaran
