#include "platform/LibraryOnDemand.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

[[noreturn]] void Missing(const char* what) {
  std::fprintf(stderr, "signal-generator: %s\n", what);
  std::_Exit(127);
}

}  // namespace

LibraryOnDemand::LibraryOnDemand(const char* soname)
    : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

// Left loaded: a function found in it may still be called by other static
// objects' destructors, as if it were linked.
LibraryOnDemand::~LibraryOnDemand() = default;

void* LibraryOnDemand::Symbol(const char* name) const {
  if (handle_ == nullptr) {
    const char* why = dlerror();
    Missing(why != nullptr ? why : soname_);
  }
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) Missing(name);
  return symbol;
}

}  // namespace platform
