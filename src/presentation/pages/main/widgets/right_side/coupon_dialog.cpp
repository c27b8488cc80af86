/*
 * Lets the cashier check a coupon code, see what it is worth and close with its discount, or take
 * the sale's coupon off. ask() opens the dialog and starts loadCurrent(); validateAndApply() then
 * fills m_coupon, which turns the main button from checking into applying, and applyCoupon()
 * checks once more before it emits closedWith. Both go through lookUp(), which reports failures as
 * text instead of throwing. The methods change the fields first and call render() to bring the
 * widgets in line. After a co_await the dialog may be gone, so its fields are touched only after a
 * QPointer test.
 */
#include "presentation/pages/main/widgets/right_side/coupon_dialog.h"

#include "core/network/network_exceptions.h"
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/dialog_header.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "repository/coupons_repository.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace tallyra {

namespace {

constexpr char32_t couponGlyph = 0xE8B1; // redeem
constexpr char32_t removeGlyph = 0xE5C9; // cancel
constexpr char32_t checkGlyph = 0xE86C;  // check circle

} // namespace

// The repository is kept by reference and must outlive the dialog and its running lookups. An
// absent or empty current code means that the sale has no coupon yet.
CouponDialog::CouponDialog(CouponsRepository &coupons, double baseAmount, std::optional<QString> currentCode,
                           QWidget *parent)
    : QWidget(parent)
    , m_coupons(coupons)
    , m_base(baseAmount)
    , m_currentCode(std::move(currentCode)) {
    setObjectName(QStringLiteral("CouponDialog"));
    setMinimumWidth(400);
    setMaximumWidth(480);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *mark = new QLabel(AppIcons::glyph(couponGlyph), this);
    mark->setFont(AppIcons::font(22));
    mark->setStyleSheet(QStringLiteral("color: #065986;"));
    header->addWidget(mark);
    auto *title = new QLabel(localized("apply_coupon"), this);
    title->setFont(AppTypography::body(700).withSize(16).font());
    header->addWidget(title, 1);
    // The heading is the label beside it, so this header gets an empty title and is here for its
    // close request.
    auto *close = new DialogHeader(QString(), true, this);
    connect(close, &DialogHeader::closeRequested, this, &CouponDialog::cancelled);
    header->addWidget(close);
    column->addLayout(header);

    auto *caption = new QLabel(localized("coupon_code"), this);
    caption->setFont(AppTypography::body(600).withSize(16).font());
    column->addWidget(caption);
    auto *fieldRow = new QHBoxLayout;
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("couponCode"));
    m_code->setPlaceholderText(localized("enter_coupon_code"));
    m_code->setMinimumHeight(40);
    m_code->setFont(AppTypography::body(600).font());
    fieldRow->addWidget(m_code, 1);
    m_remove = new TextActionButton(AppIcons::glyph(removeGlyph), QColor::fromRgba(PosDesign::danger), this);
    m_remove->setObjectName(QStringLiteral("couponRemove"));
    m_remove->setFont(AppIcons::font(22));
    fieldRow->addWidget(m_remove);
    column->addLayout(fieldRow);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("couponError"));
    m_error->setStyleSheet(QStringLiteral("color: #EF233C;"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_applied = new QWidget(this);
    m_applied->setObjectName(QStringLiteral("couponApplied"));
    m_applied->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the border and background on the panel itself; without it the labels
    // inside would get them too.
    m_applied->setStyleSheet(
        QStringLiteral("#couponApplied { background: #E6EEF3; border: 1px solid #065986; border-radius: 10px; }"));
    auto *appliedRow = new QHBoxLayout(m_applied);
    auto *check = new QLabel(AppIcons::glyph(checkGlyph), m_applied);
    check->setFont(AppIcons::font(20));
    check->setStyleSheet(QStringLiteral("color: #065986;"));
    appliedRow->addWidget(check);
    auto *appliedText = new QVBoxLayout;
    m_appliedName = new QLabel(m_applied);
    m_appliedName->setObjectName(QStringLiteral("couponAppliedName"));
    m_appliedName->setFont(AppTypography::body(700).withSize(13).font());
    m_appliedName->setStyleSheet(QStringLiteral("color: #065986;"));
    appliedText->addWidget(m_appliedName);
    m_appliedAmount = new QLabel(m_applied);
    m_appliedAmount->setObjectName(QStringLiteral("couponAppliedAmount"));
    m_appliedAmount->setFont(AppTypography::body(600).withSize(13).font());
    appliedText->addWidget(m_appliedAmount);
    appliedRow->addLayout(appliedText, 1);
    column->addWidget(m_applied);

    auto *buttons = new QHBoxLayout;
    auto *cancel =
        new LoginButton(localized("cancel"), {Qt::white, Qt::black, QColor::fromRgba(PosDesign::hairline)}, this);
    cancel->setObjectName(QStringLiteral("couponCancel"));
    m_main = new LoginButton(localized("validate"), {QColor::fromRgba(PosDesign::primary), Qt::white, {}}, this);
    m_main->setObjectName(QStringLiteral("couponMain"));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_main, 1);
    column->addLayout(buttons);

    QPointer<CouponDialog> self(this);
    connect(cancel, &LoginButton::tapped, this, &CouponDialog::cancelled);
    // Enter checks the typed code even while a coupon is held, whereas the main button then
    // applies the held one. The busy test is made inside validateAndApply().
    connect(m_code, &QLineEdit::returnPressed, this,
            [this] { spawn(validateAndApply(), QStringLiteral("coupon: validate")); });
    connect(m_main, &LoginButton::tapped, this, [this] {
        if (m_busy)
            return;
        // The choice rests on m_coupon, the same field that render() uses for the button's title,
        // so the tap does what the title says.
        spawn(m_coupon ? applyCoupon() : validateAndApply(), QStringLiteral("coupon: main button"));
    });
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        // When the sale came with a coupon, the button closes the dialog with a removal, whichever
        // coupon is held at that moment. The caller has to test removeCoupon first, as the other
        // fields keep their defaults.
        if (m_currentCode && !m_currentCode->isEmpty()) {
            Result removal;
            removal.removeCoupon = true;
            Q_EMIT closedWith(removal);
            return;
        }
        // Without a coupon on the sale there is nothing to take off: the dialog goes back to its
        // empty state and stays open.
        m_coupon.reset();
        m_preview.reset();
        m_errorText.clear();
        m_code->clear();
        render();
    });
    render();
}

// Type 2 is a percentage: a value of 10 on a base of 250 gives 25. Type 1 is an amount capped at
// the base: 30 on a base of 20 gives 20. Another type, or a coupon without a value, is worth 0.
double CouponDialog::previewOf(const Coupon &coupon, double base) {
    if (coupon.calcType == 2 && coupon.discValue)
        return base * *coupon.discValue / 100;
    if (coupon.calcType == 1 && coupon.discValue)
        return std::min(*coupon.discValue, base);
    return 0;
}

// The discount is the coupon's raw value, not the previewed money: a 10 percent coupon on 250
// returns 10 with discountType 1, not 25. Types other than 2 give discountType 0.
CouponDialog::Result CouponDialog::resultOf(const Coupon &coupon) {
    Result result;
    result.discount = coupon.discValue.value_or(0);
    result.discountType = coupon.calcType == 2 ? 1 : 0;
    result.couponId = coupon.id;
    result.couponCode = coupon.couponCode.value_or(QString());
    result.couponCalcType = coupon.calcType;
    result.couponValue = coupon.discValue.value_or(0);
    // Only this text is rounded, with halves going away from zero: a coupon named "Summer" with
    // the value 12.5 gives "Summer (13)", while couponValue stays 12.5.
    result.couponNote = coupon.couponName.value_or(QString()) + QStringLiteral(" (") +
                        QString::number(std::llround(result.couponValue)) + QLatin1Char(')');
    return result;
}

// Matches on pieces of the English failure text, in any letter case. A wording that contains none
// of them ends as "coupon_invalid", so a change of the repository's texts has to be followed here.
QString CouponDialog::failureText(const QString &failure) {
    const QString text = failure.toLower();
    if (text.contains(QLatin1String("not found")))
        return localized("coupon_not_found");
    // Has to come before the plain "usage limit" test, which a text about the daily limit would
    // match as well.
    if (text.contains(QLatin1String("daily usage limit")))
        return localized("coupon_daily_usage_limit_reached");
    if (text.contains(QLatin1String("usage limit")))
        return localized("coupon_usage_limit_reached");
    if (text.contains(QLatin1String("expired")))
        return localized("coupon_expired");
    return localized("coupon_invalid");
}

// Derives the widgets' state from the fields and changes no field itself, so it can be called
// after any change. It has to be called after each one that should be seen.
void CouponDialog::render() {
    m_code->setEnabled(!m_busy);
    m_remove->setEnabled(!m_busy);
    m_error->setText(m_errorText);
    m_error->setVisible(!m_errorText.isEmpty());
    // With an error the border is red both with and without focus, so clicking into the field does
    // not hide the mark.
    m_code->setStyleSheet(
        QStringLiteral("QLineEdit { border: %1; border-radius: 8px; padding: 0 8px; }"
                       "QLineEdit:focus { border: 2px solid %2; }")
            .arg(m_errorText.isEmpty() ? QStringLiteral("1px solid #D0D5DD") : QStringLiteral("2px solid #EF233C"),
                 m_errorText.isEmpty() ? QStringLiteral("#065986") : QStringLiteral("#EF233C")));
    // The second condition covers a sale's coupon that failed its check: m_coupon is empty then,
    // yet the cashier must still be able to take it off.
    m_remove->setVisible(m_coupon.has_value() || m_currentRefused);
    m_applied->setVisible(m_coupon.has_value());
    if (m_coupon) {
        const QString name = m_coupon->couponName.value_or(QString());
        m_appliedName->setText(name.isEmpty() ? localized("coupon_applied") : name);
        m_appliedAmount->setVisible(m_preview.has_value());
        if (m_preview)
            m_appliedAmount->setText(localized("discount_amount") + QStringLiteral(": ") +
                                     AppHelpers::formatCurrency(*m_preview));
    }
    const bool ownCoupon = m_currentCode && !m_currentCode->isEmpty();
    // "update" depends on the sale having come with a code, not on the held coupon being that same
    // one.
    m_main->setTitle(localized(!m_coupon ? "validate" : ownCoupon ? "update" : "apply"));
    m_main->setLoading(m_busy);
}

QCoro::Task<void> CouponDialog::loadCurrent() {
    if (!m_currentCode || m_currentCode->isEmpty())
        co_return;
    // What is needed across the waits is copied into locals, because the members cannot be read
    // once the dialog is destroyed.
    QPointer<CouponDialog> self(this);
    CouponsRepository &coupons = m_coupons;
    const QString code = *m_currentCode;
    try {
        auto checking = coupons.checkCoupon(code);
        const ApiResult<bool> checked = co_await std::move(checking);
        if (!self)
            co_return;
        if (!checked.isSuccess()) {
            // The refused code is put in the field beside the reason, and m_currentRefused makes
            // the remove button appear although no coupon is held.
            m_code->setText(code);
            m_errorText = failureText(checked.error()->errorMessage());
            m_currentRefused = true;
            render();
            co_return;
        }
        auto reading = coupons.getCouponByCode(code);
        const std::optional<Coupon> coupon = co_await std::move(reading);
        // A coupon that passed the check but could not be read leaves the dialog as it was,
        // without an error.
        if (!self || !coupon)
            co_return;
        m_code->setText(code);
        m_coupon = coupon;
        m_preview = previewOf(*coupon, m_base);
        render();
    } catch (const std::exception &e) {
        // Failing to load is only logged; the cashier can still type a code.
        qDebug().noquote() << QStringLiteral("Error loading current coupon: ") + QString::fromUtf8(e.what());
    }
}

// The server's verdict on the code, then the coupon itself; the error is what the cashier is shown, empty when the
// coupon was found.
QCoro::Task<CouponDialog::Lookup> CouponDialog::lookUp(CouponsRepository &coupons, QString code) {
    // Static, with its own copy of the code, so it can finish after the dialog has closed. Only
    // the repository has to stay alive.
    Lookup result;
    try {
        auto checking = coupons.checkCoupon(code);
        const ApiResult<bool> checked = co_await std::move(checking);
        if (!checked.isSuccess()) {
            result.error = failureText(checked.error()->errorMessage());
            co_return result;
        }
        auto reading = coupons.getCouponByCode(code);
        result.coupon = co_await std::move(reading);
        // A missing coupon must get an error here, since applyCoupon() tests only the error before
        // it dereferences the coupon.
        if (!result.coupon)
            result.error = localized("coupon_not_found");
    } catch (const std::exception &) {
        result.error = localized("error_validating_coupon");
    }
    co_return result;
}

// Despite its name it does not close the dialog: it stores the coupon and its preview, and the
// next tap on the main button applies them.
QCoro::Task<void> CouponDialog::validateAndApply() {
    if (m_busy)
        co_return;
    const QString code = m_code->text().trimmed();
    // The text is already trimmed, so spaces alone count as empty. A coupon validated earlier
    // stays held on this path.
    if (code.isEmpty()) {
        m_errorText = localized("please_enter_coupon_code");
        render();
        co_return;
    }
    QPointer<CouponDialog> self(this);
    CouponsRepository &coupons = m_coupons;
    // Busy is set before the first wait, so a second Enter or tap is turned away. The earlier
    // coupon is dropped now, so a code that fails leaves nothing to apply.
    m_busy = true;
    m_errorText.clear();
    m_coupon.reset();
    m_preview.reset();
    render();
    auto looking = lookUp(coupons, code);
    const auto [found, error] = co_await std::move(looking);
    if (!self)
        co_return;
    // Reached after success and failure alike, because lookUp() catches the repository's
    // exceptions; a throw would leave the dialog busy.
    m_busy = false;
    m_errorText = error;
    if (error.isEmpty() && found) {
        m_coupon = found;
        m_preview = previewOf(*found, m_base);
    }
    render();
}

QCoro::Task<void> CouponDialog::applyCoupon() {
    // Busy until the dialog closes: a second tap while the first checks again would close it twice.
    if (!m_coupon || m_busy)
        co_return;
    QPointer<CouponDialog> self(this);
    CouponsRepository &coupons = m_coupons;
    // The code comes from the held coupon, not from the field, so text edited since the validation
    // is not what gets applied.
    const QString code = m_coupon->couponCode.value_or(QString());
    m_busy = true;
    render();
    auto looking = lookUp(coupons, code);
    const auto [fresh, error] = co_await std::move(looking);
    if (!self)
        co_return;
    // The coupon may have stopped being valid since the first check. Dropping it turns the main
    // button back to "validate" and shows the reason.
    if (!error.isEmpty()) {
        m_busy = false;
        m_errorText = error;
        m_coupon.reset();
        m_preview.reset();
        render();
        co_return;
    }
    // The result is built from the newly read coupon, so a value changed since the validation is
    // the one that counts.
    m_coupon = fresh;
    // No use is counted here: a sale given up, or a coupon changed before the save, used nothing.
    Q_EMIT closedWith(resultOf(*fresh));
}

// Gives nothing when the dialog is cancelled, which differs from a Result with removeCoupon set:
// the first leaves the sale's coupon alone, the second takes it off.
QCoro::Task<std::optional<CouponDialog::Result>>
CouponDialog::ask(QWidget *context, CouponsRepository &coupons, double baseAmount, std::optional<QString> currentCode) {
    // Shared between this coroutine and the signal handler, so the slot stays valid whichever of
    // them goes first.
    auto answer = std::make_shared<std::optional<Result>>();
    auto *content = new CouponDialog(coupons, baseAmount, std::move(currentCode));
    AppDialog::Options look;
    look.radius = 12;
    look.scrollable = true;
    auto *dialog = new AppDialog(context, content, look);
    connect(content, &CouponDialog::cancelled, dialog, &QDialog::reject);
    connect(content, &CouponDialog::closedWith, dialog, [dialog, answer](Result result) {
        *answer = result;
        // The answer is stored before this call, because closing the dialog ends the wait below,
        // after which the answer is read.
        dialog->accept();
    });
    dialog->open();
    content->codeField()->setFocus(Qt::OtherFocusReason);
    // Not awaited, so the dialog can already be used or cancelled while the sale's coupon is being
    // read.
    spawn(content->loadCurrent(), QStringLiteral("coupon: current"));
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

} // namespace tallyra
