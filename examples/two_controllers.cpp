// A small host: sets levels on two controllers, with its own message box.
//
//   two_controllers HOST1 PORT1 HOST2 PORT2
//
// The thread that calls SetValue must run the message loop: the retry timer of each command
// ticks there. Replies are read and checked on the transport's receive thread.
#include <tessaran/tessaran.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: two_controllers HOST1 PORT1 HOST2 PORT2\n";
    return 64;
  }
  // A real host would open a dialog; this one prints the box and counts it.
  std::atomic<int> boxes{0};
  Tessaran::SetMessageBoxHandler(
      [&boxes](const std::string& text, const std::string& caption, Tessaran::MessageBoxIcon) {
        ++boxes;
        std::cerr << "[box] " << caption << ": " << text << '\n';
      });
  // Count the replies as the transport echoes them (each write is one whole line). The echo is
  // process-wide and names no controller; one command is in flight at a time, so it belongs to
  // the controller that sent the last one.
  std::atomic<int> lines{0};
  std::atomic<int> current{0};
  Tessaran::SetConsoleWriter([&lines, &current](const std::string& text) {
    ++lines;
    std::cout << "  controller " << current + 1 << ": " << text.substr(0, text.find('\r')) << '\n';
  });

  std::array<Tessaran::ManagementMain, 2> controllers;
  for (int i = 0; i < 2; ++i) {
    const std::string host = argv[1 + 2 * i];
    char* end = nullptr;
    const long port = std::strtol(argv[2 + 2 * i], &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) {
      std::cerr << "bad port '" << argv[2 + 2 * i] << "'\n";
      return 64;
    }
    if (!controllers[i].Connect(host, static_cast<int32_t>(port))) {
      std::cerr << "controller " << i + 1 << " at " << host << ':' << port << " is unreachable\n";
      return 2;
    }
  }
  // Channel 1 to 4 of both controllers, one command at a time per controller.
  for (int32_t ch = 0; ch < 4; ++ch) {
    for (int i = 0; i < 2; ++i) {
      current = i;
      const int before = lines;
      if (!controllers[i].SetValue(ch, 50 * (ch + 1))) return 2;
      Tessaran::MessageLoop::RunUntil([&] { return lines >= before + 2; }, std::chrono::seconds(5));
    }
  }
  for (auto& c : controllers) c.DisConnect();
  std::cout << "done, " << boxes << " error boxes\n";
  return boxes == 0 ? 0 : 1;
}
