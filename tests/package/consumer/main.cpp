#include <tessaran/tessaran.h>

#include <iostream>
#include <string>

int main() {
  // The library loaded is the one these headers came with.
  if (std::string(Tessaran::LibraryVersion()) != TESSARAN_VERSION_STRING ||
      Tessaran::LibraryVersionNumber() != TESSARAN_VERSION_NUMBER) {
    return 2;
  }
  Tessaran::ClsData data;
  data.setDimmer(100);
  std::string frame;
  std::string comment;
  if (data.MakeSendCommand(frame, comment) != Tessaran::ClsData::NoError) return 1;
  std::cout << frame;
  return 0;
}
