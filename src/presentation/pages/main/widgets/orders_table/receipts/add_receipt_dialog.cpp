/*
 * Builds the form that adds a receipt or edits an existing one, and hands the result to the
 * receipts list to store. The constructor lays out the fields, then starts initialize, which reads
 * the payment methods and card types, fills the two choices and, when editing, copies the receipt
 * in. The choices hold plain text, so a selected index has meaning through m_methods and m_visas,
 * which must keep the same order as the boxes. The customer is held in m_customer, apart from the
 * text in its field. save checks the input, awaits the store and either emits saved or leaves the
 * form open with a message.
 */
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"

#include "DB/payment_methods_database.h"
#include "DB/visa_type_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

constexpr char32_t closeGlyph = 60312;
constexpr char32_t clearGlyph = 60311;
constexpr char32_t searchGlyph = 61649;
constexpr char32_t calendarGlyph = 60199;
// The payment method id for which the card type is shown, demanded by save and stored. With other
// methods the receipt is stored without one.
constexpr std::int64_t cardMethod = 2;
// Filtered out in initialize, so this method is not offered for a receipt.
constexpr std::int64_t creditMethod = 3;
// Left out of the customer search by filteredCustomers.
constexpr std::int64_t walkInCustomer = 1;

QLabel *fieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(AppTypography::body(500).withSize(14).font());
    return label;
}

QString required(const char *key) {
    return localized(key) + QStringLiteral(" *");
}

// Falls through on an empty string as well as on a missing one: "" with "Cash" gives "Cash", and
// two empty names give "--", so a row in a choice is never blank.
QString nameOr(const std::optional<QString> &name, const std::optional<QString> &other) {
    if (name && !name->isEmpty())
        return *name;
    if (other && !other->isEmpty())
        return *other;
    return QStringLiteral("--");
}

// The box starts empty. initialize adds the items in the order of m_methods or m_visas, because
// the selected index is later used as a position in those vectors.
QComboBox *choice(QWidget *parent, const QString &name) {
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setMinimumHeight(44);
    box->setFont(AppTypography::body(500).withSize(14).font());
    box->setStyleSheet(documentChoiceStyle());
    PosDesign::wrapDropdownMenu(box);
    return box;
}

// The entry style of the boxes that look like the text fields.
const QString boxStyle = QStringLiteral("QToolButton, QLineEdit { background: white; border: 1px solid #E6E6E6; "
                                        "border-radius: 8px; padding: 0 10px; color: black; min-height: 42px; }");

// The amount typed: a finite number above zero ("inf" and "nan" read as numbers but are none).
std::optional<double> typedAmount(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

// m_receipt is set before the body runs because the title already depends on the mode. The
// receipt's own values are not shown here: they wait for initialize, since the payment method and
// card type can be selected only once the lists are read. Until then the date is now.
AddReceiptDialog::AddReceiptDialog(ProviderContainer &container, std::optional<Receipt> receipt, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_receipt(std::move(receipt))
    , m_date(Clock::current().now()) {
    setObjectName(QStringLiteral("AddReceiptDialog"));
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(isEditMode() ? localized("edit_receipt") : localized("add_receipt"), this);
    title->setObjectName(QStringLiteral("receiptDialogTitle"));
    title->setFont(AppTypography::dialogTitle().withSize(18).font());
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeReceiptDialog"));
    close->setAutoRaise(true);
    close->setIcon(AppIcons::icon(InvoiceTableLayout::glyph(closeGlyph), Qt::black, 22));
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    // Customer (three fifths) and amount (two fifths).
    auto *firstRow = new QHBoxLayout;
    auto *customerColumn = new QVBoxLayout;
    customerColumn->setSpacing(4);
    customerColumn->addWidget(fieldLabel(required("customer"), this));
    m_customerField = new QLineEdit(this);
    m_customerField->setObjectName(QStringLiteral("customerField"));
    m_customerField->setFont(AppTypography::body(500).withSize(15).font());
    m_customerField->setStyleSheet(boxStyle);
    m_customerField->addAction(
        AppIcons::icon(InvoiceTableLayout::glyph(searchGlyph), QColor::fromRgba(AppColors::grey), 18),
        QLineEdit::LeadingPosition);
    m_clearCustomer = m_customerField->addAction(
        AppIcons::icon(InvoiceTableLayout::glyph(clearGlyph), QColor::fromRgba(AppColors::grey), 18),
        QLineEdit::TrailingPosition);
    m_clearCustomer->setObjectName(QStringLiteral("clearCustomer"));
    // Shown while there is text to clear; onCustomerTyped, pickCustomer and clearCustomer keep it
    // in step.
    m_clearCustomer->setVisible(false);
    customerColumn->addWidget(m_customerField);
    firstRow->addLayout(customerColumn, 3);

    m_amount =
        new OutlinedBorderTextField({.label = required("amount"), .keyboardType = Qt::ImhFormattedNumbersOnly}, this);
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->field()->setLayoutDirection(Qt::LeftToRight);
    auto *amountColumn = new QVBoxLayout;
    amountColumn->setSpacing(2);
    amountColumn->addWidget(m_amount);
    // The amount has its own message under the field, set by checkAmount. The other complaints of
    // a save go to m_saveMessage near the buttons.
    m_amountMessage = new QLabel(this);
    m_amountMessage->setObjectName(QStringLiteral("amountMessage"));
    m_amountMessage->setFont(AppTypography::body(500).withSize(12).font());
    m_amountMessage->setStyleSheet(QStringLiteral("color: #EF233C;"));
    m_amountMessage->hide();
    amountColumn->addWidget(m_amountMessage);
    firstRow->addLayout(amountColumn, 2);
    column->addLayout(firstRow);

    // The customers matching the search, while the list is open.
    m_customerBox = new QWidget(this);
    m_customerBox->setObjectName(QStringLiteral("customerBox"));
    auto *boxColumn = new QVBoxLayout(m_customerBox);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    m_customerList = new QListWidget(m_customerBox);
    m_customerList->setObjectName(QStringLiteral("customerList"));
    m_customerList->setMaximumHeight(200);
    m_customerList->setFont(AppTypography::body(500).withSize(14).font());
    m_customerList->setStyleSheet(
        QStringLiteral("QListWidget { border: 1px solid #E6E6E6; border-radius: 8px; } "
                       "QListWidget::item { border-bottom: 1px solid #E6E6E6; padding: 8px; }"));
    m_noResults = new QLabel(localized("no_search_results"), m_customerBox);
    m_noResults->setObjectName(QStringLiteral("noSearchResults"));
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->setStyleSheet(QStringLiteral("color: #898989; border: 1px solid #E6E6E6; border-radius: 8px; "
                                              "padding: 12px;"));
    boxColumn->addWidget(m_customerList);
    boxColumn->addWidget(m_noResults);
    // Hidden until the user types in the customer field; picking or clearing a customer hides it
    // again.
    m_customerBox->hide();
    column->addWidget(m_customerBox);

    // Date, payment method and, for a card, the card type.
    auto *secondRow = new QHBoxLayout;
    auto *dateColumn = new QVBoxLayout;
    dateColumn->setSpacing(4);
    dateColumn->addWidget(fieldLabel(required("receipt_date"), this));
    m_dateField = new QToolButton(this);
    m_dateField->setObjectName(QStringLiteral("dateField"));
    m_dateField->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_dateField->setLayoutDirection(Qt::RightToLeft); // the calendar icon at the end, the date first
    m_dateField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dateField->setFont(AppTypography::body(500).withSize(15).font());
    m_dateField->setIcon(
        AppIcons::icon(InvoiceTableLayout::glyph(calendarGlyph), QColor::fromRgba(AppColors::grey), 18));
    m_dateField->setStyleSheet(boxStyle);
    dateColumn->addWidget(m_dateField);
    secondRow->addLayout(dateColumn, 1);
    auto *methodColumn = new QVBoxLayout;
    methodColumn->setSpacing(4);
    methodColumn->addWidget(fieldLabel(required("paymentMethod"), this));
    m_methodChoice = choice(this, QStringLiteral("paymentMethodChoice"));
    methodColumn->addWidget(m_methodChoice);
    // The text is fixed from the start; initialize makes it visible if the read failed.
    m_methodsMessage = new QLabel(localized("payment_methods_not_read"), this);
    m_methodsMessage->setObjectName(QStringLiteral("paymentMethodsMessage"));
    m_methodsMessage->setFont(AppTypography::body(500).withSize(12).font());
    m_methodsMessage->setStyleSheet(QStringLiteral("color: #EF233C;"));
    m_methodsMessage->setWordWrap(true);
    m_methodsMessage->hide();
    methodColumn->addWidget(m_methodsMessage);
    secondRow->addLayout(methodColumn, 1);
    // The label and the box share a widget of their own so that refreshVisaChoices can show or
    // hide both with one call, which a bare layout does not offer.
    m_visaColumn = new QWidget(this);
    auto *visaColumn = new QVBoxLayout(m_visaColumn);
    visaColumn->setContentsMargins(0, 0, 0, 0);
    visaColumn->setSpacing(4);
    visaColumn->addWidget(fieldLabel(required("visa_type"), m_visaColumn));
    m_visaChoice = choice(m_visaColumn, QStringLiteral("visaTypeChoice"));
    visaColumn->addWidget(m_visaChoice);
    m_visaColumn->hide();
    secondRow->addWidget(m_visaColumn, 1);
    column->addLayout(secondRow);

    m_note = new OutlinedBorderTextField({.label = localized("note")}, this);
    m_note->setObjectName(QStringLiteral("noteField"));
    column->addWidget(m_note);

    m_saveMessage = new QLabel(this);
    m_saveMessage->setObjectName(QStringLiteral("saveMessage"));
    m_saveMessage->setFont(AppTypography::body(500).withSize(13).font());
    m_saveMessage->setStyleSheet(QStringLiteral("color: #EF233C;"));
    m_saveMessage->setWordWrap(true);
    m_saveMessage->hide();
    column->addWidget(m_saveMessage);

    auto *buttons = new QHBoxLayout;
    const QColor brand = QColor::fromRgba(PosDesign::primary);
    auto *cancel = new LoginButton(localized("cancel"), {Qt::white, brand, brand}, this);
    cancel->setObjectName(QStringLiteral("cancelReceipt"));
    m_save = new LoginButton(localized("save"), {brand, Qt::white, brand}, this);
    m_save->setObjectName(QStringLiteral("saveReceipt"));
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The close and cancel buttons just emit closeRequested. show connects it to the reject of the
    // surrounding dialog, so the form does not need to know its window.
    connect(close, &QToolButton::clicked, this, &AddReceiptDialog::closeRequested);
    connect(cancel, &LoginButton::tapped, this, &AddReceiptDialog::closeRequested);
    // textEdited comes from the user's typing and not from setText. With textChanged, the setText
    // in pickCustomer and populateFromReceipt would run onCustomerTyped and drop the customer just
    // set.
    connect(m_customerField, &QLineEdit::textEdited, this, &AddReceiptDialog::onCustomerTyped);
    connect(m_clearCustomer, &QAction::triggered, this, &AddReceiptDialog::clearCustomer);
    // The items carry no customer, so the clicked row is looked up in a freshly filtered list.
    // This works because refreshCustomerList fills the widget from the same function in the same
    // order; the range check covers a list that has become shorter since.
    connect(m_customerList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const std::vector<Customer> customers = filteredCustomers();
        const int row = m_customerList->row(item);
        if (row >= 0 && std::size_t(row) < customers.size())
            pickCustomer(customers[std::size_t(row)]);
    });
    connect(m_dateField, &QToolButton::clicked, this, &AddReceiptDialog::openDatePicker);
    // activated is sent for a choice by the user and not for setCurrentIndex, so code that selects
    // a method itself must call refreshVisaChoices afterwards, as initialize does.
    connect(m_methodChoice, &QComboBox::activated, this, &AddReceiptDialog::onPaymentMethodChosen);
    // A tap while a save is under way is ignored; a second run would store a new receipt twice.
    connect(m_save, &LoginButton::tapped, this, [this] {
        if (!m_saving)
            spawn(save(QPointer<AddReceiptDialog>(this)), QStringLiteral("add receipt: save"));
    });
    // The customers follow the main screen's.
    MainNotifier &main = container.read(mainProvider);
    // A closed list needs no refresh, because onCustomerTyped fills it anew whenever it opens it.
    // The dialog is the context of the connection, which therefore ends with it.
    connect(&main, &NotifierBase::changed, this, [this] {
        if (m_customerBox->isVisible())
            refreshCustomerList();
    });
    showDate();
    // Started last: a QCoro task runs at once up to its first suspension, and initialize touches
    // the choices, messages and fields created above.
    spawn(initialize(QPointer<AddReceiptDialog>(this)), QStringLiteral("add receipt: payment methods"));
}

// Returns as soon as the dialog is open, without waiting for the user. The caller learns the
// outcome from the returned dialog: accepted after a successful save, rejected after close or
// cancel.
QDialog *AddReceiptDialog::show(QWidget *context, ProviderContainer &container, std::optional<Receipt> receipt) {
    auto *content = new AddReceiptDialog(container, std::move(receipt));
    AppDialog::Options options;
    options.scrollable = true;
    // The form has the fixed width set in its constructor; the dialog is given 32 pixels more.
    options.width = width + 32;
    auto *dialog = new AppDialog(context, content, options);
    connect(content, &AddReceiptDialog::closeRequested, dialog, &QDialog::reject);
    connect(content, &AddReceiptDialog::saved, dialog, &QDialog::accept);
    dialog->open();
    return dialog;
}

// Static, with a QPointer in place of this, because the form can be destroyed while the database
// is read. The results are gathered in locals and reach the members only after self has been
// checked.
QCoro::Task<void> AddReceiptDialog::initialize(QPointer<AddReceiptDialog> self) {
    std::vector<PaymentMethod> methods;
    std::vector<VisaType> visas;
    bool read = true;
    try {
        auto readingMethods = paymentMethodsDatabase::instance().readAllPayMethods();
        methods = co_await std::move(readingMethods);
        auto readingVisas = VisaTypeDatabase::instance().readAllVisaTypes();
        visas = co_await std::move(readingVisas);
    } catch (...) {
        // Nothing can be offered: the dialog says why, and so does every save.
        reportSpawnError(QStringLiteral("add receipt: payment methods"), std::current_exception());
        // The two reads count as one: if the methods arrive and the card types then fail, the
        // methods are dropped too, so the form never offers a card payment without its types.
        methods.clear();
        visas.clear();
        read = false;
    }
    // The form was destroyed during the reads; from here on its members are used.
    if (!self)
        co_return;
    self->m_methodsRead = read;
    self->m_methodsMessage->setVisible(!read);
    // Keeps the methods that have an id, are not credit and are active. A missing active flag
    // counts as active: empty becomes 1 and stays, 0 is left out. The choice is filled from the
    // filtered vector, not from the one read, so the indexes agree.
    for (const PaymentMethod &method : methods)
        if (method.id && *method.id != creditMethod && method.active.value_or(1) == 1)
            self->m_methods.push_back(method);
    self->m_visas = std::move(visas);
    for (const PaymentMethod &method : self->m_methods)
        self->m_methodChoice->addItem(nameOr(method.name, method.en_name));
    for (const VisaType &visa : self->m_visas)
        self->m_visaChoice->addItem(nameOr(visa.name, visa.nameEn));
    // A new receipt starts on the first method; an edited one shows its own (none when it has none).
    self->m_methodChoice->setCurrentIndex(self->m_methods.empty() || self->isEditMode() ? -1 : 0);
    // A combo box selects its first item by itself when items are added to an empty one. Without
    // this reset a card type nobody chose would be selected and pass the check in save.
    self->m_visaChoice->setCurrentIndex(-1);
    // Must follow the filling of both choices, since it finds the receipt's method and card type
    // by their position in them.
    if (self->isEditMode())
        self->populateFromReceipt();
    // The selections above were made in code and sent no activated signal, so the card type column
    // is still in its initial hidden state.
    self->refreshVisaChoices();
    // From here save can tell a failed read from one that is still running.
    self->m_ready = true;
    Q_EMIT self->initialized();
}

// Dereferences m_receipt, so it may be called in edit mode only. It also runs after a failed read:
// customer, amount, note and date are still filled, while the empty lists skip the method and the
// card type.
void AddReceiptDialog::populateFromReceipt() {
    const Receipt &receipt = *m_receipt;
    if (receipt.customer) {
        m_customer = receipt.customer;
    } else {
        // Without a customer record the receipt's customer id is kept alone. The field stays
        // blank, yet save accepts the customer as long as that id exists.
        Customer bare;
        bare.id = receipt.customerId;
        m_customer = bare;
    }
    m_customerField->setText(m_customer->name.value_or(QString()));
    m_amount->setText(receipt.amount ? toQString(realText(*receipt.amount)) : QString());
    m_note->setText(receipt.note.value_or(QString()));
    // A missing or unreadable date falls back to the current time instead of leaving the field
    // empty. A readable one is converted to local time first, so the day shown is the local day.
    const std::optional<ParsedDateTime> date = receipt.date ? tryParseDateTime(*receipt.date) : std::nullopt;
    m_date = date ? date->toLocal() : Clock::current().now();
    showDate();
    if (receipt.paymentMethodId && !m_methods.empty()) {
        const auto found = std::find_if(m_methods.begin(), m_methods.end(), [&](const PaymentMethod &method) {
            return method.id == receipt.paymentMethodId;
        });
        // A method that is not among those offered, for example one no longer active, selects the
        // first. A receipt with no method id does not get here and keeps the empty selection.
        m_methodChoice->setCurrentIndex(found == m_methods.end() ? 0 : int(found - m_methods.begin()));
    }
    if (receipt.visa_id && !m_visas.empty()) {
        const auto found = std::find_if(m_visas.begin(), m_visas.end(),
                                        [&](const VisaType &visa) { return visa.id == receipt.visa_id; });
        if (found != m_visas.end()) {
            m_visaChoice->setCurrentIndex(int(found - m_visas.begin()));
        } else if (receipt.visaType) {
            // Not stored any more: offered as the receipt knows it.
            m_visas.push_back(*receipt.visaType);
            // Added to the vector and to the box together, so the new last index means the same in
            // both: with three types stored, the receipt's own becomes index 3.
            m_visaChoice->addItem(nameOr(receipt.visaType->name, receipt.visaType->nameEn));
            m_visaChoice->setCurrentIndex(int(m_visas.size()) - 1);
        }
    }
}

// Returns a copy, or nothing when no item is selected (index -1) or the lists are not yet filled.
// Callers must handle the empty case.
std::optional<PaymentMethod> AddReceiptDialog::selectedPaymentMethod() const {
    const int index = m_methodChoice->currentIndex();
    if (index < 0 || std::size_t(index) >= m_methods.size())
        return std::nullopt;
    return m_methods[std::size_t(index)];
}

std::optional<VisaType> AddReceiptDialog::selectedVisaType() const {
    const int index = m_visaChoice->currentIndex();
    if (index < 0 || std::size_t(index) >= m_visas.size())
        return std::nullopt;
    return m_visas[std::size_t(index)];
}

// Matches the search as a part of the name or of the phone, ignoring case: "05" finds a customer
// whose phone is "0512" whatever the name. An empty search gives the whole list. Customers without
// an id are skipped because save could not refer to them.
std::vector<Customer> AddReceiptDialog::filteredCustomers() const {
    const QString needle = m_customerSearch.toLower();
    std::vector<Customer> customers;
    const MainNotifier *main = m_container.existing(mainProvider);
    if (!main)
        return customers;
    for (const Customer &customer : main->state().customers) {
        if (!customer.id || *customer.id == walkInCustomer)
            continue;
        if (!needle.isEmpty() && !customer.name.value_or(QString()).toLower().contains(needle) &&
            !customer.phone.value_or(QString()).toLower().contains(needle))
            continue;
        customers.push_back(customer);
    }
    return customers;
}

// Editing the text drops the customer picked before, so the field can never show one name while
// another customer is stored. Until a row is picked again, save asks for a customer.
void AddReceiptDialog::onCustomerTyped(const QString &text) {
    m_customerSearch = text.trimmed();
    m_customer.reset();
    // Tests the untrimmed text: a single space searches for nothing and lists the customers, but
    // still leaves something to clear.
    m_clearCustomer->setVisible(!text.isEmpty());
    m_customerBox->show();
    refreshCustomerList();
}

// Shows either the list or the "no results" label, never both. The rows must stay in the order of
// filteredCustomers, which the click handler relies on.
void AddReceiptDialog::refreshCustomerList() {
    const std::vector<Customer> customers = filteredCustomers();
    m_customerList->clear();
    for (const Customer &customer : customers)
        m_customerList->addItem(customer.name && !customer.name->isEmpty() ? *customer.name : QStringLiteral("--"));
    m_customerList->setVisible(!customers.empty());
    m_noResults->setVisible(customers.empty());
}

void AddReceiptDialog::pickCustomer(const Customer &customer) {
    m_customer = customer;
    m_customerField->setText(customer.name.value_or(QString()));
    // The search is emptied as well, so that it does not outlive the pick and filter by a text no
    // longer in the field.
    m_customerSearch.clear();
    m_customerBox->hide();
    m_customerField->clearFocus();
    m_clearCustomer->setVisible(!m_customerField->text().isEmpty());
}

void AddReceiptDialog::clearCustomer() {
    m_customerField->clear();
    m_customerSearch.clear();
    m_customer.reset();
    m_customerBox->hide();
    m_clearCustomer->setVisible(false);
}

// Moving away from the card method forgets the card type, so returning to it starts with none
// selected. The index passed in is not needed, as selectedPaymentMethod reads the box.
void AddReceiptDialog::onPaymentMethodChosen(int) {
    const std::optional<PaymentMethod> method = selectedPaymentMethod();
    if (!method || method->id != cardMethod)
        m_visaChoice->setCurrentIndex(-1);
    refreshVisaChoices();
}

void AddReceiptDialog::refreshVisaChoices() {
    const std::optional<PaymentMethod> method = selectedPaymentMethod();
    m_visaColumn->setVisible(method && method->id == cardMethod);
}

void AddReceiptDialog::showDate() {
    m_dateField->setText(m_date.date().toString(QStringLiteral("yyyy-MM-dd")));
}

// Opens a calendar in a second dialog above this one and returns at once; the day arrives later
// through picked.
void AddReceiptDialog::openDatePicker() {
    auto *calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("receiptDatePicker"));
    calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    calendar->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    calendar->setSelectedDate(m_date.date());
    calendar->setMinimumSize(320, 260);
    auto *dialog = new AppDialog(this, calendar, AppDialog::Options{});
    QPointer<AddReceiptDialog> self(this);
    // Holds the form through a QPointer, as the calendar may still report a day after the form is
    // gone. The calendar dialog can be captured plainly because it is the context of both
    // connections.
    const auto picked = [self, dialog](QDate day) {
        if (self) {
            // Replaces the day and keeps the time: 2024-03-05 14:30 with the 9th picked becomes
            // 2024-03-09 14:30.
            self->m_date = QDateTime(day, self->m_date.time());
            self->showDate();
        }
        dialog->accept();
    };
    // A mouse click and the keyboard's Enter report through different signals; either one picks
    // the day.
    connect(calendar, &QCalendarWidget::clicked, dialog, picked);
    connect(calendar, &QCalendarWidget::activated, dialog, picked);
    dialog->open();
    Q_EMIT datePickerOpened(dialog);
}

// Sets the message under the amount field and clears it again once the amount is valid, so each
// save attempt leaves it up to date.
bool AddReceiptDialog::checkAmount() {
    const bool valid = typedAmount(m_amount->text()).has_value();
    m_amountMessage->setText(valid ? QString() : localized("enter_valid_amount"));
    m_amountMessage->setVisible(!valid);
    return valid;
}

// An empty text removes the message, which is how save wipes the previous attempt's complaint
// before checking again.
void AddReceiptDialog::sayAtSave(const QString &text) {
    m_saveMessage->setText(text);
    m_saveMessage->setVisible(!text.isEmpty());
    if (text.isEmpty())
        return;
    // In a window too low for the whole form the dialog scrolls: the message is brought into sight once laid out.
    QTimer::singleShot(0, this, [this] {
        for (QWidget *outer = parentWidget(); outer; outer = outer->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(outer)) {
                // The nearest scroll area around the form is the one that moves; the search stops
                // there.
                scroll->ensureWidgetVisible(m_saveMessage);
                break;
            }
    });
}

// Clears the save message in the open receipt forms that show exactly this text and leaves other
// messages alone. A form reached through two windows does no harm, as its text is already empty
// the second time.
void AddReceiptDialog::dismissEverywhere(const QString &message) {
    for (QWidget *window : QApplication::topLevelWidgets())
        for (AddReceiptDialog *dialog : window->findChildren<AddReceiptDialog *>())
            if (dialog->m_saveMessage->text() == message)
                dialog->sayAtSave(QString());
}

// m_saving is what blocks a second save; the "..." title and the inactive button only make it
// visible.
void AddReceiptDialog::setSaving(bool saving) {
    m_saving = saving;
    m_save->setTitle(saving ? QStringLiteral("...") : localized("save"));
    m_save->setActive(!saving);
}

// Checks run one at a time and stop at the first failure, so the user sees one complaint per
// attempt. They all happen before the first co_await, which is why self is not tested until after
// the store answers.
QCoro::Task<void> AddReceiptDialog::save(QPointer<AddReceiptDialog> self) {
    self->sayAtSave(QString());
    // Before initialize has finished, m_ready is false and this check is passed over. The method
    // choice is still empty then, so the save ends at the latest with the request to select a
    // payment method.
    if (self->m_ready && !self->m_methodsRead) {
        self->sayAtSave(localized("payment_methods_not_read"));
        co_return;
    }
    if (!self->checkAmount())
        co_return;
    if (!self->m_customer || !self->m_customer->id) {
        self->sayAtSave(localized("select_customer"));
        co_return;
    }
    const std::optional<PaymentMethod> method = self->selectedPaymentMethod();
    if (!method || !method->id) {
        self->sayAtSave(localized("select_payment_method"));
        co_return;
    }
    const std::optional<VisaType> visa = self->selectedVisaType();
    // Demanded for the card method alone; for others the column is hidden and the user could not
    // answer.
    if (*method->id == cardMethod && (!visa || !visa->id)) {
        self->sayAtSave(localized("select_visa_type"));
        co_return;
    }
    const std::optional<double> amount = typedAmount(self->m_amount->text());
    if (!amount) {
        self->sayAtSave(localized("enter_valid_amount"));
        co_return;
    }
    // A receipt to change that the store never numbered cannot be rewritten, and must not be stored anew.
    if (self->isEditMode() && !self->m_receipt->id) {
        self->sayAtSave(localized("receipt_gone"));
        co_return;
    }
    // Set before the store is awaited, since the event loop runs during the wait and another tap
    // could arrive.
    self->setSaving(true);
    // Copies the input out of the widgets, so edits made while the store works do not change what
    // is written. The date goes as a day without its time. visaId is emptied for other methods
    // than card because populateFromReceipt selects a receipt's card type whatever its method, and
    // the hidden selection must not be stored.
    ReceiptsListNotifier::Values values{
        .customerId = *self->m_customer->id,
        .date = self->m_date.date().toString(QStringLiteral("yyyy-MM-dd")),
        .note = self->m_note->text(),
        .paymentMethodId = *method->id,
        .visaId = *method->id == cardMethod && visa ? visa->id : std::nullopt,
        .amount = *amount,
    };
    ReceiptsListNotifier &list = self->m_container.read(receiptsListProvider);
    // Stays empty if the store throws, which separates an unexpected error from the refusals the
    // store reports as results.
    std::optional<ReceiptSaveResult> result;
    try {
        if (self->isEditMode()) {
            auto updating = list.updateReceipt(*self->m_receipt->id, std::move(values));
            result = co_await std::move(updating);
        } else {
            auto creating = list.createReceipt(std::move(values));
            result = co_await std::move(creating);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The receipt could not be saved:" << e.what();
    }
    // If the form was destroyed meanwhile, the write has had its effect but there is nobody left
    // to tell.
    if (!self)
        co_return;
    // Done before the result is looked at, so that after any refusal the user can correct the form
    // and save again.
    self->setSaving(false);
    if (!result) {
        self->sayAtSave(localized("error_saving_receipt"));
        co_return;
    }
    switch (*result) {
    case ReceiptSaveResult::saved:
        // Toasts live in the main window, so this one outlives the dialog.
        AppToast::show(self, localized("saved"), ToastKind::success);
        // Emitted after the toast, because show connects it to the dialog's accept, which closes
        // the form.
        Q_EMIT self->saved();
        break;
    case ReceiptSaveResult::notSignedIn:
        self->sayAtSave(localized("receipt_no_user"));
        break;
    case ReceiptSaveResult::gone:
        self->sayAtSave(localized("receipt_gone"));
        break;
    case ReceiptSaveResult::alreadySynced:
        self->sayAtSave(localized("cannot_edit_synced_receipt"));
        break;
    case ReceiptSaveResult::heldByUpload: {
        // Copied into a local so that the text can still be built from it after the wait below.
        const QString number = self->m_receipt->receiptId.value_or(QString());
        auto asking = uploadHoldRefusal(UploadDocumentTable::receipts, number);
        const std::optional<QString> held = co_await std::move(asking);
        // The second wait needs its own test of self. When the lookup returns no refusal, the
        // general text for a held receipt is shown, so the failed save does not pass in silence.
        if (self)
            self->sayAtSave(held ? *held : heldByUploadText(UploadDocumentTable::receipts, number));
        break;
    }
    case ReceiptSaveResult::uploadInProgress:
        self->sayAtSave(localized("sync_upload_in_progress"));
        break;
    }
}

} // namespace tallyra
