#include "platform/Realtime.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/RealtimeKit.h"
#endif

namespace platform {

bool RaiseToRealtime(int priority, const char* name) noexcept {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), name);
#if defined(SIGGEN_SANITIZER_SLOWDOWN)
  // The sanitizers' runtimes guard their own state with spin locks that
  // wait with sched_yield, which never gives way to a thread of lower
  // priority: a real-time thread spinning for a lock an ordinary thread
  // holds starves it on a busy machine. Sanitized builds play ordinary.
  (void)priority;
  return false;
#endif
  // Without the right to any priority, the process's RLIMIT_RTPRIO caps it;
  // a lower priority than asked is still far better than none.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0 &&
      static_cast<rlim_t>(priority) > limit.rlim_cur)
    priority = static_cast<int>(limit.rlim_cur);
  sched_param param{};
  param.sched_priority = priority;
  // 0 is the calling thread; a fork from it starts as an ordinary process.
  if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0) return true;
  // Without the right, a desktop's RealtimeKit may grant it, a moment later.
  AskRealtimeKit(gettid(), priority);
  return false;
#else
  (void)priority;
  (void)name;
  return false;
#endif
}

}  // namespace platform
