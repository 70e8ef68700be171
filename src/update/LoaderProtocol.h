#pragma once
#include <QString>
#include <QStringList>
#include <functional>

#include "session/ResumeState.h"

class TDevTrevalo;

// The loader's side of a firmware update, shared by the update worker and
// the file-based update: find the loader, erase, send the blocks from the
// resume point, close with the running sums. Every wait for the loader's
// answer is an exchange of the tracker's command object.
class TLoaderProtocol
{
  public:
    struct THooks {
        std::function<bool()> stopped;               // told to terminate
        std::function<void(const QString &)> status; // before a step
        std::function<void()> tried;                 // after every try
        std::function<void()> blockDone;             // after a confirmed block
    };
    // A source of blocks: lines (record lines or grid rows) 1 to count.
    struct TSource {
        int count = 0;
        std::function<QString(int line)> index;
        std::function<QString(int line)> data;
    };

    TLoaderProtocol(TDevTrevalo &dev, TResumeState &resume, bool log, THooks hooks);

    // "BL", whose answer is not judged.
    void EnterLoader();
    // Up to 3 tries of "v" until the reply names the loader.
    bool FindLoader();
    // Up to 3 tries of "BE" (never logged) when the resume point is the start;
    // true without a command otherwise.
    bool Erase();
    // Progress steps for the blocks an earlier run confirmed, but the last.
    static int CreditedSteps(int resumeLine);
    // Blocks from the resume point; false at the first block that failed 3 tries.
    bool SendBlocks(const TSource &source);
    // Start values once every block of the source is confirmed.
    void RestartIfDone(int count);
    // Up to 3 tries of the closing command with the sums the blocks left;
    // status before each.
    bool Close(const QString &status);

  private:
    bool Stopped() const { return hooks_.stopped && hooks_.stopped(); }
    void Status(const QString &text)
    {
        if (hooks_.status)
            hooks_.status(text);
    }
    void Tried()
    {
        if (hooks_.tried)
            hooks_.tried();
    }

    TDevTrevalo &dev_;
    TResumeState &resume_;
    bool log_;
    THooks hooks_;
    std::array<uint32_t, 4> sums_{0, 0, 0, 0};
};

// The data digits of the built-in image's block that starts at line.
QString ImageBlockData(const QStringList &image, int line);
// A digest of every block a source sends (index and data), so that a resume
// point is used only for the same image.
QString SourceDigest(const TLoaderProtocol::TSource &source);
