/*
 * Implements the serial backend on POSIX terminals. Open takes the device exclusively, and
 * ApplyLine turns a line setting into raw termios flags. Transfers never block: WriteSome and
 * ReadSome return 0 when nothing can move, and the caller's loops apply time-outs. Two pipes break
 * a poll from another thread. The wake pipe, made in the constructor, stops WaitReadable. The stop
 * pipe, made by StartEvents and closed by EndEvents, stops both WaitEvent and WaitReadable.
 * Failures leave errno in lastError_, which FaultOf and OpenFailureHint turn into a fault kind and
 * advice.
 */
#include "PosixSerialBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// Matches the rate exactly. A rate not in the table, such as 14400, fails, and the two fastest
// entries exist only where the system defines them.
bool speedCode(uint32_t baud, speed_t &out)
{
    static const struct {
        uint32_t rate;
        speed_t code;
    } table[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800},
#endif
#ifdef B921600
        {921600, B921600},
#endif
    };
    for (const auto &e : table)
        if (e.rate == baud) {
            out = e.code;
            return true;
        }
    return false;
}

// Only an unlimited wait (negative timeout) is restarted after a signal. A timed poll that a
// signal interrupts returns -1 with EINTR.
int retryPoll(pollfd *fds, nfds_t n, int timeoutMs)
{
    int r;
    do
        r = ::poll(fds, n, timeoutMs);
    while (r < 0 && errno == EINTR && timeoutMs < 0);
    return r;
}

} // namespace

std::unique_ptr<TSerialBackend> TSerialBackend::Create()
{
    return std::make_unique<TPosixSerialBackend>();
}

TPosixSerialBackend::TPosixSerialBackend()
{
    // If the pipe cannot be made, both ends stay -1. InterruptWait then does nothing, and poll
    // skips that slot.
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;
}

TPosixSerialBackend::~TPosixSerialBackend()
{
    // The event pipe is ended before the port closes. Each call does nothing when its part is
    // already closed.
    EndEvents();
    Close();
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

std::string TPosixSerialBackend::DevicePath(const std::string &deviceName)
{
    // "pts/3" holds a slash, so it is taken relative to the current directory, not /dev.
    if (deviceName.find('/') != std::string::npos)
        return deviceName;
    return "/dev/" + deviceName;
}

// Keeps errno from the call that just failed, so callers can return this false directly.
bool TPosixSerialBackend::fail()
{
    lastError_ = errno;
    return false;
}

bool TPosixSerialBackend::Open(const std::string &deviceName)
{
    // A second Open on an open port succeeds without touching the device, whatever name it is
    // given.
    if (fd_ >= 0)
        return true;
    // ENOENT makes FaultOf report the port as absent.
    if (deviceName.empty()) {
        lastError_ = ENOENT;
        return false;
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps open,
    // reads and writes from waiting.
    const int fd =
        ::open(DevicePath(deviceName).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail();
    // Only a terminal is a serial port; anything else would "open" and then
    // fail in odd ways later.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can change it. flock's EWOULDBLOCK becomes EBUSY so FaultOf
        // reports Busy, and isatty's ENOTTY falls under Other.
        lastError_ = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    // Clears an error left by an earlier failed open.
    lastError_ = 0;
    return true;
}

void TPosixSerialBackend::Close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_); // also releases the flock
    // After this, IsOpen is false and a repeated Close does nothing.
    fd_ = -1;
}

int TPosixSerialBackend::modemLine(int bit, bool on)
{
    // Returns ioctl's result unchanged, so SetRts can read errno after a failure.
    return ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

bool TPosixSerialBackend::ApplyLine(const TSerialLine &line)
{
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return fail();
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // All size, parity, stop and hardware-flow bits are cleared, so only what the line asks for is
    // set below.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    t.c_cflag &= ~CMSPAR;
#endif
    // Software flow control and parity checking are cleared too; the line's flags turn them back
    // on.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    switch (line.dataBits) {
    case 5:
        t.c_cflag |= CS5;
        break;
    case 6:
        t.c_cflag |= CS6;
        break;
    case 7:
        t.c_cflag |= CS7;
        break;
    case 8:
        t.c_cflag |= CS8;
        break;
    default:
        lastError_ = EINVAL;
        return false;
    }
    switch (line.parity) {
    // Codes 3 and 4 need CMSPAR. Where it is undefined they fall to the default and fail with
    // EINVAL.
    case 0:
        break;
    case 1:
        t.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        t.c_cflag |= PARENB;
        break;
#ifdef CMSPAR
    case 3:
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case 4:
        t.c_cflag |= PARENB | CMSPAR;
        break;
#endif
    default:
        lastError_ = EINVAL;
        return false;
    }
    // stopBits 0 means one stop bit and 2 means two.
    if (line.stopBits == 2)
        t.c_cflag |= CSTOPB;
    else if (line.stopBits != 0) {
        lastError_ = EINVAL; // termios has no 1.5 stop bits
        return false;
    }
    // Either setting turns on RTS/CTS flow in both directions.
    if (line.ctsOut || line.rtsHandshake)
        t.c_cflag |= CRTSCTS;
    if (line.inX)
        t.c_iflag |= IXOFF;
    if (line.outX)
        t.c_iflag |= IXON;
    if (line.parityCheck)
        t.c_iflag |= INPCK;
    // The XON and XOFF characters are cut to cc_t, one byte.
    t.c_cc[VSTART] = static_cast<cc_t>(line.xonChar);
    t.c_cc[VSTOP] = static_cast<cc_t>(line.xoffChar);
    // With VMIN and VTIME at 0, a read returns at once with whatever is queued, 0 bytes included.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t speed;
    if (!speedCode(line.baud, speed)) {
        lastError_ = EINVAL;
        return false;
    }
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
        return fail();
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return fail();
    // Lines that no setting enables are dropped, as the port is opened with
    // both low. A pty has no modem lines; that is not an error.
    modemLine(TIOCM_DTR, line.dtrEnabled || line.dtrHandshake);
    modemLine(TIOCM_RTS, line.rtsEnabled || line.rtsHandshake);
    return true;
}

bool TPosixSerialBackend::Purge()
{
    // Drops data both received and not yet sent.
    if (::tcflush(fd_, TCIOFLUSH) != 0)
        return fail();
    return true;
}

bool TPosixSerialBackend::SetQueueSizes(uint32_t input, uint32_t output)
{
    // The kernel sizes its own tty buffers; the driver's loops use these.
    inputSize_ = input;
    outputSize_ = output;
    return true;
}

bool TPosixSerialBackend::SetTimeouts(const TSerialTimeouts &timeouts)
{
    // Transfers are non-blocking; the driver's loops apply the time-outs.
    timeouts_ = timeouts;
    return true;
}

bool TPosixSerialBackend::InQueue(uint32_t &count)
{
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0)
        return fail();
    // A negative count reads as 0. The hang-up is checked only when the queue is empty, so data
    // still queued after an unplug is read first.
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    if (count == 0) {
        // An unplugged adapter (or a closed pty peer) reads as an empty queue
        // forever; the hang-up flag tells it apart.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            lastError_ = EIO;
            return false;
        }
    }
    return true;
}

bool TPosixSerialBackend::OutQueue(uint32_t &count)
{
    int n = 0;
    if (::ioctl(fd_, TIOCOUTQ, &n) != 0)
        return fail();
    // TIOCOUTQ gives the bytes still waiting to be sent.
    count = n > 0 ? static_cast<uint32_t>(n) : 0;
    return true;
}

long TPosixSerialBackend::WriteSome(const uint8_t *data, size_t count)
{
    const ssize_t n = ::write(fd_, data, count);
    if (n >= 0)
        return static_cast<long>(n);
    // A full buffer or a signal counts as 0 bytes written, so the caller tries again. Any other
    // error returns -1 with lastError_ set.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    fail();
    return -1;
}

long TPosixSerialBackend::ReadSome(uint8_t *data, size_t count)
{
    const ssize_t n = ::read(fd_, data, count);
    if (n > 0)
        return static_cast<long>(n);
    if (n == 0) {
        lastError_ = EIO; // end of file on a terminal: it was hung up
        return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    fail();
    return -1;
}

bool TPosixSerialBackend::WaitInput(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    // A hang-up also wakes poll, so this returns true then as well.
    return retryPoll(&p, 1, timeoutMs) > 0;
}

TSerialBackend::Wake TPosixSerialBackend::WaitReadable(int timeoutMs)
{
    // Negative descriptors are skipped by poll: no events pipe while closed.
    pollfd p[3] = {{wakePipe_[0], POLLIN, 0}, {stopPipe_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    // A negative timeout is used as 0, so this call never waits without limit. A signal reads as a
    // time-out.
    const int r = ::poll(p, 3, std::max(timeoutMs, 0));
    if (r < 0)
        return errno == EINTR ? Wake::Timeout : Wake::Failed;
    // The wake pipe is drained, so bytes from several InterruptWait calls wake only this one wait.
    if (p[0].revents) {
        char buf[64];
        while (::read(wakePipe_[0], buf, sizeof buf) > 0) {
        }
        return Wake::Stop;
    }
    // The stop pipe is never drained, so every later wait also stops until EndEvents closes it.
    if (p[1].revents)
        return Wake::Stop;
    // A hang-up or error wins over any input reported at the same time.
    if (p[2].revents & (POLLHUP | POLLERR | POLLNVAL))
        return Wake::Failed;
    if (p[2].revents & POLLIN)
        return Wake::Input;
    return Wake::Timeout;
}

void TPosixSerialBackend::InterruptWait()
{
    // When the pipe is full, the write fails, but the bytes already in it still wake the wait.
    if (wakePipe_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] auto r = ::write(wakePipe_[1], &c, 1);
    }
}

TSerialBackend::Rts TPosixSerialBackend::SetRts(bool on)
{
    if (modemLine(TIOCM_RTS, on) == 0)
        return Rts::Done;
    lastError_ = errno;
    // The port has no RTS control rather than a failure, as with a pty.
    if (errno == ENOTTY || errno == EINVAL)
        return Rts::NotSupported;
    return Rts::Failed;
}

bool TPosixSerialBackend::StartEvents()
{
    // A second call keeps the pipe that already exists.
    if (stopPipe_[0] >= 0)
        return true;
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        stopPipe_[0] = stopPipe_[1] = -1;
        return fail();
    }
    return true;
}

TSerialBackend::Wake TPosixSerialBackend::WaitEvent(bool watchInput, int timeoutMs)
{
    pollfd p[2] = {{stopPipe_[0], POLLIN, 0}, {fd_, POLLIN, 0}};
    // With watchInput false, only the stop pipe is polled, so the call ends only on a stop, the
    // time-out, or an error.
    const int r = retryPoll(p, watchInput ? 2 : 1, timeoutMs);
    if (r < 0)
        return errno == EINTR ? Wake::Timeout : Wake::Failed;
    if (p[0].revents)
        return Wake::Stop;
    if (watchInput && (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
        return Wake::Failed;
    if (watchInput && (p[1].revents & POLLIN))
        return Wake::Input;
    return Wake::Timeout;
}

void TPosixSerialBackend::StopEvents()
{
    if (stopPipe_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] auto r = ::write(stopPipe_[1], &c, 1);
    }
}

void TPosixSerialBackend::EndEvents()
{
    // Each end is set to -1 so that polls skip it and a later StartEvents makes a new pipe.
    for (int &fd : stopPipe_)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
}

std::string TPosixSerialBackend::ErrorText(int code) const
{
    return std::strerror(code);
}

namespace
{
std::string GroupName(gid_t gid)
{
    // Holds the strings of the group entry. If the buffer is too small or the group is unknown,
    // the numeric id is returned.
    std::string buf(4096, '\0');
    group g{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &g, buf.data(), buf.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(gid);
}

std::string UserName()
{
    std::string buf(4096, '\0');
    passwd p{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &p, buf.data(), buf.size(), &found) == 0 && found)
        return found->pw_name;
    // Without a passwd entry, the hint shows the literal "$USER", which a shell expands when the
    // command is pasted.
    return "$USER";
}
} // namespace

TPortFault TPosixSerialBackend::FaultOf(int code, bool opening) const
{
    // The same errno means different things at open and afterwards: ENXIO at open is an absent
    // device, but later it is a lost one.
    if (opening) {
        switch (code) {
        case EBUSY:
        case EAGAIN:
            return TPortFault::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return TPortFault::Absent;
        case EACCES:
        case EPERM:
        case EROFS:
            return TPortFault::NoAccess;
        default:
            return TPortFault::Other;
        }
    }
    switch (code) {
    // A hung-up or unplugged terminal answers with these.
    case EIO:
    case ENXIO:
    case ENODEV:
    case EBADF:
    case EPIPE:
        return TPortFault::Gone;
    default:
        return TPortFault::Other;
    }
}

std::string TPosixSerialBackend::OpenFailureHint(const std::string &deviceName) const
{
    // Only permission errors get a hint; any other error gives an empty string.
    if (lastError_ != EACCES && lastError_ != EPERM)
        return {};
    const std::string path = DevicePath(deviceName);
    struct stat st {
    };
    // If the device cannot be examined, no hint is given.
    if (::stat(path.c_str(), &st) != 0)
        return {};
    const std::string group = GroupName(st.st_gid);
    // Serial ports belong to a group ("dialout" on Debian) whose members may
    // use them; a new membership counts only from the next login. Joining
    // root's group is no advice to give.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP) && st.st_gid != 0)
        return "Access denied: " + path + " belongs to group \"" + group +
               "\"; add the user to it (sudo usermod -aG " + group + " " + UserName() +
               ") and log in again.";
    // Reached when the group lacks read or write access, or when the group is root's (gid 0).
    return "Access denied: " + path + " (group \"" + group +
           "\") is not open to a group the user could join; ask the administrator for "
           "access (serial ports usually belong to group \"dialout\") and log in again.";
}
