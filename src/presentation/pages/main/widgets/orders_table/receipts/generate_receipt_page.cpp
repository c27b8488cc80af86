/*
 * Builds the on-screen preview of a payment voucher and sends it to the printer. The constructor
 * lays out the whole voucher at once from its receipt, with an empty block where the company's
 * lines belong, and then starts reading the settings that fill this block. Reading and printing
 * are coroutines that hold the page through a QPointer and test it after their wait, because the
 * dialog can be closed meanwhile. When the page is still there, they finish with settingsLoaded or
 * printFinished.
 */
#include "presentation/pages/main/widgets/orders_table/receipts/generate_receipt_page.h"

#include "core/services/app_helpers.h"
#include "core/services/print_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/date_time_text.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Shown in place of an absent or blank value, so that a fixed row keeps its place on the voucher.
const QString missing = QStringLiteral("--");

// Text made of spaces counts as none. The trimming serves the test alone: callers go on to show
// the text as it is stored.
bool hasText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

QString orMissing(const std::optional<QString> &text) {
    return hasText(text) ? *text : missing;
}

// `atEnd` means the far edge in reading direction: right in a left-to-right layout, left in a
// right-to-left one. The side is already worked out here, so AlignAbsolute is needed to keep Qt
// from mirroring it a second time.
Qt::Alignment alignment(bool atEnd) {
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    return Qt::AlignVCenter | ((rtl != atEnd) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// One cell of a pair row: the translated label above its value.
QWidget *pairCell(const char *key, const QString &value, bool atEnd, QWidget *parent) {
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    QLabel *label = PrintPreviewCard::text(localized(key), 13, 600, cell);
    QLabel *shown = PrintPreviewCard::text(value, 13, 400, cell);
    // The translation key also names the value label, so "customer" gives "receipt_customer" and
    // "receipt_date" gives "receipt_receipt_date". Renaming a key renames the widget.
    shown->setObjectName(QStringLiteral("receipt_%1").arg(QLatin1String(key)));
    shown->setWordWrap(true);
    for (QLabel *text : {label, shown}) {
        text->setAlignment(alignment(atEnd));
        column->addWidget(text);
    }
    return cell;
}

// Equal stretch gives both cells half of the row, whatever the length of their texts. The layout
// is returned without a parent, and the caller's addLayout takes it over; the cells themselves
// belong to `parent`.
QHBoxLayout *pairRow(const char *firstKey, const QString &first, const char *secondKey, const QString &second,
                     QWidget *parent) {
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(pairCell(firstKey, first, false, parent), 1);
    row->addWidget(pairCell(secondKey, second, true, parent), 1);
    return row;
}

// A label and its value side by side, 2 : 3, the value at the end.
QHBoxLayout *infoRow(const char *key, const QString &value, QWidget *parent) {
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel *label = PrintPreviewCard::text(localized(key), 13, 600, parent);
    label->setAlignment(alignment(false));
    QLabel *shown = PrintPreviewCard::text(value, 13, 400, parent);
    shown->setObjectName(QStringLiteral("receipt_%1").arg(QLatin1String(key)));
    shown->setWordWrap(true);
    shown->setAlignment(alignment(true));
    row->addWidget(label, 2);
    row->addWidget(shown, 3);
    return row;
}

// The amount in a box with a black 2 px border.
class AmountSquare : public QWidget {
public:
    AmountSquare(const QString &amount, QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("receiptAmount"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(2);
        QLabel *label = PrintPreviewCard::text(localized("amount"), 13, 600, this);
        QLabel *value = PrintPreviewCard::text(amount, AppTypography::dialogTitleLargeSize * 1.4, 900, this);
        value->setObjectName(QStringLiteral("receiptAmountValue"));
        for (QLabel *text : {label, value}) {
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(text);
        }
    }

protected:
    // The 2 px pen is centred on the path, so the path is drawn 1 px inside the widget to keep the
    // outer half of the line from being cut off. In a box 100 px wide it runs from 1 to 99 and the
    // line covers 0 to 100.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        painter.strokePath(path, QPen(Qt::black, 2));
    }
};

} // namespace

GenerateReceiptPage::GenerateReceiptPage(Receipt receipt, QWidget *parent)
    : PrintPreviewCard(parent)
    , m_receipt(std::move(receipt)) {
    setObjectName(QStringLiteral("GenerateReceiptPage"));
    // Has to come before the settings are read: it creates m_companyLines, which showCompanyLines
    // fills.
    buildRows();
    spawn(loadSettings(QPointer<GenerateReceiptPage>(this)), QStringLiteral("reading the settings of the voucher"));
}

QDialog *GenerateReceiptPage::open(QWidget *context, Receipt receipt, std::function<void()> onClosed) {
    return AppAlerts::showAlertDialog(new GenerateReceiptPage(std::move(receipt)), context, std::move(onClosed));
}

QString GenerateReceiptPage::formatDate(const std::optional<QString> &date) {
    if (!date || date->isEmpty())
        return missing;
    const std::optional<ParsedDateTime> parsed = tryParseDateTime(*date);
    return parsed ? AppHelpers::formatDateTime(parsed->toLocal()) : *date;
}

// Runs once, from the constructor; the order of the calls is the order on the voucher from top to
// bottom. Number, user, customer, date and payment method always get a place, with "--" when
// absent, while card type and note are left out altogether.
void GenerateReceiptPage::buildRows() {
    QWidget *body = rows()->parentWidget();
    QLabel *company = text(AppHelpers::getAppName(), 16, 900, body);
    company->setAlignment(Qt::AlignCenter);
    company->setWordWrap(true);
    rows()->addWidget(company);
    // Added empty to hold the place between the company's name and the divider, since the settings
    // arrive after the rows below are already laid out.
    m_companyLines = new QWidget(body);
    m_companyLines->setObjectName(QStringLiteral("receiptCompanyLines"));
    auto *companyColumn = new QVBoxLayout(m_companyLines);
    companyColumn->setContentsMargins(0, 0, 0, 0);
    companyColumn->setSpacing(2);
    rows()->addWidget(m_companyLines);
    rows()->addWidget(divider(Qt::black, body));
    QLabel *title = text(localized("receipt_voucher"), 16, 700, body);
    title->setAlignment(Qt::AlignCenter);
    rows()->addWidget(title);

    const std::optional<UserData> &user = m_receipt.user;
    rows()->addLayout(
        pairRow("id", orMissing(m_receipt.receiptId), "user", orMissing(user ? user->firstname : std::nullopt), body));
    const std::optional<Customer> &customer = m_receipt.customer;
    rows()->addLayout(infoRow("customer", orMissing(customer ? customer->name : std::nullopt), body));
    const std::optional<PaymentMethod> &method = m_receipt.paymentMethod;
    // The first name with visible text wins: `name`, then `en_name`, then "--". A method with name
    // " " and en_name "Cash" is shown as "Cash".
    QString methodName = missing;
    if (method && hasText(method->name))
        methodName = *method->name;
    else if (method && hasText(method->en_name))
        methodName = *method->en_name;
    rows()->addLayout(pairRow("receipt_date", formatDate(m_receipt.date), "paymentMethod", methodName, body));
    if (const std::optional<VisaType> &card = m_receipt.visaType) {
        // A card that has neither name yields an empty string here and gets no row, unlike the
        // payment method with its "--".
        const QString name = hasText(card->name) ? *card->name : card->nameEn.value_or(QString());
        if (!name.isEmpty())
            rows()->addLayout(infoRow("visa_type", name, body));
    }
    if (hasText(m_receipt.note))
        rows()->addLayout(infoRow("note", *m_receipt.note, body));
    rows()->addSpacing(6);
    // A receipt without an amount is shown as zero in the currency format.
    rows()->addWidget(new AmountSquare(AppHelpers::formatCurrency(m_receipt.amount.value_or(0)), body));
    rows()->addSpacing(6);

    m_print = button(localized("print"), body);
    m_print->setObjectName(QStringLiteral("previewPrint"));
    rows()->addWidget(m_print);
    rows()->addStretch(1);
    // The coroutine takes its own copy of the receipt, so a print under way does not depend on the
    // page staying open.
    connect(m_print, &LoginButton::tapped, this, [this] {
        spawn(print(QPointer<GenerateReceiptPage>(this), m_receipt), QStringLiteral("printing a voucher"));
    });
}

// Needs m_settings to be set, as it is read without a test; loadSettings sets it just before the
// call. Lines are appended without clearing the earlier ones, so a second call would show them
// twice.
void GenerateReceiptPage::showCompanyLines() {
    const Setting &settings = *m_settings;
    QVBoxLayout *column = qobject_cast<QVBoxLayout *>(m_companyLines->layout());
    const auto line = [&](const QString &value, Qt::Alignment alignment) {
        QLabel *label = text(value, 13, 500, m_companyLines);
        label->setObjectName(QStringLiteral("receiptCompanyLine"));
        label->setWordWrap(true);
        label->setAlignment(alignment);
        column->addWidget(label);
    };
    // The number decides whether there is a line: a label alone shows nothing. A number "123"
    // without a label of its own gets the Arabic fallback, followed by ": 123".
    const auto taxLine = [&](const std::optional<QString> &label, const char *fallback,
                             const std::optional<QString> &number) {
        if (hasText(number))
            line((hasText(label) ? *label : QString::fromUtf8(fallback)) + QStringLiteral(": ") + *number,
                 Qt::AlignCenter);
    };
    taxLine(settings.taxLable1, "الرقم الضريبي", settings.taxNumber1);
    taxLine(settings.taxLable2, "السجل التجاري", settings.taxNumber2);
    for (const std::optional<QString> &value : {settings.address, settings.phone, settings.branchName})
        if (hasText(value))
            line(*value, Qt::AlignCenter);
    // The card has grown since it was first laid out, so the layout around it is told to ask for
    // its size again.
    updateGeometry();
}

QCoro::Task<void> GenerateReceiptPage::loadSettings(QPointer<GenerateReceiptPage> page) {
    auto reading = LocalStorage::instance().getSettingsListAsync();
    std::optional<Setting> settings = co_await std::move(reading);
    if (!page)
        co_return;
    // When no settings are stored, a default Setting takes their place, so that hasSettings()
    // turns true and showCompanyLines has a value to read.
    page->m_settings = settings ? std::move(settings) : std::optional<Setting>(Setting());
    page->showCompanyLines();
    Q_EMIT page->settingsLoaded();
}

QCoro::Task<void> GenerateReceiptPage::print(QPointer<GenerateReceiptPage> page, Receipt receipt) {
    auto printing = PrintService::printReceipt(std::move(receipt));
    const PrintResult result = co_await std::move(printing);
    // With the page gone there is nowhere to show a failure and nobody to signal, so the result is
    // dropped.
    if (!page)
        co_return;
    if (!result.printed)
        AppAlerts::showSnackBar(page, printFailure(result.error));
    Q_EMIT page->printFinished();
}

} // namespace tallyra
