#include "runtime/signal.h"

#include <gtest/gtest.h>

namespace {

TEST(StopSlot, AFreshSenderStopsTheTaskOfTheOneItReplaces)
{
    runtime::StopSlot slot;
    const auto first = slot.replace().value();
    EXPECT_FALSE(first.stop_requested());

    const auto second = slot.replace().value();
    EXPECT_TRUE(first.stop_requested());
    EXPECT_FALSE(second.stop_requested());
}

TEST(StopSlot, StopReachesTheStoredTaskAndAnEmptySlotIsFine)
{
    runtime::StopSlot slot;
    EXPECT_TRUE(slot.stop().has_value());

    const auto signal = slot.replace().value();
    ASSERT_TRUE(slot.stop().has_value());
    EXPECT_TRUE(signal.stop_requested());
    // A task started after a stop runs until it is told.
    EXPECT_FALSE(slot.replace().value().stop_requested());
}

}
