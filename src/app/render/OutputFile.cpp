#include "app/render/OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace render {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The hidden name beside `target` that a file is written under where it
// cannot be unnamed: ".NAME.XXXXXX", Xs for mkstemp to fill.
std::string TemporaryPattern(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
}

// The pattern's Xs replaced by random letters and digits.
std::string FreshName(std::string pattern) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i)
    pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
  return pattern;
}

// A new file's mode: an old file's own, else what the umask leaves of 0666.
void SetMode(int fd, const std::string& target) {
  struct stat old = {};
  if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The permissions, never a set-user or set-group bit of another file.
    fchmod(fd, old.st_mode & 0777);
    return;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
}

std::string ProcName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// An unnamed file in the folder, or -1 (errno set; EOPNOTSUPP and the
// like where the filesystem or kernel has none). It is named later through
// /proc/self/fd, which must show it.
int OpenUnnamed(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat own = {}, seen = {};
  if (fstat(fd, &own) != 0 || stat(ProcName(fd).c_str(), &seen) != 0 || own.st_ino != seen.st_ino ||
      own.st_dev != seen.st_dev) {
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
  }
  return fd;
}

void SyncFolder(const std::string& target) {
  const int dirFd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace

std::optional<std::string> FollowLinks(const std::string& path, int& error) {
  std::string name = path;
  // As many links as the kernel follows in a row.
  for (int links = 0; links <= 40; ++links) {
    struct stat st = {};
    if (lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT) return name;  // a file to create
      error = errno;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return name;
    std::vector<char> text(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = readlink(name.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string to(text.data(), static_cast<std::size_t>(n));
    // A relative link is relative to the folder that holds it.
    const std::size_t slash = name.rfind('/');
    name = to.front() == '/' || slash == std::string::npos ? to : name.substr(0, slash + 1) + to;
  }
  error = ELOOP;
  return std::nullopt;
}

std::optional<OutputFile> OutputFile::Create(const std::string& target, int& error) {
  int fd = OpenUnnamed(FolderOf(target));
  std::string temporary;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::vector<char> name;
    const std::string pattern = TemporaryPattern(target);
    name.assign(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) temporary = name.data();
  }
  if (fd < 0) {
    error = errno;
    return std::nullopt;
  }
  SetMode(fd, target);
  return OutputFile(target, fd, temporary);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)), fd_(std::exchange(other.fd_, -1)), temporary_(std::move(other.temporary_)) {
  other.temporary_.clear();
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

bool OutputFile::Commit(int& error, bool& pathFault, bool (*interrupted)()) {
  pathFault = false;
  // On the disc before it takes the name: a crash then leaves the old file
  // or the whole new one, never a truncated one under the name.
  const bool synced = fsync(fd_) == 0;
  const int why = errno;
  if (interrupted != nullptr && interrupted()) {
    error = EINTR;
    Discard();
    return false;
  }
  if (!synced) {
    error = why;
    Discard();
    return false;
  }
  if (temporary_.empty()) {
    // Straight to the name when there is none yet; else (a link can
    // replace no name, and one may have appeared meanwhile) to a fresh
    // hidden name to be renamed over the old file.
    const std::string self = ProcName(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      const int closed = close(fd_);
      fd_ = -1;
      if (closed != 0) {
        error = errno;
        unlink(target_.c_str());
        return false;
      }
      SyncFolder(target_);
      return true;
    }
    if (errno != EEXIST) {
      error = errno;
      pathFault = error == EISDIR || error == ENOTDIR;
      Discard();
      return false;
    }
    const std::string pattern = TemporaryPattern(target_);
    for (int attempt = 0;; ++attempt) {
      const std::string name = FreshName(pattern);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temporary_ = name;
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        error = errno;
        Discard();
        return false;
      }
    }
  }
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) {
    error = errno;
    Discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = errno;
    // Only a name that has become a folder is the path's fault this late.
    pathFault = error == EISDIR || error == ENOTDIR;
    Discard();
    return false;
  }
  temporary_.clear();
  // And the rename itself, in its folder.
  SyncFolder(target_);
  return true;
}

}  // namespace render
