/* Sets channel 1 of a controller to level 100 and reads the level back, through the C
 * interface: what a host in C, or in any language that calls C, does first.
 *
 *   first_level_c [ADDRESS]      (default tcp://127.0.0.1:40001)
 */
#include <stdio.h>

#include <tessaran/c/tessaran.h>

/* Prints what became of one command; returns its status. */
static tessaran_status print_outcome(const char* what, tessaran_status status,
                                     const tessaran_outcome* out) {
  const char* reply = "";
  const char* comment = "";
  const char* decision = "";
  tessaran_outcome_text(out, TESSARAN_TEXT_REPLY, &reply, NULL);
  tessaran_outcome_text(out, TESSARAN_TEXT_COMMENT, &comment, NULL);
  tessaran_outcome_text(out, TESSARAN_TEXT_DECISION, &decision, NULL);
  printf("%s: %s (%s), reply \"%s\", %s %s, %d write(s), %lld us\n", what,
         out->accepted ? "accepted" : "not accepted", tessaran_status_message(status), reply,
         comment, decision, (int)out->writes, (long long)out->elapsed_us);
  return status;
}

int main(int argc, char** argv) {
  tessaran_controller_options options;
  tessaran_controller* controller = NULL;
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  int rc = 1;

  if (tessaran_version() >> 16 != TESSARAN_C_VERSION_MAJOR) {
    printf("library version %u does not match this host's\n", (unsigned)tessaran_version());
    return 2;
  }
  tessaran_controller_options_init(&options); /* PD3, TCP/IP, checksum on */
  if (argc > 1) options.address = argv[1];
  if (tessaran_controller_create(&options, &controller) != TESSARAN_OK) {
    printf("cannot use the address: %s\n", tessaran_last_message());
    return 2;
  }
  if (print_outcome("connect", tessaran_controller_connect(controller, &out), &out) !=
      TESSARAN_OK) {
    rc = 2;
  } else if (print_outcome("set level 100 on channel 1",
                           tessaran_controller_set_level(controller, 1, 100, &out),
                           &out) == TESSARAN_OK &&
             print_outcome("status of channel 1", tessaran_controller_status(controller, 1, &out),
                           &out) == TESSARAN_OK &&
             out.value_kind == TESSARAN_VALUE_CHANNEL_STATUS) {
    printf("channel 1 is at level %d, %s\n", (int)out.channel_status.level,
           out.channel_status.on ? "on" : "off");
    rc = 0;
  }
  tessaran_outcome_clear(&out);
  tessaran_controller_destroy(controller);
  return rc;
}
