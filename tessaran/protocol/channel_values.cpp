/*
 * Maps a channel index chosen at run time onto the separately named per-channel properties of
 * ClsData. Constant tables hold pointers to those setters and getters in channel order; each
 * public function bounds its index through Slot() and calls the member found there. Nothing is
 * kept here: the values live in the ClsData passed in.
 */
#include "tessaran/protocol/channel_values.h"

#include <array>

namespace Tessaran {
namespace {

template <class T>
using Setter = void (ClsData::*)(T);
// The const is part of the type: ChannelValues() calls these on a const record.
template <class T>
using Getter = T (ClsData::*)() const;

// Position decides the channel: index 3 must hold setDimmer4. Order is not checked by the
// compiler, and an entry left out would become a null member pointer, undefined to call. The same
// holds for the five tables below.
constexpr std::array<Setter<int32_t>, ClsData::kChannels> kSetDimmer = {
    &ClsData::setDimmer,  &ClsData::setDimmer2, &ClsData::setDimmer3, &ClsData::setDimmer4,
    &ClsData::setDimmer5, &ClsData::setDimmer6, &ClsData::setDimmer7, &ClsData::setDimmer8};
constexpr std::array<Setter<int32_t>, ClsData::kChannels> kSetLight = {
    &ClsData::setLightMode,  &ClsData::setLightMode2, &ClsData::setLightMode3,
    &ClsData::setLightMode4, &ClsData::setLightMode5, &ClsData::setLightMode6,
    &ClsData::setLightMode7, &ClsData::setLightMode8};
constexpr std::array<Setter<ClsData::OnOffType>, ClsData::kChannels> kSetPower = {
    &ClsData::setPowerOnOff,  &ClsData::setPowerOnOff2, &ClsData::setPowerOnOff3,
    &ClsData::setPowerOnOff4, &ClsData::setPowerOnOff5, &ClsData::setPowerOnOff6,
    &ClsData::setPowerOnOff7, &ClsData::setPowerOnOff8};
constexpr std::array<Getter<int32_t>, ClsData::kChannels> kGetDimmer = {
    &ClsData::dimmer,  &ClsData::dimmer2, &ClsData::dimmer3, &ClsData::dimmer4,
    &ClsData::dimmer5, &ClsData::dimmer6, &ClsData::dimmer7, &ClsData::dimmer8};
constexpr std::array<Getter<int32_t>, ClsData::kChannels> kGetLight = {
    &ClsData::lightMode,  &ClsData::lightMode2, &ClsData::lightMode3, &ClsData::lightMode4,
    &ClsData::lightMode5, &ClsData::lightMode6, &ClsData::lightMode7, &ClsData::lightMode8};
constexpr std::array<Getter<ClsData::OnOffType>, ClsData::kChannels> kGetPower = {
    &ClsData::powerOnOff,  &ClsData::powerOnOff2, &ClsData::powerOnOff3, &ClsData::powerOnOff4,
    &ClsData::powerOnOff5, &ClsData::powerOnOff6, &ClsData::powerOnOff7, &ClsData::powerOnOff8};

// Keeps the table lookups in bounds: 0 to 7 pass unchanged, while 8 (ChAll) and anything larger
// become 0, channel 1's slot.
std::size_t Slot(std::size_t index) {
  return index < static_cast<std::size_t>(ClsData::kChannels) ? index : 0;
}

}  // namespace

void SetChannelDimmer(ClsData& data, std::size_t index, int32_t value) {
  (data.*kSetDimmer[Slot(index)])(value);
}

void SetChannelLightMode(ClsData& data, std::size_t index, int32_t value) {
  (data.*kSetLight[Slot(index)])(value);
}

void SetChannelPower(ClsData& data, std::size_t index, ClsData::OnOffType value) {
  (data.*kSetPower[Slot(index)])(value);
}

// The three values are separate atomic reads, so a setter running on another thread can fall
// between them and the result may mix old and new.
ClsData::CmdSetting ChannelValues(const ClsData& data, std::size_t index) {
  const std::size_t slot = Slot(index);
  ClsData::CmdSetting s;
  s.dimmer = (data.*kGetDimmer[slot])();
  s.lightMode = (data.*kGetLight[slot])();
  s.powerOnOff = (data.*kGetPower[slot])();
  return s;
}

}  // namespace Tessaran
