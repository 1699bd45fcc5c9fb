// The simulator behind the C handle of tessaran_simulator.h.

#include "simulator/c/tessaran_simulator.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "simulator/server.h"

// The handle a C caller holds. It owns the server, so deleting the handle destroys the server with
// it. A firstId of -1 marks a simulator made without IDs, and its address then carries no "#ID"
// part.
struct tessaran_simulator {
  std::unique_ptr<Tessaran::Simulator::Server> server;
  int firstId = -1;  // the first controller's EIA-485 ID on a bus
};

namespace {

namespace Sim = Tessaran::Simulator;

// One message per thread, so a failure on one thread cannot overwrite the text another is reading.
// A later successful call does not clear it.
std::string& LastMessage() {
  thread_local std::string last;
  return last;
}

// Copies the detail into the thread's message, because text from what() dies with its exception.
// It runs inside the catch handlers of a noexcept function, so an allocation failure while copying
// is swallowed here: the message is then empty, but the status still reaches the caller.
tessaran_status Fail(tessaran_status status, const char* detail) {
  try {
    LastMessage() = detail != nullptr ? detail : tessaran_status_message(status);
  } catch (...) {
    LastMessage().clear();
  }
  return status;
}

// Runs `body`; what it throws becomes a status, as the library's C interface does.
template <class Body>
tessaran_status Guarded(Body&& body) noexcept {
  // An exception leaving this noexcept function would end the process, hence the final catch-all.
  // The order of the handlers matters: the specific types derive from std::exception and would all
  // turn into TESSARAN_E_INTERNAL if that handler came first.
  try {
    const tessaran_status status = body();
    return status == TESSARAN_OK ? status : Fail(status, nullptr);
  } catch (const std::bad_alloc&) {
    return Fail(TESSARAN_E_OUT_OF_MEMORY, nullptr);
  } catch (const std::invalid_argument& e) {
    return Fail(TESSARAN_E_INVALID_ARGUMENT, e.what());
  } catch (const std::out_of_range& e) {
    return Fail(TESSARAN_E_INVALID_ARGUMENT, e.what());
  } catch (const std::system_error& e) {
    return Fail(TESSARAN_E_LINK_ERROR, e.what());
  } catch (const std::exception& e) {
    return Fail(TESSARAN_E_INTERNAL, e.what());
  } catch (...) {
    return Fail(TESSARAN_E_INTERNAL, nullptr);
  }
}

// Takes a struct larger than the one known here, as a host built with added trailing fields would
// pass, and refuses a smaller one, whose missing fields would be read past its end. The pointer
// must be checked for null beforehand.
bool Fits(const tessaran_simulator_options* o) {
  return o->size >= sizeof(tessaran_simulator_options);
}

// Negative counts read as off; the server refuses negative delays itself.
Sim::Faults ToFaults(const tessaran_simulator_options& o) {
  Sim::Faults f;
  f.replyDelay = std::chrono::milliseconds(o.reply_delay_ms);
  f.dropEvery = o.drop_every > 0 ? static_cast<unsigned>(o.drop_every) : 0;
  f.closeAfter = o.close_after > 0 ? static_cast<unsigned>(o.close_after) : 0;
  return f;
}

Sim::Options ToOptions(const tessaran_simulator_options& o) {
  Sim::Options s;
  s.address = "127.0.0.1";
  // Checked before the narrowing cast, which would otherwise wrap: 70000 would become port 4464.
  if (o.port < 0 || o.port > 65535) throw std::invalid_argument("port must be from 0 to 65535");
  s.port = static_cast<uint16_t>(o.port);
  s.controller.series = static_cast<Tessaran::ClsData::PowerType>(o.series);
  s.controller.replyChecksum = o.reply_checksum != 0;
  s.controller.unit = static_cast<Tessaran::ClsData::UnitChoice>(o.unit);
  s.controller.knob = o.knob;
  s.controller.version = o.version;
  s.controller.status = o.status_word;
  // The IDs are copied, so the caller's array has to live only as long as the call. A null array
  // or a count of zero or less leaves the list empty, which means one controller and no bus.
  if (o.ids != nullptr && o.id_count > 0) s.ids.assign(o.ids, o.ids + o.id_count);
  s.faults = ToFaults(o);
  return s;
}

}  // namespace

extern "C" {

TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_options_init(tessaran_simulator_options* o) {
  return Guarded([&]() -> tessaran_status {
    if (o == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // The defaults come from a default-constructed ControllerConfig, so both interfaces start from
    // the same values. The initializer below is positional and must follow the field order of the
    // C struct; a field inserted in the header shifts everything after it.
    const Sim::ControllerConfig d;
    *o = tessaran_simulator_options{sizeof(tessaran_simulator_options),
                                    d.series,
                                    0,
                                    d.replyChecksum ? 1 : 0,
                                    d.unit,
                                    nullptr,
                                    0,
                                    0,
                                    0,
                                    0,
                                    d.knob,
                                    d.version,
                                    d.status};
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_create(const tessaran_simulator_options* o, tessaran_simulator** simulator) {
  return Guarded([&]() -> tessaran_status {
    if (o == nullptr || simulator == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (!Fits(o)) return TESSARAN_E_BAD_SIZE;
    Sim::Options options = ToOptions(*o);
    // Owned locally until everything has succeeded. If the server's constructor throws, the handle
    // is freed and the caller's pointer stays as it was.
    auto made = std::make_unique<tessaran_simulator>();
    // Must come before the move below, which hands the list to the server. The IDs may arrive in
    // any order, so 7,2,5 gives 2, the controller that Bus also treats as its first.
    if (!options.ids.empty()) {
      made->firstId = *std::min_element(options.ids.begin(), options.ids.end());
    }
    made->server = std::make_unique<Sim::Server>(std::move(options));
    *simulator = made.release();
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_destroy(tessaran_simulator* simulator) {
  return Guarded([&]() -> tessaran_status {
    if (simulator == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // Takes the handle back from the caller; the pointer must not be used after this call.
    std::unique_ptr<tessaran_simulator> owned(simulator);
    owned.reset();
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_address(
    const tessaran_simulator* simulator, char* buffer, size_t size, size_t* needed) {
  return Guarded([&]() -> tessaran_status {
    // A null buffer is accepted with size 0, which lets a caller ask for the length first.
    if (simulator == nullptr || (buffer == nullptr && size != 0)) return TESSARAN_E_NULL_ARGUMENT;
    std::string text = "tcp://";
    text += simulator->server->endpoint();
    if (simulator->firstId >= 0) {
      text += '#';
      text += std::to_string(simulator->firstId);
    }
    if (needed != nullptr) *needed = text.size() + 1;
    if (buffer == nullptr || size < text.size() + 1) return TESSARAN_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_port(const tessaran_simulator* simulator,
                                                               int32_t* port) {
  return Guarded([&]() -> tessaran_status {
    if (simulator == nullptr || port == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    *port = simulator->server->port();
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_set_faults(tessaran_simulator* simulator, const tessaran_simulator_options* o) {
  return Guarded([&]() -> tessaran_status {
    if (simulator == nullptr || o == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // The whole struct must have its full size even though only its fault fields are used.
    if (!Fits(o)) return TESSARAN_E_BAD_SIZE;
    simulator->server->SetFaults(ToFaults(*o));
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_channel(const tessaran_simulator* simulator, int32_t id, int32_t channel,
                           tessaran_channel_status* status) {
  return Guarded([&]() -> tessaran_status {
    if (simulator == nullptr || status == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    // Channels count from 1 here and from 0 in the array. Without this check, channel 0 would turn
    // into a huge index in the cast below.
    if (channel < 1 || channel > Sim::kChannels) return TESSARAN_E_INVALID_CHANNEL;
    // Any negative ID selects the first controller. The state is held in a local, so the three
    // fields reported below come from one reading.
    const Sim::ControllerState state =
        id < 0 ? simulator->server->state() : simulator->server->state(id);
    const Sim::ChannelState& c = state.channels[static_cast<std::size_t>(channel - 1)];
    *status = {c.level, c.lightMode, c.on ? 1 : 0};
    return TESSARAN_OK;
  });
}

TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_commands_received(const tessaran_simulator* simulator, uint64_t* count) {
  return Guarded([&]() -> tessaran_status {
    if (simulator == nullptr || count == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    *count = simulator->server->counters().commandsReceived;
    return TESSARAN_OK;
  });
}

// The pointer refers to the calling thread's own string. It holds until the next failing call on
// that thread changes the text, so a caller that wants to keep the message must copy it.
TESSARAN_SIMULATOR_API const char* tessaran_simulator_last_message(void) {
  return LastMessage().c_str();
}

}  // extern "C"
