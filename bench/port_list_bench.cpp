// What the connection dialog's port list costs the interface thread: it is
// read twice a second while the dialog is open.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

#include "../tests/support/FakeSysfs.h"
#include "platform/PortEnum.h"
#include "platform/PortEnumSysfs.h"

namespace
{
// Average microseconds per call over calls runs, timed around the whole loop. The list sizes are
// summed into n so that each result is used; n stays non-negative here, so the first branch is the
// one returned.
template <typename F> double MicrosecondsPerCall(F f, int calls)
{
    const auto start = std::chrono::steady_clock::now();
    int n = 0;
    for (int i = 0; i < calls; ++i)
        n += f().size();
    const auto us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return n >= 0 ? us / calls : 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = 2000;
    // This machine's list is read once for its count, then timed over 2000 calls.
    const QStringList system = EnumSerialPorts();
    std::printf("this machine: %d ports, %.1f us a read\n", int(system.size()),
                MicrosecondsPerCall(EnumSerialPorts, calls));

    FakeSysfs fs;
    // Builds a fake sysfs tree with 32 board UARTs, ttyS0 to ttyS31.
    for (int i = 0; i < 32; ++i)
        fs.PlugBoardUart(QStringLiteral("ttyS%1").arg(i), i < 2 ? 4 : 0);
    for (int i = 0; i < 8; ++i) {
        // Eight USB adapters, each with a by-id link naming its ttyUSB node, so the enumerator
        // also meets these links.
        fs.PlugUsb(QStringLiteral("ttyUSB%1").arg(i),
                   {"FTDI", "FT232R USB UART", QStringLiteral("A5%1").arg(i)});
        fs.LinkById(QStringLiteral("usb-FTDI_FT232R_USB_UART_A5%1-if00-port0").arg(i),
                    QStringLiteral("ttyUSB%1").arg(i));
    }
    // Reads from the fake tree's root; it is called once for the entry count and then timed like
    // the real list.
    const auto fake = [&] { return EnumSysfsSerialPorts(fs.Root()); };
    std::printf("32 legacy UARTs and 8 USB adapters with by-id names: %d entries, %.1f us a read\n",
                int(fake().size()), MicrosecondsPerCall(fake, calls));
    return 0;
}
