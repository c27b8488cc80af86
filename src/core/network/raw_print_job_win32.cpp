/*
 * Sends bytes to a printer through the Windows spooler and lists the printers the spooler knows. A
 * job opens the printer, starts a document and a page, writes the bytes in chunks, then ends page
 * and document before the handle closes. Errors come back as text with the Win32 error number.
 */
#include "core/network/raw_print_job.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <vector>

namespace tallyra {

namespace {

// Must run straight after the failed call, because a later API call may overwrite the error number
// it reads.
std::string failure(const char *step) {
    return std::string(step) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Closes the printer on every way out.
class PrinterHandle {
public:
    explicit PrinterHandle(HANDLE handle)
        : m_handle(handle) {}
    ~PrinterHandle() {
        if (m_handle)
            ClosePrinter(m_handle);
    }
    // Two copies would close the same handle twice.
    PrinterHandle(const PrinterHandle &) = delete;
    PrinterHandle &operator=(const PrinterHandle &) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

std::string sendRawPrintJob(const std::wstring &printerName, const std::wstring &documentName, const char *data,
                            std::size_t size) {
    HANDLE raw = nullptr;
    std::wstring name = printerName;
    if (!OpenPrinterW(name.data(), &raw, nullptr))
        return failure("OpenPrinter");
    const PrinterHandle printer(raw);

    std::wstring document = documentName;
    std::wstring dataType = L"RAW";
    DOC_INFO_1W info{};
    info.pDocName = document.data();
    info.pOutputFile = nullptr;
    info.pDatatype = dataType.data();
    if (StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&info)) == 0)
        return failure("StartDocPrinter");
    if (!StartPagePrinter(printer.get())) {
        // Built before the document is ended, so that the text keeps the error number of the page
        // call.
        const std::string reason = failure("StartPagePrinter");
        EndDocPrinter(printer.get());
        return reason;
    }
    std::size_t sent = 0;
    std::string reason;
    while (sent < size) {
        // The spooler counts in DWORD, so the data goes out in pieces of at most 1 MiB: 2.5 MiB
        // takes at least three writes. A write may accept less than its piece, and the next one
        // goes on from there. Accepting nothing counts as a failure, or the loop would never end.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - sent, 1u << 20));
        DWORD written = 0;
        if (!WritePrinter(printer.get(), const_cast<char *>(data + sent), chunk, &written) || written == 0) {
            reason = failure("WritePrinter");
            break;
        }
        sent += written;
    }
    // Also reached after a failed write, so that the started page and document are still ended.
    EndPagePrinter(printer.get());
    EndDocPrinter(printer.get());
    return reason;
}

std::vector<std::wstring> listSpoolerPrinters() {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    // Given no buffer, this call serves only to learn how many bytes the list takes.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    if (needed == 0)
        return {};
    // The list may grow between the two calls: the second asks again with the size it names.
    std::vector<BYTE> buffer;
    do {
        buffer.resize(needed);
    } while (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count) &&
             GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    if (buffer.size() < needed)
        return {};
    std::vector<std::wstring> names;
    // The name pointers lead into the buffer, so each name is copied before the buffer goes.
    const auto *printers = reinterpret_cast<const PRINTER_INFO_4W *>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (printers[i].pPrinterName)
            names.emplace_back(printers[i].pPrinterName);
    return names;
}

} // namespace tallyra
