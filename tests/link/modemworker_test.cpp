/*
 * Drives TModemWorker over a pseudo-terminal whose far end, PtyPeer, plays the modem. Each test
 * builds a Link, scripts the peer's answers with OnLine (after a whole line arrives) or
 * OnLineStart (on the line's first byte), runs a modem operation, and checks what the peer
 * received, the reply string, the log lines and the error count. The Link opens its port before
 * any exchange and hands it to the modem worker without the ownership flag that
 * OwnsThePortWorkerWhenTold sets. Cancel tests start a second thread that calls Cancel while the
 * main thread is blocked in an exchange or wait.
 */
#include "PtyPeer.h"
#include "link/ComPortWorker.h"
#include "link/ModemWorker.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// Milliseconds on the monotonic clock, so elapsed-time checks are not upset by wall-clock changes;
// only the difference between two calls means anything.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Members are built in declaration order, so the peer exists before the port takes its path, and
// the log exists before the port and modem take pointers to it.
struct Link {
    PtyPeer peer;
    LogCollector log;
    TComPortWorker port{peer.Path(), &log};
    TModemWorker modem;

    // The phone defaults to empty; the Dial case with an empty phone expects "ATD " with nothing
    // after the space.
    explicit Link(const QString &phone = QString()) : modem(&port, phone, false, &log, false)
    {
        // The modem worker is constructed before the port is open; every exchange in the tests
        // happens after this call.
        port.Open();
    }

    // Answers every line with the same text.
    void answer(const QByteArray &reply, int delayMs = 0)
    {
        // Captures reply and delayMs by value, so the handler stays valid after answer returns and
        // gives the same reply, delayMs late, to every line.
        peer.OnLine([=](const QByteArray &) { return PtyPeer::Reply{reply, delayMs}; });
    }
};

// Returns the message of a TModemException that f throws, or an empty string if it throws none;
// any other exception type passes through to the test.
template <typename F> QString modemError(F f)
{
    try {
        f();
    } catch (const TModemException &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(ModemWorker, ExchangeLogsTheLineSentAndTheReplyCollected)
{
    Link l;
    l.answer(">0050\r\nOK\r\n");
    QString reply;
    // Three tries of 2000 ms with logging on; the line goes out with CR LF appended, and the reply
    // holds everything collected up to and including the OK line.
    EXPECT_TRUE(l.modem.Exchange("+object", reply, "OK", 3, 2000, true));
    EXPECT_EQ(reply, ">0050\r\nOK\r\n");
    EXPECT_EQ(l.peer.Received(), "+object\r\n");
    // A sent line is logged after "#Modem<-: " and the collected reply after "@Modem->: ".
    EXPECT_EQ(l.log.Lines(), QStringList({"#Modem<-: +object\r\n", "@Modem->: >0050\r\nOK\r\n"}));
}

TEST(ModemWorker, EveryTryLeavesItsPairOfLogLinesAndNoLogMeansNone)
{
    Link l; // silent peer
    QString reply;
    // Two 100 ms tries with no answer send the command twice, and each try logs its line and an
    // empty reply.
    EXPECT_FALSE(l.modem.Exchange("+v", reply, "OK", 2, 100, true));
    EXPECT_EQ(l.peer.Received(), "+v\r\n+v\r\n");
    EXPECT_EQ(l.log.Lines(),
              QStringList({"#Modem<-: +v\r\n", "@Modem->: ", "#Modem<-: +v\r\n", "@Modem->: "}));
    // With the last argument false this failing exchange adds no log lines, so the count stays at
    // four.
    EXPECT_FALSE(l.modem.Exchange("+v", reply, "OK", 1, 60, false));
    EXPECT_EQ(l.log.Lines().size(), 4);
}

TEST(ModemWorker, ResultWordsAreWholeLines)
{
    // Each reply comes in two parts, the second 150 ms later: a wait that
    // takes a word inside data for the result stops after the first part.
    const struct {
        const char *first, *second, *expected;
        bool ok;
        const char *reply;
    } cases[] = {
        {">internet.book\r\n", "OK\r\n", "OK", true, ">internet.book\r\nOK\r\n"},
        {">nobusy.example\r\n", "OK\r\n", "OK", true, ">nobusy.example\r\nOK\r\n"},
        {">error_log\r\n", "ok", "OK", true, ">error_log\r\nok"},
        {">disconnected\r\nno answers\r\n", "OK\r\n", "OK", true,
         ">disconnected\r\nno answers\r\nOK\r\n"},
        {">00\x01", "50\r\nOK\r\n", "OK", true,
         ">00\x01"
         "50\r\nOK\r\n"},
        {"ATD 123\r\n", "\r\nCONNECT 9600\r\n", "CONNECT", true, "ATD 123\r\n\r\nCONNECT 9600\r\n"},
        {"ATD 123\r\n", "connect\r", "CONNECT", true, "ATD 123\r\nconnect\r"},
        {"\r\nCONNECTED", "\r\n", "CONNECT", false, "\r\nCONNECTED\r\n"},
        {"+OK\r\n", "  OK  \r\n", "OK", true, "+OK\r\n  OK  \r\n"},
    };
    // A fresh Link per case, so the error count and any leftover input start at zero.
    for (const auto &c : cases) {
        Link l;
        const QByteArray second = c.second;
        // The first part goes out as soon as the line arrives and the second 150 ms later, inside
        // the 500 ms try.
        l.peer.OnLine([&](const QByteArray &) {
            l.peer.Send(c.first);
            return PtyPeer::Reply{second, 150};
        });
        QString reply;
        // Matching ignores letter case and padding spaces, as the lowercase connect and the padded
        // OK show; CONNECTED is not a CONNECT line, so that case runs out its 500 ms and fails
        // with the whole input still collected.
        EXPECT_EQ(l.modem.Exchange("AT", reply, c.expected, 1, 500, false), c.ok) << c.first;
        EXPECT_EQ(reply, QString::fromLatin1(c.reply)) << c.first;
        // None of these replies counts as a modem error, not even the one holding error_log.
        EXPECT_EQ(l.modem.ErrorCount(), 0);
    }
}

TEST(ModemWorker, NoiseBytesNeverReachTheReply)
{
    Link l;
    // The explicit length 5 keeps the embedded zero byte in the array; the zero and 0xFF bytes are
    // dropped from the reply.
    l.answer(QByteArray(">00\x00\xFF", 5) + "50\r\nOK\r\n");
    QString reply;
    EXPECT_TRUE(l.modem.Exchange("+object", reply, "OK", 1, 2000, false));
    EXPECT_EQ(reply, ">0050\r\nOK\r\n");
}

TEST(ModemWorker, FailureWordsRaiseInAnyCaseEvenWithOkPresent)
{
    const struct {
        const char *word;
        QString message;
    } cases[] = {
        {"busy", TModemException::Busy},
        {"No Carrier", TModemException::NoCarrier},
        {"NO DIALTONE", TModemException::NoDialtone},
        {"disconnect", TModemException::Disconnect},
        {"No answer", TModemException::NoAnswer},
    };
    for (const auto &c : cases) {
        Link l;
        // OK comes first, yet the failure word on the following line still raises.
        l.answer(QByteArray("OK\r\n") + c.word + "\r\n");
        QString reply;
        EXPECT_EQ(modemError([&] { l.modem.Exchange("AT", reply, "OK", 3, 2000, true); }),
                  c.message)
            << c.word;
        // Raised in the wait: no answer line, no second try.
        EXPECT_EQ(l.log.Lines(), QStringList({"#Modem<-: AT\r\n"}));
    }
    // Pins the text of the NoCarrier message itself.
    EXPECT_EQ(
        TModemException::NoCarrier,
        QStringLiteral("ОШИБКА! Не могу установить соединение или оно разорвано(NO CARRIER)!"));
}

TEST(ModemWorker, FailureWordLeftInTheInputRaisesBeforeSending)
{
    Link l;
    // Left in the input before the exchange starts; the loop waits until all 14 bytes are queued
    // at the port.
    l.peer.Send("\r\nNO CARRIER\r\n");
    for (int i = 0; i < 1000 && l.port.Comm()->InQueCount() < 14; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QString reply;
    // The leftover input is examined before anything is sent, so the peer receives nothing and no
    // line is logged.
    EXPECT_EQ(modemError([&] { l.modem.Exchange("+v", reply, "OK", 3, 2000, true); }),
              TModemException::NoCarrier);
    EXPECT_EQ(l.peer.Received(), "");
    EXPECT_TRUE(l.log.Lines().isEmpty());
}

TEST(ModemWorker, ErrorReplyEndsTheTryAndIsCounted)
{
    Link l;
    l.answer("ERROR\r\n");
    QString reply;
    // A 4500 ms try that ends on the error reply, not on its time-out.
    EXPECT_FALSE(l.modem.Exchange("+v", reply, "OK", 1, 4500, true));
    EXPECT_EQ(reply, "ERROR\r\n");
    // ErrorCount is kept on the worker and counts error replies.
    EXPECT_EQ(l.modem.ErrorCount(), 1);
}

TEST(ModemWorker, ThreeTriesSeeingErrorAtTheirFirstPollRaise)
{
    Link l;
    // The answer is sent when the command's first byte arrives, so it is
    // already there when the wait first looks.
    l.peer.OnLineStart([](char) { return PtyPeer::Reply{"ERROR\r\n", 0}; });
    QString reply;
    EXPECT_EQ(modemError([&] { l.modem.Exchange("AT+CBST=7,0,1", reply, "OK", 3, 2000, true); }),
              QStringLiteral("ОШИБКА! Слишком много ошибока от модема!"));
    const QString sent = "#Modem<-: AT+CBST=7,0,1\r\n";
    // The third try raises before its reply is logged, so the log holds five lines rather than
    // three pairs.
    EXPECT_EQ(l.log.Lines(),
              QStringList({sent, "@Modem->: ERROR\r\n", sent, "@Modem->: ERROR\r\n", sent}));
}

TEST(ModemWorker, AnEmptyPollBetweenErrorsStartsTheCountAgain)
{
    Link l;
    int line = 0;
    // Lines 1 and 3 are answered at once; line 2 late, after an empty poll.
    l.peer.OnLineStart([&](char) {
        ++line;
        // For the second line the first-byte handler answers nothing and the line handler answers
        // 30 ms later, so that try's first poll finds no input.
        return PtyPeer::Reply{line == 2 ? QByteArray() : QByteArray("ERROR\r\n"), 0};
    });
    l.peer.OnLine([&](const QByteArray &) {
        return PtyPeer::Reply{line == 2 ? QByteArray("ERROR\r\n") : QByteArray(), 30};
    });
    QString reply;
    EXPECT_FALSE(l.modem.Exchange("AT+CBST=7,0,1", reply, "OK", 3, 2000, true));
    // The first error is counted, the empty poll restarts the count, and the late error plus the
    // third make two, short of the three that raise.
    EXPECT_EQ(l.modem.ErrorCount(), 2);
    // The count lives across exchanges: one more error reply makes three.
    EXPECT_EQ(modemError([&] { l.modem.Exchange("AT+CBST=7,0,1", reply, "OK", 1, 2000, true); }),
              TModemException::TooManyErrors);
}

TEST(ModemWorker, CancelStopsEverythingBeforeSending)
{
    Link l;
    l.answer("OK\r\n");
    // Cancel sets a flag that each operation below checks before touching the port.
    l.modem.Cancel();
    EXPECT_TRUE(l.modem.Cancelled());
    QString reply = "old";
    EXPECT_FALSE(l.modem.Exchange("AT", reply, "OK", 3, 4500, true));
    // Exchange clears the reply even when cancelled, so "old" does not survive.
    EXPECT_EQ(reply, "");
    EXPECT_FALSE(l.modem.ExchangeHex("A0 A2", reply, "", 3, 4500));
    EXPECT_FALSE(l.modem.EscapeToCommand());
    l.modem.PulseRTS();
    EXPECT_EQ(l.peer.Received(), "");
    EXPECT_TRUE(l.log.Lines().isEmpty());
    // ClearCancel lets operations run again, and Attention then succeeds against the OK answer.
    l.modem.ClearCancel();
    EXPECT_TRUE(l.modem.Attention());
}

TEST(ModemWorker, CancelFromAnotherThreadEndsAWaitAndLaterTries)
{
    Link l; // silent: without the cancel this would take 3 x 4500 ms
    QString reply;
    std::thread stopper([&] {
        // Waits for the four bytes of "+v\r\n", then cancels during the first try's wait.
        l.peer.WaitReceived(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        l.modem.Cancel();
    });
    EXPECT_FALSE(l.modem.Exchange("+v", reply, "OK", 3, 4500, true));
    stopper.join();
    // Only one send: the cancel ended the first wait and stopped the later tries, while the first
    // try's log pair is still written.
    EXPECT_EQ(l.peer.Received(), "+v\r\n");
    EXPECT_EQ(l.log.Lines(), QStringList({"#Modem<-: +v\r\n", "@Modem->: "}));
}

TEST(ModemWorker, CancelCutsTheRtsPulseShort)
{
    Link l;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        l.modem.Cancel();
    });
    l.modem.PulseRTS();
    stopper.join();
    // A cancel 100 ms in leaves only ClrRTS logged, so the pulse's pause lasts longer than that
    // and Cancel ends it without SetRTS.
    EXPECT_EQ(l.log.Lines(), QStringList({"ClrRTS"}));
}

TEST(ModemWorker, RtsPulseAndDrop)
{
    Link l;
    l.modem.PulseRTS();
    l.modem.DropRTS();
    // A pulse clears and then sets RTS; a drop only clears it.
    EXPECT_EQ(l.log.Lines(), QStringList({"ClrRTS", "SetRTS", "ClrRTS"}));
}

TEST(ModemWorker, HexExchangeWithoutTokenCollectsForItsWholeTimeout)
{
    const struct {
        QByteArray answer;
        QString reply;
    } cases[] = {{QByteArray("\xB0\xB3", 2), "B0 B3 "}, {QByteArray(), " "}};
    for (const auto &c : cases) {
        Link l;
        l.peer.OnLineStart([&](char) { return PtyPeer::Reply{c.answer, 0}; });
        QString reply;
        const int64_t start = nowMs();
        // An empty token means no end marker: the exchange collects for the whole 300 ms and then
        // returns true, even when nothing arrived.
        EXPECT_TRUE(l.modem.ExchangeHex(" A0 A2 00", reply, "", 3, 300));
        EXPECT_GE(nowMs() - start, 300);
        EXPECT_EQ(reply, c.reply);
        // The explicit length keeps the final zero byte; the leading space of the command sends
        // nothing.
        EXPECT_EQ(l.peer.Received(), QByteArray("\xA0\xA2\x00", 3));
        // The log shows the sent bytes re-formatted as upper-case hex pairs, each followed by a
        // space.
        EXPECT_EQ(l.log.Lines(), QStringList({"#Modem<-: A0 A2 00 ", "@Modem->: " + c.reply}));
    }
}

TEST(ModemWorker, HexExchangeWithTokenStopsWhenItArrives)
{
    Link l;
    l.peer.OnLineStart([](char) { return PtyPeer::Reply{QByteArray("\xA0\xA2\x0a\xB3", 4), 0}; });
    QString reply;
    // The token "0a b3" is matched against the upper-case hex reply regardless of case.
    EXPECT_TRUE(l.modem.ExchangeHex("A0 A2 00 ", reply, "0a b3", 1, 4500));
    EXPECT_EQ(reply, "A0 A2 0A B3 ");
    // No FF arrives in either 100 ms try, so this fails; six lines in all are one pair for the
    // first exchange and two pairs for the second's tries.
    EXPECT_FALSE(l.modem.ExchangeHex("01", reply, "FF", 2, 100));
    EXPECT_EQ(l.log.Lines().size(), 6);
}

TEST(ModemWorker, RegistrationReplies)
{
    const struct {
        const char *answer;
        bool registered;
    } cases[] = {
        {"\r\n+creg: 0, 5\r\n\r\nOK\r\n", true},
        {"\r\n+CREG: 0,1\r\n\r\nOK\r\n", true},
        {"\r\n+CREG: 0,2\r\n\r\nOK\r\n", false},
        {"\r\n+CREG: 1,1\r\n\r\nOK\r\n", false},
    };
    for (const auto &c : cases) {
        Link l;
        l.answer(c.answer);
        EXPECT_EQ(l.modem.CheckRegistration(), c.registered) << c.answer;
        // One query and no repeat, whether or not the modem is registered.
        EXPECT_EQ(l.peer.Received(), "AT+CREG?\r\n");
    }
}

TEST(ModemWorker, ModemOperationsSendTheirCommands)
{
    const struct {
        bool (TModemWorker::*op)();
        QString phone;
        const char *sent;
        const char *answer;
    } cases[] = {
        {&TModemWorker::ResetModem, "", "ATZ\r\n", "OK\r\n"},
        {&TModemWorker::Attention, "", "AT\r\n", "OK\r\n"},
        {&TModemWorker::SetBearer, "", "AT+CBST=7,0,1\r\n", "OK\r\n"},
        {&TModemWorker::HangUp, "", "ATH\r\n", "OK\r\n"},
        {&TModemWorker::Dial, "", "ATD \r\n", "CONNECT 9600\r\n"},
        {&TModemWorker::Dial, "+79001234567", "ATD +79001234567\r\n", "CONNECT\r\n"},
    };
    for (const auto &c : cases) {
        Link l(c.phone);
        l.answer(c.answer);
        // Calls the operation through the member pointer on this case's Link.
        EXPECT_TRUE((l.modem.*c.op)()) << c.sent;
        EXPECT_EQ(l.peer.Received(), c.sent);
        EXPECT_EQ(l.log.Lines().value(0), QStringLiteral("#Modem<-: ") + c.sent);
    }
}

TEST(ModemWorker, CommandsWithControlCharactersAreNeverSent)
{
    Link l;
    l.answer("OK\r\n");
    QString reply;
    // The commands hold CR LF, a tab, an escape, or a character that Windows-1251 cannot encode.
    for (const QString &bad : {QStringLiteral("+name\r\n+erase"), QStringLiteral("AT\tZ"),
                               QStringLiteral("ATD 1\x1b"), QStringLiteral("+srv\u4e2d")}) {
        EXPECT_FALSE(l.modem.Exchange(bad, reply, "OK", 3, 4500, true));
        EXPECT_EQ(reply, "");
    }
    // A phone holding CR LF makes Dial refuse as well, so a phone cannot carry a second command.
    TModemWorker dialler(&l.port, "123\r\nATZ", false, &l.log, false);
    EXPECT_FALSE(dialler.Dial());
    // None of the refused commands reached the peer or the log.
    EXPECT_EQ(l.peer.Received(), "");
    EXPECT_TRUE(l.log.Lines().isEmpty());
}

TEST(ModemWorker, EscapeKeepsTheGuardTimeOnBothSides)
{
    Link l;
    l.answer("OK\r\n");
    EXPECT_TRUE(l.modem.Attention());
    EXPECT_TRUE(l.modem.EscapeToCommand());
    EXPECT_TRUE(l.modem.HangUp());
    ASSERT_EQ(l.peer.Received(), "AT\r\n+++ATH\r\n");
    const auto a = l.peer.Arrivals();
    // Arrival times of: the last byte before "+++", its first and last "+",
    // and the first byte after it.
    // The guard is kept at the sending end; the reader's stamps differ in
    // lateness by far less than the 5 ms allowed here.
    const int64_t gapBefore = a[4].us - a[3].us;
    const int64_t gapAfter = a[7].us - a[6].us;
    // The 995000 µs bound is one second less the 5 ms allowed for the reader's stamps, on both
    // sides of "+++".
    EXPECT_GE(gapBefore, 995000);
    EXPECT_GE(gapAfter, 995000);
    EXPECT_EQ(l.log.Lines().filter("+++").size(), 0); // the escape is not logged
}

TEST(ModemWorker, UnpluggedPortRaisesDeviceErrorInsteadOfWaiting)
{
    Link l;
    l.peer.Unplug();
    QString reply;
    try {
        l.modem.Exchange("+v", reply, "OK", 3, 4500, true);
        FAIL();
    } catch (const EDeviceError &e) {
        // The hung-up peer makes the exchange raise EDeviceError with code 10 rather than run
        // three 4500 ms tries.
        EXPECT_EQ(e.Code(), 10);
    }
}

TEST(ModemWorker, NeverOpenedPortPassesDeviceNotOpened)
{
    TComPortWorker port("/dev/ttyNoSuchPort7", nullptr);
    TModemWorker modem(&port, "", false, nullptr, false);
    QString reply;
    try {
        modem.Exchange("AT", reply, "OK", 1, 100, true);
        FAIL();
    } catch (const EDeviceError &e) {
        // The port's EDeviceError reaches the caller unchanged through the modem worker.
        EXPECT_EQ(e.Message(), "Device not opened.");
    }
}

TEST(ModemWorker, OwnsThePortWorkerWhenTold)
{
    PtyPeer peer;
    auto *port = new TComPortWorker(peer.Path(), nullptr);
    port->Open();
    {
        // The third argument is true here, so the modem worker deletes the port when it leaves
        // this scope; WaitForRegistration returns true although the peer never answers.
        TModemWorker modem(port, "5", true, nullptr, true);
        EXPECT_EQ(modem.Port(), port);
        EXPECT_EQ(modem.Phone(), "5");
        EXPECT_TRUE(modem.WaitForRegistration());
    }
    // Released with the modem worker, so the device is free again.
    TComPortWorker again(peer.Path(), nullptr);
    EXPECT_NO_THROW(again.Open());
}

TEST(ModemWorker, ReplyArrivingInPiecesIsTakenWhole)
{
    // Each piece after the first comes 10 ms later: well within a poll tick,
    // so a wait that judged a line before its line feed would stop early,
    // raise, or leave the rest for the next exchange.
    const struct {
        const char *name;
        QList<QByteArray> pieces;
        bool ok;
        const char *reply;
    } cases[] = {
        {"a byte at a time",
         {">", "0", "0", "5", "0", "\r", "\n", "O", "K", "\r", "\n"},
         true,
         ">0050\r\nOK\r\n"},
        {"split inside OK", {">0050\r\nO", "K\r\n"}, true, ">0050\r\nOK\r\n"},
        {"split inside CR LF", {">0050\r\nOK\r", "\n"}, true, ">0050\r\nOK\r\n"},
        {"OKAY is a value", {">OK", "AY\r\n", "OK\r\n"}, true, ">OKAY\r\nOK\r\n"},
        {"OK then more letters", {"OK", "AY\r\n", "OK\r\n"}, true, "OKAY\r\nOK\r\n"},
        {"NO CARRIERS is a value",
         {"NO CARRIER", "S\r\n", "OK\r\n"},
         true,
         "NO CARRIERS\r\nOK\r\n"},
        {"ERRORS is a value", {"ERROR", "S\r\nOK\r\n"}, true, "ERRORS\r\nOK\r\n"},
        {"split inside ERROR", {"ERR", "OR\r\n"}, false, "ERROR\r\n"},
    };
    for (const auto &c : cases) {
        Link l;
        const QList<QByteArray> pieces = c.pieces;
        // Captures pieces by value and sends every piece itself, so it returns an empty Reply.
        l.peer.OnLine([&l, pieces](const QByteArray &) {
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                l.peer.Send(pieces[i]);
            }
            return PtyPeer::Reply{};
        });
        QString reply;
        // Two tries are allowed; a good reply is taken on the first, while the split ERROR uses
        // both and counts one error.
        EXPECT_EQ(l.modem.Exchange("+v", reply, "OK", 2, 2000, true), c.ok) << c.name;
        EXPECT_EQ(reply, QString::fromLatin1(c.reply)) << c.name;
        EXPECT_EQ(l.modem.ErrorCount(), c.ok ? 0 : 1) << c.name;
        // One try: the line went out once, and nothing of the reply was left
        // for the next exchange's drain.
        EXPECT_EQ(l.peer.Received(), c.ok ? "+v\r\n" : "+v\r\n+v\r\n") << c.name;
        // Nothing of the reply is left queued after the exchange.
        EXPECT_EQ(l.port.Comm()->InQueCount(), 0u) << c.name;
    }
}

TEST(ModemWorker, CrLfWaitTakesTheWholeLineEnd)
{
    Link l;
    // CR and LF arrive 10 ms apart; with an empty expected word the exchange still returns true
    // and its reply ends with the LF.
    l.peer.OnLine([&](const QByteArray &) {
        l.peer.Send(">1\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        l.peer.Send("\n");
        return PtyPeer::Reply{};
    });
    QString reply;
    EXPECT_TRUE(l.modem.Exchange("+v", reply, "", 1, 2000, false));
    EXPECT_EQ(reply, ">1\r\n");
}

TEST(ModemWorker, NumberedModemErrorsAreErrorReplies)
{
    // Whole lines only: a value holding the words is data.
    const struct {
        const char *answer;
        bool error;
    } cases[] = {
        {"\r\n+CME ERROR: 30\r\n", true},   {"\r\n+cms error: 500\r\n", true},
        {"  +CME ERROR:  \r\n", true},      {"\r\nERROR\r\n", true},
        {">+CME ERRORS\r\nOK\r\n", false},  {">x+CMS ERROR: 1\r\nOK\r\n", false},
        {">+CME ERROR 3\r\nOK\r\n", false},
    };
    for (const auto &c : cases) {
        Link l;
        l.answer(c.answer);
        QString reply;
        // An error reply ends the try at once and is counted; one that were
        // not would run the 4500 ms out and report no error.
        EXPECT_EQ(l.modem.Exchange("AT+CREG?", reply, "OK", 1, 4500, true), !c.error) << c.answer;
        EXPECT_EQ(l.modem.ErrorCount(), c.error ? 1 : 0) << c.answer;
    }
    // Three in a row, each there at the first look, raise.
    Link l;
    // Answered on the command's first byte, so each try sees the error at its first poll.
    l.peer.OnLineStart([](char) { return PtyPeer::Reply{"+CME ERROR: 30\r\n", 0}; });
    QString reply;
    EXPECT_EQ(modemError([&] { l.modem.Exchange("AT+CREG?", reply, "OK", 3, 4500, true); }),
              TModemException::TooManyErrors);
}

TEST(ModemWorker, WaitForInputWakesOnBytesAndOnCancel)
{
    Link l;
    // Nothing arrives, so it returns false once the 30 ms have passed.
    EXPECT_FALSE(l.modem.WaitForInput(30)); // silent line: the time passes
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        l.peer.Send("x");
    });
    // Returns true when the byte arrives about 50 ms in, long before the bound, and leaves the
    // byte queued for ReadText.
    EXPECT_TRUE(l.modem.WaitForInput(20000));
    sender.join();
    EXPECT_EQ(l.port.ReadText(), "x");

    // A cancel ends a long wait; the bound only tells a woken wait from one
    // that ran its course.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        l.modem.Cancel();
    });
    const int64_t start = nowMs();
    EXPECT_FALSE(l.modem.WaitForInput(20000));
    EXPECT_LT(nowMs() - start, 10000);
    stopper.join();
    // The flag stays set after the cancelled wait until ClearCancel.
    EXPECT_FALSE(l.modem.WaitForInput(20000)); // cancelled: no wait at all
    l.modem.ClearCancel();
    l.peer.Send("y");
    // The "y" sent after ClearCancel makes the wait return true.
    EXPECT_TRUE(l.modem.WaitForInput(20000));
}

TEST(ModemWorker, CancelEndsAHexWaitWithoutToken)
{
    Link l;
    std::thread stopper([&] {
        // Waits for both command bytes, then cancels 50 ms into the collection.
        l.peer.WaitReceived(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        l.modem.Cancel();
    });
    QString reply;
    const int64_t start = nowMs();
    // Without the cancel this would collect for up to three 20 s tries; it returns false well
    // within the 10 s bound.
    EXPECT_FALSE(l.modem.ExchangeHex("A0 A2", reply, "", 3, 20000));
    EXPECT_LT(nowMs() - start, 10000);
    stopper.join();
    EXPECT_EQ(l.peer.Received(), QByteArray("\xA0\xA2", 2));
}

TEST(ModemWorker, RtsRefusedByThePortIsLoggedAndTheCallGoesOn)
{
    Link l;
    // A hung-up terminal refuses modem-control requests with an I/O error,
    // as some adapters' drivers do.
    l.peer.Unplug();
    // DropRTS does not throw on the refused request; the log holds the ClrRTS line followed by one
    // error line.
    EXPECT_NO_THROW(l.modem.DropRTS());
    const QStringList lines = l.log.Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "ClrRTS");
    EXPECT_TRUE(lines[1].contains(". Unable to switch the RTS line. (POSIX error "))
        << lines[1].toStdString();
}
