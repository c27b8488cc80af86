/*
 * Gives tests of the sale engine a fixture that keeps the real cart and add-product notifiers but
 * replaces what surrounds them: dialogs return preset answers, and time is driven by the test.
 * SetUp registers the overrides before the fixture reads a notifier from the container, so a
 * derived SetUp calls it first. Work can outlast the call that started it, so a test settles or
 * advances before it reads the cart's state. The fixture does not install the recording table
 * session; a test that wants one connects it itself.
 */
#pragma once

#include "core/storage/app_assets.h"
#include "core/storage/localization.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/product_cart_dialogs.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/sale_test.h"
#include "support/task_values.h"
#include "support/test_hooks.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra::test {

// Stands in for the holder of the active table session and records what the sale engine sends it.
class RecordingTableSession final : public ActiveTableSession {
public:
    // One shape serves four methods, and the fields a kind has no value for stay empty or 0. A
    // "removed" call has ids and a quantity but no line; a "prices" call fills lines and leaves
    // line empty.
    struct Call {
        QString kind; // "added", "removed", "prices", "note"
        std::optional<BagProductData> line;
        std::optional<std::int64_t> productId;
        std::optional<std::int64_t> variationId;
        double quantity = 0;
        std::optional<std::int64_t> priceGroupId;
        QString note;
        std::vector<BagProductData> lines;
    };

    // Discounts go to a list of their own, so their order relative to the entries in calls is not
    // recorded.
    struct DiscountCall {
        BagProductData line;
        int discountType = 0;
        double value = 0;
    };

    // open and id are independent: setting open to false leaves sessionId() at 77 unless the test
    // clears it too.
    bool open = true;
    std::optional<std::int64_t> id = 77;
    std::vector<Call> calls;
    std::vector<DiscountCall> discounts;
    std::vector<TableSessionMeta> metas;

    bool hasActiveSession() const override { return open; }
    std::optional<std::int64_t> sessionId() const override { return id; }
    // A QCoro task starts at once and nothing is awaited here, so the call is on record by the
    // time the caller gets the task back. The result is always true and the CartUndo is ignored,
    // so a refused sync cannot be played through this class.
    QCoro::Task<bool> syncAddedProduct(BagProductData line, std::optional<std::int64_t> priceGroupId, double quantity,
                                       CartUndo) override {
        // line is copied, not moved: the initializers run left to right, and the ids after it are
        // still read from line.
        calls.push_back(
            {QStringLiteral("added"), line, line.productId, line.variantId, quantity, priceGroupId, {}, {}});
        co_return true;
    }
    QCoro::Task<bool> syncRemovedQuantity(std::optional<std::int64_t> productId,
                                          std::optional<std::int64_t> variationId, double quantity, CartUndo) override {
        calls.push_back({QStringLiteral("removed"), std::nullopt, productId, variationId, quantity, {}, {}, {}});
        co_return true;
    }
    QCoro::Task<bool> syncBagProductPrices(std::vector<BagProductData> lines,
                                           std::optional<std::int64_t> priceGroupId) override {
        calls.push_back({QStringLiteral("prices"), std::nullopt, {}, {}, 0, priceGroupId, {}, std::move(lines)});
        co_return true;
    }
    QCoro::Task<bool> syncProductNote(BagProductData line, QString note) override {
        calls.push_back({QStringLiteral("note"), line, line.productId, line.variantId, 0, {}, note, {}});
        co_return true;
    }
    QCoro::Task<bool> syncProductDiscount(BagProductData line, int discountType, double value) override {
        // Moving is fine here, as nothing reads line afterwards.
        discounts.push_back({std::move(line), discountType, value});
        co_return true;
    }
    QCoro::Task<bool> syncSessionMeta(TableSessionMeta meta) override {
        metas.push_back(std::move(meta));
        co_return true;
    }
};

// The dialogs of an add, answered by the test.
class AnsweringDialogs final : public ProductCartDialogs {
public:
    // An empty list counts as an answer, while nullopt is a dismissal. An answer stays in place
    // for every later dialog until the test changes it.
    std::optional<std::vector<BagSubGroupDetailData>> modifiers; // none: dismissed
    std::optional<double> openPrice;                             // none: dismissed
    int addProductDialogs = 0;
    int modifierDialogs = 0;
    std::vector<QString> openPriceTitles;

    // Only counts the opening and picks nothing, so no line comes out of this dialog.
    void openAddProductDialog(QWidget *, Product) override { ++addProductDialogs; }
    QCoro::Task<std::optional<std::vector<BagSubGroupDetailData>>> chooseModifiers(QWidget *, Product,
                                                                                   Variation) override {
        ++modifierDialogs;
        // Returns a copy of the member, which keeps the answer for the next add.
        co_return modifiers;
    }
    QCoro::Task<std::optional<double>> askOpenPrice(QWidget *, QString title, std::optional<double>) override {
        openPriceTitles.push_back(title);
        co_return openPrice;
    }
};

// The sale engine's holders in an app-wide container over the test's storage and database, with the shipped
// English texts, a manual clock and manual timers.
class SaleEngineTest : public SaleTest {
protected:
    // The base SetUp comes first, then the overrides, so that a notifier read later works on this
    // test's storage and dialogs.
    void SetUp() override {
        SaleTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        Localization::instance().setLocale(QStringLiteral("en"));
        container.overrideWithValue(localStorageProvider, storage);
        // The factory captures this; the container holding it is a member of the same fixture and
        // goes away with it.
        container.overrideWith(rightSideProvider,
                               [this](ProviderContainer &) { return std::make_shared<RightSideNotifier>(storage); });
        container.overrideWithValue(productCartDialogsProvider, dialogs);
    }
    // The locale and the asset directory are shared by the whole process, so both are put back for
    // the tests that follow.
    void TearDown() override {
        Localization::instance().setLocale(Localization::fallbackLocale);
        AppAssets::setDirectory({});
        SaleTest::TearDown();
    }

    RightSideNotifier &cart() { return container.read(rightSideProvider); }
    const RightSideState &cartState() { return cart().state(); }
    AddProductNotifier &adder() { return container.read(addProductProvider); }
    MainScreenLink &mainScreen() { return container.read(mainScreenLinkProvider); }

    // Runs the event loop until no totals are being computed.
    void settle() {
        // Both flags must be down at the same moment. Work that has raised neither flag yet is not
        // waited for, and a wait that gives up fails the test.
        ASSERT_TRUE(processEventsUntil(
            [this] { return !cartState().isButtonLoading && !cartState().isProductCalculateLoading; }));
    }
    // Moves the clock, firing the timers due, and lets what they started finish.
    void advance(std::chrono::milliseconds step) {
        // Time is moved through timers, which was built on clock, so that due timers fire along
        // with the step.
        timers.advance(step);
        settle();
    }
    // A line without a quantity shows as -1, which keeps it apart from a real 0: lines with 2 and
    // no quantity give {2, -1}.
    std::vector<double> quantities(size_t bag = 0) {
        std::vector<double> values;
        for (const BagProductData &l : storedLines(bag))
            values.push_back(l.quantity.value_or(-1));
        return values;
    }

    // The order of these members matters, since they are destroyed in reverse: the container and
    // its notifiers go first, while the dialogs, timers and clock still exist. The scoped guards
    // likewise end before the objects they refer to.
    ManualClock clock;
    ScopedClock usingClock{clock};
    ManualTimerSource timers{clock};
    ScopedTimerSource usingTimers{timers};
    AnsweringDialogs dialogs;
    ProviderContainer container;
};

} // namespace tallyra::test
