#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"

#include "DB/refunds_database.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/main_notifier.h"

#include <QPointer>
#include <QWidget>

namespace tallyra {

const Provider<RefundsListNotifier> refundsListProvider{
    "refundsListProvider",
    [](ProviderContainer &) { return std::make_shared<RefundsListNotifier>(RefundsDatabase::instance()); }};

RefundsListNotifier::RefundsListNotifier(RefundsDatabase &refunds)
    : m_refunds(refunds) {}

RefundsListNotifier::~RefundsListNotifier() = default;

QCoro::Task<std::vector<Refund>> RefundsListNotifier::readPage(std::optional<std::int64_t> syncFilter,
                                                               std::int64_t offset) {
    return m_refunds.getAllRefundsPaginated(syncFilter, offset);
}

QCoro::Task<std::vector<Refund>> RefundsListNotifier::readSearch(QString text, std::optional<std::int64_t> syncFilter) {
    return m_refunds.searchRefunds(std::move(text), syncFilter);
}

QCoro::Task<void> RefundsListNotifier::deleteRefund(ProviderContainer &container, QWidget *context, Refund refund) {
    QPointer<QWidget> screen(context);
    QPointer<ProviderContainer> screens(&container);
    QPointer<NotifierBase> self(this);
    if (!refund.id)
        co_return;
    if (refund.isSynced.value_or(0) == 1) {
        if (screen)
            AppAlerts::showSnackBar(screen, localized("cannot_edit_synced_invoice"));
        co_return;
    }
    if (SyncUploadCoordinator::isInProgress()) {
        if (screen)
            AppAlerts::showSnackBar(screen, localized("sync_upload_in_progress"));
        co_return;
    }
    try {
        auto deleting = m_refunds.deleteUnsyncedRefund(*refund.id);
        const int deleted = co_await std::move(deleting);
        if (deleted > 0 && screens) {
            MainNotifier &main = screens->read(mainProvider);
            const std::optional<Invoice> &shown = main.state().selectedOrder;
            // An invoice may share the local id: the number tells the refund apart.
            if (shown && shown->id == refund.id && shown->invoiceId == refund.refundId)
                main.setOrder(std::nullopt);
        }
        if (self) {
            auto reloading = reload();
            co_await std::move(reloading);
        }
        if (!screen)
            co_return;
        if (deleted == 0)
            AppAlerts::showSnackBar(screen, localized("cannot_edit_synced_invoice"));
        else
            AppToast::show(screen, localized("deleted"), ToastKind::success);
    } catch (const std::exception &e) {
        if (screen)
            AppAlerts::showSnackBar(screen, QString::fromUtf8(e.what()));
    }
}

} // namespace tallyra
