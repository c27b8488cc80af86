#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace tallyra {

// Whether a TCP connection to the network printer's address (the endpoint the print job would use) opens within
// `limit`; the connection is closed again at once, sending nothing. False on any error or time-out.
QCoro::Task<bool> networkPrinterReachable(QString address, std::chrono::milliseconds limit);

} // namespace tallyra
