/*
 * Implements the worker-side helpers that pages use while exchanging values with the device.
 * PageValues parses and displays raw texts. PageIo reads controls through FromUi so widgets are
 * touched on the UI thread, and queues values back through the context's TOutArray. TakeNumber,
 * TakeText, Fits and InRange check a value and, when it fails, call Refuse and return false, so
 * the caller skips the write or the put.
 */
#include "pages/PageExchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "link/ModemWorker.h"
#include "session/OutArray.h"

namespace PageValues
{

bool ParseNumber(const QString &text, int min, int max, int &value)
{
    const QString t = text.trimmed();
    // At most 10 characters, so even "9999999999" fits the qint64 accumulator without overflow
    // before the range check refuses it.
    if (t.isEmpty() || t.size() > 10)
        return false;
    qint64 v = 0;
    int i = 0;
    const bool negative = t[0] == QLatin1Char('-');
    if (negative || t[0] == QLatin1Char('+'))
        i = 1;
    // A lone "+" or "-" has no digits and is refused.
    if (i == t.size())
        return false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        // Trimming removes only outer blanks; an inner blank or any other non-digit refuses the
        // whole text.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    // "-0" yields 0; the value is only written on success, so a refused text leaves the caller's
    // variable unchanged.
    if (negative)
        v = -v;
    if (v < min || v > max)
        return false;
    value = static_cast<int>(v);
    return true;
}

QString Printable(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        // For example, a tab becomes "[09]"; toUpper makes hex letters capital, as in "[1B]".
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("[%1]").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace PageValues

namespace PageIo
{

QString Text(const QLineEdit *edit)
{
    // The edit is read on the UI thread through FromUi, which waits for the result.
    return FromUi([edit] { return edit->text(); });
}

bool Checked(const QAbstractButton *button)
{
    return FromUi([button] { return button->isChecked(); });
}

int Index(const QComboBox *list)
{
    return FromUi([list] { return list->currentIndex(); });
}

void Put(TPageContext &ctx, QObject *control, int value)
{
    ctx.Out->PutNumber(control, value);
}

void Put(TPageContext &ctx, QObject *control, bool value)
{
    ctx.Out->PutBool(control, value);
}

void Put(TPageContext &ctx, QObject *control, const QString &value)
{
    ctx.Out->PutText(control, value);
}

QString Caption(const QLabel *label)
{
    // A null label gives an empty caption, so Refuse then names nothing unless a field name is
    // given.
    if (!label)
        return QString();
    return FromUi([label] { return label->text().trimmed(); });
}

void Refuse(TPageContext &ctx, QLabel *label, const QString &field, const QString &reason)
{
    // Only a real label is marked red, but ShowRefusal gets the label even when it is null.
    if (label)
        ctx.MarkLabel(label, false);
    // An explicit field name wins over the label's caption.
    const QString name = field.isEmpty() ? Caption(label) : field;
    const QString line = QStringLiteral("Поле \"%1\": %2").arg(name, reason);
    ctx.Memo(line);
    ctx.ShowRefusal(label, line);
}

bool TakeNumber(TPageContext &ctx, QLabel *label, const QString &field, const QString &text,
                int min, int max, int &value)
{
    if (PageValues::ParseNumber(text, min, max, value))
        return true;
    Refuse(ctx, label, field,
           QStringLiteral("значение \"%1\" не записано, нужно целое число от %2 до %3")
               .arg(PageValues::Printable(text), QString::number(min), QString::number(max)));
    return false;
}

bool TakeText(TPageContext &ctx, QLabel *label, const QString &field, const QString &text,
              bool allowEmpty)
{
    // Emptiness is checked first so that it gets its own message instead of the invalid-character
    // one.
    if (text.isEmpty() && !allowEmpty) {
        Refuse(ctx, label, field, QStringLiteral("пустое значение не записано"));
        return false;
    }
    if (!modemtext::IsSendable(text)) {
        Refuse(ctx, label, field,
               QStringLiteral("значение \"%1\" не записано, в нём недопустимый символ")
                   .arg(PageValues::Printable(text)));
        return false;
    }
    return true;
}

bool Fits(TPageContext &ctx, QLabel *label, QObject *control, const QString &text,
          const QString &field)
{
    const auto *edit = qobject_cast<const QLineEdit *>(control);
    // Controls that are not QLineEdit always fit. The limit is read on the UI thread.
    const int limit = edit ? FromUi([edit] { return edit->maxLength(); }) : 0;
    // With maxLength 30, a 31-character value is refused and the field keeps its text.
    if (!edit || text.size() <= limit)
        return true;
    Refuse(ctx, label, field,
           QStringLiteral("прочитано значение \"%1\", в поле помещается не более %2 символов; "
                          "поле не изменено")
               .arg(PageValues::Printable(text), QString::number(limit)));
    return false;
}

bool InRange(TPageContext &ctx, QLabel *label, const QString &shown, int value, int min, int max)
{
    // Both bounds are inclusive.
    if (value >= min && value <= max)
        return true;
    Refuse(ctx, label, {},
           QStringLiteral("прочитано значение %1, поле показывает только значения от %2 до %3; "
                          "поле не изменено")
               .arg(shown, QString::number(min), QString::number(max)));
    return false;
}

} // namespace PageIo
