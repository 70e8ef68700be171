// A full firmware update with built-in image 1 (615 blocks) against the
// simulated loader, replies paced at 1920 bytes/s (19200 baud), as a ratio to
// its protocol floor: every byte the tool sends x 2 ms + the loader's replies
// at 1920 bytes/s. Target: ratio <= 1.02.
//
//   build/bench/update_bench
//
// Measured from the update button to the window's success, without the
// fixed wait while the tracker reprograms itself.
#include "E2EHarness.h"

#include <QApplication>

#include <cstdio>

#include "update/FirmwareImage.h"
#include "update/fUpdateIns.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    E2EHarness h;
    auto c = h.sim->trackerConfig();
    c.version = "REV 07.600.060";
    c.bytesPerSecond = 1920;
    h.sim->setTrackerConfig(c);
    TformUpdateIns &u = *h.Window().formUpdateIns;
    QStringList image2;
    LoadBuiltInImages(u.Image1, image2); // the harness withholds it from other tests
    u.ReprogramWaitMs = 0;
    h.Connect();
    if (!h.Connected() || !E2EHarness::WaitFor([&] { return u.isVisible(); }, 5000)) {
        std::fprintf(stderr, "no update offered\n");
        return 1;
    }
    const int blocks = int(u.Image1.size() - 1 + 7) / 8;
    h.sim->clearWireLog();
    QElapsedTimer t;
    t.start();
    u.btnUpdateVer->click();
    if (!E2EHarness::WaitFor([&] { return u.UpdateState == 3; }, 30 * 60 * 1000)) {
        std::fprintf(stderr, "update failed: %s\n", qPrintable(u.lbError->text()));
        return 1;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const qint64 sent = h.sim->bytesReceived().size();
    const qint64 replies = h.sim->bytesSent().size();
    const double floorMs = sent * 2.0 + replies * 1000.0 / 1920;
    // Where the time beyond the floor goes, from the simulator's time stamps:
    // sending each line, waiting for its answer to be taken, and the gap
    // from the answer to the next line.
    double sendMs = 0, answerMs = 0, gapMs = 0;
    qint64 lineStart = -1, lineEnd = -1, replyLast = -1;
    for (const auto &e : h.sim->wireLog()) {
        if (e.direction == t3sim::WireLog::Direction::FromTool) {
            if (lineStart < 0) {
                lineStart = e.ms;
                if (replyLast >= 0)
                    gapMs += e.ms - replyLast;
                replyLast = -1;
            }
            if (e.bytes.contains('\n')) {
                lineEnd = e.ms;
                sendMs += lineEnd - lineStart;
                lineStart = -1;
            }
        } else if (e.direction == t3sim::WireLog::Direction::ToTool) {
            if (lineEnd >= 0) {
                answerMs += e.ms - lineEnd;
                lineEnd = -1;
            }
            replyLast = e.ms;
        }
    }
    std::printf("  sending %.1f s (%.3f ms a byte), to the answer %.1f s, answer to next line "
                "%.1f s (%.1f ms a block)\n",
                sendMs / 1000, sendMs / sent, answerMs / 1000, gapMs / 1000, gapMs / blocks);
    std::printf("firmware update, %d blocks: %.1f s, floor %.1f s (%lld bytes sent x 2 ms + %lld "
                "reply bytes at 1920/s), ratio %.3f (target <= 1.02)\n",
                blocks, ms / 1000, floorMs / 1000, (long long)sent, (long long)replies,
                ms / floorMs);
    return 0;
}
