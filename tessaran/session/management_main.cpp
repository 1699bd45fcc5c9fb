#include "tessaran/session/management_main.h"

#include <algorithm>
#include <atomic>

#include "tessaran/transport/cls_tcp_ip_com_th.h"

namespace Tessaran {

// A transport and whether a receive of it is still pending.
struct ManagementMain::Link {
  std::unique_ptr<ClsAbstractCom> com;
  std::atomic<int> receivesPending{0};  // each receive ends exactly once
};

ManagementMain::ManagementMain() {
  InitializeComponent();
}

ManagementMain::~ManagementMain() {
  // Transports end their threads and timers on destruction; do that before `setting` goes.
  retired.clear();
  Command.reset();
}

void ManagementMain::InitializeComponent() {
  setting.setProtcol(ClsData::ProtcolTcpIp);
  setting.setPowerSeries(ClsData::PowerSeriesPD3);
  setting.setMode(ClsData::ModeDimmer);
}

bool ManagementMain::Connect(const std::string& ip, int32_t port) {
  ReleaseIdleRetired();
  if (Command && Command->receivesPending.load() > 0) retired.push_back(std::move(Command));
  Command = std::make_shared<Link>();
  Command->com = std::make_unique<ClsTcpIpComTh>(ip, port);
  return Command->com->Open();
}

bool ManagementMain::DisConnect() {
  if (Command) Command->com->Close();
  return true;
}

bool ManagementMain::SetValue(int32_t nCh, int32_t nValue) {
  UpdateDimmerAndCh(nCh, nValue);
  std::string command;
  std::string comment;
  if (setting.MakeSendCommand(command, comment) != ClsData::NoError) return false;
  if (!Command) return false;
  Command->com->Send(command);
  Link* link = Command.get();
  ++link->receivesPending;
  const bool started = link->com->ReceiveStart(
      [this, link](ClsData::ErrorCode returnValue, const std::string& strRcv) {
        GetReceiveResult(returnValue, strRcv);
        --link->receivesPending;
      });
  if (!started) --link->receivesPending;
  return started;
}

ClsData::CmdSetting ManagementMain::GetNowSetting() {
  ClsData::CmdSetting now;
  now.mode = setting.mode();
  now.dimmer = setting.dimmer();
  now.lightMode = setting.lightMode();
  now.channel = setting.channel();
  now.powerOnOff = setting.powerOnOff();
  return now;
}

void ManagementMain::GetReceiveResult(ClsData::ErrorCode returnValue, std::string strRecv) {
  if (returnValue != ClsData::NoError) return;
  // The outcome stays here by design; a failing check must never reach the transport.
  try {
    std::string comment;
    std::string decision;
    setting.CheckReceiveCommand(strRecv, comment, GetNowSetting(), setting.protcol(), decision);
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
}

void ManagementMain::Dispose() {}

void ManagementMain::UpdateDimmerAndCh(int32_t nCh, int32_t nValue) {
  using Setter = void (ClsData::*)(int32_t);
  static constexpr Setter kSetters[ClsData::kChannels] = {
      &ClsData::setDimmer,  &ClsData::setDimmer2, &ClsData::setDimmer3, &ClsData::setDimmer4,
      &ClsData::setDimmer5, &ClsData::setDimmer6, &ClsData::setDimmer7, &ClsData::setDimmer8};
  const int32_t ch = nCh >= 0 && nCh < ClsData::kChannels ? nCh : 0;
  setting.setChannel(ch);
  (setting.*kSetters[ch])(nValue);
}

void ManagementMain::AddMessage(const std::string& /*strRecv*/,
                                const std::string& /*strCommentRcv*/) {}

void ManagementMain::ReleaseIdleRetired() {
  std::erase_if(retired,
                [](const std::shared_ptr<Link>& l) { return l->receivesPending.load() == 0; });
}

}  // namespace Tessaran
