/*
 * Emulates the GSM modem between the tool's port and a tracker. Bytes pass through command,
 * dialling or data state; AT commands are answered through the host, and in a call data bytes go
 * to the tracker while its replies come back through reply. Delayed work runs as host timers that
 * capture a dial, escape or call id, and bumping that id cancels them, so each state change that
 * must void pending work increments the matching counter.
 */
#include "Modem.h"

#include "Tracker.h"

#include <algorithm>

namespace t3sim
{

Modem::Modem(Host &host, ModemConfig &config, Tracker &tracker)
    : m_host(host), m_config(config), m_tracker(&tracker)
{
}

// A new opener starts from the configured defaults; registration is counted from this moment, or
// never happens for a negative delay.
void Modem::portOpened()
{
    m_state = State::Command;
    m_echo = m_config.echo;
    m_line.clear();
    m_cregMode = 0;
    m_callUp = false;
    m_pendingPlus = 0;
    ++m_dialId;
    ++m_escapeId;
    m_registeredAt =
        m_config.registrationDelayMs < 0 ? -1 : m_host.now() + m_config.registrationDelayMs;
}

void Modem::portClosed()
{
    // Only a live call is ended; the new call id makes queued tracker replies and a pending drop
    // fall away.
    if (m_callUp) {
        m_callUp = false;
        ++m_callId;
        m_tracker->callEnded();
        m_host.note("call ended: port closed");
    }
    m_state = State::Command;
    ++m_dialId;
    ++m_escapeId;
}

bool Modem::registered() const
{
    return m_registeredAt >= 0 && m_host.now() >= m_registeredAt;
}

void Modem::input(const QByteArray &bytes)
{
    if (m_config.silent)
        return;
    for (char c : bytes) {
        switch (m_state) {
        case State::Command:
            commandByte(c);
            break;
        case State::Dialling:
            // Any character aborts dialling, as on every modem; the dial line's own LF does not.
            if (c == '\n' && m_afterCr) {
                m_afterCr = false;
                break;
            }
            ++m_dialId;
            m_state = State::Command;
            result("NO CARRIER");
            break;
        case State::Data:
            dataByte(c);
            break;
        }
    }
}

void Modem::result(const QByteArray &word)
{
    m_host.send("\r\n" + word + "\r\n");
}

void Modem::commandByte(char c)
{
    // The line feed after the command's CR comes after the result; it is not echoed.
    const bool swallow = c == '\n' && m_afterCr;
    // m_afterCr is shared with input(): after the CR of "ATD..." the state is Dialling, and the LF
    // that follows must not count as an aborting key.
    m_afterCr = c == '\r';
    if (m_echo && !swallow)
        m_host.send(QByteArray(1, c));
    if (c == '\r') {
        const QByteArray line = m_line.trimmed();
        m_line.clear();
        if (!line.isEmpty())
            commandLine(line);
    } else if (c == '\b') {
        // Backspace edits the line; bytes past 256 are dropped while the line itself is kept.
        m_line.chop(1);
    } else if (c != '\n' && m_line.size() < 256) {
        m_line += c;
    }
}

void Modem::commandLine(const QByteArray &line)
{
    // Only the "AT" prefix is checked in any case; the rest is matched upper-cased, except the
    // dialled number, which keeps its original text.
    if (!line.toUpper().startsWith("AT"))
        return; // not a command: ignored
    const QByteArray rest = line.mid(2);
    const QByteArray up = rest.toUpper();
    if (up.isEmpty())
        return result("OK");
    if (up.startsWith('D'))
        return dial(rest.mid(1).trimmed());
    if (up == "Z" || up == "Z0" || up == "&F") {
        hangUp();
        m_echo = m_config.echo;
        m_cregMode = 0;
        return result("OK");
    }
    if (up == "E0" || up == "E1") {
        m_echo = up == "E1";
        return result("OK");
    }
    if (up == "H" || up == "H0") {
        hangUp();
        return result("OK");
    }
    if (up == "O" || up == "O0") {
        if (!m_callUp)
            return result("NO CARRIER");
        m_state = State::Data;
        m_lastData = m_host.now();
        return result(m_config.connectText);
    }
    if (up == "I")
        return m_host.send("\r\nT3SIM GSM MODEM\r\n\r\nOK\r\n");
    if (up == "+CREG?") {
        // Status is 1 at home or 5 when roaming once registered, else 2; the mode shown is the one
        // last set by +CREG=.
        const int stat = registered() ? (m_config.roaming ? 5 : 1) : 2;
        return m_host.send("\r\n+CREG: " + QByteArray::number(m_cregMode) + ',' +
                           QByteArray::number(stat) + "\r\n\r\nOK\r\n");
    }
    // Only one digit from 0 to 2 is accepted: "+CREG=2" passes, "+CREG=3" or "+CREG=10" fall
    // through to ERROR.
    if (up.startsWith("+CREG=") && up.size() == 7 && up[6] >= '0' && up[6] <= '2') {
        m_cregMode = up[6] - '0';
        return result("OK");
    }
    if (up == "+CBST?")
        return m_host.send("\r\n+CBST: 7,0,1\r\n\r\nOK\r\n");
    if (up.startsWith("+CBST=")) {
        const QList<QByteArray> args = up.mid(6).split(',');
        // Any three integers pass, e.g. "+CBST=7,0,1"; nothing is stored, so +CBST? keeps its
        // fixed answer.
        const bool ok =
            args.size() == 3 && std::all_of(args.begin(), args.end(), [](const QByteArray &a) {
                bool isNumber = false;
                a.toInt(&isNumber);
                return isNumber;
            });
        return result(ok ? "OK" : "ERROR");
    }
    result("ERROR");
}

void Modem::dial(const QByteArray &number)
{
    if (m_callUp)
        return result("ERROR");
    m_host.note("dialling \"" + number + "\"");
    m_state = State::Dialling;
    const int id = ++m_dialId;
    // A number without its own entry gets the general result; with a directory, the tracker called
    // is the one behind that number.
    const DialResult outcome = m_config.dialByNumber.value(number, m_config.dialResult);
    if (m_directory)
        m_tracker = &m_directory->trackerFor(number);
    m_host.schedule(m_config.dialDelayMs, [this, id, outcome] {
        // Any byte while dialling, or a port close or reopen, bumps m_dialId, so a stale outcome
        // never lands.
        if (id != m_dialId || m_state != State::Dialling)
            return;
        m_state = State::Command;
        // Registration is judged when the dial completes, not when it starts.
        if (!registered())
            return result("NO CARRIER");
        // One tracker, one call: a second modem dialling it hears it busy.
        const DialResult heard =
            outcome == DialResult::Connect && m_tracker->inCall() ? DialResult::Busy : outcome;
        switch (heard) {
        case DialResult::Connect:
            m_callUp = true;
            ++m_callId;
            ++m_calls;
            m_state = State::Data;
            m_pendingPlus = 0;
            m_lastData = m_host.now();
            m_lastTrackerDue = 0;
            m_tracker->callStarted(this);
            return result(m_config.connectText);
        case DialResult::Busy:
            return result("BUSY");
        case DialResult::NoAnswer:
            return result("NO ANSWER");
        case DialResult::NoDialtone:
            return result("NO DIALTONE");
        case DialResult::NoCarrier:
            return result("NO CARRIER");
        }
    });
}

void Modem::hangUp()
{
    // Leaves the state alone, since ATH and ATZ arrive in command mode already.
    if (!m_callUp)
        return;
    m_callUp = false;
    ++m_callId;
    m_tracker->callEnded();
    m_host.note("call ended: hung up");
}

void Modem::loseCarrier()
{
    if (!m_callUp)
        return;
    hangUp();
    m_state = State::Command;
    m_pendingPlus = 0;
    // Voids a pending "+++" so it cannot switch modes after the carrier is gone.
    ++m_escapeId;
    result("NO CARRIER");
}

// "+++" counts only with the guard time of silence before and after it;
// otherwise the characters are the tracker's data.
void Modem::dataByte(char c)
{
    const qint64 now = m_host.now();
    const qint64 silence = now - m_lastData;
    m_lastData = now;
    // Example with a 1000 ms guard: after a second of silence a '+' is held; two more, each within
    // the guard, make three and start the guard timer. Any byte before that timer fires voids the
    // escape and sends the held "+++" to the tracker ahead of it.
    if (m_pendingPlus > 0) {
        if (c == '+' && m_pendingPlus < 3 && silence < m_config.guardTimeMs) {
            if (++m_pendingPlus == 3) {
                const int id = ++m_escapeId;
                m_host.schedule(m_config.guardTimeMs, [this, id] {
                    if (id != m_escapeId || m_pendingPlus != 3 || m_state != State::Data)
                        return;
                    m_pendingPlus = 0;
                    m_state = State::Command;
                    m_host.note("escape to command mode");
                    result("OK");
                });
            }
            return;
        }
        ++m_escapeId;
        m_tracker->input(QByteArray(m_pendingPlus, '+'));
        m_pendingPlus = 0;
    }
    // A '+' after enough silence may begin an escape, so it is held back rather than passed on.
    if (c == '+' && silence >= m_config.guardTimeMs) {
        m_pendingPlus = 1;
        return;
    }
    m_tracker->input(QByteArray(1, c));
}

void Modem::reply(const QByteArray &bytes, qint64 delayMs)
{
    // Replies never overtake each other: one due at 500 ms, followed at 10 ms by one with no
    // delay, makes the second go out at 500 ms too.
    const qint64 due = std::max(m_host.now() + delayMs, m_lastTrackerDue);
    m_lastTrackerDue = due;
    const int id = m_callId;
    m_host.schedule(due - m_host.now(), [this, id, bytes] {
        // Data from the far end is lost while the call is down or escaped.
        if (id == m_callId && m_callUp && m_state == State::Data)
            m_host.send(bytes);
    });
}

void Modem::dropCall()
{
    // The carrier drops only after every reply already queued is due, so queued output reaches the
    // tool first.
    const qint64 due = std::max(m_host.now(), m_lastTrackerDue);
    const int id = m_callId;
    m_host.schedule(due - m_host.now(), [this, id] {
        if (id == m_callId) {
            m_host.note("carrier lost");
            loseCarrier();
        }
    });
}

} // namespace t3sim
