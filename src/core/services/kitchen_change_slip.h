#pragma once

#include "models/data/kitchen_order_changes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The texts every change slip of one call shares.
struct KitchenChangeSlipHeader {
    QString invoiceNumber; // "TABLE-" and the table-session id, or an edited invoice's number
    QString user;
    QString customer;
    QString date;
    QString tableLabel; // empty: no table line
};

// A line of a slip with the unit name it prints.
struct KitchenChangeSlipLine {
    const KitchenChangeLine *line = nullptr;
    QString unitName;
};

// The slip that tells the kitchen which lines of a table order were canceled or re-counted: a canceled line
// with its old quantity, a re-counted one with its old and its new quantity, each with its modifiers.
class KitchenChangeSlip {
public:
    // The slip of one main category (its name in a block under the header, names by the print language). With
    // `uncategorised`, the slip of the lines without a main category: no category block, the first-language
    // name, and the old and new halves of a re-counted line without a separator between them.
    static QByteArray build(const KitchenChangeSlipHeader &header, const QString &categoryName,
                            const std::vector<KitchenChangeSlipLine> &lines, std::optional<std::int64_t> printLang,
                            bool uncategorised);

    // 1 the first-language name, 2 the second-language name, anything else both joined by " - "; then the
    // unit in parentheses, empty ones included.
    static QString lineName(const KitchenChangeLine &line, const QString &unitName,
                            std::optional<std::int64_t> printLang);
};

} // namespace tallyra
