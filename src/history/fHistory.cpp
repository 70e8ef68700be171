/*
 * Shows one page of track records as a table with the route drawn beside it, offers paging, erase
 * and the nspoint command, and exports the shown rows to a spreadsheet, CSV, GPX or KML file.
 * Button clicks on the interface thread go through post() to the window's PostCommand. On the
 * worker thread, Read and RunCommand build a THistoryDownload with makeDownload, and its rows and
 * nspoint text come back through the context's output queue. Worker progress takes the same queue
 * into the hidden progressRelay_ bar, whose changes are copied to the status bar. dmsFormat_ and
 * columnCount_ are atomics kept current on the interface thread, so the worker can read them
 * directly.
 */
#include "history/fHistory.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "history/HistoryExport.h"
#include "history/RouteView.h"
#include "history/TrackExport.h"
#include "pages/InputController.h"
#include "pages/PageExchange.h"
#include "platform/IniFile.h"
#include "session/OutArray.h"

// These strings are the dialog's filter names, and kExportFormats refers to them by reference, so
// the filter a user picks is matched against these exact objects.
const QString TformHistory::SpreadsheetFilter = QStringLiteral("Microsoft Excel(*.xls)");
const QString TformHistory::CsvFilter = QStringLiteral("CSV(*.csv)");
const QString TformHistory::GpxFilter = QStringLiteral("GPX 1.1(*.gpx)");
const QString TformHistory::KmlFilter = QStringLiteral("KML 2.2(*.kml)");
// post() writes this to the memo whenever a command could not be posted.
const QString TformHistory::CommandNotSent =
    QStringLiteral("Команда истории не отправлена: устройство занято, повторите позже");
// ExportTo returns this as its error text, and Button1Click compares against it to show it without
// the "could not save" prefix.
const QString TformHistory::NoTrackPoints =
    QStringLiteral("На странице нет точек с действительными координатами, файл не записан");

namespace
{
const QString kIniSection = QStringLiteral("FormHistory");

// The caption serves as the text, the tooltip and the accessible name. The button is parented to
// the toolbar and added as a toolbar widget.
QToolButton *ToolButton(QToolBar *bar, const QString &name, const QString &caption,
                        const QIcon &icon)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolTip(caption);
    b->setAccessibleName(caption);
    b->setIcon(icon);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(b);
    return b;
}
} // namespace

// Builds the group box, with the toolbar and hex fields on top, the table and route view in a
// splitter, and the format check box below. It then wires the model signals, the progress relay
// and the button clicks.
TformHistory::TformHistory(QWidget *parent)
    : TformIncl(QStringLiteral("formHistory"), QStringLiteral("История"), parent)
{
    // The table fills the page; the scroll box would only add a second bar.
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An empty alignment lets the group box fill the content area instead of being placed at its
    // preferred size.
    if (auto *l = qobject_cast<QVBoxLayout *>(Content()->layout()))
        l->setAlignment(Qt::Alignment());
    gb = new QGroupBox(QStringLiteral("История"), Content());
    gb->setObjectName(QStringLiteral("gb"));
    Content()->layout()->addWidget(gb);
    auto *v = new QVBoxLayout(gb);

    RzToolbar1 = new QToolBar(gb);
    RzToolbar1->setObjectName(QStringLiteral("RzToolbar1"));
    RzToolButton1 = ToolButton(RzToolbar1, QStringLiteral("RzToolButton1"), QStringLiteral("Назад"),
                               style()->standardIcon(QStyle::SP_ArrowLeft));
    RzToolButton2 =
        ToolButton(RzToolbar1, QStringLiteral("RzToolButton2"), QStringLiteral("Вперёд"),
                   style()->standardIcon(QStyle::SP_ArrowRight));
    RzToolButton3 =
        ToolButton(RzToolbar1, QStringLiteral("RzToolButton3"), QStringLiteral("Стереть"),
                   style()->standardIcon(QStyle::SP_TrashIcon));
    RzToolbar1->addSeparator();
    Button1 = new QPushButton(QStringLiteral("Экспорт в Excel открытой страницы истории"), gb);
    Button1->setObjectName(QStringLiteral("Button1"));
    RzToolbar1->addWidget(Button1);
    RzToolbar1->addSeparator();
    etNspoint = new QLineEdit(gb);
    etNspoint->setObjectName(QStringLiteral("etNspoint"));
    etNspoint->setFixedWidth(60);
    etNspoint->setAccessibleName(QStringLiteral("Указатель не переданной истории"));
    btNspoint = new QPushButton(QStringLiteral("+nspoint"), gb);
    btNspoint->setObjectName(QStringLiteral("btNspoint"));
    lbRpoint = new QLabel(QStringLiteral("Читать историю с:"), gb);
    lbRpoint->setObjectName(QStringLiteral("lbRpoint"));
    etRPoint = new QLineEdit(gb);
    etRPoint->setObjectName(QStringLiteral("etRPoint"));
    etRPoint->setMaxLength(4);
    etRPoint->setFixedWidth(60);
    lbRpoint->setBuddy(etRPoint);
    etRPoint->setAccessibleName(lbRpoint->text());
    for (QLineEdit *e : {etNspoint, etRPoint}) {
        // Upper case, hexadecimal digits only.
        connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
            // Only rewrites when upper-casing changes something. setText does not emit textEdited,
            // so this cannot recurse, and the saved cursor position is put back after setText
            // moves it.
            if (t != t.toUpper()) {
                const int pos = e->cursorPosition();
                e->setText(t.toUpper());
                e->setCursorPosition(pos);
            }
        });
        InstallHexKeyFilter(e);
    }
    // Four digits when typed; a value read from the tracker is shown whole
    // (a length limit would cut it, a validator does not).
    etNspoint->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,4}")), etNspoint));
    // Beside the toolbar rather than in it: a toolbar hides its widgets only
    // through their actions, and the ini keys show and hide these.
    auto *top = new QHBoxLayout;
    top->addWidget(RzToolbar1);
    // These four start hidden and are shown only by LoadFromIni.
    for (QWidget *w : std::initializer_list<QWidget *>{etNspoint, btNspoint, lbRpoint, etRPoint})
        top->addWidget(w);
    top->addStretch(1);
    v->addLayout(top);

    lv1 = new QTreeWidget(gb);
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setAccessibleName(QStringLiteral("История"));
    lv1->setRootIsDecorated(false);
    lv1->setUniformRowHeights(true);
    lv1->setSelectionMode(QAbstractItemView::SingleSelection);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting stays off so a row's top-level index is the same index the route view uses in
    // SetSelectedRow and rowClicked.
    lv1->setSortingEnabled(false);
    lv1->setAllColumnsShowFocus(true);
    lv1->header()->setSectionsClickable(false);
    lv1->header()->setStretchLastSection(false);
    // Grid lines between the cells.
    lv1->setStyleSheet(QStringLiteral(
        "QTreeWidget::item { border-right: 1px solid #d0d0d0; border-bottom: 1px solid #d0d0d0; }"
        "QTreeWidget::item:selected { background: palette(highlight); "
        "color: palette(highlighted-text); }"));
    // The table starts narrow, which matches the initial value of columnCount_ that the worker
    // reads.
    const QStringList captions = history::ColumnCaptions(history::kNarrowColumns);
    lv1->setColumnCount(int(captions.size()));
    lv1->setHeaderLabels(captions);
    const QList<int> widths = history::NarrowColumnWidths();
    for (int i = 0; i < widths.size(); ++i)
        lv1->setColumnWidth(i, widths[i]);
    // "Тип" and "Дата" never cut their values.
    connect(lv1->model(), &QAbstractItemModel::rowsInserted, this, [this] { FitColumns(); });
    // Text changed in existing items, as SetWideLayout does, also refits the type and date
    // columns.
    connect(lv1->model(), &QAbstractItemModel::dataChanged, this, [this] { FitColumns(); });
    splitRoute = new QSplitter(Qt::Horizontal, gb);
    splitRoute->setObjectName(QStringLiteral("splitRoute"));
    splitRoute->addWidget(lv1);
    route = new TRouteView(splitRoute);
    splitRoute->addWidget(route);
    splitRoute->setStretchFactor(0, 3);
    splitRoute->setStretchFactor(1, 2);
    v->addWidget(splitRoute, 1);
    // The route follows the rows: rebuilt once after each burst of rows.
    const auto scheduleRoute = [this] {
        // Coalesces the rows: a page of many rowsInserted signals in one event-loop pass schedules
        // a single zero-delay RebuildRoute, which clears the flag again.
        if (routePending_)
            return;
        routePending_ = true;
        QTimer::singleShot(0, this, [this] { RebuildRoute(); });
    };
    connect(lv1->model(), &QAbstractItemModel::rowsInserted, this, scheduleRoute);
    connect(lv1->model(), &QAbstractItemModel::rowsRemoved, this, scheduleRoute);
    connect(lv1->model(), &QAbstractItemModel::modelReset, this, scheduleRoute);
    connect(lv1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // -1 tells the route that no row is selected.
        route->SetSelectedRow(item ? lv1->indexOfTopLevelItem(item) : -1);
    });
    connect(route, &TRouteView::rowClicked, this, [this](int row) {
        // topLevelItem returns null for a row outside the table, so a stale index is ignored.
        if (QTreeWidgetItem *item = lv1->topLevelItem(row)) {
            lv1->setCurrentItem(item);
            lv1->scrollToItem(item);
        }
    });

    RzToolbar2 = new QToolBar(gb);
    RzToolbar2->setObjectName(QStringLiteral("RzToolbar2"));
    cbFormat = new QCheckBox(QStringLiteral("Формат координат XX ° XX ' XX.XX \" X"), gb);
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    RzToolbar2->addWidget(cbFormat);
    RegisterControl(cbFormat, TControlKind::ckCheckBox, QStringLiteral("false"));
    // Mirrored into the atomic because the worker reads the format while building rows and must
    // not touch the widget.
    connect(cbFormat, &QCheckBox::toggled, this, [this](bool on) { dmsFormat_ = on; });
    v->addWidget(RzToolbar2);

    Content()->setMinimumHeight(300);
    for (QWidget *w : std::initializer_list<QWidget *>{etNspoint, btNspoint, lbRpoint, etRPoint})
        w->setVisible(false);

    // A hidden bar used only as a carrier, because the output queue can put numbers into a
    // QProgressBar. The range starts at -1 so that idle is a valid value; QProgressBar ignores
    // values outside its range.
    progressRelay_ = new QProgressBar(this);
    progressRelay_->setObjectName(QStringLiteral("historyProgress"));
    progressRelay_->setRange(-1, 100);
    progressRelay_->setValue(-1);
    progressRelay_->hide();
    connect(progressRelay_, &QProgressBar::valueChanged, this, [this](int value) {
        // statusBar_ is a QPointer, so a status bar that was deleted or never set makes this a
        // no-op.
        if (!statusBar_)
            return;
        // Values 0 to 99 mean a download is running. The bar is shown if it was hidden, and
        // statusBarShownByUs_ remembers that this page showed it.
        if (value >= 0 && value < 100) {
            if (!statusBar_->isVisible()) {
                statusBar_->setVisible(true);
                statusBarShownByUs_ = true;
            }
            // A screen reader names what the bar counts now.
            if (savedBarName_.isNull()) {
                savedBarName_ = statusBar_->accessibleName();
                statusBar_->setAccessibleName(QStringLiteral("Загрузка истории"));
            }
            statusBar_->setValue(value);
            return;
        }
        // The value 100 comes from withProgress when the routine ends, whether it ended normally
        // or by an exception.
        if (value == 100) {
            statusBar_->setValue(100);
            if (!savedBarName_.isNull()) {
                statusBar_->setAccessibleName(savedBarName_);
                savedBarName_ = QString();
            }
            // Back to idle, so the next download starts with a change.
            progressRelay_->setValue(-1);
            if (statusBarShownByUs_) {
                statusBarShownByUs_ = false;
                // The bar is hidden after 300 ms only if this page showed it, the bar still
                // exists, and no new download has since lowered its value below 100.
                QTimer::singleShot(300, statusBar_.data(), [bar = statusBar_] {
                    if (bar && bar->value() == 100)
                        bar->setVisible(false);
                });
            }
        }
    });

    connect(RzToolButton1, &QToolButton::clicked, this, [this] { RzToolButton1Click(); });
    connect(RzToolButton2, &QToolButton::clicked, this, [this] { RzToolButton2Click(); });
    connect(RzToolButton3, &QToolButton::clicked, this, [this] { RzToolButton3Click(); });
    connect(btNspoint, &QPushButton::clicked, this, [this] { btNspointClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TformHistory::~TformHistory()
{
    // The table empties its model while the base class deletes it; by then
    // this page's own members are gone.
    lv1->model()->disconnect(this);
    // Also drops the currentItemChanged connection, which could otherwise reach route after it is
    // gone.
    lv1->disconnect(this);
}

void TformHistory::SetStatusProgressBar(QProgressBar *bar)
{
    // Kept as a QPointer so the relay handler sees null if the window deletes the bar.
    statusBar_ = bar;
}

void TformHistory::BeginRead()
{
    // Empties the table before a read; the route follows through the modelReset or rowsRemoved
    // signal.
    lv1->clear();
}

// A key counts as shown only when its value is exactly "1"; a missing key reads as "0".
// showNSPoint controls the field and its button, and showReadPoint controls the label and its
// field.
void TformHistory::LoadFromIni(TIniFile &ini)
{
    TformIncl::LoadFromIni(ini);
    const auto shown = [&](const QString &key) {
        return ini.ReadString(kIniSection, key, QStringLiteral("0")) == QLatin1String("1");
    };
    const bool ns = shown(QStringLiteral("showNSPoint"));
    etNspoint->setVisible(ns);
    btNspoint->setVisible(ns);
    const bool rp = shown(QStringLiteral("showReadPoint"));
    lbRpoint->setVisible(rp);
    etRPoint->setVisible(rp);
}

// Writes "1" or "0" to the same keys that LoadFromIni reads.
void TformHistory::SaveToIni(TIniFile &ini)
{
    TformIncl::SaveToIni(ini);
    // Visible to its parent: the page itself may be hidden behind another.
    ini.WriteString(kIniSection, QStringLiteral("showNSPoint"),
                    etNspoint->isVisibleTo(gb) ? QStringLiteral("1") : QStringLiteral("0"));
    ini.WriteString(kIniSection, QStringLiteral("showReadPoint"),
                    etRPoint->isVisibleTo(gb) ? QStringLiteral("1") : QStringLiteral("0"));
}

// Only the buttons that send tracker commands. Export and the format check box stay usable without
// a session.
void TformHistory::SetCommandsEnabled(bool enabled)
{
    for (QWidget *w :
         std::initializer_list<QWidget *>{RzToolButton1, RzToolButton2, RzToolButton3, btNspoint})
        w->setEnabled(enabled);
}

// An unset PostCommand counts as not sent. The memo line is written only if MemoLine is set.
bool TformHistory::post(unsigned char code)
{
    if (PostCommand && PostCommand(code))
        return true;
    if (MemoLine)
        MemoLine(CommandNotSent);
    return false;
}

// Without a connection the buttons do nothing; with one, a click the busy
// worker cannot take is said, never dropped.
void TformHistory::RzToolButton1Click()
{
    // The table is cleared only once the command is accepted, so a refused click leaves the
    // current page visible until the worker fills a new one.
    if (connected() && post(wcHistoryBack))
        lv1->clear();
}

void TformHistory::RzToolButton2Click()
{
    if (connected() && post(wcHistoryForward))
        lv1->clear();
}

// The icon and buttons are passed as ints and cast back. The title is the top-level window's
// title, and ExecMessageBox, when set, replaces exec so tests can choose the button.
int TformHistory::ask(int icon, const QString &text, int buttons)
{
    QMessageBox box(QMessageBox::Icon(icon), window()->windowTitle(), text,
                    QMessageBox::StandardButtons(buttons), this);
    return ExecMessageBox ? ExecMessageBox(box) : box.exec();
}

// Erasing needs three answers in a row: Yes, then Ok, then Yes. Any other button, or closing a
// box, stops without sending.
void TformHistory::RzToolButton3Click()
{
    if (!connected())
        return;
    const int yesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (ask(QMessageBox::Question, QStringLiteral("Вы уверены, что хотите стереть историю?"),
            yesNoCancel) != QMessageBox::Yes)
        return;
    if (ask(QMessageBox::Warning, QStringLiteral("Её невозможно будет восстановить!"),
            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    if (ask(QMessageBox::Question, QStringLiteral("Точно?"), yesNoCancel) != QMessageBox::Yes)
        return;
    // The table is emptied before the erase is sent.
    if (post(wcEraseHistory))
        lv1->clear();
}

void TformHistory::btNspointClick()
{
    // The result is not checked here: post() already reports a refusal, and the value read back
    // arrives through NsPointRead.
    if (connected())
        post(wcNsPoint);
}

void TformHistory::showError(const QString &text)
{
    // Uses the same ExecMessageBox hook as ask(), but ignores the button pressed.
    QMessageBox box(QMessageBox::Critical, window()->windowTitle(), text, QMessageBox::Ok, this);
    if (ExecMessageBox)
        ExecMessageBox(box);
    else
        box.exec();
}

namespace
{
// The export formats: the dialog's filter and the suffix that names it.
struct TExportFormat {
    // A reference to the static filter string, not a copy. The array's order is the dialog's
    // filter order, and its first entry is the fallback.
    const QString &filter;
    QLatin1String suffix;
};
const TExportFormat kExportFormats[] = {
    {TformHistory::SpreadsheetFilter, QLatin1String("xls")},
    {TformHistory::CsvFilter, QLatin1String("csv")},
    {TformHistory::GpxFilter, QLatin1String("gpx")},
    {TformHistory::KmlFilter, QLatin1String("kml")},
};

// Exact text comparison. An unknown filter falls back to the first entry's suffix, "xls".
QLatin1String SuffixOfFilter(const QString &filter)
{
    for (const TExportFormat &f : kExportFormats)
        if (f.filter == filter)
            return f.suffix;
    return kExportFormats[0].suffix;
}
} // namespace

// The suffix match ignores case, so "Track.GPX" is kept as is. With the CSV filter, "route.v2" has
// suffix "v2", which is no format, so it becomes "route.v2.csv".
QString TformHistory::ExportPath(const QString &chosen, const QString &filter)
{
    const QString suffix = QFileInfo(chosen).suffix().toLower();
    for (const TExportFormat &f : kExportFormats)
        if (suffix == f.suffix)
            return chosen;
    // "трек 12.05.2024" has a suffix the dialog leaves alone, but it is no
    // format: the chosen filter's format, named by its suffix.
    return chosen + u'.' + SuffixOfFilter(filter);
}

// Opens a save dialog in the current directory with every export format offered, resolves the
// final path, then exports and reports the outcome.
void TformHistory::Button1Click()
{
    QFileDialog dialog(this, QString(), QDir::currentPath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const TExportFormat &f : kExportFormats)
        filters << f.filter;
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(SpreadsheetFilter);
    // The dialog's default suffix is added to a name typed without one, and it follows the
    // selected filter through the connection below.
    dialog.setDefaultSuffix(SuffixOfFilter(SpreadsheetFilter));
    // The dialog asks before a file is replaced (its default).
    connect(&dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString &f) { dialog.setDefaultSuffix(SuffixOfFilter(f)); });
    QString chosen;
    // The test hook returns the file or an empty string; the dialog object still holds the chosen
    // filter for ExportPath.
    if (ExecFileDialog) {
        chosen = ExecFileDialog(dialog);
    } else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        chosen = dialog.selectedFiles().constFirst();
    }
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    const QString path = ExportPath(chosen, dialog.selectedNameFilter());
    // The dialog asked about the name it was given, not about this one.
    if (path != chosen && QFileInfo::exists(path) &&
        ask(QMessageBox::Warning,
            QStringLiteral("Файл %1 уже существует. Заменить?").arg(QDir::toNativeSeparators(path)),
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error, report;
    // The no-points message stands alone. Any other error is prefixed with the native path.
    if (!ExportTo(path, error, &report)) {
        showError(error == NoTrackPoints
                      ? error
                      : QStringLiteral("Не удалось сохранить файл ") +
                            QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
        return;
    }
    // Only track exports fill report; spreadsheet and CSV exports leave it empty.
    if (!report.isEmpty() && MemoLine)
        MemoLine(report);
}

void TformHistory::RebuildRoute()
{
    // Cleared first, so row changes made while rebuilding schedule another rebuild.
    routePending_ = false;
    route->SetPoints(track::PointsOfRows(TableRows()));
    QTreeWidgetItem *current = lv1->currentItem();
    // Restores the highlighted point, since SetPoints is given a new list.
    route->SetSelectedRow(current ? lv1->indexOfTopLevelItem(current) : -1);
}

// Each row holds the text of every current column, so a narrow and a wide table give rows of
// different lengths.
QList<QStringList> TformHistory::TableRows() const
{
    QList<QStringList> rows;
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lv1->topLevelItem(i);
        QStringList r;
        for (int c = 0; c < lv1->columnCount(); ++c)
            r << item->text(c);
        rows << r;
    }
    return rows;
}

// The suffix chooses the writer: gpx or kml give a track file, csv gives CSV, and any other suffix
// gives the spreadsheet. All formats are written with WriteFileAtomic, which fills error on
// failure.
bool TformHistory::ExportTo(const QString &path, QString &error, QString *report) const
{
    QStringList captions;
    for (int c = 0; c < lv1->columnCount(); ++c)
        captions << lv1->headerItem()->text(c);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("gpx") || suffix == QLatin1String("kml")) {
        // PointsOfRows counts the rows it leaves out here; the count goes into report.
        int skipped = 0;
        const QList<track::TPoint> points = track::PointsOfRows(TableRows(), &skipped);
        if (points.isEmpty()) {
            error = NoTrackPoints;
            return false;
        }
        // The track is named after the first and last points' address fields.
        const QString name = QStringLiteral("Трек ") + points.first().address +
                             QStringLiteral("–") + points.last().address;
        const QByteArray bytes = suffix == QLatin1String("gpx") ? track::GpxBytes(points, name)
                                                                : track::KmlBytes(points, name);
        if (!historyexport::WriteFileAtomic(path, bytes, error))
            return false;
        // Written only after a successful write, for example "saved: 30, skipped: 2" for 32 rows.
        if (report)
            *report = QStringLiteral("Сохранено точек: %1, пропущено: %2")
                          .arg(points.size())
                          .arg(skipped);
        return true;
    }
    const QByteArray bytes = suffix == QLatin1String("csv")
                                 ? historyexport::CsvBytes(captions, TableRows())
                                 : historyexport::SpreadsheetBytes(captions, TableRows());
    return historyexport::WriteFileAtomic(path, bytes, error);
}

// Converts only between the narrow and wide counts. The same count or an unknown count returns
// unchanged. The first eight widths and the last two columns' widths are kept.
void TformHistory::SetWideLayout(bool wide)
{
    const int columns = lv1->columnCount();
    const int target = wide ? history::kWideColumns : history::kNarrowColumns;
    if (columns == target ||
        (columns != history::kWideColumns && columns != history::kNarrowColumns))
        return;
    // The check and record columns keep the widths the user gave them.
    const int checkWidth = lv1->columnWidth(columns - 2);
    const int recordWidth = lv1->columnWidth(columns - 1);
    QList<int> widths;
    // Read before setColumnCount, which would drop or reset the columns.
    for (int c = 0; c < 8; ++c)
        widths << lv1->columnWidth(c);
    // Rows already shown follow the new columns: the four extra cells are
    // dropped, or added blank.
    for (int i = 0; i < lv1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = lv1->topLevelItem(i);
        QStringList texts;
        for (int c = 0; c < columns; ++c)
            texts << item->text(c);
        // For example, going from 10 to 14 columns, cells 0 to 7 stay, four " " cells fill 8 to
        // 11, and the old cells 8 and 9 move to 12 and 13. Narrowing removes cells 8 to 11.
        if (wide)
            texts = texts.mid(0, 8) + QStringList(4, QStringLiteral(" ")) + texts.mid(8);
        else
            texts = texts.mid(0, 8) + texts.mid(12);
        // When narrowing, the leftover old cells past the new count are removed by setColumnCount
        // below.
        for (int c = 0; c < texts.size(); ++c)
            item->setText(c, texts[c]);
    }
    lv1->setColumnCount(target);
    lv1->setHeaderLabels(history::ColumnCaptions(target));
    for (int c = 0; c < 8; ++c)
        lv1->setColumnWidth(c, widths[c]);
    if (wide)
        for (int c = 8; c < 12; ++c)
            lv1->setColumnWidth(c, 50);
    lv1->setColumnWidth(target - 2, checkWidth);
    lv1->setColumnWidth(target - 1, recordWidth);
    // Published last, so the worker builds rows for the new count only once the table has it.
    columnCount_ = target;
}

void TformHistory::FitColumns()
{
    // The type and the date are the texts that outgrow their columns; only
    // widened, so the set widths stay the least a column takes.
    QHeaderView *header = lv1->header();
    // Only columns 1 and 2 are checked. A column is widened to the larger of its content hint and
    // its header hint, and never shrunk below the set width.
    for (int c = 1; c <= 2 && c < lv1->columnCount(); ++c) {
        // Public through the base: the tree view hides it.
        const int need = qMax(static_cast<const QAbstractItemView *>(lv1)->sizeHintForColumn(c),
                              header->sectionSizeHint(c));
        if (need > lv1->columnWidth(c))
            lv1->setColumnWidth(c, need);
    }
}

// ---- worker thread ----

THistoryDownload TformHistory::makeDownload(TPageContext &ctx)
{
    // The edit-field reads go through FromUi; the two atomics are read directly on the worker
    // thread.
    THistoryPageValues values;
    values.readFromVisible = [this] {
        return FromUi([this] { return etRPoint->isVisibleTo(gb); });
    };
    values.readFromText = [this] { return FromUi([this] { return etRPoint->text(); }); };
    values.nsPointText = [this] { return FromUi([this] { return etNspoint->text(); }); };
    values.dmsFormat = [this] { return dmsFormat_.load(); };
    values.columnCount = [this] { return columnCount_.load(); };
    // out and list are captured by value, but the memo lambda captures ctx by reference, so the
    // download must not outlive ctx.
    TOutArray *out = ctx.Out;
    QTreeWidget *list = lv1;
    THistoryDownload d(
        *ctx.Dev, values,
        [out, list](const history::TRow &row) { out->PutListRow(list, row.caption, row.subItems); },
        [&ctx](const QString &line) { ctx.Memo(line); });
    QLineEdit *edit = etNspoint;
    // The pointer value read from the tracker reaches etNspoint through the output queue; the
    // validator does not cut it, as the constructor notes.
    d.NsPointRead = [out, edit](const QString &value) { out->PutText(edit, value); };
    return d;
}

// Installs a RecordProgress callback that posts whole percentages, and clears it before returning.
// The callback never outlives lastPercent, which lives on this frame.
template <typename F> void TformHistory::withProgress(TPageContext &ctx, F routine)
{
    TOutArray *out = ctx.Out;
    QProgressBar *relay = progressRelay_;
    int lastPercent = -1;
    ctx.Dev->RecordProgress = [out, relay, &lastPercent](int done, int total) {
        // Below 100 until the routine ends, so the bar stays up meanwhile.
        const int percent = total > 0 ? std::min(99, done * 100 / total) : 0;
        // Only changes are posted. With 32 records, 16 done gives 50 and 32 done gives min(99,
        // 100) = 99. A total of 0 gives 0.
        if (percent != lastPercent) {
            lastPercent = percent;
            out->PutNumber(relay, percent);
        }
    };
    // The relay rests at -1, so this 0 is always a change and shows the bar.
    out->PutNumber(relay, 0);
    // Runs on both the normal and the exception path: it unhooks the device callback, then posts
    // 100 so the status bar is released.
    const auto finish = [&] {
        ctx.Dev->RecordProgress = nullptr;
        out->PutNumber(relay, 100);
    };
    try {
        routine();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TformHistory::Read(TPageContext &ctx)
{
    THistoryDownload d = makeDownload(ctx);
    // Shows the newest records, with progress reported.
    withProgress(ctx, [&] { d.ShowLatestRecords(); });
}

bool TformHistory::RunCommand(unsigned char code, TPageContext &ctx)
{
    // Paging commands report progress. Erase and nspoint run without it. An unknown code returns
    // false.
    switch (code) {
    case wcHistoryBack: {
        THistoryDownload d = makeDownload(ctx);
        withProgress(ctx, [&] { d.ShowOlderRecords(); });
        return true;
    }
    case wcHistoryForward: {
        THistoryDownload d = makeDownload(ctx);
        withProgress(ctx, [&] { d.ShowNewerRecords(); });
        return true;
    }
    case wcEraseHistory:
        // A temporary download is enough, because the command completes within the call.
        makeDownload(ctx).RunEraseHistory();
        return true;
    case wcNsPoint:
        makeDownload(ctx).RunNsPoint();
        return true;
    default:
        return false;
    }
}
