/*
 * Shows a transport's error boxes through one shared atomic switch, on from construction; the
 * member ErrorMsg hands that switch to the static one, which reads it once per box and returns
 * silently while off.
 */
#include "tessaran/transport/cls_abstract_com.h"

namespace Tessaran {

ClsAbstractCom::ClsAbstractCom() : EnableMsg(std::make_shared<std::atomic<bool>>(true)) {}

ClsAbstractCom::~ClsAbstractCom() = default;

void ClsAbstractCom::SetEnableMsgbox(bool enable) {
  EnableMsg->store(enable);
}

void ClsAbstractCom::ErrorMsg(const std::string& msg, MessageBoxIcon icon,
                              const std::string& title) const {
  ErrorMsg(*EnableMsg, msg, icon, title);
}

void ClsAbstractCom::ErrorMsg(const std::atomic<bool>& enabled, const std::string& msg,
                              MessageBoxIcon icon, const std::string& title) {
  if (!enabled.load()) return;
  ShowMessageBox(msg, title, icon);
}

}  // namespace Tessaran
