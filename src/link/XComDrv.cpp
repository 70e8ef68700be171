/*
 * Implements the serial port component on top of a TSerialBackend. Settings objects store line,
 * buffer, event-character and time-out values and report each change to the owning TCustomComm,
 * which re-applies that group to the backend only while the port is open. Open starts a background
 * event thread and then pushes line settings, buffer sizes and time-outs in that order; Close
 * stops the thread before closing the backend. Write and Read loop over partial backend transfers
 * under their own millisecond time-outs and raise a send or read lock while their callbacks run.
 * Data and line-event handlers live in a shared Dispatch block, guarded by a recursive mutex and
 * an alive flag, so calls posted to the UI thread do nothing once the port has closed.
 */
#include "XComDrv.h"

#include "platform/Clock.h"
#include "platform/SerialBackend.h"
#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace
{
// The table is indexed by the TBaudRate value, with br110 at index 0, so its order must follow
// that enumeration up to the entry before brCustom.
constexpr uint32_t kBaudTable[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                   19200, 38400, 56000, 57600, 115200, 128000, 256000};
} // namespace

uint32_t BaudRateValue(TBaudRate rate)
{
    // brCustom and out-of-range values give 0; a custom rate lives only in baudValue_.
    return rate >= br110 && rate < brCustom ? kBaudTable[rate] : 0;
}

QString FlowControlName(TFlowControl f)
{
    // Each of these name tables is looked up by the enum's numeric value, so the order must match
    // the enumeration.
    static const char *names[] = {"None", "CTS/RTS", "DTR/DSR", "XOn/XOff", "Custom"};
    return QString::fromLatin1(names[f]);
}

QString ParityName(TParity p)
{
    static const char *names[] = {"None", "Odd", "Even", "Mark", "Space"};
    return QString::fromLatin1(names[p]);
}

QString StopBitsName(TStopBits s)
{
    static const char *names[] = {"1", "1.5", "2"};
    return QString::fromLatin1(names[s]);
}

const QStringList &ModemResultCodes()
{
    // The list is built once on first call and returned by reference, so every caller shares one
    // list.
    static const QStringList codes = {"OK",    "CONNECT",     "RING", "NO CARRIER",
                                      "ERROR", "NO DIALTONE", "BUSY", "NO ANSWER"};
    return codes;
}

// ---- settings objects ----

void TCommDataControl::SetDataBits(TDataBits v)
{
    // Every setter returns early on an unchanged value, so repeating a setting does not re-apply
    // the line settings to an open port.
    if (v == dataBits_)
        return;
    dataBits_ = v;
    owner_->SettingsChanged(TCustomComm::LineGroup);
}

void TCommDataControl::SetParity(TParity v)
{
    if (v == parity_)
        return;
    parity_ = v;
    owner_->SettingsChanged(TCustomComm::LineGroup);
}

void TCommDataControl::SetStopBits(TStopBits v)
{
    if (v == stopBits_)
        return;
    stopBits_ = v;
    owner_->SettingsChanged(TCustomComm::LineGroup);
}

static uint16_t clampSize(int v)
{
    // Out-of-range sizes are pulled into MinSize..MaxSize rather than refused. Because the
    // comparison comes after clamping, a value that clamps to the current size changes nothing.
    return static_cast<uint16_t>(std::clamp<int>(v, TCommBuffers::MinSize, TCommBuffers::MaxSize));
}

void TCommBuffers::SetInputSize(int v)
{
    const uint16_t size = clampSize(v);
    if (size == inputSize_)
        return;
    inputSize_ = size;
    owner_->SettingsChanged(TCustomComm::BufferGroup);
}

void TCommBuffers::SetOutputSize(int v)
{
    const uint16_t size = clampSize(v);
    if (size == outputSize_)
        return;
    outputSize_ = size;
    owner_->SettingsChanged(TCustomComm::BufferGroup);
}

void TCommEventChars::set(uint8_t &field, uint8_t v)
{
    if (field == v)
        return;
    field = v;
    // The XOn and XOff characters are part of ApplyLineSettings, so event-character changes
    // re-apply the line group.
    owner_->SettingsChanged(TCustomComm::LineGroup);
}

void TCommTimeoutsEx::set(uint32_t &field, uint32_t v)
{
    if (field == v)
        return;
    field = v;
    owner_->SettingsChanged(TCustomComm::TimeoutGroup);
}

// ---- the component ----

struct TCustomComm::Dispatch {
    std::recursive_mutex mx;
    // The Dispatch block is shared so a call posted to the UI thread keeps its own reference to
    // the mutex and flag. The mutex is recursive because a handler running under it may call
    // Write, which calls DispatchEvents on the same thread.
    bool alive = false; // the port is open; posted calls check it
    TCommEvent onCommEvent;
    TDataEvent onData;
};

TCustomComm::TCustomComm() : TCustomComm(TSerialBackend::Create()) {}

// The backend is injected here; the default constructor uses the platform's
// TSerialBackend::Create.
TCustomComm::TCustomComm(std::unique_ptr<TSerialBackend> backend)
    : backend_(std::move(backend)), dispatch_(std::make_shared<Dispatch>())
{
}

TCustomComm::~TCustomComm()
{
    // Only an open port has an event thread to stop. Unlike Close, destroying a closed component
    // does not throw.
    if (Opened()) {
        stopEventThread();
        backend_->Close();
    }
}

bool TCustomComm::Opened() const
{
    return backend_->IsOpen();
}

TCommLocks TCustomComm::GetLocks() const
{
    // A closed port reports both locks set, so a caller sees it can neither send nor read.
    if (!Opened())
        return lkSend | lkRead;
    return (sendLock_ ? lkSend : 0u) | (readLock_ ? lkRead : 0u);
}

void TCustomComm::Open()
{
    if (Opened())
        throw EDeviceError::Make(EDeviceError::AlreadyOpened);
    sendLock_ = false;
    readLock_ = false;
    // The device name goes to the backend in the local 8-bit encoding.
    const std::string name = deviceName_.toLocal8Bit().toStdString();
    if (!backend_->Open(name))
        throw EDeviceError::CannotOpenDevice(
            deviceName_, QString::fromLocal8Bit(backend_->OpenFailureHint(name).c_str()),
            backend_->FaultOf(backend_->LastError(), true));
    startEventThread();
    ApplyLineSettings();
    // ApplyBuffers purges the queues, so anything received between the backend opening and this
    // point is dropped.
    ApplyBuffers();
    ApplyTimeouts();
}

void TCustomComm::Close()
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    stopEventThread();
    backend_->Close();
}

void TCustomComm::raiseSystem(int code)
{
    // The error code is fetched first, before other backend calls can replace it. This function
    // always throws.
    const int err = backend_->LastError();
    throw EDeviceError::System(code, QString::fromLatin1(backend_->ErrorKind()), err,
                               QString::fromLocal8Bit(backend_->ErrorText(err).c_str()),
                               backend_->FaultOf(err, false));
}

uint32_t TCustomComm::InQueCount()
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    uint32_t n = 0;
    if (!backend_->InQueue(n))
        raiseSystem(EDeviceError::ReadFailed);
    return n;
}

uint32_t TCustomComm::OutQueCount()
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    uint32_t n = 0;
    if (!backend_->OutQueue(n))
        raiseSystem(EDeviceError::WriteFailed);
    return n;
}

namespace
{
struct LockGuard {
    std::atomic<bool> &flag;
    explicit LockGuard(std::atomic<bool> &f) : flag(f) { flag = true; }
    ~LockGuard() { flag = false; }
};
} // namespace

uint32_t TCustomComm::Write(const void *buffer, uint32_t count, int timeoutMs)
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    if (sendLock_)
        throw EDeviceError::Make(EDeviceError::SendLocked);
    // A negative timeoutMs means the buffer object's output time-out is used. The clock is checked
    // only on a pass that wrote nothing, so a steady flow never times out.
    const int64_t timeout = timeoutMs < 0 ? buffers_.OutputTimeout() : timeoutMs;
    const int64_t start = t3clock::MillisecondClock();
    const auto *p = static_cast<const uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        // Each pass writes at most the free room in the output queue. Example: size 1024 with 1000
        // bytes queued allows 24 bytes.
        const int64_t room = int64_t(buffers_.OutputSize()) - int64_t(OutQueCount());
        long written = 0;
        if (room > 0) {
            written = backend_->WriteSome(p + done, std::min<int64_t>(count - done, room));
            if (written < 0)
                raiseSystem(EDeviceError::WriteFailed);
            // deOutEmpty is dispatched after every write attempt made with room, even one that
            // wrote nothing.
            DispatchEvents(deOutEmpty);
        }
        if (written > 0) {
            done += static_cast<uint32_t>(written);
            // sendLock_ is set while onSend_ runs, so a Write from inside the handler throws
            // SendLocked; the guard clears the flag even if the handler throws.
            LockGuard lock(sendLock_);
            if (onSend_)
                onSend_(this);
            continue;
        }
        if (t3clock::MillisecondClock() - start > timeout)
            break;
        t3clock::SleepMs(1); // output is full; let it drain instead of spinning
    }
    // The result can fall short of count when the time-out ends the loop; WriteByte is true only
    // when its byte went out.
    return done;
}

bool TCustomComm::WriteByte(uint8_t byte)
{
    return Write(&byte, 1) == 1;
}

uint32_t TCustomComm::Read(void *buffer, uint32_t count, int timeoutMs)
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    if (readLock_)
        throw EDeviceError::Make(EDeviceError::ReadLocked);
    // Read follows the same pattern as Write: a negative time-out takes the input time-out, and
    // readLock_ guards onRead_.
    const int64_t timeout = timeoutMs < 0 ? buffers_.InputTimeout() : timeoutMs;
    const int64_t start = t3clock::MillisecondClock();
    auto *p = static_cast<uint8_t *>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t queued = InQueCount();
        if (queued > 0) {
            const long got = backend_->ReadSome(p + done, std::min(count - done, queued));
            if (got < 0)
                raiseSystem(EDeviceError::ReadFailed);
            if (got > 0) {
                done += static_cast<uint32_t>(got);
                LockGuard lock(readLock_);
                if (onRead_)
                    onRead_(this);
                continue;
            }
        }
        const int64_t elapsed = t3clock::MillisecondClock() - start;
        if (elapsed > timeout)
            break;
        // Sleep in the kernel until data comes or the time-out passes.
        backend_->WaitInput(static_cast<int>(timeout - elapsed + 1));
    }
    return done;
}

bool TCustomComm::ReadByte(uint8_t &byte)
{
    return Read(&byte, 1) == 1;
}

bool TCustomComm::WaitForInput(int timeoutMs)
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    // This is true only for an input wake; a time-out, an InterruptWait wake or a failure all give
    // false.
    return backend_->WaitReadable(timeoutMs) == TSerialBackend::Wake::Input;
}

void TCustomComm::InterruptWait()
{
    backend_->InterruptWait();
}

TCustomComm::RtsResult TCustomComm::SwitchRts(bool on)
{
    if (!Opened())
        throw EDeviceError::Make(EDeviceError::NotOpened);
    // Any backend result besides Done and NotSupported becomes Failed.
    switch (backend_->SetRts(on)) {
    case TSerialBackend::Rts::Done:
        return RtsResult::Done;
    case TSerialBackend::Rts::NotSupported:
        return RtsResult::NotSupported;
    default:
        return RtsResult::Failed;
    }
}

int TCustomComm::LastSystemError() const
{
    return backend_->LastError();
}

QString TCustomComm::SystemErrorText(int code) const
{
    return QString::fromLocal8Bit(backend_->ErrorText(code).c_str());
}

TPortFault TCustomComm::SystemFault(int code) const
{
    return backend_->FaultOf(code, false);
}

QString TCustomComm::SystemErrorKind() const
{
    return QString::fromLatin1(backend_->ErrorKind());
}

// ---- properties ----

void TCustomComm::SetDeviceName(const QString &name)
{
    // A new name is silently ignored while the port is open; it takes effect at the next Open.
    if (!Opened())
        deviceName_ = name;
}

void TCustomComm::SetBaudRate(TBaudRate rate)
{
    if (rate == baudRate_)
        return;
    baudRate_ = rate;
    // Picking a table rate overwrites baudValue_. Picking brCustom keeps the last value until
    // SetBaudValue changes it.
    if (rate != brCustom)
        baudValue_ = BaudRateValue(rate);
    SettingsChanged(LineGroup);
}

void TCustomComm::SetBaudValue(uint32_t value)
{
    // A raw value is accepted only in brCustom mode; otherwise the table rate stands.
    if (baudRate_ != brCustom || value == baudValue_)
        return;
    baudValue_ = value;
    SettingsChanged(LineGroup);
}

void TCustomComm::applyFlowPreset()
{
    // Each preset overwrites all three settings. fcCustom returns early, keeping whatever the
    // custom setters stored.
    switch (flowControl_) {
    case fcNone:
        rtsSettings_ = 0;
        dtrSettings_ = 0;
        xonxoffSettings_ = 0;
        break;
    case fcRtsCts:
        rtsSettings_ = fsCTSOut | fsRTSHandshake;
        dtrSettings_ = fsDTREnabled;
        xonxoffSettings_ = 0;
        break;
    case fcDtrDsr:
        rtsSettings_ = fsRTSEnabled;
        dtrSettings_ = fsDSROut | fsDTREnabled;
        xonxoffSettings_ = 0;
        break;
    case fcSoftware:
        rtsSettings_ = 0;
        dtrSettings_ = fsDTREnabled;
        xonxoffSettings_ = fsInX | fsOutX;
        break;
    case fcCustom:
        return;
    }
    // With coLeaveDTROpen, any preset except custom ends with DTR enabled and its handshake
    // removed.
    if (options_ & coLeaveDTROpen)
        dtrSettings_ = (dtrSettings_ & ~unsigned(fsDTRHandshake)) | fsDTREnabled;
}

void TCustomComm::SetFlowControl(TFlowControl fc)
{
    if (fc == flowControl_)
        return;
    flowControl_ = fc;
    applyFlowPreset();
    SettingsChanged(LineGroup);
}

void TCustomComm::SetRTSSettings(TRTSSettings v)
{
    if (flowControl_ != fcCustom || v == rtsSettings_)
        return;
    rtsSettings_ = v;
    SettingsChanged(LineGroup);
}

void TCustomComm::SetDTRSettings(TDTRSettings v)
{
    if (flowControl_ != fcCustom)
        return;
    // DTR enabled and DTR handshake cannot both hold; the bit already in force is dropped in
    // favour of the new one. Example: current fsDTREnabled plus a request for both leaves only
    // fsDTRHandshake.
    if ((v & fsDTREnabled) && (v & fsDTRHandshake)) {
        // The one already in force gives way to the newcomer.
        if (dtrSettings_ & fsDTREnabled)
            v &= ~unsigned(fsDTREnabled);
        else
            v &= ~unsigned(fsDTRHandshake);
    }
    if (v == dtrSettings_)
        return;
    dtrSettings_ = v;
    SettingsChanged(LineGroup);
}

void TCustomComm::SetXOnXOffSettings(TXOnXOffSettings v)
{
    if (flowControl_ != fcCustom || v == xonxoffSettings_)
        return;
    xonxoffSettings_ = v;
    SettingsChanged(LineGroup);
}

void TCustomComm::SetOptions(TCommOptions v)
{
    // While the port is open, coLeaveDTROpen keeps its current state whatever v says, while other
    // options change freely.
    if (Opened())
        v = (v & ~unsigned(coLeaveDTROpen)) | (options_ & coLeaveDTROpen);
    if (v == options_)
        return;
    options_ = v;
    SettingsChanged(LineGroup);
}

void TCustomComm::SettingsChanged(int group)
{
    // A closed port only stores values; Open applies all three groups.
    if (!Opened())
        return;
    switch (group) {
    case LineGroup:
        ApplyLineSettings();
        break;
    case BufferGroup:
        ApplyBuffers();
        break;
    case TimeoutGroup:
        ApplyTimeouts();
        break;
    }
}

void TCustomComm::ApplyLineSettings()
{
    TSerialLine line;
    line.baud = baudValue_;
    line.dataBits = 4 + dataControl_.DataBits();
    line.parity = dataControl_.Parity();
    line.stopBits = dataControl_.StopBits();
    line.ctsOut = rtsSettings_ & fsCTSOut;
    line.rtsEnabled = rtsSettings_ & fsRTSEnabled;
    line.rtsHandshake = rtsSettings_ & fsRTSHandshake;
    line.dsrOut = dtrSettings_ & fsDSROut;
    // coLeaveDTROpen keeps DTR enabled even when the DTR flags leave it off.
    line.dtrEnabled = (dtrSettings_ & fsDTREnabled) || (options_ & coLeaveDTROpen);
    line.dtrHandshake = dtrSettings_ & fsDTRHandshake;
    line.inX = xonxoffSettings_ & fsInX;
    line.outX = xonxoffSettings_ & fsOutX;
    line.parityCheck = options_ & coParityCheck;
    line.discardNull = options_ & coDiscardNull;
    line.xonChar = static_cast<char>(eventChars_.XonChar());
    line.xoffChar = static_cast<char>(eventChars_.XoffChar());
    if (!backend_->ApplyLine(line))
        throw EDeviceError::Make(EDeviceError::LineSettings);
}

void TCustomComm::ApplyBuffers()
{
    // The purge comes before resizing, so changing a buffer size on an open port discards pending
    // data.
    if (!backend_->Purge() || !backend_->SetQueueSizes(buffers_.InputSize(), buffers_.OutputSize()))
        throw EDeviceError::Make(EDeviceError::Buffers);
}

void TCustomComm::ApplyTimeouts()
{
    TSerialTimeouts t;
    t.readInterval = timeouts_.ReadInterval();
    t.readMultiplier = timeouts_.ReadMultiplier();
    t.readConstant = timeouts_.ReadConstant();
    t.writeMultiplier = timeouts_.WriteMultiplier();
    t.writeConstant = timeouts_.WriteConstant();
    if (!backend_->SetTimeouts(t))
        throw EDeviceError::Make(EDeviceError::Timeouts);
}

// ---- events ----

void TCustomComm::SetOnCommEvent(TCommEvent handler)
{
    std::lock_guard lock(dispatch_->mx);
    dispatch_->onCommEvent = std::move(handler);
}

void TCustomComm::SetOnData(TDataEvent handler)
{
    std::lock_guard lock(dispatch_->mx);
    dispatch_->onData = std::move(handler);
}

void TCustomComm::runHandlers(TDeviceEvents events)
{
    // Caller holds dispatch_->mx and has checked that the port is open.
    try {
        // The data handler gets the queued count on character or flag events. The comm handler
        // sees only events selected in monitorEvents_, and is skipped when none remain.
        if ((events & (deChar | deFlag)) && dispatch_->onData)
            dispatch_->onData(this, InQueCount());
        const TDeviceEvents shown = events & monitorEvents_;
        if (dispatch_->onCommEvent && shown)
            dispatch_->onCommEvent(this, shown);
    } catch (...) {
        // A failing handler must not take the event thread or the UI loop down.
    }
}

void TCustomComm::DispatchEvents(TDeviceEvents events)
{
    // The shared pointer is copied so a posted lambda keeps the block alive.
    std::shared_ptr<Dispatch> d = dispatch_;
    {
        std::lock_guard lock(d->mx);
        // Nothing is posted when the port is closed or no handler is set.
        if (!d->alive || (!d->onData && !d->onCommEvent))
            return;
    }
    QCoreApplication *app = QCoreApplication::instance();
    // Handlers run on the UI thread when synchronize_ is set, an application exists and the caller
    // is on another thread; otherwise they run here under the lock.
    if (synchronize_ && app && QThread::currentThread() != app->thread()) {
        // Posted, not blocking: a UI thread that closes the port and waits
        // for this thread must never wait on a call queued behind it.
        PostToUiThread(nullptr, [d, this, events] {
            std::lock_guard lock(d->mx);
            // alive is checked again on the UI thread, since the port may have closed between
            // posting and running.
            if (d->alive)
                runHandlers(events);
        });
        return;
    }
    std::lock_guard lock(d->mx);
    if (d->alive)
        runHandlers(events);
}

void TCustomComm::startEventThread()
{
    backend_->StartEvents();
    {
        std::lock_guard lock(dispatch_->mx);
        // alive is set before the thread starts, so the first events the loop dispatches are not
        // dropped.
        dispatch_->alive = true;
    }
    eventThread_ = std::thread([this] { eventLoop(); });
}

void TCustomComm::stopEventThread()
{
    {
        std::lock_guard lock(dispatch_->mx);
        // alive is cleared under the lock, so a handler running on another thread finishes first
        // and no new one starts after this.
        dispatch_->alive = false;
    }
    backend_->StopEvents();
    if (eventThread_.joinable()) {
        if (eventThread_.get_id() == std::this_thread::get_id())
            eventThread_.detach(); // closed from a handler on the event thread
        else
            eventThread_.join();
    }
    // This is called only after the thread has been joined or detached.
    backend_->EndEvents();
}

void TCustomComm::eventLoop()
{
    // lastCount is the queue size at the previous look, and deChar is dispatched only when it
    // grows. Example: 5 bytes left unread stay silent, while a rise to 8 dispatches; a drop to 0
    // returns the loop to the blocking wait.
    uint32_t lastCount = 0;
    for (;;) {
        bool watch;
        {
            std::lock_guard lock(dispatch_->mx);
            watch = dispatch_->onData || dispatch_->onCommEvent;
        }
        // Without a handler the thread only waits for its stop. With one, it
        // sleeps in poll until input comes; while input stays unread it looks
        // again every 10 ms instead of waking on the same bytes forever.
        TSerialBackend::Wake w;
        if (!watch)
            w = backend_->WaitEvent(false, 200);
        else if (lastCount == 0)
            w = backend_->WaitEvent(true, 200);
        else
            w = backend_->WaitEvent(false, 10);
        if (w == TSerialBackend::Wake::Stop || w == TSerialBackend::Wake::Failed)
            break;
        if (!watch)
            continue;
        uint32_t n = 0;
        // A failed queue query ends the event loop; no further events are dispatched until the
        // port is reopened.
        if (!backend_->InQueue(n))
            break;
        if (n > lastCount)
            DispatchEvents(deChar);
        lastCount = n;
    }
}
