#pragma once

// How the captured channels follow the played ones: which played channel
// each carries, with what gain and offset, fitted by least squares over a
// stretch of the aligned streams.
#include <array>
#include <cstdint>

#include "analysis/StereoView.h"

namespace analysis {

struct ChannelModel {
  int source = 0;     // played channel, 0 left, 1 right
  double gain = 1.0;  // captured = gain * played + offset
  double offset = 0.0;
  double residualRms = 0.0;     // over the fitted stretch
  double unexplained = 0.0;     // residual energy against the captured channel's variance, 0..1
  bool sourceConstant = false;  // the played channel did not move (silence)
  bool allZero = false;         // the captured channel was all zero

  // Gain -1, 0 or +1 and a whole offset: the prediction is a sample.
  bool integer() const;
  double Predict(std::int16_t played) const { return gain * played + offset; }
  std::int16_t PredictSample(std::int16_t played) const;  // for an integer model
};

struct StreamModel {
  std::array<ChannelModel, 2> channels;
  bool swapped = false;  // captured left carries played right and the reverse
  bool playedChannelsEqual = false;
  // Every frame of the fitted stretch equals the integer prediction: the
  // streams are compared sample for sample; else within a tolerance.
  bool exact = false;
};

// The identity: each captured channel is its played channel unchanged.
StreamModel IdentityModel();

// Fits the model over played frames [from, from + frames) (at most
// kLongestFit of them), captured frame = played frame + delay, all of them
// inside both streams.
inline constexpr std::int64_t kLongestFit = 65536;
StreamModel FitModel(const StereoView& played, const StereoView& captured, std::int64_t delay, std::int64_t from,
                     std::int64_t frames);

}  // namespace analysis
