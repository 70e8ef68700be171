/*
 * Provides the base for the settings pages and the text access of their fields. Pages add labelled
 * controls through the add helpers, which place each control in the current group box's layout and
 * register it with a kind and a default text. That registry, in order of registration, drives
 * every pass over the page: BeginRead and BeginWrite reset label colours and fonts, KeepForRead
 * and ReadEnded save and restore values around a read, LoadFromIni and SaveToIni map each control
 * to a key named after its object name in the page's section, and SetDefaults applies the
 * registered defaults again. A refusal reason replaces the tool tip and accessible description of
 * a label and its buddy until it is cleared.
 */
#include "pages/fIn.h"

#include "pages/AccessibleComboBox.h"
#include "platform/IniFile.h"
#include "session/OutElements.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>

namespace
{

// These tests group the registered kinds by how the value is stored: as a checked state or as
// text.
bool isCheckKind(TControlKind k)
{
    return k == TControlKind::ckCheckBox || k == TControlKind::ckRzCheckBox;
}

bool isRadioKind(TControlKind k)
{
    return k == TControlKind::ckRadioButton || k == TControlKind::ckRzRadioButton;
}

bool isTextKind(TControlKind k)
{
    return k == TControlKind::ckEdit || k == TControlKind::ckSpinEdit ||
           k == TControlKind::ckMaskEdit;
}

void setChecked(QWidget *w, bool on)
{
    // Qt refuses to switch off the checked button of an exclusive group, which
    // is the rule for toggle buttons: only switching another one on moves it.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setChecked(on);
}

// A widget that is not a button always reads as unchecked.
bool isChecked(const QWidget *w)
{
    auto *b = qobject_cast<const QAbstractButton *>(w);
    return b && b->isChecked();
}

} // namespace

// A spin box takes only text that parses as an integer after trimming and keeps its value
// otherwise; any other kind writes the text only into a line edit and ignores other widgets.
void SetControlText(QWidget *control, TControlKind kind, const QString &text)
{
    if (kind == TControlKind::ckSpinEdit) {
        if (auto *s = qobject_cast<QSpinBox *>(control)) {
            bool ok = false;
            const int v = text.trimmed().toInt(&ok);
            if (ok)
                s->setValue(v);
        }
        return;
    }
    if (auto *e = qobject_cast<QLineEdit *>(control))
        e->setText(text);
}

// The reverse of SetControlText: a spin box gives its value as decimal text, a line edit its text,
// and anything else an empty string.
QString ControlText(const QWidget *control, TControlKind kind)
{
    if (kind == TControlKind::ckSpinEdit) {
        if (auto *s = qobject_cast<const QSpinBox *>(control))
            return QString::number(s->value());
        return {};
    }
    if (auto *e = qobject_cast<const QLineEdit *>(control))
        return e->text();
    return {};
}

TformIncl::TformIncl(const QString &pageName, const QString &caption, QWidget *parent)
    : QWidget(parent)
{
    InstallAccessibleComboBoxNames();
    setObjectName(pageName);
    setWindowTitle(caption);
    setAccessibleName(caption);

    // Controls go into m_content inside a resizable scroll area, so a long page scrolls instead of
    // growing the window.
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setWidgetResizable(true);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("ScrollBox1Content"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setAlignment(Qt::AlignTop);
    ScrollBox1->setWidget(m_content);

    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(ScrollBox1);
}

TformIncl::~TformIncl() = default;

// Kind and default are also stored as properties on the widget, so the static KindOf and
// DefaultText can answer from the widget alone; m_controls keeps the order of registration, which
// every page pass follows.
void TformIncl::RegisterControl(QWidget *control, TControlKind kind, const QString &defaultText)
{
    control->setProperty(kDefaultTextProperty, defaultText);
    control->setProperty(kControlKindProperty, static_cast<int>(kind));
    m_controls.append({control, kind});
}

QList<QWidget *> TformIncl::Controls() const
{
    QList<QWidget *> out;
    // Entries whose widget pointer is null are skipped here and in every other pass.
    for (const auto &e : m_controls)
        if (e.widget)
            out.append(e.widget);
    return out;
}

// Gives nullopt for a null control and for a widget that was never registered.
std::optional<TControlKind> TformIncl::KindOf(const QWidget *control)
{
    const QVariant v = control ? control->property(kControlKindProperty) : QVariant();
    if (!v.isValid())
        return std::nullopt;
    return static_cast<TControlKind>(v.toInt());
}

QString TformIncl::DefaultText(const QWidget *control)
{
    return control ? control->property(kDefaultTextProperty).toString() : QString();
}

// Example: " TRUE " gives true, "0" gives false, "2.5" gives true and "yes" gives nullopt; callers
// choose the fallback with value_or.
std::optional<bool> TformIncl::BoolFromText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (ok)
        return d != 0.0;
    return std::nullopt;
}

namespace
{
// What a label and its field showed before a refusal replaced it.
constexpr char kPlainToolTip[] = "plainToolTip";
constexpr char kPlainDescription[] = "plainAccessibleDescription";

// Both the label and its buddy field, if there is one, carry the reason, so a tool tip or a screen
// reader on either tells why.
QList<QWidget *> RefusalHolders(QLabel *label)
{
    QList<QWidget *> holders{label};
    if (QWidget *field = label->buddy())
        holders << field;
    return holders;
}
} // namespace

void TformIncl::ShowRefusal(QLabel *label, const QString &reason)
{
    if (!label)
        return;
    for (QWidget *w : RefusalHolders(label)) {
        // The plain texts are saved only on the first refusal; a later refusal replaces the reason
        // but keeps the original texts for ClearRefusal.
        if (!w->property(kPlainToolTip).isValid()) {
            w->setProperty(kPlainToolTip, w->toolTip());
            w->setProperty(kPlainDescription, w->accessibleDescription());
        }
        w->setToolTip(reason);
        w->setAccessibleDescription(reason);
    }
}

void TformIncl::ClearRefusal(QLabel *label)
{
    if (!label)
        return;
    for (QWidget *w : RefusalHolders(label)) {
        const QVariant tip = w->property(kPlainToolTip);
        // Without a saved text the widget shows no refusal, so there is nothing to restore.
        if (!tip.isValid())
            continue;
        w->setToolTip(tip.toString());
        w->setAccessibleDescription(w->property(kPlainDescription).toString());
        w->setProperty(kPlainToolTip, QVariant());
        w->setProperty(kPlainDescription, QVariant());
    }
}

void TformIncl::ResetLabelColor(QLabel *label)
{
    // Any refusal from the last exchange is cleared along with the colour, so each read or write
    // starts from plain labels.
    ClearRefusal(label);
    // Each colour group separately: a disabled label keeps its greyed text.
    QPalette p = label->palette();
    const QPalette normal = QApplication::palette(label);
    bool changed = false;
    // Only colour groups that differ from the application palette are copied, and setPalette runs
    // only when at least one changed.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor c = normal.color(group, QPalette::WindowText);
        if (p.color(group, QPalette::WindowText) != c) {
            p.setColor(group, QPalette::WindowText, c);
            changed = true;
        }
    }
    if (changed)
        label->setPalette(p);
}

void TformIncl::SetRegularFontStyle(QWidget *w)
{
    QFont f = w->font();
    // Returns early when no style is set, so an already regular widget gets no setFont call.
    if (!f.bold() && !f.italic() && !f.underline() && !f.strikeOut())
        return;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    w->setFont(f);
}

// Before a read, labels lose colour and refusals, while text edits and check boxes are saved by
// KeepForRead and then cleared or unchecked, so that only the values the read supplies show; spin
// edits, radio buttons and combo boxes keep what they show.
void TformIncl::BeginRead()
{
    for (const auto &e : m_controls) {
        QWidget *w = e.widget;
        if (!w)
            continue;
        switch (e.kind) {
        case TControlKind::ckLabel:
            if (auto *l = qobject_cast<QLabel *>(w))
                ResetLabelColor(l);
            SetRegularFontStyle(w);
            break;
        case TControlKind::ckEdit:
            KeepForRead(w, e.kind);
            if (auto *ed = qobject_cast<QLineEdit *>(w))
                ed->clear();
            SetRegularFontStyle(w);
            break;
        case TControlKind::ckSpinEdit:
            SetRegularFontStyle(w);
            break;
        case TControlKind::ckCheckBox:
        case TControlKind::ckRzCheckBox:
            KeepForRead(w, e.kind);
            setChecked(w, false);
            SetRegularFontStyle(w);
            break;
        case TControlKind::ckRadioButton:
        case TControlKind::ckRzRadioButton:
            SetRegularFontStyle(w);
            break;
        default:
            break;
        }
    }
}

// Only the first call for a control counts until ReadEnded removes kReadPendingProperty.
void TformIncl::KeepForRead(QWidget *control, TControlKind kind)
{
    // A second read before the first ended keeps what the user had.
    if (control->property(kReadPendingProperty).isValid())
        return;
    // The value goes into one of three slots by type: the combo index, the checked state or the
    // text.
    TKeptValue kept{control, kind, {}, false, -1};
    if (auto *c = qobject_cast<QComboBox *>(control))
        kept.index = c->currentIndex();
    else if (isCheckKind(kind) || isRadioKind(kind))
        kept.checked = isChecked(control);
    else
        kept.text = ControlText(control, kind);
    m_keptForRead << kept;
    control->setProperty(kReadPendingProperty, true);
}

// Controls whose pending mark has been removed elsewhere keep what they show; the rest get back
// what KeepForRead saved, and the list is emptied for the next read.
void TformIncl::ReadEnded()
{
    for (const TKeptValue &kept : std::as_const(m_keptForRead)) {
        QWidget *w = kept.widget;
        if (!w || !w->property(kReadPendingProperty).isValid())
            continue;
        w->setProperty(kReadPendingProperty, QVariant());
        if (auto *c = qobject_cast<QComboBox *>(w))
            c->setCurrentIndex(kept.index);
        else if (isCheckKind(kept.kind) || isRadioKind(kept.kind))
            setChecked(w, kept.checked);
        else
            SetControlText(w, kept.kind, kept.text);
    }
    m_keptForRead.clear();
}

// Before a write only labels lose colour and refusals and fonts return to regular; no field value
// is changed.
void TformIncl::BeginWrite()
{
    for (const auto &e : m_controls) {
        QWidget *w = e.widget;
        if (!w)
            continue;
        if (e.kind == TControlKind::ckLabel) {
            if (auto *l = qobject_cast<QLabel *>(w))
                ResetLabelColor(l);
        }
        if (e.kind == TControlKind::ckLabel || e.kind == TControlKind::ckEdit ||
            e.kind == TControlKind::ckSpinEdit || isCheckKind(e.kind) || isRadioKind(e.kind))
            SetRegularFontStyle(w);
    }
}

void TformIncl::LoadFromIni(TIniFile &ini)
{
    // The page name is the section and each control's object name the key, so renaming a control
    // loses its saved value.
    const QString section = PageName();
    for (const auto &e : m_controls) {
        QWidget *w = e.widget;
        if (!w)
            continue;
        const QString key = w->objectName();
        switch (e.kind) {
        case TControlKind::ckEdit:
        case TControlKind::ckSpinEdit:
            // Edits and spin edits fall back to what they show now, but a mask edit falls back to
            // its registered default, so a missing key resets only a mask edit.
            SetControlText(w, e.kind, ini.ReadString(section, key, ControlText(w, e.kind)));
            break;
        case TControlKind::ckMaskEdit:
            SetControlText(w, e.kind, ini.ReadString(section, key, DefaultText(w)));
            break;
        case TControlKind::ckCheckBox:
        case TControlKind::ckRzCheckBox:
        case TControlKind::ckRadioButton:
        case TControlKind::ckRzRadioButton:
            // With a missing key the button keeps its current state.
            setChecked(w, ini.ReadBool(section, key, isChecked(w)));
            break;
        case TControlKind::ckComboBox:
            if (auto *c = qobject_cast<QComboBox *>(w))
                c->setCurrentIndex(ini.ReadInteger(section, key, c->currentIndex()));
            break;
        case TControlKind::ckComboBoxEx:
            // For this kind the default text is an index; it is used as the fallback only when it
            // parses as a number.
            if (auto *c = qobject_cast<QComboBox *>(w)) {
                bool ok = false;
                const int def = DefaultText(w).trimmed().toInt(&ok);
                c->setCurrentIndex(ini.ReadInteger(section, key, ok ? def : c->currentIndex()));
            }
            break;
        // A speed button with a missing key goes to its default, or to false when the default does
        // not parse.
        case TControlKind::ckSpeedButton: {
            const bool def = BoolFromText(DefaultText(w)).value_or(false);
            setChecked(w, ini.ReadBool(section, key, def));
            break;
        }
        case TControlKind::ckLabel:
            break;
        }
    }
}

void TformIncl::SaveToIni(TIniFile &ini)
{
    const QString section = PageName();
    for (const auto &e : m_controls) {
        QWidget *w = e.widget;
        if (!w)
            continue;
        const QString key = w->objectName();
        // Saving mirrors loading by kind: text kinds as strings, check, radio and speed buttons as
        // booleans, both combo kinds as the current index; labels are not saved.
        if (isTextKind(e.kind))
            ini.WriteString(section, key, ControlText(w, e.kind));
        else if (isCheckKind(e.kind) || isRadioKind(e.kind) ||
                 e.kind == TControlKind::ckSpeedButton)
            ini.WriteBool(section, key, isChecked(w));
        else if (e.kind == TControlKind::ckComboBox || e.kind == TControlKind::ckComboBoxEx) {
            if (auto *c = qobject_cast<QComboBox *>(w))
                ini.WriteInteger(section, key, c->currentIndex());
        }
    }
}

void TformIncl::SetDefaults()
{
    for (const auto &e : m_controls) {
        QWidget *w = e.widget;
        if (!w)
            continue;
        // One control's bad default must not keep the others from theirs.
        try {
            const QString def = DefaultText(w);
            if (isTextKind(e.kind)) {
                SetControlText(w, e.kind, def);
            } else if (isCheckKind(e.kind) || isRadioKind(e.kind)) {
                // A default that does not parse leaves the button as it is.
                if (const auto b = BoolFromText(def))
                    setChecked(w, *b);
            } else if (e.kind == TControlKind::ckComboBox) {
                if (auto *c = qobject_cast<QComboBox *>(w)) {
                    // A combo default is a caption matched without case; no match gives -1 and
                    // clears the selection, while combo boxes with images and speed buttons are
                    // not reset here.
                    int found = -1;
                    for (int i = 0; i < c->count(); ++i)
                        if (c->itemText(i).compare(def, Qt::CaseInsensitive) == 0) {
                            found = i;
                            break;
                        }
                    c->setCurrentIndex(found);
                }
            }
        } catch (...) {
        }
    }
}

// ---- construction helpers ----

QWidget *TformIncl::container() const
{
    // After the first addGroupBox, controls go into the latest group; before any group they go
    // straight into the page content.
    return m_container ? m_container.data() : m_content;
}

QGroupBox *TformIncl::addGroupBox(const QString &name, const QString &caption)
{
    // Each group gets a form layout and becomes the container for the adds that follow, so the
    // order of calls decides which group holds which control.
    auto *box = new QGroupBox(caption, m_content);
    box->setObjectName(name);
    auto *form = new QFormLayout(box);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (auto *l = qobject_cast<QBoxLayout *>(m_content->layout()))
        l->addWidget(box);
    m_container = box;
    return box;
}

QLabel *TformIncl::makeLabel(const QString &name, const QString &labelName, const QString &text)
{
    // A null text means no label at all, while an empty but non-null text still makes one; the
    // name defaults to "lb" plus the control's name.
    if (text.isNull())
        return nullptr;
    auto *label = new QLabel(text, container());
    label->setObjectName(labelName.isEmpty() ? QStringLiteral("lb") + name : labelName);
    label->setWordWrap(false);
    RegisterControl(label, TControlKind::ckLabel);
    return label;
}

void TformIncl::place(QLabel *label, QWidget *control)
{
    if (label) {
        label->setBuddy(control);
        // A check box whose caption is on a separate label has no text of its
        // own for a screen reader; give every control its label's words.
        if (control->accessibleName().isEmpty())
            control->setAccessibleName(label->text().trimmed());
    }
    QLayout *layout = container()->layout();
    // Placement follows the container's layout: a form gets a label and field row, a grid a new
    // row with columns 0 and 1, a box layout one widget under the other.
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        if (label)
            form->addRow(label, control);
        else
            form->addRow(control);
    } else if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        const int row = grid->rowCount();
        if (label)
            grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        if (label)
            box->addWidget(label);
        box->addWidget(control);
    }
}

QLabel *TformIncl::addLabel(const QString &name, const QString &caption)
{
    auto *label = new QLabel(caption, container());
    label->setObjectName(name);
    RegisterControl(label, TControlKind::ckLabel);
    place(nullptr, label);
    return label;
}

QLineEdit *TformIncl::addTextEdit(const QString &name, const QString &labelText,
                                  const QString &defaultText, int maxLength,
                                  const QString &labelName)
{
    QLabel *label = makeLabel(name, labelName, labelText);
    auto *e = new QLineEdit(defaultText, container());
    e->setObjectName(name);
    // A length of 0 or less leaves the line edit's own limit.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    RegisterControl(e, TControlKind::ckEdit, defaultText);
    place(label, e);
    return e;
}

QSpinBox *TformIncl::addSpinEdit(const QString &name, const QString &labelText,
                                 const QString &defaultText, int minimum, int maximum,
                                 const QString &labelName)
{
    QLabel *label = makeLabel(name, labelName, labelText);
    auto *s = new QSpinBox(container());
    s->setObjectName(name);
    s->setRange(minimum, maximum);
    RegisterControl(s, TControlKind::ckSpinEdit, defaultText);
    // The range is set before the default, so a default outside it is clamped by the spin box
    // rather than lost.
    SetControlText(s, TControlKind::ckSpinEdit, defaultText);
    place(label, s);
    return s;
}

QLineEdit *TformIncl::addMaskEdit(const QString &name, const QString &labelText,
                                  const QString &inputMask, const QString &defaultText,
                                  const QString &labelName)
{
    QLabel *label = makeLabel(name, labelName, labelText);
    auto *e = new QLineEdit(container());
    e->setObjectName(name);
    // The mask is set before the text, so the default is fitted to the mask.
    e->setInputMask(inputMask);
    e->setText(defaultText);
    RegisterControl(e, TControlKind::ckMaskEdit, defaultText);
    place(label, e);
    return e;
}

QCheckBox *TformIncl::addCheckBox(const QString &name, const QString &caption,
                                  const QString &labelText, const QString &defaultText,
                                  TControlKind kind, const QString &labelName)
{
    QLabel *label = makeLabel(name, labelName, labelText);
    auto *c = new QCheckBox(caption, container());
    c->setObjectName(name);
    c->setChecked(BoolFromText(defaultText).value_or(false));
    RegisterControl(c, kind, defaultText);
    place(label, c);
    return c;
}

QRadioButton *TformIncl::addRadioButton(const QString &name, const QString &caption,
                                        const QString &defaultText, TControlKind kind)
{
    auto *r = new QRadioButton(caption, container());
    r->setObjectName(name);
    // Only a true default checks the button; any other text leaves it unchecked.
    if (BoolFromText(defaultText).value_or(false))
        r->setChecked(true);
    RegisterControl(r, kind, defaultText);
    place(nullptr, r);
    return r;
}

QComboBox *TformIncl::addComboBox(const QString &name, const QString &labelText,
                                  const QStringList &items, const QString &defaultText,
                                  const QString &labelName)
{
    QLabel *label = makeLabel(name, labelName, labelText);
    auto *c = new QComboBox(container());
    c->setObjectName(name);
    c->addItems(items);
    RegisterControl(c, TControlKind::ckComboBox, defaultText);
    int found = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(defaultText, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    c->setCurrentIndex(found);
    place(label, c);
    return c;
}

QComboBox *TformIncl::addComboBoxEx(const QString &name, const QString &labelText,
                                    const QList<TImageItem> &items, const QString &defaultText,
                                    const QString &labelName)
{
    QLabel *label = makeLabel(name, labelName, labelText);
    auto *c = new QComboBox(container());
    c->setObjectName(name);
    for (const auto &it : items)
        c->addItem(it.icon, it.text);
    RegisterControl(c, TControlKind::ckComboBoxEx, defaultText);
    bool ok = false;
    // The default is an entry index; text that is not a number leaves no selection.
    const int idx = defaultText.trimmed().toInt(&ok);
    c->setCurrentIndex(ok ? idx : -1);
    place(label, c);
    return c;
}

QButtonGroup *TformIncl::addSpeedButtonGroup(const QString &name, const QString &labelText)
{
    auto *row = new QWidget(container());
    row->setObjectName(name);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    QLabel *label = makeLabel(name, {}, labelText);
    place(label, row);
    // The row owns the group, so addSpeedButton knows where the buttons go.
    auto *group = new QButtonGroup(row);
    group->setObjectName(name + QStringLiteral("Group"));
    group->setExclusive(true);
    return group;
}

QToolButton *TformIncl::addSpeedButton(QButtonGroup *group, const QString &name,
                                       const QString &caption, const QString &defaultText,
                                       const QIcon &icon)
{
    // Buttons go into the row that owns their group; a group without a widget parent puts the
    // button in the container without adding it to any layout.
    auto *row = qobject_cast<QWidget *>(group->parent());
    auto *b = new QToolButton(row ? row : container());
    b->setObjectName(name);
    b->setText(caption);
    b->setAccessibleName(caption);
    b->setCheckable(true);
    b->setAutoRaise(false);
    if (!icon.isNull()) {
        b->setIcon(icon);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    group->addButton(b);
    // The button joins the group before it is checked, so the exclusive group unchecks any earlier
    // default.
    if (BoolFromText(defaultText).value_or(false))
        b->setChecked(true);
    RegisterControl(b, TControlKind::ckSpeedButton, defaultText);
    if (row && row->layout())
        row->layout()->addWidget(b);
    return b;
}

// Searches the registered labels for the one whose buddy is the control, and gives nullptr for a
// control added without a label.
QLabel *TformIncl::labelOf(const QWidget *control) const
{
    for (const auto &e : m_controls)
        if (e.kind == TControlKind::ckLabel)
            if (auto *l = qobject_cast<QLabel *>(e.widget.data()); l && l->buddy() == control)
                return l;
    return nullptr;
}

// A page counts as present when any one of its sections in the file has at least one key.
bool HoldsPageSettings(const TIniFile &ini, const TformIncl *page)
{
    for (const QString &section : page->IniSections())
        if (!ini.ReadSection(section).isEmpty())
            return true;
    return false;
}

// True as soon as one page matches; an empty list gives false.
bool HoldsPageSettings(const TIniFile &ini, const QList<TformIncl *> &pages)
{
    for (const TformIncl *p : pages)
        if (HoldsPageSettings(ini, p))
            return true;
    return false;
}

// The path is shown with the platform's own separators.
QString NoPageSettingsText(const QString &path)
{
    return QStringLiteral("Файл %1 не содержит настроек трекера, ничего не загружено.")
        .arg(QDir::toNativeSeparators(path));
}
