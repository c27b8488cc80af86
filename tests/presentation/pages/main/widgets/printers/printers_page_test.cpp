/*
 * Drives the printers tab by its real buttons and follows each action from the screen to the
 * database and, where something is printed, to the bytes that arrive. The fixture loads a
 * catalogue through the notifier the sale screen uses, so a link or setting made in the tab can be
 * checked against the next sale. Tests open the page, wait for the dialog or the table to follow a
 * click, then compare the widgets, the notifier's state and the stored rows. Tickets go to
 * listeners on local addresses and are decoded there. Screens are saved in English and Arabic
 * along the way.
 */
#include "presentation/pages/main/widgets/printers/printers_page.h"

#include "DB/categories_database.h"
#include "DB/printers_database.h"
#include "core/services/ticket_renderer.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/widgets/printers/category_printer_view.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/printers/copy_invoice_settings_dialog.h"
#include "presentation/pages/main/widgets/printers/printer_form_dialog.h"
#include "presentation/pages/main/widgets/printers/printer_table.h"
#include "presentation/pages/main/widgets/printers/printers_notifier.h"
#include "repository/impl/server_repository_test.h"
#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

// The printers tab on a register that pulled the local server's sample catalogue (eight main categories), with
// the sale screen's state holder on the real repositories.
class PrintersPageTest : public ScreenTest<LocalServerOn<PrintingTest>> {
protected:
    // The connectivity value and the repositories go into the container before mainProvider is
    // read for the first time. The catalogue is fetched for each test, because the linking tests
    // need main categories and the sale tests need products.
    void SetUp() override {
        ScreenTest::SetUp();
        container.overrideWithValue(connectivityProvider, connectivity);
        repositories.provide(container, std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs"))));
        ASSERT_TRUE(runTask(container.read(mainProvider).fetchProducts(false), 60s).ok());
        // Saving the copy settings needs this row: a test further down deletes it to make the save
        // fail.
        sql("INSERT OR REPLACE INTO settings (_id, companyName, currencyId) VALUES (1, 'مطعم النخيل', 1)");
        window.resize(1366, 768);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Waits for the main categories, so callers can take the first of them. As it returns a value
    // it can only use EXPECT, and after a timeout the page is returned all the same. An earlier
    // page stays a child of the window unless the test deletes it.
    PrintersPage &open() {
        page = new PrintersPage(container, &window);
        page->resize(window.size());
        page->show();
        EXPECT_TRUE(processEventsUntil([this] { return !page->notifier().state().mainCategories.empty(); }));
        return *page;
    }

    const PrintersState &state() const { return page->notifier().state(); }
    static std::vector<Printer> stored() { return valueOf(PrintersDatabase::instance().readAllPrinter()); }

    // The dialog on screen that shows `T`; null when none does.
    template <typename T>
    T *shownDialog() const {
        // Looks for the content widget, not the dialog around it. Visibility is checked because a
        // closed dialog may remain a child of the window until Qt deletes it.
        for (T *content : window.findChildren<T *>())
            if (content->isVisible())
                return content;
        return nullptr;
    }
    // After a timeout this reports a failure and returns null, but the calling test runs on, so
    // callers check the pointer before they use it.
    template <typename T>
    T *waitForDialog() const {
        T *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (found = shownDialog<T>()) != nullptr; }));
        return found;
    }
    // A hidden dialog counts as gone even if it is not deleted yet, since shownDialog() looks at
    // visible ones only.
    template <typename T>
    bool dialogGone() const {
        return processEventsUntil([this] { return shownDialog<T>() == nullptr; });
    }

    // Gives null past the end of the table, so wait with tableShows() before using a row.
    QWidget *row(int index) const { return page->table()->rows().value(index); }
    // Takes the name from the tooltip of the row's second label. Only direct children count,
    // because labels nested inside other cells would shift the index. A row with fewer than two
    // labels gives an empty name.
    QString rowName(int index) const {
        const QList<QLabel *> cells = row(index)->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
        return cells.size() > 1 ? cells[1]->toolTip() : QString();
    }
    // A missing table keeps the wait going instead of crashing it. Zero is a valid count and means
    // that the table is there but has no rows.
    bool tableShows(int rows) const {
        return processEventsUntil([this, rows] { return page->table() && page->table()->rows().size() == rows; });
    }
    // Opens the row's menu and picks the entry.
    void pickRowAction(int index, const char *entry) {
        QTest::mouseClick(row(index)->findChild<QToolButton *>(QStringLiteral("rowActions")), Qt::LeftButton);
        QMenu *menu = page->table()->openMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(processEventsUntil([menu] { return menu->isVisible(); }));
        // Entries are found by object name, so the language on screen does not matter.
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr);
        // The click goes to the middle of the entry's rectangle, which needs the menu laid out;
        // that is why its appearance is awaited first.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // Waits until the question is gone, so that a second confirm() right after cannot find and
    // answer the old one.
    void confirm(bool yes) {
        ChangeDialog *question = waitForDialog<ChangeDialog>();
        ASSERT_NE(question, nullptr);
        QTest::mouseClick(yes ? question->confirmButton() : question->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(dialogGone<ChangeDialog>());
    }
    // "add_printer", then "add_manually" in the choice it offers.
    PrinterFormDialog *openManualForm() {
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        LoginButton *manual = nullptr;
        // The button is looked up on every turn, as the choice may open some time after the click.
        // If it does not come, the function returns null and the caller's ASSERT ends the test.
        EXPECT_TRUE(processEventsUntil([&] {
            manual = window.findChild<LoginButton *>(QStringLiteral("addManually"));
            return manual && manual->isVisible();
        }));
        if (!manual)
            return nullptr;
        QTest::mouseClick(manual, Qt::LeftButton);
        return waitForDialog<PrinterFormDialog>();
    }
    // Returns once the form has closed, which may be before the table shows the printer, so
    // callers wait for the table themselves.
    void addByHand(const QString &name, const QString &address) {
        PrinterFormDialog *form = openManualForm();
        ASSERT_NE(form, nullptr);
        QTest::keyClicks(form->nameField()->field(), name);
        QTest::keyClicks(form->addressField()->field(), address);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(dialogGone<PrinterFormDialog>());
    }
    // One line with two pieces at 10 each, which makes the total of 20. The line carries the whole
    // product besides its id, and with it the category and the printer linked to that category's
    // parent.
    static Invoice saleOf(const Product &product) {
        Invoice invoice;
        invoice.invoiceId = QStringLiteral("1-1-7-21");
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 13:45:00");
        invoice.total = 20;
        InvoiceDetails line;
        line.id = 1;
        line.productId = product.id;
        line.product = product;
        line.quantity = 2;
        line.price = 10;
        invoice.invoiceDetails = {line};
        return invoice;
    }

    // The order of these members counts, as they are destroyed from the last to the first: the
    // window with its pages goes before the container the pages read from, and the container
    // before the repositories provided to it.
    MainScreenRepositories repositories{http, connectivity, deviceIdSource(), tempPath(QStringLiteral("pictures"))};
    ProviderContainer container;
    QWidget window;
    QPointer<PrintersPage> page;
};

TEST_F(PrintersPageTest, aPrinterAddedByHandPrintsItsTestTicketAndOneThatIsDownSaysSo) {
    // Held in an optional so that reset() can take the printer down in mid-test while its stored
    // address stays the same.
    std::optional<PrinterListener> listener(std::in_place);
    const QString address = listener->address();
    open();
    EXPECT_NE(page->table()->findChild<QLabel *>(QStringLiteral("noPrinters")), nullptr);
    addByHand(QStringLiteral("Counter"), address);
    ASSERT_TRUE(tableShows(1));
    EXPECT_EQ(rowName(0), QStringLiteral("Counter"));
    const std::vector<Printer> printers = stored();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].address, address);
    EXPECT_EQ(printers[0].printerType, QStringLiteral("network"));
    EXPECT_EQ(printers[0].status, 1);
    // A printer added by hand does not become the default, even when it is the only one.
    EXPECT_EQ(printers[0].isDefault, 0);

    pickRowAction(0, "print_button");
    ASSERT_TRUE(processEventsUntil([&listener] { return listener->tickets().size() == 1; }, 10s));
    EXPECT_EQ(decodeEscPos(listener->tickets().front()).textLines, std::vector<QByteArray>{"THIS IS TEST PRINT"});
    // A successful print stays silent, so the toast awaited below can only come from the second
    // attempt.
    EXPECT_TRUE(toastText(*page).isEmpty());

    listener.reset();
    pickRowAction(0, "print_button");
    ASSERT_TRUE(processEventsUntil([this] { return !toastText(*page).isEmpty(); }, 10s));
    EXPECT_EQ(toastText(*page), localized("print_error"));

    // The same address typed again updates that printer rather than adding a second.
    sql("UPDATE printers SET status = 0");
    // Setting status to 0 beforehand makes the update visible, as it has to be 1 again afterwards.
    // The new name is awaited rather than the number of rows, which is 1 both before and after.
    addByHand(QStringLiteral("Front counter"), address);
    ASSERT_TRUE(processEventsUntil([this] { return rowName(0) == QStringLiteral("Front counter"); }));
    EXPECT_EQ(page->table()->rows().size(), 1);
    EXPECT_EQ(stored().front().status, 1);
}

TEST_F(PrintersPageTest, aLinkedCategorysKitchenTicketGoesToItsPrinterWhichCannotBeDeletedUntilUnlinked) {
    PrinterListener kitchen;
    storePrinter(PrintingTest::printer(QStringLiteral("network"), kitchen.address()));
    sql("UPDATE printers SET deviceName = 'Kitchen'");
    open();
    ASSERT_TRUE(tableShows(1));
    QTest::mouseClick(page->linkButton(), Qt::LeftButton);
    ASSERT_NE(page->linkingView(), nullptr);
    EXPECT_EQ(page->terminalCard(), nullptr) << "the card goes with the list";
    const std::int64_t mainCategory = state().mainCategories.front().id.value_or(0);
    QComboBox *chooser = page->linkingView()->chooserFor(mainCategory);
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->count(), 2) << "none and the one printer";
    ASSERT_TRUE(chooseItem(*chooser, 1));

    // Stored at once, and the sale screen's products follow.
    MainNotifier &main = container.read(mainProvider);
    // Finds a product whose category lies under the linked main category and whose parent category
    // already carries a printer; the link sits on the parent, not on the product's own category.
    // The state is read anew on each call, so this can be polled until the products have followed.
    // It returns a copy, which stays valid when the list is replaced.
    const auto linkedProduct = [&main, mainCategory]() -> std::optional<Product> {
        for (const Product &product : main.state().products) {
            const Category *category = product.category ? &*product.category : nullptr;
            if (category && category->parent && category->parent->id == mainCategory && category->parent->printer)
                return product;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(processEventsUntil([&] { return linkedProduct().has_value(); }, 30s));
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        // A second page on the same container comes up in the linking view without a click on the
        // link button, so which view is shown belongs to the shared state and not to the page.
        // `page` is left alone for the steps after the loop.
        auto *view = new PrintersPage(container, &window);
        view->resize(window.size());
        view->show();
        ASSERT_TRUE(processEventsUntil(
            [view] { return view->linkingView() && !view->notifier().state().mainCategories.empty(); }));
        processEventsFor(50ms);
        saveScreenshot(*view, QStringLiteral("printers_linking_%1").arg(QLatin1String(locale)));
        // Deleted by hand, as the window would otherwise keep it as a child until the end of the
        // test.
        delete view;
    }
    useLocale(QStringLiteral("en"));
    // linkedProduct() was awaited above, so it has a value here. The sale holds a single product
    // and therefore gives a single kitchen ticket, which has to reach the linked printer's
    // listener.
    const KitchenPrintOutcome outcome = valueOf(PrintService::printSplit(saleOf(*linkedProduct())));
    ASSERT_EQ(outcome.tickets.size(), 1u);
    EXPECT_EQ(outcome.tickets[0].fate, KitchenTicketFate::printed);
    EXPECT_EQ(kitchen.tickets().size(), 1u);

    QTest::mouseClick(page->linkingView()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(tableShows(1));
    EXPECT_NE(page->terminalCard(), nullptr) << "a new card with the list";
    pickRowAction(0, "delete_button");
    // The refusal has to name the link as its reason and leave the printer stored.
    ASSERT_TRUE(processEventsUntil([this] { return !toastText(*page).isEmpty(); }));
    EXPECT_EQ(toastText(*page), localized("cannot_delete_printer_linked"));
    EXPECT_EQ(stored().size(), 1u);

    QTest::mouseClick(page->linkButton(), Qt::LeftButton);
    ASSERT_TRUE(chooseItem(*page->linkingView()->chooserFor(mainCategory), 0));
    // Polls the database until the link is gone, because the deletion that follows is refused as
    // long as it is stored. A category that is not found gives false, so a missing row does not
    // pass for an unlinked one.
    ASSERT_TRUE(processEventsUntil([mainCategory] {
        for (const Category &category : valueOf(CategoriesDatabase::instance().readAllParentCategory()))
            if (category.id == mainCategory)
                return !category.printerId.has_value();
        return false;
    }));
    QTest::mouseClick(page->linkingView()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(tableShows(1));
    // The same menu entry that was refused above now has to empty the table.
    pickRowAction(0, "delete_button");
    ASSERT_TRUE(tableShows(0));
    EXPECT_TRUE(stored().empty());
    EXPECT_NE(page->table()->findChild<QLabel *>(QStringLiteral("noPrinters")), nullptr);
}

// A kitchen printer choice the store refuses, a link or an unlink, is told to the cashier in words that fit both,
// and the chooser goes back to what is stored, read again: a link stored meanwhile elsewhere shows too.
TEST_F(PrintersPageTest, aKitchenPrinterChoiceThatCannotBeStoredSaysSoAndShowsWhatIsStored) {
    // The order of storing sets the chooser's items: 0 is none, 1 the kitchen, 2 the bar.
    const Printer kitchen =
        storePrinter(PrintingTest::printer(QStringLiteral("network"), QStringLiteral("192.0.2.7:9100")));
    const Printer bar =
        storePrinter(PrintingTest::printer(QStringLiteral("network"), QStringLiteral("192.0.2.8:9100")));
    // Both rows are named Kitchen first and the bar is renamed after that, so these two updates
    // cannot change places.
    sql("UPDATE printers SET deviceName = 'Kitchen'");
    sql("UPDATE printers SET deviceName = 'Bar' WHERE _id = ?", {*bar.id});
    // `picked` and `shownAfter` are item numbers in the chooser, while the two optionals hold
    // printer ids. The pick is refused, so `shownAfter` follows from what the database holds and
    // not from `picked`.
    struct Case {
        const char *name;
        std::optional<std::int64_t> stored;
        int picked;
        int shownAfter;
        std::optional<std::int64_t> storedMeanwhile; // after the view showed `stored`
    };
    // Link: nothing is stored, Kitchen is picked, and the chooser returns to 0. Unlink: Kitchen is
    // stored, none is picked, and it returns to 1. In the third case the view shows none and
    // Kitchen is picked, but Bar was stored in between, so the chooser has to end on 2, which is
    // neither the old choice nor the picked one.
    const Case cases[] = {{"link", std::nullopt, 1, 0, std::nullopt},
                          {"unlink", kitchen.id, 0, 1, std::nullopt},
                          {"changed_elsewhere", std::nullopt, 1, 2, bar.id}};
    for (const Case &c : cases) {
        for (const char *locale : {"en", "ar"}) {
            SCOPED_TRACE(std::string(c.name) + " " + locale);
            // The trigger of the round before has to go first, or it would abort this round's own
            // update of printerId.
            sql("DROP TRIGGER IF EXISTS refuse_links");
            // Sets the link on all categories, so it holds for whichever main category comes first
            // in the list.
            sql("UPDATE categories SET printerId = ?", {c.stored ? SqlValue(*c.stored) : SqlValue(nullptr)});
            useLocale(QString::fromLatin1(locale));
            open();
            QTest::mouseClick(page->linkButton(), Qt::LeftButton);
            ASSERT_NE(page->linkingView(), nullptr);
            const std::int64_t mainCategory = state().mainCategories.front().id.value_or(0);
            // The chooser has to show the first choice before the database changes behind it.
            // Otherwise it might read the later link from the start, and the third case would
            // prove nothing.
            ASSERT_TRUE(processEventsUntil([&] {
                const QComboBox *chooser = page->linkingView()->chooserFor(mainCategory);
                return chooser && chooser->currentIndex() == (c.stored ? 1 : 0);
            })) << "the stored choice";
            // Written straight to the database, so the page still shows the old link. It has to
            // come before the trigger, which would refuse this update too.
            if (c.storedMeanwhile)
                sql("UPDATE categories SET printerId = ?", {*c.storedMeanwhile});
            // Aborts updates of printerId but leaves reads alone: the page cannot store the pick,
            // yet can still read what is there.
            sql("CREATE TRIGGER refuse_links BEFORE UPDATE OF printerId ON categories "
                "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
            ASSERT_TRUE(chooseItem(*page->linkingView()->chooserFor(mainCategory), c.picked));
            ASSERT_TRUE(processEventsUntil([this] {
                return toastText(*page) == localized("kitchen_printer_choice_not_saved");
            })) << toastText(*page).toStdString();
            // The chooser is fetched on every turn, since it may be made anew when the categories
            // are read again.
            ASSERT_TRUE(processEventsUntil([&] {
                const QComboBox *chooser = page->linkingView()->chooserFor(mainCategory);
                return chooser && chooser->currentIndex() == c.shownAfter;
            })) << "the chooser shows what is stored";
            // The database is checked as well as the chooser: the refused pick must leave no
            // trace, so the row holds the link made in between or, without one, the first link.
            for (const Category &category : valueOf(CategoriesDatabase::instance().readAllParentCategory())) {
                if (category.id == mainCategory) {
                    EXPECT_EQ(category.printerId, c.storedMeanwhile ? c.storedMeanwhile : c.stored);
                }
            }
            processEventsFor(50ms);
            saveScreenshot(
                window,
                QStringLiteral("printers_choice_not_saved_%1_%2").arg(QLatin1String(c.name), QLatin1String(locale)));
            // The next round expects to start on the list with its link button, not in the linking
            // view, and its screenshot takes in the whole window, so the old page must not remain
            // there.
            delete page;
        }
    }
    useLocale(QStringLiteral("en"));
}

TEST_F(PrintersPageTest, theCopyPrinterAndItsSwitchesApplyToTheNextSaleAtOnce) {
    PrinterListener counter;
    PrinterListener copies;
    // The last argument makes the counter the default printer. The other one gets nothing until it
    // is chosen for copies below.
    storePrinter(PrintingTest::printer(QStringLiteral("network"), counter.address(), 1));
    const Printer copyPrinter = storePrinter(PrintingTest::printer(QStringLiteral("network"), copies.address()));
    sql("UPDATE printers SET deviceName = 'Copies' WHERE _id = ?", {copyPrinter.id.value_or(0)});
    open();
    ASSERT_TRUE(tableShows(2));

    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        // These rounds end with a cancel, so the copy printer is still none when the dialog is
        // opened again to save.
        QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
        CopyInvoiceSettingsDialog *dialog = waitForDialog<CopyInvoiceSettingsDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->digitsChooser()->count(), 4);
        EXPECT_EQ(dialog->printerChooser()->currentIndex(), 0) << "none";
        processEventsFor(50ms);
        // `dialog` is only the content, so the panel around it is found through its window.
        saveScreenshot(*dialog->window()->findChild<QWidget *>(QStringLiteral("dialogPanel")),
                       QStringLiteral("printers_copy_settings_%1").arg(QLatin1String(locale)));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(dialogGone<CopyInvoiceSettingsDialog>());
    }
    useLocale(QStringLiteral("en"));

    QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
    CopyInvoiceSettingsDialog *dialog = waitForDialog<CopyInvoiceSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    // The items are none, the counter and then the copy printer, so 2 picks the second stored row.
    ASSERT_TRUE(chooseItem(*dialog->printerChooser(), 2));
    QTest::mouseClick(dialog->checkbox(1), Qt::LeftButton); // prices off
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(dialogGone<CopyInvoiceSettingsDialog>());
    EXPECT_EQ(toastText(*page), localized("saved"));
    // The tab's state has to hold the new values as soon as the dialog is gone; the price switch
    // is kept as a number, 0 for off.
    EXPECT_EQ(state().copy.printerId, copyPrinter.id);
    EXPECT_EQ(state().copy.showPrices, 0);

    // No restart: the next sale's copy already follows.
    const InvoicePrintResult result =
        valueOf(PrintService::printInvoice(saleOf(container.read(mainProvider).state().products[0])));
    EXPECT_TRUE(result.ticket.printed) << result.ticket.error.toStdString();
    // The copy is reported apart from the invoice in an optional of its own, which the checks
    // below read through.
    ASSERT_TRUE(result.copy);
    EXPECT_TRUE(result.copy->printed) << result.copy->error.toStdString();
    ASSERT_EQ(copies.tickets().size(), 1u);
    const DecodedTicket copy = decodeEscPos(copies.tickets().front());
    // Arabic text is printed as a picture, so the expected picture is rendered here with the same
    // text, size and options and then looked for on the ticket. Whoever changes this heading on
    // the ticket has to change it here as well.
    EXPECT_TRUE(printsPicture(
        copy, R::arabicTextToImage(QStringLiteral("نسخة من الفاتورة"), 32, {.center = true, .wrap = true})));
    // With prices off the row has two columns, quantity and item details. The two blanks at the
    // end of the second heading belong to the rendered text, so keep them.
    EXPECT_TRUE(
        printsPicture(copy, R::arabicTextToImageRowFixedColumns(
                                {120, 440}, {26, 26}, {QStringLiteral("الكمية"), QStringLiteral("تفاصيل الصنف  ")})))
        << "the columns without prices";
    EXPECT_EQ(counter.tickets().size(), 1u);
}

TEST_F(PrintersPageTest, settingsThatCannotBeSavedSaySoAndKeepTheDialog) {
    // Removing the row that SetUp wrote is what makes the save below fail.
    sql("DELETE FROM settings");
    Setting cached;
    // With no settings row in the database, the digits shown come from this cached value. 7 is
    // above the highest choice, so the dialog has to show 4. The cache is filled before the page
    // opens.
    cached.amountDigit = 7;
    LocalStorage::instance().setSettingsList(cached);
    open();
    QTest::mouseClick(page->settingsButton(), Qt::LeftButton);
    CopyInvoiceSettingsDialog *dialog = waitForDialog<CopyInvoiceSettingsDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->digitsChooser()->currentText(), QStringLiteral("4")) << "clamped into 1..4";
    EXPECT_EQ(dialog->printerChooser()->count(), 1) << "only none without printers";
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return !toastText(*page).isEmpty(); }));
    EXPECT_EQ(toastText(*page), localized("settings_not_saved"));
    // A failed save must not close the dialog, so what was chosen in it is not lost.
    EXPECT_NE(shownDialog<CopyInvoiceSettingsDialog>(), nullptr);
}

TEST_F(PrintersPageTest, thePillsAskFirstAndTheListIsReadAgainEvenAfterACancel) {
    // The first printer starts as the default and the second does not; the rows keep the order of
    // storing, so index 0 is `first`.
    const Printer first = storePrinter(PrintingTest::printer(QStringLiteral("network"), QStringLiteral("10.0.0.1"), 1));
    storePrinter(PrintingTest::printer(QStringLiteral("network"), QStringLiteral("10.0.0.2")));
    open();
    ASSERT_TRUE(tableShows(2));
    // Looks the pill up for each use, as the rows may be replaced when the list is read again.
    const auto pill = [this](int index, const char *name) {
        return row(index)->findChild<QPushButton *>(QString::fromLatin1(name));
    };
    EXPECT_EQ(pill(0, "defaultPill")->text(), localized("yes_button"));

    QTest::mouseClick(pill(1, "defaultPill"), Qt::LeftButton);
    confirm(true);
    ASSERT_TRUE(processEventsUntil([&] { return state().printers[1].isDefault == 1; }));
    EXPECT_EQ(state().printers[0].isDefault, 0) << "one default at a time";

    // The pill is a switch: a second yes takes the default away again, and it does not fall back
    // to the first printer.
    QTest::mouseClick(pill(1, "defaultPill"), Qt::LeftButton);
    confirm(true);
    ASSERT_TRUE(processEventsUntil([&] { return state().printers[1].isDefault == 0; }));
    EXPECT_EQ(state().printers[0].isDefault, 0) << "no default left";

    QTest::mouseClick(pill(0, "statusPill"), Qt::LeftButton);
    // The name changes behind the page while the question is open. Only a new read of the table
    // can bring it on screen, which shows that a cancel reads the list again too.
    sql("UPDATE printers SET deviceName = 'Renamed' WHERE _id = ?", {first.id.value_or(0)});
    confirm(false);
    ASSERT_TRUE(processEventsUntil([this] { return rowName(0) == QStringLiteral("Renamed"); }));
    EXPECT_EQ(state().printers[0].status, 1) << "cancelled: unchanged";
    QTest::mouseClick(pill(0, "statusPill"), Qt::LeftButton);
    confirm(true);
    ASSERT_TRUE(processEventsUntil([&] { return state().printers[0].status == 0; }));
    EXPECT_EQ(pill(0, "statusPill")->text(), localized("status_inactive"));

    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        // Made after the changes above, so the pictures show the first printer inactive and
        // neither printer as the default.
        auto *screen = new PrintersPage(container, &window);
        screen->resize(window.size());
        screen->show();
        ASSERT_TRUE(processEventsUntil([screen] { return screen->table()->rows().size() == 2; }));
        processEventsFor(50ms);
        saveScreenshot(*screen, QStringLiteral("printers_screen_%1").arg(QLatin1String(locale)));
        delete screen;
    }
}

TEST_F(PrintersPageTest, theManualFormNeedsBothFields) {
    open();
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        // The form is opened again for each language, so both fields start out empty.
        PrinterFormDialog *form = openManualForm();
        ASSERT_NE(form, nullptr);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        EXPECT_EQ(form->nameField()->message(), localized("field_required"));
        EXPECT_EQ(form->addressField()->message(), localized("field_required"));
        // Filling one field and saving again has to clear that field's message and keep the
        // other's, so the fields are judged one by one.
        QTest::keyClicks(form->nameField()->field(), QStringLiteral("Bar"));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        EXPECT_FALSE(form->nameField()->isMessageShown());
        EXPECT_TRUE(form->addressField()->isMessageShown());
        EXPECT_NE(shownDialog<PrinterFormDialog>(), nullptr) << "stays open";
        processEventsFor(50ms);
        saveScreenshot(*form->window()->findChild<QWidget *>(QStringLiteral("dialogPanel")),
                       QStringLiteral("printers_manual_form_%1").arg(QLatin1String(locale)));
        // The form is only the content, so the dialog is closed through its window.
        qobject_cast<QDialog *>(form->window())->reject();
        ASSERT_TRUE(dialogGone<PrinterFormDialog>());
    }
    // Two refused saves in each of the two languages must have stored nothing.
    EXPECT_TRUE(stored().empty());
}

} // namespace
