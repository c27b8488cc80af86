#include "core/storage/key_value_store.h"

#include "support/forking_helper.h"
#include "support/full_disk_scope.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>

using namespace tallyra;
using tallyra::test::ForkingHelper;
using tallyra::test::LogCapture;
using tallyra::test::TempDirTest;

namespace {

class KeyValueStoreTest : public TempDirTest {
protected:
    QString filePath() const { return tempPath(QString::fromLatin1(KeyValueStore::fileName)); }

    void writeFile(const QByteArray &bytes) const {
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray readFile(const QString &path) const {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
};

TEST_F(KeyValueStoreTest, keepsEveryValueWithItsTypeAcrossReopening) {
    {
        KeyValueStore store(tempPath(QStringLiteral("nested/folder")));
        store.setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
        store.setStringList(PreferenceKeys::bags, {"{\"index\":0}", "ä \"quoted\""});
        store.set("count", 5);
        store.set("ratio", 5.0);
        store.set("flag", true);
        store.setText(PreferenceKeys::user, QStringLiteral("gone"));
        store.remove(PreferenceKeys::user);
    }
    KeyValueStore store(tempPath(QStringLiteral("nested/folder")));
    EXPECT_EQ(store.getText(PreferenceKeys::activeLocale), QStringLiteral("ar"));
    EXPECT_EQ(store.getStringList(PreferenceKeys::bags), (std::vector<std::string>{"{\"index\":0}", "ä \"quoted\""}));
    ASSERT_NE(store.find("count"), nullptr);
    EXPECT_TRUE(store.find("count")->is_number_integer());
    EXPECT_TRUE(store.find("ratio")->is_number_float());
    EXPECT_EQ(*store.find("flag"), true);
    EXPECT_FALSE(store.contains(PreferenceKeys::user));
    // A getter asked for another type answers as if the key were absent.
    EXPECT_EQ(store.getString("count"), std::nullopt);
    EXPECT_EQ(store.getStringList(PreferenceKeys::activeLocale), std::nullopt);
    EXPECT_TRUE(store.setAsidePath().isEmpty());
}

TEST_F(KeyValueStoreTest, changingOneElementOfAListRewritesTheWholeListCorrectly) {
    KeyValueStore store(tempPath());
    store.setText(PreferenceKeys::activeLocale, QStringLiteral("en"));
    store.setStringList(PreferenceKeys::bags, {"a", "b", "c"});
    store.setStringList(PreferenceKeys::bags, {"a", "B", "c", "d"});
    store.setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
    store.setStringList(PreferenceKeys::bags, {"B", "c"});
    store.flush();
    const Json onDisk = parseJson(std::string_view(readFile(filePath()).constData()));
    EXPECT_EQ(onDisk, (Json{{"keyActiveLocale", "ar"}, {"keyBags", {"B", "c"}}}));
}

TEST_F(KeyValueStoreTest, anUnreadableFileIsSetAsideAndTheStoreStartsEmpty) {
    const QList<QByteArray> broken = {"{\"keyActiveLocale\": \"ar\"", "[1, 2]", "\xff\xfe garbage", "",
                                      "{\"keyActiveLocale\": \"ar\", \"count\": 1e400}"};
    for (const QByteArray &bytes : broken) {
        SCOPED_TRACE(bytes.toStdString());
        QFile::remove(filePath());
        for (const QString &old : QDir(tempPath()).entryList(QDir::Files))
            QFile::remove(tempPath(old));
        writeFile(bytes);
        LogCapture capture;
        KeyValueStore store(tempPath());
        EXPECT_FALSE(store.contains(PreferenceKeys::activeLocale));
        ASSERT_FALSE(store.setAsidePath().isEmpty());
        EXPECT_EQ(readFile(store.setAsidePath()), bytes);
        EXPECT_TRUE(capture.contains(QStringLiteral("set aside")));
        store.setText(PreferenceKeys::activeLocale, QStringLiteral("en"));
        store.flush();
        EXPECT_EQ(KeyValueStore(tempPath()).getText(PreferenceKeys::activeLocale), QStringLiteral("en"));
        EXPECT_EQ(readFile(store.setAsidePath()), bytes);
    }
}

// A copy goes aside once: the mistyped text leaves the live file at once (a mistyped list stays for its owner to
// salvage what it can), so the next opening finds nothing to set aside.
TEST_F(KeyValueStoreTest, aKnownKeyOfTheWrongTypeIsCopiedAsideOnceAndLeavesTheLiveFile) {
    const QByteArray bytes = R"({"keyBags": 5, "keyUser": {"_id": 1}, "keyActiveLocale": "ar", "other": 1})";
    writeFile(bytes);
    KeyValueStore store(tempPath());
    EXPECT_EQ(store.getStringList(PreferenceKeys::bags), std::nullopt);
    EXPECT_EQ(store.getString(PreferenceKeys::user), std::nullopt);
    EXPECT_EQ(store.getText(PreferenceKeys::activeLocale), QStringLiteral("ar"));
    ASSERT_FALSE(store.setAsidePath().isEmpty());
    EXPECT_EQ(readFile(store.setAsidePath()), bytes);
    store.flush();
    EXPECT_EQ(parseJson(readFile(filePath()).toStdString()),
              (Json{{"keyBags", 5}, {"keyActiveLocale", "ar"}, {"other", 1}}));
    store.setStringList(PreferenceKeys::bags, {"{}"});
    store.flush();
    EXPECT_EQ(readFile(store.setAsidePath()), bytes);
    EXPECT_EQ(KeyValueStore(tempPath()).getStringList(PreferenceKeys::bags), std::vector<std::string>{"{}"});
}

TEST_F(KeyValueStoreTest, openingClearsOldTemporaryFilesOfInterruptedWritesButKeepsRecentOnesAndSetAsideCopies) {
    writeFile(R"({"keyActiveLocale":"ar"})");
    const QDateTime now = QDateTime::currentDateTime();
    const std::pair<const char *, QDateTime> files[] = {
        {"preferences.json.Ab12Cd", now.addSecs(-600)},
        {"preferences.json.Xy34Zw", now.addSecs(-30)}, // another instance may be writing it right now
        {"preferences.json.unreadable-20250101-120000", now.addSecs(-600)},
        {"other.Ab12Cd", now.addSecs(-600)},
    };
    for (const auto &[name, modified] : files) {
        QFile file(tempPath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    KeyValueStore store(tempPath());
    EXPECT_EQ(store.getText(PreferenceKeys::activeLocale), QStringLiteral("ar"));
    QStringList left = QDir(tempPath()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("other.Ab12Cd"), QStringLiteral("preferences.json"),
                                 QStringLiteral("preferences.json.Xy34Zw"),
                                 QStringLiteral("preferences.json.unreadable-20250101-120000")}));
}

// Setting the file aside fails when its new name passes the system's limit of 4095 bytes for a path (also for
// root), while the file itself and the temporary file of a write stay within it.
TEST_F(KeyValueStoreTest, aFileThatCanNeitherBeReadNorSetAsideIsNeverOverwritten) {
    constexpr int folderLength = 4065;
    QString folder = tempPath();
    while (folder.size() + 201 < folderLength)
        folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    folder += QLatin1Char('/') + QString(folderLength - 1 - int(folder.size()), QLatin1Char('e'));
    ASSERT_EQ(folder.size(), folderLength);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/preferences.json");
    const QByteArray bytes = "{\"keyActiveLocale\": \"ar\", \"keyBags\": [\"the only copy\"";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    LogCapture capture;
    KeyValueStore store(folder);
    EXPECT_TRUE(store.setAsidePath().isEmpty());
    EXPECT_TRUE(capture.contains(QStringLiteral("could not be set aside")));
    EXPECT_THROW(store.setStringList(PreferenceKeys::bags, {"{}"}), KeyValueStoreError);
    EXPECT_THROW(store.remove(PreferenceKeys::bags), KeyValueStoreError);
    EXPECT_THROW(store.setText(PreferenceKeys::activeLocale, QStringLiteral("en")), KeyValueStoreError);
    // The session goes on in memory.
    EXPECT_EQ(store.getText(PreferenceKeys::activeLocale), QStringLiteral("en"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("preferences.json")});
}

// A change never waits for the disk: readers see it at once, and after a flush a reopened store sees the last of
// many quick changes (the writer drops waiting snapshots for newer ones, never the newest).
TEST_F(KeyValueStoreTest, manyQuickChangesEndWithTheLastOnDiskAfterAFlush) {
    KeyValueStore store(tempPath());
    for (int i = 1; i <= 1000; ++i) {
        store.setText(PreferenceKeys::activeLocale, QString::number(i));
        store.setStringList(PreferenceKeys::bags, {"{\"index\":0}", std::to_string(i)});
        ASSERT_EQ(store.getText(PreferenceKeys::activeLocale), QString::number(i));
    }
    store.flush();
    EXPECT_EQ(parseJson(readFile(filePath()).toStdString()),
              (Json{{"keyActiveLocale", "1000"}, {"keyBags", {"{\"index\":0}", "1000"}}}));
    KeyValueStore reopened(tempPath());
    EXPECT_EQ(reopened.getText(PreferenceKeys::activeLocale), QStringLiteral("1000"));
    EXPECT_EQ(QDir(tempPath()).entryList(QDir::Files), QStringList{QStringLiteral("preferences.json")});
}

// A failed write cannot be thrown at the change that asked for it: it is logged (never with a value, which may be
// a secret), told to the failure handler and answered by flush; memory keeps the change, and the next write that
// succeeds stores it.
TEST_F(KeyValueStoreTest, aFailedWriteIsReportedAndKeepsTheChangeInMemory) {
    std::atomic<int> reported = 0;
    KeyValueStore::setWriteFailureHandler([&reported] { ++reported; });
    const std::shared_ptr<void> unset(nullptr, [](void *) { KeyValueStore::setWriteFailureHandler({}); });
    KeyValueStore store(tempPath());
    store.setText(PreferenceKeys::activeLocale, QStringLiteral("en"));
    store.flush();
    // A folder where the file should be: no file can be written there (a read-only folder would not stop root).
    ASSERT_TRUE(QFile::remove(filePath()));
    ASSERT_TRUE(QDir().mkpath(filePath()));
    {
        LogCapture capture;
        store.setText(PreferenceKeys::user, QStringLiteral("secret-value"));
        EXPECT_EQ(store.getText(PreferenceKeys::user), QStringLiteral("secret-value"));
        EXPECT_THROW(store.flush(), KeyValueStoreError);
        EXPECT_GE(reported.load(), 1);
        EXPECT_TRUE(capture.contains(QStringLiteral("The preferences could not be written")));
        EXPECT_FALSE(capture.contains(QStringLiteral("secret-value")));
        // A check hears the failure itself; the handler is not told (it may be the one checking).
        const int before = reported.load();
        EXPECT_THROW(store.checkWritable(), KeyValueStoreError);
        EXPECT_EQ(reported.load(), before);
    }
    ASSERT_TRUE(QDir(filePath()).removeRecursively());
    store.setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
    store.flush();
    KeyValueStore reopened(tempPath());
    EXPECT_EQ(reopened.getText(PreferenceKeys::user), QStringLiteral("secret-value"));
    EXPECT_EQ(reopened.getText(PreferenceKeys::activeLocale), QStringLiteral("ar"));
}

QCoro::Task<QByteArray> fileOnceWritten(KeyValueStore &store, QString path) {
    auto writing = store.written();
    co_await std::move(writing);
    QFile file(path);
    co_return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What must not begin before a change is kept waits for it without holding the application's thread: written()
// completes once the file holds every change made before it, and throws a failed write as flush does.
TEST_F(KeyValueStoreTest, writtenCompletesOnceTheFileHoldsTheChangesAndThrowsAFailedWrite) {
    KeyValueStore store(tempPath());
    EXPECT_TRUE(tallyra::test::runTask(store.written()).ok()) << "nothing to wait for";
    for (int i = 1; i <= 200; ++i)
        store.setText(PreferenceKeys::activeLocale, QString::number(i));
    const auto onDisk = tallyra::test::runTask(fileOnceWritten(store, filePath()));
    ASSERT_TRUE(onDisk.ok()) << onDisk.error.value_or("");
    EXPECT_EQ(parseJson(onDisk.value->toStdString()), (Json{{"keyActiveLocale", "200"}}));

    tallyra::test::FullDiskScope full;
    store.setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
    const auto failed = tallyra::test::runTask(store.written());
    EXPECT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error.value_or("").find("preferences") != std::string::npos) << failed.error.value_or("");
}

// On a full disk the platform's atomic file takes the write into its buffer, and its commit would then put an empty
// file in place of the old one: the write must fail and the old file stay as it was.
TEST_F(KeyValueStoreTest, aWriteOnAFullDiskFailsAndLeavesTheOldFileWhole) {
    KeyValueStore store(tempPath());
    store.setStringList(PreferenceKeys::bags, {R"({"index":0,"caller_name":"Table 3"})"});
    store.flush();
    const QByteArray before = readFile(filePath());
    {
        tallyra::test::FullDiskScope full;
        store.setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
        EXPECT_THROW(store.flush(), KeyValueStoreError);
        EXPECT_THROW(store.checkWritable(), KeyValueStoreError);
    }
    EXPECT_EQ(readFile(filePath()), before);
    EXPECT_EQ(QDir(tempPath()).entryList(QDir::Files), QStringList{QStringLiteral("preferences.json")});
    EXPECT_EQ(store.getText(PreferenceKeys::activeLocale), QStringLiteral("ar")) << "kept in memory";
    store.checkWritable();
    EXPECT_EQ(KeyValueStore(tempPath()).getText(PreferenceKeys::activeLocale), QStringLiteral("ar"));
}

// A register killed in the middle of storing its bags must find either the old or the new bags on the next start.
TEST_F(KeyValueStoreTest, aWriterKilledAtRandomMomentsLeavesTheOldOrTheNewFile) {
    long stored = 0;
    int cutShort = 0;
    constexpr int rounds = 100;
    ForkingHelper writer(QStringLiteral(TALLYRA_STORAGE_HELPER), {QStringLiteral("write-bags"), tempPath()});
    for (int round = 0; round < rounds; ++round) {
        ASSERT_TRUE(writer.startRound("writing ")) << "round " << round;
        QThread::usleep(QRandomGenerator::global()->bounded(40000));
        const QByteArray output = writer.killRound();

        long writing = stored;
        long wrote = stored;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("writing "))
                writing = line.mid(8).toLong();
            else if (line.startsWith("wrote "))
                wrote = line.mid(6).toLong();
        }
        if (writing != wrote)
            ++cutShort;

        if (!QFile::exists(filePath())) {
            ASSERT_EQ(wrote, 0) << "round " << round; // killed before the very first write ended
            continue;
        }
        const Json onDisk = parseJson(std::string_view(readFile(filePath()).toStdString()));
        const auto &texts = onDisk.at("keyBags");
        ASSERT_EQ(texts.size(), 20u);
        const long generation = parseJson(texts[0].get<std::string>()).at("generation").get<long>();
        for (const auto &text : texts)
            ASSERT_EQ(parseJson(text.get<std::string>()).at("generation").get<long>(), generation);
        ASSERT_TRUE(generation == wrote || generation == writing)
            << "round " << round << ": the file holds " << generation << ", the last write started was " << writing
            << " and the last finished " << wrote;
        stored = generation;
    }
    std::printf("kills that landed inside a write: %d of %d\n", cutShort, rounds);
    EXPECT_GT(cutShort, 0);
}

} // namespace
