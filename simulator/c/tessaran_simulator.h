/* The controller simulator for hosts that use the C interface: a simulated controller (or an
 * EIA-485 bus of them) served on a loopback TCP port in this process, so that a host written
 * in any language can test itself without hardware.
 *
 *   tessaran_simulator_options so;
 *   tessaran_simulator* sim = NULL;
 *   char address[64];
 *   tessaran_simulator_options_init(&so);
 *   tessaran_simulator_create(&so, &sim);                       // a free port on 127.0.0.1
 *   tessaran_simulator_address(sim, address, sizeof address, NULL);  // "tcp://127.0.0.1:PORT"
 *   ... tessaran_controller_create() with that address ...
 *   tessaran_simulator_destroy(sim);
 *
 * Statuses and their messages as tessaran.h's. The simulator serves on its own thread; every
 * function may be called from any thread. Not part of the installed library: it ships with the
 * tests and the .NET package.
 */
#ifndef TESSARAN_C_TESSARAN_SIMULATOR_H
#define TESSARAN_C_TESSARAN_SIMULATOR_H

/* A C header: C's typedefs and headers, whatever C++ checks say. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */

#include "tessaran/c/tessaran.h"

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TESSARAN_SIMULATOR_BUILDING)
#define TESSARAN_SIMULATOR_API __declspec(dllexport)
#else
#define TESSARAN_SIMULATOR_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TESSARAN_SIMULATOR_API __attribute__((visibility("default")))
#else
#define TESSARAN_SIMULATOR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tessaran_simulator tessaran_simulator;

/* What to simulate. Fill with tessaran_simulator_options_init(), then change what differs. */
typedef struct tessaran_simulator_options {
  uint32_t size;
  int32_t series;         /* TESSARAN_SERIES_ */
  int32_t port;           /* 0: a free port */
  int32_t reply_checksum; /* 1: replies carry a checksum */
  int32_t unit;           /* TESSARAN_UNIT_: PFBR dimmer resolution */
  const int32_t* ids;     /* EIA-485 IDs of a bus (`id_count` of them); NULL: one controller */
  int32_t id_count;
  int32_t reply_delay_ms; /* every reply held back this long */
  int32_t drop_every;     /* no reply to every Nth command; 0: off */
  int32_t close_after;    /* the connection closed at its Nth command; 0: off */
  int32_t knob;           /* PFBR knob position, 0 to 1023 */
  int32_t version;        /* PFBR version, 0 to 999 */
  int32_t status_word;    /* PFBR status word, 0 to 9999 */
} tessaran_simulator_options;

TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_options_init(tessaran_simulator_options* options);
/* Binds 127.0.0.1 and starts serving. A bad configuration is TESSARAN_E_INVALID_ARGUMENT, a
 * socket that cannot be set up TESSARAN_E_LINK_ERROR (tessaran_simulator_last_message() says
 * more). */
TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_create(
    const tessaran_simulator_options* options, tessaran_simulator** simulator);
/* Closes every connection and stops. */
TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_destroy(tessaran_simulator* simulator);
/* The address of the first controller, "tcp://127.0.0.1:PORT" ("...#ID" on a bus), into the
 * caller's buffer as tessaran_address_canonical() does. */
TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_address(
    const tessaran_simulator* simulator, char* buffer, size_t size, size_t* needed);
TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_port(const tessaran_simulator* simulator,
                                                               int32_t* port);
/* New faults, from the next command on (the fault fields of `options`; the rest is not read). */
TESSARAN_SIMULATOR_API tessaran_status tessaran_simulator_set_faults(
    tessaran_simulator* simulator, const tessaran_simulator_options* options);
/* What channel `channel` (1 to 8) of the controller with `id` (-1: the first) holds now. */
TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_channel(const tessaran_simulator* simulator, int32_t id, int32_t channel,
                           tessaran_channel_status* status);
/* How many commands it has received, silent ones included. */
TESSARAN_SIMULATOR_API tessaran_status
tessaran_simulator_commands_received(const tessaran_simulator* simulator, uint64_t* count);
/* The message of this thread's last failing simulator call; "" when none failed. */
TESSARAN_SIMULATOR_API const char* tessaran_simulator_last_message(void);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif /* TESSARAN_C_TESSARAN_SIMULATOR_H */
