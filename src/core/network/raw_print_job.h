#pragma once

// A raw print job through the Windows spooler, for USB printers. Plain C++ over the Win32 printing API.

#include <cstddef>
#include <string>
#include <vector>

namespace tallyra {

// Hands the bytes to the named printer as one job of data type RAW. An empty text on success, else the reason.
// Blocks while the spooler takes the data: call it off the GUI thread.
std::string sendRawPrintJob(const std::wstring &printerName, const std::wstring &documentName, const char *data,
                            std::size_t size);

// The names of the printers the spooler knows (local and connected ones), as sendRawPrintJob takes them. Empty
// when the spooler cannot be asked.
std::vector<std::wstring> listSpoolerPrinters();

} // namespace tallyra
