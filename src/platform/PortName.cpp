/*
 * Cuts an entry at its first colon to get the port name.
 */
#include "PortEnum.h"

QString PortNameOf(const QString &text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    return (colon < 0 ? text : text.left(colon)).trimmed();
}
