/*
 * Drives the fiscal-year service against a scripted server, a test database and an adjustable
 * clock. Discovery stores the years the server lists, and one of them may be the destination for
 * uploads. Preparing an upload refreshes those years and stores a policy, which the order upload
 * then follows to pick invoices and name the database. Changing the destination is refused while
 * documents wait inside its window.
 */
#include "core/services/upload_services_test.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace tallyra {
// GoogleTest finds this overload by argument-dependent lookup, so it must stand in the namespace
// of FiscalYearGuard. With it, a failed comparison shows the key and its arguments.
void PrintTo(const FiscalYearGuard &guard, std::ostream *out) {
    *out << guard.key.toStdString() << " " << guard.args.join(QLatin1Char(',')).toStdString();
}
} // namespace tallyra

namespace {

using FiscalYearSyncServiceTest = UploadServicesTest;

std::optional<FiscalYearDb> stored(const char *name) {
    return valueOf(FiscalYearDbDatabase::instance().readByDatabaseName(QString::fromLatin1(name)));
}

// Gives nullopt while no year is chosen, which is a valid state and not an error.
std::optional<QString> destination() {
    const auto current = valueOf(FiscalYearDbDatabase::instance().getCurrent());
    return current ? std::optional<QString>(current->databaseName) : std::nullopt;
}

} // namespace

TEST_F(FiscalYearSyncServiceTest, theFirstDiscoveryChoosesTheYearOfTodayAndLaterOnesReconcile) {
    serverYears({serverYear("fy_2024", "2024-01-01", "2024-12-31"), serverYear("fy_2025", "2025-01-01", "2025-12-31")});
    LogCapture log;
    const FiscalYearDiscoveryResult first = valueOf(fiscalYears.discoverAndPersist());
    EXPECT_TRUE(first.succeeded);
    EXPECT_EQ(destination(), QStringLiteral("fy_2025"));
    EXPECT_TRUE(log.contains(QStringLiteral("fiscal-year: first sync — auto-selected fy_2025 (fy_2025)")));
    EXPECT_TRUE(log.contains(QStringLiteral("fiscal-year: synced 2 tenant DB(s), selectable=2, firstTime=true")));
    // The other year was selectable before this discovery ended, but not before it began.
    EXPECT_EQ(first.suggested->databaseName, QStringLiteral("fy_2024"));

    // An empty list changes nothing.
    serverYears({});
    // The call still counts as succeeded, yet both years stay selectable: an empty list does not
    // disable them.
    EXPECT_TRUE(valueOf(fiscalYears.discoverAndPersist()).succeeded);
    EXPECT_EQ(valueOf(FiscalYearDbDatabase::instance().countSelectable()), 2);

    // A year the server no longer lists is disabled; a new one is suggested; the server's current year otherwise.
    serverYears({serverYear("fy_2025", "2025-01-01", "2025-12-31"), serverYear("fy_2026", "2026-01-01", "2026-12-31")});
    const FiscalYearDiscoveryResult next = valueOf(fiscalYears.discoverAndPersist());
    EXPECT_EQ(stored("fy_2024")->isDisable, 1);
    EXPECT_EQ(next.suggested->databaseName, QStringLiteral("fy_2026"));
    // Neither year is new this time, so the suggestion has to come from the last argument, which
    // marks fy_2026 as the server's current year.
    serverYears(
        {serverYear("fy_2025", "2025-01-01", "2025-12-31"), serverYear("fy_2026", "2026-01-01", "2026-12-31", 0, 1)});
    EXPECT_EQ(valueOf(fiscalYears.discoverAndPersist()).suggested->databaseName, QStringLiteral("fy_2026"));
    // Discovery only suggests a year here. The destination stays where it was.
    EXPECT_EQ(destination(), QStringLiteral("fy_2025"));

    // Without an answer the stored years are kept.
    server.failWith(localserver::FailureRule::answering("/api/get-tenant-database", 500));
    EXPECT_EQ(valueOf(fiscalYears.discoverAndPersist()), FiscalYearDiscoveryResult::failed());
    EXPECT_EQ(valueOf(FiscalYearDbDatabase::instance().countSelectable()), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("fiscal-year: get-tenant-database failed — using local FY config")));
}

// The policy decides what each upload run sends and to which database.
TEST_F(FiscalYearSyncServiceTest, thePolicyDecidesWhichPendingDocumentsAreSentAndWhere) {
    // The three dates probe the edge of the 2025 window: its last second, the first second after
    // it, and a text that does not read as a date in the stored format.
    storeInvoice("IN", "2025-12-31 23:59:59");
    storeInvoice("AFTER", "2026-01-01 00:00:00");
    storeInvoice("UNREADABLE", "31/12/2025");
    // Looks only at the latest request to /api/sell, so an upload must have been sent before it is
    // called.
    const auto sentRefs = [this] {
        std::vector<std::string> refs;
        const std::vector<Json> envelopes = envelopesTo("/api/sell");
        for (const Json &document : envelopes.back().at("invoices"))
            refs.push_back(document.at("ref_no").get<std::string>());
        return refs;
    };
    // Uploaded invoices are marked as synced and would not be sent again, so each scenario starts
    // by making all of them pending.
    const auto reset = [] { execSql("UPDATE invoices SET isSynced = 0, syncError = NULL"); };

    // Two years with today in neither: no destination, no "db_name", everything goes.
    serverYears({serverYear("fy_2023", "2023-01-01", "2023-12-31"), serverYear("fy_2024", "2024-01-01", "2024-12-31")});
    EXPECT_EQ(valueOf(fiscalYears.prepareForUpload()), FiscalYearUploadPolicy::noFilter());
    EXPECT_TRUE(resultOf(orders.sendOrders()).isSuccess());
    EXPECT_FALSE(envelopesTo("/api/sell").back().contains("db_name"));
    EXPECT_EQ(sentRefs(), (std::vector<std::string>{"IN", "AFTER", "UNREADABLE"}));

    // Several selectable years with a destination: only its window, and its name.
    reset();
    serverYears({serverYear("fy_2023", "2023-01-01", "2023-12-31"), serverYear("fy_2025", "2025-01-01", "2025-12-31")});
    valueOf(fiscalYears.discoverAndPersist());
    // An accepted change returns no guard; a refused one returns the reason.
    ASSERT_EQ(valueOf(fiscalYears.trySetCurrentFiscalYear(QStringLiteral("fy_2025"))), std::nullopt);
    const FiscalYearUploadPolicy policy = valueOf(fiscalYears.prepareForUpload());
    EXPECT_TRUE(policy.filterByDate);
    // Preparing leaves the policy in the service. sendOrders takes no argument and works from that
    // stored copy, so the preparation has to come first.
    EXPECT_EQ(fiscalYears.storedPolicy(), policy);
    LogCapture log;
    EXPECT_TRUE(resultOf(orders.sendOrders()).isSuccess());
    EXPECT_EQ(envelopesTo("/api/sell").back().at("db_name"), "fy_2025");
    // The end date includes its whole day, so 23:59:59 on 31 December passes. AFTER is one second
    // too late, and an unreadable date counts as outside the window.
    EXPECT_EQ(sentRefs(), (std::vector<std::string>{"IN"}));
    EXPECT_TRUE(log.contains(QStringLiteral("fiscal-year: invoices filtered 3 → 1")));
    // Filtered invoices stay pending, so a later run with another policy can still send them.
    EXPECT_EQ(countRows("invoices WHERE isSynced = 0"), 2);

    // One selectable year after a successful discovery: all of them, to that year.
    reset();
    serverYears({serverYear("fy_2025", "2025-01-01", "2025-12-31")});
    // Preparing runs a discovery itself, which drops fy_2023 and leaves one selectable year. With
    // no second year to confuse it with, dates no longer matter.
    EXPECT_FALSE(valueOf(fiscalYears.prepareForUpload()).filterByDate);
    EXPECT_TRUE(resultOf(orders.sendOrders()).isSuccess());
    EXPECT_EQ(envelopesTo("/api/sell").back().at("db_name"), "fy_2025");
    EXPECT_EQ(sentRefs().size(), 3u);

    // Once the run clears the policy, the destination still names the database.
    fiscalYears.clearStoredPolicy();
    EXPECT_EQ(valueOf(fiscalYears.resolveDatabaseNameForUpload()), QStringLiteral("fy_2025"));
}

TEST_F(FiscalYearSyncServiceTest, theDestinationChangesOnlyWhenNothingWaitsInItsWindow) {
    // The extra 1 marks fy_closed as closed. It is stored like the others but cannot become the
    // destination.
    serverYears({serverYear("fy_2024", "2024-01-01", "2024-12-31"), serverYear("fy_2025", "2025-01-01", "2025-12-31"),
                 serverYear("fy_closed", "2022-01-01", "2022-12-31", 1)});
    valueOf(fiscalYears.discoverAndPersist());
    ASSERT_EQ(destination(), QStringLiteral("fy_2025"));

    storeRefund("REF-1", "2025-02-01 09:00:00");
    const FiscalYearGuard blocked{FiscalYearSyncService::changeBlockedPendingKey, {QStringLiteral("fy_2025")}};
    EXPECT_EQ(valueOf(fiscalYears.changeBlockedByPendingInCurrentYear()), blocked);
    EXPECT_EQ(valueOf(fiscalYears.trySetCurrentFiscalYear(QStringLiteral("fy_2024"))), blocked);
    EXPECT_EQ(valueOf(fiscalYears.findAutoSwitchCandidate(stored("fy_2024"))), std::nullopt);
    EXPECT_TRUE(valueOf(fiscalYears.hasAnyPendingUploads()));

    // A pending document of another year does not hold the destination.
    execSql("UPDATE refunds SET refundDateTime = '2024-05-01 09:00:00'");
    EXPECT_EQ(valueOf(fiscalYears.changeBlockedByPendingInCurrentYear()), std::nullopt);
    // A closed year and an unknown one are refused with different keys, and neither attempt
    // touches the destination.
    EXPECT_EQ(valueOf(fiscalYears.trySetCurrentFiscalYear(QStringLiteral("fy_closed"))),
              (FiscalYearGuard{FiscalYearSyncService::inventoryClosedKey, {}}));
    EXPECT_EQ(valueOf(fiscalYears.trySetCurrentFiscalYear(QStringLiteral("fy_missing"))),
              (FiscalYearGuard{FiscalYearSyncService::notFoundKey, {}}));
    EXPECT_EQ(destination(), QStringLiteral("fy_2025"));

    // A suggestion is offered only when today lies inside it.
    EXPECT_EQ(valueOf(fiscalYears.findAutoSwitchCandidate(stored("fy_2024"))), std::nullopt);
    // The clock now lies in 2024, so fy_2024 contains today and becomes eligible. Its move is also
    // free, because the refund dated in May 2024 is outside the 2025 window.
    clock.setNow(QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    EXPECT_EQ(valueOf(fiscalYears.findAutoSwitchCandidate(stored("fy_closed"))), stored("fy_2024"))
        << "a closed suggestion gives way to the best other year";
    EXPECT_EQ(valueOf(fiscalYears.trySetCurrentFiscalYear(QStringLiteral("fy_2024"))), std::nullopt);
    EXPECT_EQ(destination(), QStringLiteral("fy_2024"));
    // After the switch the same refund falls inside the current window and blocks the next change.
    EXPECT_EQ(valueOf(fiscalYears.findAutoSwitchCandidate(std::nullopt)), std::nullopt) << "the refund waits in 2024";
}

namespace {

TEST_F(FiscalYearSyncServiceTest, unreadableYearsSendNothingAndChangeNothing) {
    serverYears({serverYear("fy_2024", "2024-01-01", "2024-12-31"), serverYear("fy_2025", "2025-01-01", "2025-12-31")});
    valueOf(fiscalYears.discoverAndPersist());
    ASSERT_EQ(destination(), QStringLiteral("fy_2025"));
    // This refund lies outside the 2025 window and would not block a change, so the refusals below
    // come from the unreadable table alone.
    storeRefund("REF-1", "2024-05-01 09:00:00");

    // Renaming makes queries on the table fail while keeping its rows, so the state can be
    // restored and compared afterwards.
    execSql("ALTER TABLE fiscalYearDbs RENAME TO fiscalYearDbs_away");
    // Preparation has to fail here. Falling back to the unfiltered policy would send documents
    // without knowing their year.
    EXPECT_NE(errorOf(fiscalYears.prepareForUpload()), "");
    // A guard is returned instead of nullopt, because nullopt would tell the caller that the
    // change is free.
    EXPECT_EQ(valueOf(fiscalYears.changeBlockedByPendingInCurrentYear()),
              (FiscalYearGuard{FiscalYearSyncService::notFoundKey, {}}));
    EXPECT_EQ(valueOf(fiscalYears.trySetCurrentFiscalYear(QStringLiteral("fy_2024"))),
              (FiscalYearGuard{FiscalYearSyncService::notFoundKey, {}}));

    execSql("ALTER TABLE fiscalYearDbs_away RENAME TO fiscalYearDbs");
    EXPECT_EQ(destination(), QStringLiteral("fy_2025"));
}

} // namespace
