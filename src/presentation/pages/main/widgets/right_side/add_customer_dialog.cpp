/*
 * Shows a form for a new customer, checks it on save and posts it, then hands the created customer
 * to whoever opened the dialog. A save runs from the form's check, through the JSON body, to the
 * notifier's coroutine, which tests the connection, posts and updates the shared state. The widget
 * redraws its locks from that state and closes once the created customer has been passed on.
 * Either object may be gone after a wait, so both are held by guarded pointers and tested again
 * before use.
 */
#include "presentation/pages/main/widgets/right_side/add_customer_dialog.h"

#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "models/data/customer_identity_types.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/circle_icon_button.h"
#include "presentation/components/dialog_header.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/pos_toast.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_typography.h"
#include "repository/customers_repository.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace tallyra {

// The notifier gets its repository and connectivity from the same container, so whatever replaces
// those providers there also reaches this dialog.
const Provider<CustomerNotifier> customerProvider{"customerProvider",
                                                  [](ProviderContainer &container) {
                                                      return std::make_shared<CustomerNotifier>(
                                                          container.read(customersRepositoryProvider),
                                                          container.read(connectivityProvider));
                                                  },
                                                  true};

namespace {

// The order matters: the drop-down starts on its first entry, so "+966" is what gets sent unless
// the cashier picks another code.
const QStringList countryCodes{QStringLiteral("+966"), QStringLiteral("+971"), QStringLiteral("+973"),
                               QStringLiteral("+974"), QStringLiteral("+968"), QStringLiteral("+965"),
                               QStringLiteral("+962"), QStringLiteral("+20"),  QStringLiteral("+961"),
                               QStringLiteral("+963")};

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Without a customer it gives the word "null", so toString() shows an absent customer apart from
// one with empty fields.
QString customerText(const std::optional<Customer> &customer) {
    return customer ? toQString(dumpJson(customer->toJson())) : QStringLiteral("null");
}

// Empty: `empty` when required, else valid; otherwise exactly `length` ASCII digits, else `wrong`.
std::optional<QString> digitsLength(const QString &value, const QString &empty, int length, const char *wrong,
                                    bool required) {
    // Trimmed first, so a value of spaces counts as empty and spaces around a number do not add to
    // its length.
    const QString text = value.trimmed();
    if (text.isEmpty())
        return required ? std::optional<QString>(empty) : std::nullopt;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Both tests are needed: with length 9, "51234567" fails on its size and "5123-4567" on its
    // dash, though that one has nine characters. [0-9] also refuses digits of other scripts.
    if (!digits.match(text).hasMatch() || text.size() != length)
        return localized(wrong);
    // No message means the value is valid; validate() reads it that way.
    return std::nullopt;
}

std::optional<QString> textRequired(const QString &value, const QString &message) {
    return value.trimmed().isEmpty() ? std::optional<QString>(message) : std::nullopt;
}

struct FieldSpec {
    const char *key;
    const char *label;
    std::optional<int> digitsUpTo; // digits only, at most this many
};

} // namespace

// Customers are written as JSON and joined by commas; an empty list gives "users: []".
QString CustomerState::toString() const {
    QStringList list;
    for (const Customer &customer : users)
        list << customerText(customer);
    // One arg() call with all values fills the places in a single pass, so a "%1" inside the query
    // or a customer's name stays as typed. That form takes strings only, hence flag() and
    // QString::number().
    return QStringLiteral("CustomerState(isLoading: %1, isMoreLoading: %2, createUserLoading: %3, hasMore: %4, "
                          "query: %5, users: [%6], selectUser: %7, totalCount: %8, user: %9)")
        .arg(flag(isLoading), flag(isMoreLoading), flag(createUserLoading), flag(hasMore), query,
             list.join(QStringLiteral(", ")), customerText(selectUser), QString::number(totalCount),
             customerText(user));
}

// Both services are kept by reference and not owned, so they must outlive the notifier.
CustomerNotifier::CustomerNotifier(CustomersRepository &customers, const AppConnectivity &connectivity)
    : StateNotifier<CustomerState>(CustomerState{})
    , m_customers(customers)
    , m_connectivity(connectivity) {}

// The parameters are taken by value because the coroutine still uses them after its waits, when
// the caller's own variables may be gone. The order is fixed: claim the run, check the connection,
// mark the state as saving, post, then publish the result.
QCoro::Task<void> CustomerNotifier::createCustomer(QPointer<QWidget> context, std::function<void(Customer)> onCreated,
                                                   Json body) {
    // Taken before the first wait: a second tap during the connection check would post the customer twice.
    if (m_creating)
        co_return;
    m_creating = true;
    QPointer<CustomerNotifier> self(this);
    // Releases the claim on each way out, the early returns included, so a failed or offline try
    // can be repeated. It holds its own guarded pointer, since the notifier may be destroyed
    // during a wait.
    const auto release = qScopeGuard([self] {
        if (self)
            self->m_creating = false;
    });
    auto checking = m_connectivity.connectivity();
    const bool online = co_await std::move(checking);
    // Tested before any member is used: the notifier may have gone with its dialog while the
    // connection was checked.
    if (!self)
        co_return;
    // The saving state is not set yet at this point, so an offline try has nothing to undo in it.
    if (!online) {
        if (context && context->isVisible())
            AppAlerts::showSnackBar(context,
                                    AppHelpers::getTranslation(QStringLiteral("check_your_network_connection")));
        co_return;
    }
    // The state is copied, changed and set as a whole, so that the dialog's render() can lock the
    // form for the time of the request.
    CustomerState loading = state();
    loading.createUserLoading = true;
    setState(loading);
    auto creating = m_customers.createCustomer(std::move(body));
    ApiResult<Customer> result = co_await std::move(creating);
    if (!self || !context || !context->isVisible())
        co_return;
    // Read again after the wait instead of reusing `loading`, so a change made to the state
    // meanwhile is kept.
    CustomerState done = state();
    done.createUserLoading = false;
    // On failure only the saving mark is taken back. The list and the selection stay, `onCreated`
    // is not called, and so the form remains open with its input for another try.
    if (!result.isSuccess()) {
        setState(done);
        AppAlerts::showSnackBar(context, NetworkExceptions::getErrorMessage(*result.error()));
        co_return;
    }
    const Customer customer = *result.takeData();
    // The newest customer goes first: a list of A, B becomes C, A, B.
    done.users.insert(done.users.begin(), customer);
    done.selectUser = customer;
    setState(done);
    PosToast::show(context, AppHelpers::getTranslation(QStringLiteral("customer_added")), PosToastType::success);
    // Called last, after the state is published, because the callback may close the dialog;
    // nothing of the notifier is used directly after it. An empty function would throw when
    // called, hence the test.
    if (onCreated)
        onCreated(customer);
}

// Builds the form from top to bottom, then follows the notifier. Settings decide here which labels
// get a star; validate() reads them again, so the check uses the values in force at save time.
AddCustomerDialog::AddCustomerDialog(ProviderContainer &container, std::function<void(Customer)> onCreated,
                                     QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_notifier(container.watch(customerProvider, this))
    , m_onCreated(std::move(onCreated)) {
    setObjectName(QStringLiteral("AddCustomerDialog"));
    setFixedWidth(560);
    const bool zatca = zatcaRequired();
    // Compared by prefix, so "ar" and a regional form such as "ar_SA" both give the Arabic option
    // texts.
    const bool arabic = Localization::instance().locale().startsWith(QLatin1String("ar"));
    const auto starred = [](const QString &label, bool star) { return star ? label + QStringLiteral(" *") : label; };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(AppHelpers::getTranslation(QStringLiteral("add_customer")), this);
    title->setFont(AppTypography::body(600).withSize(17).font());
    titleRow->addWidget(title, 1);
    auto *close = new DialogHeader(QString(), true, this);
    m_close = close->closeButton();
    // Ignored while saving, so the form stays until the request has its answer. The cancel button
    // keeps the same rule.
    connect(close, &DialogHeader::closeRequested, this, [this] {
        if (!m_notifier.state().createUserLoading)
            Q_EMIT closeRequested();
    });
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    // Makes an input with a hidden message label under it and files both under the same key,
    // through which field(), text() and validate() find them. The returned box holds the two and
    // is what goes into the layout.
    const auto makeField = [&](const QString &key, const QString &label, std::optional<int> digitsUpTo,
                               Qt::InputMethodHints keyboard) {
        auto *box = new QWidget(this);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(2);
        OutlinedBorderTextField::Options options;
        options.label = label;
        options.fill = QColor::fromRgba(0xFFF4F5F8);
        options.border = Qt::transparent;
        options.keyboardType = keyboard;
        options.maxLength = digitsUpTo;
        // For a limit of 4 the pattern is "[0-9]{0,4}": letters and a fifth digit are refused
        // while typing. The lower bound of zero lets the cashier clear or half fill the field; the
        // exact length is checked on save.
        if (digitsUpTo)
            options.validator = new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(*digitsUpTo)), box);
        auto *field = new OutlinedBorderTextField(options, box);
        field->setObjectName(key);
        boxColumn->addWidget(field);
        auto *error = new QLabel(box);
        error->setStyleSheet(QStringLiteral("color: #EF233C;"));
        // Hidden explicitly, because errors() tells a message in force by this flag.
        error->hide();
        boxColumn->addWidget(error);
        m_fields.emplace_back(key, field);
        m_errors.emplace_back(key, error);
        return box;
    };
    const auto sectionLabel = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setFont(AppTypography::body(600).withSize(11).font());
        label->setStyleSheet(QStringLiteral("color: #88887E;"));
        return label;
    };
    const auto makeDropdown = [this](const QString &name) {
        auto *field = new DropdownField(this);
        field->setObjectName(name);
        field->setFont(PosDesign::dropdownTextStyle(500).font());
        PosDesign::wrapDropdownMenu(field);
        return field;
    };
    // Equal stretch gives both boxes half of the row.
    const auto pair = [&](QWidget *first, QWidget *second) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(first, 1);
        row->addWidget(second, 1);
        column->addLayout(row);
    };

    column->addWidget(makeField(QStringLiteral("name"), starred(localized("customer_name"), true), {}, Qt::ImhNone));
    // The star stands on the section label, as it speaks for the row of dialling code and number
    // together.
    column->addWidget(sectionLabel(starred(localized("customer_mobile"), phoneRequired())));
    auto *mobileRow = new QHBoxLayout;
    mobileRow->setSpacing(10);
    m_countryCode = makeDropdown(QStringLiteral("countryCode"));
    m_countryCode->setFixedWidth(110);
    m_countryCode->addItems(countryCodes);
    // Keeps the code reading from left to right, plus sign first, when the rest of the form runs
    // right to left.
    m_countryCode->setLayoutDirection(Qt::LeftToRight);
    mobileRow->addWidget(m_countryCode, 0, Qt::AlignTop);
    mobileRow->addWidget(makeField(QStringLiteral("mobile"), localized("phone"), 9, Qt::ImhDialableCharactersOnly), 1);
    column->addLayout(mobileRow);

    column->addWidget(sectionLabel(starred(localized("identity_type"), zatca)));
    m_identityType = makeDropdown(QStringLiteral("identityType"));
    // The readable text depends on the language, while the code goes in as item data; body() sends
    // the code, so the request is the same in either language.
    for (const CustomerIdentityTypes::Entry &entry : CustomerIdentityTypes::values())
        m_identityType->addItem(CustomerIdentityTypes::optionText(entry, arabic), entry.code);
    // Starts on "CRN". Were that code not among the entries, findData() would give -1, nothing
    // would be selected and body() would send an empty type.
    m_identityType->setCurrentIndex(m_identityType->findData(QStringLiteral("CRN")));
    column->addWidget(m_identityType);
    column->addWidget(makeField(QStringLiteral("identity_number"), starred(localized("identity_number"), zatca), 10,
                                Qt::ImhDigitsOnly));
    column->addWidget(sectionLabel(localized("client_tax_method")));
    m_taxMethod = makeDropdown(QStringLiteral("taxMethod"));
    // The item data is the number sent: 1 for taxable, which is first and so preselected, 0 for
    // non-taxable.
    m_taxMethod->addItem(localized("tax_method_taxable"), 1);
    m_taxMethod->addItem(localized("tax_method_non_taxable"), 0);
    column->addWidget(m_taxMethod);
    // No digit limit, so no validator is set, and validate() holds no verdict for it: it never
    // blocks a save.
    column->addWidget(makeField(QStringLiteral("tax_number"), localized("tax_number"), {}, Qt::ImhDigitsOnly));
    column->addWidget(
        makeField(QStringLiteral("street_name"), starred(localized("street_name"), zatca), {}, Qt::ImhNone));
    pair(makeField(QStringLiteral("building_number"), starred(localized("building_number"), zatca), 4,
                   Qt::ImhDigitsOnly),
         makeField(QStringLiteral("additional_number"), starred(localized("additional_number"), zatca), 4,
                   Qt::ImhDigitsOnly));
    pair(makeField(QStringLiteral("city"), starred(localized("city"), zatca), {}, Qt::ImhNone),
         makeField(QStringLiteral("state"), starred(localized("state_region"), zatca), {}, Qt::ImhNone));
    pair(makeField(QStringLiteral("country"), starred(localized("country"), zatca), {}, Qt::ImhNone),
         makeField(QStringLiteral("zip_code"), starred(localized("zip_code"), zatca), 5, Qt::ImhDigitsOnly));
    // Filled in beforehand, so the country check fails only when the cashier empties the field.
    // The pointer is used without a test because the field was filed under this key just above.
    field(QStringLiteral("country"))->setText(QStringLiteral("Saudi Arabia"));

    column->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_save =
        new LoginButton(AppHelpers::getTranslation(QStringLiteral("save")),
                        {QColor::fromRgba(PosDesign::primary), Qt::white, QColor::fromRgba(PosDesign::primary)}, this);
    m_save->setObjectName(QStringLiteral("customerSave"));
    m_save->setFixedHeight(42);
    auto *cancel = new LoginButton(AppHelpers::getTranslation(QStringLiteral("cancel")),
                                   {Qt::white, Qt::black, QColor::fromRgba(0xFF898989)}, this);
    cancel->setObjectName(QStringLiteral("customerCancel"));
    cancel->setFixedHeight(42);
    m_cancel = cancel;
    buttons->addWidget(m_save, 1);
    buttons->addWidget(cancel, 1);
    column->addLayout(buttons);

    connect(m_save, &LoginButton::tapped, this, &AddCustomerDialog::save);
    connect(cancel, &LoginButton::tapped, this, [this] {
        if (!m_notifier.state().createUserLoading)
            Q_EMIT closeRequested();
    });
    // Connected before the first render(), so the locks follow the state from here on.
    connect(&m_notifier, &NotifierBase::changed, this, &AddCustomerDialog::render);
    render();
}

// A successful save closes through closeRequested just as cancel does, and both end in reject().
// The dialog's result code therefore does not tell whether a customer was made; only `onCreated`
// does.
QDialog *AddCustomerDialog::open(QWidget *context, ProviderContainer &container,
                                 std::function<void(Customer)> onCreated) {
    auto *content = new AddCustomerDialog(container, std::move(onCreated));
    QDialog *dialog = AppAlerts::showAlertDialog(content, context, {}, true);
    connect(content, &AddCustomerDialog::closeRequested, dialog, &QDialog::reject);
    return dialog;
}

// Null for a key the form does not have, so callers with a free key must test the result.
OutlinedBorderTextField *AddCustomerDialog::field(const QString &key) const {
    for (const auto &[name, field] : m_fields)
        if (name == key)
            return field;
    return nullptr;
}

// Both the check and the request read through here, so what is validated is exactly what is sent:
// trimmed, and empty for an unknown key.
QString AddCustomerDialog::text(const QString &key) const {
    OutlinedBorderTextField *found = field(key);
    return found ? found->text().trimmed() : QString();
}

// Without stored settings the phone is optional; only the value 1 makes it required.
bool AddCustomerDialog::phoneRequired() const {
    const std::optional<Setting> settings = m_container.read(localStorageProvider).getSettingsList();
    return settings && settings->customerPhoneRequired == 1;
}

// One switch for the identity number and the address fields, used for their stars and for their
// checks. Missing settings count as off.
bool AddCustomerDialog::zatcaRequired() const {
    const std::optional<Setting> settings = m_container.read(localStorageProvider).getSettingsList();
    return settings && settings->useZatca == 1;
}

// isHidden() reflects only the label's own flag. isVisible() would also be false while the dialog
// itself is not shown, and the messages would seem to be gone.
QStringList AddCustomerDialog::errors() const {
    QStringList shown;
    for (const auto &[key, label] : m_errors)
        if (!label->isHidden())
            shown << label->text();
    return shown;
}

// Judges the whole form in one go, so the cashier sees each wrong field at once instead of one per
// try.
bool AddCustomerDialog::validate() {
    const bool zatca = zatcaRequired();
    // No value means the field passes. Optional numbers are still checked once filled: with
    // `useZatca` off, an empty building number passes but "12" is refused, since it needs four
    // digits. Texts such as the city are checked only when required.
    std::vector<std::pair<QString, std::optional<QString>>> verdicts{
        {QStringLiteral("name"),
         textRequired(text(QStringLiteral("name")), AppHelpers::getTranslation(QStringLiteral("enter_name")))},
        {QStringLiteral("mobile"),
         digitsLength(text(QStringLiteral("mobile")), AppHelpers::getTranslation(QStringLiteral("enter_phone")), 9,
                      "phone_must_be_9", phoneRequired())},
        {QStringLiteral("identity_number"),
         digitsLength(text(QStringLiteral("identity_number")), localized("identity_number_required"), 10,
                      "identity_number_must_be_10", zatca)},
        {QStringLiteral("street_name"),
         zatca ? textRequired(text(QStringLiteral("street_name")), localized("street_name_required")) : std::nullopt},
        {QStringLiteral("building_number"),
         digitsLength(text(QStringLiteral("building_number")), localized("building_number_required"), 4,
                      "building_number_must_be_4", zatca)},
        {QStringLiteral("additional_number"),
         digitsLength(text(QStringLiteral("additional_number")), localized("additional_number_required"), 4,
                      "additional_number_must_be_4", zatca)},
        {QStringLiteral("city"),
         zatca ? textRequired(text(QStringLiteral("city")), localized("city_required")) : std::nullopt},
        {QStringLiteral("state"),
         zatca ? textRequired(text(QStringLiteral("state")), localized("state_required")) : std::nullopt},
        {QStringLiteral("country"),
         zatca ? textRequired(text(QStringLiteral("country")), localized("country_required")) : std::nullopt},
        {QStringLiteral("zip_code"), digitsLength(text(QStringLiteral("zip_code")), localized("zip_code_required"), 5,
                                                  "zip_code_must_be_5", zatca)},
    };
    bool valid = true;
    // Goes through all labels without stopping at the first fault, so messages left by an earlier
    // check are cleared too. Matching by key means the two lists need not share an order, and a
    // field without a verdict counts as valid.
    for (const auto &[key, label] : m_errors) {
        std::optional<QString> verdict;
        for (const auto &[name, message] : verdicts)
            if (name == key)
                verdict = message;
        label->setVisible(verdict.has_value());
        label->setText(verdict.value_or(QString()));
        valid = valid && !verdict;
    }
    return valid;
}

// Fields left empty are sent as empty strings, not left out. The tax method is the one value sent
// as a number.
Json AddCustomerDialog::body() const {
    Json body = Json::object();
    body["type"] = "customer";
    body["identity_type"] = toStdString(m_identityType->currentData().toString());
    body["identity_number"] = toStdString(text(QStringLiteral("identity_number")));
    body["client_tax_method"] = m_taxMethod->currentData().toInt();
    body["name"] = toStdString(text(QStringLiteral("name")));
    body["mobile"] = toStdString(text(QStringLiteral("mobile")));
    // Sent apart from the number: "+966" here and the nine digits in "mobile", not joined.
    body["country_code"] = toStdString(m_countryCode->currentText());
    for (const char *key :
         {"tax_number", "street_name", "building_number", "additional_number", "city", "state", "country", "zip_code"})
        body[key] = toStdString(text(QString::fromLatin1(key)));
    return body;
}

void AddCustomerDialog::save() {
    // The saving state is set only after the connection check, so a tap before that still gets
    // past this test; createCustomer() then turns it away by its own claim.
    if (m_notifier.state().createUserLoading || !validate())
        return;
    // Guarded because the callback runs after the request, when the dialog may have been
    // destroyed.
    QPointer<AddCustomerDialog> self(this);
    std::function<void(Customer)> created = [self](Customer customer) {
        if (!self)
            return;
        if (self->m_onCreated)
            self->m_onCreated(customer);
        // Tested a second time: the opener's callback just called may itself have closed or
        // destroyed the dialog.
        if (self && self->isVisible())
            Q_EMIT self->closeRequested();
    };
    // The body is built now, so text edited while the request runs does not reach it. The dialog
    // passes itself as the context, so messages appear over it and the outcome is dropped once it
    // is gone.
    spawn(m_notifier.createCustomer(this, std::move(created), body()), QStringLiteral("add customer"));
}

// Derives the locks from the state alone, so it can run any number of times and also unlocks the
// form after a failure. The text fields are left as they are.
void AddCustomerDialog::render() {
    const bool saving = m_notifier.state().createUserLoading;
    m_save->setLoading(saving);
    for (QWidget *locked : std::initializer_list<QWidget *>{m_countryCode, m_identityType, m_taxMethod, m_cancel})
        locked->setEnabled(!saving);
    // The button comes from the header component, so it is tested for null, unlike the widgets
    // made here.
    if (m_close)
        m_close->setEnabled(!saving);
}

} // namespace tallyra
