// t3sim: the tracker and its GSM modem on a pseudo-terminal, for trying the
// tool without hardware.
#include "Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <pthread.h>

using namespace t3sim;

namespace
{

// Splits a comma list, trims each part and converts it with toInt. Empty parts are skipped, a part
// that is not a number becomes 0, and repeats collapse, so "3, 5,,3" gives {3, 5}.
QSet<int> intSet(const QString &text)
{
    QSet<int> out;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.insert(part.trimmed().toInt());
    return out;
}

// Truncates the file and writes the simulator's state dump. It returns false only when the file
// cannot be opened.
bool writeDump(const Simulator &sim, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(sim.stateDump());
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Block the handled before any thread starts, so that only sigwait sees them.
    sigset_t handled;
    sigemptyset(&handled);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    sigaddset(&handled, SIGUSR1);
    // The mask applies to this thread, and every thread started later, including those started by
    // Qt, inherits it. No thread therefore takes a default action that would end the process
    // before sim.stop() runs.
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("t3sim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulates a Trevalo-3 tracker behind a GSM modem on a pseudo-terminal.\n"
        "Open the link path as the serial port. SIGINT or SIGTERM end it and remove the link;\n"
        "SIGUSR1 writes the state dump (--dump)."));
    p.addHelpOption();
    // Builds one option, registers it with the parser and returns it for the queries below. An
    // option without a value name is a flag tested with isSet; one with a default returns that
    // default when it is absent.
    const auto opt = [&](const char *name, const char *help, const char *valueName = nullptr,
                         const char *def = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromUtf8(help));
        if (valueName)
            o.setValueName(QString::fromLatin1(valueName));
        if (def)
            o.setDefaultValue(QString::fromLatin1(def));
        p.addOption(o);
        return o;
    };
    const auto link = opt("link", "Path of the link to the port (default /tmp/t3sim-tty).", "PATH",
                          "/tmp/t3sim-tty");
    const auto version =
        opt("version", "Firmware version answered to \"v\".", "TEXT", "REV 07.600.070");
    const auto versionAfter =
        opt("version-after", "Version after a firmware update.", "TEXT", "REV 07.600.070");
    const auto panel = opt("panel", "Panel type answered to \"typepan\" (hex).", "HEX", "0138");
    const auto echo = opt("echo", "The tracker echoes each request line.");
    const auto noModemEcho = opt("no-modem-echo", "The modem starts with echo off.");
    const auto guard = opt("guard", "Escape guard time in ms.", "MS", "1000");
    const auto regDelay =
        opt("registration-delay", "Network registration after this many ms (-1 never).", "MS", "0");
    const auto roaming = opt("roaming", "Registered as roaming (+CREG: 0,5).");
    const auto dial = opt("dial", "Dial result: connect, busy, no-answer, no-dialtone, no-carrier.",
                          "RESULT", "connect");
    const auto dialDelay = opt("dial-delay", "Time from ATD to its result in ms.", "MS", "3000");
    const auto connectText =
        opt("connect-text", "Result word of a connected call.", "TEXT", "CONNECT 9600");
    const auto replyDelay =
        opt("reply-delay", "Extra delay of every tracker reply in ms.", "MS", "0");
    const auto eraseDelay =
        opt("erase-delay", "Time \"erase\" and \"BE\" take in ms.", "MS", "3000");
    const auto reprogramDelay =
        opt("reprogram-delay", "Silent time after \"EE\" in ms.", "MS", "10000");
    const auto baud =
        opt("baud", "Pace replies at this line speed (0: as fast as possible).", "BAUD", "19200");
    const auto history =
        opt("history", "Write pointer of the track memory (records logged).", "N", "1200");
    const auto wrapped = opt("wrapped", "The track memory has wrapped: every slot holds a record.");
    const auto start = opt("history-start", "UTC time of the oldest record (ISO 8601).", "TIME",
                           "2011-05-16T06:00:00");
    const auto seed = opt("seed", "Seed of the generated track.", "N", "1");
    const auto corrupt = opt("corrupt", "Slots written with a bad checksum (comma list).", "LIST");
    const auto omit =
        opt("omit-satellites", "Satellites the receiver leaves out (comma list).", "LIST");
    const auto errors =
        opt("error-commands", "Commands always answered ERROR (comma list).", "LIST");
    const auto silent = opt("silent", "The tracker answers nothing.");
    const auto carrier =
        opt("carrier-lost-after", "The call drops after N tracker commands.", "N", "0");
    const auto rejectBlock =
        opt("reject-block", "The loader rejects this block index once (hex).", "HEX");
    const auto dropBlock =
        opt("drop-after-block", "The call drops after this block index (hex).", "HEX");
    const auto dump =
        opt("dump", "Write the state and the wire log here on exit and on SIGUSR1.", "PATH");
    const auto trace = opt("trace", "Print every byte on the line as it passes.");
    const auto ports = opt("ports",
                           "Modems dialling into the same trackers, each on a pty of its own "
                           "(links PATH, PATH2, PATH3, ...).",
                           "N", "1");
    const auto fleet = opt("fleet",
                           "Numbers that reach trackers of their own (comma list); other numbers "
                           "reach the one default tracker.",
                           "LIST");
    p.process(app);

    // The port count is clamped to 1 to 16. A value that is not a number reads as 0 and so gives
    // 1, and "--ports 40" gives 16.
    const int lines = std::clamp(p.value(ports).toInt(), 1, 16);
    Simulator sim(p.value(link), lines);
    ModemConfig mc;
    mc.echo = !p.isSet(noModemEcho);
    mc.guardTimeMs = p.value(guard).toInt();
    mc.registrationDelayMs = p.value(regDelay).toInt();
    mc.roaming = p.isSet(roaming);
    const QString d = p.value(dial);
    // Any word not listed, including a misspelt one, gives a connecting call.
    mc.dialResult = d == QLatin1String("busy")          ? DialResult::Busy
                    : d == QLatin1String("no-answer")   ? DialResult::NoAnswer
                    : d == QLatin1String("no-dialtone") ? DialResult::NoDialtone
                    : d == QLatin1String("no-carrier")  ? DialResult::NoCarrier
                                                        : DialResult::Connect;
    mc.dialDelayMs = p.value(dialDelay).toInt();
    mc.connectText = p.value(connectText).toLatin1();
    sim.setModemConfig(mc);

    TrackerConfig tc;
    tc.version = p.value(version).toLatin1();
    tc.versionAfterUpdate = p.value(versionAfter).toLatin1();
    tc.echo = p.isSet(echo);
    tc.replyDelayMs = p.value(replyDelay).toInt();
    tc.eraseDelayMs = p.value(eraseDelay).toInt();
    tc.reprogramDelayMs = p.value(reprogramDelay).toInt();
    // With the default of 19200 this is 1920 bytes a second. A baud of 0 stays 0, which is the
    // unpaced case the option's help describes.
    tc.bytesPerSecond = p.value(baud).toInt() / 10; // 8N1: ten bits a byte
    sim.setTrackerConfig(tc);
    sim.setPanelType(p.value(panel).toLatin1());

    HistoryFill fill;
    fill.writePointer = p.value(history).toInt();
    fill.wrapped = p.isSet(wrapped);
    fill.firstTime = QDateTime::fromString(p.value(start), Qt::ISODate);
    // setTimeZone keeps the clock time and changes only the zone. "2011-05-16T06:00:00" therefore
    // means 06:00 UTC, not 06:00 local time. A string that does not parse leaves an invalid time.
    fill.firstTime.setTimeZone(QTimeZone::utc());
    fill.seed = p.value(seed).toUInt();
    // Passing through a set drops repeated slots. The list then comes out in the set's own order,
    // not the order typed.
    fill.corrupt = intSet(p.value(corrupt)).values();
    sim.fillHistory(fill);

    Faults f;
    f.omittedSatellites = intSet(p.value(omit));
    // Each listed command is trimmed and converted to Latin-1, in the form in which it is compared
    // with the tracker's commands.
    for (const QString &c : p.value(errors).split(QLatin1Char(','), Qt::SkipEmptyParts))
        f.errorCommands << c.trimmed().toLatin1();
    f.silent = p.isSet(silent);
    f.carrierLostAfter = p.value(carrier).toInt();
    // Block indices are read as hex, so "1A" gives 26; text that is not hex gives 0. When the
    // option is absent, the Faults default is left as it is.
    if (p.isSet(rejectBlock))
        f.loaderRejectBlock = p.value(rejectBlock).toInt(nullptr, 16);
    if (p.isSet(dropBlock))
        f.loaderDropAfterBlock = p.value(dropBlock).toInt(nullptr, 16);
    sim.setFaults(f);
    // Each listed number gets a tracker of its own, added after the faults are set.
    for (const QString &n : p.value(fleet).split(QLatin1Char(','), Qt::SkipEmptyParts))
        sim.addTracker(n.trimmed().toLatin1());

    // The sink's state lives in the lambda. `open` says whether a printed line is still
    // unfinished, and `last` and `lastLine` record where the previous entry came from.
    if (p.isSet(trace)) {
        // One printed line per line on the wire, however the bytes were paced.
        sim.setTraceSink([open = false, last = WireLog::Direction::Note, lastLine = 0,
                          lines](const WireLog::Entry &e) mutable {
            // The printed line is closed when the direction or the modem changes, or before a
            // note. A note therefore never shares a line with wire bytes, and bytes from two ports
            // are never mixed on one line.
            if (open && (e.direction != last || e.line != lastLine ||
                         e.direction == WireLog::Direction::Note)) {
                std::fputc('\n', stdout);
                open = false;
            }
            for (char c : e.bytes) {
                if (!open) {
                    // "<-" marks bytes from the tool, "->" bytes to it, and "--" the simulator's
                    // notes.
                    const char *arrow = e.direction == WireLog::Direction::FromTool ? "<-"
                                        : e.direction == WireLog::Direction::ToTool ? "->"
                                                                                    : "--";
                    // With more than one port, the 1-based port number goes before the arrow, as
                    // in "2->".
                    if (lines > 1)
                        std::printf("%9lld %d%s ", static_cast<long long>(e.ms), e.line + 1, arrow);
                    else
                        std::printf("%9lld %s ", static_cast<long long>(e.ms), arrow);
                    open = true;
                }
                // CR and LF are shown as \r and \n. Other control bytes and bytes from 0x7F up are
                // shown in hex, so 0x1A prints as \x1A.
                const auto u = static_cast<unsigned char>(c);
                if (c == '\r')
                    std::fputs("\\r", stdout);
                else if (c == '\n')
                    std::fputs("\\n", stdout);
                else if (u < 0x20 || u >= 0x7F)
                    std::printf("\\x%02X", u);
                else
                    std::fputc(c, stdout);
                // A line feed on the wire ends the printed line after its escape, so "AT\r\n"
                // prints whole and the next bytes start a new line. Notes do not break at a line
                // feed.
                if (c == '\n' && e.direction != WireLog::Direction::Note) {
                    std::fputc('\n', stdout);
                    open = false;
                }
            }
            last = e.direction;
            lastLine = e.line;
            // Each entry is flushed, so the trace shows at once even when stdout is a pipe or a
            // file.
            std::fflush(stdout);
        });
    }

    QString error;
    // A failed start prints the simulator's reason and exits with status 1.
    if (!sim.start(&error)) {
        std::fprintf(stderr, "t3sim: %s\n", qPrintable(error));
        return 1;
    }
    // Each line's pty path and the link that points to it are printed, so the tool can be given
    // the link.
    for (int i = 0; i < sim.lines(); ++i)
        std::printf("t3sim: port %s\nt3sim: link %s\n", qPrintable(sim.ptyPath(i)),
                    qPrintable(sim.linkPath(i)));
    std::fflush(stdout);

    for (;;) {
        int sig = 0;
        // sigwait blocks until one of the three blocked signals arrives. SIGUSR1 writes the dump,
        // ignoring any failure, and waits again; SIGINT or SIGTERM leave the loop.
        sigwait(&handled, &sig);
        if (sig == SIGUSR1) {
            if (p.isSet(dump))
                writeDump(sim, p.value(dump));
            continue;
        }
        break;
    }
    // The simulator stops before the final dump, so the dump shows the state at the end.
    sim.stop();
    // A dump that cannot be written is reported, but the exit status stays 0.
    if (p.isSet(dump) && !writeDump(sim, p.value(dump)))
        std::fprintf(stderr, "t3sim: cannot write %s\n", qPrintable(p.value(dump)));
    return 0;
}
