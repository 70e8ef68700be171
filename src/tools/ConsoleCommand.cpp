/*
 * Checks text typed into the console before it is sent to the modem, and strips the modem's reply
 * down to the lines worth showing.
 */
#include "tools/ConsoleCommand.h"

#include <QStringList>

#include "link/ModemWorker.h"

// A leading plus is dropped, so "+object" sends "object". Control characters are checked in the
// typed text, so ones that trimming would remove are refused too. The first failing check supplies
// the reason.
bool ConsoleCommandBody(const QString &typed, QString &body, QString &reason)
{
    body = typed.trimmed();
    if (body.startsWith(QLatin1Char('+')))
        body.remove(0, 1);
    if (body.isEmpty()) {
        reason = QStringLiteral("Введите команду, например object");
        return false;
    }
    for (const QChar c : typed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            reason = QStringLiteral("Команда содержит управляющий символ, ничего не отправлено");
            return false;
        }
    }
    if (!modemtext::IsSendable(body)) {
        reason = QStringLiteral("Команда содержит недопустимый символ, ничего не отправлено");
        return false;
    }
    // Three pluses would put the modem back in command mode and end the call.
    if (body.startsWith(QStringLiteral("++")) || body.contains(QStringLiteral("+++"))) {
        reason = QStringLiteral("Команда \"+++\" прервала бы соединение, ничего не отправлено");
        return false;
    }
    // The loader's commands stop the tracker's program ("BL") or erase its
    // flash ("BE"): only the firmware update may send them, with its checks.
    const QString head = body.trimmed().toUpper();
    // The prefix test ignores case and matches any command starting with these letters; for
    // example "bl" or "write" are refused.
    for (const char *loader : {"BL", "BE", "EE", "W"}) {
        if (head.startsWith(QLatin1String(loader))) {
            reason = QStringLiteral("\"%1\" - команда загрузчика прошивки, ничего не отправлено. "
                                    "Загрузчик запускает только обновление прошивки "
                                    "(\"Обновить версию прошивки\").")
                         .arg(body.trimmed().left(20));
            return false;
        }
    }
    if (body.size() > 200) {
        reason = QStringLiteral("Команда длиннее 200 символов, ничего не отправлено");
        return false;
    }
    return true;
}

// Carriage returns become line breaks. Blank lines, the first line equal to the command (its echo)
// and every "OK" line are dropped. For example, "object\r\nID 5\r\nOK" for "object" gives "ID 5".
QString ConsoleReplyText(const QString &command, const QString &reply)
{
    QString text = reply;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList kept;
    bool echoSeen = false;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (!echoSeen && line == command) {
            echoSeen = true;
            continue;
        }
        if (line == QLatin1String("OK"))
            continue;
        kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}
