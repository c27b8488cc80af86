/*
 * Runs the settings repository against the local test server and checks what a pull leaves in the
 * settings, permissions and visaType tables. The fixture's settings() drives one
 * getGlobalSettings() call to its end; the tests then read the tables back and look at the
 * recorded requests. The signed-in user is asked for through a lambda at the time of a call, so a
 * test can sign the user out between two pulls. Most tests pull once normally first, so that a
 * later odd or failed answer has stored rows to keep or remove.
 */
#include "repository/impl/settings_settings_repository_impl.h"

#include "DB/settings_database.h"
#include "DB/visa_type_database.h"
#include "repository/impl/server_repository_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using localserver::FailureRule;
using localserver::Json;

namespace {

// The user is taken by value, so the coroutine keeps its own copy and a later change to signedIn
// cannot reach a task already started.
QCoro::Task<std::optional<UserData>> userNow(std::optional<UserData> user) {
    co_return user;
}

class SettingsRepositoryTest : public LocalServerTest {
protected:
    SettingsRepositoryTest() { token = server.issueToken(2); }

    std::optional<UserData> signedIn = UserData::fromJson(tallyra::Json{{"_id", 2}, {"username", "cashier"}});
    // The lambda reads signedIn through this, so a reset in a test counts from the next pull on.
    SettingsSettingsRepositoryImpl repository{
        http, connectivity, {SettingsDatabase::instance(), VisaTypeDatabase::instance()}, deviceIdSource(), [this] {
            return userNow(signedIn);
        }};

    // A task that does not finish is recorded as a test failure here, so a plain nullopt without
    // one means the repository itself gave no setting.
    std::optional<Setting> settings() {
        auto outcome = runTask(repository.getGlobalSettings());
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : std::nullopt;
    }
    std::optional<Permission> rightsOf(std::int64_t userId) {
        return valueOf(SettingsDatabase::instance().getUserPermission(userId));
    }
};

} // namespace

TEST_F(SettingsRepositoryTest, settingsRightsAndCardTypesArePulledForTheSignedInUser) {
    const auto setting = settings();
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->companyName, QStringLiteral("مطعم ومتجر الواحة"));
    EXPECT_EQ(setting->branchId, 1);
    ASSERT_TRUE(setting->currency);
    EXPECT_EQ(setting->currency->symbol, QStringLiteral("ر.س"));
    // The cashier's rights, under the signed-in user's id.
    const auto rights = rightsOf(2);
    ASSERT_TRUE(rights);
    EXPECT_EQ(rights->canDeleteInvoice, 0);
    EXPECT_EQ(rights->canAddCustomer, 1);
    EXPECT_EQ(valueOf(VisaTypeDatabase::instance().readAllVisaTypes()).size(), 4u);
    EXPECT_EQ(requestsTo("/api/business-details").at(0).rawQuery, "device_id=dev-1");

    // Without a signed-in user no rights are kept; the device id goes along even when empty.
    execSql("DELETE FROM permissions");
    signedIn.reset();
    deviceId.clear();
    ASSERT_TRUE(settings());
    // The rows were deleted before this pull, so 0 shows that it wrote none, not that it removed
    // old ones.
    EXPECT_EQ(countRows("permissions"), 0);
    EXPECT_EQ(requestsTo("/api/business-details").back().rawQuery, "device_id=");
}

TEST_F(SettingsRepositoryTest, anEmptyCardTypeListRemovesThemAndAFailedOneKeepsThem) {
    ASSERT_TRUE(settings());
    // The last argument lets the rule spoil one answer only. The settings request still succeeds,
    // so the four card types counted next are those of the first pull.
    server.failWith(FailureRule::answering("/api/get-visa-types", 500, std::nullopt, 1));
    ASSERT_TRUE(settings());
    EXPECT_EQ(countRows("visaType"), 4);
    server.failWith(FailureRule::editing(
        "/api/get-visa-types",
        [](Json &answer) {
            answer = Json{{"data", Json::array()}};
        },
        1));
    ASSERT_TRUE(settings());
    EXPECT_EQ(countRows("visaType"), 0);
}

TEST_F(SettingsRepositoryTest, aCardTypeAnswerThatIsNoListKeepsTheStoredOnes) {
    ASSERT_TRUE(settings());
    // The last answer has a data key, but with a single object under it: finding the key is not
    // enough to count as a list.
    const Json answers[] = {"ok", nullptr, 5, Json{{"message", "none"}}, Json{{"data", Json{{"id", 1}}}}};
    for (const Json &answer : answers) {
        SCOPED_TRACE(answer.dump());
        server.failWith(FailureRule::editing(
            "/api/get-visa-types", [&answer](Json &a) { a = answer; }, 1));
        EXPECT_TRUE(settings());
        EXPECT_EQ(countRows("visaType"), 4);
    }
}

TEST_F(SettingsRepositoryTest, settingsWhoseDataIsNoObjectGiveNone) {
    ASSERT_TRUE(settings());
    execSql("UPDATE settings SET companyName = 'Kept'");
    // The list holds an object with a company name, which must not be unpacked and stored over the
    // name set above.
    for (const Json &data : {Json("ok"), Json::array({Json{{"company_name", "List"}}}), Json(5)}) {
        SCOPED_TRACE(data.dump());
        server.failWith(FailureRule::editing(
            "/api/business-details", [&data](Json &answer) { answer["data"] = data; }, 1));
        EXPECT_EQ(settings(), std::nullopt);
        EXPECT_EQ(valueOf(repository.getGlobalSettingsLocal())->companyName, QStringLiteral("Kept"));
    }
    // No data at all is no error: the stored setting answers.
    server.failWith(FailureRule::editing(
        "/api/business-details", [](Json &answer) { answer["data"] = nullptr; }, 1));
    const auto stored = settings();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->companyName, QStringLiteral("Kept"));
}

TEST_F(SettingsRepositoryTest, aFailedPullOnlineGivesNoneButOfflineTheStoredSetting) {
    // Before the first pull the local read succeeds with a default Setting, not with an error.
    EXPECT_EQ(valueOf(repository.getGlobalSettingsLocal()), Setting{});
    ASSERT_TRUE(settings());
    server.failWith(FailureRule::answering("/api/business-details", 500));
    EXPECT_EQ(settings(), std::nullopt);
    // The failure rule has no count and is still in force, so the stored setting can only come
    // from the offline path.
    online = false;
    const auto stored = settings();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->branchId, 1);
    // A pull that could not go out is the signed-in user's unanswered pull, so rights waiting for it are not known.
    const auto offline = runTask(repository.pullGlobalSettings());
    ASSERT_TRUE(offline.ok());
    EXPECT_FALSE(offline.value->answered);
    EXPECT_EQ(offline.value->userId, 2);
}
