#pragma once

#include <cstdint>
#include <span>

namespace analysis {

// Interleaved 16-bit stereo seen as frames; a trailing odd sample is not
// part of any frame.
class StereoView {
 public:
  StereoView() = default;
  explicit StereoView(std::span<const std::int16_t> samples) : samples_(samples) {}

  std::int64_t frames() const { return static_cast<std::int64_t>(samples_.size() / 2); }
  std::int16_t at(std::int64_t frame, int channel) const {
    return samples_[static_cast<std::size_t>(2 * frame + channel)];
  }
  // Outside the stream there is silence, as before a recording starts.
  std::int16_t atOrZero(std::int64_t frame, int channel) const {
    return frame >= 0 && frame < frames() ? at(frame, channel) : std::int16_t{0};
  }
  bool sameFrame(std::int64_t frame, const StereoView& other, std::int64_t otherFrame) const {
    return at(frame, 0) == other.at(otherFrame, 0) && at(frame, 1) == other.at(otherFrame, 1);
  }
  bool silentFrame(std::int64_t frame) const { return at(frame, 0) == 0 && at(frame, 1) == 0; }
  // Both samples of frames [from, from + count).
  std::span<const std::int16_t> frameSamples(std::int64_t from, std::int64_t count) const {
    return samples_.subspan(static_cast<std::size_t>(2 * from), static_cast<std::size_t>(2 * count));
  }

 private:
  std::span<const std::int16_t> samples_;
};

}  // namespace analysis
