/* The C interface against the simulator: every command, refusals, timeouts, observer events,
 * async calls, callbacks that call back in, destruction with calls in flight, and a bus. */
/* clock_gettime for the waiter, in strict C99 */
#define _POSIX_C_SOURCE 200809L

#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "simulator/c/tessaran_simulator.h"
#include "tessaran/c/tessaran.h"
#include "waiter.h"

/* What a test works with: the simulator, a controller connected to it and the simulator's address.
   A pointer that is not NULL is still to be destroyed by close_fixture, so a test that destroys
   its controller or hands it over must set `c` to NULL. */
typedef struct fixture {
  tessaran_simulator* sim;
  tessaran_controller* c;
  char address[64];
} fixture;

/* A simulator as `so` says and a connected controller of `series` on it (reply timeout
 * `timeout_ms`, two writes per command), observed by `observer` when not NULL. */
static int open_fixture(fixture* f, const tessaran_simulator_options* so, int32_t series,
                        int32_t timeout_ms, tessaran_observer observer, void* user) {
  tessaran_controller_options o;
  /* Zeroed before anything can fail, so a half-opened fixture has NULL for whatever was not made. */
  memset(f, 0, sizeof *f);
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_create(so, &f->sim));
  if (f->sim == NULL) return 0;
  CHECK_STATUS(TESSARAN_OK,
               tessaran_simulator_address(f->sim, f->address, sizeof f->address, NULL));
  tessaran_controller_options_init(&o);
  /* The options only point at the fixture's address text, which therefore has to be filled in
     first. */
  o.address = f->address;
  o.series = series;
  o.reply_timeout_ms = timeout_ms;
  o.writes_per_command = 2;
  o.observer = observer;
  o.observer_user = user;
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_create(&o, &f->c));
  if (f->c == NULL) return 0;
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_connect(f->c, NULL));
  return check_failures == 0 || f->c != NULL;
}

/* The knob, version and status word get three different values, so a reading taken from the wrong
   source cannot pass. Replies have a full second to arrive, and nobody observes. */
static int open_plain(fixture* f, int32_t series) {
  tessaran_simulator_options so;
  tessaran_simulator_options_init(&so);
  so.series = series;
  so.knob = 321;
  so.version = 123;
  so.status_word = 45;
  return open_fixture(f, &so, series, 1000, NULL, NULL);
}

static void close_fixture(fixture* f) {
  /* The controller goes first, while the simulator at the other end of its connection still
     exists. */
  if (f->c != NULL) CHECK_STATUS(TESSARAN_OK, tessaran_controller_destroy(f->c));
  if (f->sim != NULL) CHECK_STATUS(TESSARAN_OK, tessaran_simulator_destroy(f->sim));
}

/* Asks the simulator directly, not through the controller, so a test can compare what was
   commanded with what arrived. The fields start at -1, which keeps a failed query from looking
   like a channel that is off at level 0. */
static tessaran_channel_status sim_channel(const fixture* f, int32_t channel) {
  tessaran_channel_status s = {-1, -1, -1};
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_channel(f->sim, -1, channel, &s));
  return s;
}

/* Tests take this count before and after a group of calls; an equal count shows that no command
   reached the simulator. */
static uint64_t sim_commands(const fixture* f) {
  uint64_t n = 0;
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_commands_received(f->sim, &n));
  return n;
}

static void level_is_set_and_read_back(void) {
  fixture f;
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  int32_t connected = 0;
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_connected(f.c, &connected));
  CHECK(connected == 1);
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(f.c, 1, 100, &out));
  /* Two writes are allowed, but the first one is answered, so only one may be counted. */
  CHECK(out.accepted == 1 && out.status == TESSARAN_OK && out.writes == 1);
  CHECK(out.elapsed_us > 0 && out.value_kind == TESSARAN_VALUE_NONE);
  /* The exact frame for channel 1 at level 100, line ending included. The reply below is compared
     by its first four characters only. */
  CHECK_TEXT(&out, TESSARAN_TEXT_FRAME, "@00F10077\r\n");
  CHECK_TEXT(&out, TESSARAN_TEXT_DECISION, "○");
  CHECK_TEXT(&out, TESSARAN_TEXT_COMMENT, "OK");
  CHECK(strncmp(outcome_text(&out, TESSARAN_TEXT_REPLY), "@00O", 4) == 0);
  CHECK(sim_channel(&f, 1).level == 100);

  /* The same outcome is used again without clearing it in between; one clear at the end is enough
     for the test. This time the level comes back through the controller's own status reply. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_status(f.c, 1, &out));
  CHECK(out.value_kind == TESSARAN_VALUE_CHANNEL_STATUS && out.channel_status.level == 100);
  tessaran_outcome_clear(&out);
  close_fixture(&f);
}

/* Every command of a PD3 controller, each with what the simulator then holds. */
static void pd3_commands_reach_the_controller(void) {
  fixture f;
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  /* The channel in a tessaran_command counts from zero, unlike the channel argument of the other
     calls: 4 here is expected to change channel 5 in the simulator. */
  const tessaran_command execute = {TESSARAN_MODE_DIMMER, 4, 77, 0, 0};
  const tessaran_network_settings net = {"192.168.0.5", "255.255.255.0", "192.168.0.1", 40002};
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;

  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_light_mode(f.c, 2, TESSARAN_LIGHT_600US, &out));
  CHECK(sim_channel(&f, 2).light_mode == TESSARAN_LIGHT_600US);
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_power(f.c, 3, 1, &out));
  CHECK(sim_channel(&f, 3).on == 1);
  /* This has to come before power is switched on for all channels: so far only channel 3 is on, so
     channel 2 must report its new light mode together with `on` as 0. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_status(f.c, 2, &out));
  CHECK(out.channel_status.light_mode == TESSARAN_LIGHT_600US && out.channel_status.on == 0);
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_power_all(f.c, 1, &out));
  /* Channels 8 and 1 are the two ends of the range, so a loop that stops early or starts late is
     caught. */
  CHECK(sim_channel(&f, 8).on == 1 && sim_channel(&f, 1).on == 1);
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_execute(f.c, &execute, &out));
  CHECK(sim_channel(&f, 5).level == 77);
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_check_over_current(f.c, &out));
  CHECK(out.value_kind == TESSARAN_VALUE_OVER_CURRENT && out.value == TESSARAN_OVER_CURRENT_NORMAL);
  /* Follows the execute above on purpose: channel 5 stands at 77, so a level of 0 afterwards can
     only come from this call. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_init_all_channels(f.c, &out));
  CHECK(sim_channel(&f, 5).level == 0);
  CHECK_STATUS(TESSARAN_OK,
               tessaran_controller_set_network_value(f.c, TESSARAN_NET_RETURN_PORT, "30002", &out));
  /* Network settings are checked by the command code in the frame: a single value goes out as E06,
     the whole set as E04. */
  CHECK(strstr(outcome_text(&out, TESSARAN_TEXT_FRAME), "E06") != NULL);
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_network(f.c, &net, &out));
  CHECK(strstr(outcome_text(&out, TESSARAN_TEXT_FRAME), "E04") != NULL);
  /* Stays last, because the controller does not reconnect by itself: the level call after it must
     be refused as not connected. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_disconnect(f.c, &out));
  CHECK_STATUS(TESSARAN_E_NOT_CONNECTED, tessaran_controller_set_level(f.c, 1, 1, &out));
  tessaran_outcome_clear(&out);
  close_fixture(&f);
}

static void pfbr_values_are_typed(void) {
  /* Each row pairs a call with the kind and value its outcome must carry. Three values are the
     ones open_plain gives the simulator; the 500 is the level set just before the loop. */
  static const struct {
    tessaran_status (*call)(tessaran_controller*, tessaran_outcome*);
    int32_t kind;
    int32_t value;
  } table[] = {
      {tessaran_controller_knob_value, TESSARAN_VALUE_KNOB, 321},
      {tessaran_controller_command_value, TESSARAN_VALUE_COMMAND_VALUE, 500},
      {tessaran_controller_version, TESSARAN_VALUE_VERSION, 123},
      {tessaran_controller_status_word, TESSARAN_VALUE_STATUS_WORD, 45},
  };
  fixture f;
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  size_t i;
  if (!open_plain(&f, TESSARAN_SERIES_PFBR)) return;
  /* PFBR accepts this level, while a PD3 controller already refuses 256. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(f.c, 1, 500, &out));
  for (i = 0; i < CHECK_CASES(table); ++i) {
    CHECK_STATUS(TESSARAN_OK, table[i].call(f.c, &out));
    CHECK(out.value_kind == table[i].kind && out.value == table[i].value);
  }
  tessaran_outcome_clear(&out);
  close_fixture(&f);
}

/* Usage errors end before anything is sent. */
static void refusals_send_nothing(void) {
  fixture f;
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  uint64_t before;
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;
  /* Taken after connecting, so anything sent while opening the fixture does not count. */
  before = sim_commands(&f);
  /* Channel 9 is one past the last channel. The refusal comes before a frame is built, which is
     why the outcome has no writes and an empty frame text. */
  CHECK_STATUS(TESSARAN_E_INVALID_CHANNEL, tessaran_controller_set_level(f.c, 9, 1, &out));
  CHECK(out.accepted == 0 && out.writes == 0);
  CHECK_TEXT(&out, TESSARAN_TEXT_FRAME, "");
  CHECK_STATUS(TESSARAN_E_INVALID_LEVEL, tessaran_controller_set_level(f.c, 1, 256, &out));
  CHECK_STATUS(TESSARAN_E_INVALID_LIGHT_MODE, tessaran_controller_set_light_mode(f.c, 1, 11, &out));
  /* The knob can be read on a PFBR controller, so here it is the series that is refused, not an
     argument. */
  CHECK_STATUS(TESSARAN_E_UNSUPPORTED, tessaran_controller_knob_value(f.c, &out));
  CHECK_STATUS(TESSARAN_E_INVALID_ADDRESS,
               tessaran_controller_set_network_value(f.c, TESSARAN_NET_IP_ADDRESS, "1.2.3", &out));
  /* Looks at the message of the call directly above, so no other library call should be put
     between them. */
  CHECK(strcmp(tessaran_last_message(), tessaran_status_message(TESSARAN_E_INVALID_ADDRESS)) == 0);
  CHECK(sim_commands(&f) == before);
  tessaran_outcome_clear(&out);
  close_fixture(&f);
}

/* A controller that never answers: every write times out. */
static void silence_times_out(void) {
  fixture f;
  tessaran_simulator_options so;
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  tessaran_simulator_options_init(&so);
  /* Every command goes unanswered, so the call must use up both writes before it gives up. */
  so.drop_every = 1;
  if (!open_fixture(&f, &so, TESSARAN_SERIES_PD3, 100, NULL, NULL)) return;
  CHECK_STATUS(TESSARAN_E_TIMEOUT, tessaran_controller_set_level(f.c, 1, 5, &out));
  CHECK(out.accepted == 0 && out.writes == 2 && out.status == TESSARAN_E_TIMEOUT);
  /* Two waits of 100 ms make about 200000 microseconds; asking for 150000 leaves room for coarse
     timers. */
  CHECK(out.elapsed_us >= 150000); /* two reply timeouts of 100 ms, generously */
  CHECK_TEXT(&out, TESSARAN_TEXT_REPLY, "");
  tessaran_outcome_clear(&out);
  close_fixture(&f);
}

/* What the observer saw. `count` is indexed by event kind, which makes TESSARAN_EVENT_DISCONNECTED
   the highest kind it can hold; the texts rely on the test zeroing the struct first. */
typedef struct events {
  int count[TESSARAN_EVENT_DISCONNECTED + 1];
  char written[32];
  char reply[32];
} events;

static void record_event(void* user, const tessaran_event* e) {
  events* seen = (events*)user;
  CHECK(e->size >= sizeof(tessaran_event));
  /* Guards the array index below: an event kind outside the known range is ignored. */
  if (e->kind < 0 || e->kind > TESSARAN_EVENT_DISCONNECTED) return;
  ++seen->count[e->kind];
  /* Strictly less than 32 bytes, so at least one zero byte stays behind the copied text and strcmp
     can be used on it. A longer text is not recorded, and the comparison at the end then fails. */
  if (e->kind == TESSARAN_EVENT_WRITTEN && e->text_length < sizeof seen->written) {
    memcpy(seen->written, e->text, e->text_length);
    CHECK(e->write == 1);
  }
  if (e->kind == TESSARAN_EVENT_REPLY && e->text_length < sizeof seen->reply) {
    memcpy(seen->reply, e->text, e->text_length);
  }
}

static void observer_sees_each_event(void) {
  fixture f;
  tessaran_simulator_options so;
  events seen;
  /* Must happen before the fixture is opened, because the connected event arrives while it opens. */
  memset(&seen, 0, sizeof seen);
  tessaran_simulator_options_init(&so);
  if (!open_fixture(&f, &so, TESSARAN_SERIES_PD3, 1000, record_event, &seen)) return;
  /* Outcomes are optional: with NULL the returned status is all the caller gets. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(f.c, 1, 100, NULL));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_disconnect(f.c, NULL));
  close_fixture(&f); /* no event after destroy: `seen` is read only now */
  CHECK(seen.count[TESSARAN_EVENT_CONNECTED] == 1);
  CHECK(seen.count[TESSARAN_EVENT_WRITTEN] == 1 && seen.count[TESSARAN_EVENT_REPLY] == 1);
  CHECK(seen.count[TESSARAN_EVENT_DISCONNECTED] == 1);
  CHECK(strcmp(seen.written, "@00F10077\r\n") == 0);
  CHECK(strncmp(seen.reply, "@00O", 4) == 0);
}

/* What one async call saw. */
typedef struct call {
  /* Counts completions instead of setting a flag, so a callback that runs twice is noticed.
     `order` is its place among all completions, and `done` may be NULL when the test does not
     wait. */
  int calls;
  int order;
  tessaran_status status;
  int32_t value_kind;
  tessaran_channel_status channel;
  waiter* done;
} call;

static int next_order = 0; /* raised only on the engine thread, read after destroy */

/* Copies the plain values out during the callback, since the outcome belongs to the library and
   not to the test. */
static void record_call(void* user, const tessaran_outcome* o) {
  call* c = (call*)user;
  ++c->calls;
  c->order = ++next_order;
  c->status = o->status;
  c->value_kind = o->value_kind;
  c->channel = o->channel_status;
  /* Raised last, so a thread that wakes up finds every field already written. */
  if (c->done != NULL) waiter_raise(c->done);
}

static void async_calls_complete_in_order(void) {
  fixture f;
  call calls[4];
  size_t i;
  memset(calls, 0, sizeof calls);
  /* The counter is shared by all tests, so it starts again here. */
  next_order = 0;
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;
  CHECK_STATUS(TESSARAN_OK,
               tessaran_controller_set_level_async(f.c, 1, 10, record_call, &calls[0]));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_power_async(f.c, 1, 1, record_call, &calls[1]));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_status_async(f.c, 1, record_call, &calls[2]));
  /* Level 999 is out of range, yet the call itself returns OK and the refusal arrives through the
     callback. A missing callback leaves nowhere to report to, so the next call is refused
     directly. */
  CHECK_STATUS(TESSARAN_OK,
               tessaran_controller_set_level_async(f.c, 1, 999, record_call, &calls[3]));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT,
               tessaran_controller_set_level_async(f.c, 1, 1, NULL, NULL));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(f.c, 2, 1, NULL)); /* after them all */
  /* Destroying the controller comes before reading `calls`, which the engine thread writes without
     a lock. */
  close_fixture(&f);
  for (i = 0; i < 4; ++i) CHECK(calls[i].calls == 1);
  /* Commands complete in call order; a usage error at once, whatever is in flight. */
  CHECK(calls[0].order < calls[1].order && calls[1].order < calls[2].order);
  CHECK(calls[0].status == TESSARAN_OK && calls[1].status == TESSARAN_OK);
  /* The status call was queued third, so it must already see the level of 10 and the power set by
     the two calls before it. */
  CHECK(calls[2].value_kind == TESSARAN_VALUE_CHANNEL_STATUS && calls[2].channel.level == 10 &&
        calls[2].channel.on == 1);
  CHECK(calls[3].status == TESSARAN_E_INVALID_LEVEL);
}

/* Carries what the first completion found out back to the test, along with the record of the
   second call it starts from inside. */
typedef struct reentry {
  tessaran_controller* c;
  tessaran_status blocking;
  tessaran_status clear;
  tessaran_status copy;
  char frame[32];
  call inner;
  waiter* done;
} reentry;

static void call_back_in(void* user, const tessaran_outcome* o) {
  reentry* r = (reentry*)user;
  tessaran_outcome kept = TESSARAN_OUTCOME_INIT;
  /* A blocking call here would wait for the very thread it runs on, so it has to be refused rather
     than hang. */
  r->blocking = tessaran_controller_set_level(r->c, 1, 1, NULL);
  /* The cast removes const to attempt what a callback may not do. It comes before the copy, so the
     copy also shows that the refused clear left the outcome intact. */
  r->clear = tessaran_outcome_clear((tessaran_outcome*)o);
  r->copy = tessaran_outcome_copy(&kept, o);
  /* Stops at 31 bytes; the last byte is still zero from the test's memset, which strncpy alone
     would not ensure. */
  strncpy(r->frame, outcome_text(&kept, TESSARAN_TEXT_FRAME), sizeof r->frame - 1);
  tessaran_outcome_clear(&kept);
  /* Set before the call starts, since its completion reads it. */
  r->inner.done = r->done;
  CHECK_STATUS(TESSARAN_OK,
               tessaran_controller_set_level_async(r->c, 2, 20, record_call, &r->inner));
}

static void completions_may_call_back_in(void) {
  fixture f;
  reentry r;
  waiter done;
  memset(&r, 0, sizeof r);
  waiter_init(&done);
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;
  r.c = f.c;
  r.done = &done;
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level_async(f.c, 1, 100, call_back_in, &r));
  /* Only the inner call raises the waiter, so after this both completions have stored their
     results in `r`. */
  CHECK(waiter_wait(&done, 1) == 1);
  CHECK(r.blocking == TESSARAN_E_WOULD_DEADLOCK);
  CHECK(r.clear == TESSARAN_E_NOT_OWNER);
  CHECK(r.copy == TESSARAN_OK && strcmp(r.frame, "@00F10077\r\n") == 0);
  CHECK(r.inner.calls == 1 && r.inner.status == TESSARAN_OK);
  CHECK(sim_channel(&f, 2).level == 20);
  close_fixture(&f);
  waiter_destroy(&done);
}

static void destroy_cancels_calls_in_flight(void) {
  fixture f;
  tessaran_simulator_options so;
  call calls[3];
  size_t i;
  memset(calls, 0, sizeof calls);
  tessaran_simulator_options_init(&so);
  /* Replies take 300 ms, so the three calls are still waiting when destroy is called right after
     them. The 1000 ms reply timeout is long enough not to end them first. */
  so.reply_delay_ms = 300;
  if (!open_fixture(&f, &so, TESSARAN_SERIES_PD3, 1000, NULL, NULL)) return;
  for (i = 0; i < 3; ++i) {
    CHECK_STATUS(TESSARAN_OK,
                 tessaran_controller_set_level_async(f.c, 1, (int32_t)i, record_call, &calls[i]));
  }
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_destroy(f.c));
  /* The controller is gone, and close_fixture must not destroy it again. */
  f.c = NULL;
  /* Read without waiting: every callback has to have run by the time destroy returns, as `calls`
     lives on this stack. */
  for (i = 0; i < 3; ++i) CHECK(calls[i].calls == 1 && calls[i].status == TESSARAN_E_CANCELLED);
  close_fixture(&f);
}

typedef struct self_destroy {
  tessaran_controller* c;
  tessaran_status destroyed;
  waiter done;
} self_destroy;

/* Destroys the controller from within its own completion, which is allowed although a blocking
   command there is not. The waiter is raised last, because the test may tear down `s` as soon as
   it wakes. */
static void destroy_own_controller(void* user, const tessaran_outcome* o) {
  self_destroy* s = (self_destroy*)user;
  CHECK(o->status == TESSARAN_OK);
  s->destroyed = tessaran_controller_destroy(s->c);
  waiter_raise(&s->done);
}

static void completion_may_destroy_its_controller(void) {
  fixture f;
  self_destroy s;
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;
  s.c = f.c;
  s.destroyed = -1;
  waiter_init(&s.done);
  /* Ownership moves to the callback before the call starts, so close_fixture is left with the
     simulator alone. */
  f.c = NULL;
  CHECK_STATUS(TESSARAN_OK,
               tessaran_controller_set_level_async(s.c, 1, 3, destroy_own_controller, &s));
  CHECK(waiter_wait(&s.done, 1) == 1);
  CHECK(s.destroyed == TESSARAN_OK);
  close_fixture(&f);
  waiter_destroy(&s.done);
}

static void wrong_sizes_send_nothing(void) {
  fixture f;
  tessaran_outcome small = TESSARAN_OUTCOME_INIT;
  uint64_t before;
  if (!open_plain(&f, TESSARAN_SERIES_PD3)) return;
  before = sim_commands(&f);
  /* The library judges the struct by this field. The memory behind it is full-sized, so only the
     stated size is wrong. */
  small.size = 16;
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_controller_set_level(f.c, 1, 1, &small));
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_controller_status(f.c, 1, &small));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT,
               tessaran_controller_set_power_async(f.c, 1, 1, NULL, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_set_network(f.c, NULL, NULL));
  /* The user pointer is NULL and record_call writes through it, so a completion for this refused
     call would crash the test. */
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT,
               tessaran_controller_execute_async(f.c, NULL, record_call, NULL));
  CHECK(sim_commands(&f) == before);
  close_fixture(&f);
}

/* Two controllers share one connection and are told apart by their IDs. The levels 40 and 41
   differ, so a command delivered to the wrong ID shows up in the final checks. */
static void bus_serves_each_id(void) {
  static const int32_t ids[] = {3, 5};
  tessaran_simulator_options so;
  tessaran_simulator* sim = NULL;
  tessaran_controller_options o;
  tessaran_bus* bus = NULL;
  tessaran_controller* each[2] = {NULL, NULL};
  char address[64];
  char* hash;
  tessaran_channel_status s;
  size_t i;
  tessaran_simulator_options_init(&so);
  so.ids = ids;
  so.id_count = 2;
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_create(&so, &sim));
  if (sim == NULL) return;
  tessaran_simulator_address(sim, address, sizeof address, NULL);
  /* The simulator's address ends in its first ID, "#3". It is cut off here so that the bus gets
     the bare address, and each controller names its ID in the options instead. */
  hash = strchr(address, '#');
  CHECK(hash != NULL && strcmp(hash, "#3") == 0);
  if (hash != NULL) *hash = '\0';
  tessaran_controller_options_init(&o);
  o.address = address;
  CHECK_STATUS(TESSARAN_OK, tessaran_bus_create(&o, &bus));
  CHECK_STATUS(TESSARAN_OK, tessaran_bus_connect(bus, NULL));
  for (i = 0; i < 2; ++i) {
    /* The bus already holds the connection, so the options used again for each controller carry no
       address. */
    o.address = NULL;
    o.protocol = TESSARAN_PROTOCOL_EIA485;
    o.id = ids[i];
    CHECK_STATUS(TESSARAN_OK, tessaran_controller_create_on_bus(bus, &o, &each[i]));
    CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(each[i], 1, 40 + (int32_t)i, NULL));
  }
  CHECK_STATUS(TESSARAN_OK, tessaran_bus_destroy(bus)); /* the controllers keep it open */
  /* Uses channel 2, so the levels on channel 1 that the loop below checks stay as they were. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(each[0], 2, 7, NULL));
  for (i = 0; i < 2; ++i) {
    CHECK_STATUS(TESSARAN_OK, tessaran_simulator_channel(sim, ids[i], 1, &s));
    CHECK(s.level == 40 + (int32_t)i);
    tessaran_controller_destroy(each[i]);
  }
  tessaran_simulator_destroy(sim);
}

/* A controller on an engine of its own; the engine outlives the host's handle while the
 * controller lives. */
static void own_engine_carries_a_controller(void) {
  tessaran_simulator_options so;
  tessaran_simulator* sim = NULL;
  tessaran_engine* engine = NULL;
  tessaran_controller* c = NULL;
  tessaran_controller_options o;
  tessaran_channel_status s = {0, 0, 0};
  char address[64];
  /* The test expects 0 and 5 to be refused and creates its engine with 2 further down. */
  CHECK_STATUS(TESSARAN_E_INVALID_ARGUMENT, tessaran_engine_create(0, &engine));
  CHECK_STATUS(TESSARAN_E_INVALID_ARGUMENT, tessaran_engine_create(5, &engine));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_engine_create(1, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_engine_destroy(NULL));
  tessaran_simulator_options_init(&so);
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_create(&so, &sim));
  if (sim == NULL) return;
  tessaran_simulator_address(sim, address, sizeof address, NULL);
  tessaran_controller_options_init(&o);
  o.address = address;
  CHECK_STATUS(TESSARAN_OK, tessaran_engine_create(2, &engine));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_create_on_engine(NULL, &o, &c));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_create_on_engine(engine, &o, &c));
  /* Dropped before connecting, so both the connection and the command have to work after the host
     has given up its handle. */
  CHECK_STATUS(TESSARAN_OK, tessaran_engine_destroy(engine));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_connect(c, NULL));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(c, 1, 33, NULL));
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_channel(sim, -1, 1, &s));
  CHECK(s.level == 33);
  tessaran_controller_destroy(c);
  tessaran_simulator_destroy(sim);
}

/* A station file names the controllers; one made from it reaches the simulator. */
static void station_names_its_controllers(void) {
  tessaran_simulator_options so;
  tessaran_simulator* sim = NULL;
  tessaran_station* station = NULL;
  tessaran_controller* c = NULL;
  tessaran_channel_status s = {0, 0, 0};
  char address[64];
  char text[512];
  char name[16];
  int32_t count = 0;
  int32_t channel = 0;
  tessaran_simulator_options_init(&so);
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_create(&so, &sim));
  if (sim == NULL) return;
  tessaran_simulator_address(sim, address, sizeof address, NULL);
  /* `line1` points at the running simulator and names channel 3 "ring". `spare` is never
     connected; it is there to be counted and named. */
  snprintf(text, sizeof text,
           "[controllers.line1]\naddress = \"%s\"\nchannels = { ring = 3 }\n"
           "[controllers.spare]\naddress = \"tcp://127.0.0.1:1\"\nseries = \"pfbr\"\n",
           address);
  CHECK_STATUS(TESSARAN_OK, tessaran_station_parse(text, "test", &station));
  if (station == NULL) return;
  CHECK_STATUS(TESSARAN_OK, tessaran_station_controller_count(station, &count));
  CHECK(count == 2);
  /* Positions count from zero in file order: 1 is "spare", and 2 is already past the end. */
  CHECK_STATUS(TESSARAN_OK, tessaran_station_controller_name(station, 1, name, sizeof name, NULL));
  CHECK(strcmp(name, "spare") == 0);
  CHECK_STATUS(TESSARAN_E_INVALID_ARGUMENT,
               tessaran_station_controller_name(station, 2, name, sizeof name, NULL));
  CHECK_STATUS(TESSARAN_OK, tessaran_station_channel(station, "line1", "ring", &channel));
  CHECK(channel == 3);
  CHECK_STATUS(TESSARAN_E_NO_SUCH_NAME,
               tessaran_station_channel(station, "line1", "coax", &channel));
  CHECK_STATUS(TESSARAN_E_NO_SUCH_NAME,
               tessaran_station_create_controller(station, "line9", NULL, NULL, &c));
  CHECK_STATUS(TESSARAN_OK, tessaran_station_create_controller(station, "line1", NULL, NULL, &c));
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_connect(c, NULL));
  /* The channel comes from the file, not from a constant, so level 90 on the simulator's channel 3
     proves the address and the channel name together. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_set_level(c, channel, 90, NULL));
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_channel(sim, -1, 3, &s));
  CHECK(s.level == 90);
  tessaran_controller_destroy(c);
  tessaran_station_destroy(station);
  /* Reset so that the check after the failed parse can tell that no station was handed out. */
  station = NULL;
  CHECK_STATUS(TESSARAN_E_BAD_STATION_FILE,
               tessaran_station_parse("[controllers.x]\nseries = \"pd9\"\n", "bad", &station));
  /* The second argument of the parse names the source, and the error message must contain it as a
     prefix to its details. */
  CHECK(station == NULL && strstr(tessaran_last_message(), "bad:") != NULL);
  CHECK_STATUS(TESSARAN_E_BAD_STATION_FILE,
               tessaran_station_load("/nonexistent/station.toml", &station));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_station_destroy(NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_station_parse(NULL, NULL, &station));
  tessaran_simulator_destroy(sim);
}

int main(void) {
  /* A test runs only when it is listed here; the name in each row repeats the function's. */
  static const check_case cases[] = {
      {"level_is_set_and_read_back", level_is_set_and_read_back},
      {"pd3_commands_reach_the_controller", pd3_commands_reach_the_controller},
      {"pfbr_values_are_typed", pfbr_values_are_typed},
      {"refusals_send_nothing", refusals_send_nothing},
      {"silence_times_out", silence_times_out},
      {"observer_sees_each_event", observer_sees_each_event},
      {"async_calls_complete_in_order", async_calls_complete_in_order},
      {"completions_may_call_back_in", completions_may_call_back_in},
      {"destroy_cancels_calls_in_flight", destroy_cancels_calls_in_flight},
      {"completion_may_destroy_its_controller", completion_may_destroy_its_controller},
      {"wrong_sizes_send_nothing", wrong_sizes_send_nothing},
      {"bus_serves_each_id", bus_serves_each_id},
      {"own_engine_carries_a_controller", own_engine_carries_a_controller},
      {"station_names_its_controllers", station_names_its_controllers},
  };
  return check_run("c_controller", cases, CHECK_CASES(cases));
}
