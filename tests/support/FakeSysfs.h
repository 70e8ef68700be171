#pragma once
// A folder laid out like the parts of /sys and /dev the port list reads, so
// adapters can be plugged in and out by a test.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class FakeSysfs
{
  public:
    struct Usb {
        QString manufacturer, product, serial;
        QString vendorId = QStringLiteral("0403"), productId = QStringLiteral("6001");
    };

    QString Root() const { return dir_.path(); }

    // A tty hanging off a USB device (what the usb-serial and cdc-acm
    // drivers make): class entry, device link, USB attributes, /dev node.
    void PlugUsb(const QString &tty, const Usb &usb, int bus = 1)
    {
        const QString device =
            Path(QStringLiteral("sys/devices/pci0000:00/usb%1/%1-%2").arg(bus).arg(++ports_));
        WriteAttr(device, "idVendor", usb.vendorId);
        WriteAttr(device, "idProduct", usb.productId);
        if (!usb.manufacturer.isEmpty())
            WriteAttr(device, "manufacturer", usb.manufacturer);
        if (!usb.product.isEmpty())
            WriteAttr(device, "product", usb.product);
        if (!usb.serial.isEmpty())
            WriteAttr(device, "serial", usb.serial);
        const QString port = device + QStringLiteral("/%1-%2:1.0/").arg(bus).arg(ports_) + tty;
        AddTty(tty, port);
    }

    // A tty without USB: a UART on the board; uartType 0 means no chip.
    void PlugBoardUart(const QString &tty, int uartType)
    {
        const QString port = Path(QStringLiteral("sys/devices/pnp0/00:0%1").arg(++ports_));
        AddTty(tty, port);
        WriteAttr(Path(QStringLiteral("sys/class/tty/") + tty), "type", QString::number(uartType));
    }

    // A virtual terminal: a class entry but no device.
    void AddVirtual(const QString &tty)
    {
        QDir().mkpath(Path(QStringLiteral("sys/class/tty/") + tty));
        Touch(Path(QStringLiteral("dev/") + tty));
    }

    void LinkById(const QString &name, const QString &tty)
    {
        QDir().mkpath(Path(QStringLiteral("dev/serial/by-id")));
        QFile::link(QStringLiteral("../../") + tty,
                    Path(QStringLiteral("dev/serial/by-id/") + name));
    }

    void Unplug(const QString &tty)
    {
        QDir byId(Path(QStringLiteral("dev/serial/by-id")));
        for (const QString &link : byId.entryList(QDir::System | QDir::Files))
            if (QFileInfo(byId.filePath(link)).symLinkTarget().endsWith(QLatin1Char('/') + tty))
                QFile::remove(byId.filePath(link));
        QDir(Path(QStringLiteral("sys/class/tty/") + tty)).removeRecursively();
        QFile::remove(Path(QStringLiteral("dev/") + tty));
    }

    QString Path(const QString &rel) const { return dir_.filePath(rel); }

  private:
    void AddTty(const QString &tty, const QString &portDir)
    {
        QDir().mkpath(portDir);
        const QString cls = Path(QStringLiteral("sys/class/tty/") + tty);
        QDir().mkpath(cls);
        QFile::link(portDir, cls + QStringLiteral("/device"));
        Touch(Path(QStringLiteral("dev/") + tty));
    }

    static void Touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
    }

    static void WriteAttr(const QString &dir, const char *name, const QString &value)
    {
        QDir().mkpath(dir);
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(value.toUtf8() + '\n');
    }

    QTemporaryDir dir_;
    int ports_ = 0;
};
