// Which device failure the window shows: only the current run's, once,
// whatever order the worker's report and the user's presses come in.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "playback/CurrentRunFailure.h"

namespace {

// One step: the user presses "Пуск" or "Стоп", the worker of the latest
// run (or of the one before) reports its device failed, or the window
// looks whether it has a failure to show.
enum class Step { Play, Stop, FailLatest, FailPrevious, Show };

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<bool> shown;  // what each Show found
};

class CurrentRunFailureTest : public testing::TestWithParam<Case> {};

TEST_P(CurrentRunFailureTest, ShowsOnlyTheCurrentRunsFailureOnce) {
  CurrentRunFailure failure;
  std::vector<std::uint64_t> runs;
  std::vector<bool> shown;
  // Each run's failure has words of its own; a failure shown has those of
  // the run it was.
  const auto reasonOf = [](std::uint64_t run) { return "run " + std::to_string(run) + " failed"; };
  for (const Step step : GetParam().steps) {
    switch (step) {
      case Step::Play: runs.push_back(failure.Start()); break;
      case Step::Stop: failure.Stop(); break;
      case Step::FailLatest: failure.Failed(runs.back(), reasonOf(runs.back())); break;
      case Step::FailPrevious: failure.Failed(runs[runs.size() - 2], reasonOf(runs[runs.size() - 2])); break;
      case Step::Show: {
        const std::optional<std::string> reason = failure.Take();
        shown.push_back(reason.has_value());
        if (reason) {
          EXPECT_EQ(*reason, reasonOf(runs.back()));
        }
        break;
      }
    }
  }
  EXPECT_EQ(shown, GetParam().shown);
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    Orders, CurrentRunFailureTest,
    testing::Values(Case{"AFailureWhilePlayingIsShownOnce", {S::Play, S::FailLatest, S::Show, S::Show}, {true, false}},
                    Case{"StopBeforeTheWindowLooksHidesIt", {S::Play, S::FailLatest, S::Stop, S::Show}, {false}},
                    // The worker passed its own check before "Стоп" and
                    // reported after it.
                    Case{"AReportArrivingAfterStopIsNotShown", {S::Play, S::Stop, S::FailLatest, S::Show}, {false}},
                    Case{"AnEarlierRunsReportIsNotShown",
                         {S::Play, S::Play, S::FailPrevious, S::Show},
                         {false}},
                    Case{"TheRunAfterAStopStillShowsItsOwn",
                         {S::Play, S::Stop, S::Play, S::FailLatest, S::Show},
                         {true}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
