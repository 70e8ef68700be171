#pragma once
// The History page in a real session against the simulated track ring.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QToolButton>
#include <QTreeWidget>

#include "PagesHelpers.h"
#include "history/fHistory.h"

namespace history_e2e
{
using namespace pages_e2e;

struct HistorySession {
    E2EHarness h;
    BusyWatch busy;
    TformHistory *page = nullptr;
    QStringList questions; // message box texts, in order
    QList<int> answers;    // buttons pressed, in order; then Cancel

    // ini: lines for current.ini before the window starts.
    explicit HistorySession(const t3sim::HistoryFill &fill, const QByteArray &version = {},
                            const QByteArray &ini = {})
    {
        if (!ini.isEmpty()) {
            QFile f(h.dir.filePath("current.ini"));
            if (f.open(QIODevice::WriteOnly))
                f.write(ini);
        }
        if (!version.isEmpty())
            h.sim->setVersion(version);
        h.sim->fillHistory(fill);
        TformMain &w = h.Window();
        page = w.formHistory;
        page->ExecMessageBox = [this](QMessageBox &box) {
            questions << box.text();
            return answers.isEmpty() ? int(QMessageBox::Cancel) : answers.takeFirst();
        };
        busy.Install(h);
        h.Connect();
        if (h.Connected()) {
            w.Session()->Controller()->PollSuspended = true;
            busy.WaitReady();
        }
        w.ShowPage(page);
    }

    bool Settle(int timeoutMs)
    {
        if (!E2EHarness::WaitFor([&] { return WorkerIdle(h); }, timeoutMs))
            return false;
        QCoreApplication::processEvents();
        return E2EHarness::WaitFor(
            [&] {
                return !busy.busy && h.Window().OutArray()->Peek() == 0 &&
                       !QApplication::overrideCursor();
            },
            timeoutMs);
    }

    // A page read from the toolbar; the wire log starts empty.
    bool Read(int timeoutMs = 30000)
    {
        h.sim->clearWireLog();
        h.Window().ShowPage(page);
        return RunCommand(h, busy, h.Window().tbtnRead, timeoutMs);
    }

    // A page button; false when nothing was posted.
    bool Click(QAbstractButton *b, int timeoutMs = 30000)
    {
        if (!busy.WaitReady() || !E2EHarness::WaitFor([&] { return WorkerIdle(h); }, timeoutMs))
            return false;
        h.sim->clearWireLog();
        b->click();
        if (WorkerIdle(h))
            return false;
        return Settle(timeoutMs);
    }

    QStringList Addresses() const
    {
        QStringList out;
        for (int i = 0; i < page->lv1->topLevelItemCount(); ++i)
            out << page->lv1->topLevelItem(i)->text(0);
        return out;
    }
    QList<QByteArray> Commands() { return h.sim->trackerCommands(); }
};

inline QString Hex4(int v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// Addresses from the first down to the last of each run.
inline QStringList Down(std::initializer_list<std::pair<int, int>> runs)
{
    QStringList out;
    for (auto [from, to] : runs)
        for (int a = from; a >= to; --a)
            out << Hex4(a);
    return out;
}

// Runs a Python script of the system's Python with the arguments; its
// standard output, or a failure.
inline bool RunPython(const QString &script, const QStringList &args, QByteArray &out)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning("python: %s", p.readAllStandardError().constData());
        return false;
    }
    out = p.readAllStandardOutput();
    return true;
}

} // namespace history_e2e
