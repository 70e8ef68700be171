/*
 * Builds the Windows list of COM ports. Present devices of the ports class come first, with the
 * name Windows shows for them. The SERIALCOMM map then adds only names not already found, so a
 * description is never overwritten. Each entry is "NAME:" plus the description without its
 * repeated "(COMn)", and the list is ordered by port number.
 */
#include "PortEnum.h"

#include <QMap>
#include <QRegularExpression>
#include <algorithm>

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

namespace
{
// The "Ports (COM & LPT)" device class.
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Reads a REG_SZ value and trims it. An error, another type, or a value too long for the buffer
// gives an empty string.
QString RegistryString(HKEY key, const wchar_t *value)
{
    wchar_t buf[256];
    // One wchar_t is held back so the terminator written below always fits, even when the stored
    // string has none.
    DWORD size = sizeof buf - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(buf), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return QString();
    buf[size / sizeof(wchar_t)] = 0;
    return QString::fromWCharArray(buf).trimmed();
}

// A case-sensitive prefix test: "COM3" passes, while "LPT1" and "com3" do not.
bool IsComName(const QString &name)
{
    return name.startsWith(QLatin1String("COM"));
}

// Ports with a device node, with the name Windows shows for them.
void AddDevicePorts(QMap<QString, QString> &ports)
{
    const HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA dev{};
    dev.cbSize = sizeof dev;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &dev); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const QString name = RegistryString(key, L"PortName");
        RegCloseKey(key);
        if (!IsComName(name))
            continue; // a printer port of the same class
        wchar_t friendly[256] = {};
        // When there is no friendly name, the port is still listed, with an empty description.
        if (SetupDiGetDeviceRegistryPropertyW(set, &dev, SPDRP_FRIENDLYNAME, nullptr,
                                              reinterpret_cast<BYTE *>(friendly),
                                              sizeof friendly - sizeof(wchar_t), nullptr))
            ports[name] = QString::fromWCharArray(friendly).trimmed();
        else
            ports.insert(name, QString());
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Every port the serial drivers have registered, with or without a device
// node (virtual ports, and the ports of an emulator).
void AddSerialMapPorts(QMap<QString, QString> &ports)
{
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t value[256];
        // Both lengths are in-out and are overwritten by each call, so they are reset every round.
        // valueLen counts characters and dataSize counts bytes.
        DWORD valueLen = 256;
        wchar_t data[64];
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, value, &valueLen, nullptr, &type,
                                     reinterpret_cast<BYTE *>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        // An entry that fails, for example data longer than 63 characters, or that is not a
        // string, is skipped and enumeration goes on.
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataSize / sizeof(wchar_t)] = 0;
        const QString name = QString::fromWCharArray(data).trimmed();
        if (IsComName(name) && !ports.contains(name))
            ports.insert(name, QString());
    }
    RegCloseKey(key);
}

int PortNumber(const QString &entry)
{
    // "COM10: USB" gives 10, and a bare "COM" gives 0, so it sorts first.
    return PortNameOf(entry).mid(3).toInt();
}
} // namespace

QStringList EnumSerialPorts()
{
    QMap<QString, QString> found;
    AddDevicePorts(found);
    AddSerialMapPorts(found);
    QStringList ports;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // "USB Serial Port (COM3)" repeats the name the entry starts with.
        QString friendly = it.value();
        friendly.remove(QRegularExpression(QStringLiteral("\\s*\\(") + it.key() +
                                           QStringLiteral("\\)$")));
        ports << (friendly.isEmpty() ? it.key() + QLatin1Char(':')
                                     : it.key() + QStringLiteral(": ") + friendly);
    }
    // COM2 before COM10.
    std::stable_sort(ports.begin(), ports.end(), [](const QString &a, const QString &b) {
        // The sort is stable, so entries with an equal number keep the QMap's alphabetical order.
        return PortNumber(a) < PortNumber(b);
    });
    return ports;
}
