#pragma once

#include <string>
#include <vector>

// What a process needs from its system before anything else runs, the one
// place where that differs between POSIX systems and Windows.

// Called first. A standard descriptor the program was started without
// (`>&-`) is opened on /dev/null the wrong way round, so that writing to it
// still fails (and is reported) while no file, socket or device the program
// opens later can take its number and receive the report by mistake; the environment
// the sound libraries read set before any of them starts a thread, and on
// Windows the console taking the UTF-8 the program writes.
void PrepareProcess();

// The arguments in UTF-8: as given on POSIX systems; on Windows from the
// wide command line, so that a Cyrillic file name survives whatever the
// console's code page is.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  int Count() const { return static_cast<int>(strings_.size()); }
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;  // into strings_, then a null as argv has
};
