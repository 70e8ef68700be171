#include "PortEnumSysfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace
{
QString Under(const QString &root, const QString &path)
{
    return QDir::cleanPath(root + QLatin1Char('/') + path);
}

QString ReadAttribute(const QString &dir, const char *name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // A USB string is the device's own text: keep what the list and the
    // Windows-1251 ini can show, and no more than a line's worth.
    const QByteArray raw = f.read(256);
    QString out;
    for (char c : raw)
        out += (c >= 0x20 && c < 0x7F) ? QLatin1Char(c) : QLatin1Char(' ');
    return out.simplified().left(64);
}

// Legacy ttyS entries exist for every possible UART; only those with a
// detected chip (type other than 0) are real ports.
bool IsRealLegacyPort(const QString &sysDir)
{
    QFile type(sysDir + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return true;
    return type.readAll().trimmed() != "0";
}

// The part before the first colon is the name that opens the port, so a
// name holding a colon (or text the ini cannot keep) cannot be offered.
bool Offerable(const QString &path)
{
    for (QChar c : path)
        if (c == QLatin1Char(':') || c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false;
    return true;
}
} // namespace

QString SysfsPortDescription(const QString &root, const QString &ttyName)
{
    const QString sysRoot = Under(root, QStringLiteral("sys"));
    QString dir = QFileInfo(Under(root, QStringLiteral("sys/class/tty/") + ttyName +
                                            QStringLiteral("/device")))
                      .canonicalFilePath();
    // The USB device (the one with idVendor) is an ancestor of the tty's
    // interface.
    while (dir.startsWith(sysRoot + QLatin1Char('/')) &&
           !QFileInfo::exists(dir + QStringLiteral("/idVendor")))
        dir = QFileInfo(dir).path();
    if (!dir.startsWith(sysRoot + QLatin1Char('/')))
        return QString();
    const QString maker = ReadAttribute(dir, "manufacturer");
    const QString product = ReadAttribute(dir, "product");
    const QString serial = ReadAttribute(dir, "serial");
    QString text = product;
    if (!maker.isEmpty() && !product.startsWith(maker, Qt::CaseInsensitive))
        text = product.isEmpty() ? maker : maker + QLatin1Char(' ') + product;
    if (text.isEmpty())
        text = QStringLiteral("USB %1:%2")
                   .arg(ReadAttribute(dir, "idVendor"), ReadAttribute(dir, "idProduct"));
    if (!serial.isEmpty())
        text += QStringLiteral(" (%1)").arg(serial);
    return text;
}

QStringList EnumSysfsSerialPorts(const QString &root)
{
    QStringList ports;
    QHash<QString, QString> described; // tty name -> its description
    const QDir sys(Under(root, QStringLiteral("sys/class/tty")));
    const auto entries = sys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : entries) {
        const QString dir = sys.filePath(name);
        if (!QFileInfo::exists(dir + QStringLiteral("/device")) || !Offerable(name))
            continue;
        if (name.startsWith(QLatin1String("ttyS")) && !IsRealLegacyPort(dir))
            continue;
        // sysfs shows the devices of the whole machine; a container may lack
        // the node.
        if (!QFileInfo::exists(Under(root, QStringLiteral("dev/") + name)))
            continue;
        const QString description = SysfsPortDescription(root, name);
        described.insert(name, description);
        QString entry = QStringLiteral("/dev/") + name + QLatin1Char(':');
        if (!description.isEmpty())
            entry += QLatin1Char(' ') + description;
        ports << entry;
    }

    // The same cable keeps its by-id name in any socket.
    const QDir byId(Under(root, QStringLiteral("dev/serial/by-id")));
    const auto links = byId.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &link : links) {
        const QString tty = QFileInfo(QFileInfo(byId.filePath(link)).symLinkTarget()).fileName();
        if (!described.contains(tty) || !Offerable(link))
            continue;
        QString entry = QStringLiteral("/dev/serial/by-id/") + link + QLatin1Char(':');
        const QString description = described.value(tty);
        if (!description.isEmpty())
            entry += QLatin1Char(' ') + description + QLatin1Char(',');
        entry += QStringLiteral(" now /dev/") + tty;
        ports << entry;
    }
    ports.sort();
    return ports;
}
