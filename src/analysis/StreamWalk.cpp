#include "analysis/StreamWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace analysis {

namespace {

constexpr std::int64_t kBlockFrames = 32;     // a tolerant comparison's unit
constexpr std::int64_t kConfirmFrames = 64;   // frames that must agree to accept a shift
constexpr std::int64_t kShortestConfirm = 4;  // ... near the end of a stream
constexpr std::int64_t kLongestDamage = 256;  // frames a stream may be damaged for and go on in place
constexpr std::int64_t kMemoryChunkFrames = 4096;

class Comparer {
 public:
  Comparer(const StereoView& played, const StereoView& captured, const StreamModel& model, double agreementRms)
      : played_(played), captured_(captured), model_(model), limit_(agreementRms) {
    identity_ = model.exact && !model.swapped;
    for (int c = 0; c < 2; ++c) {
      const ChannelModel& m = model.channels[c];
      identity_ = identity_ && m.source == c && m.gain == 1.0 && m.offset == 0.0;
    }
  }

  bool exact() const { return model_.exact; }
  std::int64_t End(std::int64_t delay) const { return std::min(played_.frames(), captured_.frames() - delay); }

  // The first frame from k on that does not agree, or End(delay); counts
  // what it passed over into `result`.
  std::int64_t Scan(std::int64_t k, std::int64_t delay, WalkResult& result) const {
    const std::int64_t end = End(delay);
    const std::int64_t first = std::min(k, end);
    const std::int64_t stop = model_.exact ? ScanExact(first, delay, end) : ScanTolerant(first, delay, end, result);
    result.framesCompared += stop - first;
    // Matching means equal, sample for sample: a frame that only agrees
    // with a fitted gain, or within the noise, is compared but not matching.
    result.framesMatching += identity_ ? stop - first : EqualFrames(first, stop, delay);
    return stop;
  }

  bool WindowAgrees(std::int64_t k, std::int64_t delay, std::int64_t count) const {
    if (model_.exact) {
      for (std::int64_t f = k; f < k + count; ++f)
        if (!FrameExact(f, delay)) return false;
      return true;
    }
    const double allowed = limit_ * limit_ * 2.0 * static_cast<double>(count);
    double sum = 0.0;
    for (std::int64_t f = k; f < k + count && sum <= allowed; ++f) {
      const auto e = Errors(f, delay);
      sum += e[0] * e[0] + e[1] * e[1];
    }
    return sum <= allowed;
  }

 private:
  std::int64_t EqualFrames(std::int64_t from, std::int64_t to, std::int64_t delay) const {
    std::int64_t equal = 0;
    for (std::int64_t k = from; k < to; ++k) equal += captured_.sameFrame(k + delay, played_, k) ? 1 : 0;
    return equal;
  }

  bool FrameExact(std::int64_t k, std::int64_t delay) const {
    for (int c = 0; c < 2; ++c) {
      const ChannelModel& m = model_.channels[c];
      if (captured_.at(k + delay, c) != m.PredictSample(played_.at(k, m.source))) return false;
    }
    return true;
  }

  std::array<double, 2> Errors(std::int64_t k, std::int64_t delay) const {
    std::array<double, 2> e{};
    for (int c = 0; c < 2; ++c) {
      const ChannelModel& m = model_.channels[c];
      e[c] = captured_.at(k + delay, c) - m.Predict(played_.at(k, m.source));
    }
    return e;
  }

  std::int64_t ScanExact(std::int64_t k, std::int64_t delay, std::int64_t end) const {
    if (k >= end) return end;
    if (identity_) {
      // Unchanged samples, the common case: compared as plain memory, a
      // chunk at a time, and sample by sample only in the chunk that differs.
      for (std::int64_t from = k; from < end; from += kMemoryChunkFrames) {
        const std::int64_t count = std::min(kMemoryChunkFrames, end - from);
        const auto want = played_.frameSamples(from, count);
        const auto got = captured_.frameSamples(from + delay, count);
        if (std::memcmp(want.data(), got.data(), want.size_bytes()) == 0) continue;
        const auto differ = std::mismatch(want.begin(), want.end(), got.begin()).first;
        return from + (differ - want.begin()) / 2;
      }
      return end;
    }
    while (k < end && FrameExact(k, delay)) ++k;
    return k;
  }

  std::int64_t ScanTolerant(std::int64_t k, std::int64_t delay, std::int64_t end, WalkResult& result) const {
    while (k < end) {
      const std::int64_t n = std::min(kBlockFrames, end - k);
      std::array<double, 2> squares{}, peak{};
      for (std::int64_t f = k; f < k + n; ++f) {
        const auto e = Errors(f, delay);
        for (int c = 0; c < 2; ++c) {
          squares[c] += e[c] * e[c];
          peak[c] = std::max(peak[c], std::abs(e[c]));
        }
      }
      if (squares[0] + squares[1] > limit_ * limit_ * 2.0 * static_cast<double>(n)) {
        // The block's first frame off by more than the limit starts the trouble.
        for (std::int64_t f = k; f < k + n; ++f) {
          const auto e = Errors(f, delay);
          if (std::max(std::abs(e[0]), std::abs(e[1])) > limit_) return f;
        }
        return k;
      }
      for (int c = 0; c < 2; ++c) {
        result.residualSquares[c] += squares[c];
        result.residualPeak[c] = std::max(result.residualPeak[c], peak[c]);
      }
      result.residualFrames += n;
      k += n;
    }
    return end;
  }

  const StereoView& played_;
  const StereoView& captured_;
  const StreamModel& model_;
  double limit_;
  bool identity_ = false;
};

// What fills capture frames [from, from + count): silence, a repeat of the
// frames just before them, or something else.
std::string ClassifyInserted(const StereoView& captured, std::int64_t from, std::int64_t count) {
  bool silence = true, repeated = from - count >= 0;
  for (std::int64_t f = from; f < from + count && (silence || repeated); ++f) {
    silence = silence && captured.silentFrame(f);
    repeated = repeated && captured.sameFrame(f, captured, f - count);
  }
  return silence ? "silence" : repeated ? "repeated" : "other";
}

}  // namespace

WalkResult WalkStreams(const StereoView& played, const StereoView& captured, const StreamModel& model,
                       std::int64_t delay, std::int64_t from, const WalkLimits& limits) {
  const Comparer compare(played, captured, model, limits.agreementRms);
  // A tolerant comparison places a fault only to within a block, so a
  // shift is confirmed a block further on.
  const std::int64_t guard = compare.exact() ? 0 : kBlockFrames;
  WalkResult result;
  std::int64_t k = from;
  for (;;) {
    const std::int64_t m = compare.Scan(k, delay, result);
    result.endFrame = m;
    if (m >= compare.End(delay)) break;
    if (static_cast<int>(result.discontinuities.size()) >= limits.maxDiscontinuities) {
      result.divergedAt = m;
      break;
    }
    // Damaged frames after which the stream goes on in place: a click, a
    // burst of noise. Tried first: a steady tone also agrees with itself
    // shifted by whole periods.
    std::optional<Discontinuity> found;
    for (std::int64_t resume = m + 1; resume <= m + kLongestDamage && !found; ++resume) {
      const std::int64_t count = std::min(kConfirmFrames, compare.End(delay) - resume);
      if (count >= kShortestConfirm && compare.WindowAgrees(resume, delay, count))
        found = Discontinuity{m, 0, resume - m, {}};
    }
    // Then the smallest shift that makes the streams agree again.
    for (std::int64_t size = 1; size <= limits.maxShiftFrames && !found; ++size) {
      for (const std::int64_t shift : {-size, size}) {
        const std::int64_t check = m + std::max<std::int64_t>(0, -shift) + guard;
        const std::int64_t count = std::min(kConfirmFrames, compare.End(delay + shift) - check);
        if (count >= kShortestConfirm && compare.WindowAgrees(check, delay + shift, count)) {
          found = Discontinuity{m, shift, size, {}};
          break;
        }
      }
    }
    if (!found) {
      result.divergedAt = m;
      break;
    }
    if (found->shift == 0) {
      result.framesCompared += found->frames;  // compared, and wrong
      k = m + found->frames;
    } else if (found->shift < 0) {
      result.framesCompared += found->frames;  // looked for, and missing
      k = m + found->frames;
    } else {
      found->inserted = ClassifyInserted(captured, m + delay, found->frames);
      k = m;
    }
    delay += found->shift;
    result.discontinuities.push_back(*found);
  }
  return result;
}

}  // namespace analysis
