// A page of 32 track records ("Назад", none cached) against the simulated
// tracker, replies paced at 1920 bytes/s (19200 baud), as a ratio to its
// protocol floor: request bytes x 2 ms + reply bytes at 1920 bytes/s + one
// answer poll (50 ms) per command. Target: ratio <= 1.05.
//
//   build/bench/history_bench [pages]
//
// Measured from the click to the window showing the last row.
#include "../tests/e2e/HistoryHelpers.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/ModemWorker.h"

namespace
{
constexpr double kBytesPerSecond = 1920;
constexpr double kMsPerRequestByte = 2;

bool WorkerIdleNow(history_e2e::HistorySession &s)
{
    return history_e2e::WorkerIdle(s.h) && !s.busy.busy;
}

struct Run {
    double ms = 0;
    double floorMs = 0;
    qint64 requestBytes = 0, replyBytes = 0;
    int commands = 0;
};
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    t3sim::HistoryFill fill;
    fill.writePointer = 0x4000;
    history_e2e::HistorySession s(fill);
    t3sim::TrackerConfig tc = s.h.sim->trackerConfig();
    tc.bytesPerSecond = int(kBytesPerSecond);
    tc.replyDelayMs = 0;
    s.h.sim->setTrackerConfig(tc);
    if (!s.h.Connected() || !s.Read(120000) || s.Addresses().size() != 32) {
        std::fprintf(stderr, "no first page from the simulator\n");
        return 1;
    }

    std::vector<Run> runs;
    for (int i = 0; i < pages; ++i) {
        Run r;
        if (!s.Settle(30000)) {
            std::fprintf(stderr, "the worker stays busy\n");
            return 1;
        }
        s.h.sim->clearWireLog();
        QElapsedTimer t;
        t.start();
        s.page->RzToolButton1->click();
        // Served without the test helpers' 10 ms naps, so the figure is the
        // tool's and not the waiting loop's.
        QTest::qWait(1);
        while (!(WorkerIdleNow(s) && s.page->lv1->topLevelItemCount() == 32 &&
                 s.h.Window().OutArray()->Peek() == 0)) {
            if (t.elapsed() > 120000) {
                std::fprintf(stderr, "page %d did not arrive\n", i + 1);
                return 1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(200);
        }
        r.ms = t.nsecsElapsed() / 1e6;
        if (qEnvironmentVariableIsSet("T3_BENCH_TRACE")) {
            const auto log = s.h.sim->wireLog();
            if (!log.isEmpty())
                std::printf("wire: first %lld ms, last %lld ms after the first, %zu entries\n",
                            static_cast<long long>(log.first().ms),
                            static_cast<long long>(log.last().ms - log.first().ms),
                            size_t(log.size()));
        }
        r.requestBytes = s.h.sim->bytesReceived().size();
        r.replyBytes = s.h.sim->bytesSent().size();
        r.commands = int(s.Commands().size());
        r.floorMs = r.requestBytes * kMsPerRequestByte + r.replyBytes * 1000.0 / kBytesPerSecond +
                    r.commands * double(TModemWorker::PollMs);
        runs.push_back(r);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.ms / a.floorMs < b.ms / b.floorMs; });
    const Run &m = runs[runs.size() / 2];
    std::printf("page of 32 records: %.0f ms, floor %.0f ms (%lld request bytes, %lld reply bytes, "
                "%d command), ratio %.3f  [best %.3f, worst %.3f of %zu]\n",
                m.ms, m.floorMs, static_cast<long long>(m.requestBytes),
                static_cast<long long>(m.replyBytes), m.commands, m.ms / m.floorMs,
                runs.front().ms / runs.front().floorMs, runs.back().ms / runs.back().floorMs,
                runs.size());
    return 0;
}
