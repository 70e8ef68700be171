/*
 * Runs the simulated lines on pseudo-terminals from one background thread. Each line couples a
 * pty, a modem and a wire log, and a single poll loop watches them all, feeds the tool's bytes to
 * the modems, runs due timers and writes paced output back. All simulation state is guarded by
 * m_mutex, which the loop holds except while waiting in ppoll, so each public getter and setter
 * takes the same lock. A wake pipe pulls the loop out of ppoll to stop it or to rebuild its
 * descriptors, and extra trackers kept by phone number are reached through trackerFor when a modem
 * dials.
 */
#include "Simulator.h"

#include "Hex.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace t3sim
{

QString Simulator::lineLinkPath(const QString &linkPath, int line)
{
    if (linkPath.isEmpty() || line == 0)
        return linkPath;
    return linkPath + QString::number(line + 1);
}

Simulator::Simulator(const QString &linkPath, int lines)
    : m_linkPath(linkPath), m_tracker(*this, m_trackerConfig, m_faults)
{
    for (int i = 0; i < std::max(1, lines); ++i) {
        m_lines.push_back(std::make_unique<Line>(*this, i, m_tracker));
        m_lines.back()->link = lineLinkPath(linkPath, i);
        m_lines.back()->modem.setDirectory(this);
    }
    m_tracker.setLine(&m_lines.front()->modem);
}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::openPty(QString *error)
{
    for (auto &l : m_lines) {
        // A failure on any line closes every pty, including those opened before it, so the lines
        // are either all open or all closed.
        if (!l->pty.open(error) ||
            (!l->link.isEmpty() && !Pty::linkTo(l->link, l->pty.slavePath(), error))) {
            for (auto &o : m_lines)
                o->pty.close();
            return false;
        }
        l->open = false;
        l->unplugged = false;
        l->openers = 0;
    }
    return true;
}

bool Simulator::start(QString *error)
{
    if (running())
        return true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!openPty(error))
            return false;
    }
    // Non-blocking, so draining the pipe ends and a wake write never blocks the caller.
    if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("pipe failed");
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void Simulator::stop()
{
    if (m_thread.joinable()) {
        // The wake byte breaks ppoll at once instead of after its timeout of up to a second.
        m_stop = true;
        const char c = 0;
        [[maybe_unused]] auto n = ::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    for (int &fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto &l : m_lines) {
        // A port still held is closed through the modem, so a live call ends before its pty goes.
        if (l->open)
            l->modem.portClosed();
        l->open = false;
        l->pty.close();
        if (!l->link.isEmpty())
            QFile::remove(l->link);
    }
}

void Simulator::unplug(int i)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Line &l = line(i);
        // Unplugging twice does nothing; the line stays unplugged until openPty runs again.
        if (l.unplugged)
            return;
        if (l.open)
            l.modem.portClosed();
        l.open = false;
        l.unplugged = true;
        l.out.clear();
        log(l, WireLog::Direction::Note, "unplugged");
        l.pty.close();
        if (!l.link.isEmpty())
            QFile::remove(l.link);
    }
    // The poll must stop watching the closed descriptors.
    const char c = 0;
    // Written after the lock is released; the loop then rebuilds its list with -1 for this line,
    // which poll skips.
    if (m_wake[1] >= 0) [[maybe_unused]]
        auto n = ::write(m_wake[1], &c, 1);
}

qint64 Simulator::now() const
{
    // Milliseconds since m_t0 on the steady clock, so wall-clock changes do not move timers or
    // pacing.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_t0)
        .count();
}

void Simulator::log(Line &l, WireLog::Direction d, const QByteArray &bytes)
{
    const qint64 t = now();
    l.wire.add(t, d, bytes);
    if (m_trace)
        m_trace(WireLog::Entry{t, d, bytes, l.index});
}

// The trackers' own output goes through the modem in their call.
void Simulator::send(const QByteArray &) {}

void Simulator::schedule(qint64 delayMs, std::function<void()> fn)
{
    // A negative delay counts as zero; the sequence number keeps timers due in the same
    // millisecond in the order they were scheduled.
    m_timers.push_back(Timer{now() + std::max<qint64>(0, delayMs), m_timerSeq++, std::move(fn)});
}

void Simulator::note(const QByteArray &text)
{
    log(line(0), WireLog::Direction::Note, text);
}

void Simulator::runTimers()
{
    for (;;) {
        const qint64 t = now();
        auto due = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
            if (it->due <= t && (due == m_timers.end() ||
                                 std::tie(it->due, it->seq) < std::tie(due->due, due->seq)))
                due = it;
        if (due == m_timers.end())
            return;
        // The timer is removed before it runs, because its function may schedule more and
        // invalidate the iterator; the outer loop then also runs any new timer already due, such
        // as a zero-delay follow-up.
        auto fn = std::move(due->fn);
        m_timers.erase(due);
        fn();
    }
}

double Simulator::preciseNow() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_t0)
        .count();
}

qint64 Simulator::pollTimeoutUs() const
{
    // Capped at one second, so the loop rechecks at least that often; timer waits count whole
    // milliseconds.
    qint64 timeout = 1000000;
    const qint64 t = now();
    for (const Timer &tm : m_timers)
        timeout = std::min(timeout, std::max<qint64>(0, tm.due - t) * 1000);
    // Paced bytes are due to the microsecond: a whole-millisecond wake would
    // let a byte out at most once a millisecond, slower than 9600 baud.
    for (const auto &l : m_lines)
        if (!l->out.isEmpty() && m_trackerConfig.bytesPerSecond > 0)
            timeout = std::min<qint64>(
                timeout,
                std::max<qint64>(0, qint64(std::ceil((l->nextByteAt - preciseNow()) * 1000.0))));
    return timeout;
}

void Simulator::readInput(Line &l)
{
    char buf[4096];
    for (;;) {
        // The master is read until it has nothing more; bytes arriving while the port is not open
        // are logged but not passed to the modem.
        const ssize_t n = ::read(l.pty.master(), buf, sizeof buf);
        if (n > 0) {
            const QByteArray chunk(buf, int(n));
            log(l, WireLog::Direction::FromTool, chunk);
            if (l.open)
                l.modem.input(chunk);
            continue;
        }
        // Only an interrupted read is retried; zero or any other error ends this pass.
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void Simulator::flushOutput(Line &l)
{
    if (l.out.isEmpty())
        return;
    const double t = preciseNow();
    qint64 allowed = l.out.size();
    const int bps = m_trackerConfig.bytesPerSecond;
    if (bps > 0) {
        // After an idle gap the line starts afresh; a wake-up a little late
        // (the poll counts whole milliseconds) keeps the pace, or a line of
        // 1920 bytes/s would send one byte per millisecond.
        if (l.nextByteAt < t - 5.0)
            l.nextByteAt = t;
        // Example at 960 bytes/s: with nextByteAt equal to t one byte is allowed; a wake 3.1 ms
        // late allows floor(3.1 * 0.96) + 1 = 3 bytes.
        allowed = t < l.nextByteAt ? 0 : qint64((t - l.nextByteAt) * bps / 1000.0) + 1;
    }
    const qint64 want = std::min<qint64>(allowed, l.out.size());
    if (want <= 0)
        return;
    // A short write removes and accounts only the bytes taken; the rest waits for a later pass.
    const ssize_t n = ::write(l.pty.master(), l.out.constData(), size_t(want));
    if (n > 0) {
        log(l, WireLog::Direction::ToTool, l.out.left(int(n)));
        l.out.remove(0, int(n));
        // Advances by each byte's time, about 1.04 ms at 960 bytes/s, so the pace holds across
        // partial writes.
        if (bps > 0)
            l.nextByteAt += double(n) * 1000.0 / bps;
    }
}

void Simulator::portEvents(Line &l)
{
    // Opens and closes first: bytes waiting at the master belong to the newest holder.
    for (bool opened : l.pty.takeEvents()) {
        // Counts overlapping opens of the slave without going below zero; only the first open and
        // the last close change the line's state.
        l.openers = std::max(0, l.openers + (opened ? 1 : -1));
        if (opened && l.openers == 1 && !l.open) {
            l.open = true;
            ++l.sessions;
            // Output queued for an earlier holder is dropped so the new holder never sees it.
            l.out.clear();
            log(l, WireLog::Direction::Note, "port opened");
            l.modem.portOpened();
        } else if (!opened && l.openers == 0 && l.open) {
            l.open = false;
            l.out.clear();
            l.modem.portClosed();
            l.pty.resetSlave();
            log(l, WireLog::Direction::Note, "port closed");
        }
    }
}

void Simulator::run()
{
    std::vector<pollfd> fds;
    while (!m_stop) {
        qint64 timeoutUs;
        // Slot 0 is the wake pipe; each line then takes 1 + 2*index for its open/close watch and 2
        // + 2*index for its master, which the read check below relies on.
        fds.assign(1, pollfd{m_wake[0], POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto &l : m_lines) {
                // An unplugged line keeps its slots, watching nothing.
                const bool live = !l->unplugged;
                short out = 0;
                // POLLOUT is asked only when bytes are due; otherwise an always-writable master
                // would end every wait at once.
                if (live && l->open && !l->out.isEmpty() &&
                    (m_trackerConfig.bytesPerSecond <= 0 || preciseNow() >= l->nextByteAt))
                    out = POLLOUT;
                fds.push_back(pollfd{live ? l->pty.watch() : -1, POLLIN, 0});
                fds.push_back(pollfd{live ? l->pty.master() : -1, short(POLLIN | out), 0});
            }
            timeoutUs = pollTimeoutUs();
        }
        const timespec ts{time_t(timeoutUs / 1000000), long(timeoutUs % 1000000) * 1000};
        ::ppoll(fds.data(), nfds_t(fds.size()), &ts, nullptr);
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Every wake byte is drained so the next ppoll waits again.
            while (::read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (m_stop)
            break;

        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto &l : m_lines) {
            if (l->unplugged)
                continue;
            // Port events come before input, so bytes are routed by the open state after this
            // pass's opens and closes.
            portEvents(*l);
            if (fds[size_t(2 + 2 * l->index)].revents & POLLIN)
                readInput(*l);
        }
        // Timers run after input, so a reply scheduled with no delay fires in the same pass, and
        // the flush after them sends it without another wait.
        runTimers();
        for (auto &l : m_lines)
            if (l->open && !l->unplugged)
                flushOutput(*l);
    }
}

QString Simulator::linkPath(int i) const
{
    // Takes no lock: a line's link path is set once when the simulator is built.
    return line(i).link;
}

QString Simulator::ptyPath(int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return line(i).pty.slavePath();
}

QString Simulator::portPath(int i) const
{
    return line(i).link.isEmpty() ? ptyPath(i) : line(i).link;
}

// Declares a guard named lock for the rest of the enclosing scope; the accessors below all use it.
#define T3SIM_LOCKED std::lock_guard<std::mutex> lock(m_mutex)

ModemConfig Simulator::modemConfig() const
{
    T3SIM_LOCKED;
    return m_modemConfig;
}
void Simulator::setModemConfig(const ModemConfig &c)
{
    T3SIM_LOCKED;
    m_modemConfig = c;
}
TrackerConfig Simulator::trackerConfig() const
{
    T3SIM_LOCKED;
    return m_trackerConfig;
}
void Simulator::setTrackerConfig(const TrackerConfig &c)
{
    T3SIM_LOCKED;
    m_trackerConfig = c;
}
Faults Simulator::faults() const
{
    T3SIM_LOCKED;
    return m_faults;
}

void Simulator::setFaults(const Faults &f)
{
    T3SIM_LOCKED;
    m_faults = f;
    // The receiver's omitted satellites and the tracker's fault handling follow the new faults at
    // once.
    m_tracker.receiver().setOmitted(f.omittedSatellites);
    m_tracker.faultsChanged();
}

QByteArray Simulator::version() const
{
    T3SIM_LOCKED;
    return m_trackerConfig.version;
}
void Simulator::setVersion(const QByteArray &v)
{
    T3SIM_LOCKED;
    m_trackerConfig.version = v;
}
void Simulator::setTrackerEcho(bool on)
{
    T3SIM_LOCKED;
    m_trackerConfig.echo = on;
}
void Simulator::setGuardTimeMs(int ms)
{
    T3SIM_LOCKED;
    m_modemConfig.guardTimeMs = ms;
}

void Simulator::setRegistration(int delayMs, bool roaming)
{
    T3SIM_LOCKED;
    m_modemConfig.registrationDelayMs = delayMs;
    m_modemConfig.roaming = roaming;
}

void Simulator::setDialResult(DialResult r, int delayMs)
{
    T3SIM_LOCKED;
    m_modemConfig.dialResult = r;
    m_modemConfig.dialDelayMs = delayMs;
}

QByteArray Simulator::setting(const QByteArray &name) const
{
    T3SIM_LOCKED;
    return m_tracker.settings().value(name);
}

void Simulator::setSetting(const QByteArray &name, const QByteArray &value)
{
    T3SIM_LOCKED;
    m_tracker.settings().setValue(name, value);
}
QMap<QByteArray, QByteArray> Simulator::settings() const
{
    T3SIM_LOCKED;
    return m_tracker.settings().values();
}
void Simulator::fillHistory(const HistoryFill &how)
{
    T3SIM_LOCKED;
    m_tracker.memory().fill(how);
}
TrackMemory Simulator::trackMemory() const
{
    T3SIM_LOCKED;
    return m_tracker.memory();
}
int Simulator::writePointer() const
{
    T3SIM_LOCKED;
    return m_tracker.memory().writePointer();
}
QByteArray Simulator::nsPoint() const
{
    T3SIM_LOCKED;
    return m_tracker.memory().nsPoint();
}
QByteArray Simulator::recordHex(int address) const
{
    T3SIM_LOCKED;
    return m_tracker.memory().recordHex(address);
}
GpsReceiver Simulator::receiver() const
{
    T3SIM_LOCKED;
    return m_tracker.receiver();
}
Bootloader Simulator::loader() const
{
    T3SIM_LOCKED;
    return m_tracker.loader();
}
Tracker::Mode Simulator::trackerMode() const
{
    T3SIM_LOCKED;
    return m_tracker.mode();
}
bool Simulator::portOpen(int i) const
{
    T3SIM_LOCKED;
    return line(i).open;
}
bool Simulator::callUp(int i) const
{
    T3SIM_LOCKED;
    return line(i).modem.callUp();
}
Modem::State Simulator::modemState() const
{
    T3SIM_LOCKED;
    return line(0).modem.state();
}
int Simulator::sessions(int i) const
{
    T3SIM_LOCKED;
    return line(i).sessions;
}
int Simulator::calls(int i) const
{
    T3SIM_LOCKED;
    return line(i).modem.calls();
}
QList<WireLog::Entry> Simulator::wireLog() const
{
    T3SIM_LOCKED;
    return line(0).wire.entries();
}
QList<QByteArray> Simulator::linesReceived(int i) const
{
    T3SIM_LOCKED;
    return line(i).wire.linesReceived();
}
QList<QByteArray> Simulator::linesSent() const
{
    T3SIM_LOCKED;
    return line(0).wire.linesSent();
}
QByteArray Simulator::bytesReceived() const
{
    T3SIM_LOCKED;
    return line(0).wire.bytes(WireLog::Direction::FromTool);
}
QByteArray Simulator::bytesSent() const
{
    T3SIM_LOCKED;
    return line(0).wire.bytes(WireLog::Direction::ToTool);
}
QList<QByteArray> Simulator::trackerCommands() const
{
    T3SIM_LOCKED;
    return m_tracker.commandsReceived();
}
QByteArray Simulator::wireLogDump() const
{
    T3SIM_LOCKED;
    QByteArray out;
    for (const auto &l : m_lines)
        out +=
            (m_lines.size() > 1 ? "[line " + QByteArray::number(l->index) + "]\n" : QByteArray()) +
            l->wire.dump();
    return out;
}
void Simulator::setTraceSink(std::function<void(const WireLog::Entry &)> sink)
{
    T3SIM_LOCKED;
    m_trace = std::move(sink);
}

void Simulator::clearWireLog()
{
    T3SIM_LOCKED;
    for (auto &l : m_lines)
        l->wire.clear();
    m_tracker.clearCommands();
    // The extra trackers' command lists are cleared too.
    for (auto &[number, u] : m_units)
        u->tracker.clearCommands();
}

Tracker &Simulator::trackerFor(const QByteArray &number)
{
    Unit *u = unit(number);
    return u ? u->tracker : m_tracker;
}

Simulator::Unit *Simulator::unit(const QByteArray &number) const
{
    // Takes no lock of its own.
    const auto it = m_units.find(number);
    return it == m_units.end() ? nullptr : it->second.get();
}

void Simulator::addTracker(const QByteArray &number)
{
    T3SIM_LOCKED;
    // A number already present keeps its tracker, faults and settings.
    if (unit(number))
        return;
    std::unique_ptr<Unit> u(new Unit(static_cast<Host &>(*this), m_trackerConfig));
    u->tracker.setLine(&m_lines.front()->modem);
    m_units.emplace(number, std::move(u));
}

void Simulator::setDialResult(const QByteArray &number, DialResult r)
{
    T3SIM_LOCKED;
    m_modemConfig.dialByNumber[number] = r;
}

void Simulator::setFaults(const QByteArray &number, const Faults &f)
{
    T3SIM_LOCKED;
    // Faults for an unknown number are dropped; a known unit is updated as the main setFaults
    // updates the main tracker.
    if (Unit *u = unit(number)) {
        u->faults = f;
        u->tracker.receiver().setOmitted(f.omittedSatellites);
        u->tracker.faultsChanged();
    }
}

void Simulator::setVersion(const QByteArray &number, const QByteArray &v)
{
    T3SIM_LOCKED;
    if (Unit *u = unit(number))
        u->config.version = v;
}

QByteArray Simulator::setting(const QByteArray &number, const QByteArray &name) const
{
    T3SIM_LOCKED;
    const Unit *u = unit(number);
    return u ? u->tracker.settings().value(name) : QByteArray();
}

void Simulator::setSetting(const QByteArray &number, const QByteArray &name,
                           const QByteArray &value)
{
    T3SIM_LOCKED;
    if (Unit *u = unit(number))
        u->tracker.settings().setValue(name, value);
}

QList<QByteArray> Simulator::trackerCommands(const QByteArray &number) const
{
    T3SIM_LOCKED;
    const Unit *u = unit(number);
    return u ? u->tracker.commandsReceived() : QList<QByteArray>();
}

Bootloader Simulator::loader(const QByteArray &number) const
{
    T3SIM_LOCKED;
    const Unit *u = unit(number);
    // An unknown number yields an empty loader.
    return u ? u->tracker.loader() : Bootloader();
}

#undef T3SIM_LOCKED

QByteArray Simulator::stateDump() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Tracker &t = m_tracker;
    // The mode is written as its enum's integer value.
    QByteArray out = "[tracker]\nversion=" + m_trackerConfig.version +
                     "\nmode=" + QByteArray::number(int(t.mode())) + "\n\n[settings]\n";
    const auto values = t.settings().values();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out += it.key() + '=' + it.value() + '\n';
    const TrackMemory &m = t.memory();
    int used = 0;
    // The record count covers non-empty slots across the whole memory.
    for (int a = 0; a < TrackMemory::kSlots; ++a)
        used += m.isEmpty(a) ? 0 : 1;
    out += "\n[memory]\npoint=" + hex::format(m.writePointer(), 4) + "\nnspoint=" + m.nsPoint() +
           "\nrecords=" + QByteArray::number(used) + '\n';
    const GpsReceiver &r = t.receiver();
    out += "\n[receiver]\nbinary=" + QByteArray::number(r.binary()) +
           "\nalmanacSets=" + QByteArray::number(r.almanacSets()) +
           "\nephemerisSets=" + QByteArray::number(r.ephemerisSets()) + '\n';
    for (int sv = 1; sv <= GpsReceiver::kSatellites; ++sv)
        out += "almanac" + QByteArray::number(sv) + '=' + hex::frameText(r.almanac(sv)) + '\n';
    const Bootloader &b = t.loader();
    out += "\n[loader]\nblocks=" + QByteArray::number(b.blocks().size()) +
           "\nupdates=" + QByteArray::number(b.updates()) +
           "\nflashedBytes=" + QByteArray::number(b.flashedImage().size()) + "\n\n[wire]\n";
    for (const auto &l : m_lines)
        out +=
            (m_lines.size() > 1 ? "[line " + QByteArray::number(l->index) + "]\n" : QByteArray()) +
            l->wire.dump();
    return out;
}

bool Simulator::waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Takes no lock itself; cond is checked first, so a true condition returns at once even with a
    // zero timeout, and otherwise every 5 ms.
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace t3sim
