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
    const QString sim = DefaultSimulatorLink();
    if (QFileInfo::exists(sim))
        ports << sim + QLatin1Char(':');
    ports.sort();
    return ports;
}
