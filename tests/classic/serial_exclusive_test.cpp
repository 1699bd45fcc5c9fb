// A serial line is ours alone while it is open: another process that opens it meets
// Errc::DeviceBusy (Controller) or the connect box (ClsSerialCom), and gets it once we let go.
//
// Root opens through an exclusive claim, so the other process drops to an unprivileged user.
// It is forked while this process has no thread yet, so that it may start threads itself; hence
// a file of its own, away from tests that leave the shared engine running.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tessaran/tessaran.h>

#include <chrono>
#include <string>

#include "support/pty_line.h"

namespace {

using Tessaran::Controller;
using Tessaran::ControllerOptions;
using Tessaran::Errc;
using Tessaran::Testing::PtyPair;

constexpr uid_t kNobody = 65534;

ControllerOptions OnLine(const std::string& device) {
  ControllerOptions o;
  o.serial.device = device;
  o.reconnect = false;
  return o;
}

// What the other process finds, as its exit status: 0 busy as expected, 1 it got the line,
// 2 another error, 3 it could not drop its privileges.
int OtherProcess(const std::string& device, int go, int done) {
  char byte = 0;
  if (::read(go, &byte, 1) != 1) return 4;
  if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 3;
  int status = 0;
  {
    auto engine = std::make_shared<Tessaran::ControllerEngine>(1);
    Controller other(OnLine(device), engine);
    const Tessaran::Outcome out = other.Connect();
    status = out ? 1 : out.error == Errc::DeviceBusy ? 0 : 2;
    Tessaran::ClsSerialCom classic(device, 9600);
    classic.SetEnableMsgbox(false);
    if (status == 0 && classic.Open()) status = 1;
  }
  // Once the first owner has let go, the line opens.
  if (::write(done, "x", 1) != 1 || ::read(go, &byte, 1) != 1) return 4;
  Tessaran::ClsSerialCom later(device, 9600);
  later.SetEnableMsgbox(false);
  if (status == 0 && !later.Open()) status = 5;
  return status;
}

TEST(SerialExclusive, AnotherProcessFindsTheLineBusyUntilWeLetGo) {
  PtyPair pty;
  // Only the claim may keep the other process out, not the device's permissions.
  ASSERT_EQ(::fchmod(pty.slave.get(), 0666), 0);
  int go[2];
  int done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(OtherProcess(pty.path, go[0], done[1]));
  {
    Controller ours(OnLine(pty.path));
    ASSERT_TRUE(ours.Connect());
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    char byte = 0;
    ASSERT_EQ(::read(done[0], &byte, 1), 1);
  }
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the line was not exclusive; 2: another error; "
                                       "3: no unprivileged user; 5: not released";
  for (const int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
}

}  // namespace
