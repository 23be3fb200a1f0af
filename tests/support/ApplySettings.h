#pragma once

#include "signal/GeneratorSettings.h"
#include "support/OfflineSignal.h"

namespace testsupport {

// Writes both channels' settings the way the window's handlers do.
inline void ApplySettings(const StereoSettings& s) {
  WriteSetting(Ltyp, s.left.kind);
  WriteSetting(Lfreq, s.left.frequency);
  WriteSetting(LLev, s.left.level);
  WriteSetting(Rtyp, s.right.kind);
  WriteSetting(Rfreq, s.right.frequency);
  WriteSetting(RLev, s.right.level);
}

}  // namespace testsupport
