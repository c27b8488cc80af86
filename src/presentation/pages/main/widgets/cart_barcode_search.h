#pragma once

#include "models/data/product.h"
#include "models/data/variation.h"
#include "models/shared_item_list.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace tallyra {

class BarcodeKeyboardListener;
class ProviderContainer;

// The barcode panel of the sale page: one search field over a short list of suggestions, wrapped in a listener of
// the keyboard-wedge scanner. A scanned code (three characters or more) is matched against every barcode of the
// catalogue and its product goes into the cart at once; "barcode_not_found" when nothing or more than one product
// matches. Tapping the field opens it for typing: the typed text searches the catalogue and the products found are
// listed under it (at most 220 px high); Enter adds the product whose barcode matches, else the only suggestion.
// A scan while an earlier add of the panel is still under way, or its add-product dialog still open, is refused
// with "scan_refused_finish_add_first".
// The listener hears nothing while the panel is not on screen.
class CartBarcodeSearch : public QWidget {
    Q_OBJECT
public:
    static constexpr int suggestionsMaxHeight = 220;
    static constexpr int minimumScanLength = 3;

    explicit CartBarcodeSearch(ProviderContainer &container, QWidget *parent = nullptr);
    ~CartBarcodeSearch() override;

    bool isScanBusy() const { return m_scanBusy; }
    bool isManualTyping() const { return m_manualTyping; }
    QLineEdit *field() const { return m_field; }
    QListView *suggestions() const { return m_suggestions; }
    // The products listed under the field now.
    const SharedItemList<Product> &suggested() const;
    // Opens the field for typing, as a tap on it does.
    void openManualTyping();

private:
    class SuggestionModel;

    static QCoro::Task<void> handleScan(QPointer<CartBarcodeSearch> panel, QString delivered);
    static QCoro::Task<void> addProduct(QPointer<CartBarcodeSearch> panel, Product product,
                                        std::optional<Variation> variation);
    void onScanned(const QString &code, QWidget *receiver);
    void onSubmitted();
    void onTextChanged(const QString &text);
    void leaveManualTyping();
    void resetSearch();
    void rebuild();
    bool eventFilter(QObject *watched, QEvent *event) override;

    ProviderContainer &m_container;
    BarcodeKeyboardListener *m_listener;
    QLineEdit *m_field;
    QToolButton *m_trailing;
    std::optional<bool> m_trailingClears; // whether the trailing icon is the clear cross; none before the first
    QListView *m_suggestions;
    SuggestionModel *m_model;
    QLabel *m_noResults;
    bool m_scanBusy = false;
    bool m_manualTyping = false;
    // The Enter that ended a scan also reaches the field: the scan handles it.
    bool m_enterTakenByScan = false;
};

} // namespace tallyra
