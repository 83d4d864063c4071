// SPDX-License-Identifier: GPL-3.0-or-later
// telvoctl's loop host on a virtual clock: the simulated gyro behind the in-memory link, the
// loop's sleeps moving the time on, so whole exchanges run in an instant and the same every time.
#include "cli/loophost.h"
#include "sim/memorylink.h"
#include "tests/sim/simtestutil.h"
#include "tests/support/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

namespace telvo::cli {
namespace {

using namespace std::chrono_literals;
using TimePoint = LoopClock::TimePoint;

class VirtualTime {
public:
    LoopClock Clock() {
        return {[this] { return m_now; },
                [this](TimePoint until) {
                    m_sleeps.push_back(until);
                    m_now = std::max(m_now, until);
                }};
    }
    SimMs Ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now.time_since_epoch())
            .count();
    }
    TimePoint Now() const { return m_now; }
    const std::vector<TimePoint>& Sleeps() const { return m_sleeps; }

private:
    TimePoint m_now{};
    std::vector<TimePoint> m_sleeps;
};

using testing::NonDefaultRecord;

// Every value that travels on the wire is the same in the record and in the gyro.
void ExpectSameOnTheWire(const GyroConfig& record, const DeviceModel& device) {
    for (const auto& row : kParameterTable) {
        EXPECT_EQ(int(WireValue(record, row)), int(device.StoredValue(row.id).value_or(0)))
            << row.name;
    }
}

// The exchange and the gyro on one virtual clock.
struct Rig {
    explicit Rig(const Faults& faults = {}, const GyroConfig& device = DeviceFactoryConfig())
        : link(faults, device), host(record, time.Clock()) {
        ApplyDefaults(record);
        link.UseClock([this] { return time.Ms(); });
        host.SetProgressHandler([this](ExchangeKind, int done) { progress.push_back(done); });
        host.Connect(link);
    }

    VirtualTime time;
    GyroConfig record;
    MemoryLink link;
    LoopHost host;
    std::vector<int> progress;
};

TEST(LoopHost, ReadAndWriteCompleteWithFramesAtLeastFiftyMsApart) {
    for (const ExchangeKind kind : {ExchangeKind::Read, ExchangeKind::Write}) {
        SCOPED_TRACE(kind == ExchangeKind::Read ? "read" : "write");
        Rig rig({}, kind == ExchangeKind::Read ? NonDefaultRecord() : DeviceFactoryConfig());
        if (kind == ExchangeKind::Read) {
            rig.host.Exchanges().PressRead();
        } else {
            rig.record = NonDefaultRecord();
            rig.host.Exchanges().PressWrite();
        }
        EXPECT_EQ(rig.host.Run(rig.time.Now() + 10s), LoopEnd::ExchangeCompleted);

        ExpectSameOnTheWire(rig.record, rig.link.Device());
        if (kind == ExchangeKind::Read) {
            EXPECT_EQ(rig.record.WING_TYPE, NonDefaultRecord().WING_TYPE);
        } else {
            EXPECT_EQ(rig.link.Device().Config().stabGain[1], NonDefaultRecord().stabGain[1]);
        }
        ASSERT_FALSE(rig.progress.empty());
        EXPECT_EQ(rig.progress.back(), int(kParameterCount));

        const auto& writes = rig.link.HostWrites();
        ASSERT_GE(writes.size(), kParameterCount + 2);
        EXPECT_EQ(writes.front().atMs, kFramePauseMs);
        for (std::size_t i = 1; i < writes.size(); ++i) {
            EXPECT_GE(writes[i].atMs - writes[i - 1].atMs, kFramePauseMs) << "frame " << i;
        }
        EXPECT_EQ(rig.time.Ms(), writes.back().atMs) << "the run ends at the closing frame";
        EXPECT_TRUE(rig.host.TimerRunning(kIdleTimer));
    }
}

TEST(LoopHost, ASilentGyroEndsTheRunExactlyAtTheDeadline) {
    Faults faults;
    faults.stopAfterFrames = 0;
    Rig rig(faults);
    rig.host.Exchanges().PressRead();
    const TimePoint deadline = rig.time.Now() + 6s;

    EXPECT_EQ(rig.host.Run(deadline), LoopEnd::TimedOut);
    EXPECT_EQ(rig.time.Now(), deadline);
    EXPECT_EQ(rig.host.Exchanges().DoneCount(), 0);
    EXPECT_EQ(rig.host.Exchanges().Running(), ExchangeKind::Read) << "still asking";
    // The request timer kept going: a round of 27 frames 50 ms apart takes 1.35 s, and the
    // next tick starts another, so the first row was asked for again and again.
    int firstRowRequests = 0;
    for (const auto& entry : rig.link.Device().Log()) {
        firstRowRequests += entry.event == LogEvent::Received &&
                            entry.kind == FrameKind::ReadRequest && entry.id == 0x80;
    }
    EXPECT_GE(firstRowRequests, 4);
    for (const TimePoint sleep : rig.time.Sleeps()) {
        EXPECT_LE(sleep, deadline) << "never sleeps past the deadline";
    }
}

TEST(LoopHost, AFailingPortEndsTheRunOnceWithTheSystemsText) {
    Rig rig;
    rig.link.FailAfter(25);
    rig.host.Exchanges().PressRead();

    EXPECT_EQ(rig.host.Run(rig.time.Now() + 10s), LoopEnd::PortFailed);
    EXPECT_EQ(rig.host.FailureText(), CSerialException(EIO).GetErrorMessage());
    EXPECT_FALSE(rig.host.FailureText().empty());
    for (int id = 0; id < kTimerCount; ++id) {
        EXPECT_FALSE(rig.host.TimerRunning(id)) << "timer " << id;
    }
    // Nothing is left to run: the next run just waits for its deadline and writes nothing.
    const std::size_t writes = rig.link.HostWrites().size();
    EXPECT_EQ(rig.host.Run(rig.time.Now() + 1s), LoopEnd::TimedOut);
    EXPECT_EQ(rig.link.HostWrites().size(), writes);
}

// A request to stop is all a signal handler can leave; the loop must act on it at its next wake
// and send nothing more.
TEST(LoopHost, AnInterruptEndsTheRunAtTheNextWakeWithNothingMoreSent) {
    Rig rig;
    rig.record = NonDefaultRecord();
    rig.host.Exchanges().PressWrite();
    const TimePoint stopAt = rig.time.Now() + 1200ms; // in the first round of write frames
    std::optional<std::size_t> writesAtStop;
    rig.host.SetInterruptCheck([&] {
        if (rig.time.Now() >= stopAt && !writesAtStop) {
            writesAtStop = rig.link.HostWrites().size();
        }
        return writesAtStop.has_value();
    });

    EXPECT_EQ(rig.host.Run(rig.time.Now() + 10s), LoopEnd::Interrupted);
    ASSERT_TRUE(writesAtStop);
    EXPECT_GT(*writesAtStop, 0u);
    EXPECT_EQ(rig.link.HostWrites().size(), *writesAtStop) << "nothing went out after the stop";
    EXPECT_LT(rig.time.Now(), stopAt + std::chrono::milliseconds(kFramePauseMs))
        << "the stop waited for more than the next wake";
    EXPECT_LT(rig.host.Exchanges().DoneCount(), int(kParameterCount));
}

TEST(LoopHost, ATimeLimitThatComesOnceEveryValueIsInStillCompletes) {
    for (const ExchangeKind kind : {ExchangeKind::Read, ExchangeKind::Write}) {
        SCOPED_TRACE(kind == ExchangeKind::Read ? "read" : "write");
        const auto start = [kind](Rig& rig) {
            if (kind == ExchangeKind::Read) {
                rig.host.Exchanges().PressRead();
            } else {
                rig.host.Exchanges().PressWrite();
            }
        };
        // When the last value comes in, and when the closing frame goes out.
        Rig clean({}, NonDefaultRecord());
        std::optional<TimePoint> allIn;
        clean.host.SetProgressHandler([&](ExchangeKind, int done) {
            if (done == int(kParameterCount)) {
                allIn = clean.time.Now();
            }
        });
        start(clean);
        ASSERT_EQ(clean.host.RunExchange(clean.time.Now() + 10s), LoopEnd::ExchangeCompleted);
        ASSERT_TRUE(allIn);
        const TimePoint closed = clean.time.Now();
        ASSERT_GT(closed, *allIn + 1ms);

        // The limit comes just before the last value: a failure, with that value missing.
        Rig early({}, NonDefaultRecord());
        start(early);
        EXPECT_EQ(early.host.RunExchange(*allIn), LoopEnd::TimedOut);
        EXPECT_EQ(early.host.Exchanges().DoneCount(), int(kParameterCount) - 1);

        // Just after it, or as late as the last moment before the closing frame: completed.
        for (const TimePoint deadline : {*allIn + 1ms, closed - 1ms}) {
            Rig late({}, NonDefaultRecord());
            start(late);
            EXPECT_EQ(late.host.RunExchange(deadline), LoopEnd::ExchangeCompleted);
            EXPECT_EQ(late.time.Now(), closed);
            EXPECT_EQ(late.link.HostWrites().back().bytes, simtest::WireBytes(BuildClosingFrame()));
            ExpectSameOnTheWire(late.record, late.link.Device());
        }
    }
}

TEST(LoopHost, RunsUntilItsConditionHolds) {
    Rig rig;
    const uint64_t sentBefore = rig.host.Exchanges().FramesSent();
    rig.host.Exchanges().SendCalibration(4);

    EXPECT_EQ(rig.host.Run(rig.time.Now() + 5s,
                           [&] { return rig.host.Exchanges().FramesSent() > sentBefore; }),
              LoopEnd::ConditionMet);
    EXPECT_EQ(rig.time.Ms(), kFramePauseMs) << "the command leaves after one pause";
    ASSERT_EQ(rig.link.Device().Calibrations().size(), 1u);
    EXPECT_EQ(rig.link.Device().Calibrations()[0].step, 4);
}

} // namespace
} // namespace telvo::cli
