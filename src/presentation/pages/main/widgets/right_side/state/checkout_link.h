#pragma once

#include "core/network/payment_terminal_connection.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace tallyra {

// The terminal's answer to a card charge: approved, refused (nothing was taken) or, `outcomeUnknown`, asked and
// never answered readably (it may have been taken); the translation key the cashier sees and a detail for the log.
struct CardChargeResult {
    bool ok = false;
    QString messageKey;
    QString detail;
    bool outcomeUnknown = false;

    static CardChargeResult of(const PaymentTerminalTestResult &result) {
        return {result.ok, result.messageKey, result.detail, result.outcomeUnknown};
    }
};

// What the checkout needs beyond the sale state and the stores: the card terminal and the background upload.
// The wiring fills these; an unset charge answers as a terminal whose bridge is missing, so a card sale with the
// terminal switched on never passes uncharged, and unset upload hooks do nothing.
struct CheckoutLink {
    // Charges `amount` on the terminal: connection kind, reference (the invoice number), serial port name.
    std::function<QCoro::Task<CardChargeResult>(QString connection, QString reference, QString usbPort, double amount)>
        purchase;
    // Starts the background upload (it runs only when automatic upload is on); never awaited.
    std::function<void()> startBackgroundUpload;
    // New stock per product id after a sale or a refund, for the product tiles.
    std::function<void(const std::map<std::int64_t, double> &)> patchProductQuantities;
    // What the cashier is told while the register cannot store a sale (its data folder cannot be written); none
    // when it can. Unset: it always can.
    std::function<QCoro::Task<std::optional<QString>>()> storageRefusal;

    QCoro::Task<CardChargeResult> charge(QString connection, QString reference, QString usbPort, double amount) const;
    // Asked again before every checkout, so a folder put right lets the next one through.
    QCoro::Task<std::optional<QString>> refusalToStore() const;
    void uploadInBackground() const {
        if (startBackgroundUpload)
            startBackgroundUpload();
    }
    void stockChanged(const std::map<std::int64_t, double> &quantities) const {
        if (patchProductQuantities && !quantities.empty())
            patchProductQuantities(quantities);
    }
};

extern const Provider<CheckoutLink> checkoutLinkProvider;

} // namespace tallyra
