// Rendering on Windows: the samples the device would get, to a file in the
// container its extension names or as WAV to standard output. A file is
// written whole under a hidden temporary name in its folder and then moved
// over the old one with write-through, so that the old content stays until
// the new is complete; Ctrl+C or closing the console leave no file.
#include <fcntl.h>
#include <io.h>
#include <sndfile.h>
#include <windows.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Render.h"
#include "app/StopSignals.h"
#include "app/render/FileType.h"
#include "app/render/StreamSynthesis.h"
#include "app/render/WavHeader.h"
#include "app/system/WideText.h"
#include "app/system/WindowsError.h"
#include "platform/PrintableText.h"
#include "signal/BlockFormat.h"
#include "signal/StreamFormat.h"

namespace {

using render::FileType;

// The stop that came during the render (the status's 128 + it), or 0.
class Interruption {
 public:
  bool operator()() {
    if (stop_ == 0) stop_ = stops_.Take();
    return stop_ != 0;
  }
  int Status() const { return 128 + stop_; }

 private:
  StopSignals stops_;
  int stop_ = 0;
};

std::string Quoted(const std::string& path) {
  // Appended, not "'" + text: GCC 12 warns of an overlap in that (a false one).
  std::string quoted = "'";
  quoted += platform::PrintableText(path);
  quoted += '\'';
  return quoted;
}

// Whether a failure to create a file is the path's fault (bad input)
// rather than the system's (a full disc, an I/O error).
bool IsPathError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED ||
         error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_DIRECTORY ||
         error == ERROR_WRITE_PROTECT || error == ERROR_BAD_PATHNAME || error == ERROR_INVALID_DRIVE;
}

bool WriteAll(HANDLE file, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes, 1u << 30));
    if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    bytes -= written;
  }
  return true;
}

// A reader that left: the end of an endless stream.
bool ReaderLeft(DWORD error) { return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA; }

// WAV as the program writes it everywhere: the header (see WavHeader), then
// the very bytes the device would get; `file` says a reader takes it whole
// (RF64 past 4 GiB) rather than as a stream. `written` counts the frames.
int WriteWav(HANDLE out, const std::string& what, const StreamFormat& format, std::optional<std::int64_t> frames,
             bool file, Interruption& interrupted, std::string& error, std::int64_t* written = nullptr) {
  const std::vector<std::uint8_t> header = render::WavHeader(format, frames, file);
  const std::size_t frameBytes = FrameBytes(format);
  static_assert(std::endian::native == std::endian::little);
  std::int64_t count = 0;
  const bool done = WriteAll(out, header.data(), header.size()) &&
                    render::Synthesise(format, frames, interrupted, [&](const std::byte* samples, std::int64_t n) {
                      if (!WriteAll(out, samples, static_cast<std::size_t>(n) * frameBytes)) return false;
                      count += n;
                      return true;
                    });
  const DWORD why = GetLastError();
  if (written != nullptr) *written = count;
  if (done) return 0;
  if (!frames && (interrupted() || ReaderLeft(why))) return 0;
  if (interrupted()) return interrupted.Status();
  error = what + ": " + WindowsErrorText(why);
  return 1;
}

int RenderToStdout(std::optional<std::int64_t> frames, const StreamFormat& format, Interruption& interrupted,
                   std::string& error) {
  const std::string what = "--output -";
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetFileType(out) == FILE_TYPE_CHAR && GetConsoleMode(out, &mode)) {
    error = what + ": standard output is a console; redirect it to a file or a pipe";
    return 2;
  }
  const bool file = GetFileType(out) == FILE_TYPE_DISK;
  if (file && !frames) {
    error = what + ": standard output is a regular file: a render to a file needs --duration";
    return 2;
  }
  return WriteWav(out, what, format, frames, file, interrupted, error);
}

// The folder part of a path, with its separator ("" for none).
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A file being written under a hidden temporary name beside the target,
// deleted unless committed.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& target) : target_(target) {
    const std::wstring folder = FolderOf(target);
    for (int attempt = 0; attempt < 100 && handle_ == INVALID_HANDLE_VALUE; ++attempt) {
      name_ = folder + L".signal-generator-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(GetTickCount64() + attempt) + L".tmp";
      handle_ = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN, nullptr);
      error_ = GetLastError();
      if (handle_ == INVALID_HANDLE_VALUE && error_ != ERROR_FILE_EXISTS) break;
    }
  }
  ~TemporaryFile() {
    Close();
    if (!committed_) DeleteFileW(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  DWORD Error() const { return error_; }
  HANDLE Handle() const { return handle_; }
  // A C runtime descriptor on the same file, for libsndfile; it owns the
  // handle from then on.
  int Descriptor() {
    if (fd_ < 0) fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(handle_), _O_BINARY);
    return fd_;
  }
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool closed = fd_ >= 0 ? _close(fd_) == 0 : CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    fd_ = -1;
    return closed;
  }
  // On the disc, then under the target's name, replacing an old file whole.
  bool Commit(DWORD& error) {
    if (!FlushFileBuffers(handle_) || !Close() ||
        !MoveFileExW(name_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      error = GetLastError();
      return false;
    }
    committed_ = true;
    return true;
  }

 private:
  std::wstring target_, name_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  int fd_ = -1;
  DWORD error_ = 0;
  bool committed_ = false;
};

int WriteFileOfType(TemporaryFile& out, const std::string& path, const FileType& type, std::int64_t frames,
                    const StreamFormat& format, Interruption& interrupted, std::string& error) {
  const std::string failed = "--output: writing " + Quoted(path) + " failed";
  if (type.ownWav()) {
    std::int64_t written = 0;
    const int status = WriteWav(out.Handle(), failed, format, frames, true, interrupted, error, &written);
    if (status != 0) return status;
    const std::vector<std::uint8_t> header = render::WavHeader(format, written, true);
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(out.Handle(), start, nullptr, FILE_BEGIN) ||
        !WriteAll(out.Handle(), header.data(), header.size())) {
      error = failed + ": " + WindowsErrorText(GetLastError());
      return 1;
    }
    return 0;
  }
  SF_INFO info = {};
  info.samplerate = format.rate;
  info.channels = kChannels;
  info.format = type.sndfileType | render::SndfileSubformat(format.sample);
  SNDFILE* file = sf_open_fd(out.Descriptor(), SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    error = "--output: cannot write to " + Quoted(path) + ": " + render::SndfileError(nullptr);
    return 1;
  }
  render::SndfileFrames frameWriter(file, format.sample, BlockFramesAt(format.rate));
  const bool done = render::Synthesise(format, frames, interrupted, [&](const std::byte* samples, std::int64_t n) {
    return frameWriter.Write(samples, n);
  });
  if (!done && !interrupted()) error = failed + ": " + render::SndfileError(file);
  const bool closed = sf_close(file) == 0;
  if (done && !closed) error = failed;
  if (!done || !closed) return interrupted() ? interrupted.Status() : 1;
  return 0;
}

}  // namespace

int RenderToFile(const std::string& path, std::optional<double> seconds, const StreamFormat& format,
                 std::string& error) {
  Interruption interrupted;
  std::optional<std::int64_t> frames;
  if (seconds) frames = static_cast<std::int64_t>(std::llround(*seconds * format.rate));
  if (path == "-") return RenderToStdout(frames, format, interrupted, error);

  const std::wstring target = WideFromUtf8(path);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "--output: cannot write to " + Quoted(path) + ": " + "it is a folder";
    return 2;
  }
  const std::optional<FileType> type = render::ContainerFor(path, format.sample, frames.has_value(), error);
  if (!type) return 2;
  TemporaryFile out(target);
  if (!out) {
    error = "--output: cannot write to " + Quoted(path) + ": " + WindowsErrorText(out.Error());
    return IsPathError(out.Error()) ? 2 : 1;
  }
  const int status = WriteFileOfType(out, path, *type, *frames, format, interrupted, error);
  if (status != 0) return status;
  if (interrupted()) return interrupted.Status();
  DWORD why = 0;
  if (!out.Commit(why)) {
    error = "--output: writing " + Quoted(path) + " failed: " + WindowsErrorText(why);
    return IsPathError(why) ? 2 : 1;
  }
  return 0;
}
