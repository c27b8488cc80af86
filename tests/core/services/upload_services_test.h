/*
 * Gives upload tests a set of repositories and services that all work through the same http
 * member, with helpers that fill both sides: the year list on the server and the documents in the
 * register's own database. A test stores documents, runs an upload through a repository, and reads
 * back what arrived as parsed envelopes. The members are built in declaration order, so the clock
 * is replaced first, the fiscal year service follows, and the document repositories that receive
 * it through uploadParts() come after it.
 */
#pragma once

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/sub_groups_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/product_image_service.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_repository_impl.h"

#include "support/manual_clock.h"
#include "support/sample_documents.h"

#include <chrono>
#include <initializer_list>

namespace tallyra::test {

// The upload services as the register wires them, against the local server, on 15 June 2025.
class UploadServicesTest : public LocalServerTest {
protected:
    // A tenant database as the server lists it.
    static Json serverYear(const char *name, const char *start, const char *end, int closed = 0, int current = 0) {
        // The name doubles as the label, so a test can recognise a year by either field. Both
        // flags are numbers, not booleans, and default to 0.
        return Json{{"database_name", name}, {"fiscal_year_label", name},    {"start_date", start},
                    {"end_date", end},       {"transfer_inventory", closed}, {"is_current", current}};
    }
    // Replaces the server's whole year list instead of adding to it, so a test passes all the
    // years it needs in one call. An empty call leaves an empty array, not a missing key.
    void serverYears(std::initializer_list<Json> years) {
        Json list = Json::array();
        for (const Json &year : years)
            list.push_back(year);
        server.updateStore([&](Json &store) { store["tenant_databases"] = list; });
    }

    // The default date lies on the fixture's day, two hours before the clock's noon; another date
    // moves the invoice elsewhere in the fiscal years. The assertion only leaves this helper, so
    // after a failed insert the calling test still goes on.
    static void storeInvoice(const char *number, const char *date = "2025-06-15 10:00:00") {
        Invoice invoice = sale(QString::fromLatin1(number));
        invoice.invoiceDateTime = QString::fromLatin1(date);
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    }
    static void storeRefund(const char *number, const char *date = "2025-06-15 10:00:00") {
        Refund refund = saleRefund(QString::fromLatin1(number));
        refund.refundDateTime = QString::fromLatin1(date);
        ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
    }
    // A receipt carries a day without a time, unlike invoices and refunds, so dates passed here
    // have no time part.
    static void storeReceipt(const char *number, const char *date = "2025-06-15") {
        Receipt receipt = paymentReceipt(QString::fromLatin1(number));
        receipt.date = QString::fromLatin1(date);
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(receipt)).ok());
    }

    // The upload envelopes the server received on a path.
    std::vector<Json> envelopesTo(const std::string &path) const {
        // Keeps the order in which requestsTo() lists the requests, so tests can compare envelopes
        // by position. A body that is not JSON makes the parse throw.
        std::vector<Json> envelopes;
        for (const localserver::ReceivedRequest &request : requestsTo(path))
            envelopes.push_back(Json::parse(request.body));
        return envelopes;
    }

    // Stands above the services, so they are built while this time already applies and are
    // destroyed before the scope ends.
    ManualClock clock{QDateTime(QDate(2025, 6, 15), QTime(12, 0))};
    ScopedClock clockScope{clock};

    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // Hands the same fiscalYears member to the three document repositories. It is called from
    // their initialisers, so fiscalYears has to stay declared above them.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), {}, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    ProductImageService images{http, tempPath(QStringLiteral("support/product_images")), std::chrono::seconds(5)};
    // The branch comes from a lambda that answers 1 on each call, not from a stored settings row.
    TableRepositoryImpl tables{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                               [] { return SettingsBranch{1}; }};
    // Takes images and tables, so it must stay declared below both.
    ProductsRepositoryImpl products{http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceIdSource()};
};

} // namespace tallyra::test
