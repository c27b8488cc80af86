/*
 * Checks the crash log from the text of one entry to the hooks that write entries for errors
 * nobody caught. The fixture points CrashLogger, whose base directory is shared by the whole
 * process, at a temporary folder for the length of a test. Some tests prepare the log file by hand
 * and compare raw bytes, to see exactly what rotation keeps when the next entry is added. The
 * tests of uncaught errors let a child process die and then read the file it left behind.
 */
#include "core/utils/crash_logger.h"

#include "core/utils/async.h"
#include "support/manual_clock.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QDir>
#include <QFile>

#include <stdexcept>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

const QString rule = QString(80, QLatin1Char('='));

class CrashLoggerTest : public test::TempDirTest {
protected:
    void SetUp() override { CrashLogger::setBaseDirectory(tempPath()); }
    // The base directory is static state of CrashLogger, so without this reset the next user would
    // be left with the folder of a finished test.
    void TearDown() override { CrashLogger::setBaseDirectory({}); }

    QString logPath() const { return tempPath(QStringLiteral("Tallyra/crash_logs.txt")); }

    // Replaces the whole file without going through CrashLogger, so no rotation happens before the
    // entry under test is logged.
    void writeLog(const QByteArray &content) const {
        QDir().mkpath(tempPath(QStringLiteral("Tallyra")));
        QFile file(logPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Gives the bytes as they lie on disk, since readLogs decodes them and puts replacement
    // characters where they are not valid UTF-8. A missing file reads as empty.
    QByteArray readRaw() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // `count` lines of exactly 100 bytes each, the line feed included: "line 00001" padded with dots.
    static QByteArray hundredByteLines(int count, int first = 1) {
        // 5 bytes of "line ", 5 digits, 89 dots and the line feed make 100. Numbers above 99999
        // would need a sixth digit and break the length.
        QByteArray content;
        content.reserve(qsizetype(count) * 100);
        for (int i = first; i < first + count; ++i)
            content += QByteArray("line ") + QByteArray::number(i).rightJustified(5, '0') + QByteArray(89, '.') + '\n';
        return content;
    }
};

TEST_F(CrashLoggerTest, firstErrorCreatesTheFolderAndWritesTheFramedEntry) {
    ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 42)));
    ScopedClock scoped(clock);
    Json info = Json::object();
    info["library"] = "widgets";
    info["context"] = nullptr;
    CrashLogger::logError(QStringLiteral("std::runtime_error"), QStringLiteral("disk full"), true,
                          QStringLiteral("Uncaught error"), QStringLiteral("#0 main\n#1 start"), info);

    // The library comes before the context, so the information is written in the order it was set
    // and not sorted by key. A null value is written out as the word null.
    const QString expected = rule +
                             "\n"
                             "CRASH REPORT - 2025-03-01 14:05:09.042\n"
                             "Fatal: true\n" +
                             rule +
                             "\n"
                             "\n"
                             "Reason: Uncaught error\n"
                             "\n"
                             "Error Type: std::runtime_error\n"
                             "Error: disk full\n"
                             "\n"
                             "Stack Trace:\n"
                             "#0 main\n#1 start\n"
                             "\n"
                             "Additional Info:\n"
                             "  library: widgets\n"
                             "  context: null\n"
                             "\n" +
                             rule + "\n\n";
    EXPECT_EQ(CrashLogger::readLogs(), expected);
    EXPECT_EQ(CrashLogger::getLogFilePath(), logPath());
    // The size is in bytes, hence the comparison with the UTF-8 form and not with the number of
    // characters.
    EXPECT_EQ(CrashLogger::getLogFileSize(), expected.toUtf8().size());
}

TEST_F(CrashLoggerTest, entriesWithoutInformationHaveNoInfoBlockAndAMissingStackReadsNull) {
    // Both a null value and an empty object count as no information.
    for (const Json &info : {Json(), Json::object()}) {
        const QString entry = CrashLogger::formatLogEntry(QStringLiteral("T"), QStringLiteral("e"), false,
                                                          QStringLiteral("r"), std::nullopt, info);
        EXPECT_FALSE(entry.contains(QStringLiteral("Additional Info:")));
        EXPECT_TRUE(entry.contains(QStringLiteral("Fatal: false\n")));
        EXPECT_TRUE(entry.endsWith(QStringLiteral("Stack Trace:\nnull\n\n") + rule + "\n\n")) << entry.toStdString();
    }
}

TEST_F(CrashLoggerTest, appendsEntriesOneAfterAnother) {
    CrashLogger::logError(QStringLiteral("A"), QStringLiteral("first"), true, QStringLiteral("r"));
    CrashLogger::logError(QStringLiteral("B"), QStringLiteral("second"), false, QStringLiteral("r"));
    const QString text = CrashLogger::readLogs().value_or(QString());
    EXPECT_EQ(text.count(QStringLiteral("CRASH REPORT - ")), 2);
    EXPECT_LT(text.indexOf(QStringLiteral("Error: first")), text.indexOf(QStringLiteral("Error: second")));
}

TEST_F(CrashLoggerTest, rotatesOnlyAFileLongerThanTheBound) {
    // 9999 lines of 100 bytes plus a tail: 999,999 bytes with a 99-byte tail, 1,000,001 with a 101-byte one.
    struct Case {
        const char *name;
        qsizetype tailBytes;
        bool rotated;
    };
    for (const Case &c : {Case{"999,999 bytes", 99, false}, Case{"1,000,001 bytes", 101, true}}) {
        SCOPED_TRACE(c.name);
        const QByteArray tail(c.tailBytes, 't');
        const QByteArray original = hundredByteLines(9999) + tail;
        ASSERT_EQ(original.size(), 999'900 + c.tailBytes);
        writeLog(original);

        CrashLogger::logError(QStringLiteral("T"), QStringLiteral("new entry"), true, QStringLiteral("r"));

        const QByteArray after = readRaw();
        // The old tail has no line feed, and none is added: the entry's first rule follows it on
        // the same line. The tail is part of the searched text so that this joint is checked.
        const QByteArray entryStart = tail + rule.toUtf8() + "\nCRASH REPORT - ";
        if (c.rotated) {
            // The last 5000 pieces split at line feeds: lines 5001..9999 and the tail, then the new entry.
            const QByteArray kept = hundredByteLines(4999, 5001) + tail;
            EXPECT_TRUE(after.startsWith(kept));
            EXPECT_TRUE(after.mid(kept.size() - tail.size()).startsWith(entryStart));
        } else {
            EXPECT_TRUE(after.startsWith(original));
            EXPECT_TRUE(after.mid(original.size() - tail.size()).startsWith(entryStart));
        }
        EXPECT_TRUE(after.contains("Error: new entry\n"));
        CrashLogger::clearLogs();
    }
}

TEST_F(CrashLoggerTest, rotationKeepsAllLinesOfAFileWithFewLongLines) {
    QByteArray content;
    for (int i = 0; i < 4000; ++i)
        content += QByteArray(300, 'x') + '\n';
    // 4000 lines of 301 bytes are 1,204,000 bytes, enough to set off rotation. Split at line feeds
    // they give only 4001 pieces, fewer than the 5000 that are kept, so nothing may be lost and
    // the file stays above the bound.
    ASSERT_GT(content.size(), CrashLogger::rotationThresholdBytes);
    writeLog(content);
    CrashLogger::logError(QStringLiteral("T"), QStringLiteral("e"), true, QStringLiteral("r"));
    EXPECT_TRUE(readRaw().startsWith(content));
}

TEST_F(CrashLoggerTest, rotationKeepsTheLastLinesOfAFileThatIsNotValidUtf8) {
    // 12000 lines are 1,200,000 bytes, so the next entry rotates the file.
    QByteArray content = hundredByteLines(12000);
    content[50] = char(0xff);                          // in a line that is cut away
    content[qsizetype(11999) * 100 + 20] = char(0xc3); // a broken sequence in the last line
    writeLog(content);

    CrashLogger::logError(QStringLiteral("T"), QStringLiteral("after"), true, QStringLiteral("r"));

    const QByteArray after = readRaw();
    EXPECT_TRUE(after.startsWith(content.mid(qsizetype(7001) * 100))) << "the last 4999 lines and the empty tail";
    const QString text = CrashLogger::readLogs().value_or(QString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("line 07002")));
    // The replacement character appears only in the text that is read, not in the file.
    EXPECT_TRUE(text.contains(QChar(0xfffd)));
    EXPECT_TRUE(text.contains(QStringLiteral("Error: after")));
}

TEST_F(CrashLoggerTest, clearLogsLeavesNothingToRead) {
    EXPECT_EQ(CrashLogger::readLogs(), std::nullopt);
    CrashLogger::logError(QStringLiteral("T"), QStringLiteral("e"), true, QStringLiteral("r"));
    ASSERT_TRUE(CrashLogger::readLogs().has_value());
    CrashLogger::clearLogs();
    EXPECT_EQ(CrashLogger::readLogs(), std::nullopt);
    // Once the log is gone it has no path either, and its size counts as 0.
    EXPECT_EQ(CrashLogger::getLogFilePath(), std::nullopt);
    EXPECT_EQ(CrashLogger::getLogFileSize(), 0);
}

TEST_F(CrashLoggerTest, aFolderThatCannotBeMadeLosesTheEntryQuietly) {
    QFile blocker(tempPath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file serves as the base directory, so no folder can be made beneath it.
    CrashLogger::setBaseDirectory(blocker.fileName());

    CrashLogger::logError(QStringLiteral("T"), QStringLiteral("e"), true, QStringLiteral("r"));
    EXPECT_EQ(CrashLogger::readLogs(), std::nullopt);
    EXPECT_EQ(CrashLogger::getLogFilePath(), std::nullopt);
    EXPECT_EQ(CrashLogger::getLogFileSize(), 0);
    // Clearing has to return quietly as well, although there is neither a folder nor a log.
    CrashLogger::clearLogs();
}

TEST_F(CrashLoggerTest, aLogThatCannotBeReadSaysWhyAMissingOneDoesNot) {
    QString error;
    // The pointer for the error is optional; the last call of this test leaves it out and still
    // gets no text instead of a crash.
    EXPECT_EQ(CrashLogger::readLogs(&error), std::nullopt);
    EXPECT_TRUE(error.isEmpty()) << "no log is not an error";

    // A folder where the file should be cannot be read, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(logPath()));
    EXPECT_EQ(CrashLogger::readLogs(&error), std::nullopt);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(CrashLogger::readLogs(), std::nullopt);
}

TEST_F(CrashLoggerTest, logExceptionNamesTheDynamicType) {
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        // Inside catch (...) no type is known, so the name in the entry has to come from the
        // exception object that the pointer holds.
        CrashLogger::logException(std::current_exception(), false, QStringLiteral("caught"));
    }
    const QString text = CrashLogger::readLogs().value_or(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("Error Type: std::out_of_range\nError: index 7\n"))) << text.toStdString();
}

// Throws only after its timer has fired, when the code that spawned it has long moved on, so no
// caller is there to catch the error.
QCoro::Task<void> failLater() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1ms);
    co_await timer;
    throw std::runtime_error("printer vanished");
}

TEST_F(CrashLoggerTest, anErrorEscapingASpawnedTaskLandsInTheLog) {
    CrashLogger::installErrorHooks();
    spawn(failLater(), QStringLiteral("kitchen print queue"));
    // The entry is written from the event loop some time after spawn returns, so the log is read
    // again until the message turns up.
    EXPECT_TRUE(test::processEventsUntil(
        [] { return CrashLogger::readLogs().value_or(QString()).contains(QStringLiteral("printer vanished")); }));
    // Installing the hooks set the spawn error handler of the process; emptying it keeps errors of
    // later tests out of the crash log.
    setSpawnErrorHandler({});

    const QString text = CrashLogger::readLogs().value_or(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("Fatal: true\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Reason: Uncaught error in asynchronous work (kitchen print queue)\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Error Type: std::runtime_error\nError: printer vanished\n")))
        << text.toStdString();
}

void throwLogicError() {
    throw std::logic_error("cart index out of range");
}

// An exception leaving a noexcept function ends the program through std::terminate.
void callWithoutExceptions(void (*function)()) noexcept {
    // The noexcept around this call matters: an exception that simply left the death test
    // statement would be caught by GoogleTest and reported as a failure, and std::terminate would
    // not run.
    function();
}

TEST_F(CrashLoggerTest, anUncaughtExceptionIsLoggedBeforeTheProgramEnds) {
    // The statement runs in a child process, so the hooks and the crash do not touch this one. The
    // empty pattern accepts whatever the child prints; the proof is in the file, which both
    // processes find in the same temporary folder.
    EXPECT_DEATH(
        {
            CrashLogger::installErrorHooks();
            callWithoutExceptions(&throwLogicError);
        },
        "");
    const QString text = CrashLogger::readLogs().value_or(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("Reason: Uncaught error (application error guard)\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Error Type: std::logic_error\nError: cart index out of range\n")))
        << text.toStdString();
    // A missing stack would read null, so the entry must carry a trace taken while the program was
    // ending.
    EXPECT_FALSE(text.contains(QStringLiteral("Stack Trace:\nnull\n")));
}

TEST_F(CrashLoggerTest, aFatalQtMessageIsLoggedWithItsSource) {
    // The pattern is matched against the error output of the child, so the hook must still let the
    // message be printed there besides logging it.
    EXPECT_DEATH(
        {
            CrashLogger::installErrorHooks();
            qFatal("paint engine lost");
        },
        "paint engine lost");
    const QString text = CrashLogger::readLogs().value_or(QString());
    EXPECT_TRUE(text.contains(QStringLiteral("Reason: Fatal error reported by the UI framework\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Error: paint engine lost\n")));
    // "default" is the category Qt gives messages logged without one of their own. What follows
    // context is left open.
    EXPECT_TRUE(text.contains(QStringLiteral("Additional Info:\n  library: default\n  context: ")))
        << text.toStdString();
}

} // namespace
