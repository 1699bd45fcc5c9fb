/* Tessaran's C interface: the host API for every language that can call C.
 *
 * A C++ interface cannot cross compilers; this one can. It stands on the C++ host API
 * (Controller, ControllerBus, the address text, the offline protocol helpers) and keeps its
 * rules: outcomes instead of exceptions, commands of one controller in call order, observer
 * events never under a lock of the library.
 *
 *   tessaran_controller_options o;
 *   tessaran_controller* c = NULL;
 *   tessaran_outcome out = TESSARAN_OUTCOME_INIT;
 *   tessaran_controller_options_init(&o);
 *   o.address = "tcp://127.0.0.1:40001";
 *   if (tessaran_controller_create(&o, &c) != TESSARAN_OK) return fail(tessaran_last_message());
 *   tessaran_controller_connect(c, &out);
 *   if (tessaran_controller_set_level(c, 1, 100, &out) != TESSARAN_OK)
 *     printf("%s\n", tessaran_status_message(out.status));
 *   tessaran_outcome_clear(&out);
 *   tessaran_controller_destroy(c);
 *
 * Plain C99; compiles as C++ too. Nothing that crosses it is a C++ type or throws.
 *
 * Status. Every function returns a tessaran_status: TESSARAN_OK (0), one of the command codes
 * (the same numbers as the C++ Tessaran::Errc), or one of the interface's own usage codes from
 * TESSARAN_E_NULL_ARGUMENT on. tessaran_status_message() gives each code's English message;
 * tessaran_last_message() the message of the last failing call of the calling thread, with
 * detail where there is some (an address text that cannot be read says which part).
 *
 * Memory. The library never hands the caller memory to free with another allocator. Texts of
 * an outcome live in the outcome until tessaran_outcome_clear() (or the next call that fills
 * the same outcome); texts passed to callbacks live for the callback only. Texts are UTF-8,
 * NUL-terminated, with their byte length available. Handles are made and destroyed by the
 * library's own functions. NULL is refused (TESSARAN_E_NULL_ARGUMENT) wherever a handle, an
 * out-pointer or a callback is required; a handle used after its destroy is undefined.
 *
 * Structs with a size field grow at their end only. The caller sets `size` to the sizeof of the
 * struct it was compiled with (the _init functions and TESSARAN_OUTCOME_INIT do it); the library
 * reads and writes only that many bytes, and refuses a size below the first version's
 * (TESSARAN_E_BAD_SIZE). A struct the library passes to a callback carries the library's own
 * size: read only the fields that fit in it.
 *
 * Threads, as Tessaran::Controller's: every function may be called from any thread. Blocking
 * calls wait for their outcome; made on an engine thread (inside a completion or an observer
 * callback) they return TESSARAN_E_WOULD_DEADLOCK at once. Async calls return at once and call
 * their completion exactly once, on an engine thread, when they returned TESSARAN_OK (never
 * when they returned anything else). Callbacks must not block; they may call any function of
 * this interface, async ones freely. tessaran_controller_destroy() ends every command still
 * queued or in flight with TESSARAN_E_CANCELLED, each completion called before it returns, and
 * no callback of that controller runs after it has returned (destroyed inside one of its own
 * callbacks, the cancellations run on the engine thread right after). A user pointer must stay
 * valid until its callback has run (completions) or its controller is destroyed (observers).
 *
 * Compatibility. TESSARAN_C_VERSION_MAJOR changes when a function, constant or struct field is
 * removed, renamed, reordered or changes its meaning or type: a host built against another
 * major version must not load the library. MINOR grows when something is added (a function, a
 * constant, a field at the end of a sized struct); a host built against an older minor version
 * keeps working with a newer library. PATCH changes nothing a host can see. Hosts compare
 * tessaran_version() >> 16 with TESSARAN_C_VERSION_MAJOR at start-up.
 */
#ifndef TESSARAN_C_TESSARAN_H
#define TESSARAN_C_TESSARAN_H

/* A C header: C's typedefs and headers, whatever C++ checks say. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */

#include <stddef.h>
#include <stdint.h>

/* Exported whatever the library's default symbol visibility. */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TESSARAN_C_BUILDING)
#define TESSARAN_C_API __declspec(dllexport)
#elif defined(TESSARAN_C_STATIC)
#define TESSARAN_C_API
#else
#define TESSARAN_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TESSARAN_C_API __attribute__((visibility("default")))
#else
#define TESSARAN_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------------------------ */

#define TESSARAN_C_VERSION_MAJOR 1
#define TESSARAN_C_VERSION_MINOR 0
#define TESSARAN_C_VERSION_PATCH 0
/* The version this header describes: major << 16 | minor << 8 | patch. */
#define TESSARAN_C_VERSION \
  ((TESSARAN_C_VERSION_MAJOR << 16) | (TESSARAN_C_VERSION_MINOR << 8) | TESSARAN_C_VERSION_PATCH)

/* The C interface version of the loaded library, in the form of TESSARAN_C_VERSION. */
TESSARAN_C_API uint32_t tessaran_version(void);
/* The library's own release, e.g. "0.1.0"; static text. */
TESSARAN_C_API const char* tessaran_library_version(void);

/* ---- Status --------------------------------------------------------------------------------- */

typedef int32_t tessaran_status;
enum {
  TESSARAN_OK = 0,
  /* The reply check's and encoder's codes (as the classic ErrorCode). */
  TESSARAN_E_INVALID_CH_DIMMER = 1,
  TESSARAN_E_INVALID_CH_FLASH = 2,
  TESSARAN_E_INVALID_CH_CHECK_STATUS = 3,
  TESSARAN_E_INVALID_RCV_LENGTH = 4,
  TESSARAN_E_INVALID_RCV_COMMAND = 5,
  TESSARAN_E_INVALID_RCV_CHECKSUM = 6,
  TESSARAN_E_INVALID_RCV_OUT_RANGE = 7,
  TESSARAN_E_TIMEOUT = 8,
  TESSARAN_E_NO_DATA = 9,
  TESSARAN_E_INVALID_SND_COMMAND = 10,
  /* The controller's answer. */
  TESSARAN_E_CONTROLLER_REFUSED = 100,
  TESSARAN_E_NOT_ACCEPTED = 101,
  /* The link. */
  TESSARAN_E_CONNECTION_REFUSED = 120,
  TESSARAN_E_HOST_UNREACHABLE = 121,
  TESSARAN_E_CONNECT_TIMEOUT = 122,
  TESSARAN_E_CLOSED_BY_CONTROLLER = 123,
  TESSARAN_E_REPLY_WITHOUT_LINE_END = 124,
  TESSARAN_E_REPLY_TOO_LONG = 125,
  TESSARAN_E_LINK_ERROR = 126,
  TESSARAN_E_NOT_CONNECTED = 127,
  TESSARAN_E_CANCELLED = 128,
  /* Usage errors of the host API, found before anything is sent. */
  TESSARAN_E_INVALID_CHANNEL = 140,
  TESSARAN_E_INVALID_LEVEL = 141,
  TESSARAN_E_INVALID_LIGHT_MODE = 142,
  TESSARAN_E_UNSUPPORTED = 143,
  TESSARAN_E_INVALID_OPTIONS = 144,
  TESSARAN_E_INVALID_ADDRESS = 145,
  TESSARAN_E_WOULD_DEADLOCK = 146,
  /* Serial lines and buses. */
  TESSARAN_E_NO_SUCH_DEVICE = 160,
  TESSARAN_E_DEVICE_BUSY = 161,
  TESSARAN_E_RS485_REFUSED = 162,
  TESSARAN_E_LINE_HUNG_UP = 163,
  TESSARAN_E_BUS_MISMATCH = 164,
  /* This interface's own usage errors: nothing was done. */
  TESSARAN_E_NULL_ARGUMENT = 200,    /* a required handle, pointer or callback is NULL */
  TESSARAN_E_BAD_SIZE = 201,         /* a struct's size field is below the first version's */
  TESSARAN_E_BUFFER_TOO_SMALL = 202, /* the text did not fit; the size it needs is given */
  TESSARAN_E_INVALID_ARGUMENT = 203, /* an argument out of its range (a text kind, an enum) */
  TESSARAN_E_BAD_ADDRESS_TEXT = 204, /* an address text that cannot be read (see last message) */
  TESSARAN_E_NOT_OWNER = 205,        /* an outcome the library owns (one given to a callback) */
  TESSARAN_E_OUT_OF_MEMORY = 206,
  TESSARAN_E_INTERNAL = 207,         /* a fault inside the library; the last message says what */
  TESSARAN_E_BAD_STATION_FILE = 208, /* a station file with problems (see last message) */
  TESSARAN_E_NO_SUCH_NAME = 209      /* no controller or label of that name */
};

/* The English message of a status; static text, never NULL ("unknown status" for others). */
TESSARAN_C_API const char* tessaran_status_message(tessaran_status status);
/* The message of the last call of this thread that did not return TESSARAN_OK, with detail
 * where there is some; "" when none failed. Valid until the thread's next call. */
TESSARAN_C_API const char* tessaran_last_message(void);

/* ---- Enumerations (values as the protocol layer's) -------------------------------------------*/

enum { /* series */
       TESSARAN_SERIES_PD3 = 0,
       TESSARAN_SERIES_PSB3 = 1,
       TESSARAN_SERIES_PSCC = 2,
       TESSARAN_SERIES_PFBR = 3
};
enum { /* protocol */
       TESSARAN_PROTOCOL_TCP_IP = 0,
       TESSARAN_PROTOCOL_EIA485 = 2
};
enum { /* PFBR dimmer resolution */
       TESSARAN_UNIT_10BIT = 0,
       TESSARAN_UNIT_8BIT = 1
};
enum { /* light modes */
       TESSARAN_LIGHT_ALWAYS = 0,
       TESSARAN_LIGHT_40US = 1,
       TESSARAN_LIGHT_80US = 2,
       TESSARAN_LIGHT_120US = 3,
       TESSARAN_LIGHT_200US = 4,
       TESSARAN_LIGHT_600US = 5,
       TESSARAN_LIGHT_1MS = 6,
       TESSARAN_LIGHT_4MS = 7,
       TESSARAN_LIGHT_10MS = 8,
       TESSARAN_LIGHT_20MS = 9,
       TESSARAN_LIGHT_40MS = 10
};
enum { /* what a command asks (tessaran_command.mode) */
       TESSARAN_MODE_DIMMER = 0,
       TESSARAN_MODE_LIGHT = 1,
       TESSARAN_MODE_POWER = 2,
       TESSARAN_MODE_SETTING_STATUS = 3,
       TESSARAN_MODE_OVER_CURRENT = 4,
       TESSARAN_MODE_INIT_ALL_CHANNELS = 5,
       TESSARAN_MODE_KNOB_STATUS = 6,
       TESSARAN_MODE_COMMAND_STATUS = 7,
       TESSARAN_MODE_VERSION = 8,
       TESSARAN_MODE_STATUS = 9
};
enum { /* the controller's network settings (tessaran_controller_set_network_value) */
       TESSARAN_NET_IP_ADDRESS = 0,
       TESSARAN_NET_SUBNET_MASK = 1,
       TESSARAN_NET_RECEIVE_PORT = 2,
       TESSARAN_NET_DEFAULT_GATEWAY = 3,
       TESSARAN_NET_RETURN_ADDRESS = 4,
       TESSARAN_NET_RETURN_PORT = 5
};
enum { /* what the over-current query said */
       TESSARAN_OVER_CURRENT_NORMAL = 0,
       TESSARAN_OVER_CURRENT_ABNORMAL = 1,
       TESSARAN_OVER_CURRENT_UNKNOWN = 2
};
enum { /* which value an outcome carries (tessaran_outcome.value_kind) */
       TESSARAN_VALUE_NONE = 0,
       TESSARAN_VALUE_CHANNEL_STATUS = 1, /* channel_status */
       TESSARAN_VALUE_OVER_CURRENT = 2,   /* value: a TESSARAN_OVER_CURRENT_ constant */
       TESSARAN_VALUE_KNOB = 3,           /* value: PFBR knob position */
       TESSARAN_VALUE_COMMAND_VALUE = 4,  /* value: PFBR commanded setting */
       TESSARAN_VALUE_VERSION = 5,        /* value: PFBR version */
       TESSARAN_VALUE_STATUS_WORD = 6     /* value: PFBR status word */
};

/* ---- Outcomes --------------------------------------------------------------------------------*/

/* What a setting-status query read back. */
typedef struct tessaran_channel_status {
  int32_t level;
  int32_t light_mode; /* a TESSARAN_LIGHT_ constant */
  int32_t on;         /* 1 when the channel is lit */
} tessaran_channel_status;

/* The outcome of one command. Fill `size` before use (TESSARAN_OUTCOME_INIT); release its texts
 * with tessaran_outcome_clear(). */
typedef struct tessaran_outcome {
  uint32_t size;
  int32_t accepted;       /* 1 when the controller answered "O" */
  tessaran_status status; /* TESSARAN_OK when accepted, else why not */
  int32_t writes;         /* how many times the frame was written */
  int64_t elapsed_us;     /* from the call until the outcome was known */
  int32_t value_kind;     /* a TESSARAN_VALUE_ constant: what a query read back */
  int32_t value;          /* for value kinds other than CHANNEL_STATUS */
  tessaran_channel_status channel_status;
  void* texts_; /* the library's: read through tessaran_outcome_text() */
} tessaran_outcome;

#define TESSARAN_OUTCOME_INIT \
  { sizeof(tessaran_outcome), 0, 0, 0, 0, 0, 0, {0, 0, 0}, NULL }

enum {                                    /* texts of an outcome */
       TESSARAN_TEXT_FRAME = 0,           /* the command as written, CR LF included */
       TESSARAN_TEXT_COMMAND_COMMENT = 1, /* the encoder's comment on the command (Korean) */
       TESSARAN_TEXT_REPLY = 2,           /* the reply line taken as the answer, without CR LF */
       TESSARAN_TEXT_COMMENT = 3,         /* the reply check's comment ("OK", "NG ...") */
       TESSARAN_TEXT_DECISION = 4,        /* "○", "×", or empty when no reply was checked */
       TESSARAN_TEXT_UNENDED = 5          /* bytes after the last line end of a cut reply */
};

/* Sets `size` and empties the outcome (no texts). */
TESSARAN_C_API tessaran_status tessaran_outcome_init(tessaran_outcome* outcome);
/* Releases the outcome's texts and empties it; its size stays. */
TESSARAN_C_API tessaran_status tessaran_outcome_clear(tessaran_outcome* outcome);
/* Makes `to` a copy of `from` (e.g. to keep one given to a callback); `to`'s texts are released
 * first. */
TESSARAN_C_API tessaran_status tessaran_outcome_copy(tessaran_outcome* to,
                                                     const tessaran_outcome* from);
/* One text of an outcome: `*text` points at UTF-8 ending in NUL, valid while the outcome holds
 * it; `length` (may be NULL) gets its length in bytes. An outcome without texts gives "". */
TESSARAN_C_API tessaran_status tessaran_outcome_text(const tessaran_outcome* outcome, int32_t which,
                                                     const char** text, size_t* length);

/* Called once with the outcome of an async call, on an engine thread. `outcome` and its texts
 * are valid during the call only (copy it with tessaran_outcome_copy() to keep it). */
typedef void (*tessaran_completion)(void* user, const tessaran_outcome* outcome);

/* ---- Observer events
 * ---------------------------------------------------------------------------*/

enum { /* tessaran_event.kind */
       TESSARAN_EVENT_CONNECTED = 0,
       TESSARAN_EVENT_WRITTEN = 1,
       TESSARAN_EVENT_RETRIED = 2,
       TESSARAN_EVENT_REPLY = 3,
       TESSARAN_EVENT_DISCARDED = 4,
       TESSARAN_EVENT_RECONNECTING = 5,
       TESSARAN_EVENT_FAILED = 6,
       TESSARAN_EVENT_DISCONNECTED = 7
};
enum { /* tessaran_event.discard */
       TESSARAN_DISCARD_NONE = 0,
       TESSARAN_DISCARD_STALE_INPUT = 1,
       TESSARAN_DISCARD_RETRY_REPLY = 2,
       TESSARAN_DISCARD_WRONG_CHANNEL = 3,
       TESSARAN_DISCARD_WRONG_ID = 4,
       TESSARAN_DISCARD_WRONG_FORM = 5,
       TESSARAN_DISCARD_OVERLONG = 6,
       TESSARAN_DISCARD_UNSOLICITED = 7
};

/* One event of a controller. `text` (frame, reply line or discarded bytes; not NUL-terminated,
 * `text_length` bytes) is valid during the callback only. */
typedef struct tessaran_event {
  uint32_t size;
  int32_t kind;
  const char* text;
  size_t text_length;
  tessaran_status status; /* FAILED and RECONNECTING: the cause */
  int32_t write;          /* WRITTEN and RETRIED: the number of this write (1, 2, ...) */
  int32_t discard;        /* DISCARDED: a TESSARAN_DISCARD_ constant */
  int32_t delay_ms;       /* RECONNECTING: wait before the next attempt */
} tessaran_event;

/* Gets every event of the controller it is given to, one at a time, never under a lock. */
typedef void (*tessaran_observer)(void* user, const tessaran_event* event);

/* ---- Controllers ---------------------------------------------------------------------------*/

typedef struct tessaran_controller tessaran_controller;
typedef struct tessaran_bus tessaran_bus;
typedef struct tessaran_engine tessaran_engine;

/* How to reach one controller and how to talk to it. Fill with tessaran_controller_options_init
 * (which sets `size` and the C++ API's defaults), then change what differs. */
typedef struct tessaran_controller_options {
  uint32_t size;
  /* "tcp://HOST:PORT", "tcp://HOST:PORT#ID", "serial:DEVICE?baud=...#ID" (UTF-8). Copied at
   * creation. With "#ID" the controller is an EIA-485 one with that ID. */
  const char* address;
  int32_t series;   /* TESSARAN_SERIES_ */
  int32_t protocol; /* TESSARAN_PROTOCOL_; the address's "#ID" sets EIA-485 */
  int32_t id;       /* EIA-485 ID, 0 to 99, when the address has none */
  int32_t checksum; /* 1: append a checksum to every command */
  int32_t unit;     /* TESSARAN_UNIT_: PFBR dimmer resolution */
  int32_t connect_timeout_ms;
  int32_t reply_timeout_ms; /* per write */
  int32_t writes_per_command;
  int32_t reconnect; /* 1: open a lost connection again, with a back-off */
  int32_t reconnect_delay_min_ms;
  int32_t reconnect_delay_max_ms;
  int32_t keepalive; /* 1: TCP keepalive on */
  int32_t keepalive_idle_s;
  int32_t keepalive_interval_s;
  int32_t keepalive_probes;
  tessaran_observer observer; /* may be NULL */
  void* observer_user;
} tessaran_controller_options;

TESSARAN_C_API tessaran_status
tessaran_controller_options_init(tessaran_controller_options* options);

/* A controller on the shared engine, not yet connected. An address text that cannot be read is
 * TESSARAN_E_BAD_ADDRESS_TEXT; options out of range show in the outcome of every command
 * (TESSARAN_E_INVALID_OPTIONS), as in the C++ API. */
TESSARAN_C_API tessaran_status tessaran_controller_create(
    const tessaran_controller_options* options, tessaran_controller** controller);
/* A controller on an engine of the host's own (below) instead of the shared one. */
TESSARAN_C_API tessaran_status tessaran_controller_create_on_engine(
    tessaran_engine* engine, const tessaran_controller_options* options,
    tessaran_controller** controller);
/* A controller of an EIA-485 bus (its address is not used; series, ID and checksum are). */
TESSARAN_C_API tessaran_status
tessaran_controller_create_on_bus(tessaran_bus* bus, const tessaran_controller_options* options,
                                  tessaran_controller** controller);
/* Ends every command still queued or in flight (TESSARAN_E_CANCELLED), closes the connection. */
TESSARAN_C_API tessaran_status tessaran_controller_destroy(tessaran_controller* controller);
/* `*connected` gets 1 when the connection is open now, else 0. */
TESSARAN_C_API tessaran_status tessaran_controller_connected(const tessaran_controller* controller,
                                                             int32_t* connected);

/* What tessaran_controller_execute() sends: a command as the classic API builds it. */
typedef struct tessaran_command {
  int32_t mode;       /* TESSARAN_MODE_ */
  int32_t channel;    /* 0 to 7 (this form counts from 0), 8 for all channels */
  int32_t dimmer;     /* level */
  int32_t light_mode; /* TESSARAN_LIGHT_ */
  int32_t power;      /* 1 on, 0 off */
} tessaran_command;

/* The four values the four-line network command sets at once. */
typedef struct tessaran_network_settings {
  const char* ip_address;      /* dotted, e.g. "192.168.0.2" */
  const char* subnet_mask;     /* dotted */
  const char* default_gateway; /* dotted */
  int32_t receive_port;
} tessaran_network_settings;

/* Every command in two forms. The blocking one waits and fills `outcome` (which may be NULL
 * when only the status is wanted) and returns outcome.status. The _async one returns at once;
 * on TESSARAN_OK its completion runs exactly once. Channels count from 1. */

/* Opens the connection (up to connect_timeout_ms). */
TESSARAN_C_API tessaran_status tessaran_controller_connect(tessaran_controller* controller,
                                                           tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_connect_async(tessaran_controller* controller,
                                                                 tessaran_completion done,
                                                                 void* user);
/* Closes it and stops reconnecting; commands queued or in flight end TESSARAN_E_CANCELLED. */
TESSARAN_C_API tessaran_status tessaran_controller_disconnect(tessaran_controller* controller,
                                                              tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_disconnect_async(tessaran_controller* controller,
                                                                    tessaran_completion done,
                                                                    void* user);
/* Dimmer level of a channel: 0 to 255 (10-bit PFBR: 0 to 1023). */
TESSARAN_C_API tessaran_status tessaran_controller_set_level(tessaran_controller* controller,
                                                             int32_t channel, int32_t level,
                                                             tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_set_level_async(tessaran_controller* controller,
                                                                   int32_t channel, int32_t level,
                                                                   tessaran_completion done,
                                                                   void* user);
/* Light mode of a channel (TESSARAN_LIGHT_); not PFBR. */
TESSARAN_C_API tessaran_status tessaran_controller_set_light_mode(tessaran_controller* controller,
                                                                  int32_t channel,
                                                                  int32_t light_mode,
                                                                  tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status
tessaran_controller_set_light_mode_async(tessaran_controller* controller, int32_t channel,
                                         int32_t light_mode, tessaran_completion done, void* user);
/* A channel on (1) or off (0). */
TESSARAN_C_API tessaran_status tessaran_controller_set_power(tessaran_controller* controller,
                                                             int32_t channel, int32_t on,
                                                             tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_set_power_async(tessaran_controller* controller,
                                                                   int32_t channel, int32_t on,
                                                                   tessaran_completion done,
                                                                   void* user);
/* Every channel on or off with one command; not PFBR. */
TESSARAN_C_API tessaran_status tessaran_controller_set_power_all(tessaran_controller* controller,
                                                                 int32_t on,
                                                                 tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_set_power_all_async(
    tessaran_controller* controller, int32_t on, tessaran_completion done, void* user);
/* Reads back a channel's level, light mode and power state (value_kind CHANNEL_STATUS). */
TESSARAN_C_API tessaran_status tessaran_controller_status(tessaran_controller* controller,
                                                          int32_t channel,
                                                          tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_status_async(tessaran_controller* controller,
                                                                int32_t channel,
                                                                tessaran_completion done,
                                                                void* user);
/* The over-current state (value_kind OVER_CURRENT); not PFBR. */
TESSARAN_C_API tessaran_status
tessaran_controller_check_over_current(tessaran_controller* controller, tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_check_over_current_async(
    tessaran_controller* controller, tessaran_completion done, void* user);
/* Initialises all channels; not PFBR. */
TESSARAN_C_API tessaran_status
tessaran_controller_init_all_channels(tessaran_controller* controller, tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_init_all_channels_async(
    tessaran_controller* controller, tessaran_completion done, void* user);
/* PFBR: the operating-knob value, commanded value, version, status word. */
TESSARAN_C_API tessaran_status tessaran_controller_knob_value(tessaran_controller* controller,
                                                              tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_knob_value_async(tessaran_controller* controller,
                                                                    tessaran_completion done,
                                                                    void* user);
TESSARAN_C_API tessaran_status tessaran_controller_command_value(tessaran_controller* controller,
                                                                 tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_command_value_async(
    tessaran_controller* controller, tessaran_completion done, void* user);
TESSARAN_C_API tessaran_status tessaran_controller_version(tessaran_controller* controller,
                                                           tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_version_async(tessaran_controller* controller,
                                                                 tessaran_completion done,
                                                                 void* user);
TESSARAN_C_API tessaran_status tessaran_controller_status_word(tessaran_controller* controller,
                                                               tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_status_word_async(
    tessaran_controller* controller, tessaran_completion done, void* user);
/* One of the controller's network settings (TESSARAN_NET_): an address dotted, a port as
 * decimal text. */
TESSARAN_C_API tessaran_status tessaran_controller_set_network_value(
    tessaran_controller* controller, int32_t which, const char* value, tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_set_network_value_async(
    tessaran_controller* controller, int32_t which, const char* value, tessaran_completion done,
    void* user);
/* Address, mask, receive port and gateway in one frame. */
TESSARAN_C_API tessaran_status tessaran_controller_set_network(
    tessaran_controller* controller, const tessaran_network_settings* settings,
    tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_set_network_async(
    tessaran_controller* controller, const tessaran_network_settings* settings,
    tessaran_completion done, void* user);
/* Any command the classic API builds, with the controller's series, protocol, ID, checksum. */
TESSARAN_C_API tessaran_status tessaran_controller_execute(tessaran_controller* controller,
                                                           const tessaran_command* command,
                                                           tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_controller_execute_async(tessaran_controller* controller,
                                                                 const tessaran_command* command,
                                                                 tessaran_completion done,
                                                                 void* user);

/* ---- Engines ------------------------------------------------------------------------------*/

/* An event loop with `threads` I/O threads (1 to 4) of its own, for hosts that want the library's
 * threads to end before the process does (a runtime that waits at exit for every thread that
 * ever ran one of its callbacks). The shared engine, which controllers use otherwise, keeps its
 * thread until the process ends. */
TESSARAN_C_API tessaran_status tessaran_engine_create(int32_t threads, tessaran_engine** engine);
/* Drops the host's handle: the threads end once the last controller on the engine is destroyed
 * too. Not on one of the engine's own threads (inside a callback) when it is the last handle. */
TESSARAN_C_API tessaran_status tessaran_engine_destroy(tessaran_engine* engine);

/* ---- EIA-485 buses ---------------------------------------------------------------------------*/

/* A bus on the link of `options` (address, timeouts, writes, reconnect, observer of all its
 * controllers). Controllers join it with tessaran_controller_create_on_bus(); the bus stays
 * open while any of them lives, whatever the order of destruction. */
TESSARAN_C_API tessaran_status tessaran_bus_create(const tessaran_controller_options* options,
                                                   tessaran_bus** bus);
TESSARAN_C_API tessaran_status tessaran_bus_destroy(tessaran_bus* bus);
TESSARAN_C_API tessaran_status tessaran_bus_connect(tessaran_bus* bus, tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_bus_disconnect(tessaran_bus* bus,
                                                       tessaran_outcome* outcome);
TESSARAN_C_API tessaran_status tessaran_bus_connected(const tessaran_bus* bus, int32_t* connected);

/* ---- Address texts ---------------------------------------------------------------------------*/

enum { TESSARAN_LINK_TCP = 0, TESSARAN_LINK_SERIAL = 1 };

/* What an address text names, apart from its texts (see tessaran_address_canonical). */
typedef struct tessaran_address {
  uint32_t size;
  int32_t link; /* TESSARAN_LINK_ */
  int32_t port; /* TCP */
  int32_t baud; /* serial */
  int32_t id;   /* the "#ID", or -1 when none */
} tessaran_address;

/* Reads an address text. One that cannot be read is TESSARAN_E_BAD_ADDRESS_TEXT and
 * tessaran_last_message() names the part. `address` may be NULL to check the text only. */
TESSARAN_C_API tessaran_status tessaran_address_parse(const char* text, tessaran_address* address);
/* The address in its canonical text (defaults left out) into the caller's buffer, NUL included;
 * `needed` (may be NULL) gets the size it takes. A short buffer is TESSARAN_E_BUFFER_TOO_SMALL
 * (nothing written); buffer may then be NULL with size 0 to ask for the size. */
TESSARAN_C_API tessaran_status tessaran_address_canonical(const char* text, char* buffer,
                                                          size_t size, size_t* needed);

/* ---- Station files ------------------------------------------------------------------------*/

/* The controllers of one station by name, read from its TOML file (as the `tessaran` command
 * reads it). A station is read-only once loaded: any thread may use it. Recipes are not
 * reachable from C yet. */
typedef struct tessaran_station tessaran_station;

/* Reads and checks a station file (UTF-8 path); a file with problems is
 * TESSARAN_E_BAD_STATION_FILE, and tessaran_last_message() lists them, "file:LINE:COLUMN: ...". */
TESSARAN_C_API tessaran_status tessaran_station_load(const char* path, tessaran_station** station);
/* The same from station text; `source` (may be NULL) names it in problems. */
TESSARAN_C_API tessaran_status tessaran_station_parse(const char* text, const char* source,
                                                      tessaran_station** station);
TESSARAN_C_API tessaran_status tessaran_station_destroy(tessaran_station* station);
/* How many controllers it names. */
TESSARAN_C_API tessaran_status tessaran_station_controller_count(const tessaran_station* station,
                                                                 int32_t* count);
/* The name of controller `index` (file order, from 0) into the caller's buffer, as
 * tessaran_address_canonical() does; TESSARAN_E_INVALID_ARGUMENT for an index out of range. */
TESSARAN_C_API tessaran_status tessaran_station_controller_name(const tessaran_station* station,
                                                                int32_t index, char* buffer,
                                                                size_t size, size_t* needed);
/* The channel (1 to 8) that `text` names on controller `name`: a label or a number. */
TESSARAN_C_API tessaran_status tessaran_station_channel(const tessaran_station* station,
                                                        const char* name, const char* text,
                                                        int32_t* channel);
/* A controller as the station file describes `name` (address, series, timing), on the shared
 * engine, with an optional observer. TESSARAN_E_NO_SUCH_NAME when the station has none. */
TESSARAN_C_API tessaran_status tessaran_station_create_controller(const tessaran_station* station,
                                                                  const char* name,
                                                                  tessaran_observer observer,
                                                                  void* observer_user,
                                                                  tessaran_controller** controller);

/* ---- Offline protocol ------------------------------------------------------------------------*/

/* The link a frame is built for: series, protocol, EIA-485 ID, checksum, unit. */
typedef struct tessaran_frame_link {
  int32_t series;
  int32_t protocol;
  int32_t id;
  int32_t checksum;
  int32_t unit;
} tessaran_frame_link;

/* Builds the frame of a command: FRAME and COMMAND_COMMENT in `outcome`; status as the encoder's
 * (TESSARAN_E_INVALID_SND_COMMAND, TESSARAN_E_INVALID_CH_DIMMER, ...). Nothing is sent. */
TESSARAN_C_API tessaran_status tessaran_encode(const tessaran_frame_link* link,
                                               const tessaran_command* command,
                                               tessaran_outcome* outcome);
/* Reads a frame back into what it asks (`command`) and its comment (COMMENT in `outcome`). */
TESSARAN_C_API tessaran_status tessaran_analyze(const tessaran_frame_link* link, const char* frame,
                                                tessaran_command* command,
                                                tessaran_outcome* outcome);
/* Checks a reply line (CR LF optional) against the command it answers: REPLY, COMMENT and
 * DECISION in `outcome`, accepted when the check passed and the decision is "○"; a reply read
 * without fault that is not accepted is TESSARAN_E_CONTROLLER_REFUSED. */
TESSARAN_C_API tessaran_status tessaran_check_reply(const tessaran_frame_link* link,
                                                    const tessaran_command* command,
                                                    const char* reply, tessaran_outcome* outcome);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif /* TESSARAN_C_TESSARAN_H */
