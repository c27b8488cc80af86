/*
 * Runs the payment form of the checkout: way of payment, card type, invoice type, amounts paid,
 * discount or coupon, and the save buttons. A choice is written to the sale notifier, and the
 * notifier's change signal calls render(), which brings the widgets in line with the state. The
 * amounts paid are read from their two fields, which render() refills only when the way of payment
 * or the total changes. The save and call buttons mark the form busy before their coroutine
 * starts, and endBusy() frees it again. Discount dialogs open only after the user's rights are
 * checked, and discountOverLimit() holds the discounts of the sale against the same rights.
 */
#include "presentation/pages/main/widgets/checkout/order_information.h"

#include "DB/visa_type_database.h"
#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/services/line_discount_limit.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/number_text.h"
#include "core/utils/timer_source.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/coupon_dialog.h"
#include "presentation/pages/main/widgets/right_side/open_document_notice.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace tallyra {

namespace {

constexpr QRgb callColor = 0xFFFF8A00;
constexpr QRgb muted = 0xFF898989;
constexpr char32_t editGlyph = 0xE3C9;
constexpr char32_t refundGlyph = 0xE860;
constexpr char32_t couponGlyph = 0xE54E;
constexpr char32_t discountGlyph = 0xE89A;
constexpr std::chrono::milliseconds rightsLoadWait{100};

// The alpha comes from the argument and the one inside rgb is ignored: callColor with an alpha of
// 20 gives "rgba(255,138,0,20)".
QString colorText(QRgb rgb, int alpha = 255) {
    const QColor color = QColor::fromRgba(rgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(alpha);
}

// A choice button: filled with the primary colour when chosen, white with primary text otherwise.
// A style sheet is set only when the look changes: every rebuild of the form would otherwise restyle each button.
void setLook(QWidget *widget, const QString &sheet) {
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

void styleChoice(QPushButton *button, bool chosen) {
    setLook(button,
            QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                           " padding: 6px 8px; font-weight: 700; }")
                .arg(chosen ? colorText(PosDesign::primary) : QStringLiteral("white"),
                     chosen ? QStringLiteral("white") : colorText(PosDesign::primary), colorText(PosDesign::primary)));
}

// A chip of the discount row: filled when its kind is set, greyed while the other kind is set.
void styleChip(QPushButton *chip, bool filled, bool greyed) {
    // renderDiscount() never asks for both looks at once, since a plain discount is one without a
    // coupon code. A greyed chip stays enabled: its tap tells the user what to remove first.
    const QString text = filled   ? QStringLiteral("white")
                         : greyed ? colorText(muted, 128)
                                  : colorText(PosDesign::primary);
    const QString border = greyed ? colorText(muted, 77) : colorText(PosDesign::primary);
    setLook(chip, QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                                 " border-radius: 14px; padding: 4px 10px; font-weight: 600; }")
                      .arg(filled ? colorText(PosDesign::primary) : QStringLiteral("white"), text, border));
}

QPushButton *choiceButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(AppTypography::button().font());
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(38);
    return button;
}

// An amount paid at the currency's decimals, by the rule of every shown amount: 18.2625 is paid as 18.26.
QString paymentText(double amount) {
    return AppHelpers::formatNumber(AppHelpers::shownAmount(amount), AppHelpers::configuredAmountDigits());
}

double parsedAmount(const QLineEdit *field) {
    bool ok = false;
    // Commas are dropped from a copy of the text, so "1,250.5" is read as 1250.5 and the field
    // keeps what it shows. An empty field or a lone point counts as 0.
    const double value = field->text().remove(QLatin1Char(',')).toDouble(&ok);
    return ok ? value : 0.0;
}

// Drops every typed character but digits and the point; selects the whole text when tapped.
class AmountFieldFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The selection is queued because the field handles the press after this filter and would
        // place its cursor, ending a selection made here. Returning false lets that press through.
        // The field is the timer's context, so the call is dropped if the field is deleted first.
        if (event->type() == QEvent::MouseButtonPress)
            if (auto *field = qobject_cast<QLineEdit *>(watched))
                QTimer::singleShot(0, field, [field] { field->selectAll(); });
        return false;
    }
};

QLineEdit *amountField(const QString &name, bool editable, QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(!editable);
    field->setFont(AppTypography::body(600).font());
    field->setMinimumHeight(36);
    field->setAlignment(Qt::AlignCenter);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (editable) {
        field->installEventFilter(new AmountFieldFilter(field));
        // textEdited fires for changes by the user and not for setText(), so the clean-up leaves
        // the amounts filled in by the form alone and does not call itself when it writes the kept
        // text. That write still emits textChanged, which brings the totals up to date.
        QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
            QString kept;
            for (const QChar c : text)
                if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
                    kept.append(c);
            if (kept != text) {
                // Read before setText(), which moves the cursor to the end. A letter typed after
                // "12" gives "12x" with the cursor at 3, and one dropped character takes it back
                // to 2. The bound at 0 covers a cursor that stood before more dropped characters
                // than its position.
                const int cursor = field->cursorPosition() - int(text.size() - kept.size());
                field->setText(kept);
                field->setCursorPosition(std::max(0, cursor));
            }
        });
    } else {
        field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(colorText(PosDesign::lightFill)));
    }
    return field;
}

// The field arrives with another parent. Adding it to the row's layout makes it a child of the
// box.
QWidget *labelledField(const char *key, QLineEdit *field, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *label = new QLabel(localized(key), box);
    label->setFont(AppTypography::label().font());
    label->setWordWrap(true);
    row->addWidget(label, 1);
    row->addWidget(field, 1);
    return box;
}

} // namespace

// The form keeps references to the container and to its sale notifier, so both have to outlive it.
OrderInformation::OrderInformation(ProviderContainer &container, std::optional<std::vector<InvoiceType>> invoiceTypes,
                                   QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_sale(container.read(rightSideProvider))
    , m_invoiceTypes(std::move(invoiceTypes)) {
    setObjectName(QStringLiteral("OrderInformation"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PosDesign::slimScrollBar(scroll->verticalScrollBar());
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("orderInformationBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("#orderInformationBody { background: white; border-radius: 16px; }"));
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_banner = new QWidget(body);
    m_banner->setObjectName(QStringLiteral("checkoutBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground, true);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(10, 8, 10, 8);
    m_bannerIcon = new QLabel(m_banner);
    m_bannerIcon->setFont(AppIcons::font(20));
    bannerRow->addWidget(m_bannerIcon);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName(QStringLiteral("checkoutBannerText"));
    m_bannerText->setFont(AppTypography::body(700).font());
    m_bannerText->setWordWrap(true);
    bannerRow->addWidget(m_bannerText, 1);
    m_bannerAction = new QPushButton(m_banner);
    m_bannerAction->setObjectName(QStringLiteral("checkoutBannerAction"));
    m_bannerAction->setFlat(true);
    m_bannerAction->setCursor(Qt::PointingHandCursor);
    bannerRow->addWidget(m_bannerAction);
    column->addWidget(m_banner);
    connect(m_bannerAction, &QPushButton::clicked, this, [this] {
        if (m_busy)
            return;
        leaveOpenDocument(m_container, this);
    });

    m_payments = new QHBoxLayout;
    m_payments->setSpacing(8);
    // renderChoices() takes a button's id from its place in this row, so the three ids have to be
    // 1, 2 and 3 in this order. A way added or moved here needs a change there too.
    const std::pair<std::int64_t, const char *> methods[] = {
        {cash, "payment_cash"}, {card, "payment_network"}, {credit, "payment_credit"}};
    for (const auto &[id, key] : methods) {
        QPushButton *button = choiceButton(localized(key), QStringLiteral("payment_%1").arg(id), body);
        connect(button, &QPushButton::clicked, this, [this, id = id] {
            if (m_busy)
                return;
            // The way stays as the sale was paid, and so what is stored of the refund's payment.
            if (const std::optional<QString> refusal = refundWayRefusal(id))
                AppAlerts::showSnackBar(this, *refusal);
            else
                m_sale.setSelectedPayment(id);
        });
        m_payments->addWidget(button, 1);
    }
    column->addLayout(m_payments);

    m_visaRow = new QWidget(body);
    auto *visaRow = new QHBoxLayout(m_visaRow);
    visaRow->setContentsMargins(0, 0, 0, 0);
    auto *visaLabel = new QLabel(localized("visa_type") + QStringLiteral(" *"), m_visaRow);
    visaLabel->setFont(AppTypography::label().font());
    visaRow->addWidget(visaLabel);
    m_visa = new QComboBox(m_visaRow);
    m_visa->setObjectName(QStringLiteral("visaType"));
    m_visa->setPlaceholderText(localized("select_visa_type"));
    m_visa->setFont(PosDesign::dropdownTextStyle().font());
    PosDesign::wrapDropdownMenu(m_visa);
    visaRow->addWidget(m_visa, 1);
    column->addWidget(m_visaRow);
    // activated fires for a choice made by the user and not for setCurrentIndex(), so
    // renderChoices() can set the index without writing back to the sale. The index is also the
    // place in m_visaTypes, as loadVisaTypes() fills both in the same order.
    connect(m_visa, &QComboBox::activated, this, [this](int index) {
        if (!m_busy && index >= 0 && size_t(index) < m_visaTypes.size())
            m_sale.setSelectedVisa(m_visaTypes[size_t(index)]);
    });

    m_typesRow = new QWidget(body);
    m_types = new QHBoxLayout(m_typesRow);
    m_types->setContentsMargins(0, 0, 0, 0);
    m_types->setSpacing(8);
    column->addWidget(m_typesRow);

    auto *amounts = new QGridLayout;
    amounts->setHorizontalSpacing(16);
    amounts->setVerticalSpacing(8);
    m_cash = amountField(QStringLiteral("cashPaid"), true, body);
    m_card = amountField(QStringLiteral("cardPaid"), true, body);
    m_totalPaid = amountField(QStringLiteral("totalPaid"), false, body);
    m_remain = amountField(QStringLiteral("remain"), false, body);
    amounts->addWidget(labelledField("cash_paid", m_cash, body), 0, 0);
    amounts->addWidget(labelledField("card_paid", m_card, body), 0, 1);
    amounts->addWidget(labelledField("total_paid", m_totalPaid, body), 1, 0);
    amounts->addWidget(labelledField("remain", m_remain, body), 1, 1);
    column->addLayout(amounts);
    // textChanged, unlike textEdited, fires for filled amounts too, so the totals follow typed and
    // filled amounts alike.
    connect(m_cash, &QLineEdit::textChanged, this, &OrderInformation::recalculateTotals);
    connect(m_card, &QLineEdit::textChanged, this, &OrderInformation::recalculateTotals);

    column->addWidget(PosDesign::horizontalDivider(body));
    auto *discountRow = new QHBoxLayout;
    discountRow->setSpacing(8);
    auto *discountLabel = new QLabel(localized("invoice_discount"), body);
    discountLabel->setFont(AppTypography::sectionTitle().withSize(11).font());
    discountLabel->setWordWrap(true);
    discountRow->addWidget(discountLabel);
    m_discountValue = new QLabel(body);
    m_discountValue->setObjectName(QStringLiteral("invoiceDiscountValue"));
    m_discountValue->setFont(AppTypography::body(700).font());
    discountRow->addStretch(1);
    m_discountChip = choiceButton(QString(), QStringLiteral("discountChip"), body);
    m_couponChip = choiceButton(QString(), QStringLiteral("couponChip"), body);
    m_discountChip->setIcon(AppIcons::icon(discountGlyph, QColor::fromRgba(PosDesign::primary), 16));
    m_couponChip->setIcon(AppIcons::icon(couponGlyph, QColor::fromRgba(PosDesign::primary), 16));
    discountRow->addWidget(m_discountChip);
    discountRow->addWidget(m_couponChip);
    column->addLayout(discountRow);
    // Under the chips: beside them a coupon's code and "edit_coupon" made the form wider than its panel.
    column->addWidget(m_discountValue);
    connect(m_discountChip, &QPushButton::clicked, this, &OrderInformation::openDiscount);
    connect(m_couponChip, &QPushButton::clicked, this, &OrderInformation::openCoupon);

    column->addWidget(PosDesign::horizontalDivider(body));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save = new LoginButton(localized("save_order"), {QColor::fromRgba(PosDesign::primary), Qt::white, {}}, body);
    m_save->setObjectName(QStringLiteral("checkoutSave"));
    m_call = new LoginButton(localized("call_invoice"), {QColor::fromRgba(callColor), Qt::white, {}}, body);
    m_call->setObjectName(QStringLiteral("checkoutCall"));
    buttons->addWidget(m_save, 1);
    buttons->addWidget(m_call, 1);
    column->addLayout(buttons);
    column->addStretch(1);
    // The press itself marks the form busy, so a second press in the same turn (or while a dialog of the first
    // is open) does nothing.
    connect(m_save, &LoginButton::tapped, this, [this] {
        // Two flags are asked: m_busy is set by this form's own actions, isOrderLoading by the
        // sale engine.
        if (m_busy || m_sale.state().isOrderLoading)
            return;
        beginBusy();
        spawn(save(QPointer<OrderInformation>(this)), QStringLiteral("checkout: save"));
    });
    connect(m_call, &LoginButton::tapped, this, [this] {
        if (m_busy || m_sale.state().isOrderLoading)
            return;
        beginBusy();
        spawn(callInvoice(QPointer<OrderInformation>(this)), QStringLiteral("checkout: call invoice"));
    });

    connect(&m_sale, &NotifierBase::changed, this, &OrderInformation::render);
    // The credit button follows the rights once they are read.
    connect(&container.read(permissionsNotifierProvider), &NotifierBase::changed, this, &OrderInformation::render);
    // Comes after all the widgets are built, since it touches nearly all of them. The card types
    // are read afterwards, so this first pass shows no card type row.
    render();
    spawn(loadVisaTypes(QPointer<OrderInformation>(this)), QStringLiteral("checkout: card types"));
}

OrderInformation::~OrderInformation() = default;

// The buttons are removed even when the new list is as long as the old one. renderChoices()
// rebuilds them only when their number differs, so a list of equal length would otherwise keep the
// old names and the old types behind them.
void OrderInformation::setInvoiceTypes(std::optional<std::vector<InvoiceType>> invoiceTypes) {
    m_invoiceTypes = std::move(invoiceTypes);
    while (QLayoutItem *item = m_types->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    render();
}

double OrderInformation::cashAmount() const {
    return parsedAmount(m_cash);
}

double OrderInformation::cardAmount() const {
    return parsedAmount(m_card);
}

void OrderInformation::render() {
    const RightSideState &state = m_sale.state();
    // Set before the parts below, because fillAmounts() and amountDue() work from it. Without a
    // summary the total is 0.
    m_total = state.paginateResponse ? state.paginateResponse->total_price : 0.0;
    renderBanner(state);
    renderChoices(state);
    fillAmounts(state);
    renderDiscount(state);

    const bool newSale = !state.isEditing && !state.editingRefund && !state.refundSourceInvoice;
    // The edited refund is asked first, so its title wins when isEditing is set as well.
    // "save_order" remains for a new sale.
    const char *saveKey = state.editingRefund         ? "update_refund"
                          : state.isEditing           ? "update_invoice"
                          : state.refundSourceInvoice ? "save_refund"
                                                      : "save_order";
    m_save->setTitle(localized(saveKey));
    const std::optional<Setting> settings = m_sale.storage().getSettingsList();
    // Only a new sale can be called, and only when the setting is 1. Missing settings hide the
    // button.
    m_call->setVisible(newSale && settings && settings->call_invoice == 1);
    m_save->setLoading(state.isOrderLoading);
    m_call->setLoading(state.isOrderLoading);
}

void OrderInformation::renderBanner(const RightSideState &state) {
    const std::optional<OpenDocumentWords> open = openDocumentWords(state);
    QRgb color = PosDesign::primary;
    char32_t glyph = editGlyph;
    // A refund draft gets the colour of the call button and its own glyph. Any other open document
    // keeps the primary colour and the edit glyph.
    if (open && open->refundDraft) {
        color = callColor;
        glyph = refundGlyph;
    }
    const QString text = open ? open->banner : QString();
    m_banner->setVisible(!text.isEmpty());
    // Past this point the document is known to be there, since the text came from it. That is what
    // allows the plain access to its cancel text below.
    if (text.isEmpty())
        return;
    // An alpha of 20 out of 255 tints the panel with about 8 % of the colour that its icon and
    // text carry in full.
    setLook(m_banner,
            QStringLiteral("#checkoutBanner { background: %1; border-radius: 12px; }").arg(colorText(color, 20)));
    m_bannerIcon->setText(AppIcons::glyph(glyph));
    setLook(m_bannerIcon, QStringLiteral("color: %1;").arg(colorText(color)));
    m_bannerText->setText(text);
    setLook(m_bannerText, QStringLiteral("color: %1;").arg(colorText(color)));
    m_bannerAction->setText(open->cancel);
    setLook(m_bannerAction,
            QStringLiteral("QPushButton { color: %1; font-weight: 700; border: none; }").arg(colorText(color)));
}

void OrderInformation::renderChoices(const RightSideState &state) {
    const std::optional<std::int64_t> paymentId = state.selectedPayment ? state.selectedPayment->id : std::nullopt;
    // Asked once for the whole row. The button is hidden without the right, not greyed, and comes
    // back by itself when a change of the rights renders the form again.
    const bool mayCredit = this->mayCredit();
    for (int i = 0; i < m_payments->count(); ++i) {
        auto *button = qobject_cast<QPushButton *>(m_payments->itemAt(i)->widget());
        const std::int64_t id = i + 1;
        styleChoice(button, paymentId == id);
        button->setVisible(id != credit || mayCredit);
    }

    const BagData *bag = state.selectedBag();
    m_visaRow->setVisible(needsVisaType(paymentId));
    const std::optional<VisaType> visa = selectedVisa(bag);
    // The index -1 leaves the placeholder showing. It stays when the sale has no card type or one
    // that is not in the loaded list.
    int visaIndex = -1;
    for (size_t i = 0; visa && i < m_visaTypes.size(); ++i)
        if (m_visaTypes[i].id == visa->id)
            visaIndex = int(i);
    if (m_visa->currentIndex() != visaIndex)
        m_visa->setCurrentIndex(visaIndex);

    const bool showTypes = m_invoiceTypes && !m_invoiceTypes->empty();
    m_typesRow->setVisible(showTypes);
    if (!showTypes)
        return;
    if (m_types->count() != int(m_invoiceTypes->size())) {
        while (QLayoutItem *item = m_types->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const QString language = Localization::instance().locale();
        for (const InvoiceType &type : *m_invoiceTypes) {
            QPushButton *button = choiceButton(type.localizedName(language),
                                               QStringLiteral("invoiceType_%1").arg(type.id.value_or(0)), m_typesRow);
            // The type is captured by value, so the button does not depend on m_invoiceTypes,
            // which may be replaced while it exists.
            connect(button, &QPushButton::clicked, this, [this, type] {
                if (!m_busy)
                    m_sale.setSelectedInvoiceType(type);
            });
            m_types->addWidget(button, 1);
        }
    }
    // Buttons and types share their order, so the position links them. typeId is tested first
    // because two empty ids compare equal: a type without an id would otherwise look chosen while
    // nothing is selected.
    const std::optional<std::int64_t> typeId = state.selectedInvoiceType ? state.selectedInvoiceType->id : std::nullopt;
    for (size_t i = 0; i < m_invoiceTypes->size(); ++i)
        styleChoice(qobject_cast<QPushButton *>(m_types->itemAt(int(i))->widget()),
                    typeId && (*m_invoiceTypes)[i].id == typeId);
}

void OrderInformation::renderDiscount(const RightSideState &state) {
    // A coupon code whose discount is 0 is neither of the two: the line under the chips is hidden,
    // while the coupon chip still reads "edit_coupon".
    const bool coupon = state.couponCode.has_value() && state.invoiceDiscount > 0;
    const bool plain = state.invoiceDiscount > 0 && !state.couponCode;
    // A coupon shows its code, a discount of type 1 its percentage, and any other an amount. The
    // amount is the part really taken when that is known: with 10 given and 4 taken, 4 is shown.
    QString value;
    if (coupon)
        value = AppIcons::glyph(couponGlyph) + QLatin1Char(' ') + *state.couponCode;
    else if (plain)
        value = state.invoiceDiscountType == 1
                    ? AppHelpers::formatNumber(state.invoiceDiscount, 2) + QLatin1Char('%')
                    : AppHelpers::formatCurrency(state.invoiceDiscountTaken.value_or(state.invoiceDiscount));
    m_discountValue->setText(value);
    m_discountValue->setVisible(!value.isEmpty());
    m_discountChip->setText(localized(plain ? "edit_discount" : "add_discount"));
    m_couponChip->setText(localized(state.couponCode ? "edit_coupon" : "add_coupon"));
    styleChip(m_discountChip, plain, state.couponCode.has_value());
    styleChip(m_couponChip, state.couponCode.has_value(), plain);
}

// Fills the two fields only when the way of payment or the total differs from the last fill, which
// m_appliedPayment and m_appliedTotal remember. Otherwise each change of the sale would wipe out
// what the cashier has typed.
void OrderInformation::fillAmounts(const RightSideState &state) {
    const std::optional<std::int64_t> paymentId = state.selectedPayment ? state.selectedPayment->id : std::nullopt;
    // An edited sale, an edited refund and a refund being drafted each have a record behind them,
    // so their first fill starts from that record and not from the total alone.
    const bool document = state.isEditing || state.editingRefund || state.refundSourceInvoice;
    // What a refund pays back, not what its sale took, also in a way chosen by hand.
    const std::optional<RefundLimits> refund = state.isEditing ? std::nullopt : m_sale.openRefundLimits();
    // Holds for the first fill only, as both marks are empty until then. Without a source record
    // the code goes on to the usual fill below.
    if (document && !m_appliedPayment && !m_appliedTotal) {
        const std::optional<Invoice> source = state.isEditing && state.editingInvoice ? state.editingInvoice.value()
                                              : state.editingRefund
                                                  ? std::optional<Invoice>(state.editingRefund->toInvoiceForDisplay())
                                                  : state.refundSourceInvoice.value();
        if (source) {
            m_appliedPayment = paymentId;
            m_appliedTotal = m_total;
            if (refund) {
                fillRefundAmounts(paymentId, refund->cash, refund->card);
                return;
            }
            m_cash->setText(paymentText(source->cashAmount.value_or(0)));
            m_card->setText(paymentText(source->spanAmount.value_or(0)));
            // Called by hand because a field set to the text it already has emits no textChanged.
            recalculateTotals();
            return;
        }
    }
    // With 50 typed on a cash total of 40, a change that leaves the way and the total alone keeps
    // the 50. A new total of 45 replaces it with 45.
    if (paymentId == m_appliedPayment && m_appliedTotal && *m_appliedTotal == m_total)
        return;
    m_appliedPayment = paymentId;
    m_appliedTotal = m_total;
    if (refund) {
        fillRefundAmounts(paymentId, refund->cash, refund->card);
        return;
    }
    // The chosen way takes the whole amount due and the other 0. On credit both are 0.
    m_cash->setText(paymentText(paymentId == cash ? amountDue() : 0.0));
    m_card->setText(paymentText(paymentId == card ? amountDue() : 0.0));
    // On credit both fields stay at 0 when the total goes from 20 to 30, so no signal fires. This
    // call is what takes the remainder from -20 to -30.
    recalculateTotals();
}

// Gives the chosen way as much of the amount due as it has left, and the rest to the other way up
// to what that one has left. With 100 due in cash, 60 left in cash and 50 on card, the fields get
// 60 and 40. With only 30 left on card they get 60 and 30, and the remainder shows -10. Any way
// but card starts with cash.
void OrderInformation::fillRefundAmounts(std::optional<std::int64_t> paymentId, double cashLeft, double cardLeft) {
    const double due = amountDue();
    const bool cardFirst = paymentId == card;
    const double first = std::min(due, AppHelpers::shownAmount(cardFirst ? cardLeft : cashLeft));
    // The difference is rounded because 0.3 - 0.1 gives 0.19999999999999998 in binary, and it is
    // kept from falling below 0.
    const double second =
        std::min(std::max(0.0, roundTo9(due - first)), AppHelpers::shownAmount(cardFirst ? cashLeft : cardLeft));
    m_cash->setText(paymentText(cardFirst ? second : first));
    m_card->setText(paymentText(cardFirst ? first : second));
    recalculateTotals();
}

// Gives the message to show when a refund cannot be paid back in this way, or nothing when the
// choice may go ahead. Credit is not judged here, nor is anything outside a refund.
std::optional<QString> OrderInformation::refundWayRefusal(std::int64_t paymentId) const {
    const RightSideState &state = m_sale.state();
    const std::optional<RefundLimits> refund = state.isEditing ? std::nullopt : m_sale.openRefundLimits();
    if (!refund || (paymentId != cash && paymentId != card))
        return std::nullopt;
    // A tap on the way already chosen is let through, even when nothing is left in it.
    if (state.selectedPayment && state.selectedPayment->id == paymentId)
        return std::nullopt;
    // Judged at the shown decimals: with two of them, 0.004 left counts as nothing left.
    if (AppHelpers::shownAmount(paymentId == cash ? refund->cash : refund->card) > 0)
        return std::nullopt;
    return localized(paymentId == cash ? "refund_cash_nothing_left" : "refund_card_nothing_left")
        .arg(AppHelpers::isolateLeftToRight(refund->saleNumber));
}

// Rounded by the same rule as the amounts paid, so that the two can meet: a total of 18.2625 paid
// with 18.26 leaves 0 and not -0.0025.
double OrderInformation::amountDue() const {
    return AppHelpers::shownAmount(m_total);
}

// Each field is brought to the shown decimals before the two are added. The sum is rounded once
// more, because 0.1 + 0.2 gives 0.30000000000000004.
double OrderInformation::paidAmount() const {
    return roundTo9(AppHelpers::shownAmount(cashAmount()) + AppHelpers::shownAmount(cardAmount()));
}

void OrderInformation::recalculateTotals() {
    const double paid = paidAmount();
    m_totalPaid->setText(AppHelpers::formatNumber(paid));
    m_remain->setText(AppHelpers::formatNumber(roundTo9(paid - amountDue())));
}

// While the list is empty no card type is asked for, so a card payment is not held up for a choice
// the user could not make.
bool OrderInformation::needsVisaType(std::optional<std::int64_t> paymentId) const {
    return paymentId == card && !m_visaTypes.empty();
}

// Looks up the bag's card type by id among the loaded ones. One that is no longer in the list
// counts as not chosen, so blockIfVisaMissing() asks for a new choice.
std::optional<VisaType> OrderInformation::selectedVisa(const BagData *bag) const {
    if (!bag || !bag->selected_visa)
        return std::nullopt;
    for (const VisaType &type : m_visaTypes)
        if (type.id == bag->selected_visa->id)
            return type;
    return std::nullopt;
}

// True tells the caller to stop, and the user has then been told why.
bool OrderInformation::blockIfVisaMissing(const BagData *bag, std::optional<std::int64_t> paymentId) {
    if (!needsVisaType(paymentId) || selectedVisa(bag))
        return false;
    AppAlerts::showSnackBar(this, localized("select_visa_type"), true);
    return true;
}

// Takes a translation key, while refuse() takes a finished text. Both end in the same message bar
// and both are remembered with the cart.
void OrderInformation::toast(const QString &key) {
    refuse(AppHelpers::getTranslation(key));
}

void OrderInformation::refuse(const QString &message) {
    AppAlerts::showSnackBar(this, message);
    // Each refuses this cart's save: none stays over the next sale.
    m_sale.rememberCartMessage(message);
}

// The answer has three cases that callers must keep apart. An empty outer value means the rights
// could not be read. A filled outer value with an empty inner one means there is no rights record,
// which callers treat as no restriction. Otherwise the inner value is the record to obey.
std::optional<std::optional<Permission>> OrderInformation::readRights() const {
    const PermissionsState &state = m_container.read(permissionsNotifierProvider).state();
    if (rightsUnavailable(m_container))
        return std::nullopt;
    if (const std::optional<Permission> *rights = state.value())
        return *rights;
    // The inner type is spelled out on purpose: std::nullopt here would empty the outer value and
    // turn "no record" into "could not be read".
    return std::optional<Permission>();
}

// Unreadable rights hide credit, no record allows it, and a record decides by its flag.
bool OrderInformation::mayCredit() const {
    const std::optional<std::optional<Permission>> rights = readRights();
    return rights && (!*rights || (*rights)->canSellWithCredit == 1);
}

// The form has to be alive on entry, since it is used before the first wait. With wait set, rights
// that are still loading get 100 ms to arrive before the stored ones are read in their place.
QCoro::Task<std::optional<std::optional<Permission>>> OrderInformation::discountRights(QPointer<OrderInformation> form,
                                                                                       bool wait) {
    if (wait && form->m_container.read(permissionsNotifierProvider).state().isLoading()) {
        auto waiting = TimerSource::current().sleep(rightsLoadWait);
        co_await std::move(waiting);
        if (!form)
            co_return std::nullopt;
    }
    std::optional<std::optional<Permission>> rights = form->readRights();
    // Rights that are still loading may have no value yet, which readRights() reports as no
    // restriction. The stored rights therefore replace that answer.
    if (form->m_container.read(permissionsNotifierProvider).state().isLoading()) {
        try {
            auto reading = storedPermissions(form->m_container);
            rights = co_await std::move(reading);
        } catch (const std::exception &e) {
            qWarning().noquote() << "checkout: the user's stored rights could not be read:" << e.what();
            // A failed read has to end as "could not be read", which both callers refuse, and not
            // as a missing record, which both let pass.
            rights = std::nullopt;
        }
    }
    // The form is not touched after the last wait, so it needs no check here. Callers check it
    // themselves.
    co_return rights;
}

// Answers whether the invoice may be discounted, with the user's highest percentage if there is
// one. A refusal has already been shown to the user, so callers simply stop.
QCoro::Task<OrderInformation::DiscountRight> OrderInformation::mayDiscount(QPointer<OrderInformation> form) {
    auto reading = discountRights(form, true);
    const std::optional<std::optional<Permission>> rights = co_await std::move(reading);
    if (!form)
        co_return DiscountRight{};
    // Without a rights record the discount is allowed and has no limit.
    if (rights && (!*rights || (*rights)->canDiscountInvoice == 1))
        co_return DiscountRight{true, *rights ? (*rights)->allowedDiscountPercent : std::nullopt};
    form->toast(QString::fromUtf8(rights ? "no_permission_discount" : rightsUnavailableKey));
    co_return DiscountRight{};
}

// True stops the save, with the reason already shown. It is also the answer when the form went
// away during a wait, so that nothing goes on without it. Line discounts are judged before the
// invoice discount, so with both too high the line is the one named.
QCoro::Task<bool> OrderInformation::discountOverLimit(QPointer<OrderInformation> form) {
    // What is needed from the sale is copied inside the block below, because the sale may change
    // during the waits that follow and a reference into its state would then show other figures.
    std::vector<BagProductData> lines;
    std::optional<Invoice> sold;
    std::optional<std::int64_t> priceGroupId;
    LineDiscountLimit::InvoiceDiscount invoiceGiven;
    {
        const RightSideState &state = form->m_sale.state();
        // A refund gives back the discounts its sale took, and the share of its invoice discount.
        if (state.refundSourceInvoice || state.editingRefund)
            co_return false;
        // A held table bill is paid as its order was closed: its lines are fixed, and the invoice discount and coupon
        // it was closed with were given then, by a user who might.
        if (const BagData *bag = state.selectedBag(); bag && form->m_sale.closedTableOrderHeld(*bag)) {
            // A bill closed with 10 % and still at 10 % passes without a check. One raised to 15 %
            // since then is checked like any other sale. With nothing kept, it passes only while
            // it has no invoice discount.
            const std::optional<KeptSaleDiscount> &kept = bag->kept_discount;
            const bool asClosed = kept ? kept->invoiceDiscount == state.invoiceDiscount &&
                                             kept->invoiceDiscountType == state.invoiceDiscountType
                                       : !(state.invoiceDiscount > 0);
            if (asClosed)
                co_return false;
        }
        // A coupon is not the cashier's figure.
        if (state.invoiceDiscount > 0 && !state.couponCode)
            invoiceGiven = {state.invoiceDiscount, state.invoiceDiscountType, state.invoiceDiscountBase};
        if (const BagData *bag = state.selectedBag())
            lines = bag->bag_products.value_or(std::vector<BagProductData>{});
        // An edit keeps the discounts its sale was sold with; a waiting call was never sold.
        const std::optional<Invoice> &edited = state.editingInvoice.value();
        // A missing status is read as 1, so such an invoice counts as sold and its discounts are
        // kept.
        if (state.isEditing && edited && edited->status.value_or(1) != 0)
            sold = edited;
        priceGroupId = state.selectedPriceGroupId;
    }
    // The list lives as long as the coroutine, so the pointer taken from it stays valid across the
    // waits below. A null pointer means there was no earlier sale, which is not the same as a sale
    // without lines.
    const std::vector<InvoiceDetails> soldLines =
        sold ? sold->invoiceDetails.value_or(std::vector<InvoiceDetails>{}) : std::vector<InvoiceDetails>{};
    const std::vector<InvoiceDetails> *soldLinesOrNone = sold ? &soldLines : nullptr;
    const Invoice *soldOrNone = sold ? &*sold : nullptr;
    // Each line discount is measured on the line as it stands: a quantity cut after an amount was given makes it a
    // larger share, and one given by another user is held to this user's rights.
    CartTotals::ModifierEntries entries;
    // The modifiers' prices are needed only to measure a line discount. Without one, the lookup
    // and its wait are left out.
    if (std::any_of(lines.begin(), lines.end(),
                    [](const BagProductData &line) { return line.discount.value_or(0) > 0; })) {
        auto pricing = CartTotals::modifierEntries(priceGroupId, lines);
        entries = co_await std::move(pricing);
        if (!form)
            co_return true;
    }
    // Measured against no limit at all: what the save gives that the rights must allow.
    const std::optional<LineDiscountLimit::Taken> lineGiven =
        LineDiscountLimit::firstOver(lines, entries, soldLinesOrNone, 0);
    const bool invoiceHeld = LineDiscountLimit::invoiceOver(invoiceGiven, soldOrNone, 0).has_value();
    // Nothing was given that needs a right, so the rights are not even read. A sale without
    // discounts can thus be saved while they are unavailable.
    if (!invoiceHeld && !lineGiven)
        co_return false;
    // The save does not wait for rights still loading: the stored ones decide. A discount the cart kept from
    // before this user signed in is held to this user's rights too.
    auto reading = discountRights(form, false);
    const std::optional<std::optional<Permission>> rights = co_await std::move(reading);
    if (!form)
        co_return true;
    if (!rights) {
        form->toast(QString::fromUtf8(rightsUnavailableKey));
        co_return true;
    }
    // No rights record means no restriction, as in mayDiscount().
    if (!*rights)
        co_return false;
    // When empty, no percentage is checked and the two permission flags decide alone.
    const std::optional<double> &limit = (*rights)->allowedDiscountPercent;
    const auto percentText = [](double percent) {
        return AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(percent) + QStringLiteral(" %"));
    };
    // lineGiven was measured against 0, so it names a line with a discount of any size. Without
    // the right to discount products that is enough to refuse.
    if (lineGiven && (*rights)->canDiscountProduct != 1) {
        form->refuse(
            localized("line_discount_not_permitted").arg(form->m_sale.productNameInMessage(lineGiven->product)));
        co_return true;
    }
    // Measured again, now against the user's own percentage, because lineGiven need not be the
    // line at fault. With lines at 5 % and 15 % and a limit of 10, lineGiven is the first line,
    // while the message has to name the second.
    if (limit && lineGiven)
        if (const std::optional<LineDiscountLimit::Taken> over =
                LineDiscountLimit::firstOver(lines, entries, soldLinesOrNone, *limit)) {
            const QString name = form->m_sale.productNameInMessage(over->product);
            // An edit names what it gives beyond the sale, which is all it is held for.
            form->refuse(
                sold
                    ? editDiscountOverLimitText(name, *over, *limit)
                    : localized("line_discount_over_limit").arg(name, percentText(over->percent), percentText(*limit)));
            co_return true;
        }
    // The line discounts have passed by now. What follows concerns the discount on the whole
    // invoice.
    if (!invoiceHeld)
        co_return false;
    if ((*rights)->canDiscountInvoice != 1) {
        form->toast(QStringLiteral("no_permission_discount"));
        co_return true;
    }
    if (!limit)
        co_return false;
    // Same second measuring as for the lines: the first one, against 0, only told that there is a
    // discount to judge.
    const std::optional<LineDiscountLimit::Taken> over =
        LineDiscountLimit::invoiceOver(invoiceGiven, soldOrNone, *limit);
    if (!over)
        co_return false;
    form->refuse(sold ? editDiscountOverLimitText(std::nullopt, *over, *limit)
                      : localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(*limit)));
    co_return true;
}

// The dialog's options are read from the state at the tap and handed over by value, so nothing
// refers to the sale's state while the rights are checked and the dialog is open.
void OrderInformation::openDiscount() {
    const RightSideState &state = m_sale.state();
    if (m_busy || refusedAmountChange(m_container, this))
        return;
    // A sale carries a plain discount or a coupon, not both. openCoupon() holds the other half of
    // this rule.
    if (state.couponCode) {
        toast(QStringLiteral("remove_coupon_first"));
        return;
    }
    DiscountDialog::Options options;
    options.title = localized("invoice_discount");
    // A refund's share of the sale's amount is what it takes off, and so what a change starts from.
    const double given = state.invoiceDiscountTaken.value_or(state.invoiceDiscount);
    // A discount of 0 opens the dialog with an empty field.
    options.value = state.invoiceDiscount > 0 ? std::optional<double>(given) : std::nullopt;
    options.type = state.invoiceDiscountType;
    // The sale after its line discounts, before this discount: what a percentage takes its share of and what the
    // limit is measured against, so a discount at the limit opens again as it stands.
    options.baseAmount = state.invoiceDiscountBase;
    // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
    // coroutine's own frame, while captures would be gone with the lambda when openDiscount()
    // returns, long before the dialog is answered.
    auto asking = [](QPointer<OrderInformation> form, DiscountDialog::Options given) -> QCoro::Task<void> {
        auto checking = mayDiscount(form);
        const DiscountRight right = co_await std::move(checking);
        // The busy flag is asked again because a save may have begun while the rights were read,
        // and the discount must not change under it.
        if (!right.allowed || !form || form->m_busy)
            co_return;
        given.allowedPercent = right.allowedPercent;
        given.limitRule = editInvoiceDiscountRule(form->m_container, right.allowedPercent);
        auto dialog = DiscountDialog::ask(form, std::move(given));
        const std::optional<DiscountDialog::Result> result = co_await std::move(dialog);
        // A dialog closed without an answer leaves the discount as it was.
        if (form && result)
            form->m_sale.setInvoiceDiscount(result->type, result->value);
    };
    spawn(asking(QPointer<OrderInformation>(this), std::move(options)), QStringLiteral("checkout: discount"));
}

void OrderInformation::openCoupon() {
    const RightSideState &state = m_sale.state();
    if (m_busy || refusedAmountChange(m_container, this))
        return;
    // Only a plain discount stands in the way. With a coupon already set the dialog opens on its
    // code, to change or remove it.
    if (state.invoiceDiscount > 0 && !state.couponCode) {
        toast(QStringLiteral("remove_discount_first"));
        return;
    }
    // Built like the one in openDiscount(), without captures and for the same reason. The base
    // amount and the code are those at the time of the tap.
    auto asking = [](QPointer<OrderInformation> form, double base, std::optional<QString> code) -> QCoro::Task<void> {
        auto checking = mayDiscount(form);
        const DiscountRight right = co_await std::move(checking);
        if (!right.allowed || !form || form->m_busy)
            co_return;
        auto dialog = CouponDialog::ask(form, form->m_container.read(couponsRepositoryProvider), base, code);
        const std::optional<CouponDialog::Result> result = co_await std::move(dialog);
        if (!form || !result)
            co_return;
        // A discount of 0 without coupon data clears the amount and the code in one step.
        if (result->removeCoupon)
            form->m_sale.setInvoiceDiscount(0, 0);
        else
            form->m_sale.setInvoiceDiscount(
                result->discountType, result->discount,
                {result->couponCode,
                 result->couponCalcType ? std::optional<int>(int(*result->couponCalcType)) : std::nullopt,
                 result->couponValue, result->couponNote});
    };
    spawn(asking(QPointer<OrderInformation>(this), state.invoiceDiscountBase, state.couponCode),
          QStringLiteral("checkout: coupon"));
}

// Fills the list of card types after the form is already on screen. Until then needsVisaType() is
// false and the row stays hidden.
QCoro::Task<void> OrderInformation::loadVisaTypes(QPointer<OrderInformation> form) {
    auto reading = VisaTypeDatabase::instance().readAllVisaTypes();
    std::vector<VisaType> types = co_await std::move(reading);
    if (!form)
        co_return;
    form->m_visaTypes = std::move(types);
    form->m_visa->clear();
    for (const VisaType &type : form->m_visaTypes) {
        // Falls back from the main name to the English one and then to "--". An entry is added
        // even without a name, because the place in the list has to match the place in
        // m_visaTypes.
        const QString name = type.name && !type.name->isEmpty()       ? *type.name
                             : type.nameEn && !type.nameEn->isEmpty() ? *type.nameEn
                                                                      : QStringLiteral("--");
        form->m_visa->addItem(name);
    }
    // Filling the list must not look like a choice. The index is set from the sale when the form
    // renders.
    form->m_visa->setCurrentIndex(-1);
    const RightSideState &state = form->m_sale.state();
    const BagData *bag = state.selectedBag();
    const bool paysByCard = bag && bag->selected_payment && bag->selected_payment->id == card;
    // A sale already paid by card without a card type gets the first one, so that its save is not
    // held up for a missing choice. In all other cases the sale stays as it is, and the form is
    // rendered directly to show the list.
    if (!form->m_visaTypes.empty() && paysByCard && !bag->selected_visa)
        form->m_sale.setSelectedVisa(form->m_visaTypes.front());
    else
        form->render();
}

void OrderInformation::beginBusy() {
    m_busy = true;
    lockPayment(true);
}

// The signal comes last, when the flag and the controls are free again, so a listener may start
// the next action at once.
void OrderInformation::endBusy() {
    m_busy = false;
    lockPayment(false);
    Q_EMIT actionFinished();
}

// The save and call buttons are not among the locked controls: their handlers ask the busy flag
// themselves. The payment buttons are locked one by one because their row is a bare layout, while
// the type buttons follow their disabled parent, including those rebuilt during the lock.
void OrderInformation::lockPayment(bool locked) {
    for (int i = 0; i < m_payments->count(); ++i)
        m_payments->itemAt(i)->widget()->setEnabled(!locked);
    for (QWidget *control : std::initializer_list<QWidget *>{m_visa, m_typesRow, m_cash, m_card, m_discountChip,
                                                             m_couponChip, m_bannerAction})
        control->setEnabled(!locked);
}

} // namespace tallyra
