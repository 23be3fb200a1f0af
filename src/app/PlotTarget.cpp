#include "app/PlotTarget.h"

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
    if (access(path.c_str(), W_OK) != 0) return "'" + path + "' cannot be written (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  if (!fs::is_directory(folder, ec)) return "no folder '" + folder.string() + "' to write the picture in";
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "cannot write in '" + folder.string() + "' (" + std::strerror(errno) + ")";
  return std::nullopt;
}
