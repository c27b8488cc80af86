#pragma once

#include "core/di/app_hooks.h"
#include "core/network/payment_terminal_connection.h"
#include "core/network/usb_printer_discovery.h"
#include "core/services/app_helpers.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/services/print_service.h"
#include "core/storage/key_value_store.h"
#include "core/utils/password_hash.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/common_image.h"
#include "presentation/components/invoice_download.h"
#include "presentation/components/pos_cart_feedback.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

#include <memory>
#include <optional>
#include <utility>

namespace tallyra::test {

// The hooks that classes keep for tests are set only through these scopes, and each scope puts its class back
// as a fresh process has it when it ends, so no test hands its state to the next. One scope per hook, since a
// test program links only the layers it tests; the database's hooks are DatabaseTest's.

// KeyValueStore::shared() gives `store`.
class SharedPreferencesScope {
public:
    explicit SharedPreferencesScope(std::shared_ptr<KeyValueStore> store) {
        KeyValueStore::setShared(std::move(store));
    }
    ~SharedPreferencesScope() { KeyValueStore::setShared(nullptr); }
    SharedPreferencesScope(const SharedPreferencesScope &) = delete;
    SharedPreferencesScope &operator=(const SharedPreferencesScope &) = delete;
};

// AppHelpers reads `sources` (none at all by default) instead of LocalStorage.
class AppHelperSourcesScope {
public:
    explicit AppHelperSourcesScope(AppHelperSources sources = {}) { set(std::move(sources)); }
    ~AppHelperSourcesScope() { AppHelpers::resetSources(); }
    AppHelperSourcesScope(const AppHelperSourcesScope &) = delete;
    AppHelperSourcesScope &operator=(const AppHelperSourcesScope &) = delete;

    void set(AppHelperSources sources) { AppHelpers::setSources(std::move(sources)); }
};

// The deployment's repair password is `hash` (none refuses every password).
class RepairPasswordScope {
public:
    explicit RepairPasswordScope(std::optional<PasswordHash> hash = std::nullopt) { set(std::move(hash)); }
    ~RepairPasswordScope() { InvoiceCollisionRepairService::setRepairPassword(std::nullopt); }
    RepairPasswordScope(const RepairPasswordScope &) = delete;
    RepairPasswordScope &operator=(const RepairPasswordScope &) = delete;

    void set(std::optional<PasswordHash> hash) { InvoiceCollisionRepairService::setRepairPassword(std::move(hash)); }
};

// PrintService starts as in a fresh process (no printers, an idle chain, no cached invoice types) with `hooks`,
// and is put back so at the end.
class PrintServiceScope {
public:
    explicit PrintServiceScope(PrintServiceHooks hooks = {}) {
        PrintService::resetForTests();
        set(std::move(hooks));
    }
    ~PrintServiceScope() { PrintService::resetForTests(); }
    PrintServiceScope(const PrintServiceScope &) = delete;
    PrintServiceScope &operator=(const PrintServiceScope &) = delete;

    void set(PrintServiceHooks hooks) { PrintService::setHooks(std::move(hooks)); }
};

// AppToast::show goes to `function` instead of PosToast.
class ToastFunctionScope {
public:
    explicit ToastFunctionScope(AppToast::ToastFunction function) { AppToast::setToastFunction(std::move(function)); }
    ~ToastFunctionScope() { AppToast::resetToastFunction(); }
    ToastFunctionScope(const ToastFunctionScope &) = delete;
    ToastFunctionScope &operator=(const ToastFunctionScope &) = delete;
};

// PosCartFeedback plays `sound` instead of the system beep.
class AddBeepScope {
public:
    explicit AddBeepScope(PosCartFeedback::Sound sound) { PosCartFeedback::setSound(std::move(sound)); }
    ~AddBeepScope() { PosCartFeedback::resetSound(); }
    AddBeepScope(const AddBeepScope &) = delete;
    AddBeepScope &operator=(const AddBeepScope &) = delete;
};

// CommonImage loads network images with `loader` and reads references by `rules`.
class CommonImageScope {
public:
    explicit CommonImageScope(NetworkImageLoader loader, ImageReferenceRules rules = ImageReferenceRules::defaults()) {
        CommonImage::setNetworkImageLoader(std::move(loader));
        CommonImage::setReferenceRules(std::move(rules));
    }
    ~CommonImageScope() {
        CommonImage::setNetworkImageLoader(nullptr);
        CommonImage::setReferenceRules(ImageReferenceRules::defaults());
    }
    CommonImageScope(const CommonImageScope &) = delete;
    CommonImageScope &operator=(const CommonImageScope &) = delete;
};

// InvoiceDownload's chip opens `page` (none: nothing), and opens nothing again when the scope ends.
class InvoicePreviewScope {
public:
    explicit InvoicePreviewScope(InvoiceDownload::PreviewPage page = {}) {
        InvoiceDownload::setPreviewPage(std::move(page));
    }
    ~InvoicePreviewScope() { InvoiceDownload::setPreviewPage({}); }
    InvoicePreviewScope(const InvoicePreviewScope &) = delete;
    InvoicePreviewScope &operator=(const InvoicePreviewScope &) = delete;
};

// The receipts list's print opens `page` (none: nothing), and opens nothing again when the scope ends.
class ReceiptPreviewScope {
public:
    explicit ReceiptPreviewScope(ReceiptsListView::PreviewPage page = {}) {
        ReceiptsListView::setPreviewPage(std::move(page));
    }
    ~ReceiptPreviewScope() { ReceiptsListView::setPreviewPage({}); }
    ReceiptPreviewScope(const ReceiptPreviewScope &) = delete;
    ReceiptPreviewScope &operator=(const ReceiptPreviewScope &) = delete;
};

// AppHooks are empty again, as in a fresh process, when the scope ends (setUpDependencies sets some).
class AppHooksScope {
public:
    AppHooksScope() = default;
    ~AppHooksScope() {
        AppHooks::startKitchenPrintQueue() = nullptr;
        AppHooks::backgroundUploadReceivesContainer() = nullptr;
        AppHooks::backgroundPullReceivesContainer() = nullptr;
        AppHooks::configureContainer() = nullptr;
    }
    AppHooksScope(const AppHooksScope &) = delete;
    AppHooksScope &operator=(const AppHooksScope &) = delete;
};

// PaymentTerminalConnection looks for its bridge and times its steps as `setup` says.
class PaymentTerminalSetupScope {
public:
    explicit PaymentTerminalSetupScope(PaymentTerminalSetup setup) { set(std::move(setup)); }
    ~PaymentTerminalSetupScope() { PaymentTerminalConnection::setSetup({}); }
    PaymentTerminalSetupScope(const PaymentTerminalSetupScope &) = delete;
    PaymentTerminalSetupScope &operator=(const PaymentTerminalSetupScope &) = delete;

    void set(PaymentTerminalSetup setup) { PaymentTerminalConnection::setSetup(std::move(setup)); }
};

// UsbPrinterDiscovery looks for printer devices in `folder` instead of /dev/usb.
class UsbPrinterFolderScope {
public:
    explicit UsbPrinterFolderScope(QString folder) { UsbPrinterDiscovery::setDeviceFolder(std::move(folder)); }
    ~UsbPrinterFolderScope() { UsbPrinterDiscovery::setDeviceFolder({}); }
    UsbPrinterFolderScope(const UsbPrinterFolderScope &) = delete;
    UsbPrinterFolderScope &operator=(const UsbPrinterFolderScope &) = delete;
};

// `session` is the holder of the active table session the sale engine reaches, until the scope ends.
class ActiveTableSessionScope {
public:
    explicit ActiveTableSessionScope(ActiveTableSession &session)
        : m_session(session) {
        ActiveTableSessionBridge::attach(&session);
    }
    ~ActiveTableSessionScope() { ActiveTableSessionBridge::detach(&m_session); }
    ActiveTableSessionScope(const ActiveTableSessionScope &) = delete;
    ActiveTableSessionScope &operator=(const ActiveTableSessionScope &) = delete;

private:
    ActiveTableSession &m_session;
};

} // namespace tallyra::test
