#pragma once
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QDateTime;

class TformIncl;
class TShadowPages;
class TReadCapture;
class TController;

// Every setting of the connected tracker read into hidden copies of the pages
// and kept as a settings file (the form "Сохранить" writes), so that what a
// tracker held before its flash was replaced can be written back.
class TSettingsBackup
{
  public:
    // User interface thread: copies of the window's pages, so the backup
    // reads what the pages read for this tracker's firmware (firmware: "at
    // least 600.NN" of the tracker read; unset, the window's tracker).
    explicit TSettingsBackup(const QList<TformIncl *> &pages,
                             std::function<bool(int minor)> firmware = {});
    // User interface thread.
    ~TSettingsBackup();
    TSettingsBackup(const TSettingsBackup &) = delete;
    TSettingsBackup &operator=(const TSettingsBackup &) = delete;

    // The thread that holds the line: reads every page through the session's
    // tracker. A link failure is thrown as by the pages' own reads.
    void Read(TController &c, const std::function<bool()> &cancelled);
    // User interface thread: the values read, saved as
    // folder/<phone>_<yyyy-MM-dd_HH-mm-ss>.ini. The path, or empty with error.
    QString Save(const QString &folder, const QString &phone, QString *error);
    // Settings the tracker did not answer (their fields keep the window's value).
    int Unread() const { return unread_; }

    // A file name made of the number and the time, safe on every system.
    static QString FileName(const QString &phone, const QDateTime &when);

  private:
    std::unique_ptr<TShadowPages> pages_;
    std::unique_ptr<TReadCapture> capture_;
    std::atomic<int> unread_{0};
};

// What the update runs before its loader: the backup's read on the update
// thread, then its file saved on the interface thread, each outcome a memo
// line. folder is where the files go; a save that fails does not stop the
// update.
std::function<void(const std::function<bool()> &stopped)>
BackupBeforeUpdate(TController &c, const QList<TformIncl *> &pages, const QString &folder);
