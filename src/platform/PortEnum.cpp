/*
 * Lists the serial ports that sysfs and /dev show under "/", adds the simulator's links that
 * exist, and returns one sorted list.
 */
#include "PortEnum.h"

#include <QFileInfo>

#include "PortEnumSysfs.h"

QString DefaultSimulatorLink()
{
    return QStringLiteral("/tmp/t3sim-tty");
}

QStringList EnumSerialPorts()
{
    QStringList ports = EnumSysfsSerialPorts(QStringLiteral("/"));
    // The simulator's modems: its link, then the link's name followed by 2, 3, ...
    const QString sim = DefaultSimulatorLink();
    for (int i = 1; i <= 16; ++i) {
        const QString link = i == 1 ? sim : sim + QString::number(i);
        // A missing numbered link ends the probe, but a missing first link does not.
        if (QFileInfo::exists(link))
            ports << link + QLatin1Char(':');
        else if (i > 1)
            break;
    }
    ports.sort();
    return ports;
}
