#pragma once

#include "core/utils/json.h"

#include <QString>

#include <exception>
#include <optional>

namespace tallyra {

// The error report file kept on the register itself, read back on the login page. Every operation opens the file
// by its path and closes it again; none ever throws, and a folder that cannot be made only loses the entry.
// Calls from several threads are serialised.
class CrashLogger {
public:
    static constexpr qint64 rotationThresholdBytes = 1'000'000;
    static constexpr int keptLinesOnRotation = 5000;
    static inline const QString folderName = QStringLiteral("Tallyra");
    static inline const QString fileName = QStringLiteral("crash_logs.txt");

    // Appends one framed entry. `additionalInfo` is a JSON object whose entries are listed in order; a null value
    // prints as "null".
    static void logError(const QString &errorType, const QString &error, bool fatal, const QString &reason,
                         const std::optional<QString> &stackTrace = std::nullopt, const Json &additionalInfo = Json());
    // The same for a caught exception: its dynamic type name and its message.
    static void logException(std::exception_ptr error, bool fatal, const QString &reason,
                             const std::optional<QString> &stackTrace = std::nullopt,
                             const Json &additionalInfo = Json());

    // The whole text (invalid UTF-8 replaced), or nothing when there is no file or it cannot be read. For a file
    // that is there but cannot be read, `error` (when given) receives the reason; it is left alone otherwise.
    static std::optional<QString> readLogs(QString *error = nullptr);
    static std::optional<QString> getLogFilePath();
    static qint64 getLogFileSize();
    static void clearLogs();

    // The entry text exactly as it is appended, with the clock read once for the header.
    static QString formatLogEntry(const QString &errorType, const QString &error, bool fatal, const QString &reason,
                                  const std::optional<QString> &stackTrace, const Json &additionalInfo);

    // The folder that holds the "Tallyra" folder: the system temporary folder unless a test set another one
    // (an empty text restores the default).
    static void setBaseDirectory(const QString &path);
    static QString logDirectoryPath();

    // Sends uncaught errors here: std::terminate, fatal Qt messages and errors escaping spawned tasks. Each is
    // logged with the fatal flag set. Installing twice has no further effect.
    static void installErrorHooks();
};

// The dynamic type name of the exception being handled, demangled where the compiler allows; "unknown" outside a
// handler.
QString currentExceptionTypeName();

// A best-effort listing of the calling thread's stack, or nothing where the platform offers none.
std::optional<QString> currentStackTrace();

} // namespace tallyra
