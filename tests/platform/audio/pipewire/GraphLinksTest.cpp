// Which links of PipeWire's graph make what our stream's sink plays a mix.
#include "platform/audio/pipewire/GraphLinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::audio::AnotherPlaysBeside;
using platform::audio::GraphLink;

constexpr std::uint32_t kOurs = 40, kSink = 30, kOtherSink = 31, kOther = 50, kCapture = 60;

struct MixCase {
  const char* name;
  std::vector<GraphLink> links;
  bool mix;
};

class MixTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixTest, AnotherNodeIntoOurSinkIsAMix) {
  EXPECT_EQ(AnotherPlaysBeside(GetParam().links, kOurs), GetParam().mix);
}

INSTANTIATE_TEST_SUITE_P(
    Links, MixTest,
    testing::Values(MixCase{"NoLinks", {}, false},
                    // One link a channel.
                    MixCase{"OursAlone", {{1, kOurs, kSink}, {2, kOurs, kSink}}, false},
                    MixCase{"AnotherIntoOurSink", {{1, kOurs, kSink}, {2, kOther, kSink}}, true},
                    MixCase{"AnotherBeforeOurs", {{2, kOther, kSink}, {1, kOurs, kSink}}, true},
                    MixCase{"AnotherIntoAnotherSink", {{1, kOurs, kSink}, {2, kOther, kOtherSink}}, false},
                    // A capture of the sink's monitor takes from it, it does not play into it.
                    MixCase{"CaptureOfOurSinksMonitor", {{1, kOurs, kSink}, {2, kSink, kCapture}}, false},
                    MixCase{"AnotherBeforeOursAreLinked", {{2, kOther, kSink}}, false}),
    [](const testing::TestParamInfo<MixCase>& info) { return info.param.name; });

}  // namespace
