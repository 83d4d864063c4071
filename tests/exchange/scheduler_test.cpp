// SPDX-License-Identifier: GPL-3.0-or-later
// The schedule every program runs the exchanges by: which of several events due at once runs
// first, and what becomes of ticks a busy driver missed.
#include "protocol/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

namespace telvo {
namespace {

using std::chrono::milliseconds;

struct Clocked {
    ExchangeScheduler::Time now{0};
    ExchangeScheduler scheduler{[this] { return now; }};

    // Everything due by now, in the order it runs.
    std::vector<int> RunDue() {
        std::vector<int> ran;
        while (const auto which = scheduler.RunNext(now)) {
            ran.push_back(*which);
        }
        return ran;
    }
};

TEST(Scheduler, EventsDueTogetherRunTimersByIdThenThePacer) {
    Clocked c;
    c.scheduler.StartTimer(kResponseTimer);
    c.scheduler.StartTimer(kConfirmTimer);
    c.now = milliseconds(450);
    c.scheduler.SchedulePacer(kFramePauseMs); // due at 500 too, scheduled last
    c.scheduler.StartTimer(kIdleTimer);       // due at 950
    c.now = milliseconds(499);
    EXPECT_TRUE(c.RunDue().empty());
    c.now = milliseconds(500);
    EXPECT_EQ(c.RunDue(),
              (std::vector<int>{kConfirmTimer, kResponseTimer, ExchangeScheduler::kPacer}));
    EXPECT_EQ(c.scheduler.NextDue(), milliseconds(950));
    c.now = milliseconds(1000); // the earlier due time first, whatever the id
    EXPECT_EQ(c.RunDue(), (std::vector<int>{kIdleTimer, kConfirmTimer, kResponseTimer}));
}

TEST(Scheduler, ALateTickRunsOnceAndTheTicksItMissedAreDropped) {
    struct Case {
        const char* name;
        int runAtMs;   // the tick was due at 500
        int nextDueMs; // of the same timer afterwards
    };
    for (const Case& c : {Case{"on time", 500, 1000}, Case{"late within its period", 930, 1000},
                          Case{"late by a whole period", 1000, 1500},
                          Case{"late by several periods", 1730, 2230}}) {
        SCOPED_TRACE(c.name);
        Clocked clocked;
        clocked.scheduler.StartTimer(kRequestTimer);
        clocked.now = milliseconds(c.runAtMs);
        EXPECT_EQ(clocked.RunDue(), (std::vector<int>{kRequestTimer}));
        EXPECT_EQ(clocked.scheduler.NextDue(), milliseconds(c.nextDueMs));
    }
}

TEST(Scheduler, RestartingAndReschedulingReplaceWhatWasPending) {
    Clocked c;
    c.scheduler.StartTimer(kWriteTimer);
    c.scheduler.SchedulePacer(kFramePauseMs);
    c.now = milliseconds(300);
    c.scheduler.StartTimer(kWriteTimer);      // due at 800, not 500
    c.scheduler.SchedulePacer(kFramePauseMs); // due at 350, not 50
    c.now = milliseconds(799);
    EXPECT_EQ(c.RunDue(), (std::vector<int>{ExchangeScheduler::kPacer}));
    c.now = milliseconds(800);
    EXPECT_EQ(c.RunDue(), (std::vector<int>{kWriteTimer}));
    c.scheduler.StopAll();
    EXPECT_FALSE(c.scheduler.NextDue());
    EXPECT_FALSE(c.scheduler.TimerRunning(kWriteTimer));
}

} // namespace
} // namespace telvo
