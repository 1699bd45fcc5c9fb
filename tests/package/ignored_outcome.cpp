// Must not compile with -Werror=unused-result: an outcome that nobody looks at is a command
// whose failure nobody sees.
#include <tessaran/tessaran.h>

int main() {
  Tessaran::Controller controller(Tessaran::ControllerOptions{});
  controller.SetLevel(1, 100);
  return 0;
}
