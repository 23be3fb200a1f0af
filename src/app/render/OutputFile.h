#pragma once

#include <optional>
#include <string>
#include <utility>

namespace render {

// The file a name stands for once every symbolic link in its last part is
// followed, as a shell's > and cp follow them: the name itself when it is
// no link; the file a dangling link names, to be created. Nullopt with
// `error` an errno (ELOOP for a cycle) when it cannot be found.
std::optional<std::string> FollowLinks(const std::string& path, int& error);

// A file being written for `target` (a name no link stands for): in its
// folder, unnamed where the filesystem allows (O_TMPFILE), so that a
// render killed outright leaves nothing; else under a hidden temporary
// name beside it. It takes the target's mode when the target exists.
// Commit() puts it on the disc and under the target's name, replacing an
// old file whole; without it, the destructor discards it.
class OutputFile {
 public:
  // Nullopt with `error` an errno when the folder takes no new file.
  static std::optional<OutputFile> Create(const std::string& target, int& error);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  int Fd() const { return fd_; }
  // Synced, named, the folder synced; false with `error` an errno, and
  // `pathFault` set when the name has become one no file can take (a
  // folder) rather than the system failing.
  // `interrupted` is asked once the file is on the disc, before it takes
  // the name: a signal during the sync (seconds for a large file) still
  // leaves nothing.
  bool Commit(int& error, bool& pathFault, bool (*interrupted)() = nullptr);

 private:
  OutputFile(std::string target, int fd, std::string temporary)
      : target_(std::move(target)), fd_(fd), temporary_(std::move(temporary)) {}
  void Discard();

  std::string target_;
  int fd_ = -1;
  std::string temporary_;  // empty while unnamed
};

}  // namespace render
