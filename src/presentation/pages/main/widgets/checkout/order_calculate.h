#pragma once

#include "models/data/bag_product_data.h"
#include "models/data/invoice_type.h"
#include "models/data/price_date.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tallyra {

class BackNavButton;
class BlurLoadingWidget;
class OrderInformation;
class ProviderContainer;
struct CartTax;
struct RightSideState;

// The totals block of the checkout: "subtotal", "tax" ("tax_included" when the prices include it), "discount"
// and "grand_total" of the sale's summary.
class PriceInfo : public QWidget {
    Q_OBJECT
public:
    explicit PriceInfo(QWidget *parent = nullptr);
    void render(const RightSideState &state, const CartTax &tax);

    QString subtotalText() const;
    QString taxText() const;
    QString discountText() const;
    QString grandTotalText() const;

private:
    QLabel *m_subtotal;
    QLabel *m_taxCaption;
    QLabel *m_tax;
    QLabel *m_discount;
    QLabel *m_grandTotal;
};

// The checkout screen, in place of the sale page while a sale is checked out: the sale's lines and totals on the
// left, the payment form (380 px) on the right, under the busy overlay while the sale engine saves.
class OrderCalculate : public QWidget {
    Q_OBJECT
public:
    static constexpr int formWidth = 380;

    explicit OrderCalculate(ProviderContainer &container, QWidget *parent = nullptr);
    ~OrderCalculate() override;

    OrderInformation *form() const { return m_form; }
    PriceInfo *priceInfo() const { return m_priceInfo; }
    BackNavButton *backButton() const { return m_back; }
    BlurLoadingWidget *busyOverlay() const { return m_busy; }
    // The texts of each line row: name, quantity, unit price, amount; modifier rows follow their line.
    std::vector<QStringList> lineTexts() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void renderLines(const RightSideState &state);
    // The types the form offers: the loaded list, with the document's own type appended when no longer active.
    std::optional<std::vector<InvoiceType>> offeredTypes() const;
    static QCoro::Task<void> loadInvoiceTypes(QPointer<OrderCalculate> screen);

    ProviderContainer &m_container;
    std::optional<std::vector<InvoiceType>> m_invoiceTypes;
    std::optional<std::vector<InvoiceType>> m_offered;
    QWidget *m_linesPanel;
    QVBoxLayout *m_lines;
    PriceInfo *m_priceInfo;
    BackNavButton *m_back;
    OrderInformation *m_form;
    BlurLoadingWidget *m_busy;
    // What the line rows were built from, so an unrelated change does not rebuild them.
    struct LinesSource {
        std::optional<PriceDate> summary;
        std::vector<BagProductData> lines;
        std::optional<std::int64_t> priceGroupId;
        bool operator==(const LinesSource &) const = default;
    };
    std::optional<LinesSource> m_linesFrom;
};

} // namespace tallyra
