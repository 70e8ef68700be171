#pragma once
#include <QString>
#include <stdexcept>

#include "platform/SerialBackend.h"

// Port failures of the serial driver: a numeric code and an English text.
class EDeviceError : public std::runtime_error
{
  public:
    enum : int {
        NotOpened = 1,
        AlreadyOpened = 2,
        LineSettings = 3,
        SendLocked = 4,
        ReadLocked = 5,
        Buffers = 6,
        Timeouts = 7,
        ReadFailed = 10,
        WriteFailed = 11,
        RtsFailed = 12,
        CannotOpen = 65535,
    };

    EDeviceError(int code, const QString &message, TPortFault fault = TPortFault::None);

    int Code() const { return code_; }
    int ErrorCode() const { return code_; }
    QString Message() const { return message_; }
    TPortFault Fault() const { return fault_; }
    // What happened, in Russian, without the system's words ("Порт закрыт
    // или устройство отключено"); empty for the driver's own states.
    QString Explanation() const;
    // The explanation, a period, separator, then the message kept for the
    // expert; the message alone when there is no explanation.
    QString Explained(const QString &separator) const;

    // The table text of a code ("Device not opened." for 1).
    static QString Text(int code);
    // A code raised with its text as it stands.
    static EDeviceError Make(int code);
    // Code 65535 for a device name; a hint from the system (how to get
    // access) follows on a line of its own.
    static EDeviceError CannotOpenDevice(const QString &deviceName, const QString &hint = {},
                                         TPortFault fault = TPortFault::None);
    // The system form: "<text> (<kind> <errno>: <system text>)".
    static EDeviceError System(int code, const QString &kind, int systemCode,
                               const QString &systemText, TPortFault fault = TPortFault::None);

  private:
    int code_;
    QString message_;
    TPortFault fault_;
};
