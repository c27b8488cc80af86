/*
 * Gathers the results of kitchen print calls and turns them into what the cashier reads. Later
 * calls are merged in with add; needsAttention and attentionMessage then test the same conditions,
 * so the message has text exactly when attention is needed, provided the translations are not
 * empty.
 */
#include "core/services/kitchen_print_outcome.h"

#include "core/services/app_helpers.h"

namespace tallyra {

namespace {

// The list is taken by value, so the clean-up leaves the caller's untouched. "Grill", "", "Grill"
// ends as ": Grill"; with only empty names the sentence stands without a colon.
QString sentence(const QString &key, QStringList categories) {
    categories.removeDuplicates();
    categories.removeAll(QString());
    QString text = AppHelpers::getTranslation(key);
    if (!categories.isEmpty())
        text += QStringLiteral(": ") + categories.join(QStringLiteral(", "));
    return text;
}

} // namespace

void KitchenPrintOutcome::add(const KitchenPrintOutcome &later) {
    tickets.insert(tickets.end(), later.tickets.begin(), later.tickets.end());
    if (error.isEmpty())
        error = later.error;
    noKitchenPrinter = noKitchenPrinter || later.noKitchenPrinter;
}

bool KitchenPrintOutcome::needsAttention() const {
    if (!error.isEmpty() || noKitchenPrinter)
        return true;
    for (const KitchenTicketResult &ticket : tickets)
        if (ticket.fate == KitchenTicketFate::lost || !ticket.printable)
            return true;
    return false;
}

QString KitchenPrintOutcome::attentionMessage() const {
    QStringList lost;
    QStringList withoutPrinter;
    bool anyLost = false;
    bool anyWithoutPrinter = false;
    for (const KitchenTicketResult &ticket : tickets) {
        // Tested before the fate, so a ticket that is both unprintable and lost is reported once,
        // under the missing printer.
        if (!ticket.printable) {
            anyWithoutPrinter = true;
            withoutPrinter << ticket.category;
        } else if (ticket.fate == KitchenTicketFate::lost) {
            anyLost = true;
            lost << ticket.category;
        }
    }
    QStringList sentences;
    if (noKitchenPrinter)
        sentences << AppHelpers::getTranslation(QStringLiteral("kitchen_printers_not_linked"));
    if (anyWithoutPrinter)
        sentences << sentence(QStringLiteral("kitchen_printer_missing"), withoutPrinter);
    if (anyLost)
        sentences << sentence(QStringLiteral("kitchen_ticket_lost"), lost);
    // The cashier gets a general sentence; the error text itself is not shown.
    if (!error.isEmpty())
        sentences << AppHelpers::getTranslation(QStringLiteral("kitchen_tickets_failed"));
    return sentences.join(QLatin1Char('\n'));
}

} // namespace tallyra
