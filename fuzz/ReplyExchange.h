#pragma once
#include "device/ModemExchange.h"

// A tracker whose every reply is the same text (the fuzz input).
class ReplyExchange : public IModemExchange
{
  public:
    QString reply;
    bool Exchange(const QString &, QString &out, const QString &, int, int, bool) override
    {
        out = reply;
        return true;
    }
    bool ExchangeHex(const QString &, QString &out, const QString &, int, int) override
    {
        out = reply;
        return true;
    }
};
