#pragma once

#include "models/data/coupon.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tallyra {

class CouponsRepository;
class LoginButton;

// A coupon for the sale under checkout: the code is checked against the coupons stored on the register (found,
// active, within its dates, uses left, the daily limit), its worth for the sale previewed, and "apply" (or "update"
// for the sale's own coupon) closes with the coupon's discount; the sale's save counts the use. The remove button
// takes the sale's coupon off, also when that coupon no longer passes the check (the dialog says why).
class CouponDialog : public QWidget {
    Q_OBJECT
public:
    // What the dialog closed with: the coupon taken off, or a coupon's discount.
    struct Result {
        bool removeCoupon = false;
        double discount = 0;  // the coupon's value, not capped
        int discountType = 0; // 1 for a percentage coupon
        std::optional<std::int64_t> couponId;
        QString couponCode;
        std::optional<std::int64_t> couponCalcType;
        double couponValue = 0;
        QString couponNote; // "<name> (<value>)"
    };

    CouponDialog(CouponsRepository &coupons, double baseAmount, std::optional<QString> currentCode,
                 QWidget *parent = nullptr);
    static QCoro::Task<std::optional<Result>> ask(QWidget *context, CouponsRepository &coupons, double baseAmount,
                                                  std::optional<QString> currentCode);
    // What a coupon is worth for `base`: a percentage of it, or its amount but never more than the base.
    static double previewOf(const Coupon &coupon, double base);
    static Result resultOf(const Coupon &coupon);
    // The cashier's wording of a failed check (CouponsRepository::checkCoupon's text).
    static QString failureText(const QString &failure);

    QLineEdit *codeField() const { return m_code; }
    LoginButton *mainButton() const { return m_main; }
    QAbstractButton *removeButton() const { return m_remove; }
    QString error() const { return m_errorText; }
    std::optional<Coupon> validated() const { return m_coupon; }
    std::optional<double> preview() const { return m_preview; }
    bool isBusy() const { return m_busy; }

    // Loads the sale's own coupon; the dialog runs it when opened.
    QCoro::Task<void> loadCurrent();
    struct Lookup {
        std::optional<Coupon> coupon;
        QString error;
    };
    static QCoro::Task<Lookup> lookUp(CouponsRepository &coupons, QString code);
    QCoro::Task<void> validateAndApply();
    QCoro::Task<void> applyCoupon();

Q_SIGNALS:
    void closedWith(tallyra::CouponDialog::Result result);
    void cancelled();

private:
    void render();

    CouponsRepository &m_coupons;
    double m_base;
    std::optional<QString> m_currentCode;
    bool m_currentRefused = false; // the sale's own coupon failed its check: it can still be taken off
    bool m_busy = false;
    QString m_errorText;
    std::optional<Coupon> m_coupon;
    std::optional<double> m_preview;
    QLineEdit *m_code;
    QAbstractButton *m_remove;
    QLabel *m_error;
    QWidget *m_applied;
    QLabel *m_appliedName;
    QLabel *m_appliedAmount;
    LoginButton *m_main;
};

} // namespace tallyra
