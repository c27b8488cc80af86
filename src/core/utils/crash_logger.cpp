/*
 * Appends framed error reports to one text file and gives that file back for reading, measuring
 * and deletion. Once installed, the terminate, Qt message and spawn error handlers gather a type
 * and a message, the first two also a stack trace, and pass them to logError, directly or through
 * logException. logError formats the entry, makes the folder, rotates an oversized file and then
 * appends. A recursive mutex guards the file and the base folder setting, so a function that holds
 * it can call another that takes it again.
 */
#include "core/utils/crash_logger.h"

#include "core/utils/async.h"
#include "core/utils/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif
#if __has_include(<execinfo.h>)
#include <execinfo.h>
// Set where the C library offers backtrace; elsewhere currentStackTrace returns nothing and a
// report prints "null" as its trace.
#define TALLYRA_HAS_EXECINFO 1
#endif

namespace tallyra {

namespace {

// Recursive, so a fatal report raised while this thread already writes cannot deadlock it.
std::recursive_mutex &fileMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// Both users hold fileMutex, because a QString must not be read while another thread assigns it.
QString &baseDirectoryOverride() {
    static QString path;
    return path;
}

const QString separator = QString(80, QLatin1Char('='));

// The folder, made with its parents when missing; empty when it cannot be made (for instance when a parent is a
// regular file).
QString ensureLogDirectory() {
    // Checked anew on each call, so a folder deleted while the program runs is made again.
    const QString path = CrashLogger::logDirectoryPath();
    if (QFileInfo(path).isDir() || QDir().mkpath(path))
        return path;
    return {};
}

QString logFilePathIn(const QString &directory) {
    return directory + QLatin1Char('/') + CrashLogger::fileName;
}

// Keeps the last lines of an oversized file. The cut works on bytes: a line feed never occurs inside a UTF-8
// sequence, so a file with broken bytes keeps its last lines instead of being emptied.
void rotate(const QString &path) {
    QByteArray kept;
    bool readOk = false;
    {
        // The block closes the file before QSaveFile replaces it, which an open handle would
        // prevent on Windows.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray content = file.readAll();
            // readAll returns what it got even when reading fails, so only the error state tells a
            // full read from a partial one.
            readOk = file.error() == QFileDevice::NoError;
            if (readOk) {
                qsizetype start = 0;
                int feeds = 0;
                for (qsizetype i = content.size() - 1; i >= 0; --i) {
                    // Counted from the end, and the feed that closes the file counts too: with a
                    // limit of 3, "a\nb\nc\n" is cut behind "a" and leaves "b\nc\n". With fewer
                    // feeds than the limit, start stays 0 and the whole text is kept.
                    if (content[i] == '\n' && ++feeds == CrashLogger::keptLinesOnRotation) {
                        start = i + 1;
                        break;
                    }
                }
                kept = content.mid(start);
            }
        }
    }
    if (readOk) {
        QSaveFile out(path);
        // Flushed first: a commit does not see the buffer fail to reach a full disk.
        if (out.open(QIODevice::WriteOnly) && out.write(kept) == kept.size() && out.flush() && out.commit())
            return;
    }
    // Reached when the old text could not be read or its shortened copy not written. Emptying the
    // file gives up the old entries but keeps the size limit and leaves room for the new one.
    QFile empty(path);
    if (empty.open(QIODevice::WriteOnly | QIODevice::Truncate))
        empty.close();
}

std::terminate_handler previousTerminate = nullptr;
QtMessageHandler previousMessageHandler = nullptr;

[[noreturn]] void onTerminate() {
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    // Only the first entry writes a report; a second thread, or a failure while reporting, goes
    // straight on to the previous handler.
    if (!entered.test_and_set()) {
        const QString reason = QStringLiteral("Uncaught error (application error guard)");
        if (std::exception_ptr error = std::current_exception())
            CrashLogger::logException(error, true, reason, currentStackTrace());
        else
            CrashLogger::logError(QStringLiteral("std::terminate"),
                                  QStringLiteral("terminate called without an active exception"), true, reason,
                                  currentStackTrace());
    }
    if (previousTerminate)
        previousTerminate();
    // A terminate handler must not return, so this ends the process when there is no previous
    // handler or it comes back.
    std::abort();
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    // Only fatal messages are logged, and this must happen before the message is passed on, since
    // the process is about to be aborted. Messages of every type still reach the previous handler,
    // or the console when there is none.
    if (type == QtFatalMsg) {
        Json info = Json::object();
        info["library"] = context.category ? context.category : "default";
        if (context.file)
            info["context"] = QStringLiteral("%1:%2 (%3)")
                                  .arg(QString::fromUtf8(context.file))
                                  .arg(context.line)
                                  .arg(QString::fromUtf8(context.function ? context.function : "?"))
                                  .toStdString();
        else
            info["context"] = nullptr;
        CrashLogger::logError(QStringLiteral("QtFatalMsg"), message, true,
                              QStringLiteral("Fatal error reported by the UI framework"), currentStackTrace(), info);
    }
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

void onSpawnError(const QString &context, const QString &error) {
    const QString reason = QStringLiteral("Uncaught error in asynchronous work (%1)").arg(context);
    // Works because the handler runs inside the catch block of the spawned task's watcher. No
    // stack trace is passed: the stack has already unwound to that block, so a listing would not
    // show where the error was thrown.
    if (std::exception_ptr current = std::current_exception())
        CrashLogger::logException(current, true, reason);
    else
        CrashLogger::logError(QStringLiteral("unknown"), error, true, reason);
    // This comes back through onQtMessage once the hooks are installed; being a warning, it adds
    // no second entry to the file.
    qWarning().noquote() << "Unhandled error in" << context << ":" << error;
}

} // namespace

QString currentExceptionTypeName() {
#if defined(__GNUC__)
    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    // The demangled name is allocated with malloc and must be freed here, after the copy into a
    // QString. On failure the pointer is null, which free accepts, and the raw name is used.
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
#else
    return QStringLiteral("unknown");
#endif
}

std::optional<QString> currentStackTrace() {
#if defined(TALLYRA_HAS_EXECINFO)
    // Frames beyond the 64th are left out. With three frames found, the text has two lines,
    // numbered #0 and #1, as this function's own frame is skipped.
    void *frames[64];
    const int count = backtrace(frames, 64);
    if (count <= 0)
        return std::nullopt;
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return std::nullopt;
    QStringList lines;
    for (int i = 1; i < count; ++i) // the first frame is this function
        lines.append(QStringLiteral("#%1 %2").arg(i - 1).arg(QString::fromLocal8Bit(symbols[i])));
    // One block holds the pointer array and all the strings, so a single free releases everything,
    // and only after the loop has copied the texts.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
#else
    return std::nullopt;
#endif
}

void CrashLogger::setBaseDirectory(const QString &path) {
    std::lock_guard lock(fileMutex());
    baseDirectoryOverride() = path;
}

QString CrashLogger::logDirectoryPath() {
    // logError already holds the mutex when it gets here through ensureLogDirectory; a plain mutex
    // would deadlock.
    std::lock_guard lock(fileMutex());
    const QString base = baseDirectoryOverride().isEmpty() ? QDir::tempPath() : baseDirectoryOverride();
    return QDir::cleanPath(base) + QLatin1Char('/') + folderName;
}

QString CrashLogger::formatLogEntry(const QString &errorType, const QString &error, bool fatal, const QString &reason,
                                    const std::optional<QString> &stackTrace, const Json &additionalInfo) {
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    QString text;
    text += separator + QLatin1Char('\n');
    text += QStringLiteral("CRASH REPORT - ") + stamp + QLatin1Char('\n');
    text += QStringLiteral("Fatal: ") + (fatal ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char('\n');
    text += separator + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += QStringLiteral("Reason: ") + reason + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += QStringLiteral("Error Type: ") + errorType + QLatin1Char('\n');
    text += QStringLiteral("Error: ") + error + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += QStringLiteral("Stack Trace:\n");
    text += stackTrace.value_or(QStringLiteral("null")) + QLatin1Char('\n');
    text += QLatin1Char('\n');
    // The default argument is a JSON null, not an object, so without extra details the whole
    // section is left out, heading included.
    if (additionalInfo.is_object() && !additionalInfo.empty()) {
        text += QStringLiteral("Additional Info:\n");
        for (const auto &[key, value] : additionalInfo.items())
            text += QStringLiteral("  ") + toQString(key) + QStringLiteral(": ") +
                    (value.is_null() ? QStringLiteral("null") : toQString(textForm(value))) + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    text += separator + QLatin1Char('\n');
    text += QLatin1Char('\n');
    return text;
}

void CrashLogger::logError(const QString &errorType, const QString &error, bool fatal, const QString &reason,
                           const std::optional<QString> &stackTrace, const Json &additionalInfo) {
    try {
        // Formatted before the lock is taken, so other threads wait only for the file work.
        const QByteArray entry = formatLogEntry(errorType, error, fatal, reason, stackTrace, additionalInfo).toUtf8();
        std::lock_guard lock(fileMutex());
        const QString directory = ensureLogDirectory();
        if (directory.isEmpty())
            return;
        const QString path = logFilePathIn(directory);
        // The size is checked before the append, so the file may pass the threshold by its last
        // entry. At exactly 1,000,000 bytes it still grows; the next report finds it larger and
        // rotates first.
        if (QFileInfo info(path); info.exists() && info.size() > rotationThresholdBytes)
            rotate(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append))
            file.write(entry);
    } catch (...) {
        // Losing one report is better than failing the code that reports it.
    }
}

void CrashLogger::logException(std::exception_ptr error, bool fatal, const QString &reason,
                               const std::optional<QString> &stackTrace, const Json &additionalInfo) {
    QString type = QStringLiteral("unknown");
    QString text = QStringLiteral("unknown error");
    try {
        // Rethrowing is the way to reach the type and message behind the pointer. A null pointer
        // must not be rethrown and keeps both "unknown" texts; an exception not derived from
        // std::exception gets its type name but keeps "unknown error".
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        type = currentExceptionTypeName();
        text = QString::fromUtf8(e.what());
    } catch (...) {
        type = currentExceptionTypeName();
    }
    logError(type, text, fatal, reason, stackTrace, additionalInfo);
}

std::optional<QString> CrashLogger::readLogs(QString *error) {
    // Used only once the file is known to exist or something was thrown; the plain returns below
    // leave the caller's text alone.
    const auto failed = [error](const QString &reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    try {
        std::lock_guard lock(fileMutex());
        const QString directory = ensureLogDirectory();
        if (directory.isEmpty())
            return std::nullopt;
        QFile file(logFilePathIn(directory));
        if (!file.exists())
            return std::nullopt;
        if (!file.open(QIODevice::ReadOnly))
            return failed(file.errorString());
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return failed(file.errorString());
        return QString::fromUtf8(content);
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    } catch (...) {
        return failed(QStringLiteral("unknown error"));
    }
}

// Makes the folder as a side effect, even when there is no log file yet and the result is empty.
std::optional<QString> CrashLogger::getLogFilePath() {
    std::lock_guard lock(fileMutex());
    const QString directory = ensureLogDirectory();
    if (directory.isEmpty())
        return std::nullopt;
    const QString path = logFilePathIn(directory);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

qint64 CrashLogger::getLogFileSize() {
    std::lock_guard lock(fileMutex());
    const QString directory = ensureLogDirectory();
    if (directory.isEmpty())
        return 0;
    const QFileInfo info(logFilePathIn(directory));
    return info.isFile() ? info.size() : 0;
}

// The lock keeps the removal from falling between another thread's rotation and append. The next
// report creates the file again.
void CrashLogger::clearLogs() {
    std::lock_guard lock(fileMutex());
    const QString directory = ensureLogDirectory();
    if (!directory.isEmpty())
        QFile::remove(logFilePathIn(directory));
}

void CrashLogger::installErrorHooks() {
    // A second run would store these handlers as their own predecessors, and each would then call
    // itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        previousTerminate = std::set_terminate(onTerminate);
        previousMessageHandler = qInstallMessageHandler(onQtMessage);
        setSpawnErrorHandler(onSpawnError);
    });
}

} // namespace tallyra
