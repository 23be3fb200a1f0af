#pragma once

// A shared library opened at the first call of one of its functions, not
// at the program's start: runs that never call it (playing and rendering,
// for the FFT library) do not wait for it before they start.
#include <bit>

namespace platform {

class LibraryOnDemand {
 public:
  // `soname` as the dynamic linker would look it up, e.g. "libfftw3.so.3".
  explicit LibraryOnDemand(const char* soname);
  ~LibraryOnDemand();
  LibraryOnDemand(const LibraryOnDemand&) = delete;
  LibraryOnDemand& operator=(const LibraryOnDemand&) = delete;

  // The library's function `name`, of type `Function`. Where the library
  // or the function is not there the program ends as the dynamic linker
  // would have ended it at the start, saying why, with status 127: the
  // package depends on the library as if it were linked.
  template <typename Function>
  Function* Find(const char* name) const {
    return std::bit_cast<Function*>(Symbol(name));
  }

 private:
  void* Symbol(const char* name) const;

  const char* soname_;
  void* handle_ = nullptr;
};

}  // namespace platform
