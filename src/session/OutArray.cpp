/*
 * Turns text values into widget states and drains a queue of output elements onto the widgets. Put
 * appends elements to a chain of fixed-size blocks and advances only tail_. Peek, Take and Drain
 * read from head_. The two sides share only each block's atomic filled count and next link. Drain
 * takes elements in order, joins consecutive memo lines into one append, and passes every other
 * element to Apply. Apply dispatches by kind to ApplyText, ApplyComponent, ApplyColor or a direct
 * widget call. The text rules (TextToInt, TextToBool, TextToColor) decide how each value is read.
 */
#include "OutArray.h"
#include "platform/DateText.h"
#include "platform/IntText.h"
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <climits>
#include <exception>

// ---------------------------------------------------------------- conventions

bool TextToInt(const QString &text, int &value)
{
    // Leading blanks only, as the toolkit's own conversion reads them.
    if (!text.isEmpty() && text.back().isSpace())
        return false;
    // Example: "42 " returns false without reaching ParseIntText, while " 42" is passed on for it
    // to judge.
    return ParseIntText(text, value);
}

// Any integer text is read as nonzero-is-true, so PutBool's "-1" gives true and "0" false; other
// text is true only when it is "true" in any letter case.
bool TextToBool(const QString &text)
{
    int v = 0;
    if (TextToInt(text, v))
        return v != 0;
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

namespace
{

// A colour name with the value TextToColor gives for it and ColorToText matches against.
struct NamedColour {
    const char *name;
    QRgb rgb;
};

// The standard colours with their fixed values.
constexpr NamedColour kColours[] = {
    {"clBlack", 0x000000}, {"clMaroon", 0x800000},     {"clGreen", 0x008000},
    {"clOlive", 0x808000}, {"clNavy", 0x000080},       {"clPurple", 0x800080},
    {"clTeal", 0x008080},  {"clGray", 0x808080},       {"clSilver", 0xC0C0C0},
    {"clRed", 0xFF0000},   {"clLime", 0x00FF00},       {"clYellow", 0xFFFF00},
    {"clBlue", 0x0000FF},  {"clFuchsia", 0xFF00FF},    {"clAqua", 0x00FFFF},
    {"clWhite", 0xFFFFFF}, {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xA6CAF0},
    {"clCream", 0xFFFBF0}, {"clMedGray", 0xA0A0A4},
};

// Looked up by name, or by index when a number's top byte marks a system colour; role then picks
// the current palette colour.
struct SystemColour {
    const char *name;
    int index; // low byte of the system colour number
    QPalette::ColorRole role;
};

// System colours follow the desktop's palette.
constexpr SystemColour kSystemColours[] = {
    {"clScrollBar", 0, QPalette::Button},
    {"clBackground", 1, QPalette::Window},
    {"clMenu", 4, QPalette::Window},
    {"clWindow", 5, QPalette::Base},
    {"clWindowFrame", 6, QPalette::Dark},
    {"clMenuText", 7, QPalette::WindowText},
    {"clWindowText", 8, QPalette::WindowText},
    {"clHighlight", 13, QPalette::Highlight},
    {"clHighlightText", 14, QPalette::HighlightedText},
    {"clBtnFace", 15, QPalette::Button},
    {"clBtnShadow", 16, QPalette::Dark},
    {"clGrayText", 17, QPalette::PlaceholderText},
    {"clBtnText", 18, QPalette::ButtonText},
    {"clBtnHighlight", 20, QPalette::Light},
    {"clInfoText", 23, QPalette::ToolTipText},
    {"clInfoBk", 24, QPalette::ToolTipBase},
};

// With no GUI application there is no palette to ask, so window text falls back to black and every
// other role to white.
QColor PaletteColour(QPalette::ColorRole role)
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(role);
    return role == QPalette::WindowText ? QColor(Qt::black) : QColor(Qt::white);
}

// A checkable tool button on a toolbar is not treated as a toggle, so ApplyText clicks or enables
// it like a push button.
bool ToggleButton(QToolButton *b)
{
    return b->isCheckable() && !qobject_cast<QToolBar *>(b->parentWidget());
}

bool IsClick(const QString &text)
{
    return text.compare(QLatin1String("CLICK"), Qt::CaseInsensitive) == 0;
}

// ApplyText only shows and raises a page; it never enables or disables one.
bool IsPage(const QWidget *w)
{
    return w->objectName().startsWith(QLatin1String("form"));
}

// A radio button is unchecked even when it is the checked one of its group.
void SetRadio(QRadioButton *rb, bool on)
{
    // Checking, or unchecking a button that is already unchecked, needs no help from the group.
    if (on || !rb->isChecked()) {
        rb->setChecked(on);
        return;
    }
    // An exclusive group, or auto-exclusivity, would keep its checked button checked, so both are
    // lifted for the uncheck and then restored as they were.
    QButtonGroup *group = rb->group();
    const bool groupExclusive = group && group->exclusive();
    const bool autoExclusive = rb->autoExclusive();
    if (groupExclusive)
        group->setExclusive(false);
    rb->setAutoExclusive(false);
    rb->setChecked(false);
    rb->setAutoExclusive(autoExclusive);
    if (groupExclusive)
        group->setExclusive(true);
}

// The program's own "CLICK" must reach the handler even when the control is
// disabled (the toolbar is disabled while busy, and ending a failed session
// clicks the disconnect button).
void ClickButton(QAbstractButton *b)
{
    // A disabled button only emits clicked with its current state, so a checkable one is not
    // toggled on that path.
    if (b->isEnabled())
        b->click();
    else
        emit b->clicked(b->isChecked());
}

void TriggerAction(QAction *a)
{
    if (a->isEnabled())
        a->trigger();
    else
        emit a->triggered(a->isChecked());
}

void SetBackground(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette p = w->palette();
    // A disabled control keeps its greyed look; the colour marks only
    // controls the user can work with.
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
    w->setPalette(p);
    // A widget without autoFillBackground does not paint its Window colour, so the change would
    // not show.
    if (role == QPalette::Window)
        w->setAutoFillBackground(true);
}

} // namespace

// Tried in order: a standard colour name, a system colour name, then a number; names are trimmed
// and compared ignoring case.
bool TextToColor(const QString &text, QColor &colour)
{
    const QString t = text.trimmed();
    for (const NamedColour &c : kColours) {
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            colour = QColor::fromRgb(c.rgb);
            return true;
        }
    }
    for (const SystemColour &c : kSystemColours) {
        if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0) {
            colour = PaletteColour(c.role);
            return true;
        }
    }
    int v = 0;
    if (!TextToInt(t, v))
        return false;
    const quint32 u = quint32(v);
    // A top byte of 0x80 marks a system colour number; its low byte must match an index in
    // kSystemColours, or the text is refused.
    if ((u & 0xFF000000u) == 0x80000000u) {
        for (const SystemColour &c : kSystemColours) {
            if (c.index == int(u & 0xFF)) {
                colour = PaletteColour(c.role);
                return true;
            }
        }
        return false;
    }
    // $00BBGGRR: red in the low byte.
    colour = QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
    return true;
}

// A colour equal to a standard one gives its name. Otherwise it gives "$" and eight uppercase hex
// digits with red lowest: QColor(1,2,3) becomes "$00030201". Alpha is dropped, and system colours
// never come back as names.
QString ColorToText(const QColor &colour)
{
    const QRgb rgb = colour.rgb() & 0xFFFFFF;
    for (const NamedColour &c : kColours)
        if (c.rgb == rgb)
            return QLatin1String(c.name);
    const quint32 bgr =
        quint32(colour.red()) | (quint32(colour.green()) << 8) | (quint32(colour.blue()) << 16);
    return QStringLiteral("$%1").arg(bgr, 8, 16, QLatin1Char('0')).toUpper();
}

// ---------------------------------------------------------------- apply rules

bool ApplyText(QObject *control, const QString &text)
{
    // A missing or destroyed control counts as applied, so Drain does not warn about it.
    if (!control)
        return true;
    // Any text from the queue clears the pending mark, even text that then fails to apply.
    if (control->property(kReadPendingProperty).isValid())
        control->setProperty(kReadPendingProperty, QVariant());
    if (auto *a = qobject_cast<QAction *>(control)) {
        if (IsClick(text))
            TriggerAction(a);
        else
            a->setEnabled(TextToBool(text));
        return true;
    }
    auto *w = qobject_cast<QWidget *>(control);
    if (!w)
        return true;
    int n = 0;
    // Order matters here: TShape is tried before QLabel, toggles before other tool buttons, and
    // check boxes and radio buttons before QAbstractButton, which they derive from.
    if (auto *s = qobject_cast<TShape *>(w)) {
        QColor c;
        if (!TextToColor(text, c))
            return false;
        s->setBrushColor(c);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        l->setText(text);
    } else if (auto *tb = qobject_cast<QToolButton *>(w); tb && ToggleButton(tb)) {
        tb->setChecked(text != QLatin1String("false"));
    } else if (auto *cb = qobject_cast<QComboBox *>(w)) {
        // Text that is not an integer leaves the control unchanged and returns false, so Drain
        // logs a warning.
        if (!TextToInt(text, n))
            return false;
        cb->setCurrentIndex(n);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(text);
    } else if (auto *sp = qobject_cast<QSpinBox *>(w)) {
        if (!TextToInt(text, n))
            return false;
        sp->setValue(n);
    } else if (auto *ch = qobject_cast<QCheckBox *>(w)) {
        ch->setChecked(TextToBool(text));
    } else if (auto *rb = qobject_cast<QRadioButton *>(w)) {
        SetRadio(rb, TextToBool(text));
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        // Push buttons and the tool buttons that are not toggles.
        if (IsClick(text))
            ClickButton(b);
        else
            b->setEnabled(TextToBool(text));
    } else if (auto *pb = qobject_cast<QProgressBar *>(w)) {
        if (!TextToInt(text, n))
            return false;
        pb->setValue(n);
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) {
        // A plain text edit appends each text rather than replacing its content.
        m->appendPlainText(text);
    } else if (IsPage(w)) {
        // A page ignores every text but "Show".
        if (text == QLatin1String("Show")) {
            w->show();
            w->raise();
        }
    } else if (text == QLatin1String("Show")) {
        // A widget of no type above becomes visible on "Show"; any other text is read as its
        // enabled flag.
        w->setVisible(true);
    } else {
        w->setEnabled(TextToBool(text));
    }
    return true;
}

// Always reports success; a component of no listed type is ignored, and a timer is started or
// stopped rather than enabled.
bool ApplyComponent(QObject *component, const QString &text)
{
    if (auto *a = qobject_cast<QAction *>(component)) {
        a->setEnabled(TextToBool(text));
    } else if (auto *m = qobject_cast<QMenu *>(component)) {
        // A menu is greyed through its menu action, which is what its parent menu or menu bar
        // shows.
        m->menuAction()->setEnabled(TextToBool(text));
    } else if (auto *t = qobject_cast<QTimer *>(component)) {
        if (TextToBool(text))
            t->start();
        else
            t->stop();
    } else if (auto *v = qobject_cast<QTreeView *>(component)) {
        v->setEnabled(TextToBool(text));
    }
    return true;
}

// Only line edits and spin boxes (base colour), check boxes and radio buttons (window colour) and
// labels take a colour; anything else counts as applied.
bool ApplyColor(QObject *control, const QString &colourText)
{
    auto *w = qobject_cast<QWidget *>(control);
    if (!w)
        return true;
    const bool background = qobject_cast<QLineEdit *>(w) || qobject_cast<QSpinBox *>(w);
    const bool face = qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w);
    auto *label = qobject_cast<QLabel *>(w);
    if (!background && !face && !label)
        return true;
    QColor c;
    if (!TextToColor(colourText, c))
        return false;
    // On a label the colour goes to the text, not to the background.
    if (label)
        SetBackground(label, QPalette::WindowText, c);
    else
        SetBackground(w, background ? QPalette::Base : QPalette::Window, c);
    return true;
}

// ---------------------------------------------------------------- shape

TShape::TShape(QWidget *parent) : QWidget(parent) {}

void TShape::setBrushColor(const QColor &colour)
{
    // An unchanged colour causes no repaint.
    if (colour == brush_)
        return;
    brush_ = colour;
    update();
}

QSize TShape::sizeHint() const
{
    return {16, 16};
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 1));
    p.setBrush(brush_);
    // The circle fits the shorter side less 2 pixels, leaving room for the 1-pixel pen. Example:
    // 20x16 gives d = 14 drawn at (3,1).
    const int d = qMin(width(), height()) - 2;
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

// ---------------------------------------------------------------- queue

TOutArray::MessageHook TOutArray::messageHook;

// Head and tail start on one empty block, so neither side ever meets a null block.
TOutArray::TOutArray() : head_(new Block), tail_(head_) {}

TOutArray::~TOutArray()
{
    // Elements that were never taken are freed with their blocks.
    for (Block *b = head_; b;) {
        Block *next = b->next.load(std::memory_order_acquire);
        delete b;
        b = next;
    }
}

void TOutArray::Put(std::unique_ptr<TOutElement> element)
{
    Block *b = tail_;
    int n = b->filled.load(std::memory_order_relaxed);
    // The new block is published with a release store, so the consumer that follows next sees it
    // fully built.
    if (n == kBlockSize) {
        // The consumer lets go of a block only after it sees the next one.
        auto *fresh = new Block;
        b->next.store(fresh, std::memory_order_release);
        tail_ = b = fresh;
        n = 0;
    }
    // The cell is written before filled is raised with release; the consumer's acquire load of
    // filled then sees the element.
    b->cells[n] = std::move(element);
    b->filled.store(n + 1, std::memory_order_release);
}

// Returns the kind of the next element without taking it, looking into later blocks past a fully
// taken head; 0 means nothing is ready.
int TOutArray::Peek() const
{
    const Block *b = head_;
    int taken = b->taken;
    for (;;) {
        const int filled = b->filled.load(std::memory_order_acquire);
        if (taken < filled)
            return b->cells[taken]->kind;
        if (filled < kBlockSize)
            return 0;
        b = b->next.load(std::memory_order_acquire);
        if (!b)
            return 0;
        taken = 0;
    }
}

// Returns null when nothing is ready. A spent head block is freed only once it is full and its
// next block exists, so the producer has already moved tail_ off it.
std::unique_ptr<TOutElement> TOutArray::Take()
{
    for (;;) {
        Block *b = head_;
        const int filled = b->filled.load(std::memory_order_acquire);
        if (b->taken < filled)
            return std::move(b->cells[b->taken++]);
        if (filled < kBlockSize)
            return nullptr;
        Block *next = b->next.load(std::memory_order_acquire);
        if (!next)
            return nullptr;
        head_ = next;
        delete b;
    }
}

QString TOutArray::TimeStamp()
{
    return datetext::Stamp(QDateTime::currentDateTime());
}

void TOutArray::PutMemoLine(QObject *memo, const QString &text, bool timestamp, bool show)
{
    // With timestamp, the line becomes TimeStamp(), a space, then text.
    Put(std::make_unique<TMemoOut>(memo, timestamp ? TimeStamp() + u' ' + text : text, show));
}

void TOutArray::PutText(QObject *control, const QString &text)
{
    Put(std::make_unique<TControlOut>(2, control, text));
}

void TOutArray::PutBool(QObject *control, bool value)
{
    // These texts read back through TextToBool as true and false.
    PutText(control, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

void TOutArray::PutNumber(QObject *control, int value)
{
    PutText(control, QString::number(value));
}

void TOutArray::PutComponentState(QObject *component, const QString &text)
{
    Put(std::make_unique<TCompOut>(component, text));
}

void TOutArray::PutListRow(QObject *listView, const QString &caption, const QStringList &subItems)
{
    Put(std::make_unique<TFullListOut>(listView, caption, subItems));
}

void TOutArray::PutMessage(const QString &text)
{
    Put(std::make_unique<TMsgOut>(text));
}

void TOutArray::PutStatus(const QString &text, QObject *panel)
{
    Put(std::make_unique<TStatusOut>(text, panel));
}

void TOutArray::PutLabelColor(QObject *control, const QColor &colour)
{
    // The colour travels as text and is read back by TextToColor when applied.
    PutLabelColor(control, ColorToText(colour));
}

void TOutArray::PutLabelColor(QObject *control, const QString &colourName)
{
    Put(std::make_unique<TControlOut>(11, control, colourName));
}

void TOutArray::PutGridCell(QObject *grid, const QString &text, int row, int column)
{
    Put(std::make_unique<TOutStringGrid>(grid, row, column, text));
}

void TOutArray::PutCall(QObject *guard, std::function<void()> call)
{
    Put(std::make_unique<TCallOut>(guard, std::move(call)));
}

// Returns false only for an unknown kind, text that cannot be read as a number or colour, or a
// negative grid cell; most null targets count as applied.
bool TOutArray::Apply(const TOutElement &element, QWidget *messageParent, const QString &appTitle)
{
    switch (element.kind) {
    case 1: {
        const auto &e = static_cast<const TMemoOut &>(element);
        // A memo line with show false is dropped.
        if (auto *m = qobject_cast<QPlainTextEdit *>(e.memo.data()); m && e.show)
            m->appendPlainText(e.text);
        return true;
    }
    case 2: {
        const auto &e = static_cast<const TControlOut &>(element);
        return ApplyText(e.control.data(), e.text);
    }
    case 3: {
        const auto &e = static_cast<const TCompOut &>(element);
        return ApplyComponent(e.component.data(), e.text);
    }
    case 7: {
        const auto &e = static_cast<const TFullListOut &>(element);
        if (auto *t = qobject_cast<QTreeWidget *>(e.listView.data()))
            t->addTopLevelItem(new QTreeWidgetItem(QStringList{e.caption} + e.subItems));
        return true;
    }
    case 9: {
        const auto &e = static_cast<const TMsgOut &>(element);
        // The hook, when set, replaces the modal box; exec runs a nested event loop, and Drain's
        // guard handles that.
        if (messageHook) {
            messageHook(messageParent, appTitle, e.text);
        } else {
            QMessageBox box(QMessageBox::NoIcon, appTitle, e.text, QMessageBox::Ok, messageParent);
            box.exec();
        }
        return true;
    }
    case 10: {
        const auto &e = static_cast<const TStatusOut &>(element);
        QObject *panel = e.panel.data();
        // A label or status bar shows the text directly; any other panel follows the general text
        // rules.
        if (auto *l = qobject_cast<QLabel *>(panel))
            l->setText(e.text);
        else if (auto *s = qobject_cast<QStatusBar *>(panel))
            s->showMessage(e.text);
        else
            return ApplyText(panel, e.text);
        return true;
    }
    case 11: {
        const auto &e = static_cast<const TControlOut &>(element);
        return ApplyColor(e.control.data(), e.text);
    }
    case 13: {
        const auto &e = static_cast<const TOutStringGrid &>(element);
        auto *g = qobject_cast<QTableWidget *>(e.grid.data());
        if (!g)
            return true;

        // A negative cell cannot be made by growing the grid, so it is refused.
        if (e.row < 0 || e.column < 0)
            return false;
        // A cell beyond the grid keeps its text, as the grid grows to hold it.
        if (e.row >= g->rowCount())
            g->setRowCount(e.row + 1);
        if (e.column >= g->columnCount())
            g->setColumnCount(e.column + 1);
        if (QTableWidgetItem *item = g->item(e.row, e.column)) {
            // The pending mark is cleared before the new text, as ApplyText does for controls.
            item->setData(kReadPendingRole, QVariant());
            item->setText(e.text);
        } else
            g->setItem(e.row, e.column, new QTableWidgetItem(e.text));
        return true;
    }
    case 20: {
        const auto &e = static_cast<const TCallOut &>(element);
        // A guarded call whose guard object is gone is skipped without a warning.
        if (e.call && (!e.guarded || e.guard))
            e.call();
        return true;
    }
    default:
        return false;
    }
}

// Returns the number of elements taken, including batched and dropped memo lines; a nested call
// returns 0 and takes none.
int TOutArray::Drain(QWidget *messageParent, const QString &appTitle)
{
    // A message box or a click runs an event loop inside the drain; a nested
    // drain there would apply later elements before earlier ones finish.
    if (draining_)
        return 0;
    draining_ = true;

    // Consecutive lines for one memo go in as one append: each append lays
    // out and scrolls the memo, which would dominate a drain of a busy log.
    QPointer<QPlainTextEdit> batchMemo;
    QString batch;
    // A null batch means nothing is collected yet, so an empty first line still starts a batch.
    auto flush = [&] {
        if (batchMemo && !batch.isNull())
            batchMemo->appendPlainText(batch);
        batchMemo = nullptr;
        batch = QString();
    };

    int count = 0;
    while (Peek() != 0) {
        std::unique_ptr<TOutElement> element = Take();
        // Peek saw an element, but Take may still come back empty, and the drain then ends.
        if (!element)
            break;
        ++count;
        if (element->kind == 1) {
            const auto &e = static_cast<const TMemoOut &>(*element);
            auto *memo = qobject_cast<QPlainTextEdit *>(e.memo.data());
            // A dropped line still counts in the result.
            if (!memo || !e.show)
                continue;
            if (memo != batchMemo)
                flush();
            batchMemo = memo;
            if (batch.isNull())
                batch = e.text;
            else
                batch += u'\n' + e.text;
            continue;
        }
        // The batch goes in before any other element, so memo text keeps its order against the
        // rest.
        flush();
        // A click may open a modal window (the progress window of a
        // reconnect) that waits for later elements: they must drain inside it.
        const bool click =
            element->kind == 2 && IsClick(static_cast<const TControlOut &>(*element).text);
        // Only for a click is the guard lowered, so that a Drain started inside the window the
        // click opens can proceed.
        if (click)
            draining_ = false;
        // An exception is logged and the drain goes on, so one bad element neither stops the queue
        // nor reaches the event loop.
        try {
            if (!Apply(*element, messageParent, appTitle))
                qWarning("output queue: element of kind %d not applied", int(element->kind));
        } catch (const std::exception &e) {
            qWarning("output queue: element of kind %d failed: %s", int(element->kind), e.what());
        } catch (...) {
            qWarning("output queue: element of kind %d failed", int(element->kind));
        }
        // Raised again after the click, because the outer drain is still running.
        draining_ = true;
    }
    flush();
    draining_ = false;
    return count;
}
