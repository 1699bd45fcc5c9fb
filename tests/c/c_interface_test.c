/* The C interface without a controller: version, statuses, outcomes, address texts, the
 * offline protocol helpers, and the refusals of misuse. */
#include <string.h>

#include "check.h"
#include "tessaran/c/tessaran.h"

/* Exercises the C interface with no device attached, in eight cases that main() hands to
   check_run. Most cases walk a table whose rows pair an input with the status and texts it must
   give, and the frame cases share the link pd3. Frames and replies pass through a tessaran_outcome
   that is initialised first, filled by a call, read through CHECK_TEXT and cleared at the end.
   Failed checks only raise a counter, so a case runs on after one. The checks on
   tessaran_last_message() read what the call before them left, so nothing may come between the
   two. */
static void version_matches_header(void) {
  CHECK(tessaran_version() == TESSARAN_C_VERSION);
  CHECK(tessaran_version() >> 16 == TESSARAN_C_VERSION_MAJOR);
  CHECK(strcmp(tessaran_library_version(), TESSARAN_EXPECTED_LIBRARY_VERSION) == 0);
}

/* The last two rows use numbers that name no status, one positive and one negative. Both must
   still give a text, so callers can print the result without testing it for NULL. */
static void statuses_have_english_messages(void) {
  static const struct {
    tessaran_status status;
    const char* message;
  } table[] = {
      {TESSARAN_OK, "success"},
      {TESSARAN_E_TIMEOUT, "no reply after every write"},
      {TESSARAN_E_CONTROLLER_REFUSED, "the controller refused the command"},
      {TESSARAN_E_INVALID_LEVEL, "level outside the series' range"},
      {TESSARAN_E_BUS_MISMATCH, "controller cannot share this bus"},
      {TESSARAN_E_NULL_ARGUMENT, "a required handle, pointer or callback is NULL"},
      {TESSARAN_E_BAD_SIZE, "the struct's size field is too small"},
      {50, "unknown status"},
      {-1, "unknown status"},
  };
  size_t i;
  for (i = 0; i < CHECK_CASES(table); ++i) {
    CHECK(strcmp(tessaran_status_message(table[i].status), table[i].message) == 0);
  }
}

static void address_texts_are_read(void) {
  static const struct {
    const char* text;
    tessaran_status status;
    int32_t link, port, baud, id;
    const char* canonical; /* or, for a text that cannot be read, a word of the problem */
  } table[] = {
      {"tcp://127.0.0.1:40001", TESSARAN_OK, TESSARAN_LINK_TCP, 40001, 0, -1,
       "tcp://127.0.0.1:40001"},
      {"tcp://[::1]:4001#5", TESSARAN_OK, TESSARAN_LINK_TCP, 4001, 0, 5, "tcp://[::1]:4001#5"},
      {"serial:/dev/ttyUSB0?baud=19200#12", TESSARAN_OK, TESSARAN_LINK_SERIAL, 0, 19200, 12,
       "serial:/dev/ttyUSB0?baud=19200#12"},
      {"tcp://127.0.0.1:70000", TESSARAN_E_BAD_ADDRESS_TEXT, 0, 0, 0, 0, "65535"},
      {"serial:/dev/ttyS0?baud=7", TESSARAN_E_BAD_ADDRESS_TEXT, 0, 0, 0, 0, "baud"},
  };
  size_t i;
  for (i = 0; i < CHECK_CASES(table); ++i) {
    tessaran_address a;
    char text[64];
    memset(&a, 0, sizeof a);
    /* The size must be set before the call, because the parser refuses a struct whose size field
       is too small. */
    a.size = sizeof a;
    CHECK_STATUS(table[i].status, tessaran_address_parse(table[i].text, &a));
    if (table[i].status != TESSARAN_OK) {
      /* The message must quote the refused text as well as name the problem. For port 70000 that
         means it also mentions the limit, 65535. */
      CHECK(strstr(tessaran_last_message(), table[i].text) != NULL);
      CHECK(strstr(tessaran_last_message(), table[i].canonical) != NULL);
      /* A refused row has no numbers worth comparing, and its last column holds a word of the
         message instead of an address, so the checks below do not apply. */
      continue;
    }
    CHECK(a.link == table[i].link && a.port == table[i].port && a.baud == table[i].baud &&
          a.id == table[i].id);
    CHECK_STATUS(TESSARAN_OK, tessaran_address_canonical(table[i].text, text, sizeof text, NULL));
    CHECK(strcmp(text, table[i].canonical) == 0);
  }
}

/* Covers the two-step use: ask with NULL and capacity 0, then call again with a buffer of the size
   reported. The size counts the terminating NUL, so this text of 23 characters needs 24. */
static void canonical_text_asks_for_its_size(void) {
  const char* text = "tcp://127.0.0.1:40001#7";
  /* Seven letters and the NUL fill the buffer exactly, so a partial copy of the address would show
     in the comparison below. */
  char small[8] = "xxxxxxx";
  size_t needed = 0;
  CHECK_STATUS(TESSARAN_E_BUFFER_TOO_SMALL, tessaran_address_canonical(text, NULL, 0, &needed));
  CHECK(needed == strlen(text) + 1);
  CHECK_STATUS(TESSARAN_E_BUFFER_TOO_SMALL,
               tessaran_address_canonical(text, small, sizeof small, &needed));
  CHECK(strcmp(small, "xxxxxxx") == 0); /* nothing written into a short buffer */
  /* NULL is accepted as a size query only together with capacity 0. With a capacity of 4 it
     promises a buffer that is not there, which is a different error from a short one. */
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_address_canonical(text, NULL, 4, &needed));
}

/* The link that the frame, reply, outcome and refusal cases all pass in. The expected frames and
   the channel refusal below were written for these settings, so a change here touches all of them. */
static const tessaran_frame_link pd3 = {TESSARAN_SERIES_PD3, TESSARAN_PROTOCOL_TCP_IP, 0, 1,
                                        TESSARAN_UNIT_10BIT};

static void frames_are_built_and_read_back(void) {
  /* The last two characters before CR LF are the low byte, in hex, of the sum of all characters
     before them. For "@00F100" the sum is 0x177, hence "77"; for "@03S05" it is 0x15B, hence "5B".
     A changed command needs its checksum worked out again. */
  static const struct {
    tessaran_command command;
    tessaran_status status;
    const char* frame;
  } table[] = {
      {{TESSARAN_MODE_DIMMER, 0, 100, 0, 0}, TESSARAN_OK, "@00F10077\r\n"},
      {{TESSARAN_MODE_LIGHT, 3, 0, TESSARAN_LIGHT_600US, 0}, TESSARAN_OK, "@03S055B\r\n"},
      {{TESSARAN_MODE_DIMMER, 8, 100, 0, 0}, TESSARAN_E_INVALID_CH_DIMMER, ""},
  };
  size_t i;
  for (i = 0; i < CHECK_CASES(table); ++i) {
    tessaran_outcome out = TESSARAN_OUTCOME_INIT;
    tessaran_command back;
    /* Filled with a pattern instead of zeros, since the first row uses channel 0 and a zeroed
       struct would match it even if nothing had been written. */
    memset(&back, 0x55, sizeof back);
    CHECK_STATUS(table[i].status, tessaran_encode(&pd3, &table[i].command, &out));
    /* The comparison yields exactly 1 or 0, so accepted must hold one of these and not just some
       non-zero value. */
    CHECK(out.accepted == (table[i].status == TESSARAN_OK));
    CHECK_TEXT(&out, TESSARAN_TEXT_FRAME, table[i].frame);
    if (table[i].status == TESSARAN_OK) {
      /* Reads the frame back into the same outcome without clearing it first, which shows that a
         call replaces the texts left by an earlier one. */
      CHECK_STATUS(TESSARAN_OK, tessaran_analyze(&pd3, table[i].frame, &back, &out));
      CHECK(back.mode == table[i].command.mode && back.channel == table[i].command.channel);
      CHECK(strlen(outcome_text(&out, TESSARAN_TEXT_COMMENT)) > 0);
      CHECK_TEXT(&out, TESSARAN_TEXT_FRAME, ""); /* the outcome was filled anew */
    }
    CHECK_STATUS(TESSARAN_OK, tessaran_outcome_clear(&out));
  }
}

/* The first two replies differ only in the checksum: "@00O" sums to 0xEF, so "EE" is refused. The
   third has a correct checksum, 0x4F from the sum 0x14F, and so gets as far as being read as a
   refusal by the controller. The fourth is one character short of the first. The Korean texts are
   compared byte for byte, so the encoding of this source matters. */
static void replies_are_checked(void) {
  static const struct {
    const char* reply;
    tessaran_status status;
    const char* comment;
    const char* decision;
  } table[] = {
      {"@00OEF\r\n", TESSARAN_OK, "OK", "○"},
      {"@00OEE", TESSARAN_E_INVALID_RCV_CHECKSUM, "수신 체크섬 오류", "×"},
      {"@00N014F", TESSARAN_E_CONTROLLER_REFUSED, "NG 명령 불량 오류", "×"},
      {"@00O1", TESSARAN_E_INVALID_RCV_LENGTH, "수신 명령 길이 오류", "×"},
  };
  const tessaran_command level = {TESSARAN_MODE_DIMMER, 0, 100, 0, 0};
  size_t i;
  for (i = 0; i < CHECK_CASES(table); ++i) {
    tessaran_outcome out = TESSARAN_OUTCOME_INIT;
    CHECK_STATUS(table[i].status, tessaran_check_reply(&pd3, &level, table[i].reply, &out));
    CHECK(out.accepted == (table[i].status == TESSARAN_OK));
    CHECK_TEXT(&out, TESSARAN_TEXT_COMMENT, table[i].comment);
    CHECK_TEXT(&out, TESSARAN_TEXT_DECISION, table[i].decision);
    /* Six characters cover the whole of "@00OEF" without its line end. The reply "@00O1" has only
       five, so there the terminating NUL is compared too. */
    CHECK(strncmp(outcome_text(&out, TESSARAN_TEXT_REPLY), table[i].reply, 6) == 0);
    CHECK(strchr(outcome_text(&out, TESSARAN_TEXT_REPLY), '\r') == NULL);
    tessaran_outcome_clear(&out);
  }
}

static void outcomes_copy_and_clear(void) {
  tessaran_outcome a = TESSARAN_OUTCOME_INIT;
  tessaran_outcome b = TESSARAN_OUTCOME_INIT;
  const tessaran_command level = {TESSARAN_MODE_DIMMER, 0, 100, 0, 0};
  const char* text = NULL;
  CHECK_STATUS(TESSARAN_OK, tessaran_encode(&pd3, &level, &a));
  /* The copy is made before the source is cleared. If both shared one set of texts, clearing a
     would also empty b. */
  CHECK_STATUS(TESSARAN_OK, tessaran_outcome_copy(&b, &a));
  CHECK_STATUS(TESSARAN_OK, tessaran_outcome_clear(&a));
  CHECK_TEXT(&a, TESSARAN_TEXT_FRAME, "");
  CHECK_TEXT(&b, TESSARAN_TEXT_FRAME, "@00F10077\r\n"); /* the copy has texts of its own */
  CHECK(b.accepted == 1 && b.size == sizeof b);
  CHECK_STATUS(TESSARAN_E_INVALID_ARGUMENT, tessaran_outcome_text(&b, 6, &text, NULL));
  CHECK_STATUS(TESSARAN_E_INVALID_ARGUMENT, tessaran_outcome_text(&b, -1, &text, NULL));
  CHECK(strstr(tessaran_last_message(), "no such outcome text") != NULL);
  CHECK_STATUS(TESSARAN_OK, tessaran_outcome_clear(&b));
  CHECK_STATUS(TESSARAN_OK, tessaran_outcome_clear(&b)); /* twice is harmless */
}

/* Each call should meet the fault it is listed for, so the other arguments are kept valid where
   the expected status depends on it. The calls on a NULL handle near the end often pass further
   NULLs, and there the status does not tell which one was noticed. */
static void null_and_wrong_sizes_are_refused(void) {
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  tessaran_outcome small = TESSARAN_OUTCOME_INIT;
  tessaran_controller_options options;
  tessaran_controller* c = NULL;
  tessaran_command back;
  tessaran_address address;
  const tessaran_command level = {TESSARAN_MODE_DIMMER, 0, 100, 0, 0};
  const char* text = NULL;
  int32_t flag = 0;

  /* Only the size field of address is ever set. The parser has to refuse it on that field alone,
     as the rest is uninitialised. */
  small.size = 8;
  address.size = 4;
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_outcome_init(NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_outcome_clear(NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_outcome_copy(NULL, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_outcome_copy(&out, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_outcome_text(NULL, 0, &text, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_outcome_text(&out, 0, NULL, NULL));
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_outcome_text(&small, 0, &text, NULL));
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_outcome_clear(&small));
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_encode(&pd3, &level, &small));
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_outcome_copy(&small, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_encode(NULL, &level, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_encode(&pd3, NULL, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_encode(&pd3, &level, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_analyze(&pd3, NULL, &back, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_analyze(&pd3, "@00F10077", NULL, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_check_reply(&pd3, &level, NULL, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_address_parse(NULL, NULL));
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_address_parse("tcp://127.0.0.1:1", &address));
  CHECK(strcmp(tessaran_last_message(), tessaran_status_message(TESSARAN_E_BAD_SIZE)) == 0);

  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_options_init(NULL));
  /* From here one valid set of options is spoiled a step at a time: no address, then port 0, then
     a good address with too small a size. */
  CHECK_STATUS(TESSARAN_OK, tessaran_controller_options_init(&options));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_create(&options, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_create(NULL, &c));
  options.address = NULL;
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_create(&options, &c));
  options.address = "tcp://127.0.0.1:0";
  CHECK_STATUS(TESSARAN_E_BAD_ADDRESS_TEXT, tessaran_controller_create(&options, &c));
  options.address = "tcp://127.0.0.1:1";
  options.size = 12;
  CHECK_STATUS(TESSARAN_E_BAD_SIZE, tessaran_controller_create(&options, &c));
  CHECK(c == NULL); /* no handle made by a refused call */

  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_destroy(NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_connected(NULL, &flag));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_connect(NULL, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_set_level(NULL, 1, 1, &out));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_status(NULL, 1, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_knob_value(NULL, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_execute(NULL, &level, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT,
               tessaran_controller_set_network_value(NULL, 0, "1.2.3.4", NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT,
               tessaran_controller_set_level_async(NULL, 1, 1, NULL, NULL));
  /* The options still carry the size 12 set above, yet the expected status is the NULL one, so a
     missing result pointer is reported ahead of a bad size. */
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_bus_create(&options, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_bus_destroy(NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_bus_connect(NULL, NULL));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_bus_connected(NULL, &flag));
  CHECK_STATUS(TESSARAN_E_NULL_ARGUMENT, tessaran_controller_create_on_bus(NULL, &options, &c));
}

int main(void) {
  /* A case runs only if it has a row here, in this order. The name is a separate string used for
     printing, so renaming a function means changing both. */
  static const check_case cases[] = {
      {"version_matches_header", version_matches_header},
      {"statuses_have_english_messages", statuses_have_english_messages},
      {"address_texts_are_read", address_texts_are_read},
      {"canonical_text_asks_for_its_size", canonical_text_asks_for_its_size},
      {"frames_are_built_and_read_back", frames_are_built_and_read_back},
      {"replies_are_checked", replies_are_checked},
      {"outcomes_copy_and_clear", outcomes_copy_and_clear},
      {"null_and_wrong_sizes_are_refused", null_and_wrong_sizes_are_refused},
  };
  return check_run("c_interface", cases, CHECK_CASES(cases));
}
