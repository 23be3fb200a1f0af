#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A child process started from an argument list (searched on PATH), with
// its output sent to a file. Killed and reaped when the object goes.
class Process {
 public:
  Process() = default;
  Process(const std::vector<std::string>& argv, const std::string& outputFile = "/dev/null");
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;

  bool Running();
  pid_t Pid() const { return pid_; }
  void Signal(int signal);
  // The exit status once the process has ended within `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Kill();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a command to its end and returns its standard output.
std::string RunAndCapture(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10),
                          int* exitCode = nullptr);

}  // namespace testsupport
