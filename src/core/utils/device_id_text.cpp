/*
 * Cleans and checks device ids as plain text; the length check takes the text as given, so braces
 * and blanks count unless normalised away first.
 */
#include "core/utils/device_id_text.h"

namespace tallyra {

QString DeviceIdText::normalize(const QString &id) {
    QString text = id;
    text.remove(QLatin1Char('{'));
    text.remove(QLatin1Char('}'));
    return text.trimmed();
}

bool DeviceIdText::isValid(const QString &id) {
    return id.size() >= 6 && !isPlaceholder(id);
}

bool DeviceIdText::isPlaceholder(const QString &id) {
    return id.trimmed().toLower().startsWith(QLatin1String("no id"));
}

} // namespace tallyra
