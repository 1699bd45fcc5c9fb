// Station files behind a C handle: loaded and checked by the C++ reader, read-only after.

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "tessaran/c/internal/c_support.h"
#include "tessaran/station/station.h"

// Lets C callers load a station file, look up its controllers and channels by name, and create a
// controller from an entry. Each handle wraps one C++ Station that load or parse allocates and
// destroy deletes; the calls in between take it as const. Each entry point runs its body inside
// Guarded, which turns exceptions into statuses and fills in the thread's last message. Pointers
// are checked before they are used, and results are written only once the lookup has succeeded.
struct tessaran_station {
  Tessaran::Station station;
};

namespace Tessaran::c_internal {
namespace {

// A station made by `read`, or the file's problems in the last message.
template <class Read>
tessaran_status MakeStation(Read read, tessaran_station** station) {
  // Tested before `read` runs, so a NULL out-pointer costs no file access or parsing.
  if (station == nullptr) return TESSARAN_E_NULL_ARGUMENT;
  // If `read` throws, the assignment never happens and the caller's handle keeps its old value.
  // Only StationFileError is handled here; other exceptions go on to Guarded, which reports them
  // as out of memory or internal error.
  try {
    *station = std::make_unique<tessaran_station>(tessaran_station{read()}).release();
    return TESSARAN_OK;
  } catch (const StationFileError& e) {
    // Fail marks the call as having given its message, so Report keeps the reader's problem list
    // instead of the generic text.
    return Fail(TESSARAN_E_BAD_STATION_FILE, e.what());
  }
}

const StationController* Named(const tessaran_station* station, const char* name) {
  return station->station.FindController(name);
}

}  // namespace
}  // namespace Tessaran::c_internal

using namespace Tessaran::c_internal;

extern "C" {

TESSARAN_C_API tessaran_status tessaran_station_load(const char* path, tessaran_station** station) {
  return Guarded([&]() -> tessaran_status {
    if (path == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // The char8_t form makes std::filesystem::path read the bytes as UTF-8; a plain char string
    // would be taken in the platform's narrow encoding, which on Windows is often not UTF-8.
    const auto utf8 = reinterpret_cast<const char8_t*>(path);
    return MakeStation(
        [&] { return Tessaran::Station::Load(std::filesystem::path(std::u8string(utf8))); },
        station);
  });
}

TESSARAN_C_API tessaran_status tessaran_station_parse(const char* text, const char* source,
                                                      tessaran_station** station) {
  return Guarded([&]() -> tessaran_status {
    if (text == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    return MakeStation(
        [&] { return Tessaran::Station::Parse(text, source == nullptr ? "station" : source); },
        station);
  });
}

TESSARAN_C_API tessaran_status tessaran_station_destroy(tessaran_station* station) {
  return Guarded([&]() -> tessaran_status {
    if (station == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    std::unique_ptr<tessaran_station> owned(station);
    owned.reset();
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_station_controller_count(const tessaran_station* station,
                                                                 int32_t* count) {
  return Guarded([&]() -> tessaran_status {
    if (station == nullptr || count == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    *count = static_cast<int32_t>(station->station.controllers().size());
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_station_controller_name(const tessaran_station* station,
                                                                int32_t index, char* buffer,
                                                                size_t size, size_t* needed) {
  return Guarded([&]() -> tessaran_status {
    // A NULL buffer is accepted only with size 0, the form that asks for the needed size.
    if (station == nullptr || (buffer == nullptr && size != 0)) return TESSARAN_E_NULL_ARGUMENT;
    const auto& all = station->station.controllers();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) {
      return TESSARAN_E_INVALID_ARGUMENT;
    }
    const std::string& name = all[static_cast<std::size_t>(index)].name;
    // Set before the size test so that a short buffer still learns the size. A name of 4 bytes
    // gives 5; with size 4 the call then returns TESSARAN_E_BUFFER_TOO_SMALL and leaves the buffer
    // untouched.
    if (needed != nullptr) *needed = name.size() + 1;
    if (buffer == nullptr || size < name.size() + 1) return TESSARAN_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_station_channel(const tessaran_station* station,
                                                        const char* name, const char* text,
                                                        int32_t* channel) {
  return Guarded([&]() -> tessaran_status {
    if (station == nullptr || name == nullptr || text == nullptr || channel == nullptr) {
      return TESSARAN_E_NULL_ARGUMENT;
    }
    const Tessaran::StationController* c = Named(station, name);
    if (c == nullptr) return TESSARAN_E_NO_SUCH_NAME;
    const std::optional<int> found = c->Channel(text);
    // An unknown controller and an unknown channel text give the same status, both with the
    // generic message.
    if (!found) return TESSARAN_E_NO_SUCH_NAME;
    *channel = *found;
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_station_create_controller(
    const tessaran_station* station, const char* name, tessaran_observer observer,
    void* observer_user, tessaran_controller** controller) {
  return Guarded([&]() -> tessaran_status {
    if (station == nullptr || name == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    const Tessaran::StationController* c = Named(station, name);
    if (c == nullptr)
      return Fail(TESSARAN_E_NO_SUCH_NAME, "no controller '" + std::string(name) + "'");
    // MakeController takes the options by value, so it works on a copy and the station's entry
    // stays unchanged.
    return MakeController(c->options, observer, observer_user, controller);
  });
}

}  // extern "C"
