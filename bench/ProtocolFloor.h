#pragma once
// The wire floor of an operation: what the line itself needs, with no term
// for how soon the tool notices an answer. Request bytes are paced at 2 ms
// each, reply bytes come at the line speed, and the protocol's own pauses
// (10 ms after a failed try, the 1000 ms holds of the escape and the RTS
// pulse) are added by the caller where an operation has them.
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace protocol_floor
{

constexpr double kMsPerRequestByte = 2;
constexpr double kLineBytesPerSecond = 1920; // 19200 baud, ten bits a byte
constexpr double kRetryPauseMs = 10;
constexpr double kHoldMs = 1000;
// The former figure's per-exchange term: replies seen on 50 ms polls.
constexpr double kOldPollMs = 50;

inline double WireMs(qint64 requestBytes, qint64 replyBytes, double pausesMs = 0,
                     double bytesPerSecond = kLineBytesPerSecond)
{
    return requestBytes * kMsPerRequestByte + replyBytes * 1000.0 / bytesPerSecond + pausesMs;
}

struct Floor {
    int exchanges = 0;
    qint64 requestBytes = 0;
    qint64 replyBytes = 0;
    double ms = 0;           // the wire floor
    double oldMs = 0;        // the same with the 50 ms poll per exchange
    qint64 firstByteMs = -1; // wire span: first request byte to last reply byte
    qint64 lastByteMs = -1;
    double gapMs = 0; // summed: from a reply's last byte to the next request's first
    double AverageGapMs() const { return exchanges > 1 ? gapMs / (exchanges - 1) : 0.0; }
};

// An exchange is one request line from the tool and what came back until
// the next one. The tracker answers at the carriage return, so its reply may
// begin before the tool has sent the line feed. Entries are the simulator's
// wire log (ms, direction, bytes); fromTool and note tell the directions.
template <typename Entries, typename Direction>
Floor FloorOf(const Entries &log, Direction fromTool, Direction note, double pausesMs = 0)
{
    Floor f;
    bool lineEnded = true;
    qint64 lastReply = -1;
    for (const auto &e : log) {
        if (e.direction == note || e.bytes.isEmpty())
            continue;
        if (f.firstByteMs < 0)
            f.firstByteMs = e.ms;
        if (e.direction == fromTool) {
            if (lineEnded) {
                ++f.exchanges;
                if (lastReply >= 0)
                    f.gapMs += e.ms - lastReply;
            }
            lineEnded = e.bytes.endsWith('\n');
            f.requestBytes += e.bytes.size();
        } else {
            f.replyBytes += e.bytes.size();
            lastReply = e.ms;
        }
        f.lastByteMs = e.ms;
    }
    f.ms = WireMs(f.requestBytes, f.replyBytes, pausesMs);
    f.oldMs = f.ms + f.exchanges * kOldPollMs;
    return f;
}

} // namespace protocol_floor
