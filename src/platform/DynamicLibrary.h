#pragma once

// A shared library opened when it is first needed rather than at the
// program's start: each sound stack's client library when the stack is
// first tried (the dynamic linker then maps only the stack that plays;
// libpulse alone brings a dozen libraries with it), libsndfile when a
// render starts, libdbus when a thread asks for real-time scheduling.
// Loaded at the start, these cost every start about 15 ms; and a system
// without one of them still plays on the others.
//
// Each user lists the functions it calls once, as X(name) in a macro; its
// header declares a table of them and points each name at the table, so
// that the calls read as the library's own. A function missing from the
// list does not link; a library without one of them counts as absent.
#include <bit>

namespace platform {

class DynamicLibrary {
 public:
  // `soname` as the dynamic linker would look it up, e.g. "libpulse.so.0".
  explicit DynamicLibrary(const char* soname);
  // The library stays loaded: its functions are called to the program's end.
  ~DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Loaded() const { return handle_ != nullptr; }

  // Points `function` at the library's `name`; false where it has none.
  template <typename Function>
  bool Find(const char* name, Function*& function) const {
    void* symbol = Symbol(name);
    function = std::bit_cast<Function*>(symbol);
    return symbol != nullptr;
  }

 private:
  void* Symbol(const char* name) const;

  void* handle_;
};

}  // namespace platform

// For a library's table: a member per function, and the filling of it.
#define SIGGEN_LIBRARY_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define SIGGEN_LIBRARY_FUNCTION_FIND(name) &&library.Find(#name, table.name)
