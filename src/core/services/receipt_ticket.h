#pragma once

#include "models/data/receipt.h"
#include "models/data/setting.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace tallyra {

// Everything the payment receipt shows, already looked up.
struct ReceiptTicketContent {
    Receipt receipt;
    std::optional<Setting> settings;
    QString companyName;
    std::optional<QImage> logo;
};

// The voucher for money taken from a customer, and the printer test ticket, as ESC/POS streams without the cut.
class ReceiptTicket {
public:
    // Throws when a picture cannot be made.
    static QByteArray build(const ReceiptTicketContent &content);
    // "THIS IS TEST PRINT" in the printer's own font, centred, normal size.
    static QByteArray testTicket();
};

} // namespace tallyra
