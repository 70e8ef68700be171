// One tracker command exchanged against a peer that answers at once, compared
// with the wire floor: bytes x 2 ms + the reply's arrival, with no term for
// noticing it (target <= 1.03). The former floor with 50 ms of polling is
// printed beside it.
#include "ProtocolFloor.h"
#include "PtyPeer.h"
#include "link/ComPortWorker.h"
#include "link/ModemWorker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

// Milliseconds from the steady clock as a double, so differences between calls keep
// sub-millisecond detail and are unaffected by changes to the wall clock.
static double nowMs()
{
    using namespace std::chrono;
    return duration_cast<duration<double, std::milli>>(steady_clock::now().time_since_epoch())
        .count();
}

int main()
{
    PtyPeer peer;
    // Written by the peer's line handler and read after each Exchange returns, so they are
    // atomics; both are steady-clock microseconds.
    std::atomic<int64_t> lastByteUs{0}, answeredUs{0};
    peer.OnLine([&](const QByteArray &) {
        const auto a = peer.Arrivals();
        // The timestamp of the request's last arrived byte; answeredUs minus this is the peer's
        // reply delay, which the floor counts as the reply's arrival.
        lastByteUs = a.back().us;
        answeredUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
        return PtyPeer::Reply{">0050\r\nOK\r\n", 0};
    });
    TComPortWorker port(peer.Path(), nullptr);
    port.Open();
    TModemWorker modem(&port, QString(), false, nullptr, false);

    const QString command = QStringLiteral("+object");
    // The command plus its line ending: 7 + 2 = 9 bytes, so paced below is 9 x 2 = 18 ms.
    const int bytes = command.size() + 2;
    const int runs = 30;
    std::vector<double> took, arrival;
    for (int i = 0; i < runs; ++i) {
        QString reply;
        const double start = nowMs();
        // A single failed exchange ends the bench with status 1, so every figure comes from all 30
        // runs.
        if (!modem.Exchange(command, reply, QStringLiteral("OK"), 1, 4500, true)) {
            std::printf("exchange failed\n");
            return 1;
        }
        took.push_back(nowMs() - start);
        arrival.push_back((answeredUs - lastByteUs) / 1000.0);
    }
    std::sort(took.begin(), took.end());
    std::sort(arrival.begin(), arrival.end());
    // Both lists are sorted on their own, so index 15 of 30 takes each median separately, possibly
    // from different runs.
    const double median = took[runs / 2];
    const double reply = arrival[runs / 2];
    const double paced = bytes * protocol_floor::kMsPerRequestByte;
    const double floor = paced + reply;
    // One exchange, so the former floor adds exactly one 50 ms poll.
    const double oldFloor = floor + protocol_floor::kOldPollMs;
    std::printf(
        "exchange \"+object\" -> \">0050 OK\", %d runs, median %.2f ms (min %.2f, max %.2f)\n",
        runs, median, took.front(), took.back());
    std::printf("wire floor: %d bytes x 2 ms = %.1f ms + reply arrival %.2f ms = %.2f ms\n", bytes,
                paced, reply, floor);
    std::printf("ratio to the wire floor: %.3f (target <= 1.03)\n", median / floor);
    std::printf("ratio to the former floor with 50 ms polling (%.2f ms): %.3f\n", oldFloor,
                median / oldFloor);
    return 0;
}
