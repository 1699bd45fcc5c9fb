#pragma once

// The words of the comments that the encoders write and the analyser writes again when it reads
// a command back: kept in one place so that the two cannot drift apart.

#include <string_view>

namespace Tessaran::phrase {

inline constexpr std::string_view kDimmer = " 조광 ";                  // after the channel label
inline constexpr std::string_view kLight = " 발광 모드 ";              // after the channel label
inline constexpr std::string_view kSettingStatus = " 설정 상태 확인";  // after the channel label
inline constexpr std::string_view kOverCurrent = "과전류 확인";
inline constexpr std::string_view kInitAllChannels = "모든 채널의 초기화";

}  // namespace Tessaran::phrase
