#pragma once
#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

// Elements of the output queue. Targets are held weakly: a control destroyed
// before the drain is skipped instead of being touched.
class TOutElement
{
  public:
    explicit TOutElement(std::uint8_t kind) : kind(kind) {}
    virtual ~TOutElement() = default;
    std::uint8_t kind;
};

// Kind 1: append a line to a memo (QPlainTextEdit).
class TMemoOut : public TOutElement
{
  public:
    TMemoOut(QObject *memo, const QString &text, bool show)
        : TOutElement(1), memo(memo), text(text), show(show)
    {
    }
    QPointer<QObject> memo;
    QString text;
    bool show;
};

// Kind 2 (ApplyText) and kind 11 (ApplyColor).
class TControlOut : public TOutElement
{
  public:
    TControlOut(std::uint8_t kind, QObject *control, const QString &text)
        : TOutElement(kind), control(control), text(text)
    {
    }
    QPointer<QObject> control;
    QString text;
};

// Kind 3: ApplyComponent.
class TCompOut : public TOutElement
{
  public:
    TCompOut(QObject *component, const QString &text)
        : TOutElement(3), component(component), text(text)
    {
    }
    QPointer<QObject> component;
    QString text;
};

// Kind 7: a row of a list view (QTreeWidget).
class TFullListOut : public TOutElement
{
  public:
    TFullListOut(QObject *listView, const QString &caption, const QStringList &subItems)
        : TOutElement(7), listView(listView), caption(caption), subItems(subItems)
    {
    }
    QPointer<QObject> listView;
    QString caption;
    QStringList subItems;
};

// Kind 9: a modal message box.
class TMsgOut : public TOutElement
{
  public:
    explicit TMsgOut(const QString &text) : TOutElement(9), text(text) {}
    QString text;
};

// Kind 10: the text of a status bar panel (QLabel).
class TStatusOut : public TOutElement
{
  public:
    TStatusOut(const QString &text, QObject *panel) : TOutElement(10), text(text), panel(panel) {}
    QString text;
    QPointer<QObject> panel;
};

// Kind 13: the text of a string grid cell (QTableWidget).
class TOutStringGrid : public TOutElement
{
  public:
    TOutStringGrid(QObject *grid, int row, int column, const QString &text)
        : TOutElement(13), grid(grid), row(row), column(column), text(text)
    {
    }
    QPointer<QObject> grid;
    int row;
    int column;
    QString text;
};

// Kind 20: a step run on the user interface thread in queue order (the end
// of a busy state, a page's read coming to an end), skipped when its guard is
// gone.
class TCallOut : public TOutElement
{
  public:
    TCallOut(QObject *guard, std::function<void()> call)
        : TOutElement(20), guard(guard), guarded(guard != nullptr), call(std::move(call))
    {
    }
    QPointer<QObject> guard;
    bool guarded;
    std::function<void()> call;
};

// Set on a control whose value a read has cleared and not yet refilled; the
// apply routines take it off when a value arrives for the control.
inline constexpr char kReadPendingProperty[] = "t3ReadPending";
// The same mark on a grid cell, as item data.
inline constexpr int kReadPendingRole = Qt::UserRole + 0x7E;

// A filled circle (the lamps of the Flags page); kind 2 text sets its colour.
class TShape : public QWidget
{
    Q_OBJECT
  public:
    explicit TShape(QWidget *parent = nullptr);
    void setBrushColor(const QColor &colour);
    QColor brushColor() const { return brush_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QColor brush_ = Qt::white;
};
