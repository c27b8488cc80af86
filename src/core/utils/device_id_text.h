#pragma once

#include <QString>

namespace tallyra {

// The text rules of device ids, shared by the device-id resolution and local storage.
class DeviceIdText {
public:
    // Braces removed, surrounding white space trimmed.
    static QString normalize(const QString &id);
    // At least 6 characters, and not a placeholder.
    static bool isValid(const QString &id);
    // Whether the text is a stand-in for a missing id: it starts with "no id" in any letter case, blanks before
    // it ignored.
    static bool isPlaceholder(const QString &id);
};

} // namespace tallyra
