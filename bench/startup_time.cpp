// Time from starting a program to its window being mapped on the X display
// ($DISPLAY), for several programs in turn, alternating them over the
// rounds so that a busy machine weighs on all alike. Each is ended with
// SIGTERM once its window is mapped.
//
// usage: startup_time ROUNDS PROGRAM [PROGRAM...]
// prints, per program, the median and the quartiles in milliseconds.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ~Connection() { xcb_disconnect(c); }
};

// Waits for the next window mapped on the screen (top level, or a window
// manager's frame around one); false after 20 s.
bool WaitForMap(xcb_connection_t* c) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      std::free(event);
      if (mapped) return true;
    }
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&fd, 1, 50);
  }
  return false;
}

double Median(std::vector<double> v, double at) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(at * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS PROGRAM [PROGRAM...]\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  Connection x;
  if (xcb_connection_has_error(x.c)) {
    std::fprintf(stderr, "startup_time: cannot open the display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x.c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x.c);

  std::vector<std::vector<double>> times(static_cast<std::size_t>(argc - 2));
  for (int round = 0; round < rounds; ++round) {
    for (int p = 2; p < argc; ++p) {
      while (xcb_generic_event_t* stale = xcb_poll_for_event(x.c)) std::free(stale);
      char* args[] = {argv[p], nullptr};
      pid_t pid = 0;
      const auto start = Clock::now();
      if (posix_spawn(&pid, argv[p], nullptr, nullptr, args, environ) != 0) {
        std::perror(argv[p]);
        return 1;
      }
      const bool mapped = WaitForMap(x.c);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      if (!mapped) {
        std::fprintf(stderr, "startup_time: %s showed no window\n", argv[p]);
        return 1;
      }
      times[static_cast<std::size_t>(p - 2)].push_back(ms);
    }
  }
  for (int p = 2; p < argc; ++p) {
    const auto& t = times[static_cast<std::size_t>(p - 2)];
    std::printf("%s: median %.1f ms (quartiles %.1f .. %.1f) over %d starts\n", argv[p], Median(t, 0.5),
                Median(t, 0.25), Median(t, 0.75), rounds);
  }
  return 0;
}
