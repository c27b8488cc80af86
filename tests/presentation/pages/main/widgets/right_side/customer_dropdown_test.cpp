/*
 * Exercises the customer drop-down and the dialog that adds a customer, with real clicks and keys,
 * against stored customers and the local server. The tests store customers, let a notifier read
 * them, open the field, and then compare the rows, the panel's place and the resulting state. The
 * drop-down is bound to the sale's state or, with the orderDetails kind, to the order view's, and
 * the tests look at both to see that a change meant for one leaves the other alone. Delays run on
 * timers the tests advance by hand, while the opening and closing animations are waited for by
 * processing events.
 */
#include "DB/customers_database.h"
#include "DB/invoices_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/storage/localization.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/pos_toast.h"
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"
#include "presentation/pages/main/widgets/right_side/add_customer_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/upload_destination.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>

#include <algorithm>
#include <memory>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class CustomerDropdownTest : public CartPanelTest {
protected:
    // Unfolds the selectors and returns the customer field in them. The click is a toggle: a
    // second call on the same panel would fold them away again.
    CustomDropdown &openSelectors(RightSide &panel) {
        QTest::mouseClick(panel.selectorsToggle(), Qt::LeftButton);
        // Laid out before the field's place is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return *panel.customerField();
    }
    // `fields` is a copy, so adding the row's id leaves the caller's object as it was. The tests
    // call it before the panel is opened, so that the panel is built under these settings.
    void useSettings(tallyra::Json fields) {
        fields["_id"] = 1;
        storage.setSettingsList(Setting::fromJson(fields));
    }
    // Goes the whole way a cashier goes: the right to add customers, the selectors, the open list,
    // its add button. The rights have to be loaded before the list opens, because the button is
    // there only with that right. May return null when no dialog comes, so callers check it first.
    AddCustomerDialog *openAddCustomer(RightSide &panel) {
        Permission rights;
        rights.canAddCustomer = 1;
        loadRights(rights);
        CustomDropdown &dropdown = openSelectors(panel);
        dropdown.open();
        EXPECT_NE(dropdown.addCustomerButton(), nullptr);
        QTest::mouseClick(dropdown.addCustomerButton(), Qt::LeftButton);
        EXPECT_EQ(dropdown.panel(), nullptr) << "the panel collapses first";
        // The dialog is opened a fixed delay after the panel collapses, and that delay runs on the
        // test's timers. Without this step the wait below would have nothing to wait for.
        timers.advance(CustomDropdown::addCustomerDelay);
        return static_cast<AddCustomerDialog *>(waitForDialog(QStringLiteral("AddCustomerDialog")));
    }
    // Types the values instead of setting them, so the fields' own limits apply: ten digits typed
    // into the mobile field leave nine. Clearing first lets a second call replace an earlier
    // entry, and an empty value just empties the field.
    static void fill(AddCustomerDialog *dialog, const std::vector<std::pair<const char *, const char *>> &values) {
        for (const auto &[key, value] : values) {
            QLineEdit *field = dialog->field(QString::fromLatin1(key))->field();
            field->clear();
            QTest::keyClicks(field, QString::fromUtf8(value));
        }
    }
    // Keeps the order of the rows, so comparing two of these lists also checks the sorting.
    static QStringList rowNames(const CustomDropdown &dropdown) {
        QStringList names;
        for (const QAbstractButton *row : dropdown.rows())
            names << row->text();
        return names;
    }

    // Declared before `orders`, which is built with it: members are initialised in the order of
    // their declaration.
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()}};
};

TEST_F(CustomerDropdownTest, pickingACustomerOfAGroupRepricesTheCartUnderTheGroupsPriceList) {
    loadCatalogue();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    // The test takes the group at index 1, so fewer than two groups must stop it here rather than
    // let it read past the end.
    ASSERT_GE(main().state().priceGroups.size(), 2u);
    const PriceGroup second = main().state().priceGroups[1];
    Customer customer;
    customer.id = 501;
    customer.name = QStringLiteral("Wholesale buyer");
    CustomerGroup group;
    group.id = 9;
    // The link the test is about: the customer belongs to group 9, and that group names the price
    // group the sale has to switch to.
    group.priceGroupId = second.id;
    customer.group = group;
    customer.groupId = 9;
    customer.isDisable = 0;
    ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
    // The drop-down lists what this call reads from the customers table, so it has to come after
    // the customer is stored.
    ASSERT_TRUE(runTask(sale().fetchUsers()).ok());

    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    CustomDropdown &dropdown = openSelectors(panel);
    QTest::mouseClick(dropdown.field(), Qt::LeftButton);
    ASSERT_NE(dropdown.panel(), nullptr);
    EXPECT_EQ(dropdown.addCustomerButton(), nullptr) << "no right to add customers";
    EXPECT_EQ(dropdown.panel()->width(), CustomDropdown::panelWidth);
    // The field's corner is mapped to the window because the panel's own x is compared with it,
    // and both must be in the same coordinates.
    const QPoint fieldLeft = dropdown.mapTo(dropdown.window(), QPoint(0, 0));
    EXPECT_EQ(dropdown.panel()->x(), std::max(0, fieldLeft.x() + CustomDropdown::ltrOffsetX))
        << "150 to the left of the field, but never out of the window";
    ASSERT_TRUE(processEventsUntil([&] { return dropdown.panelOpenness() == 1.0; }));
    UiTest::saveScreenshot(*window, QStringLiteral("customer_dropdown_en"));

    QAbstractButton *row = nullptr;
    // Looked up by name, as the catalogue may bring customers of its own and the place of the row
    // is not fixed.
    for (QAbstractButton *candidate : dropdown.rows())
        if (candidate->text() == customer.name)
            row = candidate;
    ASSERT_NE(row, nullptr) << dropdown.rows().size() << " rows, first "
                            << dropdown.rows().value(0)->text().toStdString();
    QTest::mouseClick(row, Qt::LeftButton);
    // The switch of price group comes some time after the click, so it is waited for on the sale's
    // side; the main page's state must then name the same group, 501 being the chosen customer.
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().selectedPriceGroupId == second.id; }));
    EXPECT_EQ(main().state().selectedPriceGroup->id, second.id);
    EXPECT_EQ(dropdown.field()->text(), customer.name);
    EXPECT_EQ(dropdown.panel(), nullptr);
    EXPECT_EQ(sale().state().selectedUser->id, 501);
}

// A drop-down low in the window: its panel opens upward with the animation, anchored 60 below the field's top,
// on the side the text direction gives, and inside the window.
TEST_F(CustomerDropdownTest, aFieldLowInTheWindowOpensItsPanelUpwardWithTheAnimation) {
    loadCatalogue();
    ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    // A bare area in place of the cart panel lets the test put the field exactly where it wants
    // it.
    auto *area = new QWidget;
    show(area);
    struct Case {
        Qt::LayoutDirection direction;
        int fieldX;
    };
    // With the panel starting 150 to the left of the field, a field at 600 gives a panel at 450.
    // At 20 the sum would be -130, and the panel is held at 0. The right-to-left case measures
    // from the panel's right edge instead.
    for (const Case &c : {Case{Qt::LeftToRight, 600}, Case{Qt::RightToLeft, 600}, Case{Qt::LeftToRight, 20}}) {
        const bool rtl = c.direction == Qt::RightToLeft;
        // The language is set before the hints below are looked up, as the options keep the
        // finished text.
        UiTest::useLocale(rtl ? QStringLiteral("ar") : QStringLiteral("en"));
        area->setLayoutDirection(c.direction);
        CustomDropdown::Options options;
        options.hint = localized("select_customer");
        options.searchHint = localized("search_customer");
        // Owned by this round of the loop: it is destroyed at the end of the round and takes
        // itself out of `area`, so the next case starts with a single drop-down.
        auto dropdown = std::make_unique<CustomDropdown>(container, options, area);
        // The field begins 60 above the bottom and is 38 high, which leaves 22 below it: far too
        // little for the list, so the panel has to go upward.
        dropdown->setGeometry(c.fieldX, area->height() - 60, 300, 38);
        dropdown->show();
        QTest::mouseClick(dropdown->field(), Qt::LeftButton);
        QWidget *panel = dropdown->panel();
        ASSERT_NE(panel, nullptr);
        // Has to be checked before more events are processed, or the animation could already be
        // over.
        EXPECT_LT(dropdown->panelOpenness(), 1.0) << "it opens with the animation";
        ASSERT_TRUE(processEventsUntil([&] { return dropdown->panelOpenness() == 1.0; }));
        EXPECT_EQ(panel->graphicsEffect(), nullptr) << "fully open it is drawn directly";
        EXPECT_TRUE(dropdown->opensUpward());
        const QPoint field = dropdown->mapTo(dropdown->window(), QPoint(0, 0));
        // QRect's bottom() is the last row inside the rectangle: a panel at y 100 and 400 high
        // gives 499. Adding 1 gives the edge itself, which is what the offset is measured to; the
        // same goes for right() in the next check.
        EXPECT_EQ(panel->geometry().bottom() + 1, field.y() + CustomDropdown::upwardOffsetY);
        if (c.direction == Qt::RightToLeft)
            EXPECT_EQ(panel->geometry().right() + 1, field.x() + CustomDropdown::rtlOffsetX);
        else
            EXPECT_EQ(panel->x(), std::max(0, field.x() + CustomDropdown::ltrOffsetX)) << c.fieldX;
        EXPECT_GE(panel->x(), 0);
        EXPECT_LE(panel->geometry().right(), window->width() - 1);
        if (rtl)
            UiTest::saveScreenshot(*window, QStringLiteral("customer_dropdown_upward_ar"));

        // A second tap on the field closes it: the panel plays its closing animation, then goes.
        QTest::mouseClick(dropdown->field(), Qt::LeftButton);
        // Once closing begins, panel() is null and the same widget is found through closingPanel()
        // until the animation ends. Waiting for that end keeps a closing panel from reaching into
        // the next case.
        EXPECT_EQ(dropdown->panel(), nullptr);
        EXPECT_EQ(dropdown->closingPanel(), panel);
        ASSERT_TRUE(processEventsUntil([&] { return dropdown->closingPanel() == nullptr; }));
    }
    UiTest::useLocale(QStringLiteral("en"));
}

TEST_F(CustomerDropdownTest, withZatcaANewCustomerNeedsItsAddressAndReachesTheServerWithItsKeysInOrder) {
    loadCatalogue();
    // Turned on before the panel and the dialog are made. With this setting the street, the
    // building number and the zip code are checked; the offline test below saves without it and
    // needs none of them.
    useSettings({{"useZatca", 1}});
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    AddCustomerDialog *dialog = openAddCustomer(panel);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field(QStringLiteral("country"))->text(), QStringLiteral("Saudi Arabia"));
    EXPECT_EQ(dialog->identityTypeField()->currentData().toString(), QStringLiteral("CRN"));
    // Three faults at once, each with its own message: no street, a building number of three
    // digits where four are needed, and a zip code of four where five are needed. The blanks
    // around the name are there for the trimming checked further down.
    fill(dialog, {{"name", "  Sara  "}, {"building_number", "123"}, {"zip_code", "1234"}});
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->errors().isEmpty(); }));
    EXPECT_TRUE(dialog->errors().contains(localized("street_name_required")));
    EXPECT_TRUE(dialog->errors().contains(localized("building_number_must_be_4")));
    EXPECT_TRUE(dialog->errors().contains(localized("zip_code_must_be_5")));
    // With errors showing, nothing may have been sent.
    EXPECT_TRUE(requestsTo("/api/contactapi").empty());
    for (const QString &locale : {QStringLiteral("en")})
        UiTest::saveScreenshot(*window, QStringLiteral("add_customer_dialog_") + locale);

    // Each field is emptied before it is typed into, so the building number becomes 1234 and not
    // 1231234.
    fill(dialog, {{"mobile", "5012345678"},
                  {"identity_number", "1012345678"},
                  {"street_name", "King Fahd"},
                  {"building_number", "1234"},
                  {"additional_number", "5678"},
                  {"city", "Riyadh"},
                  {"state", "Riyadh"},
                  {"zip_code", "12345"}});
    EXPECT_EQ(dialog->field(QStringLiteral("mobile"))->text(), QStringLiteral("501234567")) << "nine digits at most";
    // A double tap posts the customer once.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The dialog is looked up by its name again instead of through `dialog`, which may point to a
    // deleted widget once it has closed.
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("AddCustomerDialog")) == nullptr; }));
    const auto posts = requestsTo("/api/contactapi");
    ASSERT_EQ(posts.size(), 1u);
    const tallyra::Json body = parseJson(posts.front().body);
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    // Compared as a list, so the order of the keys counts: a key that is missing, added or moved
    // fails the test.
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "identity_type", "identity_number", "client_tax_method", "name",
                                              "mobile", "country_code", "tax_number", "street_name", "building_number",
                                              "additional_number", "city", "state", "country", "zip_code"}));
    // The name arrives without the blanks it was typed with, and the country code is sent although
    // the test did not fill it in.
    EXPECT_EQ(body.at("name"), "Sara");
    EXPECT_EQ(body.at("country_code"), "+966");
    ASSERT_TRUE(sale().state().selectedUser);
    EXPECT_EQ(sale().state().selectedUser->name, QStringLiteral("Sara"));
}

// In Arabic, for its picture.
TEST_F(CustomerDropdownTest, offlineTheDialogOnlyTellsTheCashierAndKeepsItsEntries) {
    UiTest::useLocale(QStringLiteral("ar"));
    loadCatalogue();
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    AddCustomerDialog *dialog = openAddCustomer(panel);
    ASSERT_NE(dialog, nullptr);
    // Five digits of the nine a mobile number needs. The name is enough for the rest, so the
    // phone's message must be the one error in the list.
    fill(dialog, {{"name", "Omar"}, {"mobile", "50123"}});
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([dialog] { return !dialog->errors().isEmpty(); }));
    EXPECT_EQ(dialog->errors(), QStringList{localized("phone_must_be_9")}) << "a partial number is held to 9";
    UiTest::saveScreenshot(*window, QStringLiteral("add_customer_dialog_ar"));
    // An empty mobile number is accepted, unlike a partial one. The next save therefore passes the
    // checks and gets as far as the network, which is then switched off.
    fill(dialog, {{"mobile", ""}});
    online = false;
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }));
    // The whole list of toasts is compared, so a second message would fail as well. The dialog has
    // to stay open with the name in it, so that the cashier can save again later.
    EXPECT_EQ(toasts, QStringList{localized("check_your_network_connection")});
    EXPECT_TRUE(requestsTo("/api/contactapi").empty());
    EXPECT_NE(openDialog(QStringLiteral("AddCustomerDialog")), nullptr);
    EXPECT_EQ(dialog->field(QStringLiteral("name"))->text(), QStringLiteral("Omar"));
}

// The panel goes with its field: it follows the field when the screen above it changes, and goes at once when
// the selectors fold away. With five customers or more the whole panel is 400 high, with "add_customer" or without.
TEST_F(CustomerDropdownTest, thePanelFollowsItsFieldAndKeepsItsHeightWithOrWithoutTheAddButton) {
    loadCatalogue();
    // Six, so that the list holds at least the five from which the panel takes its full height.
    for (int i = 0; i < 6; ++i) {
        Customer customer;
        customer.id = 600 + i;
        customer.name = QStringLiteral("Customer %1").arg(i);
        customer.isDisable = 0;
        ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
    }
    ASSERT_TRUE(runTask(sale().fetchUsers()).ok());
    ASSERT_GE(sale().state().dropdownUsers.size(), 5u);
    RightSide &panel = openPanel({{lineOf(6, 20, 1)}});
    CustomDropdown &dropdown = openSelectors(panel);
    // Works out the place from where the field is now, so it can be asked again after the field
    // has moved. The upper limit for x is kept at 0 or more, since std::clamp needs its limits in
    // order even in a window narrower than the panel. Opening downward, the panel starts at the
    // field's top; opening upward, its lower edge is fixed and its height is taken off.
    const auto placedByTheField = [&] {
        const QPoint field = dropdown.mapTo(dropdown.window(), QPoint(0, 0));
        const int x = std::clamp(field.x() + CustomDropdown::ltrOffsetX, 0,
                                 std::max(0, window->width() - CustomDropdown::panelWidth));
        const int y =
            dropdown.opensUpward() ? field.y() + CustomDropdown::upwardOffsetY - dropdown.panel()->height() : field.y();
        return dropdown.panel()->pos() == QPoint(x, y);
    };
    for (const bool mayAdd : {false, true}) {
        Permission rights;
        rights.canAddCustomer = mayAdd ? 1 : 0;
        loadRights(rights);
        QTest::mouseClick(dropdown.field(), Qt::LeftButton);
        ASSERT_NE(dropdown.panel(), nullptr);
        EXPECT_EQ(dropdown.addCustomerButton() != nullptr, mayAdd);
        EXPECT_EQ(dropdown.panel()->height(), CustomDropdown::listHeight) << "with add_customer: " << mayAdd;
        EXPECT_TRUE(placedByTheField());
        // After the round without the right, the panel is closed and its animation awaited, so
        // that the next round opens it anew under the new rights. The last round leaves it open
        // for the steps that follow.
        if (!mayAdd) {
            QTest::mouseClick(dropdown.field(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return dropdown.closingPanel() == nullptr; }));
        }
    }

    // The table banner pushes the selectors down: the panel goes along.
    const int before = dropdown.mapTo(dropdown.window(), QPoint(0, 0)).y();
    bindTable(3);
    // The move of the field is awaited first. Asking for the panel's place straight away could
    // succeed before the banner appears, when nothing has moved yet.
    ASSERT_TRUE(processEventsUntil([&] { return dropdown.mapTo(dropdown.window(), QPoint(0, 0)).y() != before; }));
    EXPECT_TRUE(processEventsUntil(placedByTheField));

    QTest::mouseClick(panel.selectorsToggle(), Qt::LeftButton);
    EXPECT_FALSE(dropdown.isVisible());
    EXPECT_EQ(dropdown.panel(), nullptr);
    EXPECT_EQ(dropdown.closingPanel(), nullptr) << "no closing animation over what the field left";
}

// The first kind binds the drop-down to the order detail view's customer: its list, its search, its choice and its
// clear button all go to that view's state, and the cart keeps the customer it has.
TEST_F(CustomerDropdownTest, theOrderDetailsKindSearchesChoosesAndClearsTheOrderViewsCustomer) {
    // Two names begin with "Ba" and one with "Om", the two searches typed below.
    for (const auto &[id, name] :
         {std::pair{701, "Badr Stores"}, std::pair{702, "Basma Cafe"}, std::pair{703, "Omar Trading"}}) {
        Customer customer;
        customer.id = id;
        customer.name = QString::fromLatin1(name);
        customer.isDisable = 0;
        ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
    }
    // Replaces the provider before it is first read here, so that the notifier works on this
    // fixture's repositories.
    container.overrideWith(orderDetailsProvider, [this](ProviderContainer &) {
        return std::make_shared<OrderDetailsNotifier>(orders, users, connectivity);
    });
    OrderDetailsNotifier &details = container.read(orderDetailsProvider);
    ASSERT_TRUE(runTask(details.fetchUsers()).ok());
    ASSERT_GE(details.state().dropdownUsers.size(), 3u);
    // The rows are compared with this list, names and order alike.
    QStringList listed;
    for (const DropDownItemData &item : details.state().dropdownUsers)
        listed << item.name;

    auto *area = new QWidget;
    show(area);
    CustomDropdown::Options options;
    options.kind = DropDownType::orderDetails;
    options.hint = localized("select_customer");
    options.searchHint = localized("search_customer");
    auto *dropdown = new CustomDropdown(container, options, area);
    dropdown->setGeometry(400, 40, 300, 38);
    dropdown->show();
    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    ASSERT_NE(dropdown->panel(), nullptr);
    EXPECT_EQ(rowNames(*dropdown), listed) << "the order view's customers, not the sale's";

    // The search reads the order view's customers again: one stored meanwhile shows.
    QTest::keyClicks(dropdown->searchField(), QStringLiteral("ba"));
    // The query reaches the state with the keystrokes, while the reading of customers waits for
    // the search delay on the test's timers.
    EXPECT_EQ(details.state().usersQuery, QStringLiteral("ba"));
    EXPECT_EQ(sale().state().usersQuery, QString());
    // Stored after the typing and before the delay runs out. Its row can therefore come only from
    // a new reading of the table, not from the list loaded earlier.
    Customer later;
    later.id = 704;
    later.name = QStringLiteral("Bakr Foods");
    later.isDisable = 0;
    ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(later)).ok());
    timers.advance(OrderDetailsNotifier::usersSearchDelay);
    ASSERT_TRUE(processEventsUntil([&] {
        return !details.state().isUsersLoading && rowNames(*dropdown).contains(QStringLiteral("Bakr Foods"));
    })) << rowNames(*dropdown).join(u',').toStdString();
    // Taken again because the search brought in a customer the first list did not have. The later
    // checks of the rows are held to this list.
    listed = rowNames(*dropdown);
    ASSERT_TRUE(processEventsUntil([&] { return dropdown->panelOpenness() == 1.0; }));
    UiTest::saveScreenshot(*window, QStringLiteral("order_details_dropdown_en"));

    QAbstractButton *basma = nullptr;
    for (QAbstractButton *row : dropdown->rows())
        if (row->text() == QStringLiteral("Basma Cafe"))
            basma = row;
    ASSERT_NE(basma, nullptr);
    QTest::mouseClick(basma, Qt::LeftButton);
    // Checked without a wait: a choice from the list takes effect within the click.
    ASSERT_TRUE(details.state().selectedUser);
    EXPECT_EQ(details.state().selectedUser->id, 702);
    EXPECT_EQ(details.state().usersQuery, QString()) << "a choice clears the search";
    EXPECT_EQ(dropdown->field()->text(), QStringLiteral("Basma Cafe"));
    EXPECT_EQ(dropdown->panel(), nullptr);
    EXPECT_FALSE(sale().state().selectedUser) << "the cart keeps its customer";

    // The field's clear button removes the order view's customer and opens nothing.
    QTest::mouseClick(dropdown->trailingButton(), Qt::LeftButton);
    EXPECT_FALSE(details.state().selectedUser);
    EXPECT_EQ(dropdown->field()->text(), QString());
    EXPECT_EQ(dropdown->panel(), nullptr);

    // The search box's clear button empties the order view's search.
    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    ASSERT_NE(dropdown->searchField(), nullptr);
    QTest::keyClicks(dropdown->searchField(), QStringLiteral("om"));
    EXPECT_EQ(details.state().usersQuery, QStringLiteral("om"));
    QTest::mouseClick(dropdown->panel()->findChild<QAbstractButton *>(QStringLiteral("dropdownSearchClear")),
                      Qt::LeftButton);
    EXPECT_EQ(dropdown->searchField()->text(), QString());
    EXPECT_EQ(details.state().usersQuery, QString());
    // Emptying the box changes the query at once, but the list is read again only after the same
    // delay as for typing.
    timers.advance(OrderDetailsNotifier::usersSearchDelay);
    ASSERT_TRUE(processEventsUntil(
        [&] { return !details.state().isUsersLoading && rowNames(*dropdown).size() == listed.size(); }));
    EXPECT_EQ(sale().state().usersQuery, QString()) << "the sale's search is untouched";

    // "add_customer" makes the customer it adds the cart's, whatever the kind; the order view keeps its own.
    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    // This tap closes the open panel, and both it and its closing stage must be over. The add
    // button then comes with a fresh opening under the rights loaded next.
    ASSERT_TRUE(processEventsUntil([&] { return !dropdown->panel() && !dropdown->closingPanel(); }));
    Permission mayAdd;
    mayAdd.canAddCustomer = 1;
    loadRights(mayAdd);
    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    ASSERT_NE(dropdown->addCustomerButton(), nullptr);
    QTest::mouseClick(dropdown->addCustomerButton(), Qt::LeftButton);
    timers.advance(CustomDropdown::addCustomerDelay);
    auto *added = static_cast<AddCustomerDialog *>(waitForDialog(QStringLiteral("AddCustomerDialog")));
    ASSERT_NE(added, nullptr);
    // A name alone is enough here, as this test does not turn on the setting that asks for an
    // address.
    fill(added, {{"name", "Nour Bakery"}});
    QTest::mouseClick(added->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("AddCustomerDialog")) == nullptr; }));
    ASSERT_TRUE(sale().state().selectedUser);
    EXPECT_EQ(sale().state().selectedUser->name, QStringLiteral("Nour Bakery"));
    EXPECT_FALSE(details.state().selectedUser);

    // In Arabic, for its picture: the panel opens on the other side of the field. The English toast of the add goes
    // first.
    PosToast::dismissAll(dropdown);
    delete dropdown;
    UiTest::useLocale(QStringLiteral("ar"));
    area->setLayoutDirection(Qt::RightToLeft);
    // The options still hold the English texts, so they are looked up again after the change of
    // language.
    options.hint = localized("select_customer");
    options.searchHint = localized("search_customer");
    dropdown = new CustomDropdown(container, options, area);
    dropdown->setGeometry(400, 40, 300, 38);
    dropdown->show();
    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    ASSERT_NE(dropdown->panel(), nullptr);
    // `listed` was taken before Nour Bakery was added, so equal lists show that adding a customer
    // for the cart did not reload the order view's list.
    EXPECT_EQ(rowNames(*dropdown), listed);
    ASSERT_TRUE(processEventsUntil([&] { return dropdown->panelOpenness() == 1.0; }));
    UiTest::saveScreenshot(*window, QStringLiteral("order_details_dropdown_ar"));
}

// The order view makes its holder anew one turn after its controls are built: the drop-down follows the holder
// the view holds now, for its list, its search, its choice and its clear button.
TEST_F(CustomerDropdownTest, theOrderDetailsKindFollowsAHolderMadeAfterIt) {
    for (const auto &[id, name] : {std::pair{701, "Badr Stores"}, std::pair{703, "Omar Trading"}}) {
        Customer customer;
        customer.id = id;
        customer.name = QString::fromLatin1(name);
        customer.isDisable = 0;
        ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(customer)).ok());
    }
    // Makes a new notifier whenever the provider is built, so invalidating it below gives the
    // drop-down a different holder to follow.
    container.overrideWith(orderDetailsProvider, [this](ProviderContainer &) {
        return std::make_shared<OrderDetailsNotifier>(orders, users, connectivity);
    });
    auto *area = new QWidget;
    show(area);
    CustomDropdown::Options options;
    options.kind = DropDownType::orderDetails;
    options.hint = localized("select_customer");
    options.searchHint = localized("search_customer");
    // Built while the first holder is in place; the order of the steps is the point of this test.
    auto *dropdown = new CustomDropdown(container, options, area);
    dropdown->setGeometry(400, 40, 300, 38);
    dropdown->show();
    processEventsFor(20ms);
    // The picture of the button with no customer chosen. The test has no state to ask which sign
    // the field shows, so later pictures are compared with this one: a different picture means the
    // clear sign, the same one the arrow.
    const QImage arrow = dropdown->trailingButton()->grab().toImage();

    container.invalidate(orderDetailsProvider);
    // Read after the invalidation, so that `details` refers to the new holder. A reference taken
    // earlier would belong to the one being replaced.
    OrderDetailsNotifier &details = container.read(orderDetailsProvider);
    ASSERT_TRUE(runTask(details.fetchUsers()).ok());
    // A customer chosen on the new holder before the field was ever opened: the field offers to clear it, and a
    // tap does so rather than opening the list.
    details.setSelectedUser(area, 0);
    ASSERT_TRUE(details.state().selectedUser);
    EXPECT_TRUE(processEventsUntil([&] { return dropdown->trailingButton()->grab().toImage() != arrow; }))
        << "the field shows the arrow though a customer is chosen";
    QTest::mouseClick(dropdown->trailingButton(), Qt::LeftButton);
    // The tap must reach the new holder: clearing the old one would leave this choice standing.
    EXPECT_FALSE(details.state().selectedUser);
    EXPECT_EQ(dropdown->panel(), nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return dropdown->trailingButton()->grab().toImage() == arrow; }));

    QTest::mouseClick(dropdown->field(), Qt::LeftButton);
    ASSERT_NE(dropdown->panel(), nullptr);
    EXPECT_EQ(rowNames(*dropdown).size(), details.state().dropdownUsers.size());
    QTest::keyClicks(dropdown->searchField(), QStringLiteral("om"));
    EXPECT_EQ(details.state().usersQuery, QStringLiteral("om"));
    // The search reads the customers again: one stored meanwhile shows.
    Customer later;
    // As in the test above, it is stored between the typing and the end of the delay, so it can
    // appear only if the new holder reads the table again.
    later.id = 704;
    later.name = QStringLiteral("Omnia Sweets");
    later.isDisable = 0;
    ASSERT_TRUE(runTask(CustomersDatabase::instance().upsertServerCustomer(later)).ok());
    timers.advance(OrderDetailsNotifier::usersSearchDelay);
    ASSERT_TRUE(processEventsUntil([&] {
        return !details.state().isUsersLoading && rowNames(*dropdown).contains(QStringLiteral("Omnia Sweets"));
    })) << rowNames(*dropdown).join(u',').toStdString();
    QAbstractButton *omar = nullptr;
    for (QAbstractButton *row : dropdown->rows())
        if (row->text() == QStringLiteral("Omar Trading"))
            omar = row;
    ASSERT_NE(omar, nullptr);
    QTest::mouseClick(omar, Qt::LeftButton);
    ASSERT_TRUE(details.state().selectedUser);
    EXPECT_EQ(details.state().selectedUser->id, 703);
    // Gives the field time to repaint, since the next line compares its picture.
    processEventsFor(20ms);
    EXPECT_NE(dropdown->trailingButton()->grab().toImage(), arrow) << "the field offers to clear the choice";

    QTest::mouseClick(dropdown->trailingButton(), Qt::LeftButton);
    EXPECT_FALSE(details.state().selectedUser);
    EXPECT_EQ(dropdown->panel(), nullptr);
    processEventsFor(20ms);
    // Back to the very first picture, so the sign follows the new holder in both directions, for a
    // choice made from the list as well as for one made in code.
    EXPECT_EQ(dropdown->trailingButton()->grab().toImage(), arrow);
}

} // namespace
