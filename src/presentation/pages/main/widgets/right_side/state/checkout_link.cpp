#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"

#include <exception>
#include <memory>

namespace tallyra {

const Provider<CheckoutLink> checkoutLinkProvider{"checkoutLinkProvider",
                                                  [](ProviderContainer &) { return std::make_shared<CheckoutLink>(); }};

QCoro::Task<CardChargeResult> CheckoutLink::charge(QString connection, QString reference, QString usbPort,
                                                   double amount) const {
    if (!purchase)
        co_return CardChargeResult{false, PaymentTerminalMessages::bridgeMissing,
                                   QStringLiteral("no card terminal is connected to the checkout")};
    try {
        // Bound to a local first: a temporary awaited here would be destroyed twice by GCC 12.
        auto charging = purchase(std::move(connection), std::move(reference), std::move(usbPort), amount);
        co_return co_await std::move(charging);
    } catch (const std::exception &e) {
        // The checkout must not hang busy; the terminal may have been asked before it broke down.
        co_return CardChargeResult{false, PaymentTerminalMessages::saleUnknown, QString::fromUtf8(e.what()), true};
    }
}

QCoro::Task<std::optional<QString>> CheckoutLink::refusalToStore() const {
    if (!storageRefusal)
        co_return std::nullopt;
    auto checking = storageRefusal();
    co_return co_await std::move(checking);
}

} // namespace tallyra
