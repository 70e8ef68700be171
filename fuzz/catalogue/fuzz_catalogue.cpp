// Every settings read of the catalogue against a tracker whose reply is the
// fuzz input (Windows-1251 bytes, as the line delivers them).
#include "FuzzCheck.h"
#include "ReplyExchange.h"
#include "device/DevTrevalo.h"
#include "device/ModemExchange.h"
#include "platform/Cp1251.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ReplyExchange ex;
    // Every exchange of the device returns this same decoded text, so each read below parses the
    // one input.
    ex.reply = cp1251::toUnicode(FuzzBytes(data, size));
    TDevTrevalo dev(&ex);
    // The value every successful string read must return, and the text the decoders at the end are
    // run on.
    const QString value = TDevTrevalo::ParseValue(ex.reply);

    int n = -7;
    bool on = false;
    QString text;
    for (auto read :
         {&TDevTrevalo::ReadObject, &TDevTrevalo::ReadLatit, &TDevTrevalo::ReadLongit,
          &TDevTrevalo::ReadTimefix, &TDevTrevalo::ReadIpPort, &TDevTrevalo::ReadTimegpres,
          &TDevTrevalo::ReadPeriodgsm, &TDevTrevalo::ReadPeriodgps, &TDevTrevalo::ReadActivegsm,
          &TDevTrevalo::ReadDisp}) {
        // Reset before each read: -7 is below anything a successful read may yield, so a failed
        // read that wrote to n still breaks a check.
        n = -7;
        if ((dev.*read)(n))
            FUZZ_CHECK(n >= 0); // numbers above INT_MAX are refused, not wrapped
        else
            FUZZ_CHECK(n == -7); // a failed read leaves the value alone
    }
    if (dev.ReadPresstime(n))
        FUZZ_CHECK(n >= -2);
    // No property is checked for these reads; the input only has to get through them without a
    // crash or abort.
    for (auto read : {&TDevTrevalo::ReadTurn, &TDevTrevalo::ReadFixtrid, &TDevTrevalo::ReadGprsena,
                      &TDevTrevalo::ReadGprssms, &TDevTrevalo::ReadEnaing})
        (dev.*read)(on);
    for (auto read :
         {&TDevTrevalo::ReadGphone, &TDevTrevalo::ReadGapn, &TDevTrevalo::ReadGprsName,
          &TDevTrevalo::ReadGprsPswd, &TDevTrevalo::ReadIpAdr, &TDevTrevalo::ReadServPswd,
          &TDevTrevalo::ReadDontsleep, &TDevTrevalo::ReadActivetime}) {
        if ((dev.*read)(text))
            FUZZ_CHECK(text == value);
    }
    // Slots 0, 5, 10 and 15, spread over the 16.
    for (int slot = 0; slot < 16; slot += 5) {
        dev.ReadAlphon(slot, text);
        dev.ReadIng(slot, text);
    }
    bool i1 = false, i2 = false;
    dev.ReadZact(i1, i2);
    TDevTrevalo::FlagAct flags;
    if (dev.ReadFlagact(flags))
        FUZZ_CHECK(flags.mode >= 1 && flags.mode <= 256);
    TDevTrevalo::AlarmLogic logic;
    if (dev.ReadAllogic(logic))
        FUZZ_CHECK(logic.kind1 >= 0 && logic.kind1 <= 4 && logic.kind2 >= 0 && logic.kind2 <= 4);
    TDevTrevalo::EventFlags events;
    dev.ReadMflag(events);

    const int sleep = TDevTrevalo::DecodeDontsleep(value);
    FUZZ_CHECK(sleep >= 0 && sleep <= 3);
    int index = -1;
    if (TDevTrevalo::DecodeActivetime(value, index))
        FUZZ_CHECK(index >= 0 && index < TDevTrevalo::ActivetimeCodes().size());
    // A decoded number, encoded again at the value's own width, must give back the value, case
    // aside; for example, digits that differ only in letter case both pass.
    unsigned u = 0;
    if (TDevTrevalo::DecodeHex(value, u))
        FUZZ_CHECK(TDevTrevalo::EncodeHex(u, value.size()).compare(value, Qt::CaseInsensitive) ==
                   0);
    // Likewise a decoded switch must encode back to the same text, ignoring case.
    bool sw = false;
    if (TDevTrevalo::DecodeSwitch(value, sw))
        FUZZ_CHECK(TDevTrevalo::EncodeSwitch(sw).compare(value, Qt::CaseInsensitive) == 0);
    return 0;
}
