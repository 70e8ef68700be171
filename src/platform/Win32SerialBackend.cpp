#include "Win32SerialBackend.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace
{

bool applyTransferTimeouts(HANDLE h)
{
    // Reads return at once with what has arrived, writes complete when the
    // bytes are handed on: the driver's own loops wait and time out.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    return SetCommTimeouts(h, &t) != 0;
}

} // namespace

std::unique_ptr<TSerialBackend> TSerialBackend::Create()
{
    return std::make_unique<TWin32SerialBackend>();
}

TWin32SerialBackend::TWin32SerialBackend()
{
    wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    stop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    readDone_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    writeDone_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    commWait_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TWin32SerialBackend::~TWin32SerialBackend()
{
    EndEvents();
    Close();
    for (HANDLE h : {wake_, stop_, readDone_, writeDone_, commWait_.hEvent})
        if (h)
            CloseHandle(h);
}

std::string TWin32SerialBackend::DevicePath(const std::string &deviceName)
{
    if (deviceName.rfind("\\\\", 0) == 0)
        return deviceName;
    return "\\\\.\\" + deviceName;
}

bool TWin32SerialBackend::fail()
{
    lastError_ = static_cast<int>(GetLastError());
    return false;
}

bool TWin32SerialBackend::Open(const std::string &deviceName)
{
    if (IsOpen())
        return true;
    if (deviceName.empty()) {
        lastError_ = ERROR_FILE_NOT_FOUND;
        return false;
    }
    const std::string path = DevicePath(deviceName);
    std::string lockName = "T3config.port." + path;
    std::replace(lockName.begin(), lockName.end(), '\\', '.'); // no folders in the name
    std::transform(lockName.begin(), lockName.end(), lockName.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    const HANDLE lock = CreateMutexA(nullptr, FALSE, lockName.c_str());
    if (!lock)
        return fail();
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(lock);
        lastError_ = ERROR_ACCESS_DENIED; // what Windows says for a port in use
        return false;
    }
    // No sharing: a second opener, in this process or another, is refused.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        fail();
        CloseHandle(lock);
        return false;
    }
    // Only a communications device is a serial port; a file or a pipe would
    // "open" and then fail in odd ways later.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommState(h, &dcb) ||
        !SetCommMask(h, EV_RXCHAR) || !applyTransferTimeouts(h)) {
        lastError_ = GetLastError() ? static_cast<int>(GetLastError()) : ERROR_BAD_DEVICE;
        CloseHandle(h);
        CloseHandle(lock);
        return false;
    }
    handle_ = h;
    portLock_ = lock;
    pollInput_ = false;
    lastError_ = 0;
    return true;
}

void TWin32SerialBackend::Close()
{
    if (!IsOpen())
        return;
    {
        // The pending event wait writes into this object; it must be over
        // before the handle goes. A zero mask completes it.
        std::lock_guard lock(commWaitLock_);
        if (commWaitPending_) {
            SetCommMask(handle_, 0);
            DWORD n;
            if (WaitForSingleObject(commWait_.hEvent, 1000) != WAIT_OBJECT_0)
                CancelIoEx(handle_, &commWait_);
            GetOverlappedResult(handle_, &commWait_, &n, TRUE);
            commWaitPending_ = false;
        }
    }
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    CloseHandle(portLock_);
    portLock_ = nullptr;
}

bool TWin32SerialBackend::ApplyLine(const TSerialLine &line)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb))
        return fail();
    dcb.BaudRate = line.baud;
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = static_cast<BYTE>(line.parity);     // same numbering as NOPARITY..SPACEPARITY
    dcb.StopBits = static_cast<BYTE>(line.stopBits); // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    dcb.fBinary = TRUE;
    dcb.fParity = line.parityCheck;
    dcb.fOutxCtsFlow = line.ctsOut;
    dcb.fOutxDsrFlow = line.dsrOut;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = line.dtrHandshake  ? DTR_CONTROL_HANDSHAKE
                      : line.dtrEnabled ? DTR_CONTROL_ENABLE
                                        : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = line.rtsHandshake  ? RTS_CONTROL_HANDSHAKE
                      : line.rtsEnabled ? RTS_CONTROL_ENABLE
                                        : RTS_CONTROL_DISABLE;
    dcb.fOutX = line.outX;
    dcb.fInX = line.inX;
    dcb.fNull = line.discardNull;
    dcb.fErrorChar = FALSE;
    // A line error must not stop all transfers until someone clears it.
    dcb.fAbortOnError = FALSE;
    dcb.XonChar = line.xonChar;
    dcb.XoffChar = line.xoffChar;
    if (!SetCommState(handle_, &dcb))
        return fail();
    baud_ = line.baud ? line.baud : 9600;
    return true;
}

bool TWin32SerialBackend::Purge()
{
    if (!PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return fail();
    return true;
}

bool TWin32SerialBackend::SetQueueSizes(uint32_t input, uint32_t output)
{
    // A recommendation to the driver, which may keep its own sizes.
    if (!SetupComm(handle_, input, output))
        return fail();
    return true;
}

bool TWin32SerialBackend::SetTimeouts(const TSerialTimeouts &timeouts)
{
    timeouts_ = timeouts;
    if (!applyTransferTimeouts(handle_))
        return fail();
    return true;
}

bool TWin32SerialBackend::status(COMSTAT &st)
{
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, &st))
        return fail();
    return true;
}

bool TWin32SerialBackend::InQueue(uint32_t &count)
{
    COMSTAT st{};
    if (!status(st))
        return false;
    count = st.cbInQue;
    return true;
}

bool TWin32SerialBackend::OutQueue(uint32_t &count)
{
    COMSTAT st{};
    if (!status(st))
        return false;
    count = st.cbOutQue;
    return true;
}

long TWin32SerialBackend::transfer(bool write, void *data, size_t count)
{
    OVERLAPPED ov{};
    ov.hEvent = write ? writeDone_ : readDone_;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(count, 0x7fffffff));
    DWORD done = 0;
    const BOOL ok = write ? WriteFile(handle_, data, want, &done, &ov)
                          : ReadFile(handle_, data, want, &done, &ov);
    if (ok)
        return static_cast<long>(done);
    if (GetLastError() != ERROR_IO_PENDING) {
        fail();
        return -1;
    }
    // Reads take only what has arrived and complete at once. A write waits while the
    // bytes go out, twice their time on the line plus the driver's write
    // time-out; a write held back longer (flow control) is cut short and its
    // part already sent is reported, as a non-blocking write would.
    DWORD bound = 1000;
    if (write)
        bound = 100 + static_cast<DWORD>(uint64_t(want) * 20000 / baud_) +
                timeouts_.writeConstant + timeouts_.writeMultiplier * want;
    if (WaitForSingleObject(ov.hEvent, bound) != WAIT_OBJECT_0)
        CancelIoEx(handle_, &ov);
    if (!GetOverlappedResult(handle_, &ov, &done, TRUE) &&
        GetLastError() != ERROR_OPERATION_ABORTED) {
        fail();
        return -1;
    }
    return static_cast<long>(done);
}

long TWin32SerialBackend::WriteSome(const uint8_t *data, size_t count)
{
    return transfer(true, const_cast<uint8_t *>(data), count);
}

long TWin32SerialBackend::ReadSome(uint8_t *data, size_t count)
{
    // Only what has arrived: a read of an empty queue may stay pending
    // (wine's does, whatever the time-outs say).
    uint32_t queued = 0;
    if (!InQueue(queued))
        return -1;
    if (queued == 0 || count == 0)
        return 0;
    return transfer(false, data, std::min<size_t>(count, queued));
}

bool TWin32SerialBackend::armCommWait()
{
    std::lock_guard lock(commWaitLock_);
    if (commWaitPending_)
        return true;
    commMask_ = 0;
    if (WaitCommEvent(handle_, &commMask_, &commWait_)) {
        if (!(commMask_ & EV_RXCHAR))
            pollInput_ = true;
        return true;
    }
    if (GetLastError() != ERROR_IO_PENDING)
        return fail();
    commWaitPending_ = true;
    return true;
}

void TWin32SerialBackend::finishCommWait()
{
    std::lock_guard lock(commWaitLock_);
    if (!commWaitPending_)
        return;
    DWORD n;
    const BOOL ok = GetOverlappedResult(handle_, &commWait_, &n, FALSE);
    if (!ok && GetLastError() == ERROR_IO_INCOMPLETE)
        return; // another waiter re-armed it already
    commWaitPending_ = false;
    // Only Close changes the mask; any other end without received
    // characters means this driver cannot wait for them.
    if (!ok || !(commMask_ & EV_RXCHAR))
        pollInput_ = true;
}

TSerialBackend::Wake TWin32SerialBackend::waitFor(HANDLE stop1, HANDLE stop2, bool watchInput,
                                                   int timeoutMs)
{
    // Between two looks at the queue of a driver that cannot wait for input.
    constexpr DWORD kPollMs = 2;
    watchInput = watchInput && IsOpen();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (watchInput) {
            // Armed before the queue is looked at, so a byte arriving between
            // the two still ends the wait.
            COMSTAT st{};
            if ((!pollInput_ && !armCommWait()) || !status(st))
                return Wake::Failed;
            if (st.cbInQue > 0)
                return Wake::Input;
        }
        const bool poll = watchInput && pollInput_;
        HANDLE handles[3];
        DWORD n = 0;
        for (HANDLE h : {stop1, stop2})
            if (h)
                handles[n++] = h;
        const DWORD stops = n;
        if (watchInput && !poll)
            handles[n++] = commWait_.hEvent;
        DWORD left = INFINITE;
        if (timeoutMs >= 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            left = spent >= timeoutMs ? 0 : DWORD(timeoutMs - spent);
        }
        const DWORD slice = poll ? std::min(left, kPollMs) : left;
        DWORD r = WAIT_TIMEOUT;
        if (n == 0)
            Sleep(slice);
        else
            r = WaitForMultipleObjects(n, handles, FALSE, slice);
        if (r == WAIT_TIMEOUT) {
            if (slice == left)
                return Wake::Timeout;
            continue;
        }
        if (r >= WAIT_OBJECT_0 + n)
            return fail(), Wake::Failed;
        if (r - WAIT_OBJECT_0 < stops)
            return Wake::Stop;
        finishCommWait();
    }
}

bool TWin32SerialBackend::WaitInput(int timeoutMs)
{
    return waitFor(nullptr, nullptr, true, timeoutMs) == Wake::Input;
}

TSerialBackend::Wake TWin32SerialBackend::WaitReadable(int timeoutMs)
{
    return waitFor(wake_, stop_, true, std::max(timeoutMs, 0));
}

void TWin32SerialBackend::InterruptWait()
{
    SetEvent(wake_);
}

TSerialBackend::Rts TWin32SerialBackend::SetRts(bool on)
{
    if (EscapeCommFunction(handle_, on ? SETRTS : CLRRTS))
        return Rts::Done;
    const DWORD err = GetLastError();
    lastError_ = static_cast<int>(err);
    // A port without modem lines (a virtual port, a pseudo-terminal under
    // emulation) says so; that is no failure of the link.
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION ||
        err == ERROR_INVALID_PARAMETER)
        return Rts::NotSupported;
    return Rts::Failed;
}

bool TWin32SerialBackend::StartEvents()
{
    ResetEvent(stop_);
    return true;
}

TSerialBackend::Wake TWin32SerialBackend::WaitEvent(bool watchInput, int timeoutMs)
{
    return waitFor(stop_, nullptr, watchInput, timeoutMs);
}

void TWin32SerialBackend::StopEvents()
{
    SetEvent(stop_);
}

void TWin32SerialBackend::EndEvents()
{
    ResetEvent(stop_);
}

std::string TWin32SerialBackend::ErrorText(int code) const
{
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, buf, sizeof buf, nullptr);
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' '))
        --n;
    return std::string(buf, n);
}
