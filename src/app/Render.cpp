#include "app/Render.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ctime>
#include <vector>

#include "app/render/FileType.h"
#include "app/render/OutputFile.h"
#include "app/render/StreamSynthesis.h"
#include "app/render/WavHeader.h"
#include "platform/PrintableText.h"
#include "signal/BlockFormat.h"
#include "signal/GeneratorSettings.h"
#include "signal/StreamFormat.h"
#include "signal/SynthesiseBlock.h"

namespace {

using render::FileType;
using render::SndfileError;
using render::SndfileFrames;

volatile sig_atomic_t interruptedBy = 0;
// A pipe or a device being written (else -1), and /dev/null open for
// writing: a signal that comes just before a write to a reader that has
// stopped reading would otherwise leave that write blocked for good, since
// the flag is looked at only between writes. The handler puts /dev/null in
// the stream's place, so the write returns and the flag is seen.
volatile sig_atomic_t streamFd = -1;
int devNullFd = -1;
extern "C" void OnInterrupt(int signal) {
  interruptedBy = signal;
  // The system call itself, not the C library's wrapper, which a
  // sanitizer's bookkeeping may have taken over (and lock) meanwhile.
  const int saved = errno;
  if (streamFd >= 0 && devNullFd >= 0) {
#if defined(SYS_dup2)
    syscall(SYS_dup2, devNullFd, streamFd);
#else
    syscall(SYS_dup3, devNullFd, streamFd, 0);
#endif
  }
  errno = saved;
}

// The signals that end a process by default and that a user or a session
// sends: each ends the render between blocks, for the caller to clean up
// (no temporary file left behind); the old handlers come back afterwards.
// SIGPIPE is ignored meanwhile: a reader that leaves is a write's EPIPE,
// the end of an endless stream or a failed render of a length.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class InterruptScope {
 public:
  InterruptScope() {
    interruptedBy = 0;
    streamFd = -1;
    if (devNullFd < 0) devNullFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    struct sigaction action = {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterruptSignals) sigaction(signal, &action, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe_);
  }
  // The handlers stay: a second signal after the render has ended (while
  // the program exits) must not kill it by the default action and change
  // its status. Only SIGPIPE's comes back.
  ~InterruptScope() { sigaction(SIGPIPE, &oldPipe_, nullptr); }
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  struct sigaction oldPipe_ = {};
};

int InterruptedStatus() { return 128 + interruptedBy; }
bool Interrupted() { return interruptedBy != 0; }

// Whether a failure to create a file in a folder is the path's fault (bad
// input) rather than the system's (a full disc, an I/O error).
bool IsPathError(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS ||
         error == ENAMETOOLONG || error == EISDIR || error == ELOOP;
}

// A file name as messages show it: quoted, control characters escaped.
std::string Quoted(const std::string& path) { return "'" + platform::PrintableText(path) + "'"; }

// What a file that is not a regular one is, for messages.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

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

// WAV as the program writes it everywhere: the header (see WavHeader),
// then the very bytes the device would get. `what` names the output in
// messages ("--output -"); `file` says a reader takes it whole (RF64 past
// 4 GiB) rather than as a stream (sizes "unknown" past 4 GiB and without
// end). An endless stream ends quietly when its reader leaves; a stream of
// a length that loses its reader has failed. `written` counts the frames.
int WriteWav(int fd, const std::string& what, const StreamFormat& format, std::optional<std::int64_t> frames,
             bool file, std::string& error, std::int64_t* written = nullptr) {
  // Only a stream can stall; a file's write always returns.
  struct StreamScope {
    explicit StreamScope(int fd) { streamFd = fd; }
    ~StreamScope() { streamFd = -1; }
  } stream(file ? -1 : fd);
  const std::vector<std::uint8_t> header = render::WavHeader(format, frames, file);
  const std::size_t frameBytes = FrameBytes(format);
  // Samples are little-endian on the machines this builds for.
  static_assert(std::endian::native == std::endian::little);
  std::int64_t count = 0;
  const bool done = WriteAll(fd, header.data(), header.size()) &&
                    render::Synthesise(format, frames, Interrupted, [&](const std::byte* samples, std::int64_t n) {
                      if (!WriteAll(fd, samples, static_cast<std::size_t>(n) * frameBytes)) return false;
                      count += n;
                      return true;
                    });
  if (written != nullptr) *written = count;
  if (done) return 0;
  // An endless stream has no end of its own: a signal or its reader
  // leaving is the end asked for, as for playing without -d.
  if (!frames && (interruptedBy != 0 || errno == EPIPE)) return 0;
  if (interruptedBy != 0) return InterruptedStatus();
  error = what + ": " + std::string(std::strerror(errno));
  return 1;
}

// "-": WAV on standard output, whatever it is: a file (which needs a
// length), a pipe or a device (which take an endless stream too). A file
// opened for appending ignores a seek back to the header; nothing here
// seeks: every header is written once, ahead of the samples.
int RenderToStdout(std::optional<std::int64_t> frames, const StreamFormat& format, std::string& error) {
  const std::string what = "--output -";
  if (isatty(STDOUT_FILENO)) {
    error = what + ": standard output is a terminal; redirect it to a file or a pipe";
    return 2;
  }
  struct stat st = {};
  const bool file = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  if (file && !frames) {
    error = what + ": standard output is a regular file: a render to a file needs --duration";
    return 2;
  }
  return WriteWav(STDOUT_FILENO, what, format, frames, file, error);
}

// A name that is a FIFO or a device (/dev/null, a named pipe a recorder
// reads) is written into as it is: a temporary renamed over it would put
// a plain file in its place. It gets WAV whatever its name, except one
// that names a container that must seek back to its header.
int RenderToDevice(const std::string& path, mode_t mode, std::optional<std::int64_t> frames,
                   const StreamFormat& format, std::string& error) {
  // A disc or a socket is no place for a stream of samples.
  if (S_ISBLK(mode) || S_ISSOCK(mode)) {
    error = "--output: " + Quoted(path) + " is " + (S_ISBLK(mode) ? "a block device" : "a socket") +
            ": a render goes to a file, a pipe or a character device";
    return 2;
  }
  const std::optional<FileType> type = render::FileTypeOfName(path);
  if (type && !type->ownWav()) {
    error = "--output: " + Quoted(path) + " is " + KindOf(mode) + ": " + type->name +
            " needs a regular file (WAV can go to a pipe or a device)";
    return 2;
  }
  // A FIFO opens once a reader has it open, as for any writer to one:
  // tried without blocking until one has, so that SIGINT and the like end
  // the wait at any moment.
  int fd = -1;
  for (;;) {
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO || !S_ISFIFO(mode) || interruptedBy != 0) break;
    const timespec retry{0, 10000000};
    nanosleep(&retry, nullptr);
  }
  if (fd < 0 && interruptedBy != 0) return InterruptedStatus();
  if (fd < 0) {
    const int why = errno;
    error = "--output: cannot write to " + Quoted(path) + ": " + std::strerror(why);
    return IsPathError(why) ? 2 : 1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // What was opened, not what the name was a moment before: a name
  // swapped for a regular file is not written over in place, and a
  // terminal (-o /dev/stdout, /dev/tty) gets no WAV.
  struct stat opened = {};
  const bool stillDevice = fstat(fd, &opened) == 0 && (S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode));
  if (!stillDevice || isatty(fd)) {
    close(fd);
    error = "--output: " + Quoted(path) +
            (stillDevice ? " is a terminal; name a file or a pipe" : " is no longer a pipe or a device");
    return 2;
  }
  const int status = WriteWav(fd, "--output: " + Quoted(path), format, frames, false, error);
  if (close(fd) != 0 && status == 0 && frames) {
    error = "--output: writing " + Quoted(path) + " failed: " + std::strerror(errno);
    return 1;
  }
  return status;
}

// The samples into an open file of `type`, through libsndfile for all but
// WAV; `fd` stays the caller's.
int WriteFile(int fd, const std::string& path, const FileType& type, std::int64_t frames, const StreamFormat& format,
              std::string& error) {
  if (type.ownWav()) {
    std::int64_t written = 0;
    const int status = WriteWav(fd, "--output: writing " + Quoted(path) + " failed", format, frames, true, error,
                                &written);
    if (status != 0) return status;
    // The sizes as written (the frames asked for, when all went well).
    const std::vector<std::uint8_t> header = render::WavHeader(format, written, true);
    if (pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
      error = "--output: writing " + Quoted(path) + " failed: " + std::strerror(errno);
      return 1;
    }
    return 0;
  }
  SF_INFO info = {};
  info.samplerate = format.rate;
  info.channels = kChannels;
  info.format = type.sndfileType | render::SndfileSubformat(format.sample);
  errno = 0;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    const int why = errno;
    error = "--output: cannot write to " + Quoted(path) + ": " + (why != 0 ? std::strerror(why) : SndfileError(nullptr));
    return 1;
  }
  SndfileFrames out(file, format.sample, BlockFramesAt(format.rate));
  const bool done = render::Synthesise(format, frames, Interrupted, [&](const std::byte* samples, std::int64_t n) { return out.Write(samples, n); });
  if (!done && interruptedBy == 0) error = "--output: writing " + Quoted(path) + " failed: " + SndfileError(file);
  errno = 0;
  const bool closed = sf_close(file) == 0;
  if (done && !closed) {
    const int why = errno;
    error = "--output: writing " + Quoted(path) + " failed" + (why != 0 ? ": " + std::string(std::strerror(why)) : "");
  }
  if (!done || !closed) return interruptedBy != 0 ? InterruptedStatus() : 1;
  return 0;
}

}  // namespace

int RenderToFile(const std::string& path, std::optional<double> seconds, const StreamFormat& format,
                 std::string& error) {
  InterruptScope interrupts;
  std::optional<std::int64_t> frames;
  if (seconds) frames = static_cast<std::int64_t>(std::llround(*seconds * format.rate));
  if (path == "-") return RenderToStdout(frames, format, error);

  struct stat named = {};
  const bool exists = stat(path.c_str(), &named) == 0;
  if (exists && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode))
    return RenderToDevice(path, named.st_mode, frames, format, error);
  // A folder cannot take the file's name: bad input, found before the
  // render rather than at the rename after it.
  if (exists && S_ISDIR(named.st_mode)) {
    error = "--output: cannot write to " + Quoted(path) + ": " + std::strerror(EISDIR);
    return 2;
  }
  const std::optional<FileType> type = render::ContainerFor(path, format.sample, frames.has_value(), error);
  if (!type) return 2;
  // Through links to the file they name, which is replaced; they stay.
  int why = 0;
  const std::optional<std::string> target = render::FollowLinks(path, why);
  std::optional<render::OutputFile> out = target ? render::OutputFile::Create(*target, why) : std::nullopt;
  if (!out) {
    error = "--output: cannot write to " + Quoted(path) + ": " + std::strerror(why);
    return IsPathError(why) ? 2 : 1;
  }
  const int status = WriteFile(out->Fd(), path, *type, *frames, format, error);
  if (status != 0) return status;
  bool pathFault = false;
  if (!out->Commit(why, pathFault, [] { return interruptedBy != 0; })) {
    if (interruptedBy != 0) return InterruptedStatus();
    error = "--output: writing " + Quoted(path) + " failed: " + std::strerror(why);
    return pathFault ? 2 : 1;
  }
  return 0;
}
