#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tallyra {

// What became of one kitchen ticket or change slip.
enum class KitchenTicketFate {
    printed, // the printer took it
    queued,  // kept in the kitchen print queue for a retry
    lost,    // neither printed nor kept
};

struct KitchenTicketResult {
    QString category; // the main category's name; empty for the change slip of lines without one
    KitchenTicketFate fate = KitchenTicketFate::lost;
    // False when the ticket has nowhere to go: its main category has no printer, or the printer is a network
    // printer without an address or a Bluetooth printer. Such a ticket, queued or not, never prints.
    bool printable = true;
    QString error; // why it did not print; empty when it did
};

// The kitchen tickets of one print call, in the order they were sent.
struct KitchenPrintOutcome {
    std::vector<KitchenTicketResult> tickets;
    // Why the call stopped before every ticket was made (a ticket or a reading failed); tickets sent before it
    // stay sent. Empty when every ticket was made.
    QString error;
    // No main category of the shop has a kitchen printer it can print on: the tickets went nowhere, not even to
    // the queue, which could never print them. The cashier is told what to do instead of which tickets were lost.
    bool noKitchenPrinter = false;

    // Takes in what a later call made: its tickets after these, its error unless one is kept already.
    void add(const KitchenPrintOutcome &later);
    // Whether the cashier must be told: a ticket that was lost or can never print, or tickets never made.
    bool needsAttention() const;
    // The cashier's message, one translated sentence per problem with the main categories concerned; empty when
    // nothing needs attention.
    QString attentionMessage() const;
};

} // namespace tallyra
