#pragma once

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <map>

namespace tallyra {

class AppConnectivity;
class CouponsRepository;
class FiscalYearSyncService;
class InvoicesDatabase;
class OrdersRepository;
class ProductsRepository;
class ReceiptsDatabase;
class ReceiptsRepository;
class RefundsDatabase;
class RefundsRepository;
class SettingsDatabase;

// New stock per product id.
using ProductQuantities = std::map<std::int64_t, double>;

// What a finished upload refreshes on screen, and where changed stock goes. The wiring gives them once the root
// view has stored the app-wide container; a part whose screen does not exist yet stays empty and does nothing.
struct UploadScreenHooks {
    // The invoices, refunds and payment-receipts lists read the rows they show again, each keeping its pages, search
    // and filter, and the badge of invoices waiting for upload counts again (rereadDocumentLists).
    std::function<QCoro::Task<void>()> rereadLists;
    // Reloads the sale screen's products after the stock pull (MainNotifier::fetchProducts(false)).
    std::function<QCoro::Task<void>()> reloadProducts;
    // Shows new stock on the product tiles (MainNotifier::patchProductQuantities).
    std::function<void(const ProductQuantities &)> patchProductQuantities;
    // Takes the refusals that told of a hold the run's answers ended off the screens (endPastHoldRefusals).
    std::function<QCoro::Task<void>()> endPastHoldRefusals;
    // Reads the documents the server refused by name again for the three lists (UploadRefusalsNotifier::reload).
    std::function<QCoro::Task<void>()> reloadRefusals;
};

// Uploads pending invoices, refunds and payment receipts without the cashier: after each checkout and call
// invoice and from the main screen's hourly timer. A run prepares the fiscal-year policy, uploads in up to five
// rounds while they make progress, pulls coupons after invoices went through, then refreshes the screens (however
// the rounds ended) and the stock. It shares the upload in-progress flag with the manual upload. One instance serves
// the process.
class InvoiceRefundAutoSyncService {
public:
    static constexpr int maxRounds = 5;

    struct Parts {
        OrdersRepository &orders;
        RefundsRepository &refunds;
        ReceiptsRepository &receipts;
        CouponsRepository &coupons;
        ProductsRepository &products;
        FiscalYearSyncService &fiscalYears;
        SettingsDatabase &settings;
        InvoicesDatabase &invoiceStore;
        RefundsDatabase &refundStore;
        ReceiptsDatabase &receiptStore;
        const AppConnectivity &connectivity;
    };

    explicit InvoiceRefundAutoSyncService(Parts parts);

    // Callers start it without waiting. Dropped when an upload runs; does nothing unless `autoSync` is 1 and the
    // device is online. Never throws; the outcome of each document is in its sync state and the sync log.
    QCoro::Task<void> tryBackgroundSyncIfAutoSyncEnabled();
    // Hands new stock to the product grid; nothing before the container is stored or for an empty map.
    void patchProductQuantitiesAfterStockChange(const ProductQuantities &quantities);
    // Reads the lists' refusals, rows and badge again, and with `stockMoved` (every invoice or every refund the run
    // started with went through) the stock and the sale screen's products. Failures are logged.
    QCoro::Task<void> refreshListsAfterSync(bool stockMoved);

    // The root view stored the app-wide container: from now on runs refresh the screens through `hooks`.
    void attachScreens(UploadScreenHooks hooks);
    bool hasScreens() const { return m_hasScreens; }

private:
    struct Pending;
    QCoro::Task<Pending> readPending(bool filtered);
    QCoro::Task<void> run();

    Parts m_parts;
    UploadScreenHooks m_screens;
    bool m_hasScreens = false;
};

} // namespace tallyra
