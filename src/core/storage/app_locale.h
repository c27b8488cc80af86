#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// Which locale the register starts in.
class AppLocale {
public:
    // Arabic for a user language of "0" (or none) or one that starts with "ar" in any case; English otherwise.
    static QString fromUserLanguage(const std::optional<QString> &language);
    // A locale remembered from the last language switch wins (an unsupported one becomes English); without one
    // the signed-in user's language decides.
    static QString startLocale(const std::optional<QString> &remembered, const std::optional<QString> &userLanguage);
    static bool isRightToLeft(const QString &locale);
};

} // namespace tallyra
