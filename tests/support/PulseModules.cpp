/*
 * Drives a running pulse server through pactl, and wraps two pipe modules as objects that each own
 * a temporary directory, a FIFO path in it and the module's index. Both constructors load through
 * LoadPulseModule and then poll for about 5 s, because the server's side of the FIFO may come
 * later than pactl's answer. The index it returns is what the destructors unload. The source also
 * keeps the FIFO's write end, which Write feeds.
 */
#include "support/PulseModules.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/Process.h"

namespace testsupport {

using namespace std::chrono_literals;

int LoadPulseModule(const std::string& module, const std::string& arguments) {
  std::vector<std::string> argv = {"pactl", "load-module", module};
  // pactl takes the arguments as separate words.
  std::size_t at = 0;
  // Empty words are dropped, so doubled or trailing spaces do no harm: "a=1  b=2" gives "a=1", an
  // empty word at 4, then "b=2". Quotes mean nothing here, so a value cannot contain a space.
  while (at < arguments.size()) {
    const std::size_t space = arguments.find(' ', at);
    const std::string word = arguments.substr(at, space == std::string::npos ? std::string::npos : space - at);
    if (!word.empty()) argv.push_back(word);
    if (space == std::string::npos) break;
    at = space + 1;
  }
  int code = -1;
  const std::string index = RunAndCapture(argv, 10s, &code);
  if (code != 0) throw std::runtime_error("pactl load-module " + module + " " + arguments + " failed");
  // pactl prints the new module's index, which UnloadPulseModule needs later.
  return std::atoi(index.c_str());
}

void UnloadPulseModule(int index) { RunAndCapture({"pactl", "unload-module", std::to_string(index)}); }

void SetSinkVolume(const std::string& sink, int percent) {
  int code = -1;
  RunAndCapture({"pactl", "set-sink-volume", sink, std::to_string(percent) + "%"}, 10s, &code);
  if (code != 0) throw std::runtime_error("pactl set-sink-volume " + sink + " failed");
}

PipeSink::PipeSink(const std::string& name, unsigned rate, const std::string& extraArguments) : name_(name) {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char dir[] = "/tmp/siggen-pipe-sink-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  fifo_ = dir_ + "/out.fifo";
  module_ = LoadPulseModule("module-pipe-sink", "sink_name=" + name + " file=" + fifo_ + " format=s16le rate=" +
                                                    std::to_string(rate) + " channels=2 " + extraArguments);
  // The module makes the FIFO; a recorder may open it once it is there.
  for (int attempt = 0; attempt < 500 && !std::filesystem::exists(fifo_); ++attempt)
    std::this_thread::sleep_for(10ms);
  if (!std::filesystem::exists(fifo_)) throw std::runtime_error("the pipe sink made no " + fifo_);
}

PipeSink::~PipeSink() {
  // The module goes before its directory, so the server is not left using a FIFO already removed.
  if (module_ >= 0) UnloadPulseModule(module_);
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

PipeSource::PipeSource(const std::string& name, const std::string& sampleFormat, unsigned rate) : name_(name) {
  char dir[] = "/tmp/siggen-pipe-source-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = dir;
  fifo_ = dir_ + "/in.fifo";
  // The module makes the FIFO and holds it open for reading.
  module_ = LoadPulseModule("module-pipe-source", "source_name=" + name + " file=" + fifo_ + " format=" +
                                                      sampleFormat + " rate=" + std::to_string(rate) + " channels=2");
  for (int attempt = 0; attempt < 500 && fd_ < 0; ++attempt) {
    // A non-blocking open for writing fails until the FIFO exists and has a reader, so the retries
    // cover both; a blocking one could hang here.
    fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) std::this_thread::sleep_for(10ms);
  }
  if (fd_ < 0) throw std::runtime_error("cannot open " + fifo_ + " for writing");
  // A deep pipe, so that what a test writes is there at once.
  if (fcntl(fd_, F_SETPIPE_SZ, 1 << 20) < 0) std::perror("PipeSource: F_SETPIPE_SZ");
}

PipeSource::~PipeSource() {
  if (fd_ >= 0) close(fd_);
  if (module_ >= 0) UnloadPulseModule(module_);
  std::error_code error;
  std::filesystem::remove_all(dir_, error);
}

bool PipeSource::Write(const void* bytes, std::size_t count) {
  // One deadline for the whole call, looked at only when a write takes nothing.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  while (count > 0) {
    const ssize_t n = write(fd_, at, count);
    if (n > 0) {
      // A full pipe can take part of the data: 1500000 bytes into an empty pipe of 1048576 may
      // leave 451424 for later rounds.
      at += n;
      count -= static_cast<std::size_t>(n);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd_, POLLOUT, 0};
    // The 20 ms limit brings the loop back to the deadline even if nobody reads.
    poll(&p, 1, 20);
  }
  return true;
}

}  // namespace testsupport
