#pragma once

#include "core/utils/json.h"
#include "models/data/bag_product_data.h"
#include "models/data/currency.h"
#include "models/data/customer.h"
#include "models/data/payment_method.h"
#include "models/data/visa_type.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

// The invoice discount and coupon of a cart while another cart is selected: they are the cart's own, not the sale
// screen's, and come back when it is selected again.
struct KeptSaleDiscount {
    double invoiceDiscount = 0;
    std::int64_t invoiceDiscountType = 0; // 0 amount, 1 percent
    std::optional<QString> couponCode;
    std::optional<std::int64_t> couponCalcType;
    std::optional<double> couponValue;
    std::optional<QString> couponNote;

    static KeptSaleDiscount fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const KeptSaleDiscount &) const = default;
};

// A line a card charge was taken for: its identity (product, variation, unit and modifiers) and how many units.
struct ChargedLine {
    QString key;
    double quantity = 0;

    static ChargedLine fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const ChargedLine &) const = default;
};

// The document a cart's lines are being saved as, written on the cart before the save: the store it goes to
// ("invoice"; "call", a waiting call the cart is parked as; "refund"), its number, time, edit count and total. Such a
// document found stored at a start is the cart's sale, and its lines leave the cart; one not stored loses the mark.
struct BagSaving {
    QString document;
    QString number;
    QString at;
    std::int64_t editCount = 0;
    double total = 0;

    static BagSaving fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const BagSaving &) const = default;
};

// One open cart. Open carts survive a restart as the JSON text of each bag's map, which is their only stored
// form.
struct BagData {
    std::optional<std::int64_t> index; // the first bag made when none is stored has 0
    std::optional<Customer> selected_user;
    std::optional<Currency> selected_currency;
    std::optional<PaymentMethod> selected_payment; // written and read back as cash when none is set
    std::optional<VisaType> selected_visa;
    std::optional<std::vector<BagProductData>> bag_products;
    std::optional<QString> caller_name;
    // The invoice number of a card payment approved for this bag whose invoice is not saved yet; written only
    // when set.
    std::optional<QString> card_charge_ref;
    // The lines that card payment was charged for, kept with its number; written only when set. A bag stored before
    // they were kept has none: every line of it counts as charged.
    std::optional<std::vector<ChargedLine>> card_charged_lines;
    // The table order whose lines the bag holds; written only when set. Such lines are that order's, never a
    // walk-in sale, also after a restart.
    std::optional<std::int64_t> table_session_id;
    // The client close id of the claim under which this register closed, or is closing, that table order to take
    // its payment; written only when set. Such lines are this register's bill of the order once the server closed it.
    std::optional<QString> table_close_uuid;
    // The refund whose lines the bag holds: the local id of the sale it refunds and, for a stored refund being
    // edited, that refund's local id; written only when set. Such lines are that refund's, never a sale, also
    // after a restart.
    std::optional<std::int64_t> refund_sale_id;
    std::optional<std::int64_t> refund_id;
    // The stored invoice whose edit the bag holds (a sale being changed, or a waiting call being paid), by local id;
    // written only when set. Such lines are that invoice's, never a new sale, also after a restart.
    std::optional<std::int64_t> edit_invoice_id;
    // Its invoice discount and coupon while another cart is selected; written only when set.
    std::optional<KeptSaleDiscount> kept_discount;
    // The document its lines are being saved as, from right before the save until the cart lets them go; written only
    // when set.
    std::optional<BagSaving> saving;

    // The values copyWith replaces; only the card type and the charge reference (with its lines) can be made absent.
    struct Changes {
        std::optional<std::vector<BagProductData>> bagProducts{};
        std::optional<QString> callerName{};
        bool clearVisa = false;
        std::optional<std::int64_t> index{};
        std::optional<Currency> selectedCurrency{};
        std::optional<PaymentMethod> selectedPayment{};
        std::optional<Customer> selectedUser{};
        std::optional<VisaType> selectedVisa{};
        std::optional<QString> cardChargeRef{};
        bool clearCardChargeRef = false;
    };

    // Whether the bag holds a refund's lines, an edit's, or either.
    bool holdsRefund() const { return refund_sale_id || refund_id; }
    bool holdsEdit() const { return edit_invoice_id.has_value(); }
    bool holdsDocument() const { return holdsRefund() || holdsEdit(); }

    // The payment method of a bag that has none: the seeded cash method.
    static PaymentMethod defaultPayment();

    static BagData fromJson(const Json &map);
    Json toJson() const;
    BagData copyWith(Changes changes) const;

    // The stored text and back. A text that is no JSON, or JSON that is no bag, fails with RecordReadError for
    // this bag alone; the caller decides what becomes of it.
    std::string toStoredText() const;
    static BagData fromStoredText(std::string_view text);
    // The same text from the texts of the lines, each as lineText gives it, so that a change to one line
    // encodes only that line. `lineTexts` holds one text per line.
    std::string toStoredText(const std::vector<std::string> &lineTexts) const;
    static std::string lineText(const BagProductData &line);

    // The bag as it reads back from its stored text: a missing payment method becomes defaultPayment().
    BagData storedForm() const;
    // Whether the two bags are written as the same text.
    bool sameStoredForm(const BagData &other) const;

    bool operator==(const BagData &) const = default;

private:
    // The map form with an empty "bag_products" list standing where the lines go.
    Json mapWithoutLines() const;
};

} // namespace tallyra
