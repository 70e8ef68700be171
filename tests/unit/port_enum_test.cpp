#include <gtest/gtest.h>

#include "FakeSysfs.h"
#include "platform/PortEnum.h"
#include "platform/PortEnumSysfs.h"

namespace
{
const QString kFtdiById = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";

TEST(PortEnum, NamesAndDescriptionsFromSysfs)
{
    FakeSysfs fs;
    fs.PlugUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A50285BI"});
    // The product already names its maker.
    fs.PlugUsb("ttyACM0", {"Trevalo", "Trevalo-3 USB", "", "1d6b", "0104"});
    // Nothing but the ids.
    fs.PlugUsb("ttyUSB1", {"", "", "", "1a86", "7523"});
    // A device's own text is shown printable and bounded.
    fs.PlugUsb("ttyUSB2", {"Odd\tMaker\x01", QString(100, 'p'), "S N"});
    fs.PlugBoardUart("ttyS0", 4);
    fs.PlugBoardUart("ttyS1", 0); // no chip behind it
    fs.AddVirtual("tty1");
    fs.LinkById(kFtdiById, "ttyUSB0");
    fs.LinkById("usb-Gone_Cable_X1-if00-port0", "ttyUSB9"); // stale link
    fs.LinkById("usb-Odd:Name-if00", "ttyUSB1");            // a colon cannot be offered

    const QStringList expected = {
        "/dev/serial/by-id/" + kFtdiById + ": FTDI FT232R USB UART (A50285BI), now /dev/ttyUSB0",
        "/dev/ttyACM0: Trevalo-3 USB",
        "/dev/ttyS0:",
        "/dev/ttyUSB0: FTDI FT232R USB UART (A50285BI)",
        "/dev/ttyUSB1: USB 1a86:7523",
        "/dev/ttyUSB2: Odd Maker " + QString(64, 'p') + " (S N)",
    };
    const QStringList ports = EnumSysfsSerialPorts(fs.Root());
    EXPECT_EQ(ports, expected);

    // What opens the port is the path before the first colon, whatever the
    // description holds (ids carry a colon of their own).
    const QStringList names = {"/dev/serial/by-id/" + kFtdiById,
                               "/dev/ttyACM0",
                               "/dev/ttyS0",
                               "/dev/ttyUSB0",
                               "/dev/ttyUSB1",
                               "/dev/ttyUSB2"};
    ASSERT_EQ(ports.size(), names.size());
    for (int i = 0; i < ports.size(); ++i)
        EXPECT_EQ(PortNameOf(ports[i]), names[i]);
}

TEST(PortEnum, PortWithoutDeviceNodeOrTreeIsNotOffered)
{
    FakeSysfs fs;
    fs.PlugUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A1"});
    QFile::remove(fs.Path("dev/ttyUSB0")); // sysfs of the host, /dev of a container
    EXPECT_TRUE(EnumSysfsSerialPorts(fs.Root()).isEmpty());
    EXPECT_TRUE(EnumSysfsSerialPorts(fs.Path("nothing-here")).isEmpty());
    EXPECT_EQ(SysfsPortDescription(fs.Root(), "ttyUSB7"), QString());
}

TEST(PortEnum, PlugAndUnplug)
{
    FakeSysfs fs;
    fs.PlugUsb("ttyUSB0", {"FTDI", "FT232R USB UART", "A1"});
    fs.LinkById("usb-FTDI_A1", "ttyUSB0");
    EXPECT_EQ(EnumSysfsSerialPorts(fs.Root()).size(), 2);
    fs.Unplug("ttyUSB0");
    EXPECT_TRUE(EnumSysfsSerialPorts(fs.Root()).isEmpty());
}
} // namespace
