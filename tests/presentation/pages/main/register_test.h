#pragma once

#include "DB/customers_database.h"
#include "core/storage/local_storage.h"
#include "presentation/app_widget.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/main_screen_repositories.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/printing_test.h"
#include "support/task_runner.h"
#include "support/ui_test.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <chrono>
#include <functional>
#include <memory>

namespace tallyra::test {

// A register in the real root view against the local server, every product in its default unit with 100 in stock,
// signed in as user 1. It can be stopped and started again on its database and preferences; a fixture wires its
// screens and says what opening it waits for.
class RegisterTest : public ScreenTest<LocalServerOn<PrintingTest>> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        singleUnitStore(100);
        ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("token-1"))).ok());
        ASSERT_NO_FATAL_FAILURE(signInAs(1, "admin"));
    }
    void TearDown() override {
        root.reset();
        processEventsFor(std::chrono::milliseconds(20));
        AppRouter::resetPageFactories();
        ScreenTest::TearDown();
        // Before the fixture's own repositories go, which the state holders may still point to.
        screens.reset();
    }

    // The register's screens and state holders as a new process makes them.
    virtual void wire(ProviderContainer &owner) = 0;
    virtual MainPage &openRegister() = 0;

    // The root view on the main screen once its start-up has ended.
    MainPage &showRegister() {
        root = std::make_unique<AppWidget>(container());
        root->resize(1366, 768);
        root->show();
        EXPECT_TRUE(
            processEventsUntil([&] { return root->router().current() == AppRoute::main; }, std::chrono::seconds(20)));
        EXPECT_TRUE(processEventsUntil([&] { return page() && page()->isBootstrapDone(); }, std::chrono::seconds(60)));
        return *page();
    }
    // While the register is stopped: the next start is signed in as user `id`.
    void signInAs(std::int64_t id, const char *name) {
        ASSERT_TRUE(runTask(storage.setUser(
                                UserData::fromJson(tallyra::Json{{"_id", id}, {"username", name}, {"language", "1"}})))
                        .ok());
    }
    // The register stopped and started again on its database and preferences, signed in as it was: the window, the
    // state holders and what the storage held in memory are gone. `whileStopped` changes what the stop left.
    MainPage &restartRegister(const std::function<void()> &whileStopped = {}) {
        root.reset();
        processEventsFor(std::chrono::milliseconds(50));
        screens.reset();
        processEventsFor(std::chrono::milliseconds(50));
        if (whileStopped)
            whileStopped();
        storage.preferences()->flush();
        const std::shared_ptr<SecretStore> secrets = storage.secrets();
        const QString folder = QFileInfo(storage.preferences()->filePath()).absolutePath();
        EXPECT_TRUE(runTask(storage.open(std::make_shared<KeyValueStore>(folder), secrets)).ok());
        screens = std::make_unique<ProviderContainer>();
        wire(*screens);
        return openRegister();
    }

    ProviderContainer &container() { return *screens; }
    MainPage *page() const { return qobject_cast<MainPage *>(root->router().currentPage()); }
    MainNotifier &main() { return container().read(mainProvider); }
    RightSideNotifier &sale() { return container().read(rightSideProvider); }
    // The row menu's `entry` on row `row` of the document list shown on tab `tab`.
    void chooseRowMenuEntry(int tab, int row, const char *entry) {
        QWidget *list = page()->tabPage(tab);
        ASSERT_NE(list, nullptr);
        DocumentTable *table = list->findChild<DocumentTable *>();
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return table->rowCount() > row; }, std::chrono::seconds(10)));
        QTest::mouseClick(table->body()->viewport(), Qt::LeftButton, {}, table->actionRect(row).center());
        QMenu *menu = nullptr;
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr);
        action->trigger();
        menu->close();
    }
    // Cash, card and credit, as the shop's server lists them.
    static void storePaymentMethods() {
        sql("INSERT OR REPLACE INTO paymentMethods (_id, name, en_name, active) VALUES (1, 'نقدي', 'Cash', 1), "
            "(2, 'شبكة', 'Card', 1), (3, 'آجل', 'Credit', 1)");
    }

    ManualClock clock{QDateTime(QDate(2025, 3, 1), QTime(20, 15, 30))};
    ScopedClock clockInUse{clock};
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    LocalStorage &storage = LocalStorage::instance();
    std::shared_ptr<KeyValueStore> preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
    MainScreenRepositories repositories{http, connectivity, deviceIdSource(),
                                        tempPath(QStringLiteral("product_images"))};
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    TableSessionRepositoryImpl tableSessions{http, connectivity, deviceIdSource()};
    std::unique_ptr<ProviderContainer> screens = std::make_unique<ProviderContainer>();
    std::unique_ptr<AppWidget> root;
};

} // namespace tallyra::test
