// SPDX-License-Identifier: GPL-3.0-or-later
// Press-to-completion time of the full read and the full write against telvo-sim's server on a
// real pseudo-terminal, through CSerialPort: the timer-driven pacer of the runner beside a
// blocking design (a 50 ms sleep before each frame, bench/blockingexchange.h), which keeps the
// event loop waiting for the whole pause, clean and with seeded faults on the device's answers.
// Prints a Markdown table, and beside it the time the schedule alone takes: the same exchanges
// on the scheduler's virtual clock against the in-memory simulator, with the same faults, where
// neither the port nor the machine costs anything.
//
// The longest callback is given in wall time and in the thread's CPU time, so that a core taken
// away by other load on the machine can be told apart from our own work. The slowest port calls
// are printed beside it: the pacer's writes run on the runner's writer thread, where a write(2)
// of ten bytes to a pseudo-terminal now and then takes some milliseconds (the kernel's buffer
// worker takes the core), while the blocking design makes them on its only thread.
//   exchange_bench [--runs N] [--drop P] [--corrupt P] [--seed S]
#include "bench/blockingexchange.h"
#include "protocol/virtualclock.h"
#include "runner/exchangerunner.h"
#include "serial/serialport.h"
#include "sim/memorylink.h"
#include "sim/ptyserver.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

namespace {

using namespace telvo;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr auto kLimit = std::chrono::seconds(120);

// The port, counting the frames put on the wire. Under the runner, Write runs on its writer
// thread and the other two on this one; the figures are read after Disconnect, which joins it.
class CountingLink : public ISerialLink {
public:
    explicit CountingLink(ISerialLink& inner) : m_inner(inner) {}
    std::size_t Write(const uint8_t* buffer, std::size_t count) override {
        ++frames;
        const auto start = Clock::now();
        const std::size_t n = m_inner.Write(buffer, count);
        slowest[0] = std::max(slowest[0], Clock::now() - start);
        return n;
    }
    std::size_t GetInputQueueCount() override {
        const auto start = Clock::now();
        const std::size_t n = m_inner.GetInputQueueCount();
        slowest[1] = std::max(slowest[1], Clock::now() - start);
        return n;
    }
    std::size_t Read(uint8_t* buffer, std::size_t count) override {
        const auto start = Clock::now();
        const std::size_t n = m_inner.Read(buffer, count);
        slowest[2] = std::max(slowest[2], Clock::now() - start);
        return n;
    }
    uint64_t frames = 0;
    // The slowest Write, GetInputQueueCount and Read.
    std::array<Clock::duration, 3> slowest{};

private:
    ISerialLink& m_inner;
};

struct Sample {
    bool completed = false;
    double seconds = 0;
    uint64_t frames = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    double slowestWriteMs = 0;     // one CSerialPort::Write of a frame
    double slowestDrainCallMs = 0; // one GetInputQueueCount or Read
};

std::chrono::nanoseconds ThreadCpuTime() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A record unlike the device's factory values, so the write has something to do.
GyroConfig RecordToWrite() {
    GyroConfig r = DeviceFactoryConfig();
    r.WING_TYPE = 2;
    r.INSTALL_DIR = 1;
    r.stabGain[0] = 120;
    r.dirGain[1] = 0;
    r.levelComp[0] = 0x7E;
    r.flagAux1EN = 1;
    return r;
}

struct Device {
    explicit Device(const Faults& faults) : server(Options(faults)) {
        server.Open();
        server.Start();
        port.Open(server.SlavePath());
    }
    ~Device() {
        port.Close();
        server.Stop();
    }
    static PtyServerOptions Options(const Faults& faults) {
        PtyServerOptions o;
        o.faults = faults;
        return o;
    }
    PtyServer server;
    CSerialPort port;
};

Sample RunPacer(ExchangeKind kind, const Faults& faults) {
    Device device(faults);
    CountingLink link(device.port);
    GyroConfig record = kind == ExchangeKind::Write ? RecordToWrite() : DeviceFactoryConfig();
    ExchangeRunner runner(record);
    runner.Connect(link);

    Sample sample;
    QEventLoop loop;
    Clock::time_point press, end;
    QObject::connect(&runner, &ExchangeRunner::exchangeFinished, [&](ExchangeKind, bool completed) {
        if (completed) {
            end = Clock::now();
            sample.completed = true;
            loop.quit();
        }
    });
    QObject::connect(&runner, &ExchangeRunner::portFailed, [&] { loop.quit(); });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kLimit), &loop,
                       &QEventLoop::quit);
    runner.resetCallbackStats();
    const auto pressCpu = ThreadCpuTime();
    press = Clock::now();
    kind == ExchangeKind::Read ? runner.Read() : runner.Write();
    const nanoseconds pressCall = Clock::now() - press;
    const nanoseconds pressCallCpu = ThreadCpuTime() - pressCpu;
    loop.exec();
    sample.seconds = std::chrono::duration<double>(end - press).count();
    sample.longestMs =
        std::chrono::duration<double, std::milli>(std::max(pressCall, runner.longestCallback()))
            .count();
    sample.longestCpuMs = std::chrono::duration<double, std::milli>(
                              std::max(pressCallCpu, runner.longestCallbackCpu()))
                              .count();
    runner.Disconnect(); // waits for the runner's writer thread to put its last frames out
    sample.frames = link.frames;
    sample.slowestWriteMs = std::chrono::duration<double, std::milli>(link.slowest[0]).count();
    sample.slowestDrainCallMs =
        std::chrono::duration<double, std::milli>(std::max(link.slowest[1], link.slowest[2]))
            .count();
    return sample;
}

Sample RunBlocking(ExchangeKind kind, const Faults& faults) {
    Device device(faults);
    CountingLink link(device.port);
    GyroConfig record = kind == ExchangeKind::Write ? RecordToWrite() : DeviceFactoryConfig();
    bench::BlockingExchange exchange(record, link);
    const auto r =
        exchange.Run(kind, std::chrono::duration_cast<std::chrono::milliseconds>(kLimit));
    Sample sample;
    sample.completed = r.completed;
    sample.seconds = std::chrono::duration<double>(r.pressToCompletion).count();
    sample.frames = link.frames;
    sample.longestMs = std::chrono::duration<double, std::milli>(r.longestTick).count();
    return sample;
}

// Only the end of the exchange matters to the schedule's figure.
class EndOnly : public IExchangeEvents {
public:
    void ExchangeStarted(ExchangeKind) override {}
    void ShowParameter(const ParameterRow&) override {}
    void Progress(ExchangeKind, int) override {}
    void ExchangeEnded(ExchangeKind, bool done) override {
        ended = true;
        completed = done;
    }
    void PortFailed(const CSerialException&) override { ended = true; }
    bool ended = false;
    bool completed = false;
};

Sample RunSchedule(ExchangeKind kind, const Faults& faults) {
    MemoryLink link(faults, DeviceFactoryConfig());
    GyroConfig record = kind == ExchangeKind::Write ? RecordToWrite() : DeviceFactoryConfig();
    VirtualClock clock;
    EndOnly events;
    ConfigExchanges exchanges(record, clock.Scheduler(), events);
    clock.Scheduler().Attach(exchanges);
    link.UseClock([&clock] { return clock.Now(); });
    exchanges.SetLink(&link);
    kind == ExchangeKind::Read ? exchanges.PressRead() : exchanges.PressWrite();
    clock.RunWhile([&events] { return !events.ended; },
                   std::chrono::duration_cast<std::chrono::milliseconds>(kLimit).count());
    Sample sample;
    sample.completed = events.completed;
    sample.seconds = double(clock.Now()) / 1000;
    sample.frames = exchanges.FramesSent();
    return sample;
}

template <typename T> T Median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
    double median = 0, min = 0, max = 0;
    double frames = 0; // median
    // Each run's longest callback: the median over the runs, like every other figure here, and
    // the worst run.
    double longestMs = 0;
    double longestMaxMs = 0;
    double longestCpuMaxMs = 0;
    double slowestWriteMs = 0;
    double slowestDrainCallMs = 0;
    int incomplete = 0;
};

Summary Summarise(const std::vector<Sample>& samples) {
    Summary s;
    std::vector<double> seconds, frames, longest;
    for (const auto& x : samples) {
        if (!x.completed) {
            ++s.incomplete;
            continue;
        }
        seconds.push_back(x.seconds);
        frames.push_back(double(x.frames));
        longest.push_back(x.longestMs);
        s.longestMaxMs = std::max(s.longestMaxMs, x.longestMs);
        s.longestCpuMaxMs = std::max(s.longestCpuMaxMs, x.longestCpuMs);
        s.slowestWriteMs = std::max(s.slowestWriteMs, x.slowestWriteMs);
        s.slowestDrainCallMs = std::max(s.slowestDrainCallMs, x.slowestDrainCallMs);
    }
    if (!seconds.empty()) {
        s.median = Median(seconds);
        s.min = *std::min_element(seconds.begin(), seconds.end());
        s.max = *std::max_element(seconds.begin(), seconds.end());
        s.frames = Median(frames);
        s.longestMs = Median(longest);
    }
    return s;
}

std::string Frames(const Summary& s) {
    char text[32];
    if (s.frames == double(uint64_t(s.frames))) {
        std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(s.frames));
    } else {
        std::snprintf(text, sizeof text, "%.1f", s.frames);
    }
    return text;
}

std::string Ms(double ms) {
    char text[32];
    if (ms < 10) {
        std::snprintf(text, sizeof text, "%.2f ms", ms);
    } else {
        std::snprintf(text, sizeof text, "%.0f ms", ms);
    }
    return text;
}

void Usage() {
    std::fprintf(stderr, "usage: exchange_bench [--runs N] [--drop P] [--corrupt P] [--seed S]\n"
                         "  --runs N     runs of each exchange and design (default 7, at least 5)\n"
                         "  --drop P     probability of a dropped answer in the faulty runs "
                         "(default 0.10)\n"
                         "  --corrupt P  probability of a damaged answer (default 0.05)\n"
                         "  --seed S     first fault seed; run i uses S + i (default 1)\n");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    double drop = 0.10, corrupt = 0.05;
    uint64_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--runs") {
            runs = std::atoi(value());
        } else if (arg == "--drop") {
            drop = std::atof(value());
        } else if (arg == "--corrupt") {
            corrupt = std::atof(value());
        } else if (arg == "--seed") {
            seed = std::strtoull(value(), nullptr, 10);
        } else {
            Usage();
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    if (runs < 5) {
        std::fprintf(stderr, "exchange_bench: --runs must be at least 5\n");
        return 2;
    }
    QCoreApplication app(argc, argv);

    struct Row {
        const char* exchange;
        ExchangeKind kind;
        bool faulty;
        Summary pacer, blocking, schedule;
    };
    std::vector<Row> rows = {{"read", ExchangeKind::Read, false, {}, {}, {}},
                             {"write", ExchangeKind::Write, false, {}, {}, {}},
                             {"read", ExchangeKind::Read, true, {}, {}, {}},
                             {"write", ExchangeKind::Write, true, {}, {}, {}}};
    for (auto& row : rows) {
        std::vector<Sample> pacer, blocking, schedule;
        for (int run = 0; run < runs; ++run) {
            Faults faults;
            if (row.faulty) {
                faults.seed = seed + uint64_t(run);
                faults.dropProbability = drop;
                faults.corruptProbability = corrupt;
            }
            // Alternate which design goes first, so neither always runs on a warmer machine.
            if (run % 2 == 0) {
                pacer.push_back(RunPacer(row.kind, faults));
                blocking.push_back(RunBlocking(row.kind, faults));
            } else {
                blocking.push_back(RunBlocking(row.kind, faults));
                pacer.push_back(RunPacer(row.kind, faults));
            }
            schedule.push_back(RunSchedule(row.kind, faults));
            std::fprintf(stderr, "%s%s run %d: pacer %.3f s, blocking %.3f s\n", row.exchange,
                         row.faulty ? " (faults)" : "", run + 1, pacer.back().seconds,
                         blocking.back().seconds);
        }
        row.pacer = Summarise(pacer);
        row.blocking = Summarise(blocking);
        row.schedule = Summarise(schedule);
    }

    std::printf("Median of %d runs against telvo-sim on a pseudo-terminal, no latency; faults: "
                "%.0f%% dropped and %.0f%% corrupted answers, seeds %llu to %llu.\n\n",
                runs, drop * 100, corrupt * 100, static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed + uint64_t(runs) - 1));
    std::printf("| exchange | faults | pacer: press to completion (min-max) | blocking: press to "
                "completion (min-max) | blocking / pacer | frames pacer / blocking | longest "
                "callback, median of runs (worst run): pacer / blocking | pacer's worst run in "
                "CPU time | slowest port call in the pacer's runs: write / drain |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    bool incomplete = false;
    for (const auto& row : rows) {
        const char* faults = row.faulty ? "drop+corrupt" : "none";
        std::printf(
            "| %s | %s | %.3f s (%.3f-%.3f) | %.3f s (%.3f-%.3f) | %.2f | %s / %s | %s (%s) "
            "/ %s (%s) | %s | %s / %s |\n",
            row.exchange, faults, row.pacer.median, row.pacer.min, row.pacer.max,
            row.blocking.median, row.blocking.min, row.blocking.max,
            row.pacer.median > 0 ? row.blocking.median / row.pacer.median : 0.0,
            Frames(row.pacer).c_str(), Frames(row.blocking).c_str(),
            Ms(row.pacer.longestMs).c_str(), Ms(row.pacer.longestMaxMs).c_str(),
            Ms(row.blocking.longestMs).c_str(), Ms(row.blocking.longestMaxMs).c_str(),
            Ms(row.pacer.longestCpuMaxMs).c_str(), Ms(row.pacer.slowestWriteMs).c_str(),
            Ms(row.pacer.slowestDrainCallMs).c_str());
        incomplete = incomplete || row.pacer.incomplete || row.blocking.incomplete;
    }
    std::printf("\nThe schedule alone: the same exchanges on the scheduler's virtual clock against "
                "the in-memory simulator, same faults and seeds.\n\n");
    std::printf("| exchange | faults | schedule: press to completion (min-max) | frames | pacer's "
                "median over the schedule's |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const auto& row : rows) {
        std::printf("| %s | %s | %.3f s (%.3f-%.3f) | %s | %+.0f ms |\n", row.exchange,
                    row.faulty ? "drop+corrupt" : "none", row.schedule.median, row.schedule.min,
                    row.schedule.max, Frames(row.schedule).c_str(),
                    (row.pacer.median - row.schedule.median) * 1000);
        incomplete = incomplete || row.schedule.incomplete;
    }
    if (incomplete) {
        std::printf("\nSome runs did not complete within %lld s and are left out.\n",
                    static_cast<long long>(kLimit.count()));
    }

    const Row& read = rows[0];
    const Row& write = rows[1];
    // The callback figure is held to every row, the faulty ones too.
    double longest = 0, worst = 0, worstCpu = 0;
    for (const auto& row : rows) {
        longest = std::max(longest, row.pacer.longestMs);
        worst = std::max(worst, row.pacer.longestMaxMs);
        worstCpu = std::max(worstCpu, row.pacer.longestCpuMaxMs);
    }
    auto verdict = [](bool ok) { return ok ? "met" : "MISSED"; };
    std::printf(
        "\nTargets (pacer, medians of runs): read %.3f s <= 1.6 s: %s; write %.3f s <= 3.0 s: "
        "%s; frames %s and %s = 29 and 55: %s; longest callback %s < 2 ms: %s. Worst "
        "single callback of all runs: %s (%s of the thread's CPU time).\n",
        read.pacer.median, verdict(read.pacer.median <= 1.6), write.pacer.median,
        verdict(write.pacer.median <= 3.0), Frames(read.pacer).c_str(), Frames(write.pacer).c_str(),
        verdict(read.pacer.frames == 29 && write.pacer.frames == 55), Ms(longest).c_str(),
        verdict(longest < 2.0), Ms(worst).c_str(), Ms(worstCpu).c_str());
    return 0;
}
