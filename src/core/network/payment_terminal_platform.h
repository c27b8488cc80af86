#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace tallyra::payment_terminal_platform {

// The bridge program's file name on this system.
QString bridgeFileName();

// Text naming the serial ports the bridge can open, as "COM<n>" words among anything else; empty on any failure.
// On Windows it is what the system's port list prints; elsewhere the COM names whose devices exist.
QCoro::Task<QString> serialPortListing(std::chrono::milliseconds limit);

} // namespace tallyra::payment_terminal_platform
