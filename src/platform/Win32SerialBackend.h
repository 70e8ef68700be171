#pragma once
#include "SerialBackend.h"

#include <atomic>
#include <mutex>

#include <windows.h>

// Win32 COM port: exclusive overlapped handle, the device-control block from
// the line settings, ClearCommError for queue counts (it also clears a line
// error that would otherwise stall the port), WaitCommEvent for input.
// Reads and writes complete at once: the driver's loops apply the time-outs.
class TWin32SerialBackend final : public TSerialBackend
{
  public:
    TWin32SerialBackend();
    ~TWin32SerialBackend() override;
    TWin32SerialBackend(const TWin32SerialBackend &) = delete;
    TWin32SerialBackend &operator=(const TWin32SerialBackend &) = delete;

    // "COM3" means \\.\COM3 (the only form that reaches COM10 and up); a name
    // already in the device namespace is used as is.
    static std::string DevicePath(const std::string &deviceName);

    bool Open(const std::string &deviceName) override;
    void Close() override;
    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    bool ApplyLine(const TSerialLine &line) override;
    bool Purge() override;
    bool SetQueueSizes(uint32_t input, uint32_t output) override;
    bool SetTimeouts(const TSerialTimeouts &timeouts) override;

    bool InQueue(uint32_t &count) override;
    bool OutQueue(uint32_t &count) override;

    long WriteSome(const uint8_t *data, size_t count) override;
    long ReadSome(uint8_t *data, size_t count) override;
    bool WaitInput(int timeoutMs) override;
    Wake WaitReadable(int timeoutMs) override;
    void InterruptWait() override;

    Rts SetRts(bool on) override;

    bool StartEvents() override;
    Wake WaitEvent(bool watchInput, int timeoutMs) override;
    void StopEvents() override;
    void EndEvents() override;

    int LastError() const override { return lastError_; }
    std::string ErrorText(int code) const override;
    const char *ErrorKind() const override { return "Windows error"; }

  private:
    bool fail();
    bool status(COMSTAT &st);
    long transfer(bool write, void *data, size_t count);
    // Waits for input, or for one of the given events (Stop), or the time-out.
    Wake waitFor(HANDLE stop1, HANDLE stop2, bool watchInput, int timeoutMs);
    bool armCommWait();
    void finishCommWait();

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    // Held while open: one session of this program per port, also where
    // the system does not refuse a second opener of a device (wine).
    HANDLE portLock_ = nullptr;
    std::atomic<int> lastError_{0};
    uint32_t baud_ = 9600;
    TSerialTimeouts timeouts_;

    // Live as long as the backend, so a wait or a cancel from another thread
    // never touches a handle that a close just freed.
    HANDLE wake_ = nullptr;     // InterruptWait: auto-reset, consumed by one wait
    HANDLE stop_ = nullptr;     // StopEvents: manual reset until EndEvents/StartEvents
    HANDLE readDone_ = nullptr; // overlapped completion of ReadSome
    HANDLE writeDone_ = nullptr;

    // One WaitCommEvent may be outstanding per handle; the reader's waits and
    // the event thread's share it. Its event is manual-reset, so every waiter
    // sees the completion.
    std::mutex commWaitLock_;
    OVERLAPPED commWait_{};
    DWORD commMask_ = 0;
    bool commWaitPending_ = false;
    // A driver whose event wait ends without an event (wine's on a
    // pseudo-terminal ends at once) is asked for its queue count instead.
    std::atomic<bool> pollInput_{false};
};
