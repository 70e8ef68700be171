/*
 * Drives the loader exchange through the device object, in the order the update calls it:
 * EnterLoader, FindLoader, Erase, SendBlocks, Close, each retried up to three times and checking
 * the stop hook. SendBlocks reads the shared resume state and advances it after each confirmed
 * block, keeping the four running XOR sums in sums_, which Close sends; so Close must follow
 * SendBlocks on the same object. ImageBlockData and SourceDigest turn a built-in image into the
 * eight-line blocks a source supplies.
 */
#include "LoaderProtocol.h"

#include <QCryptographicHash>

#include "FirmwareImage.h"
#include "device/DevTrevalo.h"

TLoaderProtocol::TLoaderProtocol(TDevTrevalo &dev, TResumeState &resume, bool log, THooks hooks)
    : dev_(dev), resume_(resume), log_(log), hooks_(std::move(hooks))
{
}

void TLoaderProtocol::EnterLoader()
{
    QString reply;
    dev_.LoaderCommand(QStringLiteral("BL"), reply, log_);
}

bool TLoaderProtocol::FindLoader()
{
    bool found = false;
    for (int i = 0; i < 3 && !found; ++i) {
        QString reply;
        if (!Stopped()) {
            dev_.LoaderCommand(QStringLiteral("v"), reply, log_);
            // The name counts even when "OK" did not follow in time.
            found = reply.contains(QStringLiteral("BootLdr v1.0"));
        }
        Tried();
    }
    return found && !Stopped();
}

bool TLoaderProtocol::Erase()
{
    // Only a resume line of 1, a fresh start, erases; a resumed run keeps the blocks already
    // written.
    if (resume_.Get().ResumeLine != 1)
        return true;
    bool ok = false;
    for (int i = 0; i < 3 && !ok && !Stopped(); ++i) {
        QString reply;
        ok = dev_.LoaderLongCommand(QStringLiteral("BE"), reply, false);
    }
    return ok;
}

// Counts the block starts 1, 9, 17, … whose next block also starts before resumeLine; e.g.
// resumeLine 25 counts r=1 and r=9 (17+8 < 25 fails), giving 2 of the 3 blocks confirmed.
int TLoaderProtocol::CreditedSteps(int resumeLine)
{
    int steps = 0;
    for (int r = 1; r + 8 < resumeLine; r += 8)
        ++steps;
    return steps;
}

bool TLoaderProtocol::SendBlocks(const TSource &source)
{
    const TResumePoint start = resume_.Get();
    int line = start.ResumeLine;
    // A rotation outside 1 to 4 in the resume state falls back to 1.
    int rotation =
        start.ResumeRotation >= 1 && start.ResumeRotation <= 4 ? start.ResumeRotation : 1;
    std::array<uint32_t, 4> &sums = sums_;
    sums = start.ResumeSums;
    bool ok = true;
    // Each block covers eight lines from line; a block that failed its tries ends the loop.
    while (line >= 1 && line <= source.count && ok) {
        Status(QStringLiteral("Идет загрузка новой версии прошивки..."));
        const QString index = source.index(line);
        const QString data = source.data(line);
        // Each block's XOR goes into one of four sums in turn, rotation cycling 1, 2, 3, 4, 1; the
        // next line, rotation and sums are saved together, so a resumed run continues the same
        // sums.
        sums[rotation - 1] ^= XorSum(data);
        rotation = rotation % 4 + 1;
        const QString command = BlockCommand(index, data);
        ok = false;
        for (int i = 0; i < 3 && !ok; ++i) {
            if (!Stopped()) {
                QString reply;
                const bool answered = dev_.LoaderWrite(command, reply, log_);
                ok = BlockConfirmed(answered, reply, index);
            }
            Tried();
            // The resume point moves on only after the loader confirms the block; a failed block
            // leaves it at this line.
            if (ok)
                resume_.Advance(line + 8, rotation, sums);
        }
        if (ok) {
            if (hooks_.blockDone)
                hooks_.blockDone();
            line += 8;
        }
    }
    return ok && !Stopped();
}

void TLoaderProtocol::RestartIfDone(int count)
{
    // A resume line past the last line means every block was confirmed, so the saved point goes
    // back to its start values.
    if (resume_.Get().ResumeLine > count)
        resume_.Restart();
}

bool TLoaderProtocol::Close(const QString &status)
{
    // Uses the sums SendBlocks left in sums_.
    const QString command = ClosingCommand(sums_);
    bool ok = false;
    for (int i = 0; i < 3 && !ok && !Stopped(); ++i) {
        Status(status);
        QString reply;
        ok = dev_.LoaderLongCommand(command, reply, log_);
        Tried();
    }
    return ok && !Stopped();
}

QString ImageBlockData(const QStringList &image, int line)
{
    QString data;
    // Stops at the list's end, so the last block may hold fewer than eight records.
    for (int l = line; l < line + 8 && l < image.size(); ++l)
        data += RecordData(image[l]);
    return data;
}

QString SourceDigest(const TLoaderProtocol::TSource &source)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashes the same blocks SendBlocks would send, index then data for each block, so a change to
    // either changes the digest.
    for (int line = 1; line <= source.count; line += 8) {
        hash.addData(source.index(line).toLatin1());
        hash.addData(":");
        hash.addData(source.data(line).toLatin1());
        hash.addData("\n");
    }
    return QString::fromLatin1(hash.result().toHex());
}
