/*
 * Exercises TOutArray, a queue of output elements that the Put methods fill and that Take, Peek
 * and Drain empty at the head. Drain applies each element to its target object through ApplyText,
 * ApplyColor and the other Apply functions, shows messages through a replaceable hook, and returns
 * how many elements it took. The tests check order across many elements and threads, the text
 * rules each kind of control follows, colour names and numbers, and that a message holds the drain
 * until it is answered. Widgets are built fresh for each case and owned by a parent or by the
 * stack, so nothing outlives its test.
 */
#include "session/LogMemoWriter.h"
#include "session/OutArray.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextBlock>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace
{

// Collects the memo's text one block at a time, so each line of a memo is one entry.
QStringList MemoLines(const QPlainTextEdit &memo)
{
    QStringList lines;
    for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    // An empty document still holds one empty block; clearing it lets an empty memo compare equal
    // to an empty list.
    if (lines == QStringList{QString()})
        lines.clear();
    return lines;
}

// Worked numbers: Numbers(0, 3) gives "0", "1", "2"; the upper bound is not included.
QStringList Numbers(int from, int to)
{
    QStringList r;
    for (int i = from; i < to; ++i)
        r << QString::number(i);
    return r;
}

// Installs a message hook for one scope and resets it to nullptr when the scope ends, so the
// static hook cannot leak into later tests.
struct HookGuard {
    explicit HookGuard(TOutArray::MessageHook hook) { TOutArray::messageHook = std::move(hook); }
    ~HookGuard() { TOutArray::messageHook = nullptr; }
};

// On an empty queue Peek gives 0, Drain handles nothing, and Take gives a null element.
TEST(OutArray, EmptyQueuePeeksZeroAndDrainsNothing)
{
    TOutArray out;
    EXPECT_EQ(out.Peek(), 0);
    EXPECT_EQ(out.Drain(nullptr, "T3config"), 0);
    EXPECT_EQ(out.Take(), nullptr);
}

// The kind numbers below are pinned down as they stand; Peek must give the head's kind without
// removing it.
TEST(OutArray, PeekReportsTheKindAtTheHead)
{
    QLabel label;
    TOutArray out;
    // All elements are put first and taken afterwards, so the queue holds all ten kinds at once.
    const std::pair<std::function<void()>, int> puts[] = {
        {[&] { out.PutMemoLine(&label, "m"); }, 1},
        {[&] { out.PutText(&label, "t"); }, 2},
        {[&] { out.PutBool(&label, true); }, 2},
        {[&] { out.PutNumber(&label, 5); }, 2},
        {[&] { out.PutComponentState(&label, "0"); }, 3},
        {[&] { out.PutListRow(&label, "c", {}); }, 7},
        {[&] { out.PutMessage("x"); }, 9},
        {[&] { out.PutStatus("s", &label); }, 10},
        {[&] { out.PutLabelColor(&label, "clRed"); }, 11},
        {[&] { out.PutGridCell(&label, "g", 0, 0); }, 13},
    };
    // Structured bindings walk the same table twice; only put is used in the first loop.
    for (const auto &[put, kind] : puts)
        put();
    // Each Take removes exactly the element Peek just described, in put order.
    for (const auto &[put, kind] : puts) {
        EXPECT_EQ(out.Peek(), kind);
        auto e = out.Take();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->kind, kind);
    }
    EXPECT_EQ(out.Peek(), 0);
}

// Booleans, numbers and colours are stored as text in the element.
TEST(OutArray, BoolAndNumberTravelAsText)
{
    QLabel label;
    TOutArray out;
    out.PutBool(&label, true);
    out.PutBool(&label, false);
    out.PutNumber(&label, -123);
    // Qt::blue has a name of its own, so it travels as "clBlue".
    out.PutLabelColor(&label, QColor(Qt::blue));
    out.PutLabelColor(&label, QColor(1, 2, 3));
    // Worked numbers: true becomes "-1"; QColor(1, 2, 3) becomes "$00030201", with blue first and
    // red last.
    const char *expected[] = {"-1", "0", "-123", "clBlue", "$00030201"};
    for (const char *text : expected) {
        auto e = out.Take();
        ASSERT_TRUE(e);
        EXPECT_EQ(static_cast<TControlOut &>(*e).text, text);
    }
}

// Full ring and beyond: every element arrives once, in order, in one drain.
TEST(OutArray, OneDrainDeliversEverythingInOrder)
{
    // The counts sit just below, at and above 1024 elements, plus one far beyond.
    for (int count : {1023, 1024, 1025, 5000}) {
        SCOPED_TRACE(count);
        QPlainTextEdit memo;
        QLabel label;
        TOutArray out;
        for (int i = 0; i < count; ++i) {
            // With these flags each line arrives as its bare number, which the comparison with
            // Numbers relies on.
            out.PutMemoLine(&memo, QString::number(i), false, true);
            if (i % 100 == 0)
                out.PutText(&label, QString::number(i)); // mixed kinds
        }
        // Worked number: for 1025 lines the label is put at i = 0, 100, ..., 1000, that is 11
        // times, and (1025 + 99) / 100 is also 11.
        const int labels = (count + 99) / 100;
        // Drain counts every element it took, memo lines and labels together.
        EXPECT_EQ(out.Drain(nullptr, "T3config"), count + labels);
        EXPECT_EQ(out.Peek(), 0);
        EXPECT_EQ(MemoLines(memo), Numbers(0, count));
        // Later texts replace earlier ones, so the label shows the last multiple of 100 below
        // count: 4900 for 5000.
        EXPECT_EQ(label.text(), QString::number((count - 1) / 100 * 100));
    }
}

// Puts 700 lines per round and then takes up to 500 + 30 × round, so the backlog grows and shrinks
// across rounds.
TEST(OutArray, InterleavedPutsAndTakesKeepOrder)
{
    TOutArray out;
    QPlainTextEdit memo;
    int next = 0;
    QStringList taken;
    // Cross block borders at different offsets between takes.
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 700; ++i)
            out.PutMemoLine(&memo, QString::number(next++), false);
        // Peek stops the take early once the queue runs empty, so Take is never called on an empty
        // queue here.
        for (int i = 0; i < 500 + round * 30 && out.Peek(); ++i)
            taken << static_cast<TMemoOut &>(*out.Take()).text;
    }
    // Whatever the rounds left behind is taken at the end; the whole stream must match 0 to next
    // in order.
    while (auto e = out.Take())
        taken << static_cast<TMemoOut &>(*e).text;
    EXPECT_EQ(taken, Numbers(0, next));
}

// One thread puts while this thread keeps draining, so puts and drains overlap.
TEST(OutArray, ProducerThreadAndUiDrainLoseNothing)
{
    QPlainTextEdit memo;
    TOutArray out;
    constexpr int kCount = 30000;
    // QThread::create wraps the lambda; unique_ptr deletes the thread object once the test is
    // done.
    std::unique_ptr<QThread> producer(QThread::create([&] {
        for (int i = 0; i < kCount; ++i)
            out.PutMemoLine(&memo, QString::number(i), false);
    }));
    producer->start();
    // Drains repeatedly while the producer runs, yielding between passes so the other thread can
    // run.
    while (!producer->isFinished()) {
        out.Drain(nullptr, "T3config");
        QThread::yieldCurrentThread();
    }
    // After wait the producer has put every line, and one last drain takes what is left.
    producer->wait();
    out.Drain(nullptr, "T3config");
    EXPECT_EQ(MemoLines(memo), Numbers(0, kCount));
}

// ---------------------------------------------------------------- ApplyText

struct Widgets {
    // The root owns every control a case creates under it, so each is freed when this struct is
    // destroyed.
    QWidget root;
    // Created under the root, so the tool bar is freed with it; the tool bar case parents its
    // button here.
    QToolBar *toolbar = new QToolBar(&root);
};

// One ApplyText case: make builds the target, check inspects it afterwards, and parses is the
// expected return value.
struct TextCase {
    const char *name;
    std::function<QObject *(Widgets &)> make;
    const char *text;
    std::function<bool(QObject *)> check;
    // Most cases expect ApplyText to report that it used the text; cases with unusable text set
    // this to false.
    bool parses = true;
};

// Gives a null pointer when the object is not of type T.
template <class T> T *As(QObject *o)
{
    return qobject_cast<T *>(o);
}

// A checkable tool button under the root, not inside a tool bar, pressed or not as the case needs.
QToolButton *Toggle(Widgets &w, bool down)
{
    auto *b = new QToolButton(&w.root);
    b->setCheckable(true);
    b->setChecked(down);
    return b;
}

// Each case makes a fresh set of widgets, applies one text, checks the return value and the
// control's state.
TEST(ApplyTextRules, Table)
{
    const TextCase cases[] = {
        {"shape named colour", [](Widgets &w) { return new TShape(&w.root); }, "clLime",
         [](QObject *o) { return As<TShape>(o)->brushColor() == QColor(0, 255, 0); }},
        {"shape number", [](Widgets &w) { return new TShape(&w.root); }, "$000000FF",
         [](QObject *o) { return As<TShape>(o)->brushColor() == QColor(255, 0, 0); }},
        {"shape bad colour", [](Widgets &w) { return new TShape(&w.root); }, "pink",
         [](QObject *o) { return As<TShape>(o)->brushColor() == QColor(Qt::white); }, false},
        {"label caption", [](Widgets &w) { return new QLabel("old", &w.root); }, "Общие",
         [](QObject *o) { return As<QLabel>(o)->text() == QStringLiteral("Общие"); }},
        {"label CLICK is a caption", [](Widgets &w) { return new QLabel(&w.root); }, "CLICK",
         [](QObject *o) { return As<QLabel>(o)->text() == "CLICK"; }},
        {"toggle False goes down", [](Widgets &w) { return Toggle(w, false); }, "False",
         [](QObject *o) { return As<QToolButton>(o)->isChecked(); }},
        {"toggle 0 goes down", [](Widgets &w) { return Toggle(w, false); }, "0",
         [](QObject *o) { return As<QToolButton>(o)->isChecked(); }},
        {"toggle false goes up", [](Widgets &w) { return Toggle(w, true); }, "false",
         [](QObject *o) { return !As<QToolButton>(o)->isChecked(); }},
        {"toolbar button disabled",
         [](Widgets &w) {
             auto *b = new QToolButton(w.toolbar);
             b->setCheckable(true);
             return b;
         },
         "0",
         [](QObject *o) {
             return !As<QToolButton>(o)->isEnabled() && !As<QToolButton>(o)->isChecked();
         }},
        {"combo index",
         [](Widgets &w) {
             auto *c = new QComboBox(&w.root);
             c->addItems({"a", "b", "c"});
             return c;
         },
         "2", [](QObject *o) { return As<QComboBox>(o)->currentIndex() == 2; }},
        {"combo not a number",
         [](Widgets &w) {
             auto *c = new QComboBox(&w.root);
             c->addItems({"a", "b"});
             c->setCurrentIndex(1);
             return c;
         },
         "b", [](QObject *o) { return As<QComboBox>(o)->currentIndex() == 1; }, false},
        {"edit text", [](Widgets &w) { return new QLineEdit(&w.root); }, "0042",
         [](QObject *o) { return As<QLineEdit>(o)->text() == "0042"; }},
        {"masked edit text",
         [](Widgets &w) {
             auto *e = new QLineEdit(&w.root);
             e->setInputMask("000.000.000.000;_");
             return e;
         },
         "192.168.001.002",
         [](QObject *o) { return As<QLineEdit>(o)->text() == "192.168.001.002"; }},
        {"spin value",
         [](Widgets &w) {
             auto *s = new QSpinBox(&w.root);
             s->setRange(0, 100);
             return s;
         },
         "15", [](QObject *o) { return As<QSpinBox>(o)->value() == 15; }},
        {"spin not a number", [](Widgets &w) { return new QSpinBox(&w.root); }, "x",
         [](QObject *o) { return As<QSpinBox>(o)->value() == 0; }, false},
        {"check -1", [](Widgets &w) { return new QCheckBox(&w.root); }, "-1",
         [](QObject *o) { return As<QCheckBox>(o)->isChecked(); }},
        {"check TRUE", [](Widgets &w) { return new QCheckBox(&w.root); }, "TRUE",
         [](QObject *o) { return As<QCheckBox>(o)->isChecked(); }},
        {"check yes is false",
         [](Widgets &w) {
             auto *c = new QCheckBox(&w.root);
             c->setChecked(true);
             return c;
         },
         "yes", [](QObject *o) { return !As<QCheckBox>(o)->isChecked(); }},
        {"radio on", [](Widgets &w) { return new QRadioButton(&w.root); }, "-1",
         [](QObject *o) { return As<QRadioButton>(o)->isChecked(); }},
        {"checked radio off",
         [](Widgets &w) {
             auto *r = new QRadioButton(&w.root);
             new QRadioButton(&w.root);
             r->setChecked(true);
             return r;
         },
         "0",
         [](QObject *o) {
             return !As<QRadioButton>(o)->isChecked() && As<QRadioButton>(o)->autoExclusive();
         }},
        {"push button disabled", [](Widgets &w) { return new QPushButton(&w.root); }, "0",
         [](QObject *o) { return !As<QPushButton>(o)->isEnabled(); }},
        {"progress position", [](Widgets &w) { return new QProgressBar(&w.root); }, "42",
         [](QObject *o) { return As<QProgressBar>(o)->value() == 42; }},
        {"memo line", [](Widgets &w) { return new QPlainTextEdit("first", &w.root); }, "second",
         [](QObject *o) {
             return MemoLines(*As<QPlainTextEdit>(o)) == QStringList{"first", "second"};
         }},
        {"page Show",
         [](Widgets &) {
             // No parent: the page is a top-level window, so Show can make it visible.
             auto *p = new QWidget;
             p->setObjectName("formCommon");
             // Closing the window in the check deletes it because of this attribute, so the
             // unparented page is not leaked.
             p->setAttribute(Qt::WA_DeleteOnClose);
             return p;
         },
         "Show",
         [](QObject *o) {
             auto *w = As<QWidget>(o);
             const bool ok = w->isVisible();
             w->close();
             return ok;
         }},
        {"page other text does nothing",
         [](Widgets &w) {
             auto *p = new QWidget(&w.root);
             p->setObjectName("formGPRS");
             return p;
         },
         "0", [](QObject *o) { return As<QWidget>(o)->isEnabled(); }},
        {"other control Show",
         [](Widgets &w) {
             // Hidden first, so Show has a visible change to make.
             auto *g = new QGroupBox(&w.root);
             g->hide();
             return g;
         },
         "Show", [](QObject *o) { return !As<QWidget>(o)->isHidden(); }},
        {"other control enabled by boolean", [](Widgets &w) { return new QGroupBox(&w.root); }, "0",
         [](QObject *o) { return !As<QWidget>(o)->isEnabled(); }},
        {"action disabled", [](Widgets &w) { return new QAction(&w.root); }, "false",
         [](QObject *o) { return !As<QAction>(o)->isEnabled(); }},
    };
    // The trace adds the case name to every failure inside this pass.
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Widgets for each case, so no control carries state into the next one.
        Widgets w;
        QObject *target = c.make(w);
        // The return value is checked first; check then inspects the control even when the text
        // was refused.
        EXPECT_EQ(ApplyText(target, c.text), c.parses);
        EXPECT_TRUE(c.check(target));
    }
}

// CLICK runs the click handler in any letter case, and also on disabled push buttons and actions.
TEST(ApplyTextRules, ClickRunsTheHandlerInAnyLetterCaseEvenWhenDisabled)
{
    QWidget root;
    auto *push = new QPushButton(&root);
    auto *action = new QAction(&root);
    // This tool button lives inside a tool bar, so CLICK is applied to a button in one.
    auto *toolButton = new QToolButton(new QToolBar(&root));
    QSignalSpy pushes(push, &QPushButton::clicked);
    QSignalSpy triggers(action, &QAction::triggered);
    QSignalSpy tools(toolButton, &QToolButton::clicked);
    EXPECT_TRUE(ApplyText(push, "CLICK"));
    EXPECT_TRUE(ApplyText(action, "click"));
    EXPECT_TRUE(ApplyText(toolButton, "Click"));
    // Disabled here so the second round of clicks runs on disabled controls.
    push->setEnabled(false);
    action->setEnabled(false);
    EXPECT_TRUE(ApplyText(push, "CLICK"));
    EXPECT_TRUE(ApplyText(action, "CLICK"));
    // Two clicks each, one before and one after disabling.
    EXPECT_EQ(pushes.count(), 2);
    EXPECT_EQ(triggers.count(), 2);
    // The tool button was clicked only once.
    EXPECT_EQ(tools.count(), 1);
    EXPECT_FALSE(push->isEnabled()); // a click does not enable
}

// A CLICK that closes a modal window must let the drain finish before the window's loop ends.
TEST(ApplyTextRules, ClickClosesAModalWindowAfterTheRestOfTheDrain)
{
    QDialog dialog;
    auto *ok = new QPushButton("OK", &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // The button is hidden, so only the queued click can accept the dialog.
    ok->hide();
    QLabel label;
    TOutArray out;
    out.PutText(ok, "CLICK");
    out.PutText(&label, "after the click");
    int drained = 0;
    // The timer fires inside the dialog's own loop, so the drain runs while exec is active.
    QTimer::singleShot(0, [&] { drained = out.Drain(nullptr, "T3config"); });
    // exec returns only once the timer's drain has finished, which is when drained and the label
    // are set.
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    // The modal loop ended only after the whole drain, later elements included.
    EXPECT_EQ(drained, 2);
    EXPECT_EQ(label.text(), "after the click");
}

// ---------------------------------------------------------------- colours

TEST(ApplyColorRules, OnlyListedControlsChange)
{
    // The root owns every control in the table, so none is leaked.
    QWidget root;
    struct Case {
        QWidget *w;
        QPalette::ColorRole role;
        bool changes;
    };
    // The role given for each control is the palette role checked when it should change; for the
    // others the whole palette must stay as it was.
    const Case cases[] = {
        {new QLineEdit(&root), QPalette::Base, true},
        {new QSpinBox(&root), QPalette::Base, true},
        {new QCheckBox(&root), QPalette::Window, true},
        {new QRadioButton(&root), QPalette::Window, true},
        {new QLabel(&root), QPalette::WindowText, true},
        {new QPushButton(&root), QPalette::Button, false},
        {new QComboBox(&root), QPalette::Base, false},
        {new QProgressBar(&root), QPalette::Highlight, false},
        {new QGroupBox(&root), QPalette::Window, false},
        {new QToolButton(&root), QPalette::Button, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w->metaObject()->className());
        // Copied before the colour is applied, so a control that must not change can be compared
        // with it.
        const QPalette before = c.w->palette();
        EXPECT_TRUE(ApplyColor(c.w, "clFuchsia"));
        if (c.changes) {
            EXPECT_EQ(c.w->palette().color(c.role), QColor(255, 0, 255));
        } else {
            // Even for controls it leaves alone, ApplyColor still returns true.
            EXPECT_EQ(c.w->palette(), before);
        }
    }
    // An action has no palette; ApplyColor still accepts the colour.
    QAction action;
    EXPECT_TRUE(ApplyColor(&action, "clRed"));
}

// Colour marks on a label change its text colour, and clWindowText puts back the application's
// colour.
TEST(ApplyColorRules, LabelMarksAndTheWindowTextReset)
{
    QLabel label;
    TOutArray out;
    out.PutLabelColor(&label, "clBlue");
    out.Drain(nullptr, "T3config");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
    out.PutLabelColor(&label, "clRed");
    out.Drain(nullptr, "T3config");
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    out.PutLabelColor(&label, "clWindowText");
    out.Drain(nullptr, "T3config");
    // clWindowText gives the application palette's text colour, not a fixed value.
    EXPECT_EQ(label.palette().color(QPalette::WindowText),
              QApplication::palette().color(QPalette::WindowText));

    // A disabled row keeps its greyed text: the mark is for usable controls.
    const QColor greyed = label.palette().color(QPalette::Disabled, QPalette::WindowText);
    out.PutLabelColor(&label, "clBlue");
    out.Drain(nullptr, "T3config");
    // Only the active and inactive text colours change; the disabled group keeps its grey.
    EXPECT_EQ(label.palette().color(QPalette::Disabled, QPalette::WindowText), greyed);
    EXPECT_EQ(label.palette().color(QPalette::Inactive, QPalette::WindowText), QColor(0, 0, 255));
}

// Colours are read from cl names in any letter case, from $ numbers and from plain decimal
// numbers.
TEST(Colours, TextToColourAndBack)
{
    struct Case {
        const char *text;
        QColor colour;
    };
    // Worked numbers: "$000080FF" gives red 255, green 128 and blue 0, since the lowest byte is
    // red; 65280 is 0xFF00, which gives pure green.
    const Case cases[] = {
        {"clRed", QColor(255, 0, 0)},        {"CLLIME", QColor(0, 255, 0)},
        {"clBlue", QColor(0, 0, 255)},       {"clBlack", QColor(0, 0, 0)},
        {"clMaroon", QColor(128, 0, 0)},     {"clNavy", QColor(0, 0, 128)},
        {"clSilver", QColor(192, 192, 192)}, {"clYellow", QColor(255, 255, 0)},
        {"$00FF0000", QColor(0, 0, 255)},    {"$000080FF", QColor(255, 128, 0)},
        {"255", QColor(255, 0, 0)},          {"65280", QColor(0, 255, 0)},
    };
    for (const Case &c : cases) {
        QColor got;
        ASSERT_TRUE(TextToColor(c.text, got)) << c.text;
        EXPECT_EQ(got, c.colour) << c.text;
    }
    QColor got;
    EXPECT_TRUE(TextToColor("clBtnFace", got));
    EXPECT_EQ(got, QApplication::palette().color(QPalette::Button));
    // A colour name without the cl prefix is refused, as is empty text.
    EXPECT_FALSE(TextToColor("red", got));
    EXPECT_FALSE(TextToColor("", got));
    EXPECT_EQ(ColorToText(QColor(255, 0, 0)), "clRed");
    EXPECT_EQ(ColorToText(QColor(0, 128, 0)), "clGreen");
    // A colour without a name comes back as a $ number with blue in the high byte: 0x12, 0x34,
    // 0x56 give "$00563412".
    EXPECT_EQ(ColorToText(QColor(0x12, 0x34, 0x56)), "$00563412");
}

TEST(TextConventions, Booleans)
{
    // Any non-zero number, decimal or $ hex, is true, and so is true in any letter case.
    for (const char *t : {"-1", "1", "7", "true", "TRUE", "True", "$10"})
        EXPECT_TRUE(TextToBool(t)) << t;
    // yes and on are not true, nor is a partial word; empty text is false.
    for (const char *t : {"0", "false", "False", "", "yes", "on", "tru"})
        EXPECT_FALSE(TextToBool(t)) << t;
}

// ---------------------------------------------------------------- other kinds

TEST(ApplyComponentRules, MenuItemTimerTreeAndOthers)
{
    // Each component is set through ApplyComponent and its state is checked right after.
    QAction item;
    QTimer timer;
    timer.setInterval(50);
    QTreeWidget tree;
    QLabel label;
    EXPECT_TRUE(ApplyComponent(&item, "0"));
    EXPECT_FALSE(item.isEnabled());
    EXPECT_TRUE(ApplyComponent(&item, "true"));
    EXPECT_TRUE(item.isEnabled());
    // A true value starts the timer and a false one stops it.
    ApplyComponent(&timer, "-1");
    EXPECT_TRUE(timer.isActive());
    ApplyComponent(&timer, "false");
    EXPECT_FALSE(timer.isActive());
    ApplyComponent(&tree, "0");
    EXPECT_FALSE(tree.isEnabled());
    // A label is not disabled by 0.
    ApplyComponent(&label, "0");
    EXPECT_TRUE(label.isEnabled());
}

// List rows, grid cells and status panels are applied in order, and a target of the wrong type is
// skipped.
TEST(OutArray, ListRowsGridCellsAndStatusPanels)
{
    QTreeWidget list;
    list.setColumnCount(3);
    QTableWidget grid(2, 2);
    QLabel panel;
    QLabel notAList;
    TOutArray out;
    // The first text fills column 0 and the list fills the columns after it.
    out.PutListRow(&list, "1", {"a", "b"});
    out.PutListRow(&list, "2", {"c", "d"});
    // The label is no list, so this row does nothing to it, though Drain still counts it.
    out.PutListRow(&notAList, "x", {"y"});
    out.PutGridCell(&grid, "cell", 1, 0);
    out.PutGridCell(&grid, "changed", 1, 0);
    // Row 3 and column 2 lie outside the 2 by 2 grid, and the cell still appears, as the later
    // check on grid.item(3, 2) shows.
    out.PutGridCell(&grid, "beyond", 3, 2);
    out.PutStatus(QStringLiteral("Подключено"), &panel);
    // Drain counts all seven elements, those that changed nothing included.
    EXPECT_EQ(out.Drain(nullptr, "T3config"), 7);
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(1)->text(0), "2");
    EXPECT_EQ(list.topLevelItem(1)->text(2), "d");
    EXPECT_EQ(notAList.text(), "");
    EXPECT_EQ(grid.item(1, 0)->text(), "changed");
    // The grid has an item at row 3, column 2 after the drain, outside its first size.
    EXPECT_EQ(grid.item(3, 2)->text(), "beyond");
    EXPECT_EQ(panel.text(), QStringLiteral("Подключено"));
}

// A message is shown only after everything queued before it has been applied, and the drain waits
// for it.
TEST(OutArray, MessageBoxHoldsTheDrainUntilAnswered)
{
    QLabel label;
    QPlainTextEdit memo;
    QWidget parent;
    TOutArray out;
    QStringList seen;
    int nested = -1;
    // The hook records the title, the text and what is on screen when each message is shown, then
    // tries a nested drain.
    HookGuard hook([&](QWidget *p, const QString &title, const QString &text) {
        EXPECT_EQ(p, &parent);
        seen << title + "|" + text + "|" + label.text() + "|" + MemoLines(memo).join(',');
        // The nested call returns 0, so a drain started from inside a message does not take
        // elements from the queue.
        nested = out.Drain(&parent, "T3config");
    });
    out.PutText(&label, "before");
    out.PutMemoLine(&memo, "m1", false);
    out.PutMessage(QStringLiteral("Ошибка связи"));
    out.PutText(&label, "after");
    out.PutMemoLine(&memo, "m2", false);
    out.PutMessage("second");
    out.PutMemoLine(&memo, "m3", false);
    // The title passed to Drain is the one the hook receives.
    EXPECT_EQ(out.Drain(&parent, "T3config"), 7);
    // Everything queued before a message is on screen when it shows.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("T3config|Ошибка связи|before|m1"),
                                 "T3config|second|after|m1,m2"}));
    EXPECT_EQ(MemoLines(memo), (QStringList{"m1", "m2", "m3"}));
    // nested holds the value from the second message's nested drain.
    EXPECT_EQ(nested, 0);
}

// A target that refuses the text, a deleted target, a bad colour and a null target are each
// skipped without stopping the drain.
TEST(OutArray, FailingOrVanishedTargetsAreSkipped)
{
    QSpinBox spin;
    QLabel label;
    // Deleted after its element is queued, before the drain.
    auto *gone = new QLabel;
    TOutArray out;
    out.PutText(&spin, "not a number");
    out.PutText(gone, "x");
    out.PutLabelColor(&label, "no colour");
    out.PutGridCell(nullptr, "x", 0, 0);
    out.PutText(&label, "still applied");
    delete gone;
    // All five elements are counted, and the last one is still applied.
    EXPECT_EQ(out.Drain(nullptr, "T3config"), 5);
    EXPECT_EQ(label.text(), "still applied");
    EXPECT_EQ(spin.value(), 0);
}

// Lines from TLogMemoWriter begin with the local date and time.
TEST(OutArray, MemoLinesCarryTheLocalTimeStamp)
{
    QPlainTextEdit memo;
    TOutArray out;
    // The writer sends its lines to the memo through this queue.
    TLogMemoWriter log(&memo, &out);
    log.WriteLine("#Modem<-: AT\r\n");
    // The line given true as its first flag still appears as the memo's second line.
    out.PutMemoLine(&memo, "hidden", true, false);
    // With false as its first flag the line arrives without a time stamp.
    out.PutMemoLine(&memo, "plain", false, true);
    out.Drain(nullptr, "T3config");
    const QStringList lines = MemoLines(memo);
    ASSERT_EQ(lines.size(), 3); // the CR LF of the logged command ends its own line
    // The system's short date layout, with Russian month names whatever its language.
    const QString date =
        QLocale(QLocale::Russian, QLocale::Russia)
            .toString(QDate::currentDate(), QLocale::system().dateFormat(QLocale::ShortFormat));
    // The date uses the system's short date format but Russian month names.
    EXPECT_TRUE(lines[0].startsWith(date + " ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" #Modem<-: AT")) << lines[0].toStdString();
    // Date, blank, time with seconds, blank, text.
    const QString time = lines[0].mid(date.size() + 1).section(' ', 0, 0);
    EXPECT_EQ(time.count(':'), 2) << time.toStdString();
    EXPECT_EQ(lines[2], "plain");
}

} // namespace
