#pragma once

#include "models/data/bag_data.h"
#include "models/data/invoice_type.h"
#include "models/data/price_date.h"
#include "models/data/price_group.h"

#include "presentation/pages/main/post_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QStackedLayout;

namespace tallyra {

class BlurLoadingWidget;
class CartBarcodeSearch;
class CustomDropdown;
class DropdownField;
class KeyboardCartTable;
class KeyboardCartTableHeader;
class LoginButton;
class OpenDocumentNotice;
class ProviderContainer;
struct RightSideState;

// The sale tab for a cashier with a keyboard and a scanner: the customer and price-list header, the barcode panel
// (which places lines), the selected cart as a table (which only edits them) and, beside it, the 260 px sidebar
// with the line and cart actions, the totals, the grand total in its green box and the continue button (whose road,
// checkout or back to the table, is the touch cart's). While a sale is checked out the checkout screen takes the
// whole place. The current row follows the cart: a new line becomes
// current, a removed one moves it back within the lines.
class KeyboardPosPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 260;
    static constexpr int gap = 10;

    explicit KeyboardPosPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~KeyboardPosPage() override;

    CustomDropdown *customerField() const { return m_customer; }
    QWidget *priceGroupColumn() const { return m_priceColumn; }
    DropdownField *priceGroupField() const { return m_priceGroups; }
    CartBarcodeSearch *barcodeSearch() const { return m_barcode; }
    KeyboardCartTableHeader *tableHeader() const { return m_header; }
    KeyboardCartTable *table() const { return m_table; }
    QLabel *emptyView() const { return m_empty; }
    // Shown while the cart holds the bill of a table order closed on the server for this register and not paid yet.
    QLabel *heldBillBanner() const { return m_heldBill; }
    // Shown while another cart, which this page has no strip to reach, holds a card charge no sale records yet; its
    // button opens that cart.
    QLabel *otherCartBanner() const { return m_otherCart; }
    QAbstractButton *openOtherCartButton() const { return m_openOtherCart; }
    QAbstractButton *clearAllButton() const { return m_clearAll; }
    QAbstractButton *clearItemButton() const { return m_clearItem; }
    QAbstractButton *noteButton() const { return m_note; }
    QAbstractButton *increaseButton() const { return m_increase; }
    QAbstractButton *decreaseButton() const { return m_decrease; }
    QLabel *totalLabel() const { return m_total; }
    QLabel *taxLabel() const { return m_tax; }
    QLabel *discountLabel() const { return m_discount; }
    QWidget *grandTotalBox() const { return m_grandBox; }
    QLabel *grandTotalCaption() const { return m_grandCaption; }
    QLabel *grandTotalLabel() const { return m_grandTotal; }
    LoginButton *continueButton() const { return m_continue; }
    BlurLoadingWidget *loadingVeil() const { return m_veil; }
    // Null while no sale is checked out.
    QWidget *checkoutScreen() const { return m_checkout.screen(); }
    // The row the sidebar works on: 0 without lines, else the current row within the lines.
    int selectedRow() const;
    const std::vector<InvoiceType> &invoiceTypes() const { return m_invoiceTypes; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<void> start(QPointer<KeyboardPosPage> page);
    QWidget *buildCartPanel();
    QWidget *buildSidebar();
    void followCart();
    void render();
    void renderPriceGroups();
    void choosePriceGroup(int entry);
    // Takes the keyboard from the list and its popup when either holds it.
    static void releaseKeyboardFrom(QComboBox *box);
    void renderSidebar(const RightSideState &state, bool hasLines);
    void select(int row);
    void openOtherChargedCart();
    void retranslate();

    ProviderContainer &m_container;
    bool m_started = false;
    int m_selected = 0;
    int m_knownLineCount = 0;
    std::vector<InvoiceType> m_invoiceTypes;
    std::vector<PriceGroup> m_priceEntries;
    // The bags the table was last given (held, so a new list is never taken for it), the selection and names then.
    std::shared_ptr<const std::vector<BagData>> m_shownBags;
    int m_shownBagIndex = -1;
    bool m_shownEnglish = false;
    std::optional<std::int64_t> m_shownPriceGroup;
    bool m_renderingPriceGroups = false;
    bool m_continuing = false; // the continue runs: its button shows it waits
    QStackedLayout *m_stack;
    CheckoutPlace m_checkout;
    QLabel *m_customerCaption = nullptr;
    QLabel *m_priceCaption = nullptr;
    CustomDropdown *m_customer = nullptr;
    QWidget *m_priceColumn = nullptr;
    DropdownField *m_priceGroups = nullptr;
    CartBarcodeSearch *m_barcode = nullptr;
    KeyboardCartTableHeader *m_header = nullptr;
    KeyboardCartTable *m_table = nullptr;
    QLabel *m_empty = nullptr;
    QLabel *m_heldBill = nullptr;
    QWidget *m_otherCartRow = nullptr;
    QLabel *m_otherCart = nullptr;
    QAbstractButton *m_openOtherCart = nullptr;
    OpenDocumentNotice *m_document = nullptr;
    QAbstractButton *m_clearAll = nullptr;
    QAbstractButton *m_clearItem = nullptr;
    QAbstractButton *m_note = nullptr;
    QLabel *m_qtyTitle = nullptr;
    QAbstractButton *m_increase = nullptr;
    QAbstractButton *m_decrease = nullptr;
    QLabel *m_totalCaption = nullptr;
    QLabel *m_taxCaption = nullptr;
    QLabel *m_discountCaption = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_tax = nullptr;
    QLabel *m_discount = nullptr;
    QWidget *m_grandBox = nullptr;
    QLabel *m_grandCaption = nullptr;
    QLabel *m_grandTotal = nullptr;
    LoginButton *m_continue = nullptr;
    BlurLoadingWidget *m_veil = nullptr;
};

} // namespace tallyra
