/*
 * Drives a modem through a TComPortWorker. Each exchange drains stale input, writes a command,
 * then polls the port until one of these happens: the expected result line arrives, an error line
 * arrives, a link-failure word arrives, a cancel comes, or the time-out passes. The modemtext
 * helpers judge reply text line by line, so a word inside data never counts. checkLinkFailure
 * throws TModemException on words such as BUSY or NO CARRIER, and errorReply counts consecutive
 * error replies and throws on the third. The cancel flag is the one value another thread changes;
 * every loop and pause checks it, and Cancel also wakes the port's wait.
 */
#include "ModemWorker.h"

#include "ComPortWorker.h"
#include "LogWriter.h"
#include "platform/Clock.h"
#include "platform/Cp1251.h"

#include <algorithm>

// These are static so that checkLinkFailure's word table can point at them. errorReply throws with
// TooManyErrors.
const QString TModemException::Busy = QStringLiteral("ОШИБКА! Линия занята(BUSY)!");
const QString TModemException::NoCarrier =
    QStringLiteral("ОШИБКА! Не могу установить соединение или оно разорвано(NO CARRIER)!");
const QString TModemException::NoDialtone =
    QStringLiteral("ОШИБКА! Нет сигнала в линии(NO DIALTONE)!");
const QString TModemException::Disconnect = QStringLiteral("ОШИБКА! Обрыв Соединения(DISCONNECT)!");
const QString TModemException::NoAnswer = QStringLiteral("ОШИБКА! Нет ответа(NO ANSWER)!");
const QString TModemException::TooManyErrors =
    QStringLiteral("ОШИБКА! Слишком много ошибока от модема!");

// The QString is kept beside the UTF-8 copy in the base, so Message() returns the text without
// converting back.
TModemException::TModemException(const QString &msg)
    : std::runtime_error(msg.toStdString()), message_(msg)
{
}

namespace modemtext
{

namespace
{
// Index where the first line (split at CR or LF; the last, unfinished line
// counts too) that satisfies match starts, or -1.
template <typename Match> qsizetype FindLine(const QString &text, Match match)
{
    // start runs up to text.size() inclusive, so a trailing empty segment is also handed to match.
    // Example: "OK\r\n" gives the lines "OK", "" (between CR and LF) and "". A matcher must
    // therefore reject empty lines.
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        // The segment is trimmed only for the test; the index returned is where the untrimmed
        // segment starts.
        if (match(QStringView(text).mid(start, end - start).trimmed()))
            return start;
        start = end + 1;
    }
    return -1;
}
} // namespace

bool HasResultLine(const QString &text, const QString &word)
{
    // Only CONNECT may carry a suffix. "CONNECT 9600" passes because the character right after the
    // word is a blank, while "CONNECTED" fails that test.
    const bool speedMayFollow = word.compare(QLatin1String("CONNECT"), Qt::CaseInsensitive) == 0;
    return FindLine(text, [&](QStringView line) {
               if (line.compare(word, Qt::CaseInsensitive) == 0)
                   return true;
               return speedMayFollow && line.size() > word.size() &&
                      line.startsWith(word, Qt::CaseInsensitive) && line[word.size()] == u' ';
           }) >= 0;
}

bool HasErrorLine(const QString &text)
{
    // Only the extended error forms may have text after the prefix, as in "+CME ERROR: 10". A
    // plain line such as "ERROR 5" does not count.
    return FindLine(text, [](QStringView line) {
               return line.compare(QLatin1String("ERROR"), Qt::CaseInsensitive) == 0 ||
                      line.startsWith(QLatin1String("+CME ERROR:"), Qt::CaseInsensitive) ||
                      line.startsWith(QLatin1String("+CMS ERROR:"), Qt::CaseInsensitive);
           }) >= 0;
}

qsizetype FindResultLine(const QString &text, const QString &word, Qt::CaseSensitivity cs)
{
    // Unlike HasResultLine there is no suffix allowance, and the caller picks the case rule.
    return FindLine(text, [&](QStringView line) { return line.compare(word, cs) == 0; });
}

bool IsSendable(const QString &command)
{
    for (QChar c : command) {
        const char16_t u = c.unicode();
        // This rejects C0 controls, DEL and the C1 range, so a command cannot carry its own CR or
        // LF. The Windows-1251 check then ensures WriteText has a byte for every character left.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return false;
    }
    return cp1251::encodable(command);
}

} // namespace modemtext

TModemWorker::TModemWorker(TComPortWorker *port, const QString &phone, bool waitForRegistration,
                           TLogWriter *log, bool ownsPort)
    : port_(port), ownsPort_(ownsPort), log_(log), phone_(phone),
      waitForRegistration_(waitForRegistration)
{
}

TModemWorker::~TModemWorker()
{
    // The port is deleted only when ownership was handed over. The catch keeps an exception from
    // the port's destructor from leaving this destructor.
    if (ownsPort_) {
        try {
            delete port_;
        } catch (...) {
        }
    }
}

void TModemWorker::Log(const QString &line)
{
    if (log_)
        log_->WriteLine(line);
}

bool TModemWorker::pause(int ms)
{
    // Counted in microseconds: a millisecond clock can end a pause up to a
    // millisecond early.
    const int64_t end = t3clock::MonotonicUs() + int64_t(ms) * 1000;
    for (;;) {
        if (cancel_)
            return false;
        const int64_t left = end - t3clock::MonotonicUs();
        if (left <= 0)
            return true;
        // Each sleep is at most 20 ms, so a Cancel is noticed within about that much. The
        // remaining microseconds are rounded up, so the last sleep never ends before end. Example:
        // 1500 µs left sleeps 2 ms.
        t3clock::SleepMs(static_cast<int>(std::min<int64_t>((left + 999) / 1000, 20)));
    }
}

void TModemWorker::checkLinkFailure(const QString &text)
{
    static const struct {
        const char *word;
        const QString *message;
    } words[] = {{"BUSY", &TModemException::Busy},
                 {"NO CARRIER", &TModemException::NoCarrier},
                 {"NO DIALTONE", &TModemException::NoDialtone},
                 {"DISCONNECT", &TModemException::Disconnect},
                 {"NO ANSWER", &TModemException::NoAnswer}};
    // The first word in table order decides the message when several are present. Each word must
    // stand as a whole line, so "BUSY" inside data is ignored.
    for (const auto &w : words)
        if (modemtext::HasResultLine(text, QLatin1String(w.word)))
            throw TModemException(*w.message);
}

bool TModemWorker::errorReply(const QString &text)
{
    if (modemtext::HasErrorLine(text)) {
        // errorCount_ persists across calls, and any look without an error line resets it to 0.
        // Error replies therefore only add up when consecutive: the counts 1 and 2 return true,
        // and the third throws.
        if (++errorCount_ == 3)
            throw TModemException(TModemException::TooManyErrors);
        return true;
    }
    errorCount_ = 0;
    return false;
}

void TModemWorker::drain()
{
    if (cancel_)
        return;
    // Leftovers are discarded so an old answer is not taken for the next command's reply, but a
    // link failure among them still throws.
    checkLinkFailure(port_->ReadText());
}

void TModemWorker::Cancel()
{
    cancel_ = true;
    // A wait in progress returns now instead of at its next look.
    port_->InterruptWait();
}

bool TModemWorker::WaitForInput(int ms)
{
    if (cancel_)
        return false;
    // Cancel is checked on both sides, so a wait woken by InterruptWait reports false even when
    // bytes happen to be queued.
    return port_->WaitForInput(ms) && !cancel_;
}

bool TModemWorker::waitText(QString &reply, const QString &token, int timeoutMs)
{
    reply.clear();
    const int64_t start = t3clock::MonotonicMs();
    int64_t lastArrival = start;
    while (!cancel_) {
        const int64_t now = t3clock::MonotonicMs();
        // last is fixed before the read, so after the time-out one final read and judgement happen
        // before giving up.
        const bool last = now - start >= timeoutMs;
        const QString got = port_->ReadText();
        if (!got.isEmpty()) {
            reply += got;
            lastArrival = now;
            if (replyObserver_)
                replyObserver_(int(reply.size()));
        }
        // Lines are judged once their line feed is in, so "OKAY" is never
        // taken for "OK" nor a CR LF split between reads taken in halves; a
        // line without one counts after a poll tick of quiet.
        const bool settled = last || now - lastArrival >= PollMs;
        // whole is the length of the complete lines; text after the last LF is held back until
        // settled. Example: an unsettled reply "OK\r\nAT" gives whole 4 and judges "OK\r\n".
        const qsizetype whole = settled ? reply.size() : reply.lastIndexOf(u'\n') + 1;
        const QString judged = whole == reply.size() ? reply : reply.left(whole);
        checkLinkFailure(judged);
        if (errorReply(judged))
            return false;
        // With no token, any CR LF in the raw reply ends the wait, judged or not.
        if (token.isEmpty() ? reply.contains(QLatin1String("\r\n"))
                            : modemtext::HasResultLine(judged, token))
            return true;
        if (last)
            break;
        // The wait is at most one poll tick and never runs past the time-out. With a partial line
        // held back, it also wakes when that line becomes settled. The 1 ms floor keeps a zero or
        // negative wait from being passed to the port.
        int64_t wait = std::min<int64_t>(PollMs, start + timeoutMs - now);
        if (whole < reply.size())
            wait = std::min<int64_t>(wait, lastArrival + PollMs - now);
        port_->WaitForInput(static_cast<int>(std::max<int64_t>(wait, 1)));
    }
    return false;
}

bool TModemWorker::waitHex(QString &reply, const QString &token, int timeoutMs)
{
    reply.clear();
    // Both sides are upper-cased, so a token "4f 4b" matches "4F 4B " in the reply.
    const QString wanted = token.toUpper();
    bool polled = false;
    const int64_t start = t3clock::MonotonicMs();
    while (!cancel_) {
        const int64_t now = t3clock::MonotonicMs();
        const bool last = now - start >= timeoutMs;
        reply += port_->ReadHex();
        polled = true;
        // Words cannot appear in byte text; this keeps the error count's
        // reset on every look. Byte text is whole at every read.
        checkLinkFailure(reply);
        if (errorReply(reply))
            return false;
        if (!wanted.isEmpty() && reply.toUpper().contains(wanted))
            return true;
        if (last)
            break;
        port_->WaitForInput(
            static_cast<int>(std::clamp<int64_t>(start + timeoutMs - now, 1, PollMs)));
    }
    // With an empty token the wait always runs to the time-out and then counts as success. polled
    // stays false only when a cancel came before the first read.
    return wanted.isEmpty() && polled && !cancel_;
}

bool TModemWorker::Exchange(const QString &command, QString &reply, const QString &expected,
                            int tries, int timeoutMs, bool log)
{
    reply.clear();
    // This is reset before the sendability check, so a refused command never shows silence left
    // over from an earlier exchange.
    lastSilent_ = false;
    if (!modemtext::IsSendable(command))
        return false;
    const QString line = command + QLatin1String("\r\n");
    bool sent = false, heard = false;
    for (int i = 0; i < tries && !cancel_; ++i) {
        // Every try drains first, so bytes from a previous try's late answer are not mixed into
        // this one.
        drain();
        reply.clear();
        if (cancel_)
            break;
        port_->WriteText(line);
        sent = true;
        if (log)
            Log(QStringLiteral("#Modem<-: ") + line);
        const bool ok = waitText(reply, expected, timeoutMs);
        // heard collects over all tries. A reply that ended in an error or a time-out still counts
        // as heard.
        heard = heard || !reply.isEmpty();
        if (log)
            Log(QStringLiteral("@Modem->: ") + reply);
        if (ok)
            return true;
        t3clock::SleepMs(RetryPauseMs);
    }
    // Silence is reported only when something was sent, nothing at all came back, and no cancel
    // ended the tries.
    lastSilent_ = sent && !heard && !cancel_;
    return false;
}

bool TModemWorker::ExchangeHex(const QString &bytes, QString &reply, const QString &expected,
                               int tries, int timeoutMs)
{
    reply.clear();
    // The text is trimmed and ends with one blank, matching the two-digits-and-blank pattern that
    // WriteHex walks at positions 0, 3, 6 and so on.
    const QString text = bytes.trimmed() + QLatin1Char(' ');
    for (int i = 0; i < tries && !cancel_; ++i) {
        drain();
        reply.clear();
        if (cancel_)
            break;
        port_->WriteHex(text);
        Log(QStringLiteral("#Modem<-: ") + text);
        const bool ok = waitHex(reply, expected, timeoutMs);
        // The reply is normalised for both the log and the caller; even an empty reply becomes a
        // single blank.
        reply = reply.trimmed() + QLatin1Char(' ');
        Log(QStringLiteral("@Modem->: ") + reply);
        if (ok)
            return true;
        t3clock::SleepMs(RetryPauseMs);
    }
    return false;
}

bool TModemWorker::ResetModem()
{
    QString reply;
    return Exchange(QStringLiteral("ATZ"), reply, QStringLiteral("OK"), 1, StandardTimeoutMs, true);
}

bool TModemWorker::Attention()
{
    QString reply;
    return Exchange(QStringLiteral("AT"), reply, QStringLiteral("OK"), 2, StandardTimeoutMs, true);
}

bool TModemWorker::CheckRegistration()
{
    QString reply;
    if (!Exchange(QStringLiteral("AT+CREG?"), reply, QStringLiteral("OK"), 3, StandardTimeoutMs,
                  true))
        return false;
    // Blanks are removed and the text lowered, so "+CREG: 0,1" and "+creg:0,5" both match. Only
    // mode 0 with status 1 or 5 counts; any other pair returns false even though the modem said
    // OK.
    const QString compact = reply.remove(QLatin1Char(' ')).toLower();
    return compact.contains(QLatin1String("+creg:0,1")) ||
           compact.contains(QLatin1String("+creg:0,5"));
}

bool TModemWorker::SetBearer()
{
    QString reply;
    return Exchange(QStringLiteral("AT+CBST=7,0,1"), reply, QStringLiteral("OK"), 2,
                    StandardTimeoutMs, true);
}

bool TModemWorker::Dial()
{
    QString reply;
    // One try with the long dial time-out. Success is a CONNECT line, with or without a speed
    // suffix.
    return Exchange(QStringLiteral("ATD ") + phone_, reply, QStringLiteral("CONNECT"), 1,
                    DialTimeoutMs, true);
}

bool TModemWorker::HangUp()
{
    QString reply;
    return Exchange(QStringLiteral("ATH"), reply, QStringLiteral("OK"), 2, StandardTimeoutMs, true);
}

bool TModemWorker::EscapeToCommand()
{
    if (cancel_)
        return false;
    drain();
    // A modem takes "+++" as the escape only after a guard time without data
    // from us; otherwise it passes it (and the hang-up after it) to the tracker.
    // Whole milliseconds rounded up: a guard cut short by a rounding lets the
    // modem pass the escape on.
    const int64_t last = port_->LastWriteUs();
    // When nothing was ever written, the whole guard counts as already passed. Example: a last
    // write 300 ms ago leaves 800000 µs, giving a pause of 800 ms.
    const int64_t quietUs = last > 0 ? t3clock::MonotonicUs() - last : EscapeGuardMs * 1000;
    const int64_t leftUs = std::max<int64_t>(0, EscapeGuardMs * 1000 - quietUs);
    if (!pause(static_cast<int>((leftUs + 999) / 1000)))
        return false;
    port_->WriteText(QStringLiteral("+++"));
    // The trailing guard must also stay silent. Its cancel result is not checked, so the escape
    // still reports true.
    pause(EscapeGuardMs);
    return true;
}

void TModemWorker::PulseRTS()
{
    if (cancel_)
        return;
    // RTS is held low for one pulse length, then high for another. A cancel during the low phase
    // returns with RTS still cleared.
    port_->ClrRTS();
    if (!pause(RtsPulseMs))
        return;
    port_->SetRTS();
    pause(RtsPulseMs);
}

void TModemWorker::DropRTS()
{
    // Unlike PulseRTS, this ignores the cancel flag, so it still drops the line after a Cancel.
    port_->ClrRTS();
}
