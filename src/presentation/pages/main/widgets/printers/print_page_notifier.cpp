/*
 * Keeps the add-printer page's state and turns it into a stored printer. Each change copies
 * state(), edits the copy and publishes it through setState(). For network printers the typed host
 * and port produce both the one line and the choice, through offerTypedPrinter(); for USB the
 * lines come from scan() and the choice from selectDevice(). Only scan() and save() wait for work
 * elsewhere, so scan() checks afterwards that its result is still wanted.
 */
#include "presentation/pages/main/widgets/printers/print_page_notifier.h"

#include "DB/printers_database.h"
#include "core/network/network_endpoint.h"
#include "core/network/usb_printer_discovery.h"
#include "core/utils/async.h"

#include <QPointer>

#include <stdexcept>

namespace tallyra {

PrintPageNotifier::PrintPageNotifier()
    : StateNotifier(PrintPageState{}) {}

std::optional<BluetoothPrinter> PrintPageNotifier::typedNetworkPrinter(const QString &host, const QString &port) {
    const QString name = host.trimmed();
    bool isNumber = false;
    const int number = port.trimmed().toInt(&isNumber);
    // toInt() clears the flag for "" or "80a"; "0" and "70000" are numbers but not usable ports.
    if (name.isEmpty() || !isNumber || number < 1 || number > 65535)
        return std::nullopt;
    // " till " with port "9100" becomes "till", with "9101" it becomes "till:9101".
    const QString address =
        number == NetworkEndpoint::rawPrintPort ? name : name + QLatin1Char(':') + QString::number(number);
    BluetoothPrinter printer;
    printer.deviceName = address;
    printer.address = address;
    printer.kind = PrinterKind::network;
    return printer;
}

QCoro::Task<void> PrintPageNotifier::scan() {
    QPointer<PrintPageNotifier> self(this);
    // Counted before the kind is looked at, so a switch to network also outdates a USB listing
    // still under way.
    const int scan = ++m_scans;
    PrintPageState next = state();
    next.devices.clear();
    next.selected.reset();
    setState(next);
    if (next.kind == PrinterKind::network) {
        offerTypedPrinter(std::move(next));
        co_return;
    }
    // The Windows spooler can take its time: the list is made off the screens' thread.
    auto listing = runOffThread([] { return UsbPrinterDiscovery::devices(); });
    const QStringList found = co_await std::move(listing);
    if (!self || scan != m_scans)
        co_return;
    // Read afresh, since address text may have been set during the wait; publishing the earlier
    // copy would undo that.
    PrintPageState listed = state();
    for (const QString &name : found) {
        BluetoothPrinter device;
        device.deviceName = name;
        device.kind = listed.kind;
        listed.devices.push_back(device);
    }
    setState(std::move(listed));
}

QCoro::Task<void> PrintPageNotifier::setKind(PrinterKind kind) {
    PrintPageState next = state();
    next.kind = kind;
    next.selected.reset();
    // Published before scanning, because scan() takes the kind from state().
    setState(std::move(next));
    auto scanning = scan();
    co_await std::move(scanning);
}

void PrintPageNotifier::selectDevice(const BluetoothPrinter &device) {
    // Printers are opened per ticket, so a previous choice holds no connection to release.
    PrintPageState next = state();
    next.selected = device;
    setState(std::move(next));
}

void PrintPageNotifier::setIpAddress(const QString &text) {
    PrintPageState next = state();
    next.ipAddress = text;
    offerTypedPrinter(std::move(next));
}

void PrintPageNotifier::setPort(const QString &text) {
    PrintPageState next = state();
    next.port = text.isEmpty() ? QStringLiteral("9100") : text;
    offerTypedPrinter(std::move(next));
}

// Under USB the text is merely remembered, and scan() offers it after a switch to network. Under
// network an unusable host or port empties both the list and the choice.
void PrintPageNotifier::offerTypedPrinter(PrintPageState next) {
    if (next.kind == PrinterKind::network) {
        next.selected = typedNetworkPrinter(next.ipAddress, next.port);
        next.devices.clear();
        if (next.selected)
            next.devices.push_back(*next.selected);
    }
    setState(std::move(next));
}

bool PrintPageNotifier::isSelected(const BluetoothPrinter &device) const {
    const std::optional<BluetoothPrinter> &selected = state().selected;
    if (!selected)
        return false;
    if (device.kind == PrinterKind::usb && device.deviceName == selected->deviceName)
        return true;
    if (device.kind != PrinterKind::usb && device.vendorId && device.vendorId == selected->vendorId)
        return true;
    // Two empty optionals compare equal, so without the first test a device lacking an address
    // would match a choice lacking one. Scanned USB devices have no address and end here as false
    // when their names differ.
    return device.address && device.address == selected->address;
}

QCoro::Task<Printer> PrintPageNotifier::save() {
    const std::optional<BluetoothPrinter> selected = state().selected;
    // Inside a coroutine the exception reaches the caller when it awaits the task, not at the call
    // itself.
    if (!selected)
        throw std::logic_error("no printer is chosen");
    Printer printer;
    printer.deviceName = selected->deviceName;
    printer.address = selected->address;
    printer.vendorId = selected->vendorId;
    printer.productId = selected->productId;
    printer.printerType = printerKindText(selected->kind);
    printer.status = 1;
    printer.isDefault = 0;
    auto storing = PrintersDatabase::instance().createOrUpdate(printer);
    co_return co_await std::move(storing);
}

} // namespace tallyra
