#pragma once
#include <QString>
#include <chrono>
#include <functional>
#include <thread>

// The two exchange primitives the tracker protocol runs on. The session's
// modem worker provides them; unit tests put a scripted fake in its place.
class IModemExchange
{
  public:
    virtual ~IModemExchange() = default;
    virtual bool Exchange(const QString &command, QString &reply, const QString &expected,
                          int tries, int timeoutMs, bool log) = 0;
    virtual bool ExchangeHex(const QString &bytes, QString &reply, const QString &expected,
                             int tries, int timeoutMs) = 0;
    // Sleeps until the tracker's bytes are waiting or ms passes; true when
    // they are. The line wakes as bytes arrive; stand-ins without a line
    // just let the time pass.
    // While an answer arrives, observer is told the length of the reply so
    // far (worker thread); an empty observer stops it. Stand-ins ignore it.
    virtual void SetReplyObserver(std::function<void(int)> observer) { (void)observer; }
    virtual bool WaitForInput(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
};
