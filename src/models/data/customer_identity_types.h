#pragma once

#include <QString>

#include <array>

namespace tallyra {

// The identity document types the customer form offers, in its order.
struct CustomerIdentityTypes {
    struct Entry {
        QString code;
        QString labelAr;
        QString labelEn;
    };

    static const std::array<Entry, 11> &values();
    // The label of the code in the chosen language; an unknown code comes back unchanged.
    static QString labelFor(const QString &code, bool arabic);
    // How the form lists a type: its code, " — " and its label.
    static QString optionText(const Entry &entry, bool arabic);
};

} // namespace tallyra
