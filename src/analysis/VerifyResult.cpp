/*
 * Turns the result enums into the fixed words that stand for them in text. The functions return
 * string literals, so the pointers stay valid for the whole run and must not be freed.
 */
#include "analysis/VerifyResult.h"

namespace analysis {

const char* ChannelName(Channel channel) { return channel == Channel::Left ? "left" : "right"; }

const char* CarriesName(Carries carries) {
  // Neither leaves the switch for the shared return, which also answers a value outside the enum.
  switch (carries) {
    case Carries::Left: return "left";
    case Carries::Right: return "right";
    case Carries::Neither: break;
  }
  return "neither";
}

const char* AlignmentMethodName(AlignmentMethod method) {
  // None takes the same path as an unlisted value, so the function returns a word in either case.
  switch (method) {
    case AlignmentMethod::ExactMatch: return "exact match";
    case AlignmentMethod::CrossCorrelation: return "cross-correlation";
    case AlignmentMethod::ExactChannel: return "exact match of one channel";
    case AlignmentMethod::Onset: return "onset";
    case AlignmentMethod::None: break;
  }
  return "none";
}

const char* FindingKindName(FindingKind kind) {
  // With no default label, a compiler that checks enum switches can point out a kind added without
  // a name here.
  switch (kind) {
    case FindingKind::NoSignal: return "no signal";
    case FindingKind::Resampled: return "resampled";
    case FindingKind::Swapped: return "swapped";
    case FindingKind::Silent: return "silent";
    case FindingKind::Inverted: return "inverted";
    case FindingKind::Gain: return "gain";
    case FindingKind::Phase: return "phase";
    case FindingKind::DcOffset: return "dc offset";
    case FindingKind::Truncated: return "truncated";
    case FindingKind::Noise: return "noise";
    case FindingKind::Dropped: return "dropped";
    case FindingKind::Inserted: return "inserted";
    case FindingKind::Damaged: return "damaged";
    case FindingKind::Diverged: return "diverged";
    case FindingKind::StartsLate: return "starts late";
    case FindingKind::EndsEarly: return "ends early";
  }
  return "unknown";
}

}  // namespace analysis
