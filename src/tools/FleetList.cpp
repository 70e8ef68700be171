/*
 * Turns pasted text or the bytes of a numbers file into a checked list of dialable numbers.
 * ParseFleetFile picks the text encoding and hands the text to ParseFleetList, which walks the
 * lines: FirstField cuts out the first field of each line, Normalise turns it into digits with an
 * optional leading "+", and SubscriberKey groups numbers that differ only in the country prefix.
 * Faults are collected as messages rather than stopping the parse, so the caller sees every bad
 * line at once.
 */
#include "tools/FleetList.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QStringDecoder>

#include "platform/Cp1251.h"

namespace
{
// The limit counts digits only, so a leading "+" may make the number one character longer.
constexpr int kMaxDigits = 20;
// Going over this adds an error, but every number is still parsed and kept in the list.
constexpr int kMaxNumbers = 1000;

bool HasDigit(const QString &s)
{
    for (const QChar c : s)
        if (c.isDigit())
            return true;
    return false;
}

QString FirstField(const QString &line)
{
    int end = line.size();
    // The field ends at the earliest of the three separators, so "8916;x,y" gives "8916".
    for (const QChar sep : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')}) {
        const int i = line.indexOf(sep);
        if (i >= 0 && i < end)
            end = i;
    }
    QString field = line.left(end).trimmed();
    // Only one pair of enclosing quotes is removed, and the text inside is trimmed again.
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
        field = field.mid(1, field.size() - 2).trimmed();
    return field;
}

// The dialable form of a field, or an empty string when it is none.
QString Normalise(const QString &field)
{
    QString out;
    for (int i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('(') ||
            c == QLatin1Char(')'))
            continue;
        // A "+" is kept only while nothing else has been kept, so "+7916" passes and "7+916" is
        // refused.
        if (c == QLatin1Char('+') && out.isEmpty())
            out += c;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out += c;
        else
            return QString();
    }
    // A lone "+" leaves zero digits and is refused.
    const int digits = out.size() - (out.startsWith(QLatin1Char('+')) ? 1 : 0);
    return digits >= 1 && digits <= kMaxDigits ? out : QString();
}
// The same key for 89161234567, 79161234567 and +79161234567.
QString SubscriberKey(const QString &number)
{
    const QString digits = number.startsWith(QLatin1Char('+')) ? number.mid(1) : number;
    // For example, +79161234567 and 89161234567 both give the key 9161234567; other numbers are
    // their own key.
    if (digits.size() == 11 && (digits[0] == QLatin1Char('7') || digits[0] == QLatin1Char('8')))
        return digits.mid(1);
    return number;
}
} // namespace

TFleetList ParseFleetList(const QString &text)
{
    TFleetList list;
    QSet<QString> seen;
    QHash<QString, QPair<int, QString>> byKey; // subscriber key -> first line and number
    // Old Mac line ends are turned into line feeds after Windows ones, so "\r\n" never splits into
    // two lines.
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = normalised.split(QLatin1Char('\n'));
    bool first = true;
    // The index runs over every line, blank ones included, so the line numbers in the messages
    // match the editor's.
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        const QString field = FirstField(line);
        // Blank lines are skipped before the header test, so a header after leading blank lines is
        // still recognised.
        if (field.isEmpty() && line.trimmed().isEmpty())
            continue;
        const bool header = first && !HasDigit(line);
        first = false;
        if (header)
            continue;
        const QString number = Normalise(field);
        if (number.isEmpty()) {
            QString shown;
            for (const QChar c : field)
                shown += c.unicode() < 0x20 ? QChar(0xFFFD) : c;
            list.errors << QStringLiteral("Строка %1: \"%2\" не номер телефона")
                               .arg(QString::number(i + 1), shown.left(40));
            continue;
        }
        if (seen.contains(number)) {
            list.errors << QStringLiteral("Строка %1: номер %2 уже есть в списке")
                               .arg(QString::number(i + 1), number);
            continue;
        }
        seen.insert(number);
        const QString key = SubscriberKey(number);
        // Each pair names the first line that had this key, so three variants of one number give
        // two pairs.
        if (const auto it = byKey.constFind(key); it != byKey.constEnd())
            list.probableDuplicates << QStringLiteral("Строки %1 и %2: %3 и %4")
                                           .arg(QString::number(it->first + 1),
                                                QString::number(i + 1), it->second, number);
        else
            byKey.insert(key, {i, number});
        list.numbers << number;
    }
    if (list.numbers.size() > kMaxNumbers)
        list.errors << QStringLiteral("В списке больше %1 номеров").arg(kMaxNumbers);
    // The "empty" message is added only when no other fault explains the empty list.
    if (list.numbers.isEmpty() && list.errors.isEmpty())
        list.errors << QStringLiteral("Список номеров пуст");
    return list;
}

TFleetList ParseFleetFile(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // On any invalid sequence, the whole file is decoded again as Windows-1251.
    if (utf8.hasError())
        text = cp1251::toUnicode(bytes);
    return ParseFleetList(text);
}
