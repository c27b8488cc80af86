/*
 * Shows the sale under checkout and keeps the screen in step with the sale engine. The constructor
 * lays out the lines panel, the totals and the payment form, then ties render() to the changes of
 * the sale and main notifiers and starts reading the invoice types. render() hands the state to
 * the totals block and to renderLines(), which rebuilds the rows only when what they were built
 * from has changed. Modifier rows first show their stored price and are rewritten when the price
 * for the sale's price group arrives. Coroutines hold a row or the screen by QPointer, since
 * either can be gone when they resume.
 */
#include "presentation/pages/main/widgets/checkout/order_calculate.h"

#include "core/services/app_helpers.h"
#include "core/services/cart_totals_text.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

// The alignment is worked out after the label exists, because it depends on the layout direction
// the label takes from its parent. It is fixed at that moment: a cell does not follow a later
// change of direction.
QLabel *cell(const QString &text, QWidget *parent, bool end = false, int weight = 500) {
    auto *label = new QLabel(text, parent);
    label->setFont(AppTypography::body(weight).withSize(AppTypography::smallBodySize).font());
    label->setAlignment((end ? endAligned(label->layoutDirection()) : startAligned(label->layoutDirection())) |
                        Qt::AlignVCenter);
    return label;
}

// The unit's name of a cart line: the first variation of its product with the line's unit that carries one,
// else the default variation's when it has the line's unit.
QString unitNameOf(const BagProductData &line) {
    // An empty text makes renderLines() show the product name alone, without a dash and a unit.
    if (!line.product || !line.unitId)
        return {};
    // value_or gives a temporary list that the loop keeps alive until it ends. The name is
    // returned by value, so nothing refers to that list afterwards.
    for (const Variation &variation : line.product->variations.value_or(std::vector<Variation>{}))
        if (variation.unitId == line.unitId && variation.unit)
            return variation.unit->name.value_or(QString());
    // Also reached when a variation has the line's unit id but no unit record: such a match does
    // not end the search above.
    const std::optional<Variation> &fallback = line.product->defaultVariation;
    if (fallback && fallback->unitId == line.unitId && fallback->unit)
        return fallback->unit->name.value_or(QString());
    return {};
}

// A product with a missing or empty English name still shows its main name, so an English user
// does not get a blank row for it.
QString productNameOf(const Product &product, bool english) {
    if (english && product.nameEn && !product.nameEn->isEmpty())
        return *product.nameEn;
    return product.name.value_or(QString());
}

// One row of four columns, the first five times as wide as each other one.
QWidget *lineRow(const QString &name, const QString &quantity, const QString &price, const QString &amount,
                 QWidget *parent, bool sub) {
    // The labels are created in column order as direct children of the row. fillModifierPrice()
    // and lineTexts() find them by that order, so a label added before or between them would shift
    // the cells these read and write.
    auto *row = new QWidget(parent);
    row->setObjectName(sub ? QStringLiteral("checkoutModifierRow") : QStringLiteral("checkoutLineRow"));
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(8);
    QLabel *nameLabel = cell(name, row, false, sub ? 400 : 600);
    nameLabel->setWordWrap(true);
    // A long name wraps to two lines at most and is cut after that: with a line spacing of 15 px
    // the label may grow to 32 px.
    nameLabel->setMaximumHeight(nameLabel->fontMetrics().lineSpacing() * 2 + 2);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(cell(quantity, row, true), 0, 1);
    grid->addWidget(cell(price, row, true), 0, 2);
    grid->addWidget(cell(amount, row, true), 0, 3);
    // Stretches of 5, 1, 1 and 1 share the width left after the three gaps, as long as no cell
    // needs more. A row of 424 px has 400 px to share: 250 for the name and 50 for each figure.
    grid->setColumnStretch(0, 5);
    for (int column = 1; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    return row;
}

// Rewrites the unit price and the amount of a modifier row already on screen. The choice is taken
// by value because the coroutine outlives the loop that starts it. A lookup that throws leaves the
// stored price standing.
QCoro::Task<void> fillModifierPrice(QPointer<QWidget> row, std::optional<std::int64_t> priceGroupId,
                                    BagSubGroupDetailData choice, double quantity) {
    auto asking = AppHelpers::getSubGroupDetailPrice(priceGroupId, std::move(choice));
    const double price = co_await std::move(asking);
    // A rebuild of the lines may have deleted this row during the wait. The row that replaced it
    // has a lookup of its own.
    if (!row)
        co_return;
    const QList<QLabel *> labels = row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    // Cell 2 is the unit price and cell 3 the amount, as lineRow() lays them out. The quantity is
    // already the modifier's total count, so a price of 1.5 and a count of 4 give 6.
    if (labels.size() == 4) {
        labels[2]->setText(AppHelpers::formatCurrency(price));
        labels[3]->setText(AppHelpers::formatCurrency(price * quantity));
    }
}

} // namespace

// The figures are blank until the first render(). The labels belong to this widget, so the plain
// pointers to them hold for as long as it lives.
PriceInfo::PriceInfo(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("PriceInfo"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(8);
    const auto caption = [this](const char *key) {
        auto *label = new QLabel(localized(key), this);
        label->setFont(AppTypography::summaryLabel().font());
        return label;
    };
    // A QFont carries no colour, so a coloured figure needs the style sheet as well as its font.
    const auto value = [this](const QString &name, std::optional<QColor> color = std::nullopt) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setFont(AppTypography::summaryValue(color).font());
        if (color)
            label->setStyleSheet(QStringLiteral("color: %1;").arg(color->name()));
        label->setAlignment(endAligned(label->layoutDirection()) | Qt::AlignVCenter);
        return label;
    };
    m_subtotal = value(QStringLiteral("checkoutSubtotal"));
    m_tax = value(QStringLiteral("checkoutTax"));
    m_discount = value(QStringLiteral("checkoutDiscount"), QColor::fromRgba(PosDesign::danger));
    m_grandTotal = value(QStringLiteral("checkoutGrandTotal"));
    m_grandTotal->setFont(AppTypography::grandTotalValue().font());
    grid->addWidget(caption("subtotal"), 0, 0);
    grid->addWidget(m_subtotal, 0, 1);
    // Kept as a member, unlike the other captions, because render() changes its words with the tax
    // settings.
    m_taxCaption = caption("tax");
    grid->addWidget(m_taxCaption, 1, 0);
    grid->addWidget(m_tax, 1, 1);
    grid->addWidget(caption("discount"), 2, 0);
    grid->addWidget(m_discount, 2, 1);
    grid->addWidget(PosDesign::horizontalDivider(this), 3, 0, 1, 2);
    auto *grand = caption("grand_total");
    grand->setFont(AppTypography::body(700).font());
    grid->addWidget(grand, 4, 0);
    grid->addWidget(m_grandTotal, 4, 1);
}

// Nothing is calculated here: the four figures come from one CartTotalsText, built from one
// summary and one tax, and are replaced together.
void PriceInfo::render(const RightSideState &state, const CartTax &tax) {
    const CartTotalsText totals = CartTotalsText::of(state.paginateResponse.get(), tax);
    m_taxCaption->setText(cartTaxCaption(tax));
    m_subtotal->setText(totals.subtotal);
    m_tax->setText(totals.tax);
    m_discount->setText(totals.discount);
    m_grandTotal->setText(totals.grandTotal);
}

// This and the getters below read the labels back, so they give what is on screen. While a save
// runs that can differ from the sale's state, since the screen then leaves this block alone.
QString PriceInfo::subtotalText() const {
    return m_subtotal->text();
}
QString PriceInfo::taxText() const {
    return m_tax->text();
}
QString PriceInfo::discountText() const {
    return m_discount->text();
}
QString PriceInfo::grandTotalText() const {
    return m_grandTotal->text();
}

OrderCalculate::OrderCalculate(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("OrderCalculate"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    PosDesign::slimScrollBar(scroll->verticalScrollBar());
    auto *column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("checkoutLinesColumn"));
    column->setStyleSheet(QStringLiteral("#checkoutLinesColumn { background: transparent; }"));
    scroll->setWidget(column);
    auto *lines = new QVBoxLayout(column);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    m_back = new BackNavButton(20, std::nullopt, true, column);
    m_back->setObjectName(QStringLiteral("checkoutBack"));
    lines->addWidget(m_back, 0, Qt::AlignLeading);
    // Not while a save runs: its ticket or preview needs the screen.
    connect(m_back, &BackNavButton::tapped, this, [this] {
        // m_form is assigned further down in the constructor. That is early enough, as a tap can
        // only come once the constructor is done.
        if (m_form->isBusy())
            return;
        // A table order carries no coupon: it is taken at the table's checkout and counted with its sale, so the
        // cart the order goes back to has none. The bill of an order closed with its coupon keeps it: it is paid as
        // it was closed.
        RightSideNotifier &sale = m_container.read(rightSideProvider);
        const RightSideState &state = sale.state();
        // The window and couponLeft are taken before anything changes: setInvoiceDiscount() alters
        // the state they are read from. After setPriceDate() only these two locals are used, so
        // the message can still be shown if the call takes this screen away.
        const QPointer<QWidget> shown = window();
        const bool couponLeft = state.couponCode && state.selectedBag() && state.selectedBag()->table_session_id &&
                                !sale.closedTableOrderHeld(*state.selectedBag());
        // Type 0 with value 0 takes off the discount together with its coupon, the same call the
        // payment form makes when a coupon is removed.
        if (couponLeft)
            sale.setInvoiceDiscount(0, 0);
        m_container.read(mainProvider).setPriceDate(std::nullopt);
        if (couponLeft && shown)
            AppAlerts::showSnackBar(shown, localized("tables_coupon_at_checkout"));
    });

    m_linesPanel = new QWidget(column);
    m_linesPanel->setObjectName(QStringLiteral("checkoutLinesPanel"));
    m_linesPanel->setAttribute(Qt::WA_StyledBackground, true);
    m_linesPanel->setStyleSheet(QStringLiteral("#checkoutLinesPanel { background: white; border-radius: 16px; }"));
    auto *panel = new QVBoxLayout(m_linesPanel);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(8);
    auto *heading = new QLabel(localized("invoice_details"), m_linesPanel);
    heading->setFont(AppTypography::sectionTitle().font());
    panel->addWidget(heading);
    panel->addWidget(PosDesign::horizontalDivider(m_linesPanel));
    auto *subHeading = new QLabel(localized("item_information"), m_linesPanel);
    subHeading->setFont(AppTypography::body(700).withSize(AppTypography::smallBodySize).font());
    panel->addWidget(subHeading);
    // The rows have a layout of their own, so renderLines() can empty it without touching the
    // headings above and the totals below.
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(2);
    panel->addLayout(m_lines);
    panel->addWidget(PosDesign::horizontalDivider(m_linesPanel));
    m_priceInfo = new PriceInfo(m_linesPanel);
    panel->addWidget(m_priceInfo);
    lines->addWidget(m_linesPanel);
    lines->addStretch(1);
    row->addWidget(scroll, 1);

    // The form starts without invoice types. render() hands them over once they are loaded.
    m_form = new OrderInformation(container, std::nullopt, this);
    m_form->setFixedWidth(formWidth);
    row->addWidget(m_form);

    // Created after the scroll area and the form, because Qt stacks a later child over its earlier
    // siblings and the cover has to lie on top.
    m_busy = new BlurLoadingWidget(this);
    m_busy->setObjectName(QStringLiteral("checkoutBusy"));

    // Connected only now, since render() uses the lines layout, the totals, the form and the busy
    // cover.
    connect(&container.read(rightSideProvider), &NotifierBase::changed, this, &OrderCalculate::render);
    connect(&container.read(mainProvider), &NotifierBase::changed, this, &OrderCalculate::render);
    render();
    spawn(loadInvoiceTypes(QPointer<OrderCalculate>(this)), QStringLiteral("checkout: invoice types"));
}

OrderCalculate::~OrderCalculate() = default;

// The scroll area and its column are transparent, so this fill is what shows around the white
// panel.
void OrderCalculate::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), QColor::fromRgba(PosDesign::pageBackground));
}

// Reads the rows from the layout, in the order they are shown, with modifier rows as entries of
// their own. An item without a widget is skipped.
std::vector<QStringList> OrderCalculate::lineTexts() const {
    std::vector<QStringList> texts;
    for (int i = 0; i < m_lines->count(); ++i) {
        QWidget *row = m_lines->itemAt(i)->widget();
        if (!row)
            continue;
        QStringList cells;
        for (QLabel *label : row->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            cells << label->text();
        texts.push_back(cells);
    }
    return texts;
}

// Runs on each change of either notifier, however unrelated, so the costly parts compare before
// they rebuild anything.
void OrderCalculate::render() {
    const RightSideState &state = m_container.read(rightSideProvider).state();
    // While a save runs the screen lies under the busy cover, and a saved sale takes its bag away, line by line
    // changes the cashier never sees: the lines and totals follow once the save is over (a refused or failed save
    // leaves them as they were; a saved one leaves the screen).
    if (!state.isOrderLoading) {
        m_priceInfo->render(state, cartTaxOf(m_container));
        renderLines(state);
    }
    // Compared with the list the form got last, because setInvoiceTypes() deletes the type buttons
    // and builds them anew. Without the check each change of the sale would do that. The list is
    // copied into m_offered before it is moved into the form.
    std::optional<std::vector<InvoiceType>> offered = offeredTypes();
    if (offered != m_offered) {
        m_offered = offered;
        m_form->setInvoiceTypes(std::move(offered));
    }
    // Set on each pass, also when the lines were held back: this is what raises the cover at the
    // start of a save and lifts it at the end.
    m_busy->setBusy(state.isOrderLoading);
}

// A row draws on two lists: the product name comes from the summary's stocks, while the unit,
// quantity, price and modifiers come from the bag's line at the same position.
void OrderCalculate::renderLines(const RightSideState &state) {
    const BagData *bag = state.selectedBag();
    const std::optional<PriceGroup> &group = m_container.read(mainProvider).state().selectedPriceGroup;
    // Holds copies, not references, so that the next call compares with the sale as it was at the
    // last rebuild and not with itself.
    LinesSource source{state.paginateResponse.value(),
                       bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{},
                       group ? group->id : std::nullopt};
    if (m_linesFrom == source)
        return;
    // takeAt() only detaches an item, so the row and its layout item are deleted one by one.
    // Deleting the row at once also clears the QPointer of a price lookup still under way, which
    // then stops without writing.
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::optional<UserData> user = m_container.read(rightSideProvider).storage().getUser();
    const bool english = user && user->productLang == 1;
    const std::vector<Product> stocks = source.summary ? source.summary->stocks : std::vector<Product>{};
    // The summary and the bag are paired by position; a bag that changed under a stale summary shows the rows
    // both still have.
    const size_t rows = std::min(stocks.size(), source.lines.size());
    // Three stocks over a bag of two lines give two rows. Without a summary or a bag there are
    // none.
    for (size_t i = 0; i < rows; ++i) {
        const BagProductData &line = source.lines[i];
        QString name = productNameOf(stocks[i], english);
        const QString unit = unitNameOf(line);
        if (!unit.isEmpty())
            name += QStringLiteral(" - ") + unit;
        const double quantity = line.quantity.value_or(0);
        const double price = line.price.value_or(0);
        m_lines->addWidget(lineRow(name, AppHelpers::formatNumber(quantity), AppHelpers::formatCurrency(price),
                                   AppHelpers::formatCurrency(price * line.quantity.value_or(1)), m_linesPanel, false));
        for (const BagSubGroupDetailData &choice :
             line.subGroupDetails.value_or(std::vector<BagSubGroupDetailData>{})) {
            const QString product = choice.detail.productName.value_or(QString());
            const QString unitName = choice.detail.unitName.value_or(QString());
            // A modifier with only one of the two names shows that one without a dash. One with
            // neither gets no row and starts no price lookup.
            const QString label = !product.isEmpty() && !unitName.isEmpty() ? product + QStringLiteral(" - ") + unitName
                                  : !product.isEmpty()                      ? product
                                                                            : unitName;
            if (label.isEmpty())
                continue;
            // The modifier's quantity is per unit of its line: 2 of it on a line of 3 make a count
            // of 6. The amount shown now and the one written after the lookup both use this count.
            const double count = choice.quantity * line.quantity.value_or(1);
            const double stored = choice.detail.price.value_or(0);
            QWidget *sub = lineRow(QStringLiteral("  • ") + label, AppHelpers::formatNumber(count),
                                   AppHelpers::formatCurrency(stored), AppHelpers::formatCurrency(stored * count),
                                   m_linesPanel, true);
            m_lines->addWidget(sub);
            // The choice and the count are copied into the coroutine, because the list this loop
            // runs over is gone once the loop ends.
            spawn(fillModifierPrice(QPointer<QWidget>(sub), source.priceGroupId, choice, count),
                  QStringLiteral("checkout: modifier price"));
        }
    }
    // Moved only here, because the loop above still reads from it. From now on an equal source
    // ends the method early.
    m_linesFrom = std::move(source);
}

// Before the types are loaded the answer is empty, and the form then shows no row of types, just
// as for an empty list.
std::optional<std::vector<InvoiceType>> OrderCalculate::offeredTypes() const {
    if (!m_invoiceTypes)
        return std::nullopt;
    const RightSideState &state = m_container.read(rightSideProvider).state();
    const std::optional<InvoiceType> selected = state.selectedInvoiceType.value();
    // With active types 1 and 2, an edited sale of type 7 is offered 1, 2 and 7. Without the extra
    // entry no button would stand for the type the document has. A new sale gets the active types
    // alone.
    if ((state.isEditing || state.refundSourceInvoice) && selected &&
        std::none_of(m_invoiceTypes->begin(), m_invoiceTypes->end(),
                     [&](const InvoiceType &type) { return type.id == selected->id; })) {
        std::vector<InvoiceType> types = *m_invoiceTypes;
        types.push_back(*selected);
        return types;
    }
    return m_invoiceTypes;
}

// A failed read is logged and counts as an empty list. m_invoiceTypes is set all the same, so an
// edited sale or a refund is still offered its own type.
QCoro::Task<void> OrderCalculate::loadInvoiceTypes(QPointer<OrderCalculate> screen) {
    std::vector<InvoiceType> types;
    try {
        auto reading = AppHelpers::getInvoiceType();
        types = co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The checkout could not read the invoice types:" << e.what();
    }
    // The cashier may have left the checkout during the read, so the screen is asked for again
    // before anything is stored in it.
    if (!screen)
        co_return;
    screen->m_invoiceTypes = std::move(types);
    screen->render();
}

} // namespace tallyra
