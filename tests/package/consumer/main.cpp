#include <tessaran/tessaran.h>

#include <iostream>

int main() {
  Tessaran::ClsData data;
  data.setDimmer(100);
  std::string frame;
  std::string comment;
  if (data.MakeSendCommand(frame, comment) != Tessaran::ClsData::NoError) return 1;
  std::cout << frame;
  return 0;
}
