/*
 * Holds the printers screen's state and writes each change to the database. getPrinters() is the
 * one path that fills the lists: it reads printers, main categories and cached settings, then
 * publishes them in a single setState. Deleting and linking start that read themselves, while the
 * toggles and adding a printer leave it to the caller. Each write is a coroutine that can outlive
 * the notifier, so members are touched after an await just where a QPointer to it still holds.
 */
#include "presentation/pages/main/widgets/printers/printers_notifier.h"

#include "DB/categories_database.h"
#include "DB/printers_database.h"
#include "DB/settings_database.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/providers/service_providers.h"

#include <QPointer>

#include <algorithm>

namespace tallyra {

const Provider<PrintersNotifier> printersProvider{
    "printersProvider",
    [](ProviderContainer &container) {
        // The callback keeps a pointer to the container and looks the main notifier up when it
        // runs, not when this provider is built. The container must therefore outlive each copy of
        // the callback.
        ProviderContainer *owner = &container;
        return std::make_shared<PrintersNotifier>(container.read(localStorageProvider), [owner] {
            spawn(owner->read(mainProvider).fetchProducts(false), QStringLiteral("reloading the products"));
        });
    },
    /*autoDispose=*/true};

namespace {

std::int64_t flag(const std::optional<std::int64_t> &value, std::int64_t absent) {
    return value.value_or(absent);
}

} // namespace

PrintersNotifier::PrintersNotifier(LocalStorage &storage, std::function<void()> productsChanged)
    : StateNotifier(PrintersState{})
    , m_storage(storage)
    , m_productsChanged(std::move(productsChanged)) {}

QCoro::Task<void> PrintersNotifier::getPrinters() {
    QPointer<PrintersNotifier> self(this);
    auto readingPrinters = PrintersDatabase::instance().readAllPrinter();
    std::vector<Printer> printers = co_await std::move(readingPrinters);
    auto readingCategories = CategoriesDatabase::instance().readAllParentCategory();
    std::vector<Category> categories = co_await std::move(readingCategories);
    // The first two reads go through singletons and locals, so one check after both is enough. It
    // has to stand before m_storage, which is a member and gone with the notifier.
    if (!self)
        co_return;
    auto readingSettings = m_storage.getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(readingSettings);
    if (!self)
        co_return;
    // The state is copied after the last await, so a linking mode switched while the reads ran is
    // kept. A copy taken at the top would put the old mode back.
    PrintersState next = state();
    CopyInvoiceChoices &copy = next.copy;
    copy.printerId = settings ? settings->copyPrinterId : std::nullopt;
    const bool listed = std::any_of(printers.begin(), printers.end(),
                                    [&copy](const Printer &printer) { return printer.id == copy.printerId; });
    // saveCopySettings() stores "no copy printer" as 0. Such a 0 matches no listed id and becomes
    // none again here, as does the id of a printer deleted since. This must run before `printers`
    // is moved into the state.
    if (copy.printerId && !listed)
        copy.printerId.reset();
    copy.showHeader = flag(settings ? settings->copyShowHeader : std::nullopt, 1);
    copy.showPrices = flag(settings ? settings->copyShowPrices : std::nullopt, 1);
    copy.showTotalsWithQr = flag(settings ? settings->copyShowTotalsWithQr : std::nullopt, 1);
    // A missing value gives 2; a stored 0 becomes 1 and a stored 7 becomes 4.
    copy.amountDigit = std::clamp<std::int64_t>(flag(settings ? settings->amountDigit : std::nullopt, 2), 1, 4);
    copy.hideUnit = flag(settings ? settings->hideUnitInInvoice : std::nullopt, 0);
    next.printers = std::move(printers);
    next.mainCategories = std::move(categories);
    setState(std::move(next));
}

void PrintersNotifier::setLinkingMode(bool linking) {
    PrintersState next = state();
    next.linkingMode = linking;
    setState(std::move(next));
}

// The new value comes from the printer as the caller last saw it: 1 becomes 0, and 0 or an unset
// status becomes 1. The printer is taken by value because a reference could dangle once the
// coroutine suspends. Nothing is reloaded here.
QCoro::Task<void> PrintersNotifier::toggleStatus(Printer printer) {
    auto writing = PrintersDatabase::instance().editColumn(QStringLiteral("status"), printer.id.value_or(0),
                                                           printer.status == 1 ? 0 : 1);
    co_await std::move(writing);
}

QCoro::Task<void> PrintersNotifier::toggleDefault(Printer printer) {
    auto writing = PrintersDatabase::instance().editColumn(QStringLiteral("isDefault"), printer.id.value_or(0),
                                                           printer.isDefault == 1 ? 0 : 1);
    co_await std::move(writing);
}

QCoro::Task<PrintResult> PrintersNotifier::printTest(Printer printer) {
    auto printing = PrintService::printTest(std::move(printer));
    co_return co_await std::move(printing);
}

QCoro::Task<bool> PrintersNotifier::deletePrinter(std::int64_t id) {
    QPointer<PrintersNotifier> self(this);
    auto deleting = PrintersDatabase::instance().deletePrinter(id);
    const int deleted = co_await std::move(deleting);
    // The reload also runs when no row was deleted, but not when the delete throws. The result
    // below comes from the delete's row count alone.
    if (self) {
        auto reloading = getPrinters();
        co_await std::move(reloading);
    }
    co_return deleted > 0;
}

QCoro::Task<void> PrintersNotifier::addCustomPrinter(QString name, QString address) {
    Printer printer;
    printer.deviceName = std::move(name);
    printer.address = std::move(address);
    printer.printerType = QStringLiteral("network");
    printer.status = 1;
    printer.isDefault = 0;
    auto storing = PrintersDatabase::instance().createOrUpdate(std::move(printer));
    co_await std::move(storing);
}

QCoro::Task<DeviceSettingsSave> PrintersNotifier::saveCopySettings(CopyInvoiceChoices choices) {
    QPointer<PrintersNotifier> self(this);
    // The write is handed over as a task, and saveDeviceSettings() awaits it and refreshes the
    // cache after it. Flags are stored as strictly 1 or 0, and no printer as 0.
    auto storing = saveDeviceSettings(m_storage, SettingsDatabase::instance().updateCopyInvoiceSettings(
                                                     {.amountDigit = choices.amountDigit,
                                                      .copyPrinterId = choices.printerId.value_or(0),
                                                      .copyShowHeader = choices.showHeader == 1 ? 1 : 0,
                                                      .copyShowPrices = choices.showPrices == 1 ? 1 : 0,
                                                      .copyShowTotalsWithQr = choices.showTotalsWithQr == 1 ? 1 : 0,
                                                      .hideUnitInInvoice = choices.hideUnit == 1 ? 1 : 0}));
    const DeviceSettingsSave outcome = co_await std::move(storing);
    if (self && outcome.saved) {
        PrintersState next = state();
        next.copy = choices;
        // Kept in the range getPrinters() would give for the same value, so the state does not
        // change at the next read: 6 shows as 4.
        next.copy.amountDigit = std::clamp<std::int64_t>(choices.amountDigit, 1, 4);
        setState(std::move(next));
    }
    co_return outcome;
}

QCoro::Task<void> PrintersNotifier::linkPrinter(std::int64_t categoryId, std::optional<std::int64_t> printerId) {
    QPointer<PrintersNotifier> self(this);
    // Copied into the coroutine's frame, because the notifier may be released while the write runs
    // and the sale screen's products must still be reloaded then. If the write throws, neither
    // reload starts.
    const std::function<void()> productsChanged = m_productsChanged;
    auto writing = CategoriesDatabase::instance().updatePrinter(categoryId, printerId);
    co_await std::move(writing);
    if (self)
        spawn(getPrinters(), QStringLiteral("reading the printers"));
    if (productsChanged)
        productsChanged();
}

} // namespace tallyra
