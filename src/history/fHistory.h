#pragma once
#include "pages/fIn.h"

#include <QPointer>
#include <atomic>
#include <functional>

#include "history/HistoryRows.h"

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QToolBar;
class QToolButton;
class QSplitter;
class QTreeWidget;
class TRouteView;

// One page of at most 32 track records as a table: paging through the ring,
// erase, the untransmitted-history pointer and the export of the rows.
class TformHistory : public TformIncl
{
    Q_OBJECT
  public:
    explicit TformHistory(QWidget *parent = nullptr);
    ~TformHistory() override;
    // The track memory is downloaded, never written by "write all".
    bool WrittenByWriteAll() const override { return false; }

    QGroupBox *gb = nullptr;
    QTreeWidget *lv1 = nullptr;
    QToolBar *RzToolbar1 = nullptr;
    QToolButton *RzToolButton1 = nullptr; // "Назад"
    QToolButton *RzToolButton2 = nullptr; // "Вперёд"
    QToolButton *RzToolButton3 = nullptr; // "Стереть"
    QPushButton *Button1 = nullptr;       // export
    QLineEdit *etNspoint = nullptr;
    QPushButton *btNspoint = nullptr;
    QLabel *lbRpoint = nullptr;
    QLineEdit *etRPoint = nullptr;
    QToolBar *RzToolbar2 = nullptr;
    QCheckBox *cbFormat = nullptr;
    QSplitter *splitRoute = nullptr;
    TRouteView *route = nullptr; // the rows' points beside the table

    static const QString SpreadsheetFilter, CsvFilter, GpxFilter, KmlFilter;
    static const QString NoTrackPoints;

    // Set by the window: posts a worker command, false when nothing was
    // posted (no session, or the worker is busy).
    std::function<bool(unsigned char code)> PostCommand;
    // Set by the window: a session is connected (its worker may be busy).
    std::function<bool()> IsConnected;
    static const QString CommandNotSent;
    // The buttons that talk to the tracker, offered while a command can go.
    void SetCommandsEnabled(bool enabled);
    // Replaceable by tests: the save dialog (returns the file, empty on
    // cancel) and the message boxes (return the button pressed).
    std::function<QString(QFileDialog &)> ExecFileDialog;
    std::function<int(QMessageBox &)> ExecMessageBox;
    // Set by the window: a timestamped line in the message memo.
    std::function<void(const QString &line)> MemoLine;
    // The status bar's progress bar, shown while a page downloads.
    void SetStatusProgressBar(QProgressBar *bar);

    void BeginRead() override;
    void LoadFromIni(TIniFile &ini) override;
    void SaveToIni(TIniFile &ini) override;

    void RzToolButton1Click();
    void RzToolButton2Click();
    void RzToolButton3Click();
    void btNspointClick();
    void Button1Click();

    // 14 columns for firmware 600.24 and later, 10 before; widths kept.
    void SetWideLayout(bool wide);
    // The rows as shown: caption then sub-items.
    QList<QStringList> TableRows() const;
    // The file an export writes: the chosen name when its suffix names one of
    // the formats, otherwise the name with the chosen filter's suffix added.
    static QString ExportPath(const QString &chosen, const QString &filter);
    // Writes the rows in the format of the file's suffix (".csv", ".gpx",
    // ".kml" or the spreadsheet); false with the reason in error. A track
    // file tells its points saved and left out in report.
    bool ExportTo(const QString &path, QString &error, QString *report = nullptr) const;
    // The route follows the rows now (it does so by itself when rows change).
    void RebuildRoute();

    // Worker thread.
    void Read(TPageContext &ctx) override;
    bool RunCommand(unsigned char code, TPageContext &ctx) override;

  private:
    // Widens the columns whose heading or values would be cut.
    void FitColumns();
    THistoryDownload makeDownload(TPageContext &ctx);
    template <typename F> void withProgress(TPageContext &ctx, F routine);
    int ask(int icon, const QString &text, int buttons);
    bool connected() const { return IsConnected && IsConnected(); }
    // Posts the command; says so in the memo when it could not go.
    bool post(unsigned char code);
    void showError(const QString &text);

    // Carries the worker's progress through the output queue: its value is
    // mirrored to the status bar's bar, -1 meaning idle.
    QProgressBar *progressRelay_ = nullptr;
    QPointer<QProgressBar> statusBar_;
    // Kept current on the user interface thread as the check box and the
    // layout change, so building a row costs the worker no call to the window.
    std::atomic<bool> dmsFormat_{false};
    std::atomic<int> columnCount_{history::kNarrowColumns};
    bool statusBarShownByUs_ = false;
    QString savedBarName_; // the bar's own accessible name while it counts records
    bool routePending_ = false;
};
