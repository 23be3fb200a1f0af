// Which nodes of PipeWire's graph play into the sink our stream plays into.
#include "platform/audio/pipewire/GraphLinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::audio::NodesBeside;
using platform::audio::GraphLink;

constexpr std::uint32_t kOurs = 40, kSink = 30, kOtherSink = 31, kOther = 50, kCapture = 60;

struct MixCase {
  const char* name;
  std::vector<GraphLink> links;
  std::vector<std::uint32_t> beside;
};

class MixTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixTest, TheOtherNodesIntoOurSinkOnceEach) {
  EXPECT_EQ(NodesBeside(GetParam().links, kOurs), GetParam().beside);
}

INSTANTIATE_TEST_SUITE_P(
    Links, MixTest,
    testing::Values(MixCase{"NoLinks", {}, {}},
                    // One link a channel.
                    MixCase{"OursAlone", {{1, kOurs, kSink}, {2, kOurs, kSink}}, {}},
                    MixCase{"AnotherIntoOurSink", {{1, kOurs, kSink}, {2, kOther, kSink}, {3, kOther, kSink}}, {kOther}},
                    MixCase{"AnotherBeforeOurs", {{2, kOther, kSink}, {1, kOurs, kSink}}, {kOther}},
                    MixCase{"AnotherIntoAnotherSink", {{1, kOurs, kSink}, {2, kOther, kOtherSink}}, {}},
                    // A capture of the sink's monitor takes from it, it does not play into it.
                    MixCase{"CaptureOfOurSinksMonitor", {{1, kOurs, kSink}, {2, kSink, kCapture}}, {}},
                    MixCase{"AnotherBeforeOursAreLinked", {{2, kOther, kSink}}, {}}),
    [](const testing::TestParamInfo<MixCase>& info) { return info.param.name; });

}  // namespace
