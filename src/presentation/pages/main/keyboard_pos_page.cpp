/*
 * Builds the keyboard sale page, a cart panel beside a sidebar, and keeps it in step with the
 * shared sale, main screen, table and permission state. The widgets are made once in the
 * constructor; after that, change signals lead to render or its smaller parts, which read the
 * state afresh. User actions go the other way, to the sale notifier, whose change signal brings
 * the result back to the page. followCart must run before render when the cart changes, because
 * render shows the row it selects. Work that can outlive the page holds guarded pointers and
 * checks them before use.
 */
#include "presentation/pages/main/keyboard_pos_page.h"

#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "presentation/pages/main/widgets/right_side/open_document_notice.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

constexpr QRgb red = 0xFFEF233C;
constexpr QRgb orange = 0xFFFFA826;
constexpr QRgb green = 0xFF16AA16;
// The grand total's box: the register's deep green, on which white text reads well at every size.
constexpr QRgb grandTotalFill = PosDesign::success;
constexpr QRgb disabledFill = 0xFFE6E6E6;
constexpr QRgb disabledInk = 0xFFBABABA;
// Glyphs of the shipped icon font.
constexpr char32_t clearAllGlyph = 0xE16C;  // delete sweep
constexpr char32_t clearItemGlyph = 0xE928; // remove shopping cart
constexpr char32_t noteGlyph = 0xE89C;      // note add
constexpr char32_t increaseGlyph = 0xE147;  // add circle
constexpr char32_t decreaseGlyph = 0xE15C;  // remove circle

// A white panel in the POS decoration.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override { PosDesign::paintPanel(*this, *event); }
};

// The sidebar's cart tools: an outlined white tile, its icon over its label, grey while disabled.
class ToolButton : public QAbstractButton {
public:
    ToolButton(const QString &name, char32_t glyph, QRgb color, QWidget *parent)
        : QAbstractButton(parent)
        , m_glyph(glyph)
        , m_color(color) {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(64);
    }
    QSize sizeHint() const override { return {76, 64}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isEnabled() ? QColor::fromRgba(m_color) : QColor::fromRgba(disabledInk);
        painter.setPen(QPen(isEnabled() ? QColor::fromRgba(m_color) : QColor::fromRgba(disabledFill), 1));
        painter.setBrush(Qt::white);
        // The half pixel inset centres the 1 px outline on whole pixels and keeps it inside the
        // tile.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setFont(AppIcons::font(18));
        painter.setPen(ink);
        painter.drawText(QRect(0, 8, width(), 22), Qt::AlignCenter, AppIcons::glyph(m_glyph));
        const QFont font = AppTypography::body(600).withSize(10).font();
        painter.setFont(font);
        painter.setPen(isEnabled() ? QColor(Qt::black) : QColor::fromRgba(disabledInk));
        // The label may wrap to two lines, so it is elided at twice the box width: a tile 76 px
        // wide has a 68 px box and cuts the text at 136 px.
        const QRect textBox(4, 30, width() - 8, height() - 32);
        painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width() * 2));
    }

private:
    char32_t m_glyph;
    QRgb m_color;
};

// The sidebar's quantity buttons: 64 px, filled with their colour (grey without lines), white icon over white label.
class QtySideButton : public QAbstractButton {
public:
    QtySideButton(const QString &name, char32_t glyph, QRgb color, QWidget *parent)
        : QAbstractButton(parent)
        , m_glyph(glyph)
        , m_color(color) {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(64);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isEnabled() ? QColor::fromRgba(m_color) : QColor::fromRgba(disabledFill));
        painter.drawRoundedRect(rect(), 8, 8);
        painter.setPen(Qt::white);
        painter.setFont(AppIcons::font(22));
        painter.drawText(QRect(0, 6, width(), 26), Qt::AlignCenter, AppIcons::glyph(m_glyph));
        const QFont font = AppTypography::body(700).withSize(10).font();
        painter.setFont(font);
        // The label follows the same two-line rule as the tool tiles, two pixels lower because the
        // icon is larger.
        const QRect textBox(4, 32, width() - 8, height() - 34);
        painter.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QFontMetrics(font).elidedText(text(), Qt::ElideRight, textBox.width() * 2));
    }

private:
    char32_t m_glyph;
    QRgb m_color;
};

// The grand total in its green box, the caption over the amount.
class GrandTotalBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(grandTotalFill));
        painter.drawRoundedRect(rect(), 10, 10);
    }
};

QLabel *summaryCaption(QWidget *parent) {
    auto *label = new QLabel(parent);
    const TextStyle style = AppTypography::summaryLabel();
    label->setFont(style.font());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(style.color.name()));
    label->setAlignment(startAligned(label->layoutDirection()) | Qt::AlignVCenter);
    return label;
}

QLabel *caption(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setFont(AppTypography::body(700).withSize(11).font());
    label->setStyleSheet(QStringLiteral("color: #898989;"));
    return label;
}

// Returns a reference in both cases, so the empty answer has to be a static object. The reference
// points into the sale state and should be used before that state changes, not stored.
const std::vector<BagProductData> &selectedLines(const RightSideState &state) {
    static const std::vector<BagProductData> none;
    const BagData *bag = state.selectedBag();
    return bag && bag->bag_products ? *bag->bag_products : none;
}

// The price list is read inside the callback, so the totals are asked for with the list selected
// at that moment and not the one at the click. A missing list passes an empty id.
QCoro::Task<void> clearKeyboardCart(ProviderContainer &container, QPointer<QWidget> page) {
    // Emptying leaves the amounts of the summary as they were, and the sidebar keeps showing them.
    auto clearing = clearFromCart(container, page, [screens = &container] {
        const std::optional<PriceGroup> &group = screens->read(mainProvider).state().selectedPriceGroup;
        spawn(screens->read(rightSideProvider)
                  .fetchCarts({.isNotLoading = true, .priceGroupId = group ? group->id : std::nullopt}),
              QStringLiteral("keyboard page: totals after clearing"));
    });
    co_await std::move(clearing);
}

// A typed quantity handed to the sale engine. Once it has answered, the typed text gives way to what the line holds:
// the new quantity, or, refused (a refund's bounds, the stock, a line gone meanwhile), the one it kept.
QCoro::Task<void> setTypedQuantity(QPointer<KeyboardPosPage> page, QPointer<RightSideNotifier> engine, int row,
                                   double quantity) {
    // Either object may be gone before the coroutine starts, and the page may also go while the
    // engine answers, hence the second check after the wait.
    if (!page || !engine)
        co_return;
    auto setting = engine->setProductQuantity(page, row, quantity);
    co_await std::move(setting);
    if (page)
        page->table()->cartModel()->forgetTypedQuantity(row);
}

} // namespace

// m_checkout is built on the stack, so m_stack has to be initialised before it. The panels are
// built before any signal is connected, because render touches nearly all of their widgets.
KeyboardPosPage::KeyboardPosPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_stack(new QStackedLayout(this))
    , m_checkout(container, *m_stack) {
    setObjectName(QStringLiteral("KeyboardPosPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(PosDesign::pageBackground));
    setPalette(palette);

    auto *sale = new QWidget(this);
    auto *row = new QHBoxLayout(sale);
    row->setContentsMargins(gap, gap, gap, gap);
    row->setSpacing(gap);
    row->addWidget(buildCartPanel(), 1);
    row->addWidget(buildSidebar());
    m_stack->addWidget(sale);
    m_veil = new BlurLoadingWidget(sale);

    RightSideNotifier &engine = container.read(rightSideProvider);
    // followCart comes first: it moves the selection to a line just added, and render then
    // highlights that row and scrolls to it.
    connect(&engine, &NotifierBase::changed, this, [this] {
        followCart();
        render();
    });
    // Of the main screen's state the page shows only the price lists; a scan alone changes that state twice.
    connect(&container.read(mainProvider), &NotifierBase::changed, this, [this] {
        m_checkout.follow();
        renderPriceGroups();
    });
    ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    connect(&table, &NotifierBase::changed, this, &KeyboardPosPage::render);
    // A typed quantity the table's server did not take went back out of the cart, often before the row showed it:
    // its text must not stay over the quantity the row holds again.
    const auto forgetTyped = [this] { m_table->cartModel()->forgetTypedQuantities(); };
    connect(&table, &ActiveTableSessionNotifier::changeNotSaved, this, forgetTyped);
    connect(&table, &ActiveTableSessionNotifier::changeRefused, this, forgetTyped);
    connect(&container.read(permissionsNotifierProvider), &NotifierBase::changed, this, &KeyboardPosPage::render);
    // The signals report later changes, so the first texts, selection and contents are set by hand
    // here, in the same order as on a cart change.
    retranslate();
    followCart();
    render();
    m_checkout.follow();
}

KeyboardPosPage::~KeyboardPosPage() = default;

// Makes the panel from top to bottom: notices, customer and price list, barcode field, then the
// table. The panel has no parent yet and gets one when the constructor adds it to the layout. The
// held bill label and the other cart's row start hidden, and render decides when they show.
QWidget *KeyboardPosPage::buildCartPanel() {
    auto *panel = new Panel;
    panel->setObjectName(QStringLiteral("keyboardCartPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    // The bill of an order closed on the server for this register and not paid yet says so, whoever is signed in.
    m_heldBill = new QLabel(panel);
    m_heldBill->setObjectName(QStringLiteral("heldBillBanner"));
    m_heldBill->setFont(AppTypography::body(700, Qt::white).withSize(13).font());
    m_heldBill->setStyleSheet(QStringLiteral(
        "#heldBillBanner { background: #065986; color: white; border-radius: 10px; padding: 8px 12px; }"));
    m_heldBill->setWordWrap(true);
    m_heldBill->hide();
    column->addWidget(m_heldBill);
    // An open document whose last line was taken out keeps its cancel.
    m_document = new OpenDocumentNotice(m_container, panel);
    column->addWidget(m_document);

    // A card charge another cart holds stops that cart's lines from going, and one with no known outcome stops every
    // card payment: with no cart strip here, the page names that cart and opens it.
    m_otherCartRow = new QWidget(panel);
    m_otherCartRow->setObjectName(QStringLiteral("otherCartChargeRow"));
    // A plain QWidget does not draw a style sheet background without this attribute.
    m_otherCartRow->setAttribute(Qt::WA_StyledBackground);
    m_otherCartRow->setStyleSheet(
        QStringLiteral("#otherCartChargeRow { background: #B54708; border-radius: 10px; }"
                       "#openOtherCartButton { background: white; color: #B54708; border: none;"
                       " border-radius: 8px; padding: 6px 12px; }"));
    auto *otherRow = new QHBoxLayout(m_otherCartRow);
    otherRow->setContentsMargins(12, 8, 8, 8);
    otherRow->setSpacing(10);
    m_otherCart = new QLabel(m_otherCartRow);
    m_otherCart->setObjectName(QStringLiteral("otherCartChargeBanner"));
    m_otherCart->setFont(AppTypography::body(700, Qt::white).withSize(13).font());
    PosDesign::setTextColor(*m_otherCart, Qt::white);
    m_otherCart->setWordWrap(true);
    otherRow->addWidget(m_otherCart, 1);
    auto *open = new QPushButton(m_otherCartRow);
    open->setObjectName(QStringLiteral("openOtherCartButton"));
    open->setCursor(Qt::PointingHandCursor);
    open->setFont(AppTypography::body(700).withSize(13).font());
    m_openOtherCart = open;
    otherRow->addWidget(open, 0, Qt::AlignVCenter);
    m_otherCartRow->hide();
    column->addWidget(m_otherCartRow);
    connect(open, &QPushButton::clicked, this, &KeyboardPosPage::openOtherChargedCart);

    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    auto *customerColumn = new QVBoxLayout;
    customerColumn->setSpacing(4);
    m_customerCaption = caption(panel);
    customerColumn->addWidget(m_customerCaption);
    // The callbacks below are kept by the widgets, so they hold the notifier through a guarded
    // pointer and do nothing once it is gone.
    QPointer<RightSideNotifier> engine(&m_container.read(rightSideProvider));
    m_customer = new CustomDropdown(m_container,
                                    {DropDownType::users, localized("select_customer"), localized("search_customer"),
                                     [engine](const QString &text) {
                                         if (engine)
                                             engine->setUsersQuery(text);
                                     }},
                                    panel);
    m_customer->setFixedHeight(40);
    customerColumn->addWidget(m_customer);
    headerRow->addLayout(customerColumn, 2);
    // The caption and the field share one widget so that renderPriceGroups can hide both at once
    // when there are no price lists.
    m_priceColumn = new QWidget(panel);
    m_priceColumn->setObjectName(QStringLiteral("priceGroupColumn"));
    auto *priceColumn = new QVBoxLayout(m_priceColumn);
    priceColumn->setContentsMargins(0, 0, 0, 0);
    priceColumn->setSpacing(4);
    m_priceCaption = caption(m_priceColumn);
    priceColumn->addWidget(m_priceCaption);
    m_priceGroups = new DropdownField(m_priceColumn);
    m_priceGroups->setObjectName(QStringLiteral("priceGroupField"));
    m_priceGroups->setFixedHeight(40);
    PosDesign::wrapDropdownMenu(m_priceGroups);
    priceColumn->addWidget(m_priceGroups);
    headerRow->addWidget(m_priceColumn, 1);
    column->addLayout(headerRow);
    // activated is sent for a choice by the user and not for setCurrentIndex, and it also comes
    // when the same entry is chosen again.
    connect(m_priceGroups, &QComboBox::activated, this, &KeyboardPosPage::choosePriceGroup);

    column->addWidget(PosDesign::horizontalDivider(panel));
    m_barcode = new CartBarcodeSearch(m_container, panel);
    column->addWidget(m_barcode);
    column->addWidget(PosDesign::horizontalDivider(panel));

    QPointer<KeyboardPosPage> self(this);
    // The table reports a chosen row, a typed quantity and a delete. The quantity goes through a
    // coroutine because the typed text may be dropped only after the engine has answered; the
    // delete needs no answer here.
    m_table = new KeyboardCartTable(m_container,
                                    {[this](int row) { select(row); },
                                     [self, engine](int row, double quantity) {
                                         spawn(setTypedQuantity(self, engine, row, quantity),
                                               QStringLiteral("keyboard cart: quantity"));
                                     },
                                     [engine](int row) {
                                         if (engine)
                                             engine->deleteProductCount(row);
                                     }},
                                    panel);
    m_header = new KeyboardCartTableHeader(m_table, panel);
    column->addWidget(m_header);
    // The header stays over an empty cart: the empty text lies over the table, which keeps its columns.
    auto *lines = new QGridLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(m_table, 0, 0);
    m_empty = new QLabel(panel);
    m_empty->setObjectName(QStringLiteral("cartEmptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(AppTypography::sectionTitle().font());
    m_empty->setStyleSheet(QStringLiteral("color: #898989;"));
    // The text lies over the table in the same grid cell, so clicks have to pass through it.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(m_empty, 0, 0);
    column->addLayout(lines, 1);
    return panel;
}

// Makes the sidebar from top to bottom: cart tools, quantity buttons, amounts, grand total and the
// continue button. The click handlers read the selected row when the click comes, so they act on
// the row selected then and not on one remembered from an earlier render.
QWidget *KeyboardPosPage::buildSidebar() {
    auto *panel = new Panel;
    panel->setObjectName(QStringLiteral("keyboardSidebar"));
    panel->setFixedWidth(sidebarWidth);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    RightSideNotifier &engine = m_container.read(rightSideProvider);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_clearAll = new ToolButton(QStringLiteral("clearAllButton"), clearAllGlyph, red, panel);
    m_clearItem = new ToolButton(QStringLiteral("clearItemButton"), clearItemGlyph, red, panel);
    m_note = new ToolButton(QStringLiteral("noteButton"), noteGlyph, orange, panel);
    for (QAbstractButton *tool : {m_clearAll, m_clearItem, m_note})
        tools->addWidget(tool, 1);
    column->addLayout(tools);

    m_qtyTitle = new QLabel(panel);
    m_qtyTitle->setFont(AppTypography::sectionTitle().font());
    m_qtyTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_qtyTitle);
    auto *quantity = new QHBoxLayout;
    quantity->setSpacing(8);
    m_increase = new QtySideButton(QStringLiteral("increaseButton"), increaseGlyph, green, panel);
    m_decrease = new QtySideButton(QStringLiteral("decreaseButton"), decreaseGlyph, red, panel);
    quantity->addWidget(m_increase, 1);
    quantity->addWidget(m_decrease, 1);
    column->addLayout(quantity);
    // Takes up the spare height, which keeps the amounts and the continue button at the bottom.
    column->addStretch(1);

    auto *summary = new QGridLayout;
    summary->setContentsMargins(2, 0, 2, 0);
    summary->setVerticalSpacing(4);
    m_totalCaption = summaryCaption(panel);
    m_taxCaption = summaryCaption(panel);
    m_discountCaption = summaryCaption(panel);
    m_total = summaryValueLabel(QStringLiteral("summaryTotal"), panel);
    m_tax = summaryValueLabel(QStringLiteral("summaryTax"), panel);
    m_discount = summaryValueLabel(QStringLiteral("summaryDiscount"), panel, QColor::fromRgba(red));
    summary->addWidget(m_totalCaption, 0, 0);
    summary->addWidget(m_total, 0, 1);
    summary->addWidget(m_taxCaption, 1, 0);
    summary->addWidget(m_tax, 1, 1);
    summary->addWidget(m_discountCaption, 2, 0);
    summary->addWidget(m_discount, 2, 1);
    column->addLayout(summary);

    m_grandBox = new GrandTotalBox(panel);
    m_grandBox->setObjectName(QStringLiteral("grandTotalBox"));
    auto *grand = new QVBoxLayout(m_grandBox);
    grand->setContentsMargins(10, 8, 10, 10);
    grand->setSpacing(0);
    m_grandCaption = new QLabel(m_grandBox);
    m_grandCaption->setFont(AppTypography::body(700).withSize(13).font());
    PosDesign::setTextColor(*m_grandCaption, Qt::white);
    m_grandCaption->setAlignment(Qt::AlignCenter);
    grand->addWidget(m_grandCaption);
    m_grandTotal = new QLabel(m_grandBox);
    m_grandTotal->setObjectName(QStringLiteral("grandTotalValue"));
    m_grandTotal->setFont(AppTypography::body(800).withSize(28).font());
    PosDesign::setTextColor(*m_grandTotal, Qt::white);
    m_grandTotal->setAlignment(Qt::AlignCenter);
    grand->addWidget(m_grandTotal);
    column->addWidget(m_grandBox);

    // This title is a first value; renderSidebar replaces it with the one that suits the current
    // cart.
    m_continue =
        new LoginButton(localized("continue_button"), {QColor::fromRgba(PosDesign::primary), Qt::white, {}}, panel);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    column->addWidget(m_continue);
    connect(m_continue, &LoginButton::tapped, this, [this] {
        // The button reports every tap; one without lines, or while busy, does nothing.
        if (!m_continue->isEnabled() || m_continue->isLoading())
            return;
        // The flag makes render show the button as loading, and the check above then turns away
        // further taps. It is cleared in the callback handed to continueFromCartThen, so that
        // callback has to run or the button stays busy.
        m_continuing = true;
        render();
        QPointer<KeyboardPosPage> self(this);
        spawn(continueFromCartThen(m_container, m_invoiceTypes, this,
                                   [self] {
                                       if (!self)
                                           return;
                                       self->m_continuing = false;
                                       self->render();
                                   }),
              QStringLiteral("keyboard page: continue"));
    });

    QPointer<RightSideNotifier> sale(&engine);
    // At a table clearing takes the lines off the order: the add-only rule refuses it as it refuses a delete, and
    // anyone else is asked first.
    connect(m_clearAll, &QAbstractButton::clicked, this, [this] {
        spawn(clearKeyboardCart(m_container, QPointer<QWidget>(this)), QStringLiteral("keyboard page: clear"));
    });
    // The refusal is asked before the engine is called, so a refused removal leaves the cart as it
    // was.
    connect(m_clearItem, &QAbstractButton::clicked, this, [this, sale] {
        if (sale && !refusedLineChange(m_container, this, {LineChange::Kind::removal, selectedRow()}))
            sale->deleteProductCount(selectedRow());
    });
    connect(m_note, &QAbstractButton::clicked, this, [this] { NoteDialog::open(this, m_container); });
    // One more is not a removal, so no line-change refusal is asked for first. The page is passed
    // along, and the increase runs as a coroutine, unlike the decrease.
    connect(m_increase, &QAbstractButton::clicked, this, [this, sale] {
        if (sale)
            spawn(sale->increaseProductCount(this, selectedRow()), QStringLiteral("keyboard cart: increase"));
    });
    connect(m_decrease, &QAbstractButton::clicked, this, [this, sale] {
        if (sale && !refusedLineChange(m_container, this, {LineChange::Kind::oneLess, selectedRow()}))
            sale->decreaseProductCount(selectedRow());
    });
    return panel;
}

// Sets the texts that do not depend on the sale. It runs once at construction and again on each
// language change, so a new fixed label belongs here and not in the build methods.
void KeyboardPosPage::retranslate() {
    m_customerCaption->setText(localized("customer_name"));
    m_priceCaption->setText(localized("price_group_label"));
    m_priceGroups->setPlaceholderText(localized("price_group_default"));
    m_empty->setText(localized("cart_empty"));
    m_clearAll->setText(localized("clear_all"));
    m_clearItem->setText(localized("clear_item"));
    m_note->setText(localized("note"));
    m_qtyTitle->setText(localized("qty_label"));
    m_increase->setText(localized("increase_qty"));
    m_decrease->setText(localized("decrease_qty"));
    m_totalCaption->setText(localized("total"));
    // This caption depends on the cart's tax as well as the language, so renderSidebar also hands
    // the label to showCartSummary.
    m_taxCaption->setText(cartTaxCaption(cartTaxOf(m_container)));
    m_discountCaption->setText(localized("discount"));
    m_grandCaption->setText(localized("grand_total"));
    m_header->update();
}

// Qt sends LanguageChange to widgets when a translator is installed or removed.
void KeyboardPosPage::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

// Starts the page's loading once, on the first show. The start waits for the next turn of the
// event loop, and the timer is tied to the page, so it does not fire after the page is destroyed.
void KeyboardPosPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    QPointer<KeyboardPosPage> self(this);
    QTimer::singleShot(0, this, [self] { spawn(start(self), QStringLiteral("keyboard page: start")); });
}

// Takes a guarded pointer as its argument because the page may be destroyed while the invoice
// types are being read. The payments and the totals run on their own; the invoice types alone are
// waited for.
QCoro::Task<void> KeyboardPosPage::start(QPointer<KeyboardPosPage> page) {
    if (!page)
        co_return;
    RightSideNotifier &sale = page->m_container.read(rightSideProvider);
    sale.fetchBags();
    spawn(sale.fetchPayments(), QStringLiteral("keyboard page: payments"));
    const std::optional<PriceGroup> &group = page->m_container.read(mainProvider).state().selectedPriceGroup;
    spawn(sale.fetchCarts({.priceGroupId = group ? group->id : std::nullopt}), QStringLiteral("keyboard page: totals"));
    auto reading = AppHelpers::getInvoiceType();
    std::vector<InvoiceType> types = co_await std::move(reading);
    // After the wait the page may be gone, and then its members must not be touched.
    if (!page)
        co_return;
    // Until this point the continue button hands on whatever m_invoiceTypes held before.
    page->m_invoiceTypes = std::move(types);
    page->render();
}

// Moves the selection when the number of lines changes. Going from 3 lines to 4 selects row 3, the
// new last one. Going from 4 to 2 with row 3 selected moves it to row 1. An equal count leaves the
// selection alone, so a changed quantity does not move it.
void KeyboardPosPage::followCart() {
    const RightSideState &state = m_container.read(rightSideProvider).state();
    // With no bags there is no cart to compare with, so the known count and the selection are kept
    // as they are.
    if (state.bags.empty())
        return;
    const int count = int(selectedLines(state).size());
    if (m_knownLineCount < count)
        m_selected = count - 1; // the line just added
    else if (count < m_knownLineCount)
        m_selected = std::clamp(m_selected, 0, std::max(count - 1, 0));
    m_knownLineCount = count;
}

// Limits the stored row to the lines there are now, because the cart may have shrunk since the row
// was stored. An empty cart gives 0, which is not a real row, so callers that need to tell the
// difference check for lines themselves, as render does.
int KeyboardPosPage::selectedRow() const {
    const int count = int(selectedLines(m_container.read(rightSideProvider).state()).size());
    return count == 0 ? 0 : std::clamp(m_selected, 0, count - 1);
}

void KeyboardPosPage::select(int row) {
    m_selected = row;
    // The row is read back through selectedRow so that the table gets one that exists.
    m_table->cartModel()->setSelectedRow(selectedRow());
}

// Opens the cart named in the charge notice. The cart is looked up again at the click, because the
// charge may have ended or moved since the notice was drawn.
void KeyboardPosPage::openOtherChargedCart() {
    RightSideNotifier &sale = m_container.read(rightSideProvider);
    const std::optional<RightSideNotifier::ChargedCart> other = sale.otherChargedCart(sale.state().selectedBagIndex);
    if (!other)
        return;
    // A refusal is shown to the user and the present cart stays selected.
    if (const std::optional<QString> refusal = sale.bagChangeRefusal(other->position)) {
        AppAlerts::showSnackBar(this, *refusal);
        return;
    }
    // The cart is selected before the totals are requested, so the request is made with the new
    // cart in place.
    sale.setSelectedBagIndex(other->position);
    const std::optional<PriceGroup> &group = m_container.read(mainProvider).state().selectedPriceGroup;
    spawn(sale.fetchCarts({.priceGroupId = group ? group->id : std::nullopt}),
          QStringLiteral("keyboard page: totals of the cart opened"));
}

// Brings the whole page in line with the current state and can run at any time after construction.
// A switch to the held bill's price list is queued and not made at once, so the state read below
// does not change halfway through.
void KeyboardPosPage::render() {
    // A held bill is shown at the list its order was closed at, also after a start or another cart's list.
    if (!heldBillPriceListShown(m_container))
        QTimer::singleShot(0, this, [this] { showHeldBillPriceList(m_container); });
    const RightSideState &state = m_container.read(rightSideProvider).state();
    const std::vector<BagProductData> &lines = selectedLines(state);
    const bool hasLines = !lines.empty();
    const std::optional<UserData> user = m_container.read(localStorageProvider).getUser();
    KeyboardCartModel *model = m_table->cartModel();
    // Read before setLines replaces the rows; afterwards the comparison that decides on scrolling
    // would find no growth.
    const int shownBefore = model->rowCount();
    const bool english = user && user->productLang == 1;
    // Most changes of the sale or the main screen leave the bags as they were: the lines need no new look then.
    if (state.bags.shared() != m_shownBags || state.selectedBagIndex != m_shownBagIndex || english != m_shownEnglish ||
        state.selectedPriceGroupId != m_shownPriceGroup || !m_shownBags) {
        // The lines depend on the bags, the selected cart, the product language and the price
        // list. Each is remembered below and compared above, so a further input to setLines has to
        // be added in both places or its changes will not show.
        model->setLines(lines, english, state.selectedPriceGroupId);
        m_shownPriceGroup = state.selectedPriceGroupId;
        m_shownBags = state.bags.shared();
        m_shownBagIndex = state.selectedBagIndex;
        m_shownEnglish = english;
    }
    model->setPriceEditable(mayEditLinePrices(m_container));
    // An empty cart passes -1 for no row, since selectedRow would give 0.
    model->setSelectedRow(hasLines ? selectedRow() : -1);
    // Scrolls when lines were added, for example from 5 to 6, so that a changed quantity or a
    // removal does not move the view.
    if (hasLines && int(lines.size()) > shownBefore)
        m_table->scrollTo(model->index(selectedRow(), 0));
    m_empty->setVisible(!hasLines);

    const BagData *bag = state.selectedBag();
    const RightSideNotifier &sale = m_container.read(rightSideProvider);
    // The claim is asked for when a cart is selected and no table session is active; otherwise the
    // banner stays hidden.
    const std::optional<TableOrderClaim> held =
        bag && !m_container.read(activeTableSessionProvider).state().hasSession() ? sale.closedTableOrderHeld(*bag)
                                                                                  : std::nullopt;
    if (held)
        m_heldBill->setText(sale.heldBillBanner(state.selectedBagIndex).value_or(QString()));
    m_heldBill->setVisible(held.has_value());
    const std::optional<RightSideNotifier::ChargedCart> other = sale.otherChargedCart(state.selectedBagIndex);
    if (other) {
        const QString number = QString::number(other->cartNumber);
        // A pending charge and a held one have different texts. Both values go into one arg call,
        // which fills the places in a single pass, so a percent sign in the amount cannot be taken
        // for another place.
        m_otherCart->setText(
            localized(other->charge.pending ? "card_charge_other_cart_pending" : "card_charge_other_cart_held")
                .arg(number, AppHelpers::formatCurrency(other->charge.amount)));
        m_openOtherCart->setText(localized("open_cart_n").arg(number));
    }
    m_otherCartRow->setVisible(other.has_value());
    m_document->render();
    // Without a cart the customer field is emptied, so it does not keep the last cart's customer.
    m_customer->setSelectedCustomer(bag ? bag->selected_user : std::nullopt);
    renderPriceGroups();

    // These four act on lines and are greyed without them. The note button is left out and stays
    // enabled on an empty cart.
    for (QAbstractButton *needsLines : {m_clearAll, m_clearItem, m_increase, m_decrease})
        needsLines->setEnabled(hasLines);
    renderSidebar(state, hasLines);
    m_veil->setBusy(state.isBagsLoading);
}

// Updates the amounts and the continue button. It is called from render, which passes the state it
// has already read.
void KeyboardPosPage::renderSidebar(const RightSideState &state, bool hasLines) {
    showCartSummary({m_total, m_tax, m_discount, m_grandTotal, m_taxCaption}, m_container);
    m_continue->setTitle(continueTitle(m_container));
    // The button is busy while the sale works on it, while the bags load, or while this page's own
    // continue is still running.
    m_continue->setLoading(state.isButtonLoading || state.isBagsLoading || m_continuing);
    // Without lines the continue button stays in view, faded, and takes no tap; on the table's own cart it is the way
    // back, which an order without lines needs too (the page has no table banner to cancel it from).
    const ActiveTableSessionNotifier &table = m_container.read(activeTableSessionProvider);
    const BagData *shown = state.selectedBag();
    // An empty cart can continue when a table session is active and the cart belongs to that very
    // session. An empty cart of another session, or one without a session, cannot.
    const bool usable =
        hasLines || (table.state().hasSession() && shown && shown->table_session_id == table.sessionId());
    m_continue->setEnabled(usable);
    // The effect is made on the first render and reused, so later renders change its opacity and
    // nothing else. The button owns it once it is set.
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_continue->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(m_continue);
        m_continue->setGraphicsEffect(fade);
    }
    fade->setOpacity(usable ? 1.0 : 0.5);
}

// Brings the price list field in line with the main screen's state. It is also called on its own,
// after main screen changes and after a refused choice, so it must not rely on render having run
// first.
void KeyboardPosPage::renderPriceGroups() {
    const MainState &main = m_container.read(mainProvider).state();
    m_priceColumn->setVisible(!main.priceGroups.empty());
    if (main.priceGroups.empty())
        return;
    // Filling the field and setting its entry must not count as a choice, so choosePriceGroup
    // returns at once while this flag is set.
    m_renderingPriceGroups = true;
    const std::vector<PriceGroup> entries(main.priceGroups.begin(), main.priceGroups.end());
    // The items are rebuilt when the lists differ from those shown; otherwise just the current
    // entry is set again.
    if (entries != m_priceEntries) {
        m_priceEntries = entries;
        m_priceGroups->clear();
        for (const PriceGroup &group : m_priceEntries)
            m_priceGroups->addItem(priceGroupLabel(group));
    }
    // With no list selected, or one that is not among the entries, the index stays -1 and the
    // field shows its placeholder.
    int current = -1;
    for (std::size_t i = 0; i < m_priceEntries.size(); ++i)
        if (main.selectedPriceGroup && m_priceEntries[i].id == main.selectedPriceGroup->id)
            current = int(i);
    m_priceGroups->setCurrentIndex(current);
    m_renderingPriceGroups = false;
}

// The focus can be on the field or on its open list, so both are checked. Focus anywhere else is
// left alone, and a box already destroyed is ignored.
void KeyboardPosPage::releaseKeyboardFrom(QComboBox *box) {
    QWidget *focused = QApplication::focusWidget();
    if (box && focused && (focused == box || focused == box->view()))
        focused->clearFocus();
}

void KeyboardPosPage::choosePriceGroup(int entry) {
    // The sign is tested before the cast, because a negative entry would turn into a huge unsigned
    // number.
    if (m_renderingPriceGroups || entry < 0 || std::size_t(entry) >= m_priceEntries.size())
        return;
    // This has to be a copy: selecting the list changes the main state, and renderPriceGroups may
    // then replace m_priceEntries while the group is still needed.
    const PriceGroup group = m_priceEntries[std::size_t(entry)];
    // A scan right after the choice would otherwise type into the list and choose another entry by its letters.
    releaseKeyboardFrom(m_priceGroups);
    // Focus can return to the field when its list closes, so it is released once more on the next
    // turn of the event loop. The guarded pointer covers a field destroyed before then.
    QTimer::singleShot(0, m_priceGroups, [box = QPointer<QComboBox>(m_priceGroups)] { releaseKeyboardFrom(box); });
    // The field shows the list in use again.
    if (refusedWhileGoingBack(m_container, this) || refusedAmountChange(m_container, this)) {
        // The user's choice has already changed the field's entry, so it is set back from the
        // state, which the refusal left untouched.
        renderPriceGroups();
        return;
    }
    // The main screen's selection is set first, then the sale is told to apply the same list.
    // Other methods here read the list from the main screen's state when they ask for totals, so
    // the two must stay equal.
    m_container.read(mainProvider).setSelectedPriceGroup(group);
    spawn(m_container.read(rightSideProvider).applySelectedPriceGroup(group.id, group),
          QStringLiteral("keyboard page: price list"));
}

} // namespace tallyra
