#include "platform/qt/FontConfigWarmUp.h"

#if SIGGEN_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

FontConfigWarmUp::FontConfigWarmUp() {
#if SIGGEN_HAVE_FONTCONFIG
  // The toolkit later takes this same configuration as the current one
  // (FcInit returns at once once it is loaded). Only local files are read.
  thread_ = std::thread([] { FcInit(); });
#endif
}

FontConfigWarmUp::~FontConfigWarmUp() { Wait(); }

void FontConfigWarmUp::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
