#pragma once

// What the caller put into a setting before a reply is read into it: values no reply carries,
// so a row that writes a field it does not name shows.

#include <tessaran/tessaran.h>

namespace tessaran_test {

inline Tessaran::ClsData::CmdSetting Untouched() {
  return {.mode = 77,
          .channel = 66,
          .dimmer = 55,
          .lightMode = 44,
          .powerOnOff = static_cast<Tessaran::ClsData::OnOffType>(33)};
}

}  // namespace tessaran_test
