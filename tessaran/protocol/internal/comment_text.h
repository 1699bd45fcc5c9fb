#pragma once

// The words of the comments that the encoders write and the analyser writes again when it reads
// a command back: kept in one place so that the two cannot drift apart.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Tessaran::phrase {

inline constexpr std::string_view kDimmer = " 조광 ";                  // after the channel label
inline constexpr std::string_view kLight = " 발광 모드 ";              // after the channel label
inline constexpr std::string_view kSettingStatus = " 설정 상태 확인";  // after the channel label
inline constexpr std::string_view kOverCurrent = "과전류 확인";
inline constexpr std::string_view kInitAllChannels = "모든 채널의 초기화";

// By channel, the last for all channels; by light mode.
inline constexpr std::string_view kChannelLabels[] = {"L1", "L2", "L3", "L4",       "L5",
                                                      "L6", "L7", "L8", "모든 채널"};
inline constexpr std::string_view kLightLabels[] = {
    "상시 발광", "40μs", "80μs", "120μs", "200μs", "600μs", "1ms", "4ms", "10ms", "20ms", "40ms"};

namespace detail {
constexpr std::string_view Pick(std::span<const std::string_view> labels, int32_t at) {
  return at >= 0 && static_cast<std::size_t>(at) < labels.size()
             ? labels[static_cast<std::size_t>(at)]
             : std::string_view{};
}
}  // namespace detail

// The labels a comment shows; empty for a value outside the table.
constexpr std::string_view ChannelLabel(int32_t channel) {
  return detail::Pick(kChannelLabels, channel);
}
constexpr std::string_view LightLabel(int32_t light) {
  return detail::Pick(kLightLabels, light);
}
constexpr std::string_view OnOffLabel(int32_t state) {
  return state == 1 ? "ON" : state == 0 ? "OFF" : std::string_view{};
}

}  // namespace Tessaran::phrase
