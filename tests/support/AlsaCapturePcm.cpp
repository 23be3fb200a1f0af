#include "support/AlsaCapturePcm.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

AlsaCapturePcm::AlsaCapturePcm() {
  char dir[] = "/tmp/siggen-alsa-capture-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  file_ = dir_ + "/in.raw";
  fifo_ = dir_ + "/in.fifo";
  const std::string run = dir_ + "/run", home = dir_ + "/home";
  mkdir(run.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  std::ofstream(file_).flush();
  if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  // Read-write: the PCM's open of its input never waits for a writer, and
  // its reads wait for data rather than find the end.
  fifoFd_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifoFd_ < 0) throw std::runtime_error("cannot open " + fifo_);
  if (fcntl(fifoFd_, F_SETPIPE_SZ, 1 << 20) < 0) std::perror("AlsaCapturePcm: F_SETPIPE_SZ");
  // What the PCMs capture is also written out (`file`, which the plugin
  // requires): to nowhere.
  const auto pcm = [](const char* name, const std::string& input, const char* description) {
    return std::string("pcm.") + name + " {\n  type file\n  slave.pcm \"null\"\n  file \"/dev/null\"\n  infile \"" +
           input + "\"\n  format \"raw\"\n  hint {\n    show on\n    description \"" + description + "\"\n  }\n}\n";
  };
  std::ofstream(home + "/.asoundrc") << pcm(FilePcm(), file_, "Test capture from a file")
                                     << pcm(FifoPcm(), fifo_, "Test capture from a FIFO")
                                     << "pcm." << IntegerOnlyPcm()
                                     << " {\n  type linear\n  slave {\n    pcm \"null\"\n    format S16_LE\n  }\n}\n";
  // No server anywhere: an empty runtime folder and no server addresses.
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  unsetenv("PULSE_SERVER");
  unsetenv("PIPEWIRE_REMOTE");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

AlsaCapturePcm::~AlsaCapturePcm() {
  CloseFifo();
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

void AlsaCapturePcm::SetFile(const void* bytes, std::size_t count) const {
  std::ofstream out(file_, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  if (!out) throw std::runtime_error("cannot write " + file_);
}

bool AlsaCapturePcm::WriteFifo(const void* bytes, std::size_t count) const {
  return fifoFd_ >= 0 && write(fifoFd_, bytes, count) == static_cast<ssize_t>(count);
}

void AlsaCapturePcm::CloseFifo() {
  if (fifoFd_ >= 0) close(fifoFd_);
  fifoFd_ = -1;
}

}  // namespace testsupport
