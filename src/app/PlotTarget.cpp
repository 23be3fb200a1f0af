#include "app/PlotTarget.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::optional<std::string> PlotTargetProblem(const std::string& path) {
  const fs::path file(path);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  const fs::file_status seen = fs::status(file, ec);
  if (fs::exists(seen)) {
    if (!fs::is_regular_file(seen)) return "'" + path + "' exists and is not a regular file";
    // Opened as it will be, without changing it yet.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return "'" + path + "' cannot be written (" + std::strerror(errno) + ")";
    close(fd);
    return std::nullopt;
  }
  if (!fs::is_directory(folder, ec)) return "no folder '" + folder.string() + "' to write the picture in";
  // Tried for real: permissions say nothing of a read-only or a virtual
  // file system (where root may "write" anything and create nothing).
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot create '" + path + "' (" + std::strerror(errno) + ")";
  close(fd);
  unlink(path.c_str());
  return std::nullopt;
}
