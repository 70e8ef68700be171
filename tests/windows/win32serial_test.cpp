// The Win32 serial backend against the simulator's pseudo-terminal, mapped
// by wine to a COM port. tools/windows/test.sh sets the scene:
//   T3_WIN_PORT     the port ("COM5")
//   T3_SIM_CONTROL  a folder where a request file makes the script act on
//                   the simulator: "dump.req" (it writes the wire log to
//                   "dump.ready"), "stop.req" (it ends it, then "stopped").
#include "platform/Clock.h"
#include "platform/TimeZone.h"
#include "platform/Win32SerialBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace
{

// An unset variable comes back as an empty string, which the first assertion in OpenPort catches
// for the port name.
std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string Port()
{
    return Env("T3_WIN_PORT");
}

// Any failure of GetFileAttributesA counts as absent, not only a missing file.
bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Asks the script for something and waits for its answer file.
bool SimRequest(const std::string &request, const std::string &answer)
{
    // The old answer file is deleted first so that an answer left from an earlier request cannot
    // end the wait. The loop then polls 300 times, 50 ms apart, which gives the script about 15
    // seconds before false is returned.
    const std::string dir = Env("T3_SIM_CONTROL") + "\\";
    DeleteFileA((dir + answer).c_str());
    std::ofstream(dir + request) << request << '\n';
    for (int i = 0; i < 300; ++i) {
        if (FileExists(dir + answer))
            return true;
        Sleep(50);
    }
    return false;
}

std::string SimWireLog()
{
    const std::string path = Env("T3_SIM_CONTROL") + "\\dump.ready";
    // If the script does not answer, this returns an empty string. FromTool then yields no bytes,
    // and the payload search in the pacing test fails its assertion.
    if (!SimRequest("dump.req", "dump.ready"))
        return "";
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// Only baud, DTR and RTS are set here. Every other field keeps TSerialLine's defaults unless a
// caller overrides it, as LineSettingsTable does.
TSerialLine Line8N1(uint32_t baud = 19200)
{
    TSerialLine line;
    line.baud = baud;
    line.dtrEnabled = true;
    line.rtsEnabled = true;
    return line;
}

// Opened and set up as the driver does it.
void OpenPort(TWin32SerialBackend &b)
{
    // ASSERT_ in a void helper returns only from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The steps run in this order: open, line
    // settings, purge, queue sizes, then default timeouts.
    ASSERT_FALSE(Port().empty()) << "T3_WIN_PORT is not set";
    ASSERT_TRUE(b.Open(Port())) << b.LastError() << " " << b.ErrorText(b.LastError());
    ASSERT_TRUE(b.ApplyLine(Line8N1())) << b.ErrorText(b.LastError());
    ASSERT_TRUE(b.Purge());
    ASSERT_TRUE(b.SetQueueSizes(1024, 1024));
    ASSERT_TRUE(b.SetTimeouts(TSerialTimeouts{}));
}

void WriteAll(TWin32SerialBackend &b, const std::string &text)
{
    size_t done = 0;
    // WriteSome may take only part of the text, so the loop makes up to 1000 calls. A negative
    // count fails at once, and text still short after 1000 calls fails the final check.
    for (int i = 0; i < 1000 && done < text.size(); ++i) {
        const long n = b.WriteSome(reinterpret_cast<const uint8_t *>(text.data()) + done,
                                   text.size() - done);
        ASSERT_GE(n, 0) << b.ErrorText(b.LastError());
        done += size_t(n);
    }
    ASSERT_EQ(done, text.size());
}

// One byte at a time, 2 ms apart from the moment each is handed over, as
// the port worker paces a command.
void WritePaced(TWin32SerialBackend &b, const std::string &text)
{
    for (char c : text) {
        // The time is taken before the write, so the write call counts toward the 2 ms. For
        // example, a write that takes 0.5 ms leaves a sleep of 1.5 ms until the absolute deadline.
        const int64_t handed = t3clock::MonotonicUs();
        const auto byte = static_cast<uint8_t>(c);
        ASSERT_EQ(b.WriteSome(&byte, 1), 1) << b.ErrorText(b.LastError());
        t3clock::SleepUntilUs(handed + 2000);
    }
}

// What arrives within timeoutMs (or until want is seen).
std::string ReadFor(TWin32SerialBackend &b, int timeoutMs, const std::string &want)
{
    std::string got;
    // The loop ends at the deadline, when want is found, or when InQueue or ReadSome fails. An
    // empty want is found at once, so the loop never runs.
    const int64_t end = t3clock::MonotonicMs() + timeoutMs;
    while (t3clock::MonotonicMs() < end && got.find(want) == std::string::npos) {
        uint32_t queued = 0;
        if (!b.InQueue(queued))
            break;
        if (queued == 0) {
            // WaitInput gets the time left, clamped at zero, and its result is ignored because the
            // next pass checks the queue again.
            b.WaitInput(int(std::max<int64_t>(end - t3clock::MonotonicMs(), 0)));
            continue;
        }
        // The buffer is sized to the queued count, but only the n bytes ReadSome returns are
        // appended, and n may be zero.
        std::vector<uint8_t> buf(queued);
        const long n = b.ReadSome(buf.data(), buf.size());
        if (n < 0)
            break;
        got.append(buf.begin(), buf.begin() + n);
    }
    return got;
}

// The simulator's log of the tool's bytes: each byte with the time (ms) of
// the log line it arrived in.
struct Arrivals {
    std::string bytes;
    // This holds one entry per byte in bytes, so ms[i] is the arrival time of bytes[i].
    std::vector<long long> ms;
};

Arrivals FromTool(const std::string &dump)
{
    Arrivals a;
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long ms;
        std::string dir;
        // Log lines read "<ms> <dir> <text>", and only "<-" lines are kept. For example, "1532 <-
        // AT" appends "AT" and adds 1532 twice.
        if (!(fields >> ms >> dir) || dir != "<-")
            continue;
        const size_t at = line.find("<- ");
        const std::string text = line.substr(at + 3);
        a.bytes += text;
        a.ms.insert(a.ms.end(), text.size(), ms);
    }
    return a;
}

} // namespace

// DevicePath adds the "\\.\" device prefix to COM names, including two-digit ones, and leaves a
// name that already has the prefix unchanged.
TEST(Win32SerialNames, DeviceNamespace)
{
    EXPECT_EQ(TWin32SerialBackend::DevicePath("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(TWin32SerialBackend::DevicePath("COM12"), "\\\\.\\COM12");
    EXPECT_EQ(TWin32SerialBackend::DevicePath("\\\\.\\COM4"), "\\\\.\\COM4");
}

TEST(Win32SerialErrors, SystemTextAndKind)
{
    TWin32SerialBackend b;
    EXPECT_STREQ(b.ErrorKind(), "Windows error");
    // For each code, ErrorText must give non-empty text with no trailing CR or LF.
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_SUPPORTED}) {
        const std::string text = b.ErrorText(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_NE(text.back(), '\n') << code;
        EXPECT_NE(text.back(), '\r') << code;
    }
}

TEST(Win32SerialOpen, MissingPortsFail)
{
    TWin32SerialBackend b;
    // An empty name must fail with ERROR_FILE_NOT_FOUND, and an absent COM77 with some nonzero
    // code.
    EXPECT_FALSE(b.Open(""));
    EXPECT_EQ(b.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(b.Open("COM77"));
    EXPECT_NE(b.LastError(), 0);
    EXPECT_FALSE(b.IsOpen());
}

TEST(Win32SerialOpen, LineSettingsTable)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    struct Case {
        uint32_t baud;
        int dataBits, parity, stopBits;
        bool xon, rtsHandshake;
    } cases[] = {
        {19200, 8, 0, 0, false, false}, {9600, 7, 2, 0, false, false},
        {115200, 8, 1, 2, false, false}, {4800, 8, 0, 0, true, false},
        {57600, 8, 0, 0, false, true},
    };
    // Each case reconfigures the already open port without reopening it, and only ApplyLine's
    // success is checked.
    for (const Case &c : cases) {
        TSerialLine line = Line8N1(c.baud);
        line.dataBits = c.dataBits;
        line.parity = c.parity;
        line.stopBits = c.stopBits;
        line.inX = line.outX = c.xon;
        line.rtsHandshake = c.rtsHandshake;
        EXPECT_TRUE(b.ApplyLine(line)) << c.baud << " " << b.ErrorText(b.LastError());
    }
    ASSERT_TRUE(b.ApplyLine(Line8N1()));
    // Nothing was sent since Purge, so the input count must be 0. The output count is checked only
    // for the call's success.
    uint32_t in = 99, out = 99;
    EXPECT_TRUE(b.InQueue(in));
    EXPECT_TRUE(b.OutQueue(out));
    EXPECT_EQ(in, 0u);
}

TEST(Win32SerialTransfer, CommandAndReply)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    WriteAll(b, "AT\r");
    const std::string reply = ReadFor(b, 5000, "OK\r\n");
    EXPECT_NE(reply.find("OK\r\n"), std::string::npos) << reply;
}

TEST(Win32SerialTransfer, PacingSeenByTheSimulator)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    // The payload is 33 bytes. That gives a span of at least 32*2-20 = 44 ms, less than 33*50 =
    // 1650 ms, and at least 16 distinct arrival times.
    const std::string payload = "ATPACE0123456789abcdefghijklmnopq";
    WritePaced(b, payload + "\r");
    // Waiting for the reply's line end lets every paced byte reach the simulator's log before the
    // dump is requested.
    ReadFor(b, 3000, "\r\n");
    const Arrivals a = FromTool(SimWireLog());
    // The last copy of the payload is used, so an earlier copy already in the log is not measured.
    const size_t at = a.bytes.rfind(payload);
    ASSERT_NE(at, std::string::npos) << a.bytes;
    const size_t last = at + payload.size() - 1;
    const long long span = a.ms[last] - a.ms[at];
    std::printf("%zu paced bytes arrived over %lld ms\n", payload.size(), span);
    // 2 ms a byte; the room below is for one byte's delivery running late on a
    // busy machine (log times are whole ms), far from the 1 or 2 ms of an
    // unpaced line.
    EXPECT_GE(span, (long long)(payload.size() - 1) * 2 - 20);
    EXPECT_LT(span, (long long)payload.size() * 50);
    // The bytes arrived one by one, not lumped together.
    int distinct = 1;
    for (size_t i = at + 1; i <= last; ++i)
        distinct += a.ms[i] != a.ms[i - 1];
    EXPECT_GE(distinct, int(payload.size()) / 2);
}

TEST(Win32SerialWait, ReadTimesOut)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    uint8_t buf[16];
    // With nothing queued, ReadSome returns 0 at once. WaitInput(300) must then fail after at
    // least 250 ms, and WaitReadable must report Timeout.
    EXPECT_EQ(b.ReadSome(buf, sizeof buf), 0);
    const int64_t start = t3clock::MonotonicMs();
    EXPECT_FALSE(b.WaitInput(300));
    const int64_t spent = t3clock::MonotonicMs() - start;
    EXPECT_GE(spent, 250);
    EXPECT_LT(spent, 5000);
    EXPECT_EQ(b.WaitReadable(200), TSerialBackend::Wake::Timeout);
}

TEST(Win32SerialWait, InputEndsTheWait)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    WriteAll(b, "AT\r");
    // The "AT" reply must wake both kinds of wait with Input. WaitEvent needs StartEvents before
    // it and EndEvents after it.
    EXPECT_EQ(b.WaitReadable(5000), TSerialBackend::Wake::Input);
    ASSERT_TRUE(b.StartEvents());
    EXPECT_EQ(b.WaitEvent(true, 5000), TSerialBackend::Wake::Input);
    b.EndEvents();
}

TEST(Win32SerialWait, InterruptedFromAnotherThread)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    ASSERT_TRUE(b.StartEvents());
    struct Case {
        const char *name;
        std::function<TSerialBackend::Wake()> wait;
        std::function<void()> interrupt;
    } cases[] = {
        {"WaitReadable/InterruptWait", [&] { return b.WaitReadable(20000); },
         [&] { b.InterruptWait(); }},
        {"WaitEvent/StopEvents", [&] { return b.WaitEvent(true, 20000); },
         [&] { b.StopEvents(); }},
    };
    // Each waiter must still be blocked after 200 ms. The interrupt must then wake it with Stop in
    // well under the 20-second timeout, and 10 seconds is allowed.
    for (const Case &c : cases) {
        std::atomic<bool> done{false};
        TSerialBackend::Wake woke = TSerialBackend::Wake::Timeout;
        const int64_t start = t3clock::MonotonicMs();
        std::thread waiter([&] {
            // woke is read only after join, which orders the thread's write before the read. done
            // is atomic because it is read while the thread runs.
            woke = c.wait();
            done = true;
        });
        Sleep(200);
        EXPECT_FALSE(done) << c.name << ": returned before the interrupt";
        c.interrupt();
        waiter.join();
        EXPECT_EQ(woke, TSerialBackend::Wake::Stop) << c.name;
        EXPECT_LT(t3clock::MonotonicMs() - start, 10000) << c.name;
    }
    b.EndEvents();
    // Ended events no longer stop a wait.
    EXPECT_EQ(b.WaitEvent(true, 100), TSerialBackend::Wake::Timeout);
}

TEST(Win32SerialOpen, SecondOpenRefused)
{
    TWin32SerialBackend first, second;
    ASSERT_NO_FATAL_FAILURE(OpenPort(first));
    // While first holds the port, a second open must fail with a sharing or access error. After
    // first.Close() the same open must succeed.
    EXPECT_FALSE(second.Open(Port()));
    EXPECT_TRUE(second.LastError() == ERROR_ACCESS_DENIED ||
                second.LastError() == ERROR_SHARING_VIOLATION)
        << second.LastError() << " " << second.ErrorText(second.LastError());
    first.Close();
    EXPECT_TRUE(second.Open(Port())) << second.ErrorText(second.LastError());
}

TEST(Win32SerialRts, RefusedOnAPseudoTerminalIsNotFatal)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    // Failed fails the test. NotSupported passes only with ERROR_NOT_SUPPORTED and non-empty text
    // for it.
    const TSerialBackend::Rts r = b.SetRts(true);
    // A real port switches the line; the emulated one says it cannot.
    EXPECT_NE(r, TSerialBackend::Rts::Failed) << b.LastError();
    if (r == TSerialBackend::Rts::NotSupported) {
        EXPECT_EQ(b.LastError(), ERROR_NOT_SUPPORTED);
        EXPECT_FALSE(b.ErrorText(b.LastError()).empty());
    }
    EXPECT_NE(b.SetRts(false), TSerialBackend::Rts::Failed);
    // The port goes on working.
    WriteAll(b, "AT\r");
    EXPECT_NE(ReadFor(b, 5000, "OK\r\n").find("OK"), std::string::npos);
}

TEST(Win32TimeZone, BiasOfTheSystemZone)
{
    // test.sh runs wine in Moscow time: three hours east, no daylight time.
    if (Env("TZ") != "Europe/Moscow")
        GTEST_SKIP() << "TZ is not Europe/Moscow";
    // The bias is in minutes and negative east of UTC, so three hours east gives -180.
    EXPECT_EQ(TimeZoneBiasMinutes(), -180);
}

// Last: it ends the simulator.
TEST(Win32SerialZGone, PortGoingAwayIsAnError)
{
    TWin32SerialBackend b;
    ASSERT_NO_FATAL_FAILURE(OpenPort(b));
    ASSERT_TRUE(b.StartEvents());
    // eventWake is atomic because the event thread writes it while the main thread runs.
    std::atomic<TSerialBackend::Wake> eventWake{TSerialBackend::Wake::Timeout};
    std::thread events([&] {
        // The driver's event thread, waiting for input when the port goes.
        for (int i = 0; i < 100; ++i) {
            eventWake = b.WaitEvent(true, 200);
            uint32_t n;
            if (eventWake == TSerialBackend::Wake::Failed || !b.InQueue(n))
                return;
        }
    });
    // After the stop, InQueue is polled up to 100 times, 50 ms apart, about 5 seconds, until it
    // fails.
    ASSERT_TRUE(SimRequest("stop.req", "stopped"));
    uint32_t n = 0;
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i) {
        failed = !b.InQueue(n);
        Sleep(50);
    }
    // The event thread is joined first, so it has ended before the checks run. A one-byte write
    // must then report -1.
    events.join();
    EXPECT_TRUE(failed) << "the queue count still works after the simulator ended";
    EXPECT_NE(b.LastError(), 0);
    EXPECT_FALSE(b.ErrorText(b.LastError()).empty());
    uint8_t byte = 'A';
    EXPECT_EQ(b.WriteSome(&byte, 1), -1);
    b.EndEvents();
}
