#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

// The size of the largest regular file in `dir` that process `pid` holds
// open, named or not (an unnamed one shows in /proc as "DIR/#INODE
// (deleted)"): how far a render into that folder has got.
inline std::uintmax_t LargestOpenFileIn(pid_t pid, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::uintmax_t largest = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    char to[4096];
    const ssize_t n = readlink(entry.path().c_str(), to, sizeof to);
    if (n <= 0 || std::string(to, static_cast<std::size_t>(n)).rfind(dir.string() + "/", 0) != 0) continue;
    struct stat st = {};
    if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && std::uintmax_t(st.st_size) > largest)
      largest = static_cast<std::uintmax_t>(st.st_size);
  }
  return largest;
}

}  // namespace testsupport
