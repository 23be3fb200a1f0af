#include "app/Render.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesiseBlock.h"

namespace {

volatile sig_atomic_t interruptedBy = 0;
extern "C" void OnInterrupt(int signal) { interruptedBy = signal; }

// The signals that end a process by default and that a user or a session
// sends: each ends the render between blocks, for the caller to clean up
// (no temporary file left behind); the old handlers come back afterwards.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class InterruptScope {
 public:
  InterruptScope() {
    interruptedBy = 0;
    struct sigaction action = {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i)
      sigaction(kInterruptSignals[i], &action, &old_[i]);
  }
  ~InterruptScope() {
    for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) sigaction(kInterruptSignals[i], &old_[i], nullptr);
  }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction old_[std::size(kInterruptSignals)] = {};
};

// libsndfile's text for an error, with a system error said as the system
// says it.
std::string SndfileError(SNDFILE* file) {
  std::string text = sf_strerror(file);
  const std::string prefix = "System error : ";
  if (text.rfind(prefix, 0) == 0) text = text.substr(prefix.size());
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Whether a failure to create a file in a folder is the path's fault (bad
// input) rather than the system's (a full disc, an I/O error).
bool IsPathError(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS ||
         error == ENAMETOOLONG || error == EISDIR || error == ELOOP;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// The stream as the worker makes it: block after block from clocks at
// zero, handed to `sink` as the device would get it (interleaved frames in
// the stream's format), frame count by frame count; false when the sink
// fails or a signal interrupts.
template <class Sink>
bool Synthesise(const StreamFormat& format, std::int64_t frames, Sink&& sink) {
  const std::int32_t blockFrames = BlockFramesAt(format.rate);
  // 32-bit words, so that every sample format's blocks are aligned for it.
  const auto words = [](std::size_t bytes) { return (bytes + 3) / 4; };
  std::vector<std::uint32_t> left(words(ChannelBlockBytes(format))), right(left.size());
  std::vector<std::uint32_t> stereo(words(BlockBytes(format)));
  Ltime = 0.0;
  Rtime = 0.0;
  for (std::int64_t done = 0; done < frames; done += blockFrames) {
    if (interruptedBy != 0) return false;
    SynthesiseBlock(format, reinterpret_cast<std::byte*>(stereo.data()), left.data(), right.data());
    const std::int64_t n = std::min<std::int64_t>(blockFrames, frames - done);
    if (!sink(reinterpret_cast<const std::byte*>(stereo.data()), n)) return false;
  }
  return interruptedBy == 0;
}

// What a WAV header says of a sample format: the format tag (PCM or IEEE
// float) and the bits of a sample, as libsndfile writes them in a file.
struct WavSpec {
  std::uint16_t formatTag, bits;
};
WavSpec WavSpecOf(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return {1, 16};
    case SampleFormat::S24: return {1, 24};
    case SampleFormat::S32: return {1, 32};
    case SampleFormat::F32: return {3, 32};
  }
  return {1, 16};
}

// libsndfile's subformat for a sample format.
int SndfileSubformat(SampleFormat format) {
  switch (format) {
    case SampleFormat::S16: return SF_FORMAT_PCM_16;
    case SampleFormat::S24: return SF_FORMAT_PCM_24;
    case SampleFormat::S32: return SF_FORMAT_PCM_32;
    case SampleFormat::F32: return SF_FORMAT_FLOAT;
  }
  return SF_FORMAT_PCM_16;
}

// Writes interleaved stream frames through libsndfile, which takes 16-bit
// samples as shorts, wider ones as ints with the sample in the top bits,
// and floats as floats; no value is scaled or clipped on the way.
class SndfileFrames {
 public:
  SndfileFrames(SNDFILE* file, SampleFormat format, std::int32_t blockFrames)
      : file_(file), format_(format), wide_(format == SampleFormat::S24 ? 2 * std::size_t(blockFrames) : 0) {}

  bool Write(const std::byte* frames, std::int64_t n) {
    switch (format_) {
      case SampleFormat::S16: return sf_writef_short(file_, reinterpret_cast<const short*>(frames), n) == n;
      case SampleFormat::S32: return sf_writef_int(file_, reinterpret_cast<const int*>(frames), n) == n;
      case SampleFormat::F32: return sf_writef_float(file_, reinterpret_cast<const float*>(frames), n) == n;
      case SampleFormat::S24:
        for (std::int64_t k = 0; k < 2 * n; ++k) {
          const auto* p = reinterpret_cast<const std::uint8_t*>(frames) + 3 * k;
          wide_[static_cast<std::size_t>(k)] =
              static_cast<int>(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24);
        }
        return sf_writef_int(file_, wide_.data(), n) == n;
    }
    return false;
  }

 private:
  SNDFILE* const file_;
  const SampleFormat format_;
  std::vector<int> wide_;
};

// Gives up when interrupted: a reader that has stopped reading would
// otherwise keep the write, and the program, blocked.
bool WriteAll(int fd, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    if (interruptedBy != 0) return false;
    const ssize_t n = write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// libsndfile cannot write WAV to a pipe (it rewrites the header at the
// end); the length is known in advance here, so the header is written
// once, exact, ahead of the samples.
// `what` names the output in messages ("--output -").
int RenderWavToPipe(int fd, const std::string& what, const StreamFormat& format, std::int64_t frames,
                    std::string& error) {
  const std::uint32_t frameBytes = static_cast<std::uint32_t>(FrameBytes(format));
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(frames) * frameBytes;
  if (dataBytes > 0xFFFFFFFFull - 36) {
    error = what + ": more than 4 GiB cannot go to a pipe as WAV";
    return 2;
  }
  auto le16 = [](std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto le32 = [](std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const WavSpec spec = WavSpecOf(format.sample);
  std::uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                             16, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  le32(header + 4, static_cast<std::uint32_t>(36 + dataBytes));
  le16(header + 20, spec.formatTag);
  le32(header + 24, static_cast<std::uint32_t>(format.rate));
  le32(header + 28, static_cast<std::uint32_t>(format.rate) * frameBytes);
  le16(header + 32, frameBytes);
  le16(header + 34, spec.bits);
  le32(header + 40, static_cast<std::uint32_t>(dataBytes));
  if (!WriteAll(fd, header, sizeof header)) {
    if (interruptedBy != 0) return 128 + interruptedBy;
    error = what + ": " + std::string(std::strerror(errno));
    return 1;
  }
  // Samples are little-endian on the machines this builds for.
  static_assert(std::endian::native == std::endian::little);
  const bool done = Synthesise(format, frames, [&](const std::byte* samples, std::int64_t n) {
    return WriteAll(fd, samples, static_cast<std::size_t>(n) * frameBytes);
  });
  if (!done && interruptedBy == 0) error = what + ": " + std::string(std::strerror(errno));
  return done ? 0 : (interruptedBy != 0 ? 128 + interruptedBy : 1);
}

}  // namespace

int RenderToFile(const std::string& path, double seconds, const StreamFormat& format, std::string& error) {
  InterruptScope interrupts;
  const auto frames = static_cast<std::int64_t>(std::llround(seconds * format.rate));
  const bool toStdout = path == "-";
  struct stat st = {};
  // A pipe cannot be rewound, and a file open for appending ignores the
  // seek back to the header: both get the exact header up front.
  const int stdoutFlags = toStdout ? fcntl(STDOUT_FILENO, F_GETFL) : 0;
  if (toStdout && ((fstat(STDOUT_FILENO, &st) == 0 && !S_ISREG(st.st_mode)) ||
                   (stdoutFlags >= 0 && (stdoutFlags & O_APPEND) != 0)))
    return RenderWavToPipe(STDOUT_FILENO, "--output -", format, frames, error);
  // A name that is a FIFO or a device (/dev/null, a named pipe a recorder
  // reads) is written into as it is: a temporary renamed over it would put
  // a plain file in its place.
  struct stat named = {};
  if (!toStdout && stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
    if (EndsWith(path, ".flac")) {
      error = "--output: '" + path + "' is not a regular file: FLAC needs one (WAV can go to a pipe or device)";
      return 2;
    }
    // A FIFO opens once a reader has it open, as for any writer to one;
    // SIGINT and the like end the wait.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && interruptedBy != 0) return 128 + interruptedBy;
    if (fd < 0) {
      const int why = errno;
      error = "--output: cannot write to '" + path + "': " + std::strerror(why);
      return IsPathError(why) ? 2 : 1;
    }
    const int status = RenderWavToPipe(fd, "--output: '" + path + "'", format, frames, error);
    if (close(fd) != 0 && status == 0) {
      error = "--output: writing '" + path + "' failed: " + std::strerror(errno);
      return 1;
    }
    return status;
  }

  SF_INFO info = {};
  info.samplerate = format.rate;
  info.channels = kChannels;
  const bool flac = !toStdout && EndsWith(path, ".flac");
  // RF64 written as plain WAV unless it grows past 4 GiB.
  info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_RF64) | SndfileSubformat(format.sample);
  if (!sf_format_check(&info)) {
    error = std::string("--format: ") + (flac ? "FLAC" : "WAV") + " cannot hold " + SampleFormatName(format.sample) +
            " samples" + (flac ? " (FLAC takes s16 and s24)" : "");
    return 2;
  }

  std::string temporary;
  int fd = STDOUT_FILENO;
  if (!toStdout) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A folder cannot take the file's name: bad input, found before the
    // render rather than at the rename after it.
    struct stat target = {};
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
      error = "--output: cannot write to '" + path + "': " + std::strerror(EISDIR);
      return 2;
    }
    temporary = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd < 0) {
      const int why = errno;
      error = "--output: cannot write to '" + path + "': " + std::strerror(why);
      return IsPathError(why) ? 2 : 1;
    }
    temporary = name.data();
    // mkstemp makes the file private: a file written over keeps its mode,
    // a new one gets the usual.
    struct stat old = {};
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      fchmod(fd, old.st_mode & 07777);
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd, 0666 & ~mask);
    }
  }
  // The descriptor stays ours (libsndfile never closes it), so that it is
  // closed exactly once and synced before the rename.
  auto discard = [&] {
    if (toStdout) return;
    close(fd);
    unlink(temporary.c_str());
  };
  errno = 0;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    const int why = errno;
    error = "--output: cannot write to '" + path + "': " + (why != 0 ? std::strerror(why) : SndfileError(nullptr));
    discard();
    return 1;
  }
  if (!flac) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  SndfileFrames out(file, format.sample, BlockFramesAt(format.rate));
  const bool done = Synthesise(format, frames, [&](const std::byte* samples, std::int64_t n) { return out.Write(samples, n); });
  if (!done && interruptedBy == 0) error = "--output: writing '" + path + "' failed: " + SndfileError(file);
  errno = 0;
  const bool closed = sf_close(file) == 0;
  if (done && !closed) {
    const int why = errno;
    error = "--output: writing '" + path + "' failed" + (why != 0 ? ": " + std::string(std::strerror(why)) : "");
  }
  if (!done || !closed) {
    discard();
    return interruptedBy != 0 ? 128 + interruptedBy : 1;
  }
  if (toStdout) return 0;
  // On the disc before it takes the name: a crash then leaves the old
  // file or the whole new one, never a truncated one under the name.
  if (fsync(fd) != 0) {
    error = "--output: writing '" + path + "' failed: " + std::strerror(errno);
    discard();
    return 1;
  }
  if (close(fd) != 0) {
    error = "--output: writing '" + path + "' failed: " + std::strerror(errno);
    unlink(temporary.c_str());
    return 1;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int why = errno;
    error = "--output: cannot write to '" + path + "': " + std::strerror(why);
    unlink(temporary.c_str());
    // Only a name that has become a folder is the path's fault this late.
    return why == EISDIR || why == ENOTDIR ? 2 : 1;
  }
  // And the rename itself, in its folder.
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return 0;
}
