// Real-time scheduling of the sound threads on Linux: granted where the
// process may set a priority, an ordinary thread where it may not.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/Realtime.h"

namespace {

// Runs `body` in a forked child and returns its exit status.
int InChild(int (*body)()) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// 0 when the call reports what the thread's scheduling then is.
int RaiseAndCheck() {
  const bool raised = platform::RaiseToRealtime(platform::kWorkerPriority, "siggen-test");
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  if (raised != (policy == SCHED_RR)) return 1;
  return raised ? 0 : 2;
}

TEST(RealtimeTest, GrantedWhereTheProcessMaySetAPriorityAndNamesTheThread) {
#if defined(SIGGEN_SANITIZER_SLOWDOWN)
  GTEST_SKIP() << "sanitized builds never ask for real-time scheduling";
#endif
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &limit), 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  ASSERT_EQ(syscall(SYS_capget, &header, caps), 0);
  const bool maySetAnyPriority = (caps[0].effective & (1u << CAP_SYS_NICE)) != 0;
  if (!maySetAnyPriority && limit.rlim_cur < 1) GTEST_SKIP() << "this process may not use real-time scheduling";
  EXPECT_EQ(InChild(&RaiseAndCheck), 0);
  EXPECT_EQ(InChild([] {
              platform::RaiseToRealtime(platform::kWorkerPriority, "siggen-test");
              char name[32] = {};
              pthread_getname_np(pthread_self(), name, sizeof name);
              return std::string(name) == "siggen-test" ? 0 : 1;
            }),
            0);
}

TEST(RealtimeTest, WithoutTheRightTheThreadPlaysOnAsAnOrdinaryOne) {
  // No RLIMIT_RTPRIO and, for root, no capabilities (and no RealtimeKit to
  // ask): the request is refused, reported as refused, and changes nothing.
  EXPECT_EQ(InChild([] {
              setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/siggen-test-bus", 1);
              const rlimit none{0, 0};
              if (setrlimit(RLIMIT_RTPRIO, &none) != 0) return 3;
              __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
              __user_cap_data_struct data[2] = {};
              if (syscall(SYS_capset, &header, data) != 0) return 4;
              return RaiseAndCheck();
            }),
            2);
}

}  // namespace
