#pragma once

#include "core/services/print_service.h"
#include "models/data/category.h"
#include "models/data/printer.h"
#include "presentation/pages/main/widgets/printers/settings_cache.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

class LocalStorage;

// The copy of each invoice and the amount display, as the settings dialog of the printers screen edits them.
struct CopyInvoiceChoices {
    std::optional<std::int64_t> printerId; // none: no copy is printed
    std::int64_t showHeader = 1;
    std::int64_t showPrices = 1;
    std::int64_t showTotalsWithQr = 1;
    std::int64_t amountDigit = 2; // 1..4
    std::int64_t hideUnit = 0;

    bool operator==(const CopyInvoiceChoices &) const = default;
};

struct PrintersState {
    std::vector<Printer> printers;
    // The enabled main categories, each with its kitchen printer.
    std::vector<Category> mainCategories;
    // The category linking view replaces the printer list.
    bool linkingMode = false;
    // As cached; a copy printer that is no longer listed shows as none.
    CopyInvoiceChoices copy;

    bool operator==(const PrintersState &) const = default;
};

// The printers screen's state: the printers of this register, the main categories they print kitchen tickets
// for, and the copy and amount settings. Every change is written at once and the lists read again.
class PrintersNotifier : public StateNotifier<PrintersState> {
    Q_OBJECT
public:
    // `productsChanged` reloads the sale screen's products after a category got another kitchen printer.
    PrintersNotifier(LocalStorage &storage, std::function<void()> productsChanged);

    // Reads the printers, the main categories and the cached settings. The store's errors reach the caller.
    QCoro::Task<void> getPrinters();
    void setLinkingMode(bool linking);

    // Active becomes inactive and back; the default stops being the default, any other becomes the only one.
    QCoro::Task<void> toggleStatus(Printer printer);
    QCoro::Task<void> toggleDefault(Printer printer);
    // "THIS IS TEST PRINT" on that printer; never throws.
    QCoro::Task<PrintResult> printTest(Printer printer);
    // Whether the printer went: one a category prints to stays. Reloads either way.
    QCoro::Task<bool> deletePrinter(std::int64_t id);
    // A network printer typed by hand, active and not the default; the printer with that name or address is
    // updated instead of adding a second.
    QCoro::Task<void> addCustomPrinter(QString name, QString address);
    // Stores the copy and amount settings and reads the cached settings again, so the next ticket and every amount
    // follow them; the screen takes them only once stored.
    QCoro::Task<DeviceSettingsSave> saveCopySettings(CopyInvoiceChoices choices);
    // The category's kitchen printer (none clears it), stored at once; then the lists and the sale screen's
    // products are read again.
    QCoro::Task<void> linkPrinter(std::int64_t categoryId, std::optional<std::int64_t> printerId);

private:
    LocalStorage &m_storage;
    std::function<void()> m_productsChanged;
};

// Released with the printers screen.
extern const Provider<PrintersNotifier> printersProvider;

} // namespace tallyra
