// Real-time scheduling through RealtimeKit, for a process without the right
// to take it itself: a private system bus with a RealtimeKit that keeps
// rtkit-daemon's rules (tests/support/realtimekit_standin.py), and a bus
// that never answers.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/Realtime.h"
#include "platform/RealtimeKit.h"
#include "support/Process.h"
#include "support/Wait.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

// Runs `body` in a forked child without any right to real-time scheduling
// (no RLIMIT_RTPRIO, no capabilities even as root), its system bus at
// `bus`, and returns its exit status; 100 if it did not end within 10 s.
int InChildWithoutTheRight(const std::string& bus, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.c_str(), 1);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_RTPRIO, &none) != 0) _exit(3);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capset, &header, data) != 0) _exit(4);
    _exit(body());
  }
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 10s);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return 100;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

class RealtimeKitTest : public testing::Test {
 protected:
  void SetUp() override {
#if defined(SIGGEN_SANITIZER_SLOWDOWN)
    GTEST_SKIP() << "sanitized builds never ask for real-time scheduling";
#endif
    char dir[] = "/tmp/siggen-rtkit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    socket_ = (dir_ / "system_bus_socket").string();
  }
  void TearDown() override {
    standin_.reset();
    bus_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A system bus of our own with RealtimeKit on it.
  void StartRealtimeKit() {
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>system</type>\n  <listen>unix:path="
        << socket_
        << "</listen>\n  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n  </policy>\n"
           "</busconfig>\n";
    bus_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                                 "--nopidfile"},
        (dir_ / "bus.log").string());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(socket_); }, 10s)) << "the bus did not start";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", Address().c_str(), 1);
    standin_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/python3", SIGGEN_RTKIT_STANDIN, (dir_ / "calls.log").string(),
                                 (dir_ / "ready").string()},
        (dir_ / "standin.log").string());
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir_ / "ready"); }, 20s))
        << "RealtimeKit did not start; see " << (dir_ / "standin.log");
  }

  std::string Address() const { return "unix:path=" + socket_; }
  std::string Calls() const {
    std::stringstream text;
    text << std::ifstream(dir_ / "calls.log").rdbuf();
    return text.str();
  }

  fs::path dir_;
  std::string socket_;
  std::unique_ptr<Process> bus_, standin_;
};

TEST_F(RealtimeKitTest, GrantsTheThreadWhatTheProcessMayNotTakeItself) {
  StartRealtimeKit();
  // 0: refused at once, then granted at the priority asked, the process's
  // real-time budget set as RealtimeKit wants it.
  EXPECT_EQ(InChildWithoutTheRight(Address(), [] {
              if (platform::RaiseToRealtime(platform::kWorkerPriority, "siggen-test")) return 1;
              if (!WaitUntil([] { return (sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) == SCHED_RR; }, 5s))
                return 2;
              sched_param param{};
              if (sched_getparam(0, &param) != 0 || param.sched_priority != platform::kWorkerPriority) return 5;
              rlimit budget{};
              if (getrlimit(RLIMIT_RTTIME, &budget) != 0 || budget.rlim_cur > 200000) return 6;
              return 0;
            }),
            0)
      << "RealtimeKit saw: " << Calls();
  EXPECT_NE(Calls().find(" granted"), std::string::npos) << Calls();
}

TEST_F(RealtimeKitTest, ABusThatNeverAnswersKeepsNobodyWaiting) {
  // A socket that takes connections and never says a word.
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  // 0: each call returned at once (the bus would hold it for many seconds),
  // at most kMostRealtimeKitHelpers helper threads waited for the bus
  // however many asked (twice as many), and
  // each gave up within its bounds (the bus's Hello included).
  EXPECT_EQ(InChildWithoutTheRight(Address(), [] {
              const auto threads = [] {
                return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                     std::filesystem::directory_iterator());
              };
              for (int i = 0; i < 2 * platform::kMostRealtimeKitHelpers; ++i) {
                const auto start = std::chrono::steady_clock::now();
                if (platform::RaiseToRealtime(platform::kSoundThreadPriority, "siggen-test")) return 1;
                if (std::chrono::steady_clock::now() - start > 1s) return 2;
              }
              if ((sched_getscheduler(0) & ~SCHED_RESET_ON_FORK) != SCHED_OTHER) return 7;
              if (threads() > 1 + platform::kMostRealtimeKitHelpers) return 8;
              return WaitUntil([&] { return threads() == 1; }, 5s) ? 0 : 9;
            }),
            0);
  close(listener);
}

}  // namespace
