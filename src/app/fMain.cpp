/*
 * Builds the configuration tool's main window: a menu bar, a toolbar whose icons are painted in
 * code, a tree of settings pages beside a pane that holds the pages, a message memo, and a status
 * bar with panels. FormCreate creates the pages, loads them from current.ini in the program
 * folder, embeds them, starts a 50 ms timer that drains the output queue m_out, and then creates
 * the session. FormDestroy, called from the destructor, ends any update and the session, hands
 * pending fields back to the pages, saves the pages to current.ini and frees them. Each tree node
 * stores a state index, and PageForStateIndex maps it to a page; ShowPage and SyncTree keep the
 * selected node and the shown page in step. An application-wide event filter keeps editing keys
 * inside text fields, sizes the pages and splitters, and makes any page that becomes visible the
 * current page.
 */
#include "app/fMain.h"

#include "app/AccessibleNames.h"

#include "history/fGPS.h"
#include "history/fHistory.h"
#include "pages/fCommon.h"
#include "pages/fEvents.h"
#include "pages/fFlags.h"
#include "pages/fGPRS.h"
#include "pages/fIn.h"
#include "pages/fPhones.h"
#include "platform/Cp1251.h"
#include "platform/DateText.h"
#include "platform/IniFile.h"
#include "platform/LastFolder.h"
#include "platform/ProgramDir.h"
#include "session/Controller.h"
#include "session/OutArray.h"
#include "session/Session.h"
#include "update/FileUpdateView.h"
#include "update/UpdateThread.h"
#include "update/fUpdateIns.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

// kCaption is the window title. kAppTitle is the title of warning boxes and is also passed to the
// output queue when it is drained.
const char *const TformMain::kCaption = "Программа настройки Trevalo-3 v 2.0.032";
const char *const TformMain::kAppTitle = "T3config";

namespace
{

// The client area is 1130 by 646 pixels. RestorePlacement adds the menu bar's height to this size
// when no usable saved placement exists.
constexpr int kClientWidth = 1130;
constexpr int kClientHeight = 646;
// Height given to the page area at the first layout; the memo gets whatever is left below it.
constexpr int kPageAreaHeight = 496;
constexpr int kTreePercent = 16;
constexpr int kMemoButtonsWidth = 88;
// Data role under which each tree node stores the state index that PageForStateIndex turns into a
// page.
constexpr int kNodeStateRole = Qt::UserRole + 1;
const char kPlacementSection[] = "formMainFormState";

// ---- toolbar images, drawn here so no binary files are kept ----

enum class TIconKind { Connect, Disconnect, Read, ReadAll, Write, WriteAll, Default, DefaultAll };

// Draws a page with its top-right corner folded at 30% of the width and three ruled lines. The
// lines sit at 0.28 + 0.18·i of the height, that is at 46%, 64% and 82%.
void drawSheet(QPainter &p, QRectF r)
{
    QPainterPath path;
    const qreal fold = r.width() * 0.3;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(QColor(70, 80, 95), 1.0));
    p.setBrush(QColor(250, 250, 245));
    p.drawPath(path);
    p.setPen(QPen(QColor(150, 160, 175), 1.0));
    for (int i = 1; i <= 3; ++i) {
        const qreal y = r.top() + r.height() * (0.28 + 0.18 * i);
        p.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
    }
}

// In the "many" form, three 13×16 sheets step 3 units down and left, and the last one drawn ends
// up in front. Otherwise a single larger 14×19 sheet is drawn.
void drawSheets(QPainter &p, bool many)
{
    if (many) {
        drawSheet(p, QRectF(7.5, 1.5, 13, 16));
        drawSheet(p, QRectF(4.5, 4.5, 13, 16));
    }
    drawSheet(p, many ? QRectF(1.5, 7.5, 13, 16) : QRectF(3.5, 2.5, 14, 19));
}

// d is the unit vector along the shaft and n is perpendicular to it. The head's tip lies 2.5 units
// beyond `to`, and its base lies 3.5 units back with a half-width of 4. The callers draw vertical
// arrows: the read arrow points down, from y 8 to 19, and the write arrow points up, from 20 to 9.
void drawArrow(QPainter &p, QPointF from, QPointF to, const QColor &c)
{
    p.setPen(QPen(c, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF n(-d.y(), d.x());
    p.setBrush(c);
    p.setPen(QPen(c, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF({to + d * 2.5, to - d * 3.5 + n * 4.0, to - d * 3.5 - n * 4.0}));
}

// When joined, both halves are green and touch. When apart, both are grey, each half moves 3 units
// outward, and a red slash crosses the gap; the cable stubs at x 0.5 and 23.5 stay where they are.
void drawPlug(QPainter &p, bool joined)
{
    const QColor body = joined ? QColor(40, 140, 60) : QColor(120, 120, 120);
    const qreal gap = joined ? 0 : 3;
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    p.setBrush(body);
    // Left half: body and two prongs.
    p.drawRoundedRect(QRectF(2.5 - gap, 7.5, 7, 9), 2, 2);
    p.setBrush(QColor(200, 170, 60));
    p.drawRect(QRectF(9.5 - gap, 9, 3.5, 1.8));
    p.drawRect(QRectF(9.5 - gap, 13.2, 3.5, 1.8));
    // Right half: socket.
    p.setBrush(body);
    p.drawRoundedRect(QRectF(13 + gap, 7.5, 8.5, 9), 2, 2);
    p.setPen(QPen(QColor(40, 40, 40), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.5, 12), QPointF(2.5 - gap, 12));
    p.drawLine(QPointF(21.5 + gap, 12), QPointF(23.5, 12));
    if (!joined) {
        p.setPen(QPen(QColor(210, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 3), QPointF(16, 21));
    }
}

// Qt gives arc angles in sixteenths of a degree, so this draws 270° counter-clockwise starting
// from 100°. The arrow head is placed just left of the circle's top.
void drawReset(QPainter &p, QPointF c)
{
    const QColor col(40, 110, 200);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(col, 2.4, Qt::SolidLine, Qt::RoundCap));
    const QRectF r(c.x() - 5.5, c.y() - 5.5, 11, 11);
    p.drawArc(r, 100 * 16, 270 * 16);
    p.setBrush(col);
    p.setPen(QPen(col, 1.0));
    const QPointF tip(c.x() - 1, c.y() - 5.5);
    p.drawPolygon(
        QPolygonF({tip + QPointF(-4, -3.5), tip + QPointF(2.5, 0), tip + QPointF(-4, 3.5)}));
}

// Everything is drawn on a 24-unit grid scaled to the pixmap. A size of 48 therefore gives the
// same picture at twice the resolution.
QPixmap drawIcon(TIconKind kind, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);
    const QColor readColour(30, 100, 210);
    const QColor writeColour(220, 120, 20);
    switch (kind) {
    case TIconKind::Connect:
        drawPlug(p, true);
        break;
    case TIconKind::Disconnect:
        drawPlug(p, false);
        break;
    case TIconKind::Read:
    case TIconKind::ReadAll:
        drawSheets(p, kind == TIconKind::ReadAll);
        drawArrow(p, QPointF(18, 8), QPointF(18, 19), readColour);
        break;
    case TIconKind::Write:
    case TIconKind::WriteAll:
        drawSheets(p, kind == TIconKind::WriteAll);
        drawArrow(p, QPointF(18, 20), QPointF(18, 9), writeColour);
        break;
    case TIconKind::Default:
    case TIconKind::DefaultAll:
        drawSheets(p, kind == TIconKind::DefaultAll);
        drawReset(p, QPointF(16.5, 16.5));
        break;
    }
    return pm;
}

// Adding both the 24- and 48-pixel pixmaps lets QIcon choose the sharper one on high-density
// screens.
QIcon toolIcon(TIconKind kind)
{
    QIcon icon;
    icon.addPixmap(drawIcon(kind, 24));
    icon.addPixmap(drawIcon(kind, 48));
    return icon;
}

// A text field that may take the editing keys away from menu shortcuts.
bool isTextField(QObject *o)
{
    // Any line edit, spin box or text editor counts as a text field. A combo box counts only when
    // it is editable, so a read-only combo leaves the shortcuts to the menus.
    if (qobject_cast<QLineEdit *>(o) || qobject_cast<QAbstractSpinBox *>(o) ||
        qobject_cast<QPlainTextEdit *>(o) || qobject_cast<QTextEdit *>(o))
        return true;
    auto *combo = qobject_cast<QComboBox *>(o);
    return combo && combo->isEditable();
}

// A status bar text that never widens the window: cut with "…" to the room
// it has (the tool tip and the accessible text keep it whole).
class TElidedLabel : public TValueLabel
{
  public:
    // The Ignored horizontal policy and a zero minimum width let the layout give this label only
    // the room that is left, whatever the length of its text.
    TElidedLabel(const QString &what, QWidget *parent) : TValueLabel(QString(), what, parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }

  protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The label's margin is removed from both sides, so the "…" ends where ordinary label text
        // would end.
        const QRect r = contentsRect().adjusted(margin(), 0, -margin(), 0);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }
};

bool isEditingKey(QKeyEvent *e)
{
    // Matching standard key sequences follows the platform's bindings for copy, cut, paste and
    // select-all instead of fixed key codes.
    return e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut) ||
           e->matches(QKeySequence::Paste) || e->matches(QKeySequence::SelectAll);
}

} // namespace

TformMain::TformMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("formMain"));
    setWindowTitle(QString::fromUtf8(kCaption));
    // Fixed now, so a file dialog that changes the working directory later
    // does not move the placement file.
    m_windowsIni = QDir::current().absoluteFilePath(QStringLiteral("windows.ini"));

    // The order matters. CreateMenus adds the toolbar's actions, so the actions must exist first.
    // FormCreate needs PagePane, tv1, mnuUpdate, RzProgressBar1 and Timer1. RestorePlacement
    // measures the finished menu bar.
    CreateActions();
    CreateMenus();
    CreateToolBar();
    CreateCentral();
    CreateStatusBar();
    FormCreate();
    RestorePlacement();

    // Menu shortcuts must not take Ctrl+C/X/V/A from a focused text field.
    qApp->installEventFilter(this);
}

// The filter is removed before the teardown, so no event reaches a window whose pages are already
// deleted. FormDestroy's m_destroyed guard makes any second call do nothing.
TformMain::~TformMain()
{
    qApp->removeEventFilter(this);
    FormDestroy();
}

// ---- construction ----

void TformMain::CreateActions()
{
    // Each toolbar action gets the painted icon, and its tool tip is the same text as its label.
    // The two "defaults" buttons share the slots N1Click and N2Click with the menu items N1 and
    // N2.
    auto makeTool = [this](const char *name, const QString &hint, TIconKind icon, bool enabled,
                           void (TformMain::*slot)()) {
        auto *a = new QAction(toolIcon(icon), hint, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    tbtnConnect = makeTool("tbtnConnect", QStringLiteral("Подключиться"), TIconKind::Connect, true,
                           &TformMain::tbtnConnectClick);
    tbtnDisconnect = makeTool("tbtnDisconnect", QStringLiteral("Отключиться"),
                              TIconKind::Disconnect, false, &TformMain::tbtnDisconnectClick);
    tbtnRead = makeTool("tbtnRead", QStringLiteral("Прочитать настройки с данной страницы"),
                        TIconKind::Read, false, &TformMain::tbtnReadClick);
    tbtnReadAll = makeTool("tbtnReadAll", QStringLiteral("Прочитать все настройки"),
                           TIconKind::ReadAll, false, &TformMain::tbtnReadAllClick);
    tbtnWrite = makeTool("tbtnWrite", QStringLiteral("Записать настройки с данной страницы"),
                         TIconKind::Write, false, &TformMain::tbtnWriteClick);
    tbtnWriteAll = makeTool("tbtnWriteAll", QStringLiteral("Записать все настройки"),
                            TIconKind::WriteAll, false, &TformMain::tbtnWriteAllClick);
    tbtnDefault =
        makeTool("tbtnDefault", QStringLiteral("Настройки по умолчанию на данной странице"),
                 TIconKind::Default, false, &TformMain::N1Click);
    tbtnDefaultAll = makeTool("tbtnDefaultAll", QStringLiteral("Все настройки по умолчанию"),
                              TIconKind::DefaultAll, false, &TformMain::N2Click);
}

void TformMain::CreateMenus()
{
    auto makeMenu = [this](const char *name, const QString &title) {
        QMenu *m = menuBar()->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // An empty key sequence leaves the item without a shortcut. A null slot leaves it unconnected,
    // as with the two debug items.
    auto makeItem = [this](QMenu *menu, const char *name, const QString &text,
                           const QKeySequence &key, bool enabled, void (TformMain::*slot)()) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setEnabled(enabled);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };

    mnuFile = makeMenu("mnuFile", QStringLiteral("Файл"));
    // Ctrl+X exits and Ctrl+C connects. This is why eventFilter hands these keys back to a focused
    // text field.
    mnuExit = makeItem(mnuFile, "mnuExit", QStringLiteral("Выход"),
                       QKeySequence(QStringLiteral("Ctrl+X")), true, &TformMain::mnuExitClick);

    mnuConnections = makeMenu("mnuConnections", QStringLiteral("Соединение"));
    mnuConnect =
        makeItem(mnuConnections, "mnuConnect", QStringLiteral("Подключиться"),
                 QKeySequence(QStringLiteral("Ctrl+C")), true, &TformMain::tbtnConnectClick);
    mnuDisconnect =
        makeItem(mnuConnections, "mnuDisconnect", QStringLiteral("Отключиться"),
                 QKeySequence(QStringLiteral("Ctrl+D")), false, &TformMain::tbtnDisconnectClick);

    mnuUpdate = makeMenu("mnuUpdate", QStringLiteral("Панель"));
    // The firmware update item and its menu stay hidden unless FormCreate finds service mode in
    // current.ini.
    N4 = makeItem(mnuUpdate, "N4", QStringLiteral("Обновить версию прошивки"), {}, true,
                  &TformMain::N4Click);
    N4->setVisible(false);
    mnuUpdate->menuAction()->setVisible(false);

    mnuProperties = makeMenu("mnuProperties", QStringLiteral("Настройки"));
    mnuSave = makeItem(mnuProperties, "mnuSave", QStringLiteral("Сохранить"),
                       QKeySequence(QStringLiteral("Ctrl+S")), true, &TformMain::mnuSaveClick);
    mnuLoad = makeItem(mnuProperties, "mnuLoad", QStringLiteral("Загрузить"),
                       QKeySequence(QStringLiteral("Ctrl+L")), true, &TformMain::mnuLoadClick);
    mnuProperties->addSeparator();
    // The toolbar takes no focus; the same actions here reach reading and
    // writing from the keyboard, and share the toolbar's enabled states.
    const struct {
        QAction *action;
        const char *key;
    } exchange[] = {{tbtnRead, "Ctrl+R"},
                    {tbtnReadAll, "Ctrl+Shift+R"},
                    {tbtnWrite, "Ctrl+W"},
                    {tbtnWriteAll, "Ctrl+Shift+W"}};
    // The same QAction objects are placed in this menu, so a shortcut set here also works for the
    // toolbar button. Disabling the button also disables the menu item.
    for (const auto &e : exchange) {
        e.action->setShortcut(QKeySequence(QString::fromLatin1(e.key)));
        mnuProperties->addAction(e.action);
    }
    mnuProperties->addSeparator();
    N1 = makeItem(mnuProperties, "N1", QStringLiteral("Настройки по умолчанию на данной странице"),
                  {}, false, &TformMain::N1Click);
    N2 = makeItem(mnuProperties, "N2", QStringLiteral("Все настройки по умолчанию"), {}, false,
                  &TformMain::N2Click);

    // Kept for its place in the menu bar; its items do nothing and it stays hidden.
    mnuDebug = makeMenu("mnuDebug", QStringLiteral("Отладка"));
    mnuMemo = makeItem(mnuDebug, "mnuMemo", QStringLiteral("Показать отладочные сообщения"), {},
                       true, nullptr);
    mnuLog = makeItem(mnuDebug, "mnuLog", QStringLiteral("Записывать информацию в лог файл"), {},
                      true, nullptr);
    mnuDebug->menuAction()->setVisible(false);

    mnuHelp = makeMenu("mnuHelp", QStringLiteral("Помощь"));
    mnuAbout = makeItem(mnuHelp, "mnuAbout", QStringLiteral("О программе"),
                        QKeySequence(Qt::Key_F1), true, &TformMain::mnuAboutClick);
}

void TformMain::CreateToolBar()
{
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // The toolbar cannot be moved, floated or hidden. Its toggle action is disabled and its
    // context menu is suppressed, so no menu can offer to hide it.
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->toggleViewAction()->setEnabled(false);
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->setIconSize(QSize(24, 24));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->addAction(tbtnConnect);
    ToolBar1->addAction(tbtnDisconnect);
    ToolBar1->addSeparator();
    ToolBar1->addAction(tbtnRead);
    ToolBar1->addAction(tbtnReadAll);
    ToolBar1->addSeparator();
    ToolBar1->addAction(tbtnWrite);
    ToolBar1->addAction(tbtnWriteAll);
    ToolBar1->addSeparator();
    ToolBar1->addAction(tbtnDefault);
    ToolBar1->addAction(tbtnDefaultAll);
    // The buttons carry the action names, so tests and the queue can find them.
    for (QAction *a : ToolBar1->actions())
        if (QWidget *w = ToolBar1->widgetForAction(a); w && !a->isSeparator())
            w->setObjectName(a->objectName() + QStringLiteral("Button"));
}

void TformMain::CreateCentral()
{
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither splitter lets the user drag a pane down to zero size.
    Splitter1->setChildrenCollapsible(false);

    Splitter2 = new QSplitter(Qt::Horizontal, Splitter1);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);

    tv1 = new QTreeWidget(Splitter2);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setAccessibleName(QStringLiteral("Страницы настроек"));
    tv1->setHeaderHidden(true);
    tv1->setRootIsDecorated(false);
    tv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The nodes carry state indices 0 to 5. Index 6, the GPS page, is added only by
    // SetGpsNodeShown. The tree order differs from the order of m_pages.
    const struct {
        const char *text;
        int index;
    } nodes[] = {{"Общие", 0}, {"GPRS", 1},    {"Настройка событий, выходов", 2},
                 {"Флаги", 3}, {"История", 4}, {"Инженерные номера", 5}};
    for (const auto &n : nodes) {
        auto *item = new QTreeWidgetItem(tv1, QStringList(QString::fromUtf8(n.text)));
        item->setData(0, kNodeStateRole, n.index);
        // The tree is narrow; a long caption is shown whole on hover.
        item->setToolTip(0, QString::fromUtf8(n.text));
    }
    // A node chosen by the user shows its page. SyncTree changes the current node with signals
    // blocked, so that change does not come back here.
    connect(tv1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { tv1Change(current); });

    PagePane = new QWidget(Splitter2);
    PagePane->setObjectName(QStringLiteral("PagePane"));
    // The filter on PagePane resizes every page to the pane. The filter on Splitter2 keeps the
    // tree's share of the width.
    PagePane->installEventFilter(this);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->installEventFilter(this);

    auto *memoArea = new QWidget(Splitter1);
    memoArea->setObjectName(QStringLiteral("MemoArea"));
    auto *memoLayout = new QHBoxLayout(memoArea);
    memoLayout->setContentsMargins(0, 0, 0, 0);
    memoLayout->setSpacing(0);
    Memo1 = new QPlainTextEdit(memoArea);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Сообщения"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    {
        // The memo takes its background and text colours from the palette's tool tip colours.
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
        Memo1->setPalette(p);
    }
    memoLayout->addWidget(Memo1, 1);

    auto *buttons = new QWidget(memoArea);
    buttons->setObjectName(QStringLiteral("MemoButtons"));
    buttons->setFixedWidth(kMemoButtonsWidth);
    auto *bl = new QVBoxLayout(buttons);
    bl->setContentsMargins(6, 4, 6, 4);
    RzBitBtn1 = new QPushButton(QStringLiteral("Очистить"), buttons);
    RzBitBtn1->setObjectName(QStringLiteral("RzBitBtn1"));
    RzButton1 = new QPushButton(QStringLiteral("Сохранить"), buttons);
    RzButton1->setObjectName(QStringLiteral("RzButton1"));
    bl->addWidget(RzBitBtn1);
    bl->addWidget(RzButton1);
    bl->addStretch(1);
    memoLayout->addWidget(buttons);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TformMain::RzBitBtn1Click);
    connect(RzButton1, &QPushButton::clicked, this, &TformMain::RzButton1Click);

    // The pages take what the window gains; the memo keeps its height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->installEventFilter(this);
    setCentralWidget(Splitter1);

    // The output queue is polled every 50 ms, twenty times a second. FormCreate starts the timer
    // once the pages exist.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TformMain::Timer1Timer);
}

void TformMain::CreateStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    const struct {
        int width;
        bool centred;
        const char *text;
        const char *accessible;
    } panels[] = {{60, true, "Com-порт:", "Com-порт"},
                  {80, false, "Телефон:", "Телефон"},
                  {120, true, "Версия прошивки:", "Версия прошивки"},
                  {100, false, "", "Флэш-память"},
                  {200, false, "", "Ход перепрошивки"}};
    // The five panels keep at least their designed widths. The elided message label is added last
    // with a stretch of 1, so it takes the remaining width.
    for (int i = 0; i < 5; ++i) {
        auto *l = new TValueLabel(QString::fromUtf8(panels[i].text),
                                  QString::fromUtf8(panels[i].accessible), StatusBar1);
        l->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // At least the designed width; longer texts (device paths are longer
        // than "COM1:") widen the panel instead of being cut.
        l->setMinimumWidth(panels[i].width);
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setAlignment((panels[i].centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        StatusBar1->addWidget(l);
        StatusPanels[i] = l;
    }
    StatusMessage = new TElidedLabel(QStringLiteral("Сообщение"), StatusBar1);
    StatusMessage->setObjectName(QStringLiteral("StatusMessage"));
    StatusBar1->addWidget(StatusMessage, 1);
    // Over panel 4: inside it, one pixel below its top edge.
    QLabel *host = StatusPanels[4];
    // Panel 4 is fixed at 200 pixels and holds the progress bar. The bar stays hidden unless
    // FormCreate finds service mode.
    host->setFixedWidth(200);
    auto *hl = new QHBoxLayout(host);
    hl->setContentsMargins(0, 1, 4, 0);
    RzProgressBar1 = new QProgressBar(host);
    RzProgressBar1->setObjectName(QStringLiteral("RzProgressBar1"));
    RzProgressBar1->setAccessibleName(QStringLiteral("Ход перепрошивки"));
    RzProgressBar1->setRange(0, 100);
    RzProgressBar1->setValue(0);
    hl->addWidget(RzProgressBar1);
    RzProgressBar1->setVisible(false);
}

// ---- start-up and shut-down ----

void TformMain::FormCreate()
{
    Resume.Reset();
    m_out = std::make_unique<TOutArray>();

    // Every page is created as a child of PagePane. m_pages fixes the order in which pages are
    // loaded, saved, embedded and reset to defaults.
    formCommon = new TformCommon(PagePane);
    formGPRS = new TformGPRS(PagePane);
    formGPS = new TformGPS(PagePane);
    formEvents = new TformEvents(PagePane);
    formFlags = new TformFlags(PagePane);
    formHistory = new TformHistory(PagePane);
    formPhones = new TformPhones(PagePane);
    m_pages = {formCommon, formGPRS, formGPS, formEvents, formFlags, formHistory, formPhones};
    // The Events page follows the GPRS switch, also while the pages load.
    formEvents->AttachGprsPage(formGPRS);
    // The pages are hidden while they load from the ini file.
    for (TformIncl *page : m_pages)
        page->hide();

    {
        TIniFile ini(ProgramDir() + QStringLiteral("current.ini"));
        for (TformIncl *page : m_pages)
            page->LoadFromIni(ini);
        // Service mode is on only when the Update section's UpdatePanelVersion key holds exactly
        // the word compared here. Any other value, or no key at all, leaves the update menu and
        // the progress bar hidden.
        m_serviceMode =
            ini.ReadString(QStringLiteral("Update"), QStringLiteral("UpdatePanelVersion"),
                           QString()) == QLatin1String("qzmwxt");
    }
    if (m_serviceMode) {
        mnuUpdate->menuAction()->setVisible(true);
        N4->setVisible(true);
        RzProgressBar1->setVisible(true);
    }

    // EmbedPage shows every page at the pane's size. ShowPage then makes the Common page current,
    // and the loop after it hides the rest again.
    for (TformIncl *page : m_pages)
        EmbedPage(page);
    ShowPage(formCommon);
    // Only the current page stays shown, so the others cost no painting.
    for (TformIncl *page : m_pages)
        if (page != m_currentPage)
            page->hide();
    tv1->expandAll();
    // Pages raised by the output queue ("Show") become the current page.
    for (TformIncl *page : m_pages)
        page->installEventFilter(this);
    Timer1->start();
    // The session is created last, once the pages, the queue and the timer are in place.
    CreateSession();
}

void TformMain::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // The timer stops first so that no queue drain runs while the window is being taken apart.
    Timer1->stop();
    // The placement is stored while the window still has its final geometry.
    StorePlacement();

    // An update worker must end before the session it runs on is freed.
    AbortUpdates(true);
    // The session ends first: a read it cuts off gives the pages back what
    // they held, and only then are they saved. Whether a session exists
    // decides, not the button: it is disabled while a page is read or the
    // update window is open.
    if (m_session && m_session->Thread())
        tbtnDisconnectClick();
    // The session object is freed whether or not a disconnect ran above.
    m_session.reset();
    // What the worker queued is not shown any more (no message box may open
    // without its window); fields still waiting for a read get theirs back.
    for (TformIncl *page : m_pages)
        page->ReadEnded();
    // Nor will the queued end of a busy state take the hourglass away.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();

    {
        TIniFile ini(ProgramDir() + QStringLiteral("current.ini"));
        for (TformIncl *page : m_pages)
            page->SaveToIni(ini);
        // A failed save is reported through Warn. Warn gives the message box no parent when the
        // window is no longer visible.
        if (!ini.UpdateFile())
            Warn(QStringLiteral("Не удалось сохранить настройки в файл %1:\n%2")
                     .arg(QDir::toNativeSeparators(ini.FileName()), ini.ErrorString()));
    }

    // The queue is freed before the pages it may refer to are deleted.
    m_out.reset();
    m_currentPage = nullptr;
    // Each page loses the window's filter before it is deleted. The page pointers are then
    // cleared, so code that runs later finds no pages.
    for (TformIncl *page : m_pages) {
        page->removeEventFilter(this);
        delete page;
    }
    m_pages.clear();
    formCommon = nullptr;
    formGPRS = nullptr;
    formGPS = nullptr;
    formEvents = nullptr;
    formFlags = nullptr;
    formHistory = nullptr;
    formPhones = nullptr;
}

void TformMain::RestorePlacement()
{
    // The default rectangle is the client size plus the menu bar's height. It is used, centred on
    // the primary screen, when nothing usable was saved.
    const int menuHeight = menuBar()->sizeHint().height();
    QRect rect(0, 0, kClientWidth, kClientHeight + menuHeight);
    bool maximized = false;
    bool restored = false;
    {
        const TIniFile ini(m_windowsIni);
        const QString s = QString::fromLatin1(kPlacementSection);
        if (ini.ReadBool(s, QStringLiteral("Saved"), false)) {
            const int left = ini.ReadInteger(s, QStringLiteral("Left"), 0);
            const int top = ini.ReadInteger(s, QStringLiteral("Top"), 0);
            const int right = ini.ReadInteger(s, QStringLiteral("Right"), 0);
            const int bottom = ini.ReadInteger(s, QStringLiteral("Bottom"), 0);
            // StorePlacement writes Right and Bottom as left+width and top+height, one past the
            // last pixel, so 1 is subtracted here. For example, Left 100 with width 1130 is saved
            // as Right 1230; the corner becomes 1229, which gives the width 1130 back.
            const QRect saved(QPoint(left, top), QPoint(right - 1, bottom - 1));
            // Only a sensible rectangle that is still on a screen is used, so
            // a monitor taken away does not hide the window.
            bool onScreen = false;
            // The saved rectangle must overlap some screen's available area by at least 100×50
            // pixels. It must also be at least 200×150 pixels, otherwise the centred default is
            // kept.
            for (QScreen *screen : QGuiApplication::screens())
                if (screen->availableGeometry().intersected(saved).width() >= 100 &&
                    screen->availableGeometry().intersected(saved).height() >= 50)
                    onScreen = true;
            if (saved.width() >= 200 && saved.height() >= 150 && onScreen) {
                rect = saved;
                restored = true;
            }
            // The maximized flag is honoured even when the saved rectangle was rejected. The
            // window then maximizes from the default rectangle.
            maximized = ini.ReadBool(s, QStringLiteral("Maximized"), false);
        }
    }
    if (!restored) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen)
            rect.moveCenter(screen->availableGeometry().center());
    }
    setGeometry(rect);
    if (maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TformMain::StorePlacement()
{
    // The normal (not maximized) client rectangle, so restoring it gives back
    // exactly this window.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    TIniFile ini(m_windowsIni);
    const QString s = QString::fromLatin1(kPlacementSection);
    ini.WriteBool(s, QStringLiteral("Saved"), true);
    ini.WriteInteger(s, QStringLiteral("Left"), r.left());
    ini.WriteInteger(s, QStringLiteral("Top"), r.top());
    ini.WriteInteger(s, QStringLiteral("Right"), r.left() + r.width());
    ini.WriteInteger(s, QStringLiteral("Bottom"), r.top() + r.height());
    ini.WriteBool(s, QStringLiteral("Maximized"), isMaximized());
    // A failed write is ignored here. Only the placement is lost.
    ini.UpdateFile(); // a read-only working directory only costs the placement
}

// ---- pages ----

TformIncl *TformMain::PageForStateIndex(int index) const
{
    // Index 6 is the GPS page, whose node exists only while SetGpsNodeShown keeps it in the tree.
    // Any other index gives null, and callers skip null.
    switch (index) {
    case 0:
        return formCommon;
    case 1:
        return formGPRS;
    case 2:
        return formEvents;
    case 3:
        return formFlags;
    case 4:
        return formHistory;
    case 5:
        return formPhones;
    case 6:
        return formGPS;
    default:
        return nullptr;
    }
}

// Returns an empty string for a page that has no node in the tree, such as the GPS page while its
// node is removed.
QString TformMain::NodeText(const TformIncl *page) const
{
    for (int i = 0; i < tv1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = tv1->topLevelItem(i);
        if (PageForStateIndex(item->data(0, kNodeStateRole).toInt()) == page)
            return item->text(0);
    }
    return QString();
}

void TformMain::EmbedPage(TformIncl *page)
{
    if (!page)
        return;
    // A page whose parent has changed is moved back into the pane before it is sized.
    if (page->parentWidget() != PagePane)
        page->setParent(PagePane);
    page->setGeometry(PagePane->rect());
    page->show();
}

void TformMain::ShowPage(TformIncl *page)
{
    if (!page)
        return;
    // The page shown before is hidden, so only one page is shown at a time. raise puts the new
    // page in front in case another page was shown in the meantime.
    if (m_currentPage && m_currentPage != page)
        m_currentPage->hide();
    m_currentPage = page;
    page->setGeometry(PagePane->rect());
    page->show();
    page->raise();
    SyncTree(page);
}

void TformMain::SyncTree(TformIncl *page)
{
    // When no node maps to the page, the current node is cleared. The selection is cleared too, so
    // no stale node stays highlighted.
    QTreeWidgetItem *match = nullptr;
    for (int i = 0; i < tv1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tv1->topLevelItem(i);
        if (PageForStateIndex(item->data(0, kNodeStateRole).toInt()) == page)
            match = item;
    }
    if (tv1->currentItem() == match)
        return;
    // Signals are blocked, so setting the node does not reach tv1Change and call ShowPage again.
    // The explicit viewport update repaints the highlight.
    const QSignalBlocker block(tv1);
    tv1->setCurrentItem(match);
    if (!match)
        tv1->clearSelection();
    tv1->viewport()->update();
}

void TformMain::SetGpsNodeShown(bool shown, TController &c)
{
    // A count of seven nodes means the GPS node is present. It is added only when the count is not
    // seven, and it always goes at the end.
    constexpr int kGpsNodes = 7;
    if (shown) {
        if (tv1->topLevelItemCount() != kGpsNodes) {
            auto *item = new QTreeWidgetItem(tv1, QStringList(QStringLiteral("GPS фиксация")));
            item->setData(0, kNodeStateRole, 6);
            item->setToolTip(0, item->text(0));
        }
    } else if (tv1->topLevelItemCount() == kGpsNodes) {
        // The removal takes the last node, index 6, with signals blocked. The controller and a
        // queued "Show" then move the view to the Phones page; when that Show is drained,
        // eventFilter makes Phones the current page.
        const QSignalBlocker block(tv1);
        delete tv1->takeTopLevelItem(kGpsNodes - 1);
        c.SetCurrentPage(formPhones);
        m_out->PutText(formPhones, QStringLiteral("Show"));
    }
}

void TformMain::tv1Change(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // A node without a state index, or with one that maps to no page, changes nothing.
    const QVariant v = node->data(0, kNodeStateRole);
    if (TformIncl *page = v.isValid() ? PageForStateIndex(v.toInt()) : nullptr)
        ShowPage(page);
}

// ---- controls states ----

namespace
{
QList<QAction *> lockedActions(const TformMain &w)
{
    // Thirteen actions are listed. tbtnConnect is not among them, but disabling the Connections
    // menu takes its menu item away. Unlocking enables all thirteen, including N4, which stays
    // hidden outside service mode.
    return {w.tbtnDisconnect,
            w.tbtnDefault,
            w.tbtnDefaultAll,
            w.tbtnRead,
            w.tbtnWrite,
            w.tbtnReadAll,
            w.tbtnWriteAll,
            w.mnuFile->menuAction(),
            w.mnuConnections->menuAction(),
            w.mnuProperties->menuAction(),
            w.mnuHelp->menuAction(),
            w.mnuUpdate->menuAction(),
            w.N4};
}
} // namespace

void TformMain::LockControls()
{
    tv1->setEnabled(false);
    for (QAction *a : lockedActions(*this))
        a->setEnabled(false);
}

void TformMain::UnlockControls()
{
    tv1->setEnabled(true);
    for (QAction *a : lockedActions(*this))
        a->setEnabled(true);
}

void TformMain::ShowStatusMessage(const QString &text)
{
    // The label shows the text cut to fit, so the tool tip carries the whole message.
    StatusMessage->setText(text);
    StatusMessage->setToolTip(text);
}

// ---- output queue ----

void TformMain::DrainOutput()
{
    if (m_out)
        m_out->Drain(this, QString::fromLatin1(kAppTitle));
}

// The timer keeps running through a drain: a modal window opened by a click
// served meanwhile (the progress window) must still see the queue drained.
void TformMain::Timer1Timer()
{
    // The queue is drained only when Peek reports something waiting, so idle ticks do no work.
    if (m_out && m_out->Peek() != 0)
        DrainOutput();
}

// ---- defaults ----

void TformMain::N1Click()
{
    // Only the current page is reset. With no current page, nothing happens.
    if (m_currentPage)
        m_currentPage->SetDefaults();
}

void TformMain::N2Click()
{
    for (TformIncl *page : m_pages)
        page->SetDefaults();
}

// ---- settings files ----

bool TformMain::SaveSettingsFile(const QString &path)
{
    // Every page writes its settings into the one file. A write failure is reported and gives
    // false.
    TIniFile ini(path);
    for (TformIncl *page : m_pages)
        page->SaveToIni(ini);
    if (ini.UpdateFile())
        return true;
    Warn(QStringLiteral("Не удалось записать файл настроек %1:\n%2")
             .arg(QDir::toNativeSeparators(path), ini.ErrorString()));
    return false;
}

bool TformMain::LoadSettingsFile(const QString &path)
{
    TIniFile ini(path);
    // A file that holds no page's settings is refused with a warning, and no page changes.
    // Otherwise only the pages whose settings the file holds load from it, and the rest keep their
    // values.
    if (!HoldsPageSettings(ini, m_pages)) {
        Warn(NoPageSettingsText(path));
        return false;
    }
    for (TformIncl *page : m_pages)
        if (HoldsPageSettings(ini, page))
            page->LoadFromIni(ini);
    return true;
}

void TformMain::mnuSaveClick()
{
    TFileDialogRequest r;
    r.save = true;
    r.folderKind = folderkind::Settings;
    // The settings dialog opens in the folder last used for settings, or in the program folder
    // when none was remembered.
    r.directory = LastFolder(r.folderKind, ProgramDir());
    r.filter = QStringLiteral("Файл настроек(*.ini)");
    r.defaultSuffix = QStringLiteral("ini");
    const QString path = AskFile(r);
    if (!path.isEmpty())
        SaveSettingsFile(path);
}

void TformMain::mnuLoadClick()
{
    TFileDialogRequest r;
    r.save = false;
    r.folderKind = folderkind::Settings;
    r.directory = LastFolder(r.folderKind, ProgramDir());
    r.filter = QStringLiteral("Файл настроек (*.ini);;Все файлы (*)");
    const QString path = AskFile(r);
    if (!path.isEmpty())
        LoadSettingsFile(path);
}

void TformMain::mnuExitClick()
{
    close();
}

// ---- memo ----

void TformMain::RzBitBtn1Click()
{
    Memo1->clear();
}

bool TformMain::SaveMemoFile(const QString &path)
{
    QByteArray bytes;
    const QString text = Memo1->toPlainText();
    // A memo with a single empty block gives an empty file. Otherwise each line is written in
    // Windows-1251 and ends with CRLF, so "a\nb" becomes "a\r\nb\r\n".
    if (!text.isEmpty() || Memo1->document()->blockCount() > 1) {
        for (const QString &line : text.split(QLatin1Char('\n')))
            bytes += cp1251::fromUnicode(line) + "\r\n";
    }
    QString error;
    if (WriteFileAtomically(path, bytes, &error))
        return true;
    Warn(QStringLiteral("Не удалось записать файл %1:\n%2")
             .arg(QDir::toNativeSeparators(path), error));
    return false;
}

void TformMain::RzButton1Click()
{
    TFileDialogRequest r;
    r.save = true;
    r.folderKind = folderkind::Memo;
    // Unlike settings files, a memo file starts in the current directory when no folder was
    // remembered. The suggested name carries the current date and time.
    r.directory = LastFolder(r.folderKind, QDir::currentPath());
    r.filter = QStringLiteral("Text Files (*.txt)");
    r.defaultSuffix = QStringLiteral("txt");
    r.fileName = QStringLiteral("Сообщения ") +
                 datetext::ForFileName(QDateTime::currentDateTime()) + QStringLiteral(".txt");
    const QString path = AskFile(r);
    if (!path.isEmpty())
        SaveMemoFile(path);
}

// ---- helpers ----

QString TformMain::AskFile(const TFileDialogRequest &request)
{
    // FileDialogHook, when set, answers instead of the real dialog. The folder of the answer is
    // remembered under the request's folder kind.
    const QString chosen = FileDialogHook ? FileDialogHook(request) : ShowFileDialog(request);
    if (!request.folderKind.isEmpty())
        RememberFolder(request.folderKind, chosen);
    return chosen;
}

QString TformMain::ShowFileDialog(const TFileDialogRequest &request)
{
    QFileDialog dialog(this);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(request.filter);
    if (!request.directory.isEmpty())
        dialog.setDirectory(request.directory);
    if (!request.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A cancelled dialog, or one with no file selected, returns an empty path. The callers treat
    // an empty path as "do nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TformMain::Warn(const QString &text)
{
    if (WarningHook) {
        WarningHook(text);
        return;
    }
    // When the window is not visible the box has no parent, so a warning raised during shutdown
    // still appears.
    QMessageBox::warning(isVisible() ? this : nullptr, QString::fromLatin1(kAppTitle), text);
}

// ---- events ----

bool TformMain::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepting the ShortcutOverride sends the key to the text field as a normal key press.
        // Without this, Ctrl+C in a field would connect and Ctrl+X would exit.
        if (isTextField(watched) && isEditingKey(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
        break;
    case QEvent::Resize:
        if (watched == PagePane) {
            for (TformIncl *page : m_pages)
                page->setGeometry(PagePane->rect());
        } else if (watched == Splitter2) {
            // The tree keeps its share of the width when the window is resized.
            const int total = Splitter2->width();
            // The tree gets 16% of the width, rounded down. At a width of 1130 that is 180 pixels
            // for the tree and 950 for the pages.
            const int tree = total * kTreePercent / 100;
            Splitter2->setSizes({tree, total - tree});
        } else if (watched == Splitter1 && !m_initialLayoutDone &&
                   Splitter1->height() > kPageAreaHeight) {
            // The memo gets the rest; later the pages take what the window gains.
            Splitter1->setSizes({kPageAreaHeight,
                                 Splitter1->height() - kPageAreaHeight - Splitter1->handleWidth()});
            // This runs once, at the first resize taller than 496 pixels. For example, a height of
            // 600 with a 5-pixel handle gives the pages 496 and the memo 99; after that, the
            // stretch factors give later growth to the pages.
            m_initialLayoutDone = true;
        }
        break;
    case QEvent::Show:
        // A page shown by anything else, such as a queued "Show", becomes the current page. Only
        // pages still in m_pages count.
        if (auto *page = qobject_cast<TformIncl *>(watched);
            page && page != m_currentPage && m_pages.contains(page))
            ShowPage(page);
        break;
    default:
        break;
    }
    // Events are never swallowed here except the ShortcutOverride above. Everything else continues
    // to the base filter and its target.
    return QMainWindow::eventFilter(watched, event);
}
