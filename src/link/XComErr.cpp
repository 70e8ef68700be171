/*
 * Implements EDeviceError, a port failure that carries a numeric code, an English message built
 * from a code table, and a fault category. Make, CannotOpenDevice and System all start from
 * Text(code) and differ in what they add around it. Explained then puts the Russian explanation
 * chosen by the fault in front of that message.
 */
#include "XComErr.h"

// The message is kept twice: converted to std::string for what(), and as the QString that Message
// returns.
EDeviceError::EDeviceError(int code, const QString &message, TPortFault fault)
    : std::runtime_error(message.toStdString()), code_(code), message_(message), fault_(fault)
{
}

QString EDeviceError::Explanation() const
{
    // None gives an empty explanation, so Explained shows the message alone. Other leaves the
    // switch for the code-based wording below.
    switch (fault_) {
    case TPortFault::None:
        return QString();
    case TPortFault::Busy:
        return QStringLiteral("Порт занят: его уже открыла другая программа");
    case TPortFault::Absent:
        return QStringLiteral("Порт не найден: устройство не подключено или имя порта неверно");
    case TPortFault::NoAccess:
        return QStringLiteral("Нет прав на доступ к порту");
    case TPortFault::Gone:
        return QStringLiteral("Порт закрыт или устройство отключено");
    case TPortFault::Other:
        break;
    }
    // For an Other fault, CannotOpen (65535) gets the not-opening wording and any other code a
    // general exchange error.
    return code_ == CannotOpen ? QStringLiteral("Порт не открывается")
                               : QStringLiteral("Ошибка обмена через порт");
}

QString EDeviceError::Explained(const QString &separator) const
{
    const QString why = Explanation();
    // With an explanation X, separator " " and message M, the result is "X. M".
    return why.isEmpty() ? message_ : why + u'.' + separator + message_;
}

QString EDeviceError::Text(int code)
{
    // Codes without an entry, such as 8 or 9, which the enum skips, give an empty text.
    switch (code) {
    case NotOpened:
        return QStringLiteral("Device not opened.");
    case AlreadyOpened:
        return QStringLiteral("Device is allready opened.");
    case LineSettings:
        return QStringLiteral("Unable to update device control block.");
    case SendLocked:
        return QStringLiteral("Device locked. Cannot perform send operations.");
    case ReadLocked:
        return QStringLiteral("Device locked. Cannot perform read operations.");
    case Buffers:
        return QStringLiteral("Unable to update IO buffers.");
    case Timeouts:
        return QStringLiteral("Unable to update Timeouts.");
    case ReadFailed:
        return QStringLiteral("Unable to read from port.");
    case WriteFailed:
        return QStringLiteral("Unable to write to port.");
    case RtsFailed:
        return QStringLiteral("Unable to switch the RTS line.");
    case CannotOpen:
        return QStringLiteral("Cannot open device %s");
    default:
        return QString();
    }
}

EDeviceError EDeviceError::Make(int code)
{
    return EDeviceError(code, Text(code));
}

EDeviceError EDeviceError::CannotOpenDevice(const QString &deviceName, const QString &hint,
                                            TPortFault fault)
{
    // The %s placeholder takes the device name, so "COM3" gives "Cannot open device COM3". A
    // non-empty hint is appended after a newline.
    QString text = Text(CannotOpen).replace(QLatin1String("%s"), deviceName);
    if (!hint.isEmpty())
        text += QLatin1Char('\n') + hint;
    return EDeviceError(CannotOpen, text, fault);
}

EDeviceError EDeviceError::System(int code, const QString &kind, int systemCode,
                                  const QString &systemText, TPortFault fault)
{
    // The multi-argument arg fills all four places in one pass, so a % inside the system text is
    // not expanded again. Code 10, kind "errno", number 5 and text "I/O error" give "Unable to
    // read from port. (errno 5: I/O error)".
    return EDeviceError(code,
                        QStringLiteral("%1 (%2 %3: %4)")
                            .arg(Text(code), kind, QString::number(systemCode), systemText),
                        fault);
}
