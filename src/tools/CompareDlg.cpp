/*
 * Compares the settings on the pages, or in a chosen settings file, with what the tracker holds,
 * and lets the user write the differences to the tracker or take the tracker's values onto the
 * pages. StartCompare builds two shadow copies of the pages: the reference and the tracker's copy.
 * The worker reads into the tracker's copy through runner_, and its output goes to a TReadCapture.
 * CompareDone applies that capture on the user interface thread, dry-writes both copies and
 * compares them into rows_. Fill draws rows_ and outcome_ into the grid. While busy_ is set, every
 * button is disabled and closing is refused, so the shadow copies outlive the worker's routine.
 */
#include "tools/CompareDlg.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "device/DevTrevalo.h"
#include "pages/fIn.h"
#include "platform/LastFolder.h"
#include "platform/ProgramDir.h"
#include "session/OutArray.h"
#include "tools/ShadowPages.h"
#include "tools/ToolContext.h"
#include "tools/ToolRunner.h"

using namespace settingscompare;

namespace
{
enum Column { colPage, colSetting, colReference, colTracker, colResult, colCount };

// Caption of a table cell target: the header text of its column followed by the text in column 0
// of its row, or the row number when that item is missing. Returns an empty string when the
// control is not a QTableWidget.
QString CellCaption(const TTarget &t)
{
    auto *grid = qobject_cast<QTableWidget *>(t.control);
    if (!grid)
        return QString();
    const QTableWidgetItem *head = grid->horizontalHeaderItem(t.column);
    const QTableWidgetItem *num = grid->item(t.row, 0);
    return QStringLiteral("%1 %2").arg(head ? head->text() : QString(),
                                       num ? num->text() : QString::number(t.row));
}

// Empty when the control is not a table or the cell has no item. A null control also gives an
// empty string, which Fill relies on when a reference twin is missing.
QString CellText(const TTarget &t)
{
    auto *grid = qobject_cast<QTableWidget *>(t.control);
    const QTableWidgetItem *item = grid ? grid->item(t.row, t.column) : nullptr;
    return item ? item->text() : QString();
}

bool IsChoice(const QObject *o)
{
    // Radio buttons and toggle buttons: only the chosen one tells the value.
    auto *b = qobject_cast<const QAbstractButton *>(o);
    // A null or non-button object gives no kind, so it is never a choice.
    const auto kind = b ? TformIncl::KindOf(b) : std::nullopt;
    return kind && (*kind == TControlKind::ckRadioButton || *kind == TControlKind::ckRzRadioButton ||
                    *kind == TControlKind::ckSpeedButton);
}

// Fallback chain for a choice button's caption: its own text, then the caption of the label its
// page ties to it, then its tool tip, and last its object name.
QString ChoiceCaption(const QAbstractButton *b)
{
    if (!b->text().isEmpty())
        return CaptionOf(b);
    if (TformIncl *page = PageOf(b))
        if (QLabel *l = page->labelOf(b))
            return CaptionOf(l);
    return b->toolTip().isEmpty() ? b->objectName() : b->toolTip();
}
} // namespace

// Builds the source choice, the grid, the summary and the action buttons. The source starts as the
// pages, with no file chosen.
TdlgCompare::TdlgCompare(const QList<TformIncl *> &pages, TToolRunner *runner, QWidget *parent)
    : QDialog(parent), pages_(pages), runner_(runner)
{
    setObjectName(QStringLiteral("dlgCompare"));
    setWindowTitle(QStringLiteral("Сравнить с устройством"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    auto *source = new QHBoxLayout;
    source->addWidget(new QLabel(QStringLiteral("Сравнить с устройством:"), this));
    rbPages = new QRadioButton(QStringLiteral("значения на страницах"), this);
    rbPages->setObjectName(QStringLiteral("rbPages"));
    rbPages->setChecked(true);
    rbFile = new QRadioButton(QStringLiteral("файл настроек"), this);
    rbFile->setObjectName(QStringLiteral("rbFile"));
    btnFile = new QPushButton(QStringLiteral("Выбрать файл…"), this);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    lbFile = new QLabel(this);
    lbFile->setObjectName(QStringLiteral("lbFile"));
    source->addWidget(rbPages);
    source->addWidget(rbFile);
    source->addWidget(btnFile);
    source->addWidget(lbFile, 1);
    layout->addLayout(source);

    Grid = new QTableWidget(0, colCount, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setAccessibleName(QStringLiteral("Сравнение настроек"));
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->verticalHeader()->setVisible(false);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->setWordWrap(false);
    layout->addWidget(Grid, 1);

    lbSummary = new QLabel(this);
    lbSummary->setObjectName(QStringLiteral("lbSummary"));
    lbSummary->setWordWrap(true);
    layout->addWidget(lbSummary);

    auto *buttons = new QHBoxLayout;
    btnRead = new QPushButton(QStringLiteral("Прочитать и сравнить"), this);
    btnRead->setObjectName(QStringLiteral("btnRead"));
    btnWrite = new QPushButton(QStringLiteral("Записать отличия в устройство"), this);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnTake = new QPushButton(QStringLiteral("Взять значения устройства"), this);
    btnTake->setObjectName(QStringLiteral("btnTake"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    for (QPushButton *b : {btnRead, btnWrite, btnTake})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);

    // ChooseFile, when set, replaces the file dialog. A cancelled dialog yields an empty path,
    // which leaves the current file as it was.
    connect(btnFile, &QPushButton::clicked, this, [this] {
        // Settings files share their last used folder with the main window's dialogs.
        const QString kind = folderkind::Settings;
        const QString path =
            ChooseFile ? ChooseFile()
                       : QFileDialog::getOpenFileName(
                             this, QStringLiteral("Файл настроек"), LastFolder(kind, ProgramDir()),
                             QStringLiteral("Файл настроек (*.ini);;Все файлы (*)"));
        RememberFolder(kind, path);
        if (!path.isEmpty())
            SetFile(path);
    });
    // Fires both when the button is checked and when it is unchecked, so the Read button follows
    // either source radio.
    connect(rbFile, &QRadioButton::toggled, this, [this] { UpdateButtons(); });
    connect(btnRead, &QPushButton::clicked, this, [this] { StartCompare(); });
    connect(btnWrite, &QPushButton::clicked, this, [this] { StartWriteDifferences(); });
    connect(btnTake, &QPushButton::clicked, this, [this] { TakeTrackerValues(); });
    connect(btnClose, &QPushButton::clicked, this, &TdlgCompare::reject);
    resize(940, 560);
    // Nothing has been compared yet, so Write and Take start disabled.
    UpdateButtons();
}

TdlgCompare::~TdlgCompare() = default;

// Checking rbFile fires toggled, but the explicit UpdateButtons also covers the case where it was
// already checked.
void TdlgCompare::SetFile(const QString &path)
{
    file_ = path;
    lbFile->setText(QFileInfo(path).fileName());
    lbFile->setToolTip(path);
    lbFile->setAccessibleName(QStringLiteral("Файл настроек ") + path);
    rbFile->setChecked(true);
    UpdateButtons();
}

void TdlgCompare::reject()
{
    // Closing while the tracker is read or written would leave the worker
    // filling pages nobody looks at.
    if (busy_) {
        // The dialog stays open. CompareDone or WriteDone clears busy_ and re-enables Close.
        lbSummary->setText(QStringLiteral("Дождитесь окончания обмена с устройством."));
        return;
    }
    QDialog::reject();
}

// An empty text keeps the current summary, so CompareDone and WriteDone can set their own text
// afterwards.
void TdlgCompare::SetBusy(bool busy, const QString &text)
{
    busy_ = busy;
    if (!text.isEmpty())
        lbSummary->setText(text);
    UpdateButtons();
}

// Read needs a chosen file when the file source is selected. Write needs a finished comparison
// with at least one differing row. Take needs a finished comparison.
void TdlgCompare::UpdateButtons()
{
    bool differs = false;
    for (const TRow &r : rows_)
        differs = differs || r.state == TState::Differs;
    btnRead->setEnabled(!busy_ && (!rbFile->isChecked() || !file_.isEmpty()));
    btnWrite->setEnabled(!busy_ && compared_ && differs);
    btnTake->setEnabled(!busy_ && compared_);
    btnClose->setEnabled(!busy_);
    rbPages->setEnabled(!busy_);
    rbFile->setEnabled(!busy_);
    btnFile->setEnabled(!busy_);
}

// Every check and both shadow copies come before runner_->Start. The members are replaced only
// after the runner accepts the routine, so a refused start leaves the previous comparison on
// screen.
bool TdlgCompare::StartCompare()
{
    if (busy_ || !runner_->Ready()) {
        lbSummary->setText(runner_->Connected()
                               ? QStringLiteral("Устройство занято, повторите позже.")
                               : QStringLiteral("Нет соединения с устройством."));
        return false;
    }
    const bool fromFile = rbFile->isChecked();
    if (fromFile && file_.isEmpty()) {
        lbSummary->setText(QStringLiteral("Выберите файл настроек."));
        return false;
    }
    auto reference = std::make_unique<TShadowPages>();
    QString error;
    // With an empty path the reference copies the pages' values; with a path it uses the file. A
    // failure shows its error text, and nothing starts.
    if (!reference->CopyFrom(pages_, fromFile ? file_ : QString(), &error)) {
        lbSummary->setText(error);
        return false;
    }
    auto tracker = std::make_unique<TShadowPages>();
    tracker->CopyFrom(pages_);
    // Each page of the tracker's copy is prepared for a read before the worker fills it.
    for (TformIncl *p : tracker->Pages())
        p->BeginRead();
    auto capture = std::make_unique<TReadCapture>();

    TShadowPages *t = tracker.get();
    TReadCapture *cap = capture.get();
    // The routine runs on the worker thread and holds raw pointers to the tracker copy and the
    // capture. Those are moved into tracker_ and capture_ below and are not replaced while busy_
    // blocks another StartCompare.
    const bool started = runner_->Start(
        [t, cap](TPageContext &ctx) {
            // Every line sent to the tracker passes through the recording exchange, which hands it
            // to the capture.
            TRecordingExchange line(&ctx.Link(), [cap](const QString &l) { cap->Sent(l); });
            TDevTrevalo dev(&line);
            TToolContext c;
            c.TakeSessionFrom(ctx);
            c.Dev = &dev;
            // Values read go into the capture's own queue instead of the window's, and labels are
            // marked only in the capture. Nothing reaches the tracker's pages until CompareDone
            // applies it.
            c.Out = &cap->Queue();
            c.mark = [cap](QObject *label, bool ok) { cap->Mark(label, ok); };
            c.memo = [&ctx](const QString &text) { ctx.Memo(text); };
            for (TformIncl *p : t->Pages()) {
                // Cancellation is checked between pages, so a page already being read finishes
                // first.
                if (ctx.Cancelled())
                    return;
                p->Read(c);
            }
        },
        [this](const QString &e) { CompareDone(e); });
    if (!started) {
        lbSummary->setText(QStringLiteral("Устройство занято, повторите позже."));
        return false;
    }
    // From here the new comparison replaces the old one. Clearing rows_ and outcome_ before Fill
    // empties the grid while the read runs.
    fromFile_ = fromFile;
    reference_ = std::move(reference);
    tracker_ = std::move(tracker);
    capture_ = std::move(capture);
    rows_.clear();
    outcome_.clear();
    compared_ = false;
    Fill();
    SetBusy(true, QStringLiteral("Чтение настроек из устройства…"));
    return true;
}

void TdlgCompare::CompareDone(const QString &error)
{
    // Applying the capture fills the tracker's copy and yields the settings actually read. Only
    // those names take part in both dry writes.
    reads_ = capture_->Apply(tracker_->Pages());
    QStringList names;
    for (const TRead &r : reads_)
        names << r.name;
    const int major = runner_->VersionMajor(), minor = runner_->VersionMinor();
    refImage_ = DryWrite(reference_->Pages(), major, minor, names);
    const TWriteImage trk = DryWrite(tracker_->Pages(), major, minor, names);
    rows_ = Compare(reads_, refImage_, trk);
    // An interrupted read still shows its rows, but compared_ stays false, so Write and Take
    // remain disabled.
    compared_ = error.isEmpty();
    SetBusy(false);
    Fill();
    if (!error.isEmpty())
        lbSummary->setText(QStringLiteral("Сравнение прервано: ") + error);
}

// From a file, the reference shadow pages are written, because they hold the file's values. From
// the pages, the visible pages are written, limited to those that have a reference page of the
// same name.
QList<TformIncl *> TdlgCompare::WritePages() const
{
    if (fromFile_)
        return reference_->Pages();
    QList<TformIncl *> out;
    for (TformIncl *p : pages_)
        if (reference_->Page(p->PageName()))
            out << p;
    return out;
}

// Maps an object on a shadow page to the object of the same name on the visible page that has the
// same page name. The page itself maps to the page. Null when the object has no page, or no
// visible page matches.
QObject *TdlgCompare::VisibleTwin(const QObject *shadow) const
{
    const TformIncl *page = PageOf(shadow);
    if (!page)
        return nullptr;
    for (TformIncl *p : pages_)
        if (p->PageName() == page->PageName())
            return shadow == page ? p : p->findChild<QObject *>(shadow->objectName());
    return nullptr;
}

bool TdlgCompare::StartWriteDifferences()
{
    // Only the differing rows of a finished comparison are written.
    if (busy_ || !compared_)
        return false;
    QSet<QString> chosen;
    for (const TRow &r : rows_)
        if (r.state == TState::Differs)
            chosen.insert(r.name);
    if (chosen.isEmpty()) {
        lbSummary->setText(QStringLiteral("Отличий нет, записывать нечего."));
        return false;
    }
    if (!runner_->Ready()) {
        lbSummary->setText(QStringLiteral("Устройство занято или не подключено."));
        return false;
    }
    // The rows hold the labels of the tracker's copies; the reference's dry
    // run knows its own, so a refusal there is found through its twin.
    QList<TRow> rows = rows_;
    // Each label is replaced by the object of the same name on the reference page that has the
    // same page name. A label with no such twin stays as it is.
    for (TRow &r : rows)
        for (QObject *&l : r.labels)
            if (const TformIncl *page = PageOf(l))
                if (TformIncl *twinPage = reference_->Page(page->PageName()))
                    if (QObject *twin = twinPage->findChild<QObject *>(l->objectName()))
                        l = twin;
    QSet<QObject *> labels;
    // When the file is the source, the reference pages are written, so their labels are kept.
    // Otherwise the visible pages are written, so each label becomes its visible twin, and a label
    // without one is left out.
    for (QObject *l : LabelsOf(rows, chosen, refImage_))
        if (QObject *target = fromFile_ ? l : VisibleTwin(l))
            labels.insert(target);
    QStringList names;
    for (const TRead &r : reads_)
        names << r.name;
    const QList<TformIncl *> pages = WritePages();
    // Prepared as "write all" prepares them: the same file writes the same lines.
    for (TformIncl *p : pages)
        if (p->WrittenByWriteAll())
            p->BeginWrite();
    // Shared between the worker routine and the done callback. It is filled on the normal path and
    // also before an exception is rethrown, so WriteDone always sees the per-setting results
    // gathered so far.
    auto results = std::make_shared<QHash<QString, bool>>();
    const bool started = runner_->Start(
        [pages, names, chosen, labels, results](TPageContext &ctx) {
            // Only the settings named in chosen are meant to reach the tracker. Results() maps a
            // setting name to whether it was written.
            TDiffWriteExchange filter(&ctx.Link(), names, chosen);
            TDevTrevalo dev(&filter);
            TToolContext c;
            c.TakeSessionFrom(ctx);
            c.Dev = &dev;
            c.Out = ctx.Out;
            // Marks and refusals of the settings left alone stay off the page.
            bool dropped = false;
            c.mark = [&](QObject *label, bool ok) {
                dropped = !labels.contains(label);
                if (!dropped)
                    ctx.MarkLabel(label, ok);
            };
            c.memo = [&](const QString &text) {
                if (!dropped)
                    ctx.Memo(text);
            };
            try {
                for (TformIncl *p : pages) {
                    if (ctx.Cancelled())
                        break;
                    if (p->WrittenByWriteAll())
                        p->Write(c);
                }
            } catch (...) {
                *results = filter.Results();
                throw;
            }
            *results = filter.Results();
        },
        [this, results](const QString &e) { WriteDone(e, *results); });
    if (!started) {
        lbSummary->setText(QStringLiteral("Устройство занято, повторите позже."));
        return false;
    }
    SetBusy(true, QStringLiteral("Запись отличий в устройство…"));
    return true;
}

// A differing setting missing from results was never sent. For example, with three differing rows
// and results {a: written, b: refused}, a is written, b is not written and c is not sent, and the
// summary reads 1 of 3.
void TdlgCompare::WriteDone(const QString &error, const QHash<QString, bool> &results)
{
    int written = 0, total = 0;
    for (const TRow &r : rows_) {
        if (r.state != TState::Differs)
            continue;
        ++total;
        const auto it = results.constFind(r.name);
        if (it == results.constEnd())
            outcome_[r.name] = QStringLiteral("не отправлено");
        else if (*it)
            outcome_[r.name] = QStringLiteral("записано"), ++written;
        else
            outcome_[r.name] = QStringLiteral("не записано");
    }
    SetBusy(false);
    Fill();
    QString text = QStringLiteral("Записано отличий: %1 из %2.").arg(written).arg(total);
    if (!error.isEmpty())
        text += QStringLiteral(" Запись прервана: ") + error;
    lbSummary->setText(text);
}

void TdlgCompare::TakeTrackerValues()
{
    if (busy_ || !compared_)
        return;
    // In page order, so a switch comes before the lists that follow it.
    const QList<QWidget *> order = ValueControls(tracker_->Pages());
    QList<TTarget> targets;
    QSet<QObject *> labels;
    for (const TRow &r : rows_) {
        // Rows the tracker never answered give nothing to take.
        if (r.state == TState::NotRead)
            continue;
        targets << r.controls;
        for (QObject *l : r.labels)
            labels.insert(l);
    }
    std::stable_sort(targets.begin(), targets.end(), [&order](const TTarget &a, const TTarget &b) {
        return order.indexOf(qobject_cast<QWidget *>(a.control)) <
               order.indexOf(qobject_cast<QWidget *>(b.control));
    });
    int taken = 0;
    for (const TTarget &t : targets) {
        QObject *twin = VisibleTwin(t.control);
        if (!twin)
            continue;
        // A cell target writes the tracker's cell text into the visible grid, creating the item
        // when the cell is empty. Any other control copies its value across.
        if (t.row >= 0) {
            if (auto *grid = qobject_cast<QTableWidget *>(twin)) {
                if (QTableWidgetItem *item = grid->item(t.row, t.column))
                    item->setText(CellText(t));
                else
                    grid->setItem(t.row, t.column, new QTableWidgetItem(CellText(t)));
            }
        } else if (auto *w = qobject_cast<QWidget *>(twin)) {
            CopyValue(qobject_cast<QWidget *>(t.control), w);
        }
        // Counts every target that has a visible twin.
        ++taken;
    }
    // As after a read: the labels of the values taken turn blue.
    for (QObject *l : labels)
        if (QObject *twin = VisibleTwin(l))
            ApplyColor(twin, QStringLiteral("clBlue"));
    // From a file, the reference stays the file, so rows_ keep their states. From the pages, the
    // reference is copied again from the updated pages, so the rows now compare equal and the old
    // write outcomes no longer apply.
    if (!fromFile_) {
        // The pages now hold what the tracker holds; the rows say so.
        reference_->CopyFrom(pages_);
        QStringList names;
        for (const TRead &r : reads_)
            names << r.name;
        const int major = runner_->VersionMajor(), minor = runner_->VersionMinor();
        refImage_ = DryWrite(reference_->Pages(), major, minor, names);
        rows_ = Compare(reads_, refImage_, DryWrite(tracker_->Pages(), major, minor, names));
        outcome_.clear();
    }
    Fill();
    lbSummary->setText(
        QStringLiteral("Значения устройства перенесены на страницы (%1 полей).").arg(taken));
}

// Texts of every column of one grid row, with an empty string for a missing item.
QStringList TdlgCompare::RowTexts(int row) const
{
    QStringList out;
    for (int c = 0; c < colCount; ++c) {
        const QTableWidgetItem *item = Grid->item(row, c);
        out << (item ? item->text() : QString());
    }
    return out;
}

void TdlgCompare::Fill()
{
    // The grid is rebuilt from rows_ on every call. The header of the reference column depends on
    // the source, so it is set each time.
    Grid->clearContents();
    Grid->setRowCount(rows_.size());
    Grid->setHorizontalHeaderLabels(
        {QStringLiteral("Страница"), QStringLiteral("Настройка"),
         fromFile_ ? QStringLiteral("В файле") : QStringLiteral("На страницах"),
         QStringLiteral("В устройстве"), QStringLiteral("Итог")});
    int differs = 0, notRead = 0, equal = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        const TRow &r = rows_[i];
        // The page and caption come from the row's first label, or else from its first control.
        const QObject *first = !r.labels.isEmpty()     ? r.labels.first()
                               : !r.controls.isEmpty() ? r.controls.first().control
                                                       : nullptr;
        const TformIncl *page = PageOf(first);
        QString setting;
        if (!r.labels.isEmpty())
            setting = CaptionOf(r.labels.first());
        else if (!r.controls.isEmpty())
            setting = r.controls.first().row >= 0 ? CellCaption(r.controls.first())
                                                  : CaptionOf(r.controls.first().control);
        if (setting.isEmpty())
            setting = r.name;

        // The same controls on the reference pages and on the tracker's.
        QStringList refValues, trkValues;
        // The values shown are those of the row's controls, found on both the tracker's copy and
        // the reference.
        QList<TTarget> targets = r.controls;
        // A setting that did not arrive still shows what the pages hold.
        if (targets.isEmpty())
            for (QObject *l : r.labels)
                if (auto *label = qobject_cast<QLabel *>(l); label && label->buddy())
                    targets << TTarget{label->buddy()};
        for (const TTarget &t : targets) {
            // The reference twin is the child with the same object name on the reference page with
            // the same page name. It stays null when either is missing, and then shows as empty.
            QObject *ref = nullptr;
            if (const TformIncl *p = PageOf(t.control))
                if (TformIncl *rp = reference_->Page(p->PageName()))
                    ref = rp->findChild<QObject *>(t.control->objectName());
            if (t.row >= 0) {
                trkValues << CellText(t);
                refValues << CellText(TTarget{ref, t.row, t.column});
            } else if (IsChoice(t.control)) {
                auto *tb = qobject_cast<QAbstractButton *>(t.control);
                auto *rb = qobject_cast<QAbstractButton *>(ref);
                if (tb && tb->isChecked())
                    trkValues << ChoiceCaption(tb);
                if (rb && rb->isChecked())
                    refValues << ChoiceCaption(rb);
            } else {
                trkValues << ShownValue(qobject_cast<QWidget *>(t.control));
                refValues << ShownValue(qobject_cast<QWidget *>(ref));
            }
        }
        QString state;
        switch (r.state) {
        case TState::Equal:
            state = QStringLiteral("совпадает");
            ++equal;
            break;
        case TState::Differs:
            state = QStringLiteral("отличается");
            ++differs;
            break;
        case TState::NotRead:
            state = QStringLiteral("не прочитано");
            ++notRead;
            break;
        }
        // A write outcome from WriteDone is appended to the state, for example "differs, written".
        if (outcome_.contains(r.name))
            state += QStringLiteral(", ") + outcome_.value(r.name);
        const QStringList texts = {
            page ? page->Caption() : QString(), setting, refValues.join(QStringLiteral(", ")),
            r.state == TState::NotRead ? QStringLiteral("не прочитано")
                                       : trkValues.join(QStringLiteral(", ")),
            state};
        for (int c = 0; c < colCount; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            item->setToolTip(texts[c]);
            if (r.state == TState::Differs) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setBackground(QColor(255, 236, 179));
            } else if (r.state == TState::NotRead) {
                item->setForeground(QColor(Qt::red));
            }
            Grid->setItem(i, c, item);
        }
    }
    // Columns are fitted to their content, then capped. For example, a setting column measured at
    // 420 pixels becomes 300, while a page column of 80 stays 80.
    Grid->resizeColumnsToContents();
    const int widest[colCount] = {110, 300, 150, 150, 200};
    for (int c = colPage; c < colCount; ++c)
        Grid->setColumnWidth(c, std::min(Grid->columnWidth(c), widest[c]));
    // Before any comparison, with no rows, the summary keeps its busy or error text.
    if (compared_ || !rows_.isEmpty())
        lbSummary->setText(QStringLiteral("Отличается: %1; не прочитано: %2; совпадает: %3.")
                               .arg(differs)
                               .arg(notRead)
                               .arg(equal));
    Grid->setAccessibleDescription(lbSummary->text());
    UpdateButtons();
}
