#include "presentation/pages/main/widgets/tables/cancelled_order_slips.h"

#include "core/services/print_service.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/local_storage.h"
#include "models/waiter_permissions.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace tallyra {

namespace {

struct ToldLine {
    QString key;
    TableSessionItem item;
    double quantity = 0;
};

void addLines(std::vector<ToldLine> &lines, const TableSession &session, double sign) {
    for (const TableSessionItem &item : session.items) {
        if (item.status != QLatin1String("active") || !item.product_id || !(item.quantity > 0))
            continue;
        const QString key = TableSessionMapper::sessionLineKey(item);
        const auto found =
            std::find_if(lines.begin(), lines.end(), [&key](const ToldLine &line) { return line.key == key; });
        if (found == lines.end())
            lines.push_back(ToldLine{key, item, sign * item.quantity});
        else
            found->quantity += sign * item.quantity;
    }
}

std::optional<QString> customerOf(const TableSession &session) {
    if (!session.customer_name || session.customer_name->trimmed().isEmpty())
        return std::nullopt;
    return session.customer_name->trimmed();
}

// `session` holding the lines whose quantity came out above zero.
TableSession withPositiveLines(TableSession session, const std::vector<ToldLine> &lines) {
    session.items.clear();
    for (const ToldLine &line : lines) {
        if (line.quantity <= TableSessionMapper::tolerance)
            continue;
        TableSessionItem item = line.item;
        item.quantity = line.quantity;
        session.items.push_back(std::move(item));
    }
    return session;
}

} // namespace

TableSession CancelledOrderSlips::toldToKitchen(const TableSession &held, const ActiveTableSessionNotifier &bound) {
    const ActiveTableSessionState &table = bound.state();
    if (!table.session || table.session->id != held.id)
        return held;
    // Per line key: what the kitchen heard up to the binding (with what this register took off lines of others),
    // plus what the server holds beyond what this register's own confirmed changes made of it.
    std::vector<ToldLine> lines;
    addLines(lines, held, 1);
    addLines(lines, bound.kitchenBaseline(), 1);
    addLines(lines, bound.confirmedSession(), -1);
    return withPositiveLines(held, lines);
}

TableSession CancelledOrderSlips::untoldCuts(const ActiveTableSessionNotifier &bound) {
    std::vector<ToldLine> lines;
    addLines(lines, bound.kitchenBaseline(), 1);
    addLines(lines, bound.confirmedSession(), -1);
    return withPositiveLines(bound.state().session.value_or(TableSession{}), lines);
}

QCoro::Task<KitchenPrintOutcome> CancelledOrderSlips::print(ProviderContainer &container, TableSession told,
                                                            QString tableLabel) {
    KitchenPrintOutcome outcome;
    try {
        // The same rules as the kitchen changes printed on the way back to the tables.
        if (!currentWaiterPermissions(container).autoPrintOnModify())
            co_return outcome;
        auto reading = container.read(localStorageProvider).getSettingsListAsync();
        const std::optional<Setting> settings = co_await std::move(reading);
        if (!settings || settings->invoiceSplit != 1)
            co_return outcome;
        // No line is left: every line the kitchen knows of is a canceled one.
        auto building = TableSessionMapper::buildKitchenOrderChanges(told, {}, customerOf(told), tableLabel);
        const KitchenOrderChanges changes = co_await std::move(building);
        auto printing = PrintService::tableKitchenChangePrint(changes);
        outcome = co_await std::move(printing);
    } catch (const std::exception &e) {
        qDebug().noquote() << "kitchen print of a cancelled table order failed:" << e.what();
        outcome.error = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

} // namespace tallyra
