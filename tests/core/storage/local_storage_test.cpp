/*
 * Checks how LocalStorage keeps a session's token, user, settings, bags, locale and device id, by
 * driving it over a real preferences file and an in-memory secret store, then looking at both its
 * answers and what was left in those stores. The fixture holds the stores while a test makes one
 * LocalStorage after another over them, so a second object stands for a restart. Asynchronous
 * calls go through runTask, which gives an outcome with a value or an error text. The second
 * fixture also binds coroutine fakes for the database tables; they count reads, fail on demand and
 * can be held at a gate, which lets a test put a sign-out between the start and the end of a load.
 */
#include "core/storage/local_storage.h"

#include "core/storage/device_id_service.h"
#include "support/log_capture.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "support/token_text.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <stdexcept>

using namespace tallyra;
using tallyra::test::LogCapture;
using tallyra::test::processEventsUntil;
using tallyra::test::runTask;
using tallyra::test::SharedPreferencesScope;
using tallyra::test::TempDirTest;
using tallyra::test::tokenWithPayload;

namespace {

// The invoice count is there so that a test changing only the language can see that the other
// fields stay as they were.
UserData sara() {
    return UserData::fromJson(Json{{"_id", 4}, {"username", "sara"}, {"language", "1"}, {"invoicesCount", 9}});
}

// Uses the number 1 for taxIncluded, which the settings test expects to read back as true, and a
// currency and a tax whose values differ from default-built ones.
Setting shopSetting() {
    return Setting::fromJson(Json{{"_id", 1},
                                  {"companyName", "Dukkan"},
                                  {"taxIncluded", 1},
                                  {"currency", {{"_id", 2}, {"name", "ريال"}, {"symbol", "SAR"}}},
                                  {"tax", {{"_id", 3}, {"name", "VAT"}, {"percent", 15.0}}}});
}

// Starts from the empty bag, so two bags made here differ only by index and caller name and can be
// compared whole or by their stored text.
BagData bagAt(std::int64_t index, const char *caller = nullptr) {
    BagData bag = LocalStorage::emptyBag();
    bag.index = index;
    if (caller)
        bag.caller_name = QString::fromUtf8(caller);
    return bag;
}

// Both stores belong to the fixture, not to a LocalStorage, so they keep their content when a test
// drops one storage and opens the next.
class LocalStorageTest : public TempDirTest {
protected:
    // The resolved device id is held outside any LocalStorage object. Without forgetting it before
    // and after, an id resolved in one test would be the answer of getDeviceId in the next one in
    // the same process.
    void SetUp() override { DeviceIdService::forgetResolvedId(); }
    void TearDown() override { DeviceIdService::forgetResolvedId(); }

    // Made on first use, so a test can put its own file in the folder before a store reads it.
    // Later calls give the same object until m_prefs is reset.
    std::shared_ptr<KeyValueStore> prefs() {
        if (!m_prefs)
            m_prefs = std::make_shared<KeyValueStore>(tempPath());
        return m_prefs;
    }

    // A failed ASSERT returns from this helper only, not from the test that called it.
    void open(LocalStorage &storage) { ASSERT_TRUE(runTask(storage.open(prefs(), m_secrets)).ok()); }

    // Flushes first, so the bytes include writes the store still holds in memory. A file that
    // cannot be opened gives empty bytes, which a check that some text is absent would also
    // accept.
    QByteArray fileBytes() const {
        if (m_prefs)
            m_prefs->flush();
        QFile file(tempPath(QString::fromLatin1(KeyValueStore::fileName)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Stays null until prefs() is called; a test that builds its own KeyValueStore leaves it so,
    // and fileBytes then reads the file without a flush.
    std::shared_ptr<KeyValueStore> m_prefs;
    std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
};

// An unopened storage answers with defaults, and getBags gives one empty bag without storing it.
// The last check shows that neither setter created the preferences file.
TEST_F(LocalStorageTest, beforeOpeningReadsAreEmptyAndWritesDoNothing) {
    LocalStorage storage;
    EXPECT_EQ(storage.getToken(), QString());
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("en"));
    EXPECT_EQ(storage.getTranslations(), Json::object());
    EXPECT_EQ(storage.getUser(), std::nullopt);
    EXPECT_EQ(storage.getSettingsList(), std::nullopt);
    EXPECT_EQ(storage.getBags(), std::vector<BagData>{LocalStorage::emptyBag()});
    storage.setActiveLocale();
    storage.setBags({bagAt(3)});
    EXPECT_FALSE(QFile::exists(tempPath(QString::fromLatin1(KeyValueStore::fileName))));
}

TEST_F(LocalStorageTest, theProcessWideInstanceIsOpenedOnceForEveryCaller) {
    // Held in an optional so that the scope can be ended before the checks: the shared instance
    // must then go on answering from the preferences it was opened with.
    std::optional<SharedPreferencesScope> shared(std::in_place, prefs());
    prefs()->setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
    auto first = LocalStorage::getInstance();
    auto second = LocalStorage::getInstance(); // while the first is still opening
    // Both tasks already exist here, so the second caller joined an opening that had not been
    // waited for. Both must end with the address of the one instance.
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    shared.reset();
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
    EXPECT_FALSE(fileBytes().contains("plain"));
}

// A token that is present but empty counts as a token: it is moved like any other and overwrites
// the older one. If it were taken as absent, "older" would come back at the next start.
TEST_F(LocalStorageTest, anEmptyClearTextTokenReplacesAnOlderTokenInTheSecretStore) {
    ASSERT_TRUE(runTask(m_secrets->write(QStringLiteral("keyToken"), QStringLiteral("older"))).ok());
    prefs()->setText(PreferenceKeys::token, QString());
    {
        LocalStorage storage;
        open(storage);
        EXPECT_EQ(storage.getToken(), QString());
        // The entry is kept with an empty value rather than removed; at() would throw if the key
        // were gone.
        EXPECT_EQ(m_secrets->values().at(QStringLiteral("keyToken")), QString());
        EXPECT_FALSE(prefs()->contains(PreferenceKeys::token));
    }
    LocalStorage reopened;
    open(reopened);
    EXPECT_EQ(reopened.getToken(), QString());
}

TEST_F(LocalStorageTest, aClearTextTokenStaysWhereItIsWhileTheSecretStoreCannotTakeIt) {
    prefs()->setText(PreferenceKeys::token, QStringLiteral("plain"));
    // Set before opening, because the move into the secret store is tried during open(). The
    // opening itself must still succeed, with the token usable from its old place.
    m_secrets->setReachable(false);
    LogCapture capture;
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getToken(), QStringLiteral("plain"));
    EXPECT_EQ(prefs()->getText(PreferenceKeys::token), QStringLiteral("plain"));
    EXPECT_TRUE(capture.contains(QStringLiteral("stays in the preferences")));
}

// The cached token changes only once the secret store has taken the new one, so after a refusal
// the session goes on with "first" and the refused text does not reach the preferences file.
TEST_F(LocalStorageTest, aTokenTheSecretStoreRefusesIsReportedAndNeverKept) {
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("first"))).ok());
    m_secrets->setReachable(false);
    const auto outcome = runTask(storage.setToken(QStringLiteral("second")));
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error->find("cannot be reached"), std::string::npos);
    EXPECT_EQ(storage.getToken(), QStringLiteral("first"));
    EXPECT_FALSE(fileBytes().contains("second"));
}

// The secret store goes on with a token write after the caller gave up waiting; when it lands, the store must
// end up holding the token the session holds.
TEST_F(LocalStorageTest, aTokenWriteThatLandsAfterItsTimeOutIsPutRight) {
    using namespace std::chrono_literals;
    const QString key = QStringLiteral("keyToken");
    // An empty optional in stored means that the secret store ends with no entry for the key,
    // which is not the same as an entry holding an empty text.
    struct Case {
        const char *name;
        bool signOutMeanwhile;
        std::optional<QString> stored;
    };
    const Case cases[] = {
        {"the earlier token is stored again", false, QStringLiteral("first")},
        {"a sign-out in between removes it", true, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new secret store for each case, so that the list of changes counted below starts
        // empty.
        m_secrets = std::make_shared<MemorySecretStore>();
        LocalStorage storage;
        open(storage);
        ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("first"))).ok());
        // The write takes 400 ms but is waited for only 30 ms, so setToken fails while the write
        // is still on its way.
        m_secrets->setLatency(400ms, 30ms);
        const auto failed = runTask(storage.setToken(QStringLiteral("second")));
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error->find("did not answer"), std::string::npos) << *failed.error;
        EXPECT_EQ(storage.getToken(), QStringLiteral("first"));
        // Jobs started from now on land at once, while the pending write keeps its delay. This is
        // what lets the sign-out overtake it.
        m_secrets->setLatency(0ms, 30ms);
        if (c.signOutMeanwhile) {
            ASSERT_TRUE(runTask(storage.clearStore()).ok()); // lands before the slow write
            EXPECT_EQ(storage.getToken(), QString());
        }
        // Without a sign-out the changes are first, second (late), first again: 3. With one they
        // are first, removal, second (late), removal again: 4. The late write is therefore the
        // last but one in both cases, and the correction is the last.
        const std::size_t changes = c.signOutMeanwhile ? 4 : 3;
        ASSERT_TRUE(tallyra::test::processEventsUntil([&] { return m_secrets->changes().size() == changes; }));
        EXPECT_EQ(m_secrets->changes()[changes - 2].value, QStringLiteral("second")); // it landed
        EXPECT_EQ(m_secrets->changes()[changes - 1].value, c.stored);
        // A key that is not found becomes an empty optional, so a removed entry can be told from
        // one stored with an empty text.
        const auto stored = m_secrets->values().find(key);
        EXPECT_EQ(stored == m_secrets->values().end() ? std::nullopt : std::optional<QString>(stored->second),
                  c.stored);
        // A restart has to find the same token the running session holds, which is empty after the
        // sign-out.
        LocalStorage reopened;
        open(reopened);
        EXPECT_EQ(reopened.getToken(), storage.getToken());
    }
}

// With a store that answers every job late, putting the token right happens once: the store-again itself
// lands late with the cached token and nothing more is written.
TEST_F(LocalStorageTest, aStoreAgainThatLandsLateIsNotRepeated) {
    using namespace std::chrono_literals;
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("first"))).ok());
    // The latency is left at 300 ms this time, so the corrective write also outlasts its 30 ms
    // wait. If its own late landing were treated like that of "second", each correction would
    // start another one.
    m_secrets->setLatency(300ms, 30ms);
    ASSERT_FALSE(runTask(storage.setToken(QStringLiteral("second"))).ok());
    ASSERT_TRUE(tallyra::test::processEventsUntil([&] { return m_secrets->changes().size() == 3; }));
    // One second is more than three times the latency, long enough for a repeated write to land
    // and raise the count above first, second, first.
    tallyra::test::processEventsFor(1s);
    EXPECT_EQ(m_secrets->changes().size(), 3u);
    EXPECT_EQ(m_secrets->values().at(QStringLiteral("keyToken")), QStringLiteral("first"));
    EXPECT_EQ(storage.getToken(), QStringLiteral("first"));
}

// What belongs to the person signed in goes, while what belongs to the shop or the device stays:
// settings, locale, bags and device id.
TEST_F(LocalStorageTest, signOutDropsTokenAndUserButKeepsEverythingElse) {
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("tok"))).ok());
    ASSERT_TRUE(runTask(storage.setUser(sara())).ok());
    storage.setSettingsList(shopSetting());
    storage.setActiveLocale();
    storage.setBags({bagAt(0), bagAt(1)});
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("AA-BB-CC-DD-EE-FF"));

    // The task is kept without being waited for, to show that the cached token is dropped as soon
    // as clearStore is called and not when the secret store has finished.
    auto clearing = storage.clearStore();
    EXPECT_EQ(storage.getToken(), QString()); // at once, before the removal ends
    ASSERT_TRUE(runTask(std::move(clearing)).ok());
    EXPECT_TRUE(m_secrets->values().empty());
    EXPECT_EQ(storage.getUser(), std::nullopt);
    EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));
    EXPECT_EQ(storage.getSettingsList(), shopSetting()); // read again from the preferences
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("ar"));
    EXPECT_EQ(storage.getBags().size(), 2u);
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("AA-BB-CC-DD-EE-FF"));
}

TEST_F(LocalStorageTest, signOutReportsATokenThatCouldNotBeRemoved) {
    LocalStorage storage;
    open(storage);
    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("tok"))).ok());
    ASSERT_TRUE(runTask(storage.setUser(sara())).ok());
    // The store is cut off only after the token went in, so there is something left that cannot be
    // removed. The caller gets the error, yet the session itself is signed out in full.
    m_secrets->setReachable(false);
    const auto outcome = runTask(storage.clearStore());
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(storage.getToken(), QString());
    EXPECT_EQ(storage.getUser(), std::nullopt);
}

TEST_F(LocalStorageTest, userAndSettingsThatAreNotTheirRecordsReadAsAbsent) {
    // Each text is stored under both keys, so the object texts carry a fault for each record: a
    // text as _id or a number as username for the user, an array as currency or a text as percent
    // for the settings. 1e400 is too large for a double.
    for (const char *text : {"not json", "[1]", "", "\"text\"", R"({"_id":"4","currency":[]})", R"({"_id":1e400})",
                             R"({"username":7,"tax":{"percent":"15"}})"}) {
        SCOPED_TRACE(text);
        prefs()->setString(PreferenceKeys::user, text);
        prefs()->setString(PreferenceKeys::globalSettings, text);
        // A new storage for each text, so that nothing cached from the text before can answer.
        LocalStorage storage;
        open(storage);
        EXPECT_EQ(storage.getUser(), std::nullopt);
        EXPECT_EQ(storage.getSettingsList(), std::nullopt);
    }
    prefs()->set(PreferenceKeys::user, sara().toJson()); // a map, not the text of one
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getUser(), std::nullopt);
}

// getBags gives at least one bag, and the one it makes is written to the preferences at once, so
// that the second call and a restart see the same bag.
TEST_F(LocalStorageTest, withNoStoredBagsOneEmptyBagIsMadeAndStored) {
    LocalStorage storage;
    open(storage);
    const auto bags = storage.getBags();
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_EQ(bags[0].index, 0);
    EXPECT_FALSE(bags[0].bag_products);
    EXPECT_EQ(prefs()->getStringList(PreferenceKeys::bags), std::vector<std::string>{bags[0].toStoredText()});
    EXPECT_EQ(storage.getBags(), bags);
    LocalStorage reopened;
    open(reopened);
    EXPECT_EQ(reopened.getBags(), bags);
}

// Collects the values whose key starts with the given prefix; rfind with position 0 matches at the
// start only. get<std::string>() throws for a value that is not text, so a bag that was stored as
// an object must have been set aside as its JSON text.
std::vector<std::string> movedAside(const Json &onDisk) {
    std::vector<std::string> aside;
    for (const auto &[key, value] : onDisk.items()) {
        if (key.rfind("keyBags.unreadable.", 0) == 0)
            aside.push_back(value.get<std::string>());
    }
    return aside;
}

// One unreadable bag must not block the register, and nothing of it may be lost.
TEST_F(LocalStorageTest, anUnreadableBagIsMovedAsideAndTheOthersAreKept) {
    // The second text is cut off in the middle of an array and the third is valid JSON with an
    // index of the wrong type, so both a parse error and a decode error are covered.
    prefs()->setStringList(PreferenceKeys::bags, {R"({"index":0})", R"({"index":1,"bag_products":[)",
                                                  R"({"index":"one"})", R"({"index":2})"});
    LocalStorage storage;
    open(storage);
    // Starts after open(), because the bags are decoded, and the bad ones moved, when getBags is
    // called.
    LogCapture capture;
    const auto bags = storage.getBags();
    ASSERT_EQ(bags.size(), 2u);
    EXPECT_EQ(bags[0].index, 0);
    EXPECT_EQ(bags[1].index, 2);
    EXPECT_TRUE(capture.contains(QStringLiteral("could not be read and was moved to the key")));
    EXPECT_EQ(prefs()->getStringList(PreferenceKeys::bags),
              (std::vector<std::string>{R"({"index":0})", R"({"index":2})"}));
    auto aside = movedAside(parseJson(fileBytes().toStdString()));
    // The order of the keys set aside is not part of the rule. Sorted, the text with "one" comes
    // first, as a quote sorts before the digit 1.
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(aside, (std::vector<std::string>{R"({"index":"one"})", R"({"index":1,"bag_products":[)"}));
}

TEST_F(LocalStorageTest, aStoredBagThatIsNotATextIsMovedAsideAndTheOthersAreKept) {
    // The list holds one text and one object where a text is expected; the text must survive
    // although the list as a whole is not a list of texts.
    prefs()->set(PreferenceKeys::bags, Json::array({R"({"index":0})", Json::object({{"index", 1}})}));
    LocalStorage storage;
    open(storage);
    const auto bags = storage.getBags();
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_EQ(bags[0].index, 0);
    EXPECT_EQ(prefs()->getStringList(PreferenceKeys::bags), (std::vector<std::string>{R"({"index":0})"}));
    EXPECT_EQ(movedAside(parseJson(fileBytes().toStdString())), std::vector<std::string>{R"({"index":1})"});
}

// Values of the wrong type are copied aside at the first start only: the live file is put right then, so the
// folder does not gain a copy at every start.
TEST_F(LocalStorageTest, mistypedPreferencesAreSetAsideOnceAndPutRightInTheLiveFile) {
    {
        // Written directly, before any KeyValueStore exists for the folder, since the store has to
        // meet these values when it first loads. The enclosing block closes the file before the
        // first start.
        QFile file(tempPath(QString::fromLatin1(KeyValueStore::fileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A map where the user's text belongs, a list of bags with one object in it, a number for
        // the settings, and a correct locale that must come through untouched.
        const Json mistyped{{"keyUser", {{"_id", 1}}},
                            {"keyBags", Json::array({LocalStorage::emptyBag().toStoredText(), {{"index", 1}}})},
                            {"keyGlobalSettings", 7},
                            {"locale", "en"}};
        file.write(QByteArray::fromStdString(dumpJson(mistyped)));
    }
    // Counts the copies of the whole preferences file. These are separate from the odd bag, which
    // is kept under a key of its own inside the live file.
    const auto copiesAside = [this] {
        return QDir(tempPath()).entryList({QStringLiteral("preferences.json.unreadable-*")}, QDir::Files).size();
    };
    // Each round builds a new store and a new storage, as a start does. The count is already 1
    // after the first round; staying at 1 in rounds two and three shows that the live file no
    // longer holds mistyped values.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        auto preferences = std::make_shared<KeyValueStore>(tempPath());
        LocalStorage storage;
        ASSERT_TRUE(runTask(storage.open(preferences, m_secrets)).ok());
        EXPECT_EQ(copiesAside(), 1);
        EXPECT_FALSE(storage.getUser());
        EXPECT_EQ(storage.getBags().size(), 1u);
        EXPECT_EQ(preferences->getText(PreferenceKeys::locale), QStringLiteral("en"));
    }
    const Json live = parseJson(fileBytes().toStdString());
    EXPECT_FALSE(live.contains("keyUser"));
    EXPECT_FALSE(live.contains("keyGlobalSettings"));
    EXPECT_EQ(live.at("keyBags"), Json::array({LocalStorage::emptyBag().toStoredText()}));
    EXPECT_EQ(movedAside(live), std::vector<std::string>{R"({"index":1})"}) << "the odd bag is kept for recovery";
}

// Setting the last bag aside leaves an empty list, which is then treated like having no stored
// bags. The unreadable text and the new empty bag must both be in the file.
TEST_F(LocalStorageTest, withEveryBagUnreadableAnEmptyBagTakesTheirPlace) {
    prefs()->setStringList(PreferenceKeys::bags, {R"({"index":"zero"})"});
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getBags(), std::vector<BagData>{LocalStorage::emptyBag()});
    const Json onDisk = parseJson(fileBytes().toStdString());
    EXPECT_EQ(movedAside(onDisk), std::vector<std::string>{R"({"index":"zero"})"});
    EXPECT_EQ(onDisk.at("keyBags"), Json::array({LocalStorage::emptyBag().toStoredText()}));
}

TEST_F(LocalStorageTest, storingBagsAgainAfterOneChangedKeepsEveryBagExact) {
    LocalStorage storage;
    open(storage);
    // Removing the first bag moves the others one place: bag 3, the changed one, goes from
    // position 3 to 2. Any stored text reused by its old position would then end up with the wrong
    // bag.
    std::vector<BagData> bags;
    for (int i = 0; i < 5; ++i)
        bags.push_back(bagAt(i, "é"));
    storage.setBags(bags);
    bags[3].caller_name = QStringLiteral("table 4");
    bags.erase(bags.begin());
    storage.setBags(bags);
    LocalStorage reopened;
    open(reopened);
    EXPECT_EQ(reopened.getBags(), bags);
}

// The text read is what was stored; storing the same bags again leaves it as it was.
TEST_F(LocalStorageTest, unchangedBagsKeepTheTextTheyWereReadFrom) {
    // The loose spacing is the marker: it survives only if the text that was read is written back,
    // instead of the bag being encoded afresh.
    const std::string text = R"({ "index": 1, "caller_name": "Sami" })";
    prefs()->setStringList(PreferenceKeys::bags, {text});
    LocalStorage storage;
    open(storage);
    auto bags = storage.getBags();
    bags.push_back(bagAt(2));
    storage.setBags(bags);
    EXPECT_EQ(prefs()->getStringList(PreferenceKeys::bags), (std::vector<std::string>{text, bagAt(2).toStoredText()}));
}

// The bags are read at almost every step of a sale: while their texts stay as read or stored, nothing is decoded.
TEST_F(LocalStorageTest, bagsAreAnsweredFromMemoryUntilTheirTextsChange) {
    LocalStorage storage;
    open(storage);
    // A bag without a payment reads back from its text with the default one. The list held in
    // memory must already show that, or the answer would change after a restart.
    BagData noPayment = bagAt(0, "Sami");
    noPayment.selected_payment.reset();
    storage.setBags({noPayment, bagAt(1)});
    const auto held = storage.bagList();
    // Compares the two handles, not the bags behind them, so an equal list that had been decoded
    // again would fail.
    EXPECT_EQ(storage.bagList(), held) << "the same list, not decoded again";
    ASSERT_EQ(held->size(), 2u);
    EXPECT_EQ((*held)[0].selected_payment, BagData::defaultPayment()) << "as it reads back from its text";
    LocalStorage reopened;
    open(reopened);
    EXPECT_EQ(reopened.getBags(), *held);

    // Written by another hand: read again.
    prefs()->setStringList(PreferenceKeys::bags, {bagAt(5).toStoredText()});
    // The storage notices that the texts in the preferences are no longer the ones its list came
    // from, and decodes them again.
    EXPECT_EQ(storage.getBags(), std::vector<BagData>{bagAt(5)});

    // A failed write keeps the bags for this session and the next write stores them.
    prefs()->flush();
    ASSERT_TRUE(QFile::remove(prefs()->filePath()));
    // A folder at the path of the preferences file makes every write to it fail until it is
    // removed.
    ASSERT_TRUE(QDir().mkpath(prefs()->filePath()));
    storage.setBags({bagAt(0), bagAt(1), bagAt(2)});
    EXPECT_THROW(prefs()->flush(), KeyValueStoreError);
    EXPECT_EQ(storage.getBags().size(), 3u);
    ASSERT_TRUE(QDir(prefs()->filePath()).removeRecursively());
    // A change to another key is enough: the write it causes carries the whole preferences,
    // including the bags that could not be saved before.
    storage.setActiveLocale();
    prefs()->flush();
    LocalStorage afterwards;
    // Dropped so that open() builds a new store that has to load from the file; the old one would
    // answer from memory.
    m_prefs.reset();
    open(afterwards);
    EXPECT_EQ(afterwards.getBags(), (std::vector<BagData>{bagAt(0), bagAt(1), bagAt(2)}));
}

TEST_F(LocalStorageTest, localeAndTranslations) {
    LocalStorage storage;
    open(storage);
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("en"));
    storage.setActiveLocale();
    EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("ar"));

    EXPECT_EQ(storage.getTranslations(), Json::object());
    // Translations are read from the preferences at each call, so a text written past the storage
    // shows at once.
    prefs()->setString(PreferenceKeys::translations, R"({"pay":"ادفع"})");
    EXPECT_EQ(storage.getTranslations(), (Json{{"pay", "ادفع"}}));
    LogCapture capture;
    // The second text has a good entry, but its number is too large for a double. The text is
    // refused as a whole and gives an empty object, not the entries that could be read.
    for (const char *broken : {"{broken", R"({"pay":"ادفع","n":1e400})"}) {
        prefs()->setString(PreferenceKeys::translations, broken);
        EXPECT_EQ(storage.getTranslations(), Json::object()) << broken;
    }
    EXPECT_TRUE(capture.contains(QStringLiteral("translations cannot be read")));
}

TEST_F(LocalStorageTest, theUserIdComesFromTheSubClaimOfTheToken) {
    struct Case {
        QString token;
        std::optional<qint64> id;
    };
    // A sub counts when it is a JSON integer or a text made of nothing but an integer, with a
    // minus sign allowed. Surrounding blanks are refused, and so is 12.0, which JSON reads as a
    // floating-point number. The payload must parse as a whole: an oversized exp rejects the token
    // even though its sub is 12.
    const Case cases[] = {
        {tokenWithPayload(R"({"sub":12})"), 12},
        {tokenWithPayload(R"({"sub":"12"})"), 12},
        {tokenWithPayload(R"({"sub":"-3"})"), -3},
        {tokenWithPayload(R"({"sub":"12a"})"), std::nullopt},
        {tokenWithPayload(R"({"sub":" 12"})"), std::nullopt},
        {tokenWithPayload(R"({"sub":"\t12"})"), std::nullopt},
        {tokenWithPayload(R"({"sub":"12\n"})"), std::nullopt},
        {tokenWithPayload(R"({"sub":12.5})"), std::nullopt},
        {tokenWithPayload(R"({"sub":12.0})"), std::nullopt},
        {tokenWithPayload(R"({"name":"x"})"), std::nullopt},
        {tokenWithPayload(R"([12])"), std::nullopt},
        {tokenWithPayload("not json"), std::nullopt},
        {tokenWithPayload(R"({"sub":12,"exp":1e400})"), std::nullopt},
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
    // The stored id is trimmed before it is judged, so leading blanks do not hide the placeholder
    // text. The next value shows that surrounding braces are taken off as well.
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("  No ID found"));
    EXPECT_EQ(storage.getDeviceId(), QString());
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral(" {abc-123} "));
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("abc-123"));

    // With empty sources the service has only the stored id to go by, so it resolves to the one
    // set above.
    DeviceIdService service(prefs(), m_secrets, DeviceIdService::Sources{});
    const auto resolved = runTask(storage.resolveDeviceId(service.resolve()));
    ASSERT_TRUE(resolved.ok());
    EXPECT_EQ(*resolved.value, QStringLiteral("abc-123"));
    // Once resolved, the id stays fixed for the process, and a later change in the preferences is
    // not looked at.
    prefs()->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("changed-later"));
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("abc-123"));
}

TEST_F(LocalStorageTest, aDeviceIdThatCannotBeResolvedReachesTheCallerAndChangesNothing) {
    LocalStorage storage;
    open(storage);
    // Cut off after open(), so the failure comes from resolving the id. The error must reach the
    // caller, and no substitute id may be stored.
    m_secrets->setReachable(false);
    DeviceIdService service(prefs(), m_secrets, DeviceIdService::Sources{});
    const auto failed = runTask(storage.resolveDeviceId(service.resolve()));
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("secret store"), std::string::npos) << *failed.error;
    EXPECT_EQ(storage.getDeviceId(), QString());
    EXPECT_FALSE(prefs()->contains(PreferenceKeys::uniqueDeviceId));
}

} // namespace

namespace {

// Holds the table reads back until released, so a test can look at what a caller got before they ended.
struct Gate {
    // Stays true after release, so reads that start later pass without stopping.
    bool open = false;
    // Handles of suspended coroutines; the gate does not own them and does not destroy them.
    std::vector<std::coroutine_handle<>> waiting;

    // Opens before resuming, so a coroutine that comes back to the gate while it runs goes
    // straight through. The list is moved out first, because a resumed coroutine could otherwise
    // add to it during the loop.
    void release() {
        open = true;
        for (auto handle : std::exchange(waiting, {}))
            handle.resume();
    }
};

// Holds a plain pointer, so the Gate must outlive any coroutine waiting at it; the tests declare
// it before the storage.
struct GateAwaiter {
    Gate *gate;
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> handle) { gate->waiting.push_back(handle); }
    void await_resume() const noexcept {}
};

// The `users` and `settings` tables as the storage sees them, with a count of every read.
struct FakeTables {
    std::vector<UserData> users;
    std::optional<Setting> setting;
    // Makes every read and write that goes through pass() throw.
    bool broken = false;
    bool userRowUnreadable = false; // only the read of one row by its id fails
    Gate *gate = nullptr;
    // Counted when a read starts, before the gate, so a test can see that a load is under way.
    int userReads = 0;
    int settingReads = 0;
    // Filled only after a write got past the gate and the broken check, so a refused user does not
    // show up here.
    std::vector<UserData> written;
};

// The step shared by the fake reads and writes. The gate comes before the broken check, so the
// state at release decides whether the call fails. The pointer is taken by value to keep the
// tables alive while the coroutine is suspended.
QCoro::Task<void> pass(std::shared_ptr<FakeTables> tables) {
    if (tables->gate) {
        GateAwaiter awaiter{tables->gate};
        co_await awaiter;
    }
    if (tables->broken)
        throw std::runtime_error("database disk image is malformed");
}

QCoro::Task<std::optional<UserData>> fakeReadUser(std::shared_ptr<FakeTables> tables, qint64 id) {
    ++tables->userReads;
    auto passing = pass(tables);
    co_await std::move(passing);
    if (tables->userRowUnreadable)
        throw std::runtime_error("ID " + std::to_string(id) + " cannot be read: disk I/O error");
    // The first row with the id wins when there are two, and a row without an id matches no
    // number.
    for (const UserData &user : tables->users) {
        if (user.id == id)
            co_return user;
    }
    co_return std::nullopt;
}

QCoro::Task<void> fakeWriteUser(std::shared_ptr<FakeTables> tables, UserData user) {
    auto passing = pass(tables);
    co_await std::move(passing);
    tables->written.push_back(user);
}

QCoro::Task<std::optional<Setting>> fakeReadSetting(std::shared_ptr<FakeTables> tables) {
    ++tables->settingReads;
    auto passing = pass(tables);
    co_await std::move(passing);
    co_return std::optional<Setting>(tables->setting);
}

// The lambdas only call free coroutine functions and hand them their own copy of the pointer, so a
// suspended read does not depend on the lambda still existing.
LocalStorage::Tables hooksOf(const std::shared_ptr<FakeTables> &tables) {
    return {
        [tables](qint64 id) { return fakeReadUser(tables, id); },
        [tables](UserData user) { return fakeWriteUser(tables, std::move(user)); },
        [tables] { return fakeReadSetting(tables); },
    };
}

UserData userWithId(std::optional<qint64> id, const char *name) {
    UserData user;
    user.id = id;
    user.username = QString::fromUtf8(name);
    return user;
}

class LocalStorageTablesTest : public LocalStorageTest {
protected:
    // Tables are bound after opening, so nothing during open() can reach the fakes.
    void openWithTables(LocalStorage &storage) {
        open(storage);
        storage.setTables(hooksOf(tables));
    }

    // Reads the store in memory without a flush. It needs m_prefs to be set, which open() takes
    // care of; a stored text that is not JSON does not come back as absent but goes through
    // parseJson.
    std::optional<Json> storedUser() const {
        const auto text = m_prefs->getString(PreferenceKeys::user);
        return text ? std::optional<Json>(parseJson(*text)) : std::nullopt;
    }

    // Shared by the storages of a test, so the read counts add up across restarts unless the test
    // resets them.
    std::shared_ptr<FakeTables> tables = std::make_shared<FakeTables>();
};

} // namespace

TEST_F(LocalStorageTablesTest, aStoredUserGoesToTheTableAndThePreferencesAndIsReadBackAfterARestart) {
    {
        LocalStorage storage;
        openWithTables(storage);
        // Storing no user does nothing: no row is written and the key is not created.
        ASSERT_TRUE(runTask(storage.setUser(std::nullopt)).ok());
        EXPECT_TRUE(tables->written.empty());
        EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));

        const UserData withoutId = userWithId(std::nullopt, "new");
        ASSERT_TRUE(runTask(storage.setUser(withoutId)).ok());
        EXPECT_EQ(tables->written, std::vector<UserData>{withoutId});
        EXPECT_EQ(storage.getUser(), withoutId);

        ASSERT_TRUE(runTask(storage.setUser(sara())).ok());
        EXPECT_EQ(storedUser(), sara().toJson());
    }
    LocalStorage restarted;
    openWithTables(restarted);
    EXPECT_EQ(restarted.getUser(), sara());
    const auto async = runTask(restarted.getUserAsync());
    ASSERT_TRUE(async.ok());
    EXPECT_EQ(*async.value, sara());
    // Both the synchronous and the asynchronous read were answered from the preferences, so the
    // table is only a fallback.
    EXPECT_EQ(tables->userReads, 0);
}

// The cache and the preferences must agree even when the table refused the user, or a restart would bring back
// an older user than the one signed in.
TEST_F(LocalStorageTablesTest, aUserTheTableRefusesIsReportedButStillCachedAndStored) {
    LocalStorage storage;
    openWithTables(storage);
    // Gives the preferences an older user, the one a restart would wrongly bring back if the
    // refused write stopped setUser before it stored the new one.
    ASSERT_TRUE(runTask(storage.setUser(userWithId(1, "before"))).ok());
    tables->broken = true;
    const auto outcome = runTask(storage.setUser(sara()));
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error->find("malformed"), std::string::npos);
    EXPECT_EQ(storage.getUser(), sara());
    EXPECT_EQ(storedUser(), sara().toJson());
}

// With the preferences lost, only the token's own row is the user: the newest row may be another person's, with
// other rights (the start then signs out instead).
TEST_F(LocalStorageTablesTest, theUserComesFromTheTokensOwnRowOnly) {
    // Includes a row without an id, two rows with the same id, and rows after the token's own one,
    // so picking the last row or the highest id would give a different name from "twelve".
    tables->users = {userWithId(std::nullopt, "no id"), userWithId(12, "twelve"), userWithId(30, "thirty"),
                     userWithId(30, "thirty again"), userWithId(7, "seven")};
    struct Case {
        const char *name;
        QString token;
        bool broken;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"signed out", QString(), false, std::nullopt},
        {"the token's own row", tokenWithPayload(R"({"sub":"12"})"), false, QStringLiteral("twelve")},
        {"a sub without a row", tokenWithPayload(R"({"sub":99})"), false, std::nullopt},
        {"a token without sub", QStringLiteral("opaque-token"), false, std::nullopt},
        {"a broken database", tokenWithPayload(R"({"sub":12})"), true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case that finds its user also stores it in the preferences, which would answer the
        // next case before the table is asked.
        prefs()->remove(PreferenceKeys::user);
        tables->broken = c.broken;
        tables->userReads = 0;
        LocalStorage storage;
        openWithTables(storage);
        // The secret store is shared by the cases, so being signed out is set up by deleting the
        // token and not by merely leaving it unset.
        ASSERT_TRUE(runTask(c.token.isEmpty() ? storage.deleteToken() : storage.setToken(c.token)).ok());
        const auto user = runTask(storage.getUserAsync());
        // Even the broken database gives a successful outcome with no user in it; the read error
        // does not reach the caller.
        ASSERT_TRUE(user.ok()) << *user.error;
        EXPECT_EQ(user.value->has_value() ? (*user.value)->username : std::nullopt, c.expected);
        if (c.expected) {
            EXPECT_EQ(storedUser().value_or(Json::object()).at("username"), c.expected->toStdString());
        } else {
            EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));
        }
        if (c.token.isEmpty()) {
            EXPECT_EQ(tables->userReads, 0) << "signed out, the database is not touched";
        }
    }
}

TEST_F(LocalStorageTablesTest, aTokenRowThatCannotBeReadLoadsNoOtherUser) {
    tables->users = {userWithId(12, "twelve"), userWithId(30, "thirty")};
    // Only the lookup by id fails while the tables otherwise work, so a fallback to another row
    // would be possible and has to be seen not to happen.
    tables->userRowUnreadable = true;
    LogCapture capture;
    LocalStorage storage;
    openWithTables(storage);
    ASSERT_TRUE(runTask(storage.setToken(tokenWithPayload(R"({"sub":12})"))).ok());
    const auto user = runTask(storage.getUserAsync());
    ASSERT_TRUE(user.ok()) << *user.error;
    EXPECT_EQ(*user.value, std::nullopt);
    EXPECT_EQ(tables->userReads, 1);
    EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));
    EXPECT_TRUE(capture.contains(QStringLiteral("disk I/O error")));
}

TEST_F(LocalStorageTablesTest, theSynchronousUserReadStartsTheTableLoadWithoutWaitingForIt) {
    tables->users = {userWithId(5, "five")};
    // Declared before the storage, so it is destroyed after it.
    Gate gate;
    tables->gate = &gate;
    LocalStorage storage;
    openWithTables(storage);
    ASSERT_TRUE(runTask(storage.setToken(tokenWithPayload(R"({"sub":5})"))).ok());
    // Answers with nothing but starts the load, which counts its read and then stops at the gate.
    EXPECT_EQ(storage.getUser(), std::nullopt);
    EXPECT_EQ(tables->userReads, 1);
    gate.release();
    ASSERT_TRUE(processEventsUntil([&] { return storage.getUser().has_value(); }));
    EXPECT_EQ(storage.getUser()->username, QStringLiteral("five"));
    // Asking again while polling for the result must not start a second read.
    EXPECT_EQ(tables->userReads, 1);
    EXPECT_EQ(storedUser().value_or(Json::object()).at("username"), "five");
}

// A load that ends after a sign-out must not bring the user back.
TEST_F(LocalStorageTablesTest, aUserLoadThatEndsAfterSignOutIsDropped) {
    tables->users = {userWithId(5, "five")};
    Gate gate;
    tables->gate = &gate;
    LocalStorage storage;
    openWithTables(storage);
    ASSERT_TRUE(runTask(storage.setToken(tokenWithPayload(R"({"sub":5})"))).ok());
    // The load has started and waits at the gate, so the sign-out on the next step falls between
    // its read and its result. The user found after release must be thrown away, and the load
    // still ends without an error.
    auto loading = storage.loadUserFromDbIntoPrefs();
    ASSERT_TRUE(runTask(storage.clearStore()).ok());
    gate.release();
    ASSERT_TRUE(runTask(std::move(loading)).ok());
    EXPECT_EQ(tables->userReads, 1);
    EXPECT_EQ(storage.getUser(), std::nullopt);
    EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));
}

TEST_F(LocalStorageTablesTest, theLanguageChangesOnlyForAStoredUser) {
    LocalStorage storage;
    openWithTables(storage);
    // With no user there is nothing to change, so no row and no stored user may be made up from
    // the language alone.
    ASSERT_TRUE(runTask(storage.updateUserLanguage(QStringLiteral("0"))).ok());
    EXPECT_TRUE(tables->written.empty());
    EXPECT_FALSE(prefs()->contains(PreferenceKeys::user));

    ASSERT_TRUE(runTask(storage.setUser(sara())).ok());
    ASSERT_TRUE(runTask(storage.updateUserLanguage(QStringLiteral("0"))).ok());
    EXPECT_EQ(storage.getUser()->language, QStringLiteral("0"));
    EXPECT_EQ(storage.getUser()->invoicesCount, 9);
    // The whole changed user is stored again, so the table, the preferences and the cache all
    // carry the new language.
    EXPECT_EQ(tables->written.back().language, QStringLiteral("0"));
    EXPECT_EQ(storedUser().value_or(Json::object()).at("language"), "0");
}

TEST_F(LocalStorageTablesTest, settingsComeFromThePreferencesElseFromTheTable) {
    tables->setting = shopSetting();
    Gate gate;
    tables->gate = &gate;
    {
        LocalStorage storage;
        openWithTables(storage);
        // The synchronous read answers at once and warms the cache in the background.
        EXPECT_EQ(storage.getSettingsList(), std::nullopt);
        EXPECT_EQ(storage.getSelectedCurrency(), Currency());
        // One read for each of the two calls above: while nothing has arrived yet, each
        // synchronous settings reader starts its own.
        EXPECT_EQ(tables->settingReads, 2);
        gate.release();
        ASSERT_TRUE(processEventsUntil([&] { return storage.getSettingsList().has_value(); }));
        EXPECT_EQ(storage.getSettingsList(), shopSetting());
        EXPECT_EQ(storage.getSelectedCurrency().symbol, QStringLiteral("SAR"));
        EXPECT_EQ(Setting::fromJson(parseJson(*prefs()->getString(PreferenceKeys::globalSettings))), shopSetting());
    }
    tables->settingReads = 0;
    LocalStorage restarted;
    openWithTables(restarted);
    // The first storage left the settings in the preferences, so the restarted one finds the tax
    // there without a table read.
    const auto tax = runTask(restarted.getTaxInfoAsync());
    ASSERT_TRUE(tax.ok());
    EXPECT_EQ(tax.value->percent, 15.0);
    EXPECT_EQ(tables->settingReads, 0);

    // Clears the preferences as well as the cache, so the next read has to go to the table; it
    // then stores what it found again. The gate is still open, so that read is not held.
    restarted.deleteSettingsList();
    const auto fromTable = runTask(restarted.getSettingsListAsync());
    ASSERT_TRUE(fromTable.ok());
    EXPECT_EQ(*fromTable.value, shopSetting());
    EXPECT_EQ(tables->settingReads, 1);
    EXPECT_TRUE(prefs()->contains(PreferenceKeys::globalSettings));
    const auto included = runTask(restarted.getTaxIncludedAsync());
    ASSERT_TRUE(included.ok());
    EXPECT_TRUE(*included.value);
}

TEST_F(LocalStorageTablesTest, withoutAnySettingTheTaxReadersGiveTheirEmptyValues) {
    // A failing table and an empty one look the same to the callers: a successful outcome with no
    // setting, a default tax, and tax not included.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken database" : "empty table");
        tables->broken = broken;
        LocalStorage storage;
        openWithTables(storage);
        const auto setting = runTask(storage.getSettingsListAsync());
        ASSERT_TRUE(setting.ok());
        EXPECT_EQ(*setting.value, std::nullopt);
        const auto tax = runTask(storage.getTaxInfoAsync());
        ASSERT_TRUE(tax.ok());
        EXPECT_EQ(*tax.value, Tax());
        const auto included = runTask(storage.getTaxIncludedAsync());
        ASSERT_TRUE(included.ok());
        EXPECT_FALSE(*included.value);
        EXPECT_EQ(storage.getSettingsList(), std::nullopt);
    }
    // No tables are bound here, and the settings readers must cope with that in the same way as
    // with an empty table.
    LocalStorage unbound;
    open(unbound);
    const auto nothing = runTask(unbound.getTaxIncludedAsync());
    ASSERT_TRUE(nothing.ok());
    EXPECT_FALSE(*nothing.value);
}

TEST_F(LocalStorageTablesTest, theWarmUpFillsTheSettingsAndWhileSignedInTheUser) {
    tables->setting = shopSetting();
    tables->users = {userWithId(3, "three")};
    // Signed out has to come first: the token stored in the second round stays in the shared
    // secret store, and a storage opened after it would be signed in.
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        // The round before has filled these keys, and with them present the warm-up would have
        // nothing to fetch.
        prefs()->remove(PreferenceKeys::user);
        prefs()->remove(PreferenceKeys::globalSettings);
        tables->userReads = 0;
        LocalStorage storage;
        openWithTables(storage);
        if (signedIn) {
            ASSERT_TRUE(runTask(storage.setToken(tokenWithPayload(R"({"sub":3})"))).ok());
        }
        ASSERT_TRUE(runTask(storage.warmUpFromDatabase()).ok());
        EXPECT_EQ(storage.getSettingsList(), shopSetting());
        // Settings are loaded in both rounds, but the users table is read only when a token says
        // whose row to take.
        EXPECT_EQ(tables->userReads, signedIn ? 1 : 0);
        EXPECT_EQ(prefs()->contains(PreferenceKeys::user), signedIn);
    }
}
