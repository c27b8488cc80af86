/*
 * Draws one invoice or refund as a full page and draws it again when a different copy arrives. The
 * constructor builds the scroll area once, shows the invoice it was given, and leaves the loading
 * to a zero-delay timer. From then on each change of the notifier runs render, which compares the
 * notifier's order with m_shown and calls rebuild only when they differ. rebuild throws away
 * m_body with everything in it and builds a new one, reading the company settings and the
 * signed-in user from local storage as it goes, so a change to those appears with the next
 * rebuild.
 */
#include "presentation/pages/main/widgets/order_detail/order_detail_page.h"

#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/common_image.h"
#include "presentation/components/invoice_download.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Written as ARGB: the leading FF is the alpha, which QColor::fromRgba reads, so the colour is
// opaque.
constexpr QRgb syncedGreen = 0xFF1B7F5A;

// Plain text is forced because QLabel otherwise guesses the format, and a product or customer name
// holding something like <b> would be read as markup. The object name is set only when given; it
// is what lets a lookup find the label, as with "syncBadge" or "figure_tax".
QLabel *text(const QString &value, const TextStyle &style, QWidget *parent, const QString &name = {}) {
    auto *label = new QLabel(value, parent);
    label->setFont(style.font());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(style.color.name()));
    label->setTextFormat(Qt::PlainText);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

// The style rule is bound to the object name, so the border and the white background stay on the
// box and do not cascade to the labels inside it. The name therefore has to work as a style sheet
// id: no spaces, and not shared with a child widget.
QWidget *panel(QWidget *parent, const QString &name) {
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(
        QStringLiteral("#%1 { background: white; border: 1px solid #E6E6E6; border-radius: 12px; }").arg(name));
    return box;
}

// Without a user the result is an empty string, which leaves the value under the "username"
// caption blank.
QString userName(const std::optional<UserData> &user) {
    if (!user)
        return {};
    return user->firstname.value_or(QString()) + QLatin1Char(' ') + user->lastname.value_or(QString());
}

// The line's product in the signed-in user's product language: English when that is 1 and the product has one.
QString productName(const InvoiceDetails &line, bool english) {
    if (!line.product)
        return QStringLiteral("--");
    // An English name that is present but empty counts as missing, so the line falls back to the
    // product's main name, and to "--" when that is empty too.
    if (english && line.product->nameEn && !line.product->nameEn->isEmpty())
        return *line.product->nameEn;
    return line.product->name && !line.product->name->isEmpty() ? *line.product->name : QStringLiteral("--");
}

} // namespace

// m_shown is copied from m_invoice, not from the parameter, which has already been moved from by
// then. This holds because m_invoice is declared before m_shown in the class; swapping the two
// declarations would copy an invoice that is not yet constructed.
OrderDetailPage::OrderDetailPage(ProviderContainer &container, Invoice invoice, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_invoice(std::move(invoice))
    , m_shown(m_invoice) {
    setObjectName(QStringLiteral("OrderDetailPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder starts without a parent; setWidget below hands it to the scroll area, which then
    // owns it. m_content has to exist before the first rebuild, which adds the body to it.
    auto *holder = new QWidget;
    m_content = new QVBoxLayout(holder);
    m_content->setContentsMargins(16, 12, 16, 12);
    scroll->setWidget(holder);
    outer->addWidget(scroll);
    rebuild(m_invoice);

    // Each opening starts from a fresh state holder: the document of this opening, then the customers.
    QTimer::singleShot(0, this, [this] {
        m_container.invalidate(orderDetailsProvider);
        OrderDetailsNotifier &details = m_container.read(orderDetailsProvider);
        m_details = &details;
        // Connected before the fetches start, because fetchOrderDetails publishes a first state
        // before it waits for anything. That state carries the same invoice as m_shown, so render
        // finds no difference and the page is not built twice.
        connect(&details, &NotifierBase::changed, this, &OrderDetailPage::render);
        spawn(details.fetchOrderDetails(m_invoice), QStringLiteral("order view: the order"));
        spawn(details.fetchUsers(), QStringLiteral("order view: customers"));
    });
}

// A missing text and one that cannot be parsed end the same way, as "--". A parsed time is
// converted to local time before it is written.
QString OrderDetailPage::dateText(const std::optional<QString> &stored) {
    const std::optional<ParsedDateTime> parsed = stored ? tryParseDateTime(*stored) : std::nullopt;
    // The day-half marker keeps the 12-hour time readable: 14:15 is 02:15 PM, not 02:15.
    return parsed ? AppHelpers::formatDateTime(parsed->toLocal(), QStringLiteral("yyyy-MM-dd hh:mm AP"))
                  : QStringLiteral("--");
}

std::optional<Invoice> OrderDetailPage::shownOrder() const {
    return m_shown;
}

// False until the timer in the constructor has fetched the notifier, and false again if that
// notifier is destroyed, since m_details is then null. An invoice without an id settles without a
// request.
bool OrderDetailPage::isOrderSettled() const {
    return m_details && !m_details->state().isLoading;
}

void OrderDetailPage::render() {
    if (!m_details)
        return;
    const std::optional<Invoice> &order = m_details->state().order;
    // The notifier also reports changes to the customer list and its query. Those leave the order
    // equal, and stopping here keeps them from rebuilding the page.
    if (order == m_shown)
        return;
    m_shown = order;
    // A state without an order is drawn from an empty Invoice, so the panels stay in place with
    // blank or fallback values.
    rebuild(order.value_or(Invoice{}));
}

void OrderDetailPage::rebuild(const Invoice &order) {
    if (m_body) {
        // Out of the page at once (a lookup finds the new figures only), deleted once its events are done.
        m_content->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // Created without a parent; adding it to m_content at the end of this method places it in the
    // scroll area's holder.
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Top row: back to the list, and the print chip.
    auto *top = new QHBoxLayout;
    auto *back = new BackNavButton(20, std::nullopt, true, m_body);
    back->setObjectName(QStringLiteral("orderBack"));
    // The tap handler keeps a guarded pointer, not the m_container reference, so a tap after the
    // container is gone does nothing. Clearing the order in the main notifier is how the page is
    // left; it does not close itself.
    QPointer<ProviderContainer> screens(&m_container);
    connect(back, &BackNavButton::tapped, this, [screens] {
        if (screens)
            screens->read(mainProvider).setOrder(std::nullopt);
    });
    top->addWidget(back);
    top->addStretch(1);
    // The chip is a child of m_body and is replaced with it, so a pointer taken from printChip()
    // must be fetched again after a rebuild.
    m_print = new InvoiceDownload(order, m_body);
    m_print->setObjectName(QStringLiteral("orderPrint"));
    top->addWidget(m_print);
    column->addLayout(top);

    // The company and the sync state.
    const std::optional<Setting> settings = m_container.read(localStorageProvider).getSettingsList();
    QWidget *status = panel(m_body, QStringLiteral("StatusScreen"));
    auto *statusRow = new QHBoxLayout(status);
    auto *logo = new CommonImage(
        settings ? settings->logo : std::nullopt,
        {.width = 48, .height = 48, .radius = 8, .fit = CommonImage::Fit::contain, .hideOnFailure = true}, status);
    statusRow->addWidget(logo);
    auto *company = new QVBoxLayout;
    company->addWidget(text(settings ? settings->companyName.value_or(QString()) : QString(), AppTypography::body(700),
                            status, QStringLiteral("companyName")));
    company->addWidget(text(settings ? settings->taxNumber1.value_or(QString()) : QString(),
                            AppTypography::body(500).withSize(13).withColor(QColor::fromRgba(AppColors::grey)), status,
                            QStringLiteral("taxNumber")));
    statusRow->addLayout(company, 1);
    // Only the value 1 counts as synced; a missing flag reads as 0 and shows the pending badge.
    const bool synced = order.isSynced.value_or(0) == 1;
    const QColor badgeColor = synced ? QColor::fromRgba(syncedGreen) : QColor::fromRgba(PosDesign::danger);
    QLabel *badge =
        text(synced ? localized("status_synced") : localized("status_pending"),
             AppTypography::body(700).withSize(13).withColor(Qt::white), status, QStringLiteral("syncBadge"));
    // This replaces the style sheet that text() set, so the white text colour has to be repeated
    // here.
    badge->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 12px; padding: 4px 14px;").arg(badgeColor.name()));
    statusRow->addWidget(badge, 0, Qt::AlignVCenter);
    column->addWidget(status);

    // Two columns: the document and its lines (three fifths), the order's figures (two fifths).
    auto *columns = new QHBoxLayout;
    columns->setSpacing(12);
    auto *leading = new QVBoxLayout;
    QWidget *document = panel(m_body, QStringLiteral("DocumentScreen"));
    auto *documentGrid = new QGridLayout(document);
    // Each way the sale took, as the checkout named them; the stored method's name only when it says nothing.
    QString payment = InvoiceTicket::shownPaymentText(order);
    if (payment.isEmpty() && order.paymentMethod)
        payment = order.paymentMethod->name.value_or(QString());
    // The first member serves twice: as the translation key of the caption and as the end of the
    // value's object name, so "customer_name" gives "fact_customer_name". Renaming a key changes
    // both.
    const std::pair<const char *, QString> facts[] = {
        {"username", userName(order.user)},
        {"payment_method", payment},
        {"customer_name", order.customer ? order.customer->name.value_or(QString()) : QString()}};
    int factColumn = 0;
    for (const auto &[key, value] : facts) {
        documentGrid->addWidget(text(localized(key), AppTypography::summaryLabel(), document), 0, factColumn);
        documentGrid->addWidget(text(value, AppTypography::body(700).withSize(14), document,
                                     QStringLiteral("fact_%1").arg(QLatin1String(key))),
                                1, factColumn);
        ++factColumn;
    }
    leading->addWidget(document);

    QWidget *products = panel(m_body, QStringLiteral("ProductsScreen"));
    auto *productsColumn = new QVBoxLayout(products);
    productsColumn->addWidget(text(localized("invoice_items"), AppTypography::sectionTitle(), products));
    auto *table = new QGridLayout;
    table->setObjectName(QStringLiteral("ProductTable"));
    table->setHorizontalSpacing(12);
    const char *headers[] = {"#", "item_name", "quantity_label", "total"};
    // The "#" heading is shown as it stands; the other three are translation keys.
    for (int c = 0; c < 4; ++c)
        table->addWidget(text(c == 0 ? QStringLiteral("#") : localized(headers[c]),
                              AppTypography::body(700).withSize(13).withColor(QColor::fromRgba(AppColors::grey)),
                              products),
                         0, c);
    const std::optional<UserData> user = m_container.read(localStorageProvider).getUser();
    const bool english = user && user->productLang.value_or(0) == 1;
    // Row 0 holds the headings, so the lines start at 1.
    int row = 1;
    // value_or returns a copy, which the loop keeps alive until it ends; an invoice without lines
    // gives an empty list and leaves only the headings.
    for (const InvoiceDetails &line : order.invoiceDetails.value_or(std::vector<InvoiceDetails>{})) {
        const TextStyle cell = AppTypography::body(500).withSize(14);
        table->addWidget(text(QStringLiteral("#") + QString::number(line.id.value_or(0)), cell, products), row, 0);
        table->addWidget(text(productName(line, english), cell, products), row, 1);
        table->addWidget(text(toQString(realText(line.quantity.value_or(0))), cell, products), row, 2);
        table->addWidget(text(AppHelpers::formatCurrency(InvoiceTicket::lineTotal(line)), cell, products), row, 3);
        ++row;
    }
    // The item name takes the spare width, so long names get the room and the number columns stay
    // narrow.
    table->setColumnStretch(1, 1);
    productsColumn->addLayout(table);
    leading->addWidget(products);
    leading->addStretch(1);
    columns->addLayout(leading, 3);

    QWidget *info = panel(m_body, QStringLiteral("UserInformation"));
    auto *infoColumn = new QVBoxLayout(info);
    infoColumn->addWidget(
        new CommonImage(order.user ? order.user->image : std::nullopt, {.width = 56, .height = 56, .radius = 28}, info),
        0, Qt::AlignHCenter);
    // The title and the date line use invoiceId, the document's own number, not the row id that
    // the server is asked by.
    const QString number = order.invoiceId.value_or(QString());
    // A refund shown here is no order: it says what it is and which sale it takes back.
    infoColumn->addWidget(
        text(localized(order.refundOf ? "credit_note" : "order") + QStringLiteral(" #") + localized("ID") + number,
             AppTypography::body(800).withSize(18), info, QStringLiteral("orderTitle")),
        0, Qt::AlignHCenter);
    if (order.refundOf)
        infoColumn->addWidget(text(localized("refund_banner").arg(AppHelpers::isolateLeftToRight(*order.refundOf)),
                                   AppTypography::body(600).withSize(14), info, QStringLiteral("orderRefundOf")),
                              0, Qt::AlignHCenter);
    infoColumn->addWidget(
        text(QStringLiteral("#") + localized("ID") + number + QStringLiteral(" • ") + dateText(order.invoiceDateTime),
             AppTypography::body(500).withSize(13).withColor(QColor::fromRgba(AppColors::grey)), info,
             QStringLiteral("orderDate")),
        0, Qt::AlignHCenter);
    // The rows the cart and the preview show for the same invoice.
    const ShownTotals totals = InvoiceTicket::totals(order).rows;
    // A missing currency, a missing symbol and an empty symbol all end as an empty string, the one
    // case tested below.
    const QString currency = order.currency && order.currency->symbol && !order.currency->symbol->isEmpty()
                                 ? *order.currency->symbol
                                 : QString();
    // With a symbol on the invoice, the tax is written as that symbol, a space and the amount: "€"
    // gives "€ " and then the figure. Without one it goes through formatCurrency like the other
    // rows.
    const QString taxText = currency.isEmpty()
                                ? AppHelpers::formatCurrency(totals.tax)
                                : currency + QLatin1Char(' ') +
                                      AppHelpers::formatAmount(totals.tax, AppHelpers::decimalsForAmount(totals.tax));
    // key names the value label and captionKey picks the caption. They differ for the tax alone:
    // with tax-inclusive prices the caption comes from "tax_included", while the label is still
    // found as "figure_tax".
    struct Figure {
        const char *key;
        const char *captionKey;
        QString value;
        TextStyle style;
    };
    // The discount row adds the minus sign itself, so totals.discount is taken as a positive
    // amount.
    const Figure figures[] = {
        {"total", "total", AppHelpers::formatCurrency(totals.subtotal), AppTypography::body(600)},
        {"tax", totals.taxIncluded ? "tax_included" : "tax", taxText, AppTypography::body(600)},
        {"discount", "discount", QStringLiteral("-") + AppHelpers::formatCurrency(totals.discount),
         AppTypography::body(600).withColor(QColor::fromRgba(PosDesign::danger))},
        {"grand_total", "grand_total", AppHelpers::formatCurrency(totals.total),
         AppTypography::body(800).withSize(AppTypography::headlineSize)},
    };
    for (const Figure &figure : figures) {
        auto *line = new QHBoxLayout;
        line->addWidget(text(localized(figure.captionKey), AppTypography::summaryLabel().withSize(14), info));
        line->addStretch(1);
        line->addWidget(
            text(figure.value, figure.style, info, QStringLiteral("figure_%1").arg(QLatin1String(figure.key))));
        infoColumn->addLayout(line);
    }
    // Takes up the spare height, so the figures stay together at the top of the panel.
    infoColumn->addStretch(1);
    columns->addWidget(info, 2);
    column->addLayout(columns, 1);
    m_content->addWidget(m_body);
}

} // namespace tallyra
