// Reading all pages and writing all pages against the simulated tracker,
// replies paced at 1920 bytes/s (19200 baud), each as a ratio to its wire
// floor (ProtocolFloor.h): the sum over its exchanges, taken from the wire
// log, of request bytes x 2 ms + reply bytes at 1920 bytes/s, with no term
// for noticing an answer. Targets: read <= 1.10, write <= 1.05, and on
// average <= 3 ms from a reply's last byte to the next request's first.
// The former floor with 50 ms of polling per exchange is printed beside it.
//
//   build/bench/pages_rw_bench [runs]
//
// Measured from the toolbar click to the worker's mailbox back at idle.
#include "../tests/e2e/PagesHelpers.h"
#include "ProtocolFloor.h"

#include <QApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using protocol_floor::Floor;
constexpr double kBytesPerSecond = protocol_floor::kLineBytesPerSecond;

Floor FloorOf(const QList<t3sim::WireLog::Entry> &log)
{
    return protocol_floor::FloorOf(log, t3sim::WireLog::Direction::FromTool,
                                   t3sim::WireLog::Direction::Note);
}

struct Run {
    double ms;
    Floor floor;
};

bool Measure(E2EHarness &h, QAction *action, Run &run)
{
    h.sim->clearWireLog();
    h.messages.clear();
    QElapsedTimer t;
    t.start();
    action->trigger();
    if (pages_e2e::WorkerIdle(h))
        return false;
    // The window's own loop sleeps until an event comes, so the worker's
    // calls onto the window thread are served at once; the timer only makes
    // the loop look at the mailbox.
    QTimer tick;
    tick.start(1);
    while (!pages_e2e::WorkerIdle(h)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (t.elapsed() > 120000)
            return false;
    }
    tick.stop();
    run.ms = t.nsecsElapsed() / 1e6;
    run.floor = FloorOf(h.sim->wireLog());
    if (qEnvironmentVariableIsSet("T3_BENCH_DUMP"))
        std::fputs(h.sim->wireLogDump().constData(), stderr);
    // Let the window apply the closing message before the next run.
    return E2EHarness::WaitFor([&] { return !h.messages.isEmpty(); }, 5000);
}

void Report(const char *what, std::vector<Run> runs)
{
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.ms / a.floor.ms < b.ms / b.floor.ms; });
    const Run &m = runs[runs.size() / 2];
    const Floor &f = m.floor;
    const double span = double(f.lastByteMs - f.firstByteMs);
    std::printf("%s: %.0f ms, wire floor %.0f ms (%d exchanges, %lld request bytes, %lld "
                "reply bytes), ratio %.3f  [best %.3f, worst %.3f of %zu]\n",
                what, m.ms, f.ms, f.exchanges, static_cast<long long>(f.requestBytes),
                static_cast<long long>(f.replyBytes), m.ms / f.ms,
                runs.front().ms / runs.front().floor.ms, runs.back().ms / runs.back().floor.ms,
                runs.size());
    std::printf("    with 50 ms polling per exchange (former floor %.0f ms): ratio %.3f\n", f.oldMs,
                m.ms / f.oldMs);
    std::printf("    on the wire %.0f ms; before the first byte and after the last %.0f ms; "
                "between a reply and the next request %.1f ms on average\n",
                span, m.ms - span, f.AverageGapMs());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    E2EHarness h;
    h.waitRegistration = false;
    t3sim::TrackerConfig tc = h.sim->trackerConfig();
    tc.bytesPerSecond = int(kBytesPerSecond);
    h.sim->setTrackerConfig(tc);
    TformMain &w = h.Window();
    pages_e2e::BusyWatch busy;
    busy.Install(h);
    h.Connect();
    if (!h.Connected() || !busy.WaitReady()) {
        std::fprintf(stderr, "no session with the simulator\n");
        return 1;
    }
    // Keep-alive polls while idle are no part of either operation.
    w.Session()->Controller()->PollSuspended = true;

    std::vector<Run> reads, writes;
    for (int i = 0; i < runs; ++i) {
        Run r{};
        if (!Measure(h, w.tbtnReadAll, r)) {
            std::fprintf(stderr, "read all did not finish\n");
            return 1;
        }
        reads.push_back(r);
        if (!Measure(h, w.tbtnWriteAll, r)) {
            std::fprintf(stderr, "write all did not finish\n");
            return 1;
        }
        writes.push_back(r);
    }
    std::printf("pages read/write against the simulator at %.0f bytes/s, median of %d runs\n",
                kBytesPerSecond, runs);
    Report("read all pages ", reads);
    Report("write all pages", writes);
    w.tbtnDisconnect->trigger();
    return 0;
}
