#include "tessaran/session/management_main.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "tessaran/protocol/channel_values.h"
#include "tessaran/transport/cls_tcp_ip_com_th.h"

namespace Tessaran {

// A transport and whether a receive of it is still pending.
// The counter comes first: the transport's destructor waits for a callback that still counts.
struct ManagementMain::Link {
  std::atomic<int> receivesPending{0};  // each receive ends exactly once
  std::unique_ptr<ClsAbstractCom> com;
};

ManagementMain::ManagementMain() {
  InitializeComponent();
}

ManagementMain::~ManagementMain() {
  // Transports end their threads and timers on destruction; do that before `setting` goes, and
  // outside the lock, as their last callbacks may still take it.
  std::vector<std::shared_ptr<Link>> ending;
  {
    const std::lock_guard lock(retiredMutex_);
    ending.swap(retired);
  }
  ending.clear();
  Command.reset();
}

void ManagementMain::InitializeComponent() {
  setting.setProtcol(ClsData::ProtcolTcpIp);
  setting.setPowerSeries(ClsData::PowerSeriesPD3);
  setting.setMode(ClsData::ModeDimmer);
}

bool ManagementMain::Connect(const std::string& ip, int32_t port) {
  std::vector<std::shared_ptr<Link>> idle;  // destroyed after the lock, like every transport
  {
    const std::lock_guard lock(retiredMutex_);
    if (Command) retired.push_back(std::move(Command));
    // One that ended before it was listed here was missed by its callback.
    const auto ended = std::stable_partition(
        retired.begin(), retired.end(),
        [](const std::shared_ptr<Link>& l) { return l->receivesPending.load() > 0; });
    std::move(ended, retired.end(), std::back_inserter(idle));
    retired.erase(ended, retired.end());
  }
  idle.clear();
  auto link = std::make_shared<Link>();
  link->com = std::make_unique<ClsTcpIpComTh>(ip, port);
  Command = std::move(link);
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
        if (--link->receivesPending == 0) ReleaseRetired(link);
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
  // The outcome stays here by design: the session gives its host no result.
  std::string comment;
  std::string decision;
  setting.CheckReceiveCommand(strRecv, comment, GetNowSetting(), setting.protcol(), decision);
}

void ManagementMain::Dispose() {}

void ManagementMain::UpdateDimmerAndCh(int32_t nCh, int32_t nValue) {
  const int32_t ch = nCh >= 0 && nCh < ClsData::kChannels ? nCh : 0;
  setting.setChannel(ch);
  SetChannelDimmer(setting, static_cast<std::size_t>(ch), nValue);
}

void ManagementMain::AddMessage(const std::string& /*strRecv*/,
                                const std::string& /*strCommentRcv*/) {}

// Runs in the last callback of a replaced transport, often on its own receive thread: the
// transport is destroyed here, outside the lock, which its destructor allows.
void ManagementMain::ReleaseRetired(const Link* link) {
  std::shared_ptr<Link> last;
  {
    const std::lock_guard lock(retiredMutex_);
    const auto found =
        std::find_if(retired.begin(), retired.end(),
                     [&](const std::shared_ptr<Link>& l) { return l.get() == link; });
    if (found == retired.end()) return;
    last = std::move(*found);
    retired.erase(found);
  }
}

}  // namespace Tessaran
