/*
 * Puts products into the cart from one field, by scanner, by typing or by tapping a suggestion. A
 * scan comes from the listener to onScanned and on to handleScan, while typed text goes to the
 * main notifier as its query, and rebuild shows the filtered products that result. The three ways
 * meet in addProduct, which awaits the cart helper and then clears the search. m_manualTyping
 * marks that the field is open for typing, and m_scanBusy that a scanned product is still being
 * added. An add may outlast the widget, so the coroutines hold it through a QPointer and test it
 * again after each wait.
 */
#include "presentation/pages/main/widgets/cart_barcode_search.h"

#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/barcode_keyboard_listener.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/pos_toast.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/product_cart_helper.h"
#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include "presentation/theme/text_alignment.h"
#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Used both for the delegate's size hint and for the list height in rebuild, so the two stay in
// step.
constexpr int rowHeight = 52;
constexpr int fieldHeight = 44;
constexpr char32_t searchGlyph = 0xE8B6;
constexpr QRgb greyText = 0xFF898989;

// Starts above Qt::UserRole to stay clear of the roles Qt defines itself.
enum Role { codeRole = Qt::UserRole + 1, priceRole };

// The product's own barcode wins unless it is missing or empty, then the default variation's. An
// empty result makes the delegate draw the name alone, centred in the row.
QString codeOf(const Product &product) {
    if (product.barcode && !product.barcode->isEmpty())
        return *product.barcode;
    if (product.defaultVariation && product.defaultVariation->barcode)
        return *product.defaultVariation->barcode;
    return {};
}

// Tests whether a price is present, not its value: a default variation priced 0 shows 0 and does
// not fall back to the cost price.
double priceOf(const Product &product) {
    if (product.defaultVariation && product.defaultVariation->price)
        return *product.defaultVariation->price;
    return product.costPrice.value_or(0);
}

// A suggestion: the name, the code under it (when there is one) and the price at the end.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {200, rowHeight}; }

    // The price is measured and drawn first, because the name and code get what is left. In a
    // left-to-right row 300 wide, the box is 276 by 40; a price 46 wide takes 50 with its margin
    // and 8 more for the gap, leaving 218 for the texts. Right-to-left, the same 58 comes off the
    // left side.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, QColor::fromRgba(PosDesign::lightFill));
        const QRect box = option.rect.adjusted(12, 6, -12, -6);
        const bool rtl = option.direction == Qt::RightToLeft;
        const Qt::Alignment start = startAligned(option.direction);
        const Qt::Alignment end = endAligned(option.direction);

        const QString price = index.data(priceRole).toString();
        const QFont priceFont = AppTypography::productPrice().font();
        const int priceWidth = QFontMetrics(priceFont).horizontalAdvance(price) + 4;
        painter->setFont(priceFont);
        painter->setPen(AppTypography::productPrice().color);
        painter->drawText(box, end | Qt::AlignVCenter, price);

        QRect texts = box.adjusted(rtl ? priceWidth + 8 : 0, 0, rtl ? 0 : -(priceWidth + 8), 0);
        const QString code = index.data(codeRole).toString();
        const QFont nameFont = AppTypography::body(600).withSize(14).font();
        painter->setFont(nameFont);
        painter->setPen(Qt::black);
        const QString name = QFontMetrics(nameFont).elidedText(index.data().toString(), Qt::ElideRight, texts.width());
        if (code.isEmpty()) {
            painter->drawText(texts, start | Qt::AlignVCenter, name);
        } else {
            // With a code present the two lines meet at the middle: the name sits at the bottom of
            // the upper half, the code at the top of the lower one.
            painter->drawText(texts.adjusted(0, 0, 0, -texts.height() / 2), start | Qt::AlignBottom, name);
            painter->setFont(AppTypography::productMeta(QColor::fromRgba(greyText)).withSize(12).font());
            painter->setPen(QColor::fromRgba(greyText));
            // The two characters are the Unicode left-to-right isolate and its end mark. They keep
            // the parts of a code in order inside right-to-left text.
            painter->drawText(texts.adjusted(0, texts.height() / 2, 0, 0), start | Qt::AlignTop,
                              QChar(0x2066) + code + QChar(0x2069));
        }
        painter->setPen(QColor::fromRgba(PosDesign::hairline));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

} // namespace

// The products listed under the field; rows are drawn only when on screen.
class CartBarcodeSearch::SuggestionModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // rebuild comes here on each notifier change, so an unchanged list must not reset the model: a
    // reset makes the view drop its scroll position and current row. The language counts too,
    // since it changes the names without changing the list.
    void setProducts(SharedItemList<Product> products, bool englishNames) {
        if (products.sharesWith(m_products) && englishNames == m_englishNames)
            return;
        beginResetModel();
        m_products = std::move(products);
        m_englishNames = englishNames;
        endResetModel();
    }
    const SharedItemList<Product> &products() const { return m_products; }

    // A flat list: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_products.size()); }
    QVariant data(const QModelIndex &index, int role) const override {
        if (!index.isValid() || std::size_t(index.row()) >= m_products.size())
            return {};
        const Product &product = m_products[std::size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return ProductGridItem::displayName(product, m_englishNames);
        case codeRole:
            return codeOf(product);
        case priceRole:
            return AppHelpers::formatCurrency(priceOf(product));
        default:
            return {};
        }
    }

private:
    SharedItemList<Product> m_products;
    bool m_englishNames = false;
};

// Builds the field, the suggestion list and the "no results" label, then connects them. The
// closing rebuild needs these widgets and the model in place, and hides the list and label while
// the field is empty.
CartBarcodeSearch::CartBarcodeSearch(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("CartBarcodeSearch"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("barcodeSearchBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedHeight(fieldHeight);
    box->setStyleSheet(QStringLiteral("#barcodeSearchBox { background: white; border: 1px solid #E6E6E6; "
                                      "border-radius: 12px; }"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);
    auto *mark = new QLabel(AppIcons::glyph(searchGlyph), box);
    mark->setFont(AppIcons::font(20));
    mark->setStyleSheet(QStringLiteral("color: #898989;"));
    row->addWidget(mark);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("barcodeSearchField"));
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral("background: transparent;"));
    m_field->setFont(AppTypography::body(500).withSize(15).font());
    m_field->setPlaceholderText(localized("search_or_scan_product"));
    m_field->setAlignment(Qt::AlignVCenter | startAligned(m_field->layoutDirection()));
    // Until openManualTyping the field takes neither text nor focus, so it does not grab the
    // cursor when the window opens.
    m_field->setReadOnly(true);
    m_field->setFocusPolicy(Qt::NoFocus);
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_field->installEventFilter(this);
    mark->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_trailing = new QToolButton(box);
    m_trailing->setObjectName(QStringLiteral("barcodeSearchAction"));
    m_trailing->setAutoRaise(true);
    m_trailing->setIconSize(QSize(20, 20));
    m_trailing->setCursor(Qt::PointingHandCursor);
    m_trailing->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_trailing);
    column->addWidget(box);

    m_model = new SuggestionModel(this);
    m_suggestions = new QListView(this);
    m_suggestions->setObjectName(QStringLiteral("barcodeSuggestions"));
    m_suggestions->setModel(m_model);
    m_suggestions->setItemDelegate(new SuggestionDelegate(m_suggestions));
    m_suggestions->setUniformItemSizes(true);
    m_suggestions->setMouseTracking(true);
    m_suggestions->setFrameShape(QFrame::NoFrame);
    m_suggestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_suggestions->setFocusPolicy(Qt::NoFocus);
    PosDesign::slimScrollBar(m_suggestions->verticalScrollBar());
    m_suggestions->setStyleSheet(QStringLiteral("QListView { background: white; border: 1px solid #E6E6E6; "
                                                "border-radius: 12px; }"));
    column->addWidget(m_suggestions);
    m_noResults = new QLabel(localized("no_search_results"), this);
    m_noResults->setObjectName(QStringLiteral("noSearchResults"));
    m_noResults->setFont(AppTypography::body().withSize(14).font());
    m_noResults->setStyleSheet(QStringLiteral("color: #898989;"));
    m_noResults->setAlignment(Qt::AlignCenter);
    column->addWidget(m_noResults);

    // addProduct takes the product by value, so the coroutine keeps its own copy even if the model
    // is reset while the add is running.
    connect(m_suggestions, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!index.isValid() || std::size_t(index.row()) >= m_model->products().size())
            return;
        spawn(
            addProduct(QPointer<CartBarcodeSearch>(this), m_model->products()[std::size_t(index.row())], std::nullopt),
            QStringLiteral("barcode panel: adding a suggestion"));
    });
    // With text in the field the button clears it and goes on to typing; with none it just opens
    // typing.
    connect(m_trailing, &QToolButton::clicked, this, [this] {
        if (!m_field->text().trimmed().isEmpty())
            resetSearch();
        openManualTyping();
    });
    connect(m_field, &QLineEdit::textChanged, this, &CartBarcodeSearch::onTextChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &CartBarcodeSearch::onSubmitted);
    connect(&container.read(mainProvider), &NotifierBase::changed, this, &CartBarcodeSearch::rebuild);

    m_listener = new BarcodeKeyboardListener([this] { return isVisible(); }, this);
    connect(m_listener, &BarcodeKeyboardListener::scanned, this, &CartBarcodeSearch::onScanned);
    rebuild();
}

CartBarcodeSearch::~CartBarcodeSearch() = default;

// Refers to the model's own list, whose content changes with the next setProducts. It keeps the
// last list after the field is emptied, because rebuild returns before touching the model then.
const SharedItemList<Product> &CartBarcodeSearch::suggested() const {
    return m_model->products();
}

// The press is passed on after typing opens, so the field still handles it in the usual way.
bool CartBarcodeSearch::eventFilter(QObject *watched, QEvent *event) {
    // A tap on the field or on its search mark opens it for typing.
    if (event->type() == QEvent::MouseButtonPress && !m_manualTyping && watched != this)
        openManualTyping();
    return QWidget::eventFilter(watched, event);
}

// Brings the button, list and label in line with the field and the notifier's state. Text of
// spaces alone counts as empty.
void CartBarcodeSearch::rebuild() {
    const bool holdsText = !m_field->text().trimmed().isEmpty();
    // Drawing the icon is the dearest part of this, and a scan comes here several times with the field empty.
    if (m_trailingClears != holdsText) {
        m_trailing->setIcon(AppIcons::icon(holdsText ? AppIcons::close : searchGlyph, QColor::fromRgba(greyText), 20));
        m_trailingClears = holdsText;
    }
    m_trailing->setToolTip(holdsText ? QString() : localized("search_product"));
    if (!holdsText) {
        m_suggestions->hide();
        m_noResults->hide();
        return;
    }
    const SharedItemList<Product> &filtered = m_container.read(mainProvider).state().filteredProducts;
    const std::optional<UserData> user = m_container.read(localStorageProvider).getUser();
    m_model->setProducts(filtered, user && user->productLang == 1);
    m_noResults->setVisible(filtered.empty());
    m_suggestions->setVisible(!filtered.empty());
    // The row count is capped before multiplying, at one row more than fits, so a long list still
    // reaches the maximum height without a huge product. Three matches give 3 * 52 + 2 = 158
    // pixels, the 2 being the top and bottom border, unless the maximum is lower.
    const int rows = int(std::min<std::size_t>(filtered.size(), suggestionsMaxHeight / rowHeight + 1));
    m_suggestions->setFixedHeight(std::min(suggestionsMaxHeight, rows * rowHeight + 2));
}

// The flag goes up first, since onTextChanged ignores edits without it.
void CartBarcodeSearch::openManualTyping() {
    m_manualTyping = true;
    m_field->setReadOnly(false);
    m_field->setFocusPolicy(Qt::StrongFocus);
    rebuild();
    QPointer<CartBarcodeSearch> self(this);
    // Focus is set in the next turn of the event loop, after the current press has been dealt
    // with. A scan may have ended typing by then, hence the second look at the flag.
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_manualTyping)
            return;
        self->m_field->setFocus(Qt::OtherFocusReason);
        QGuiApplication::inputMethod()->show();
    });
}

// Ends typing but leaves the text in place; clearing it is resetSearch's job. wasActive is read
// before the state changes, so repeated calls during one scan do not rebuild again.
void CartBarcodeSearch::leaveManualTyping() {
    const bool wasActive = m_manualTyping || m_field->hasFocus();
    m_manualTyping = false;
    m_field->setReadOnly(true);
    m_field->setFocusPolicy(Qt::NoFocus);
    if (m_field->hasFocus())
        m_field->clearFocus();
    // Focus is also taken from whichever other widget holds it, not just from the field.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QGuiApplication::inputMethod()->hide();
    if (wasActive)
        rebuild();
}

// Clearing the field emits textChanged, but onTextChanged drops it outside typing or during a
// scan. The query is therefore cleared explicitly as well, or the old filter would remain.
void CartBarcodeSearch::resetSearch() {
    m_field->clear();
    m_container.read(mainProvider).clearProductsSearchQuery();
    rebuild();
}

// Passes on what the cashier types. Changes made by code while typing is closed or a scan is busy
// must not replace the query.
void CartBarcodeSearch::onTextChanged(const QString &text) {
    if (m_scanBusy || !m_manualTyping)
        return;
    m_container.read(mainProvider).setProductsQuery(text.trimmed());
    rebuild();
}

void CartBarcodeSearch::onScanned(const QString &code, QWidget *receiver) {
    leaveManualTyping();
    // When the scan's keys went to the field, its closing Enter may also fire returnPressed. The
    // flag makes onSubmitted swallow that one, so the product is not added twice. Codes below the
    // minimum length leave it unset, as handleScan ignores them.
    m_enterTakenByScan = receiver == m_field && code.trimmed().size() >= minimumScanLength;
    QPointer<CartBarcodeSearch> self(this);
    // Handled once the key has gone through, in the next turn of the event loop.
    QMetaObject::invokeMethod(
        this,
        [self, code] {
            if (!self)
                return;
            // Dropped here even if no Enter reached the field, so that the cashier's next Enter
            // counts.
            self->m_enterTakenByScan = false;
            spawn(handleScan(self, code), QStringLiteral("barcode panel: a scan"));
        },
        Qt::QueuedConnection);
}

// Takes the panel and code by value because the coroutine outlives the call that starts it. The
// order is: refuse if busy, mark busy, look up the code, add, release.
QCoro::Task<void> CartBarcodeSearch::handleScan(QPointer<CartBarcodeSearch> panel, QString delivered) {
    const QString code = delivered.trimmed();
    if (!panel || code.size() < minimumScanLength)
        co_return;
    // An earlier add is still under way (its dialogs may be open): this product would go into the cart unseen
    // behind them, so the cashier scans it again afterwards.
    if (panel->m_scanBusy || AddProductDialog::openFor(panel)) {
        PosToast::show(panel, localized("scan_refused_finish_add_first"), PosToastType::error);
        co_return;
    }
    panel->leaveManualTyping();
    // Stays set across the await below, so a second scan in that time is refused. Each way out
    // from here on must release it while the panel exists.
    panel->m_scanBusy = true;
    MainNotifier &main = panel->m_container.read(mainProvider);
    main.clearProductsSearchQuery();
    const std::optional<BarcodeMatch> match = main.findUniqueBarcodeMatch(code);
    if (!match) {
        PosToast::show(panel, localized("barcode_not_found"), PosToastType::error);
        panel->resetSearch();
        panel->leaveManualTyping();
        panel->m_scanBusy = false;
        co_return;
    }
    // A failed add must also release the flag, or later scans would be refused for good. The panel
    // may have been destroyed during the wait, so it is tested first, and the exception still goes
    // to the caller.
    try {
        auto adding = addProduct(panel, match->product, match->variation);
        co_await std::move(adding);
    } catch (...) {
        if (panel)
            panel->m_scanBusy = false;
        throw;
    }
    if (!panel)
        co_return;
    panel->leaveManualTyping();
    panel->m_scanBusy = false;
}

// Shared by scans, taps and Enter. The search is cleared once the cart helper finishes, whatever
// its outcome, but stays as it was if the helper throws.
QCoro::Task<void> CartBarcodeSearch::addProduct(QPointer<CartBarcodeSearch> panel, Product product,
                                                std::optional<Variation> variation) {
    if (!panel)
        co_return;
    auto adding =
        ProductCartHelper::addProductToCart(panel, panel->m_container, std::move(product), std::move(variation));
    co_await std::move(adding);
    if (panel)
        panel->resetSearch();
}

// Enter tries the text as a barcode first, then falls back to a lone suggestion. Typing a name
// that leaves one product adds it; with four still listed nothing happens and typing stays open.
void CartBarcodeSearch::onSubmitted() {
    if (m_enterTakenByScan) {
        m_enterTakenByScan = false;
        return;
    }
    const QString text = m_field->text();
    QPointer<CartBarcodeSearch> self(this);
    if (const std::optional<BarcodeMatch> match = m_container.read(mainProvider).findUniqueBarcodeMatch(text)) {
        spawn(addProduct(self, match->product, match->variation), QStringLiteral("barcode panel: adding a code"));
        leaveManualTyping();
        return;
    }
    // The text test matters because the model keeps its last list when the field is emptied:
    // without it, Enter in an empty field could add a leftover product.
    if (!text.trimmed().isEmpty() && m_model->products().size() == 1) {
        spawn(addProduct(self, m_model->products()[0], std::nullopt),
              QStringLiteral("barcode panel: adding the suggestion"));
        // The product was already copied into the coroutine above, so the rebuild this may cause
        // can replace the list.
        leaveManualTyping();
    }
}

} // namespace tallyra
