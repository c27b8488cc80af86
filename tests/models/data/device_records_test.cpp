/*
 * Checks small records kept on the device and the texts and rules of a few enums. Printers,
 * kitchen print jobs and sync logs are read from local rows; jobs and logs replace certain nulls
 * with defaults. The pull selection test fixes how a set of chosen types becomes the ordered list
 * to pull.
 */
#include "models/data/drop_down_type.h"
#include "models/data/kitchen_print_job.h"
#include "models/data/order_status.h"
#include "models/data/printer.h"
#include "models/data/pull_sync_type.h"
#include "models/data/sync_log.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::fieldNames;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

TEST(PrinterForms, updateMapCannotMoveARow) {
    const Printer kitchen{std::nullopt,
                          QStringLiteral("Kitchen"),
                          QStringLiteral("192.168.1.50:9100"),
                          std::nullopt,
                          std::nullopt,
                          QStringLiteral("network"),
                          1,
                          0};
    EXPECT_EQ(keysOf(kitchen.toJson()), fieldNames<PrinterFields>());
    // The argument 1 skips the first field name, the id, so an update built from this map cannot
    // change the row's key.
    EXPECT_EQ(keysOf(kitchen.toJsonUpdate()), fieldNames<PrinterFields>(1));
    const Printer stored = kitchen.copyWith(7);
    EXPECT_EQ(stored.id, 7);
    // The expected printer is changed by hand, which shows that copyWith(7) touches nothing but
    // the id.
    Printer expected = kitchen;
    expected.id = 7;
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Printer::fromJson(stored.toJson()), stored);
    EXPECT_THROW(Printer::fromJson(json(R"({"status":"1"})")), RecordReadError);
}

TEST(KitchenPrintJobRow, defaultsMissingValues) {
    Json row = json(R"({"_id":4,"printerType":null,"address":"10.0.0.2","payload":null,"attempts":null,
                        "status":"pending","lastError":"timeout","createdAt":"2025-01-01T10:00:00"})");
    const KitchenPrintJob empty = KitchenPrintJob::fromRow(row);
    EXPECT_EQ(empty.id, 4);
    EXPECT_EQ(empty.printerType, QString());
    EXPECT_TRUE(empty.payload.isEmpty());
    EXPECT_EQ(empty.attempts, 0);

    // A payload may be stored as binary or as an array of byte numbers; 27, 64, 10 must give the
    // same bytes as 0x1B, 0x40, 0x0A.
    row["payload"] = Json::binary({0x1B, 0x40, 0x0A});
    row["attempts"] = 2;
    EXPECT_EQ(KitchenPrintJob::fromRow(row).payload, QByteArray("\x1B\x40\x0A"));
    row["payload"] = json("[27,64,10]");
    EXPECT_EQ(KitchenPrintJob::fromRow(row).payload, QByteArray("\x1B\x40\x0A"));
    // One bad element discards the whole payload: 300 exceeds a byte's 255, and the valid 27
    // before it is not kept either. None of these shapes throws.
    for (const char *odd : {"[27,300]", "[27,\"x\"]", "\"text\"", "5"}) {
        SCOPED_TRACE(odd);
        row["payload"] = json(odd);
        EXPECT_TRUE(KitchenPrintJob::fromRow(row).payload.isEmpty());
    }
    // Null is tolerated in some columns, but a row holding nothing except the printer type is
    // refused.
    EXPECT_THROW(KitchenPrintJob::fromRow(json(R"({"printerType":"usb"})")), RecordReadError);
}

TEST(SyncLogRow, defaultsKindAndOutcome) {
    const SyncLog log = SyncLog::fromJson(json(R"({"_id":3,"refNo":"3-12-0001","syncType":null,"status":null})"));
    EXPECT_EQ(log.syncType, QStringLiteral("invoice"));
    EXPECT_EQ(log.status, QStringLiteral("unknown"));
    const Json insert = log.toJsonInsert();
    EXPECT_EQ(keysOf(insert), (std::vector<std::string>{"refNo", "syncType", "endpoint", "status", "message",
                                                        "requestData", "responseData", "createdAt"}));
    // The insert map has no "_id", yet the log read from it equals the one read from row 3, so the
    // id takes no part in the comparison.
    EXPECT_EQ(SyncLog::fromJson(insert), log);
}

TEST(PullSyncTypes, selectionRules) {
    using T = PullSyncType;
    const std::vector<T> five{T::settings, T::customers, T::products, T::prices, T::templates};
    // Choosing "all" expands to the five types, and products, chosen as well, is not listed twice.
    EXPECT_EQ(PullSyncTypeSelection::resolvedForPull({T::all, T::products}), five);
    // The result follows the fixed order of the list above, not the order of choice: prices,
    // products becomes products, prices.
    EXPECT_EQ(PullSyncTypeSelection::resolvedForPull({T::prices, T::products}),
              (std::vector<T>{T::products, T::prices}));
    EXPECT_TRUE(PullSyncTypeSelection::resolvedForPull({}).empty());
    // Only the five types themselves count here; "all" does not stand in for them.
    EXPECT_FALSE(PullSyncTypeSelection::isAllIndividualsSelected({T::all}));
    EXPECT_TRUE(PullSyncTypeSelection::isAllIndividualsSelected({five.begin(), five.end()}));
    EXPECT_EQ(toString(T::templates), QStringLiteral("PullSyncType.templates"));
    EXPECT_EQ(toString(DropDownType::users), QStringLiteral("DropDownType.users"));
    EXPECT_EQ(toString(DropDownType::orderDetails), QStringLiteral("DropDownType.orderDetails"));
    EXPECT_EQ(toString(OrderStatus::newOrder), QStringLiteral("OrderStatus.newOrder"));
}

} // namespace
