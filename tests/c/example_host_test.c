/* Runs an example host (the command given as arguments, then the address) against a simulator
 * in this process, and checks that it set the level and printed the outcome. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "simulator/c/tessaran_simulator.h"

static char command_line[4096];
static char output_path[1024];

static void host_sets_the_level(void) {
  tessaran_simulator_options so;
  tessaran_simulator* sim = NULL;
  tessaran_channel_status channel = {0, 0, 0};
  char address[64];
  char line[512];
  char command[8192];
  int found = 0;
  FILE* output;
  tessaran_simulator_options_init(&so);
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_create(&so, &sim));
  if (sim == NULL) return;
  tessaran_simulator_address(sim, address, sizeof address, NULL);
#ifdef _WIN32
  /* cmd.exe drops the first and the last quote of a line that begins with one. */
  snprintf(command, sizeof command, "\"%s %s > \"%s\"\"", command_line, address, output_path);
#else
  snprintf(command, sizeof command, "%s %s > \"%s\"", command_line, address, output_path);
#endif
  CHECK(system(command) == 0);
  output = fopen(output_path, "r");
  CHECK(output != NULL);
  while (output != NULL && fgets(line, sizeof line, output) != NULL) {
    fputs(line, stdout);
    if (strstr(line, "level 100") != NULL) found = 1;
  }
  if (output != NULL) fclose(output);
  CHECK(found);
  CHECK_STATUS(TESSARAN_OK, tessaran_simulator_channel(sim, -1, 1, &channel));
  CHECK(channel.level == 100);
  tessaran_simulator_destroy(sim);
}

int main(int argc, char** argv) {
  static const check_case cases[] = {{"host_sets_the_level", host_sets_the_level}};
  int i;
  if (argc < 3) {
    fprintf(stderr, "usage: example_host_test OUTPUT_FILE HOST_COMMAND...\n");
    return 2;
  }
  snprintf(output_path, sizeof output_path, "%s", argv[1]);
  for (i = 2; i < argc; ++i) {
    strncat(command_line, "\"", sizeof command_line - strlen(command_line) - 1);
    strncat(command_line, argv[i], sizeof command_line - strlen(command_line) - 1);
    strncat(command_line, "\" ", sizeof command_line - strlen(command_line) - 1);
  }
  return check_run("example_host", cases, CHECK_CASES(cases));
}
