/*
 * Tests the serial driver TXComm against the pseudo-terminal a PtyPeer offers, and checks the
 * EDeviceError codes and texts, the Russian fault sentences put before the system text, and how
 * defaults, clamps and flow-control presets are stored. Each test builds its own PtyPeer and
 * TXComm and sets the device name before Open. Until Open succeeds, queue, read, write and close
 * calls throw code 1. Failures are captured with catchDeviceError, and timed reads are measured on
 * the steady clock through nowMs. The last test needs a QCoreApplication so that data events are
 * delivered on its thread.
 */
#include "PtyPeer.h"
#include "link/XComDrv.h"

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>

namespace
{

// Uses the steady clock, so elapsed-time checks are not moved by wall-clock changes. Only the
// difference between two calls means anything.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns the EDeviceError that f throws, and lets other exception types pass through. If f
// returns normally, the test is marked failed and a code-0 error with empty text is returned, so
// the caller's checks still run and fail instead of crashing.
template <typename F> EDeviceError catchDeviceError(F f)
{
    try {
        f();
    } catch (const EDeviceError &e) {
        return e;
    }
    ADD_FAILURE() << "no EDeviceError";
    return EDeviceError(0, QString());
}

} // namespace

TEST(XComm, MissingDeviceRaisesCannotOpenWithItsName)
{
    // One name has no path and the other is a missing /dev path. Both must fail with code 65535
    // with the name appended unchanged, and the port must stay closed.
    for (const QString &name : {QStringLiteral("COM9"), QStringLiteral("/dev/ttyNoSuchPort7")}) {
        TXComm comm;
        comm.SetDeviceName(name);
        const EDeviceError e = catchDeviceError([&] { comm.Open(); });
        EXPECT_EQ(e.Code(), 65535);
        EXPECT_EQ(e.Message(), "Cannot open device " + name);
        EXPECT_FALSE(comm.Opened());
    }
}

// Why a port does not open or failed, in Russian before the system's words.
TEST(XComm, FailuresSayWhyInRussianBeforeTheSystemText)
{
    const QString missing = QStringLiteral("/dev/ttyNoSuchPort7");
    TXComm absent;
    absent.SetDeviceName(missing);
    // Explained puts the Russian sentence first, then the separator it is given, then the driver's
    // message.
    const EDeviceError notThere = catchDeviceError([&] { absent.Open(); });
    EXPECT_EQ(notThere.Fault(), TPortFault::Absent);
    EXPECT_EQ(notThere.Explained(QStringLiteral("\n")),
              "Порт не найден: устройство не подключено или имя порта неверно.\n"
              "Cannot open device " +
                  missing);

    // Two drivers on one pty: the first open holds the device, so the second opener is classified
    // Busy.
    PtyPeer peer;
    TXComm first, second;
    first.SetDeviceName(peer.Path());
    second.SetDeviceName(peer.Path());
    first.Open();
    const EDeviceError busy = catchDeviceError([&] { second.Open(); });
    EXPECT_EQ(busy.Fault(), TPortFault::Busy);
    EXPECT_TRUE(
        busy.Explained(QStringLiteral(" "))
            .startsWith("Порт занят: его уже открыла другая программа. Cannot open device "))
        << busy.what();

    // After Unplug, a read on the still-open first driver fails with POSIX error 5, which FaultOf
    // maps to Gone when not opening.
    peer.Unplug();
    char buf[4];
    const EDeviceError gone = catchDeviceError([&] { first.Read(buf, 4, 2000); });
    EXPECT_EQ(gone.Fault(), TPortFault::Gone);
    EXPECT_EQ(gone.Explained(QStringLiteral(" ")),
              "Порт закрыт или устройство отключено. " + gone.Message());
    EXPECT_TRUE(gone.Message().startsWith("Unable to read from port. (POSIX error 5: "));
    first.Close();

    // The driver's own states have no system cause and keep their text alone.
    const EDeviceError closed = catchDeviceError([&] { first.InQueCount(); });
    EXPECT_EQ(closed.Explained(QStringLiteral(" ")), "Device not opened.");
}

TEST(XComm, SystemCodesMeanBusyAbsentNoAccessOrGone)
{
    // FaultOf is checked on the backend alone, with no device. The same code can mean different
    // faults: ENXIO and ENODEV are Absent while opening but Gone afterwards. Codes not listed fall
    // to Other.
    const auto backend = TSerialBackend::Create();
    const struct {
        int code;
        bool opening;
        TPortFault fault;
    } cases[] = {
        {EBUSY, true, TPortFault::Busy},     {EAGAIN, true, TPortFault::Busy},
        {ENOENT, true, TPortFault::Absent},  {ENODEV, true, TPortFault::Absent},
        {ENXIO, true, TPortFault::Absent},   {EACCES, true, TPortFault::NoAccess},
        {EPERM, true, TPortFault::NoAccess}, {ENOTTY, true, TPortFault::Other},
        {EIO, false, TPortFault::Gone},      {ENXIO, false, TPortFault::Gone},
        {ENODEV, false, TPortFault::Gone},   {EINVAL, false, TPortFault::Other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(backend->FaultOf(c.code, c.opening), c.fault) << c.code << " " << c.opening;
}

TEST(XComm, NonTerminalIsNotAPort)
{
    TXComm comm;
    // /dev/null opens as a file but is not a terminal, so Open must still fail with the generic
    // open code.
    comm.SetDeviceName("/dev/null");
    EXPECT_EQ(catchDeviceError([&] { comm.Open(); }).Code(), 65535);
}

TEST(XComm, OpenTwiceCloseTwiceAndClosedQueries)
{
    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    // While closed, both lock bits are reported, so reading and sending count as locked. After
    // Open the mask drops to 0.
    EXPECT_EQ(comm.GetLocks(), unsigned(lkSend | lkRead)); // closed
    EXPECT_EQ(catchDeviceError([&] { comm.InQueCount(); }).Message(), "Device not opened.");
    EXPECT_EQ(catchDeviceError([&] { comm.OutQueCount(); }).Code(), 1);
    uint8_t b = 0;
    EXPECT_EQ(catchDeviceError([&] { comm.Read(&b, 1); }).Code(), 1);
    EXPECT_EQ(catchDeviceError([&] { comm.Write(&b, 1); }).Code(), 1);

    comm.Open();
    EXPECT_TRUE(comm.Opened());
    EXPECT_EQ(comm.GetLocks(), 0u);
    // A second Open on the same driver gives code 2. A different driver opening the same device
    // gets 65535 instead.
    const EDeviceError twice = catchDeviceError([&] { comm.Open(); });
    EXPECT_EQ(twice.Code(), 2);
    EXPECT_EQ(twice.Message(), "Device is allready opened.");
    comm.Close();
    // Close is not repeatable: closing an already closed driver throws code 1.
    const EDeviceError closed = catchDeviceError([&] { comm.Close(); });
    EXPECT_EQ(closed.Code(), 1);
    EXPECT_EQ(closed.Message(), "Device not opened.");
}

TEST(XComm, SecondOpenerOfTheSameDeviceIsRefused)
{
    PtyPeer peer;
    TXComm first, second;
    first.SetDeviceName(peer.Path());
    second.SetDeviceName(peer.Path());
    first.Open();
    // The device is held exclusively while the first driver has it open, and the refusal uses the
    // same code as a missing device.
    EXPECT_EQ(catchDeviceError([&] { second.Open(); }).Code(), 65535);
    first.Close();
    second.Open(); // released with the first close
    EXPECT_TRUE(second.Opened());
}

TEST(XComm, BufferSizesAreClamped)
{
    const struct {
        int set, stored;
    } cases[] = {{50, 128}, {128, 128}, {300, 300}, {4096, 4096}, {10000, 4096}, {-5, 128}};
    for (const auto &c : cases) {
        TXComm comm;
        comm.Buffers().SetInputSize(c.set);
        comm.Buffers().SetOutputSize(c.set);
        EXPECT_EQ(comm.Buffers().InputSize(), c.stored) << c.set;
        EXPECT_EQ(comm.Buffers().OutputSize(), c.stored) << c.set;
    }
}

TEST(XComm, Defaults)
{
    TXComm comm;
    EXPECT_EQ(comm.DeviceName(), "COM2");
    EXPECT_EQ(comm.BaudRate(), br9600);
    EXPECT_EQ(comm.BaudValue(), 9600u);
    EXPECT_EQ(comm.DataControl().DataBits(), db8);
    EXPECT_EQ(comm.DataControl().Parity(), paNone);
    EXPECT_EQ(comm.DataControl().StopBits(), sb1);
    EXPECT_EQ(comm.Buffers().InputTimeout(), 500);
    EXPECT_EQ(comm.EventChars().EventChar(), 10);
    EXPECT_EQ(comm.EventChars().XonChar(), 17);
    EXPECT_EQ(comm.Timeouts().ReadInterval(), 1u);
    EXPECT_EQ(comm.MonitorEvents(), unsigned(deChar | deFlag | deOutEmpty));
    EXPECT_TRUE(comm.Synchronize());
    // Pinning deProv2 to bit 12 checks the event mask's bit layout, not only the names.
    EXPECT_EQ(deProv2, 1u << 12);
}

TEST(XComm, BaudValueFollowsTheTableAndIsFreeOnlyForCustom)
{
    TXComm comm;
    // SetBaudValue only takes effect under brCustom. Switching to brCustom keeps the last table
    // value, 256000, until a value is set.
    comm.SetBaudValue(12345); // not custom: ignored
    EXPECT_EQ(comm.BaudValue(), 9600u);
    comm.SetBaudRate(br19200);
    EXPECT_EQ(comm.BaudValue(), 19200u);
    comm.SetBaudRate(br256000);
    EXPECT_EQ(comm.BaudValue(), 256000u);
    comm.SetBaudRate(brCustom);
    EXPECT_EQ(comm.BaudValue(), 256000u);
    comm.SetBaudValue(12345);
    EXPECT_EQ(comm.BaudValue(), 12345u);
}

TEST(XComm, FlowControlPresets)
{
    // Each preset sets the RTS, DTR and XON/XOFF sets together, and DTR stays enabled in every
    // preset. After fcNone, DTR stays enabled only when coLeaveDTROpen is in the options. The
    // fourth row checks that this option does not change the preset itself.
    const struct {
        TFlowControl fc;
        TCommOptions options;
        TRTSSettings rts;
        TDTRSettings dtr;
        TXOnXOffSettings x;
    } cases[] = {
        {fcRtsCts, 0, fsCTSOut | fsRTSHandshake, fsDTREnabled, 0},
        {fcDtrDsr, 0, fsRTSEnabled, fsDSROut | fsDTREnabled, 0},
        {fcSoftware, 0, 0, fsDTREnabled, fsInX | fsOutX},
        {fcRtsCts, coLeaveDTROpen, fsCTSOut | fsRTSHandshake, fsDTREnabled, 0},
    };
    for (const auto &c : cases) {
        TXComm comm;
        comm.SetOptions(c.options);
        comm.SetFlowControl(c.fc);
        EXPECT_EQ(comm.RTSSettings(), c.rts) << c.fc;
        EXPECT_EQ(comm.DTRSettings(), c.dtr) << c.fc;
        EXPECT_EQ(comm.XOnXOffSettings(), c.x) << c.fc;
        comm.SetFlowControl(fcNone);
        EXPECT_EQ(comm.RTSSettings() | comm.XOnXOffSettings(), 0u);
        EXPECT_EQ(comm.DTRSettings(), c.options & coLeaveDTROpen ? unsigned(fsDTREnabled) : 0u);
    }
}

TEST(XComm, LineSetsChangeOnlyUnderCustomAndDtrModesExcludeEachOther)
{
    TXComm comm;
    // Under fcNone the line sets follow the flow mode, so direct setters are ignored. Only
    // fcCustom lets them through.
    comm.SetRTSSettings(fsRTSEnabled);
    comm.SetXOnXOffSettings(fsInX);
    EXPECT_EQ(comm.RTSSettings(), 0u); // fcNone
    EXPECT_EQ(comm.XOnXOffSettings(), 0u);
    comm.SetFlowControl(fcCustom);
    comm.SetRTSSettings(fsRTSEnabled);
    EXPECT_EQ(comm.RTSSettings(), unsigned(fsRTSEnabled));
    // DTR enabled and DTR handshake exclude each other: when both are passed, the one already set
    // is dropped and the other kept. fsDSROut is independent of both.
    comm.SetDTRSettings(fsDTREnabled);
    comm.SetDTRSettings(fsDTREnabled | fsDTRHandshake); // enabled was set: it goes
    EXPECT_EQ(comm.DTRSettings(), unsigned(fsDTRHandshake));
    comm.SetDTRSettings(fsDTREnabled | fsDTRHandshake | fsDSROut); // handshake was set
    EXPECT_EQ(comm.DTRSettings(), unsigned(fsDTREnabled | fsDSROut));
}

TEST(XComm, DeviceNameAndLeaveDtrOpenAreFixedWhileOpen)
{
    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    comm.Open();
    // While open, a rename is ignored and coLeaveDTROpen is stripped from the options, while other
    // options still go through. After Close the name can change.
    comm.SetDeviceName("COM7");
    EXPECT_EQ(comm.DeviceName(), peer.Path());
    comm.SetOptions(coLeaveDTROpen | coParityCheck);
    EXPECT_EQ(comm.Options(), unsigned(coParityCheck));
    comm.Close();
    comm.SetDeviceName("COM7");
    EXPECT_EQ(comm.DeviceName(), "COM7");
}

TEST(XComm, UnsupportedLineSettingIsRefusedWhileOpen)
{
    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    comm.Open();
    // The open device refuses 1.5 stop bits with code 3 instead of storing the value.
    const EDeviceError e = catchDeviceError([&] { comm.DataControl().SetStopBits(sb1p5); });
    EXPECT_EQ(e.Code(), 3);
    EXPECT_EQ(e.Message(), "Unable to update device control block.");
}

TEST(XComm, WriteNothingAndReadWithFewerBytesThanAsked)
{
    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    comm.Open();
    // A zero-length write returns 0 without error.
    EXPECT_EQ(comm.Write("", 0), 0u);

    peer.Send("abc");
    // Waits up to about 2 s until all three bytes are queued, so the read below does not depend on
    // scheduling.
    for (int i = 0; i < 1000 && comm.InQueCount() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    char buf[10] = {};
    const int64_t start = nowMs();
    // Asking for 10 bytes with only 3 available returns those 3 after the 120 ms time-out expires,
    // not at once.
    EXPECT_EQ(comm.Read(buf, 10, 120), 3u);
    EXPECT_GE(nowMs() - start, 120); // it waited out its time-out for the rest
    EXPECT_EQ(QByteArray(buf, 3), "abc");

    EXPECT_EQ(comm.Write("xyz", 3), 3u);
    ASSERT_TRUE(peer.WaitReceived(3));
    EXPECT_EQ(peer.Received(), "xyz");
}

TEST(XComm, ReadAndSendHandlersAreLockedAgainstReentry)
{
    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    comm.Open();
    int reads = 0, sends = 0;
    // Inside the read handler only lkRead is set, and a nested ReadByte throws code 5. The send
    // handler likewise refuses a nested write. Once both return, the locks are cleared.
    comm.SetOnRead([&](TCustomComm *c) {
        ++reads;
        EXPECT_EQ(c->GetLocks(), unsigned(lkRead));
        uint8_t b;
        EXPECT_EQ(catchDeviceError([&] { c->ReadByte(b); }).Code(), 5);
    });
    comm.SetOnSend([&](TCustomComm *c) {
        ++sends;
        EXPECT_EQ(catchDeviceError([&] { c->WriteByte('x'); }).Message(),
                  "Device locked. Cannot perform send operations.");
    });
    peer.Send("z");
    uint8_t b = 0;
    // The read and the write below each call their handler exactly once.
    ASSERT_TRUE(comm.Read(&b, 1, 2000) == 1);
    EXPECT_TRUE(comm.WriteByte('q'));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(comm.GetLocks(), 0u);
}

TEST(XComm, UnpluggedDeviceFailsReadsWithTheSystemText)
{
    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    comm.Open();
    peer.Unplug();
    char buf[4];
    const EDeviceError e = catchDeviceError([&] { comm.Read(buf, 4, 2000); });
    // Code 10 is the read failure, and its message carries the POSIX number and the system text.
    EXPECT_EQ(e.Code(), 10);
    EXPECT_TRUE(e.Message().startsWith("Unable to read from port. (POSIX error 5: ")) << e.what();
    comm.Close();
}

TEST(XComm, DataEventReachesTheUiThreadAndCloseNeverWaitsForIt)
{
    int argc = 1;
    char name[] = "xcomdrv_test";
    char *argv[] = {name, nullptr};
    // The QCoreApplication lets the data event be queued to this thread and delivered by
    // processEvents.
    QCoreApplication app(argc, argv);

    PtyPeer peer;
    TXComm comm;
    comm.SetDeviceName(peer.Path());
    std::atomic<int> calls{0};
    uint32_t received = 0;
    comm.SetOnData([&](TCustomComm *, uint32_t n) {
        EXPECT_EQ(QThread::currentThread(), app.thread());
        received = n;
        ++calls;
    });
    comm.Open();
    peer.Send("hello");
    // Pumps events for up to about 3 s until the first dispatch. All 5 bytes of the first send are
    // expected in that one call.
    for (int i = 0; i < 300 && calls == 0; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(calls.load(), 1);
    EXPECT_EQ(received, 5u);

    // More data while the UI thread is busy closing: the close must not wait
    // for a dispatch, and a dispatch that comes late must find the port shut.
    peer.Send("more");
    // Gives the driver time to see the new bytes, so a dispatch may already be queued when Close
    // runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int before = calls;
    comm.Close();
    // Any event queued before Close is delivered here, and the handler must not be called for a
    // port that is already shut.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), before);
}
