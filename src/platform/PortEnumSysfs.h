#pragma once
#include <QString>
#include <QStringList>

// Linux: the serial ports a sysfs and /dev tree shows, under root ("/" for
// the system; tests point it at a folder laid out the same way). Each entry
// is the device path, ":", and what sysfs says of a USB adapter, e.g.
// "/dev/ttyUSB0: FTDI FT232R USB UART (A50285BI)"; the stable names under
// /dev/serial/by-id are offered too. Paths in the entries are the system's,
// never prefixed by root. Sorted.
QStringList EnumSysfsSerialPorts(const QString &root);

// What sysfs says of the USB device a tty hangs off: manufacturer, product
// and serial number; empty when the tty is no USB adapter.
QString SysfsPortDescription(const QString &root, const QString &ttyName);
