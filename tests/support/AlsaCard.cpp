/*
 * Gives the process a default ALSA PCM that writes into a FIFO, which a child process drains into
 * a second FIFO. The constructor lays out a private folder with both FIFOs and the ALSA
 * configuration, points the environment at it, then calls Start. Start can run again to replace
 * the child, because the folder and FIFOs last until the destructor.
 */
#include "support/AlsaCard.h"

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

using namespace std::chrono_literals;

AlsaCard::AlsaCard(unsigned bufferFrames) : bufferFrames_(bufferFrames != 0 ? bufferFrames : 1024) {
  char dir[] = "/tmp/siggen-alsa-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  in_ = dir_ + "/pcm.fifo";
  out_ = dir_ + "/out.fifo";
  const std::string run = dir_ + "/run", home = dir_ + "/home";
  mkdir(run.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  if (mkfifo(in_.c_str(), 0600) != 0 || mkfifo(out_.c_str(), 0600) != 0)
    throw std::runtime_error("mkfifo");
  std::ofstream(home + "/.asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \""
                                     << in_ << "\"\n  format \"raw\"\n}\n";
  // No server anywhere: an empty runtime folder and no server addresses.
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  unsetenv("PULSE_SERVER");
  unsetenv("PIPEWIRE_REMOTE");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Start();
}

AlsaCard::~AlsaCard() {
  Thaw();
  card_.Kill();
  const std::string rm = "rm -rf '" + dir_ + "'";
  if (std::system(rm.c_str()) != 0) {
  }
}

void AlsaCard::Start() {
  card_.Kill();
  const std::string ready = dir_ + "/card.ready";
  // A marker left by an earlier start would end the wait below before the new child is ready.
  std::filesystem::remove(ready);
  // Four bytes a frame: the default 1024 frames are passed as 4096.
  card_ = Process({SIGGEN_PACED_CARD_PATH, in_, out_, ready, std::to_string(bufferFrames_ * 4)},
                  dir_ + "/card.log");
  // Up to 500 polls of 10 ms, so about five seconds before giving up.
  for (int attempt = 0; attempt < 500 && !std::filesystem::exists(ready); ++attempt)
    std::this_thread::sleep_for(10ms);
  if (!std::filesystem::exists(ready)) throw std::runtime_error("the paced card did not start");
  // A card's clock runs whatever else the machine does: the test card's
  // process gets a real-time priority where it can.
  sched_param param{};
  param.sched_priority = 5;
  // The result is ignored: without the privilege the card keeps its ordinary scheduling.
  sched_setscheduler(card_.Pid(), SCHED_RR, &param);
}

int AlsaCard::Streams() const {
  // The links under /proc hold resolved paths, so a symlink in the folder's path would otherwise
  // prevent any match.
  const std::filesystem::path fifo = std::filesystem::canonical(in_);
  int holders = 0;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (pid == std::to_string(card_.Pid())) continue;
    // A process that has exited, or whose descriptors may not be read, gives an empty listing and
    // is not counted.
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError) == fifo) {
        ++holders;
        // One match is enough: a process with several descriptors on the FIFO counts once.
        break;
      }
    }
  }
  return holders;
}

}  // namespace testsupport
