/*
 * Exercises LocalStorage, which keeps the register's session data in two places: the token in a
 * secret store, and user, settings, locale, translations and bags in a key-value file. Tests
 * usually write raw values through prefs(), open a LocalStorage on that same store, then compare
 * what its getters return with what the file or the secret store holds. Opening comes first, as it
 * attaches both stores and moves a clear-text token across. The secret store can be made
 * unreachable to test failures. The resolved device id and the shared instance live for the whole
 * process, so they need resetting or care between tests.
 */
#include "core/utils/local_storage.h"

#include "core/services/device_id_service.h"
#include "core/utils/memory_secret_store.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tallyra;
using tallyra::test::LogCapture;
using tallyra::test::runTask;
using tallyra::test::TempDirTest;

namespace {

// Gives each test its own directory, one lazily made preferences store and one in-memory secret
// store. Both stores are shared pointers, so a test can inspect or change them while a
// LocalStorage is using them.
class LocalStorageTest : public TempDirTest {
protected:
    // The resolved device id outlives a LocalStorage and takes precedence over the stored one, so
    // an id left by another test would change what getDeviceId() returns. Forgetting it on both
    // sides also protects tests that run afterwards.
    void SetUp() override { DeviceIdService::forgetResolvedId(); }
    void TearDown() override { DeviceIdService::forgetResolvedId(); }

    // Created on first use and then reused, so the test and the storage it opens work on the same
    // object and see each other's writes at once.
    std::shared_ptr<KeyValueStore> prefs() {
        if (!m_prefs)
            m_prefs = std::make_shared<KeyValueStore>(tempPath());
        return m_prefs;
    }

    // A failed ASSERT here leaves this helper but not the calling test, which would go on with an
    // unopened storage.
    void open(LocalStorage &storage) { ASSERT_TRUE(runTask(storage.open(prefs(), m_secrets)).ok()); }

    // Reads the file itself rather than the store's memory, to show what really reached the disk.
    // A file that cannot be opened gives an empty array.
    QByteArray fileBytes() const {
        QFile file(tempPath(QString::fromLatin1(KeyValueStore::fileName)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<KeyValueStore> m_prefs;
    std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
};

// An unopened storage answers with defaults: empty token, "en", no translations, no user and one
// empty bag. The two writes must not even create the preferences file.
TEST_F(LocalStorageTest, beforeOpeningReadsAreEmptyAndWritesDoNothing) {
    LocalStorage storage;
    EXPECT_EQ(storage.getToken(), QString());
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("en"));
    EXPECT_EQ(storage.getTranslations(), Json::object());
    EXPECT_EQ(storage.userJson(), std::nullopt);
    EXPECT_EQ(storage.getBags(), std::vector<Json>{LocalStorage::emptyBagJson()});
    storage.setActiveLocale();
    storage.setBags({Json{{"index", 3}}});
    EXPECT_FALSE(QFile::exists(tempPath(QString::fromLatin1(KeyValueStore::fileName))));
}

TEST_F(LocalStorageTest, theProcessWideInstanceIsOpenedOnceForEveryCaller) {
    // getInstance() takes no stores, so the shared one has to be set before the first call.
    KeyValueStore::setShared(prefs());
    prefs()->setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
    auto first = LocalStorage::getInstance();
    auto second = LocalStorage::getInstance(); // while the first is still opening
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    // Cleared before the assertions, so that a fatal failure cannot leave this test's store
    // shared. The instance keeps the store it was opened with, as the checks below show.
    KeyValueStore::setShared(nullptr);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a.value, &LocalStorage::instance());
    EXPECT_EQ(*b.value, &LocalStorage::instance());
    EXPECT_EQ(LocalStorage::instance().preferences(), prefs());
    EXPECT_EQ(LocalStorage::instance().getActiveLocale(), QStringLiteral("ar"));
}

TEST_F(LocalStorageTest, aClearTextTokenIsMovedIntoTheSecretStoreOnOpening) {
    prefs()->setText(PreferenceKeys::token, QStringLiteral("plain"));
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getToken(), QStringLiteral("plain"));
    EXPECT_EQ(m_secrets->values().at(QStringLiteral("keyToken")), QStringLiteral("plain"));
    // The move is complete when the clear text is gone from the file as well as present in the
    // secret store.
    EXPECT_FALSE(fileBytes().contains("plain"));
}

TEST_F(LocalStorageTest, aClearTextTokenStaysWhereItIsWhileTheSecretStoreCannotTakeIt) {
    prefs()->setText(PreferenceKeys::token, QStringLiteral("plain"));
    // Must come before open(), because the move is tried during opening. Failing to move the token
    // does not fail the opening, and the token stays readable, so the user remains signed in.
    m_secrets->setReachable(false);
    LogCapture capture;
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getToken(), QStringLiteral("plain"));
    EXPECT_EQ(prefs()->getText(PreferenceKeys::token), QStringLiteral("plain"));
    EXPECT_TRUE(capture.contains(QStringLiteral("stays in the preferences")));
}

TEST_F(LocalStorageTest, aTokenTheSecretStoreRefusesIsReportedAndNeverKept) {
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("first"))).ok());
    m_secrets->setReachable(false);
    // A refused token changes nothing: the caller gets the error, the earlier token stays in
    // force, and the new one is not written to the preferences as a fallback.
    const auto outcome = runTask(storage.setToken(QStringLiteral("second")));
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error->find("cannot be reached"), std::string::npos);
    EXPECT_EQ(storage.getToken(), QStringLiteral("first"));
    EXPECT_FALSE(fileBytes().contains("second"));
}

TEST_F(LocalStorageTest, signOutDropsTokenAndUserButKeepsEverythingElse) {
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("tok"))).ok());
    storage.setUserJson(Json{{"_id", 4}, {"name", "Sara"}});
    storage.setSettingsJson(Json{{"_id", 1}, {"taxIncluded", 1}});
    storage.setActiveLocale();
    storage.setBags({Json{{"index", 0}}, Json{{"index", 1}}});
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("AA-BB-CC-DD-EE-FF"));

    // The task is held instead of being run at once, so the next line can show that the token is
    // gone before the removal from the secret store has finished.
    auto clearing = storage.clearStore();
    EXPECT_EQ(storage.getToken(), QString()); // at once, before the removal ends
    ASSERT_TRUE(runTask(std::move(clearing)).ok());
    EXPECT_TRUE(m_secrets->values().empty());
    EXPECT_EQ(storage.userJson(), std::nullopt);
    EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));
    EXPECT_EQ(storage.settingsJson(), (Json{{"_id", 1}, {"taxIncluded", 1}}));
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("ar"));
    EXPECT_EQ(storage.getBags().size(), 2u);
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("AA-BB-CC-DD-EE-FF"));
}

// Sign-out takes effect locally even when the secret store fails: token and user read as absent,
// while the failed outcome tells the caller that the removal did not succeed.
TEST_F(LocalStorageTest, signOutReportsATokenThatCouldNotBeRemoved) {
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("tok"))).ok());
    storage.setUserJson(Json{{"_id", 4}});
    m_secrets->setReachable(false);
    const auto outcome = runTask(storage.clearStore());
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(storage.getToken(), QString());
    EXPECT_EQ(storage.userJson(), std::nullopt);
}

TEST_F(LocalStorageTest, userAndSettingsThatAreNotJsonObjectsReadAsAbsent) {
    // The list mixes broken JSON with valid JSON of the wrong kind: an array and a string. Both
    // kinds read as absent rather than raising an error.
    for (const char *text : {"not json", "[1]", "", "\"text\""}) {
        SCOPED_TRACE(text);
        prefs()->setString(PreferenceKeys::user, text);
        prefs()->setString(PreferenceKeys::globalSettings, text);
        LocalStorage storage;
        open(storage);
        EXPECT_EQ(storage.userJson(), std::nullopt);
        EXPECT_EQ(storage.settingsJson(), std::nullopt);
    }
    // The user is stored as a string containing JSON, so a nested object under the same key does
    // not count as one.
    prefs()->set(PreferenceKeys::user, Json{{"_id", 1}}); // a map, not the text of one
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.userJson(), std::nullopt);
}

TEST_F(LocalStorageTest, withNoStoredBagsOneEmptyBagIsMadeAndStored) {
    LocalStorage storage;
    open(storage);
    const auto bags = storage.getBags();
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_EQ(bags[0].at("index"), 0);
    EXPECT_FALSE(bags[0].contains("bag_products"));
    // Reading has a side effect here: the first getBags() writes the empty bag it returns, and the
    // second call finds that same bag.
    EXPECT_EQ(prefs()->getStringList(PreferenceKeys::bags), std::vector<std::string>{dumpJson(bags[0])});
    EXPECT_EQ(storage.getBags(), bags);
}

// One unreadable bag must not block the register, and nothing of it may be lost.
TEST_F(LocalStorageTest, anUnreadableBagIsMovedAsideAndTheOthersAreKept) {
    // The middle text breaks off inside its array. The bags around it keep their own indexes, 0
    // and 2, with no renumbering.
    prefs()->setStringList(PreferenceKeys::bags,
                           {R"({"index":0})", R"({"index":1,"bag_products":[)", R"({"index":2})"});
    LocalStorage storage;
    open(storage);
    LogCapture capture;
    const auto bags = storage.getBags();
    ASSERT_EQ(bags.size(), 2u);
    EXPECT_EQ(bags[0].at("index"), 0);
    EXPECT_EQ(bags[1].at("index"), 2);
    EXPECT_TRUE(capture.contains(QStringLiteral("could not be read and was moved to the key")));
    EXPECT_EQ(prefs()->getStringList(PreferenceKeys::bags),
              (std::vector<std::string>{R"({"index":0})", R"({"index":2})"}));
    std::vector<std::string> aside;
    // Kept in a variable because items() refers to the object it is called on, and a temporary
    // could be destroyed before the loop runs.
    const Json onDisk = parseJson(fileBytes().toStdString());
    for (const auto &[key, value] : onDisk.items()) {
        // rfind with position 0 tests for a prefix; what follows the prefix in the key is left
        // open. The value must be the damaged text unchanged, so that it can still be recovered by
        // hand.
        if (key.rfind("keyBags.unreadable.", 0) == 0)
            aside.push_back(value.get<std::string>());
    }
    EXPECT_EQ(aside, std::vector<std::string>{R"({"index":1,"bag_products":[)"});
}

TEST_F(LocalStorageTest, aBagTheTypedReaderRejectsIsMovedAsideToo) {
    // Valid JSON, but get<qint64>() throws on the text "zero". An exception from the caller's
    // reader is treated like unreadable text: the bag is moved aside. As no bag is left, the empty
    // one is stored and its index 0 is returned.
    prefs()->setStringList(PreferenceKeys::bags, {R"({"index":"zero"})"});
    LocalStorage storage;
    open(storage);
    const auto indexes = storage.getBags<qint64>([](const Json &bag) { return bag.at("index").get<qint64>(); },
                                                 LocalStorage::emptyBagJson());
    EXPECT_EQ(indexes, std::vector<qint64>{0});
    const Json onDisk = parseJson(fileBytes().toStdString());
    int asideCount = 0;
    for (const auto &[key, value] : onDisk.items())
        asideCount += key.rfind("keyBags.unreadable.", 0) == 0 ? 1 : 0;
    EXPECT_EQ(asideCount, 1);
    EXPECT_EQ(onDisk.at("keyBags"), Json::array({dumpJson(LocalStorage::emptyBagJson())}));
}

TEST_F(LocalStorageTest, storingBagsAgainAfterOneChangedKeepsEveryBagExact) {
    LocalStorage storage;
    open(storage);
    std::vector<Json> bags;
    for (int i = 0; i < 5; ++i)
        bags.push_back(Json{{"index", i}, {"bag_products", Json::array({Json{{"price", 2.0}, {"note", "é"}}})}});
    storage.setBags(bags);
    // Changing one bag and then erasing the first moves the changed bag from position 3 to 2.
    // Texts matched to bags by their old position would come out wrong in the checks below.
    bags[3]["bag_products"][0]["price"] = 7.5;
    bags.erase(bags.begin());
    storage.setBags(bags);
    // A second store on the same directory has to load the file, so the comparison does not rest
    // on the first store's memory.
    KeyValueStore reread(tempPath());
    const auto texts = reread.getStringList(PreferenceKeys::bags);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(parseJson((*texts)[i]), bags[i]);
    EXPECT_NE((*texts)[2].find("\"price\":7.5"), std::string::npos);
    // The untouched price must still read 2.0 and not 2, so reals stay reals when stored.
    EXPECT_NE((*texts)[0].find("\"price\":2.0"), std::string::npos);
}

TEST_F(LocalStorageTest, localeAndTranslations) {
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("en"));
    // Called without an argument, this switches the locale to "ar".
    storage.setActiveLocale();
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("ar"));

    EXPECT_EQ(storage.getTranslations(), Json::object());
    prefs()->setString(PreferenceKeys::translations, R"({"pay":"ادفع"})");
    EXPECT_EQ(storage.getTranslations(), (Json{{"pay", "ادفع"}}));
    LogCapture capture;
    // Translations are read from the store on each call, so a change made after opening shows at
    // once. Broken text gives an empty object and a log entry.
    prefs()->setString(PreferenceKeys::translations, "{broken");
    EXPECT_EQ(storage.getTranslations(), Json::object());
    EXPECT_TRUE(capture.contains(QStringLiteral("translations cannot be read")));
}

TEST_F(LocalStorageTest, theUserIdComesFromTheSubClaimOfTheToken) {
    // Builds a token of three parts joined by dots, with the payload in URL-safe Base64 without
    // padding, as JSON Web Tokens use. Header and signature are dummies, so the id is read without
    // checking the signature.
    const auto token = [](const char *payload) {
        return QStringLiteral("h.") +
               QString::fromLatin1(
                   QByteArray(payload).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".s");
    };
    struct Case {
        QString token;
        std::optional<qint64> id;
    };
    // The id may be an integer or the text of one. A real is refused even when whole, so 12.0
    // gives nothing while 12 gives 12. A payload that is not an object, or not decodable, gives no
    // id either.
    const Case cases[] = {
        {token(R"({"sub":12})"), 12},
        {token(R"({"sub":"12"})"), 12},
        {token(R"({"sub":"-3"})"), -3},
        {token(R"({"sub":"12a"})"), std::nullopt},
        {token(R"({"sub":12.5})"), std::nullopt},
        {token(R"({"sub":12.0})"), std::nullopt},
        {token(R"({"name":"x"})"), std::nullopt},
        {token(R"([12])"), std::nullopt},
        {token("not json"), std::nullopt},
        {QStringLiteral("onlyonepart"), std::nullopt},
        {QStringLiteral("h.@@@.s"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LocalStorage::userIdFromToken(c.token), c.id) << c.token.toStdString();
}

TEST_F(LocalStorageTest, theDeviceIdIsTheResolvedOneElseTheStoredOneUnlessItIsAPlaceholder) {
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getDeviceId(), QString());
    // The placeholder is recognised despite its leading spaces and counts as no id. In the next
    // step surrounding spaces and braces are stripped, so " {abc-123} " reads as abc-123.
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("  No ID found"));
    EXPECT_EQ(storage.getDeviceId(), QString());
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral(" {abc-123} "));
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("abc-123"));

    // With default-constructed sources the service settles on the stored id. Once resolved, that
    // id wins over a later change in the preferences.
    DeviceIdService service(prefs(), m_secrets, DeviceIdService::Sources{});
    const auto resolved = runTask(storage.resolveDeviceId(service));
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(*resolved.value, QStringLiteral("abc-123"));
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("changed-later"));
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("abc-123"));
}

} // namespace
