#include "support/PipeWireStack.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/PulseServer.h"

namespace testsupport {

using namespace std::chrono_literals;

namespace {

// True once something accepts connections on the Unix socket at `path`.
// The socket file alone says nothing: a killed server leaves its file
// behind, and a new one binds it a while before it listens. Non-blocking,
// so a server that does not take the connection cannot hold the caller.
bool Accepts(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

PipeWireStack::PipeWireStack(PipeWireGraph graph) : graph_(std::move(graph)) {
  char dir[] = "/tmp/siggen-pipewire-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  fifo_ = dir_ + "/out.fifo";
  const std::string run = dir_ + "/run", home = dir_ + "/home";
  mkdir(run.c_str(), 0700);
  // The pulse server's runtime folder, made before anything can race for
  // it: pipewire-pulse looks for it and then makes it, and gives up if a
  // client (pactl asking whether the server is up) made it in between.
  mkdir((run + "/pulse").c_str(), 0700);
  std::filesystem::create_directories(home + "/.config/pipewire/pipewire.conf.d");
  // The graph runs at its one rate whatever a stream asks for (one at that
  // rate plays untouched, any other is resampled), or, given another, at
  // that one while a client that asks for it plays.
  std::ofstream(home + "/.config/pipewire/pipewire.conf.d/10-rate.conf")
      << "context.properties = {\n  default.clock.rate = " << graph_.rate
      << "\n  default.clock.allowed-rates = [ " << graph_.rate
      << (graph_.otherRate != 0 ? " " + std::to_string(graph_.otherRate) : std::string()) << " ]\n"
      << (graph_.maxQuantum != 0 ? "  default.clock.max-quantum = " + std::to_string(graph_.maxQuantum) + "\n" : "")
      << "}\n";
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + run + "/bus").c_str(), 1);
  unsetenv("PULSE_SERVER");
  unsetenv("PIPEWIRE_REMOTE");
  bus_ = Process({"dbus-daemon", "--session", "--address=unix:path=" + run + "/bus", "--nofork",
                  "--nopidfile"},
                 dir_ + "/dbus.log");
  for (int attempt = 0; attempt < 200 && !std::filesystem::exists(run + "/bus"); ++attempt)
    std::this_thread::sleep_for(10ms);
  Start();
}

PipeWireStack::~PipeWireStack() {
  Thaw();
  StopAll();
  bus_.Kill();
  const std::string rm = "rm -rf '" + dir_ + "'";
  if (std::system(rm.c_str()) != 0) {
  }
}

void PipeWireStack::StopAll() {
  pulseServer_.Kill();
  sessionManager_.Kill();
  pipewire_.Kill();
}

void PipeWireStack::Start() {
  StopAll();
  const std::string socket = std::string(getenv("XDG_RUNTIME_DIR")) + "/pipewire-0";
  // What a killed server left behind; the session manager and the pulse
  // server give up at once if they find a socket that nobody serves.
  std::filesystem::remove(socket);
  std::filesystem::remove(socket + ".lock");
  std::filesystem::remove(socket + "-manager");
  std::filesystem::remove(socket + "-manager.lock");
  std::filesystem::remove(fifo_);  // so that its being there means the new sink made it
  pipewire_ = Process({"pipewire"}, dir_ + "/pipewire.log");
  for (int attempt = 0; attempt < 1000 && !Accepts(socket) && pipewire_.Running(); ++attempt)
    std::this_thread::sleep_for(10ms);
  sessionManager_ = Process({"wireplumber"}, dir_ + "/wireplumber.log");
  pulseServer_ = Process({"pipewire-pulse"}, dir_ + "/pipewire-pulse.log");
  for (int attempt = 0; attempt < 300; ++attempt) {
    int code = -1;
    RunAndCapture({"pactl", "info"}, 5s, &code);
    if (code == 0) {
      RunAndCapture({"pactl", "load-module", "module-pipe-sink", "file=" + fifo_, "sink_name=pipe",
                     "format=" + graph_.sink.sampleFormat, "rate=" + std::to_string(graph_.sink.rate),
                     "channels=2"});
      RunAndCapture({"pactl", "set-default-sink", "pipe"});
      // The session manager has made it the default once pactl says so.
      for (int check = 0; check < 200; ++check) {
        if (RunAndCapture({"pactl", "get-default-sink"}).rfind("pipe", 0) == 0 &&
            std::filesystem::exists(fifo_))
          return;
        std::this_thread::sleep_for(20ms);
      }
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("the private PipeWire stack did not start; see " + dir_);
}

void PipeWireStack::Kill() {
  // The server itself; its pulse server and session manager lose it and
  // are stopped too, as they would end on a desktop.
  pipewire_.Kill();
  pulseServer_.Kill();
  sessionManager_.Kill();
}

int PipeWireStack::Streams() const { return PulseStreams(); }

}  // namespace testsupport
