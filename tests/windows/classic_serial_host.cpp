// A host of the classic API on a serial line, as such hosts were written for Windows: it opens
// the COM port given, sends a level through ClsSerialCom and prints the reply its callback gets
// on the message loop. Exit status 0 only for a reply that accepts the command.
//   classic_serial_host PORT LEVEL

#include <tessaran/tessaran.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: classic_serial_host PORT LEVEL\n";
    return 2;
  }
  Tessaran::ClsData data;
  data.setDimmer(std::stoi(argv[2]));
  std::string frame;
  std::string comment;
  if (data.MakeSendCommand(frame, comment) != Tessaran::ClsData::NoError) return 2;

  Tessaran::ClsSerialCom com(argv[1], 9600);
  if (!com.Open()) return 2;
  std::optional<std::string> reply;
  com.Send(frame);
  const bool started =
      com.ReceiveStart([&](Tessaran::ClsData::ErrorCode code, const std::string& text) {
        reply = code == Tessaran::ClsData::NoError ? text : "";
      });
  if (!started) return 2;
  Tessaran::MessageLoop::RunUntil([&] { return reply.has_value(); }, std::chrono::seconds(10));
  com.Close();
  std::cout << "reply " << reply.value_or("(none)") << '\n';
  return reply && reply->starts_with("@00O") ? 0 : 1;
}
