/*
 * Runs a private pulseaudio process in a fresh temporary directory that holds its socket, FIFO,
 * log and home. The constructor sets the environment before calling Start, since the server and
 * the pactl calls depend on it. The paths stay the same for the object's life, so Start can follow
 * Kill and clients find the new server at the same socket. The environment belongs to the whole
 * process, so a second server would redirect pactl from the first.
 */
#include "support/PulseServer.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testsupport {

PulseServer::PulseServer(PipeSinkFormat sink, std::string resampleMethod)
    : sink_(std::move(sink)), resampleMethod_(std::move(resampleMethod)) {
  char dir[] = "/tmp/siggen-pulse-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  mkdir((dir_ + "/pulse").c_str(), 0700);
  mkdir((dir_ + "/home").c_str(), 0700);
  fifo_ = dir_ + "/out.fifo";
  socket_ = dir_ + "/native";
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("HOME", (dir_ + "/home").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
  Start();
}

PulseServer::~PulseServer() {
  server_.Signal(SIGTERM);
  // A server still frozen does not act on SIGTERM, so it ends by Kill after the 5 s. The directory
  // is removed only afterwards.
  if (!server_.Wait(std::chrono::seconds(5))) server_.Kill();
  std::string rm = "rm -rf '" + dir_ + "'";
  if (std::system(rm.c_str()) != 0) {
  }
}

void PulseServer::Start() {
  std::vector<std::string> command{
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
      "--disallow-exit=yes", "--use-pid-file=no", "--log-target=stderr",
      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
      "-L", "module-pipe-sink file=" + fifo_ + " sink_name=pipe format=" + sink_.sampleFormat +
                " rate=" + std::to_string(sink_.rate) + " channels=2 use_system_clock_for_timing=yes",
      "-L", "module-always-sink"};
  if (!resampleMethod_.empty()) command.push_back("--resample-method=" + resampleMethod_);
  server_ = Process(command, dir_ + "/pulseaudio.log");
  // Ready means that pactl gets an answer, not merely that the process runs. The pauses alone add
  // up to 10 s; a server that has exited ends the wait early.
  for (int attempt = 0; attempt < 200; ++attempt) {
    int code = -1;
    RunAndCapture({"pactl", "info"}, std::chrono::seconds(5), &code);
    if (code == 0) {
      RunAndCapture({"pactl", "set-default-sink", "pipe"});
      GiveDesktopPriorities();
      return;
    }
    if (!server_.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // When this leaves the constructor, the destructor does not run, so the log it names stays on
  // disk.
  throw std::runtime_error("the private PulseAudio server did not start; see " + dir_ +
                           "/pulseaudio.log");
}

// On a desktop RealtimeKit gives the server nice -11 and a real-time I/O
// thread; this private one, started as root, takes neither by itself.
// Without them a test under load would measure a starved server, not the
// program.
void PulseServer::GiveDesktopPriorities() {
  const std::string tasks = "/proc/" + std::to_string(server_.Pid()) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const pid_t tid = std::atoi(task.path().filename().c_str());
    // Linux keeps the nice value per thread, hence the walk over the task ids. Results are not
    // checked: without the privilege the threads keep their ordinary priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -11);
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    // Only threads with "sink" in their name become real-time; the others get the nice value
    // alone.
    if (name.find("sink") != std::string::npos) {
      sched_param param{};
      param.sched_priority = 5;
      sched_setscheduler(tid, SCHED_RR, &param);
    }
  }
}

void PulseServer::Freeze() { server_.Signal(SIGSTOP); }
void PulseServer::Thaw() { server_.Signal(SIGCONT); }

int PulseServer::Streams() const { return PulseStreams(); }

void SettleSink(SoundStack& stack) {
  // Waits at most 100 pauses of 20 ms, 2 s plus pactl's own time, then goes on even if streams
  // remain. The last 250 ms are spent in either case.
  for (int attempt = 0; attempt < 100 && stack.Streams() != 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

int PulseStreams() {
  // The short listing has one line per stream, so no output counts as 0.
  std::istringstream lines(RunAndCapture({"pactl", "list", "short", "sink-inputs"}));
  int count = 0;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ++count;
  return count;
}

}  // namespace testsupport
