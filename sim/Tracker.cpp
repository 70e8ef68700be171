/*
 * The tracker behind the modem. It splits the bytes that reach it during a call into lines, puts
 * each line through the fault settings, and answers through the line given at callStarted. In
 * normal mode it serves the version, track memory reads and erase, settings, and the switches into
 * pass-through and the loader. In pass-through, bytes go to the GPS receiver while the tracker
 * watches for its own access-off command. In the loader it stores blocks and, on the close
 * command, reprograms after a delay scheduled on the host.
 */
#include "Tracker.h"

#include "Hex.h"

namespace t3sim
{
namespace
{
const QByteArray kOk = "OK\r\n";
const QByteArray kError = "ERROR\r\n";
const QByteArray kAccessOn = "GPSACCESS_ON";
const QByteArray kAccessOff = "GPSACCESS_OFF";
// Characters past this length are dropped, but the truncated line is still handled when its end
// arrives.
constexpr int kMaxLine = 1024;
} // namespace

Tracker::Tracker(Host &host, TrackerConfig &config, Faults &faults)
    : m_host(host), m_config(config), m_faults(faults)
{
    m_memory.fill(HistoryFill{});
}

void Tracker::callStarted(TrackerLine *line)
{
    // A null line keeps the line of the earlier call, so replies still go there.
    if (line)
        m_line = line;
    m_inCall = true;
    m_lineBuffer.clear();
}

void Tracker::callEnded()
{
    m_inCall = false;
    // Losing the call ends pass-through and the loader; the staging flash keeps its blocks.
    if (m_mode == Mode::PassThrough || m_mode == Mode::Loader) {
        m_mode = Mode::Normal;
        m_receiver.reset();
    }
    m_lineBuffer.clear();
}

void Tracker::input(const QByteArray &bytes)
{
    // Every byte reaches the receiver, including the bytes of the access-off command itself.
    if (m_mode == Mode::PassThrough) {
        const QByteArray out = m_receiver.input(bytes);
        if (!out.isEmpty() && m_line && !m_faults.receiverSilent)
            m_line->reply(out, m_config.replyDelayMs);
        // The tracker keeps listening for its own command between the frames.
        m_passText += bytes;
        // Splits at the first '\n', or at the first '\r' when there is none; endsWith lets frame
        // bytes before the command on the same line pass, e.g. a line "xyzGPSACCESS_OFF" still
        // ends pass-through.
        for (int eol;
             (eol = m_passText.indexOf('\n')) >= 0 || (eol = m_passText.indexOf('\r')) >= 0;) {
            const QByteArray line = m_passText.left(eol);
            m_passText.remove(0, eol + 1);
            if (line.endsWith(kAccessOff)) {
                m_passText.clear();
                handleLine(kAccessOff);
                return;
            }
        }
        // Only the last 64 bytes are kept, so a command split over two inputs is still found while
        // receiver traffic cannot grow the buffer.
        m_passText = m_passText.right(64);
        return;
    }
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            // Empty lines, such as the gap between '\r' and '\n', are not commands.
            if (!m_lineBuffer.isEmpty())
                handleLine(m_lineBuffer);
            m_lineBuffer.clear();
        } else if (m_lineBuffer.size() < kMaxLine) {
            m_lineBuffer += c;
        }
    }
}

// Maps a line to the name that faults refer to: "+read00000010" gives "read", and a line without
// '+' such as "GPSACCESS_ON" is its own name.
QByteArray Tracker::commandName(const QByteArray &line)
{
    if (!line.startsWith('+'))
        return line;
    const QByteArray body = line.mid(1);
    for (const char *special :
         {"nspoint", "point", "read", "erase", "mflag", "BL", "BE", "EE", "W", "v"})
        if (body.startsWith(special))
            return special;
    return SettingsStore::matchName(body);
}

// Example with minBuild 41: "REV 07.599.050" is gated (major below 600), "REV 07.600.040" is
// gated, and "REV 07.600.041" is not. A version with fewer than three dot-separated parts is never
// gated.
bool Tracker::gated(int minBuild) const
{
    if (!m_config.versionGates || minBuild == 0)
        return false;
    // "REV 07.MMM.NNN": the shell and the build.
    const QList<QByteArray> parts = m_config.version.split('.');
    if (parts.size() < 3)
        return false;
    const int major = parts[1].toInt();
    const int build = parts[2].toInt();
    return major < 600 || (major == 600 && build < minBuild);
}

void Tracker::handleLine(const QByteArray &line)
{
    // Each line is recorded and counted before any fault applies, even while reprogramming, so the
    // count drives carrierLostAfter and errorOnCommand.
    m_commands << line;
    ++m_commandsSinceFaults;
    if (m_mode == Mode::Reprogramming)
        return;
    // With carrierLostAfter 3 the fourth command drops the call unanswered; the fault is cleared,
    // so it fires once.
    if (m_faults.carrierLostAfter > 0 && m_commandsSinceFaults > m_faults.carrierLostAfter) {
        m_faults.carrierLostAfter = 0;
        if (m_line)
            m_line->dropCall();
        return;
    }
    if (!m_faults.carrierLostOn.isEmpty() && commandName(line) == m_faults.carrierLostOn) {
        m_faults.carrierLostOn.clear();
        if (m_line)
            m_line->dropCall();
        return;
    }
    // Silent faults send nothing, so the tool sees only a timeout.
    if (m_faults.silent || m_faults.silentCommands.contains(commandName(line)))
        return;
    if (m_faults.errorAlways || m_faults.errorOnCommand == m_commandsSinceFaults ||
        m_faults.errorCommands.contains(commandName(line))) {
        respond(line, kError);
        return;
    }
    answer(line);
}

void Tracker::respond(const QByteArray &line, const QByteArray &reply, qint64 extraDelayMs)
{
    if (!m_line)
        return;
    // Noise bytes come before every reply, ahead of the echo.
    QByteArray out = m_faults.noise;
    // The loader never echoes: its block answer must begin with the index.
    if (m_config.echo && m_mode != Mode::Loader)
        out += line + "\r\n";
    out += reply;
    m_line->reply(out, m_config.replyDelayMs + extraDelayMs);
}

void Tracker::answer(const QByteArray &line)
{
    if (m_mode == Mode::Loader)
        answerLoader(line);
    else
        answerNormal(line);
}

void Tracker::answerNormal(const QByteArray &line)
{
    if (line == kAccessOn) {
        if (gated(41))
            return respond(line, kError);
        m_mode = Mode::PassThrough;
        m_passText.clear();
        m_receiver.reset();
        return respond(line, kOk);
    }
    if (line == kAccessOff) {
        if (m_mode == Mode::PassThrough) {
            m_mode = Mode::Normal;
            m_receiver.reset();
        }
        return respond(line, kOk);
    }
    if (!line.startsWith('+'))
        return respond(line, kError);
    const QByteArray body = line.mid(1);

    if (body == "v")
        return respond(line, "v>" + m_config.version + "\r\n" + kOk);
    if (body == "point")
        return respond(line, "point>" + hex::format(m_memory.writePointer(), 4) + "\r\n" + kOk);
    if (body.startsWith("nspoint")) {
        const QByteArray value = body.mid(7);
        if (value.isEmpty())
            return respond(line, "nspoint>" + m_memory.nsPoint() + "\r\n" + kOk);
        // Up to four hex digits are taken and stored as four: "+nspoint1A" stores "001A"; five or
        // more digits give ERROR.
        const auto p = value.size() <= 4 ? hex::parse(value) : std::nullopt;
        if (!p)
            return respond(line, kError);
        m_memory.setNsPoint(hex::format(*p, 4));
        return respond(line, kOk);
    }
    if (body.startsWith("read")) {
        const QByteArray range = body.mid(4);
        // Exactly eight hex digits are required: "+read00100012" returns slots 0x10, 0x11 and
        // 0x12.
        const auto first = range.size() == 8 ? hex::parse(range.left(4)) : std::nullopt;
        const auto last = range.size() == 8 ? hex::parse(range.mid(4)) : std::nullopt;
        if (!first || !last || *first >= TrackMemory::kSlots || *last >= TrackMemory::kSlots)
            return respond(line, kError);
        // A range whose end lies before its start runs over the end of the ring.
        QList<QByteArray> lines;
        int a = int(*first);
        for (;;) {
            lines << hex::format(a, 4) + '>' + m_memory.recordHex(a);
            if (a == int(*last))
                break;
            a = (a + 1) % TrackMemory::kSlots;
        }
        // A negative readDamageTimes damages every read, a positive one counts down, and zero
        // stops the damage.
        if (m_faults.readDamage != ReadDamage::None && m_faults.readDamageTimes != 0) {
            if (m_faults.readDamageTimes > 0)
                --m_faults.readDamageTimes;
            const int mid = int(lines.size()) / 2;
            switch (m_faults.readDamage) {
            case ReadDamage::CutRecord:
                // Keeps the four-digit address, the '>' and the first 30 characters of the record.
                lines[mid].truncate(5 + 30);
                break;
            case ReadDamage::WrongKey: {
                const int other =
                    int((hex::parse(lines[mid].left(4)).value_or(0) + 0x100) % TrackMemory::kSlots);
                lines[mid] = hex::format(other, 4) + lines[mid].mid(4);
                break;
            }
            case ReadDamage::MissingLine:
                lines.removeAt(mid);
                break;
            case ReadDamage::None:
                break;
            }
        }
        QByteArray out;
        for (const QByteArray &l : lines)
            out += l + "\r\n";
        return respond(line, out + kOk);
    }
    if (body == "erase") {
        // The memory is cleared when the answer comes, however long that takes.
        const qint64 delay = m_config.replyDelayMs + m_config.eraseDelayMs;
        // The erase fires at the same delay as the OK that respond sends with its extra delay.
        m_host.schedule(delay, [this] { m_memory.erase(); });
        return respond(line, kOk, m_config.eraseDelayMs);
    }
    if (body == "BL") {
        m_mode = Mode::Loader;
        return respond(line, kOk);
    }
    if (body == "mflag") {
        m_settings.setValue("MFLAG", "0000");
        return respond(line, kOk);
    }

    const QByteArray name = SettingsStore::matchName(body);
    if (name.isEmpty() || gated(SettingsStore::minBuild(name)))
        return respond(line, kError);
    // Whatever follows the matched name is the value; with none, the current value is read back.
    const QByteArray value = body.mid(name.size());
    if (value.isEmpty())
        return respond(line, name + '>' + m_settings.value(name) + "\r\n" + kOk);
    const auto result = m_settings.write(name, value);
    respond(line, result == SettingsStore::WriteResult::Ok ? kOk : kError);
}

void Tracker::answerLoader(const QByteArray &line)
{
    if (line == "+v")
        return respond(line, QByteArray(Bootloader::kVersion) + "\r\n" + kOk);
    if (line == "+BL")
        return respond(line, kOk);
    if (line == "+BE") {
        m_host.schedule(m_config.replyDelayMs + m_config.eraseDelayMs,
                        [this] { m_loader.erase(); });
        return respond(line, kOk, m_config.eraseDelayMs);
    }
    if (line.startsWith("+W")) {
        int index = -1;
        const QByteArray body = line.mid(2);
        const auto idx = hex::parse(body.left(4));
        // A negative m_rejectsLeft rejects the chosen block on every try.
        if (idx && int(*idx) == m_faults.loaderRejectBlock && m_rejectsLeft != 0) {
            if (m_rejectsLeft > 0)
                --m_rejectsLeft;
            return respond(line, kError);
        }
        if (m_loader.writeBlock(body, &index) != Bootloader::BlockResult::Stored)
            return respond(line, kError);
        // The confirmation is the stored block's index as four hex digits, with no echo because
        // the mode is Loader.
        respond(line, hex::format(index, 4) + "\r\n" + kOk);
        if (index == m_faults.loaderDropAfterBlock && m_line) {
            m_faults.loaderDropAfterBlock = -1;
            // The call drops after the confirmation has reached the tool, as
            // a drop between two blocks does, not in the same breath.
            m_host.schedule(m_config.replyDelayMs + 100, [this] {
                if (m_line && m_mode == Mode::Loader)
                    m_line->dropCall();
            });
        }
        return;
    }
    if (line.startsWith("+EE")) {
        if (!m_loader.closeMatches(line.mid(3)))
            return respond(line, kError);
        respond(line, kOk);
        // From here handleLine records lines but answers none until the scheduled commit returns
        // the mode to Normal.
        m_mode = Mode::Reprogramming;
        m_host.schedule(m_config.replyDelayMs + m_config.reprogramDelayMs, [this] {
            m_loader.commit();
            // The new version comes from the loader, given the configured post-update version and
            // the current one.
            m_config.version =
                m_loader.startedVersion(m_config.versionAfterUpdate, m_config.version);
            m_mode = Mode::Normal;
            m_host.note("reprogrammed: " + m_config.version);
        });
        return;
    }
    respond(line, kError);
}

} // namespace t3sim
