// Connect time against its fixed floor, and the CPU an idle session costs.
//   session_bench [idle-seconds]   (default 60)
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

#include "E2EHarness.h"
#include "ProtocolFloor.h"

namespace
{
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? atoi(argv[1]) : 60;

    E2EHarness h;
    h.waitRegistration = true;
    h.Window();
    QElapsedTimer t;
    t.start();
    h.Connect();
    const double connectMs = t.elapsed();
    if (!h.Connected()) {
        fprintf(stderr, "connect failed\n");
        return 1;
    }
    // Wire floor: the RTS pulse's two 1000 ms holds and every byte sent at
    // 2 ms; the modem answers at once. (The 100 ms pause before a connect
    // belongs to the reconnect without the dialog, not to this one.)
    qint64 bytes = 0;
    int exchanges = 0;
    for (const QByteArray &line : h.sim->linesReceived()) {
        bytes += line.size() + 2;
        ++exchanges;
    }
    const double floorMs = protocol_floor::WireMs(bytes, 0, 2 * protocol_floor::kHoldMs);
    const double floorPollMs = floorMs + exchanges * protocol_floor::kOldPollMs;
    printf("connect: %.0f ms, %d exchanges, %lld bytes sent\n", connectMs, exchanges,
           static_cast<long long>(bytes));
    printf("connect / wire floor (RTS 2 s + 2 ms per byte): %.3f (floor %.0f ms)\n",
           connectMs / floorMs, floorMs);
    printf("connect / former floor with 50 ms polling per exchange: %.3f (floor %.0f ms)\n",
           connectMs / floorPollMs, floorPollMs);

    const double cpu0 = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < idleSeconds * 1000)
        QTest::qWait(200);
    const double cpu = CpuSeconds() - cpu0;
    printf("idle connected %d s: CPU %.3f s = %.2f %% of one core (tool and simulator together)\n",
           idleSeconds, cpu, 100.0 * cpu / (idle.elapsed() / 1000.0));
    h.Window().tbtnDisconnect->trigger();
    return 0;
}
