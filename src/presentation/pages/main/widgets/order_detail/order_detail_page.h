#pragma once

#include "models/data/invoice.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tallyra {

class InvoiceDownload;
class OrderDetailsNotifier;
class ProviderContainer;

// One document in full, in place of the invoices list while the main screen has an order selected: the back
// link and the print chip, the company and the sync state, who sold it and how it was paid, its lines, and its
// totals (the rows its preview shows: InvoiceTicket::totals). It shows the given document at once and the server's
// copy of the same document when that arrives.
class OrderDetailPage : public QWidget {
    Q_OBJECT
public:
    OrderDetailPage(ProviderContainer &container, Invoice invoice, QWidget *parent = nullptr);

    // The invoice date as the page writes it: "yyyy-MM-dd hh:mm AM" in English; "--" when it cannot be read.
    static QString dateText(const std::optional<QString> &stored);
    // The order shown now.
    std::optional<Invoice> shownOrder() const;
    InvoiceDownload *printChip() const { return m_print; }
    // The server has answered (or failed) for this opening.
    bool isOrderSettled() const;

private:
    void render();
    void rebuild(const Invoice &order);

    ProviderContainer &m_container;
    Invoice m_invoice;
    QPointer<OrderDetailsNotifier> m_details;
    std::optional<Invoice> m_shown;
    QVBoxLayout *m_content;
    QWidget *m_body = nullptr;
    InvoiceDownload *m_print = nullptr;
};

} // namespace tallyra
