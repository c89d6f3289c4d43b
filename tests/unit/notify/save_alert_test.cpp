// When the user hears that entries cannot be saved: a table of (told before,
// this save) → (tell now, cleared, told after).

#include "notify/save_alert.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    bool told_before;
    bool saved;
    bool tell;
    bool cleared;
    bool told_after;
};

class SaveAlertStep : public testing::TestWithParam<Case> { };

TEST_P(SaveAlertStep, DecidesFromTheStateAndTheOutcome)
{
    const auto& c = GetParam();
    notify::SaveAlert alert { c.told_before };
    const auto step = notify::on_save_result(alert, c.saved);
    EXPECT_EQ(step.tell, c.tell);
    EXPECT_EQ(step.cleared, c.cleared);
    EXPECT_EQ(alert.told, c.told_after);
}

INSTANTIATE_TEST_SUITE_P(Table, SaveAlertStep,
    testing::Values(Case { "first_failure_is_told", false, false, true, false, true },
        Case { "failure_after_telling_is_quiet", true, false, false, false, true },
        Case { "save_after_telling_clears", true, true, false, true, false },
        Case { "save_without_alert_changes_nothing", false, true, false, false, false }),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SaveAlertSequence, ARunOfFailuresIsToldOnceAndANewRunAgain)
{
    notify::SaveAlert alert;
    int told = 0;
    for (bool saved : { true, false, false, false, true, true, false, false })
        told += notify::on_save_result(alert, saved).tell ? 1 : 0;
    EXPECT_EQ(told, 2);
}

}
