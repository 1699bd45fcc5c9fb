// Sets channel 1 of a controller to level 100 and reads the level back. The first host of
// docs/getting_started.md: tessaran's Controller, blocking calls, every outcome looked at.
//
//   first_level [HOST [PORT]]      (default 127.0.0.1 40001)

#include <tessaran/tessaran.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  Tessaran::ControllerOptions options;  // PD3, TCP/IP, checksum on
  if (argc > 1) options.host = argv[1];
  if (argc > 2) options.port = std::atoi(argv[2]);  // checked by the Controller
  Tessaran::Controller controller(options);

  if (Tessaran::Outcome connected = controller.Connect(); !connected) {
    std::printf("cannot connect: %s\n", connected.error.message().c_str());
    return 2;
  }

  // Blocks until the reply has been checked; channels count from 1 as on the front panel.
  Tessaran::Outcome set = controller.SetLevel(1, 100);
  std::printf("sent %s: %s %s\n", set.commandComment.c_str(), set.comment.c_str(),
              set.decision.c_str());
  if (!set) {
    std::printf("not accepted: %s\n", set.error.message().c_str());
    return 1;
  }

  Tessaran::Result<Tessaran::ChannelStatus> status = controller.Status(1);
  if (!status) {
    std::printf("no status: %s\n", status.outcome.error.message().c_str());
    return 1;
  }
  std::printf("channel 1 is at level %d, %s\n", status.value->level,
              status.value->on ? "on" : "off");
  return 0;
}
