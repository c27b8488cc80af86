/*
 * Exercises the deployment settings as loaded from a JSON file, as overridden by the environment
 * and as set directly. The file cases write their text to one fixed name in the fixture's
 * temporary folder and hand the path to loadFile, which either returns settings or throws
 * DeploymentSettingsError. Together they pin down how addresses and host names are normalised,
 * what counts as this machine, and in which form a repair password may be stored.
 */
#include "core/network/deployment_settings.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tallyra;

namespace {

class DeploymentSettingsTest : public tallyra::test::TempDirTest {
protected:
    QString write(const QByteArray &content) {
        const QString path = tempPath(DeploymentSettings::fileName);
        // WriteOnly truncates, so the loops that call this repeatedly test each content alone. The
        // destructor closes and flushes the file on return, before loadFile opens the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
};

} // namespace

TEST_F(DeploymentSettingsTest, missingFileGivesNoServerAndNoExemptHosts) {
    const auto settings = DeploymentSettings::loadFile(tempPath(QStringLiteral("absent.json")));
    EXPECT_TRUE(settings.serverBaseUrl.isEmpty());
    EXPECT_TRUE(settings.certificateExemptHosts.isEmpty());
}

TEST_F(DeploymentSettingsTest, readsTheServerAndTheExemptHosts) {
    // The blanks around the address go and a closing slash is added. Host names become lower case
    // and the blank entry is dropped, so two entries leave one.
    const auto settings = DeploymentSettings::loadFile(
        write(R"({"server_url": " https://pos.example.com/tenant ", "certificate_exempt_hosts": ["Pos.Local", " "]})"));
    EXPECT_EQ(settings.serverBaseUrl, "https://pos.example.com/tenant/");
    EXPECT_EQ(settings.certificateExemptHosts, QStringList{QStringLiteral("pos.local")});
    EXPECT_TRUE(settings.isCertificateExempt(QStringLiteral("POS.local")));
    EXPECT_FALSE(settings.isCertificateExempt(QStringLiteral("pos.example.com")));
}

TEST_F(DeploymentSettingsTest, refusesFilesItCannotUnderstand) {
    for (const char *content :
         {"{", "[]", R"({"server_url": 5})", R"({"server_url": "ftp://x/"})", R"({"server_url": "not an address"})",
          R"({"certificate_exempt_hosts": "a"})", R"({"certificate_exempt_hosts": [1]})"})
        EXPECT_THROW(DeploymentSettings::loadFile(write(content)), DeploymentSettingsError) << content;
}

TEST_F(DeploymentSettingsTest, environmentReplacesOnlyTheServer) {
    // The variable belongs to the whole process, so it is removed right after loading and before
    // any expectation, or later tests would see it.
    qputenv(DeploymentSettings::serverUrlVariable, "http://127.0.0.1:8080");
    const auto settings = DeploymentSettings::load();
    qunsetenv(DeploymentSettings::serverUrlVariable);
    EXPECT_EQ(settings.serverBaseUrl, "http://127.0.0.1:8080/");
    EXPECT_TRUE(settings.certificateExemptHosts.isEmpty());
}

TEST_F(DeploymentSettingsTest, recognisesAServerOnThisMachine) {
    DeploymentSettings settings;
    for (const char *url :
         {"http://127.0.0.1:9000/", "http://localhost/", "https://[::1]:8443/", "http://127.8.0.1/"}) {
        settings.setServerBaseUrl(QString::fromLatin1(url));
        EXPECT_TRUE(settings.serverIsLoopback()) << url;
    }
    // The last address merely begins with localhost, so comparing prefixes would accept it
    // wrongly.
    for (const char *url : {"https://pos.example.com/", "http://10.0.0.5/", "http://localhost.example.com/"}) {
        settings.setServerBaseUrl(QString::fromLatin1(url));
        EXPECT_FALSE(settings.serverIsLoopback()) << url;
    }
}

TEST_F(DeploymentSettingsTest, theRepairPasswordIsReadOnlyAsASaltedHash) {
    EXPECT_EQ(DeploymentSettings::loadFile(write("{}")).repairPasswordHash, std::nullopt);

    // Deriving at the minimum iteration count shows that the bound itself is still accepted.
    const QString hash = PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations).toText();
    const auto settings =
        DeploymentSettings::loadFile(write(QStringLiteral(R"({"repair_password_hash": "%1"})").arg(hash).toUtf8()));
    ASSERT_TRUE(settings.repairPasswordHash);
    EXPECT_TRUE(settings.repairPasswordHash->matches(QStringLiteral("s3cret")));

    // A password in clear, or a hash that is none or too weak, stops the file from loading.
    for (const char *content :
         {R"({"repair_password": "s3cret"})", R"({"repair_password_hash": "s3cret"})", R"({"repair_password_hash": 5})",
          R"({"repair_password_hash": "pbkdf2-sha256$1000$MDEyMzQ1Njc4OWFiY2RlZg==$)"
          R"(VQqjihoujGqcBaJwC+i6uu8YuDWEE93Tkyv0W3XvcXw="})"}) {
        try {
            DeploymentSettings::loadFile(write(content));
            ADD_FAILURE() << content;
        } catch (const DeploymentSettingsError &e) {
            // The error text must not repeat the password, even when the file holds it in clear.
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
    }
}
