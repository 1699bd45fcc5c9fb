// A host of Controller on a COM port: it sets levels and, between them, moves the controller to
// the same port again (SetDevice), each time while the link's overlapped read is pending, so the
// closed link's read ends after its link has been replaced. Exit status 0 only when every step
// was accepted; the last level set is LEVEL.
//   serial_relink_host PORT LEVEL

#include <tessaran/tessaran.h>

#include <iostream>
#include <string>

namespace {

constexpr int kMoves = 3;

bool Step(const std::string& what, const Tessaran::Outcome& out) {
  std::cout << what << ": " << (out ? "accepted" : out.error.message()) << '\n';
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: serial_relink_host PORT LEVEL\n";
    return 2;
  }
  const std::string port = argv[1];
  const int level = std::stoi(argv[2]);
  Tessaran::ControllerOptions o;
  o.serial.device = port;
  Tessaran::Controller controller(o);
  bool ok = Step("connect", controller.Connect());
  for (int i = 0; ok && i < kMoves; ++i) {
    const int set = level - kMoves + i;
    ok = Step("set " + std::to_string(set), controller.SetLevel(1, set)) &&
         Step("move to " + port, controller.SetDevice(port));
  }
  ok = ok && Step("set " + std::to_string(level), controller.SetLevel(1, level));
  std::cout << (ok ? "every step accepted" : "a step failed") << '\n';
  return ok ? 0 : 1;
}
