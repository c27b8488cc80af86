#pragma once

#include "core/services/cart_totals.h"
#include "models/data/invoice_type.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace tallyra {

class LoginButton;
class ProviderContainer;

// An amount of the cart's summary lines, at the end of its line, in `color` when given (the discount's red).
QLabel *summaryValueLabel(const QString &name, QWidget *parent, std::optional<QColor> color = std::nullopt);

// The amounts of a cart summary, written from the selected bag's totals (0 before any), and the tax row's
// caption, which says whether the tax is included in the prices.
struct CartSummaryLabels {
    QLabel *total;
    QLabel *tax;
    QLabel *discount;
    QLabel *grandTotal;
    QLabel *taxCaption;
};
void showCartSummary(const CartSummaryLabels &labels, ProviderContainer &container);
// The tax mode of the sale's cached settings, which the sale's totals follow.
CartTax cartTaxOf(ProviderContainer &container);
// "tax_included" when the prices include the tax, else "tax".
QString cartTaxCaption(const CartTax &tax);
// The continue button's title: back to the table while an open table session is in the cart.
QString continueTitle(ProviderContainer &container);

// The totals under the cart's lines ("total", "tax", "discount", then "grand_total") and the one action: with an
// open table session "tables_back_to_tables", else "continue_button", which opens the checkout.
class CartSummaryFooter : public QWidget {
    Q_OBJECT
public:
    CartSummaryFooter(ProviderContainer &container, QWidget *parent = nullptr);

    void setInvoiceTypes(std::vector<InvoiceType> types) { m_invoiceTypes = std::move(types); }
    void render();

    QString totalText() const;
    QString taxText() const;
    QString discountText() const;
    QString grandTotalText() const;
    LoginButton *actionButton() const { return m_action; }

private:
    void act();

    ProviderContainer &m_container;
    std::vector<InvoiceType> m_invoiceTypes;
    bool m_continuing = false; // the action runs: the button shows it waits
    QLabel *m_total;
    QLabel *m_taxCaption;
    QLabel *m_tax;
    QLabel *m_discount;
    QLabel *m_grandTotal;
    LoginButton *m_action;
};

} // namespace tallyra
