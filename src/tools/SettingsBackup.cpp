/*
 * Reads every setting of the connected tracker into hidden copies of the window's pages and writes
 * them out as a settings file. The read runs on the thread that holds the line. Each request line
 * and mark goes into a capture queue rather than onto the copies, and only Save applies that
 * queue, so Save must follow Read. The constructor and Save run on the interface thread.
 * BackupBeforeUpdate wraps the read and the save into one function for an update and reports the
 * outcome as a memo line.
 */
#include "tools/SettingsBackup.h"

#include <QDateTime>
#include <QDir>

#include "link/ModemWorker.h"
#include "pages/fIn.h"
#include "platform/IniFile.h"
#include "platform/UiThread.h"
#include "session/Controller.h"
#include "tools/SettingsCompare.h"
#include "tools/ShadowPages.h"
#include "tools/ToolContext.h"

TSettingsBackup::TSettingsBackup(const QList<TformIncl *> &pages,
                                 std::function<bool(int minor)> firmware)
    : pages_(std::make_unique<TShadowPages>()), capture_(std::make_unique<TReadCapture>())
{
    // Set before CopyFrom, which then uses it for the events copy's firmware test instead of the
    // window's.
    pages_->Firmware = std::move(firmware);
    pages_->CopyFrom(pages);
    for (TformIncl *p : pages_->Pages())
        p->BeginRead();
}

TSettingsBackup::~TSettingsBackup() = default;

void TSettingsBackup::Read(TController &c, const std::function<bool()> &cancelled)
{
    TReadCapture &capture = *capture_;
    // Every request line is handed to the capture first, so Apply can tell which setting the later
    // marks and values belong to.
    settingscompare::TRecordingExchange line(c.Dev()->Modem(),
                                             [&capture](const QString &l) { capture.Sent(l); });
    TDevTrevalo dev(&line);
    TToolContext ctx;
    ctx.Dev = &dev;
    ctx.Out = &capture.Queue();
    ctx.VersionMajor = c.VersionMajor;
    ctx.VersionMinor = c.VersionMinor;
    ctx.ServerNameSupported = c.ServerNameSupported;
    ctx.link = &line;
    ctx.cancelled = cancelled;
    ctx.memo = [](const QString &) {}; // the backup's own line says how it went
    // Each red mark adds one, so a setting with two red labels counts twice.
    ctx.mark = [this, &capture](QObject *label, bool ok) {
        if (!ok)
            ++unread_;
        capture.Mark(label, ok);
    };
    for (TformIncl *p : pages_->Pages()) {
        // Checked only between pages; a page already reading runs to its end.
        if (cancelled && cancelled())
            return;
        p->Read(ctx);
    }
}

QString TSettingsBackup::FileName(const QString &phone, const QDateTime &when)
{
    QString number;
    // Only digits and '+' stay: "+7 (900) 000-00-00" gives "+79000000000", followed by '_' and the
    // time.
    for (QChar ch : phone)
        if (ch.isDigit() || ch == QLatin1Char('+'))
            number += ch;
    if (number.isEmpty())
        number = QStringLiteral("без_номера");
    return number + QLatin1Char('_') + when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".ini");
}

QString TSettingsBackup::Save(const QString &folder, const QString &phone, QString *error)
{
    capture_->Apply(pages_->Pages());
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("папка %1 не создаётся").arg(QDir::toNativeSeparators(folder));
        return QString();
    }
    // One time for the name and its numbered twins: two backups within one
    // second keep both.
    const QString name = FileName(phone, QDateTime::currentDateTime());
    QString path = QDir(folder).filePath(name);
    // If name.ini exists, name_2.ini is tried, then name_3.ini, and so on.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(folder).filePath(
            QString(name).replace(QStringLiteral(".ini"), QStringLiteral("_%1.ini").arg(n)));
    TIniFile ini(path);
    for (TformIncl *p : pages_->Pages())
        p->SaveToIni(ini);
    if (!ini.UpdateFile()) {
        if (error)
            *error = ini.ErrorString();
        return QString();
    }
    return path;
}

std::function<void(const std::function<bool()> &stopped)>
BackupBeforeUpdate(TController &c, const QList<TformIncl *> &pages, const QString &folder)
{
    // Made here, on the interface thread: its pages are widgets.
    std::shared_ptr<TSettingsBackup> backup(
        new TSettingsBackup(pages), [](TSettingsBackup *b) { RunOnUiThread([b] { delete b; }); });
    // Held by pointer, so the controller must outlive the returned function.
    TController *controller = &c;
    return [backup, controller, folder](const std::function<bool()> &cancelled) {
        controller->Memo(QStringLiteral("Сохранение настроек трекера перед перепрошивкой..."));
        backup->Read(*controller, cancelled);
        if (cancelled && cancelled())
            return;
        QString path, error;
        const QString phone = controller->Modem->Phone();
        RunOnUiThread([&] { path = backup->Save(folder, phone, &error); });
        // A failed save is only reported; the function returns and the update goes on.
        if (path.isEmpty()) {
            controller->Memo(QStringLiteral("Резервная копия настроек не сохранена (%1); "
                                            "перепрошивка продолжается.")
                                 .arg(error));
        } else if (backup->Unread() > 0) {
            controller->Memo(QStringLiteral("Настройки сохранены в файл %1; не прочитано "
                                            "настроек: %2 (в файле их значения со страниц).")
                                 .arg(QDir::toNativeSeparators(path))
                                 .arg(backup->Unread()));
        } else {
            controller->Memo(QStringLiteral("Настройки сохранены в файл %1")
                                 .arg(QDir::toNativeSeparators(path)));
        }
    };
}
