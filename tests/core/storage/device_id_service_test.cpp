/*
 * Checks how the register gets its device id, from the raw adapter listing up to the stored
 * copies. One group tests the choice of a MAC address from text and from adapter records, another
 * runs a shell script under the name getmac, and a third resolves ids from sources given as
 * lambdas, with secrets in memory and preferences in a temporary folder. Together the resolve
 * tests fix the order: MAC address, stored unique id, system id, secret store, deviceId
 * preference, and last a new random UUID. A resolved id is written to all of its places and also
 * kept in a static value, which the fixture forgets around each test.
 */
#include "core/storage/device_id_service.h"

#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/task_values.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <signal.h>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::TempDirTest;
using tallyra::test::valueOf;

namespace {

// `getmac /v /fo csv /nh` as a Windows 11 PC with Wi-Fi, Ethernet, Bluetooth, VirtualBox and Hyper-V prints it.
const char *capturedGetmac =
    "\"Wi-Fi\",\"Intel(R) Wi-Fi 6 AX201 160MHz\",\"00-0A-2B-3C-4D-5E\",\"\\Device\\Tcpip_{3F2A}\"\r\n"
    "\"Bluetooth Network Connection\",\"Bluetooth Device (Personal Area Network)\",\"00-01-02-03-04-05\","
    "\"Media disconnected\"\r\n"
    "\"Ethernet\",\"Intel(R) Ethernet Connection (7) I219-V\",\"00-1a-2b-3c-4d-5e\",\"\\Device\\Tcpip_{8C1D}\"\r\n"
    "\"VirtualBox Host-Only Network\",\"VirtualBox Host-Only Ethernet Adapter\",\"0A-00-27-00-00-0C\","
    "\"\\Device\\Tcpip_{11AB}\"\r\n"
    "\"Local Area Connection* 1\",\"Microsoft Wi-Fi Direct Virtual Adapter\",\"02-0A-2B-3C-4D-5E\","
    "\"Media disconnected\"\r\n"
    "\"vEthernet (Default Switch)\",\"Hyper-V Virtual Ethernet Adapter\",\"00-15-5D-00-00-01\","
    "\"\\Device\\Tcpip_{77EE}\"\r\n"
    "\"Ethernet 2\",\"Realtek USB GbE Family Controller\",\"N/A\",\"Hardware not present\"\r\n"
    "\"Ethernet 3\",\"Realtek PCIe GbE Family Controller\",\"00-00-00-00-00-00\",\"Media disconnected\"\r\n";

// Builds one row of the listing. The last column is the same for all rows, so a case differs only
// by connection, adapter and address.
QString row(const char *connection, const char *adapter, const char *mac) {
    return QStringLiteral("\"%1\",\"%2\",\"%3\",\"\\Device\\Tcpip_{X}\"\r\n")
        .arg(QLatin1String(connection), QLatin1String(adapter), QLatin1String(mac));
}

TEST(DeviceIdMac, theWiredAdapterWinsAndVirtualOnesAreNeverChosen) {
    // The Wi-Fi address 00-0A-… and the Hyper-V address 00-15-… both sort below the expected one,
    // so taking the lowest address alone would fail here. Ethernet 2 has no address and Ethernet 3
    // only zeros, which leaves Ethernet, whose lowercase letters come back as capitals.
    EXPECT_EQ(DeviceIdService::pickWindowsMac(QString::fromLatin1(capturedGetmac)),
              QStringLiteral("00-1A-2B-3C-4D-5E"));
    struct Case {
        const char *name;
        QString output;
        std::optional<QString> mac;
    };
    // The skipped rows fail for different reasons: a Bluetooth device, a TAP adapter, and a wired
    // name with the broadcast address. Colons and small letters are turned into dashes and
    // capitals, and an address of five pairs is dropped, not padded.
    const Case cases[] = {
        {"wired beats a wireless adapter with a lower MAC, in either order",
         row("Wi-Fi", "Wireless", "00-00-00-00-00-01") + row("Ethernet", "Intel", "00-1A-2B-3C-4D-5E"),
         QStringLiteral("00-1A-2B-3C-4D-5E")},
        {"two wired adapters: the lower MAC",
         row("Ethernet 2", "Intel", "00-1A-2B-3C-4D-5F") + row("Ethernet", "Intel", "00-1A-2B-3C-4D-5E"),
         QStringLiteral("00-1A-2B-3C-4D-5E")},
        {"wireless beats other adapters",
         row("Cellular", "Modem", "00-00-00-00-00-02") + row("WLAN", "x", "11-11-11-11-11-11"),
         QStringLiteral("11-11-11-11-11-11")},
        {"an unnamed kind still counts", row("Cellular", "Modem", "aa:bb:cc:dd:ee:ff"),
         QStringLiteral("AA-BB-CC-DD-EE-FF")},
        {"only skipped adapters",
         row("Bluetooth Network Connection", "Bluetooth Device", "00-01-02-03-04-05") +
             row("VPN", "TAP-Windows Adapter", "00-FF-12-34-56-78") + row("Ethernet", "x", "FF-FF-FF-FF-FF-FF"),
         std::nullopt},
        {"no rows", QStringLiteral("ERROR: no adapters\r\n"), std::nullopt},
        {"a short address", row("Ethernet", "x", "00-1A-2B-3C-4D"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeviceIdService::pickWindowsMac(c.output), c.mac) << c.name;
}

TEST(DeviceIdMac, adaptersDescribedByKindRankWiredBeforeWirelessBeforeOthers) {
    using Kind = NetworkAdapter::Kind;
    // bluetooth0 is marked as wired and has a lower address than enp3s0, yet it must lose, so the
    // name counts as well as the kind. The zero address of eno1 would win as the lowest if it were
    // not ruled out.
    const std::vector<NetworkAdapter> adapters = {
        {QStringLiteral("wlp2s0"), QStringLiteral("00:00:00:00:00:01"), Kind::Wireless},
        {QStringLiteral("docker0"), QStringLiteral("00:00:00:00:00:02"), Kind::Virtual},
        {QStringLiteral("lo"), QStringLiteral("00:00:00:00:00:03"), Kind::Loopback},
        {QStringLiteral("enp3s0"), QStringLiteral("00:1a:2b:3c:4d:5e"), Kind::Wired},
        {QStringLiteral("bluetooth0"), QStringLiteral("00:00:00:00:00:04"), Kind::Wired},
        {QStringLiteral("eno1"), QStringLiteral("00:00:00:00:00:00"), Kind::Wired},
    };
    EXPECT_EQ(DeviceIdService::pickAdapterMac(adapters), QStringLiteral("00-1A-2B-3C-4D-5E"));
    EXPECT_EQ(DeviceIdService::pickAdapterMac({adapters[0], adapters[1]}), QStringLiteral("00-00-00-00-00-01"));
    // A virtual adapter, the loopback and the Bluetooth device leave no candidate, which gives an
    // empty result.
    EXPECT_EQ(DeviceIdService::pickAdapterMac({adapters[1], adapters[2], adapters[4]}), std::nullopt);
    // The machine's own adapters go through the same choice without trouble.
    const auto own = DeviceIdService::pickAdapterMac(DeviceIdService::systemAdapters());
    // A machine without a usable adapter passes as well. Otherwise the text has six pairs of
    // digits and five dashes: 6 * 2 + 5 = 17 characters.
    if (own) {
        EXPECT_EQ(own->size(), 17);
    }
}

// A stand-in `getmac` on PATH.
class GetmacProgramTest : public TempDirTest {
protected:
    void SetUp() override {
        m_path = qgetenv("PATH");
        // Only the temporary folder is searched, so a getmac installed on the machine is not
        // found. The scripts therefore call cat and sleep by their full paths.
        qputenv("PATH", tempPath().toUtf8());
    }
    // The environment belongs to the whole process, so later tests would otherwise run with the
    // narrowed PATH.
    void TearDown() override { qputenv("PATH", m_path); }

    // Opening for writing truncates the file, so a second call in the same test replaces the
    // earlier script.
    void install(const QByteArray &script) {
        QFile file(tempPath(QStringLiteral("getmac")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        // Without the execute permission the program could not start, and the failing and hanging
        // cases would merely repeat the missing one.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    static std::optional<QString> run() {
        // The hanging script sleeps for 30 seconds, far beyond these 700 milliseconds, so that
        // case depends on the time limit.
        auto outcome =
            runTask(DeviceIdService::windowsMacAddress(QStringLiteral("getmac"), std::chrono::milliseconds(700)));
        // Having no MAC is an ordinary empty value; a task that ends in an error fails the test.
        EXPECT_TRUE(outcome.ok());
        return outcome.ok() ? *outcome.value : std::nullopt;
    }

    QByteArray m_path;
};

TEST_F(GetmacProgramTest, readsTheListingOfGetmac) {
    QFile listing(tempPath(QStringLiteral("listing.csv")));
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    listing.write(capturedGetmac);
    listing.close();
    // The script exits with 7 unless its arguments are exactly these, so a changed command line
    // shows up as a missing MAC.
    install("[ \"$*\" = \"/v /fo csv /nh\" ] || exit 7\nexec /bin/cat '" +
            tempPath(QStringLiteral("listing.csv")).toUtf8() + "'\n");
    EXPECT_EQ(run(), QStringLiteral("00-1A-2B-3C-4D-5E"));
}

TEST_F(GetmacProgramTest, aMissingFailingOrHangingGetmacGivesNoMac) {
    EXPECT_EQ(run(), std::nullopt); // missing
    // Prints a valid wired row and then exits with 1: output from a failed run must not be used.
    install("echo '\"Ethernet\",\"x\",\"00-1A-2B-3C-4D-5E\",\"y\"'\nexit 1\n");
    EXPECT_EQ(run(), std::nullopt);
    // exec keeps the shell's process id, so the number written to the file is that of the sleeping
    // program itself.
    install("echo $$ > '" + tempPath(QStringLiteral("pid")).toUtf8() + "'\nexec /bin/sleep 30\n");
    EXPECT_EQ(run(), std::nullopt);
    // The hanging program is killed and reaped once it is gone, not left behind as a zombie.
    QFile pidFile(tempPath(QStringLiteral("pid")));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // An unreadable number becomes 0, and kill() with 0 addresses the test's own process group, so
    // the wait below would then watch the wrong processes.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists,
    // so ESRCH appears only after the program has been reaped; events are processed meanwhile so
    // that this can happen.
    EXPECT_TRUE(tallyra::test::processEventsUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
}

// The value is taken by copy, so the coroutine owns it even when the caller's variable is gone
// before the task is awaited.
QCoro::Task<std::optional<QString>> give(std::optional<QString> value) {
    co_return value;
}

QCoro::Task<std::optional<QString>> failWith(QString message) {
    throw std::runtime_error(message.toStdString());
    // Not reached, but it makes the function a coroutine. Without it the exception would leave at
    // the call itself and not through the awaited task.
    co_return std::nullopt;
}

// The lambdas hold copies and start a new task on each call, so they can outlive this function and
// be called repeatedly.
DeviceIdService::Sources sources(std::optional<QString> mac, std::optional<QString> system) {
    return {[mac] { return give(mac); }, [system] { return give(system); }};
}

class DeviceIdResolveTest : public TempDirTest {
protected:
    void SetUp() override { DeviceIdService::forgetResolvedId(); }
    void TearDown() override { DeviceIdService::forgetResolvedId(); }

    // Makes a new service over the same stores each time, much like a restart. The static resolved
    // id stays, so a test that needs a true new start forgets it first.
    QString resolve(DeviceIdService::Sources from) {
        DeviceIdService service(m_prefs, m_secrets, std::move(from));
        return valueOf(service.resolve());
    }

    // A resolve has to leave the same id in both preferences, the secret store and the static
    // value. A missing secret makes at() throw.
    void expectStoredEverywhere(const QString &id) {
        EXPECT_EQ(m_prefs->getText(PreferenceKeys::uniqueDeviceId), id);
        EXPECT_EQ(m_prefs->getText(PreferenceKeys::deviceId), id);
        EXPECT_EQ(m_secrets->values().at(DeviceIdService::secretKey), id);
        EXPECT_EQ(DeviceIdService::resolvedId(), id);
    }

    // Both stores are held by shared pointers, so a test can replace one with an empty or reloaded
    // store in the middle of its run.
    std::shared_ptr<KeyValueStore> m_prefs = std::make_shared<KeyValueStore>(tempPath());
    std::shared_ptr<MemorySecretStore> m_secrets = std::make_shared<MemorySecretStore>();
};

TEST_F(DeviceIdResolveTest, theMacAddressComesFirst) {
    m_prefs->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("stored-id-1"));
    EXPECT_EQ(resolve(sources(QStringLiteral("00-1A-2B-3C-4D-5E"), QStringLiteral("{sys-id-1}"))),
              QStringLiteral("00-1A-2B-3C-4D-5E"));
    // The older stored-id-1 is overwritten by the MAC address, not merely passed over.
    expectStoredEverywhere(QStringLiteral("00-1A-2B-3C-4D-5E"));
}

TEST_F(DeviceIdResolveTest, withoutAMacTheStoredIdThenTheSystemIdIsUsed) {
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> system;
        QString expected;
    };
    // Six characters are the shortest valid id, so abc is refused just like the placeholders. The
    // system id loses its braces and blanks before it is compared and stored.
    const Case cases[] = {
        {"a stored id", QStringLiteral("stored-id-1"), QStringLiteral("{sys-id-1}"), QStringLiteral("stored-id-1")},
        {"a placeholder is ignored", QStringLiteral("No ID"), QStringLiteral("{abc-123}"), QStringLiteral("abc-123")},
        {"any letter case", QStringLiteral(" no id available"), QStringLiteral("{abc-123}"), QStringLiteral("abc-123")},
        {"too short", QStringLiteral("abc"), QStringLiteral("{abc-123}"), QStringLiteral("abc-123")},
        {"none stored", std::nullopt, QStringLiteral(" {abc-123} "), QStringLiteral("abc-123")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has stored its id here, and it would win in the next one. Its copies in
        // the secret store stay: the second case finds stored-id-1 there and still expects
        // abc-123, which shows that the system id comes first.
        m_prefs->remove(PreferenceKeys::uniqueDeviceId);
        if (c.stored)
            m_prefs->setText(PreferenceKeys::uniqueDeviceId, *c.stored);
        EXPECT_EQ(resolve(sources(std::nullopt, c.system)), c.expected);
        expectStoredEverywhere(c.expected);
    }
}

TEST_F(DeviceIdResolveTest, theInstallationIdIsFoundInTheSecretStoreThenThePreferences) {
    m_secrets->write(DeviceIdService::secretKey, QStringLiteral("secret-id-9"));
    m_prefs->setText(PreferenceKeys::deviceId, QStringLiteral("prefs-id-8"));
    EXPECT_EQ(resolve(sources(std::nullopt, std::nullopt)), QStringLiteral("secret-id-9"));
    expectStoredEverywhere(QStringLiteral("secret-id-9"));

    // The first resolve copied secret-id-9 to all places, so each copy is forgotten, removed or
    // replaced until only the deviceId preference is left to answer.
    DeviceIdService::forgetResolvedId();
    m_secrets = std::make_shared<MemorySecretStore>();
    m_prefs->remove(PreferenceKeys::uniqueDeviceId);
    m_prefs->setText(PreferenceKeys::deviceId, QStringLiteral("prefs-id-8"));
    // The system id is a placeholder here and must count as none, or it would win over the
    // preference.
    EXPECT_EQ(resolve(sources(std::nullopt, QStringLiteral("no id"))), QStringLiteral("prefs-id-8"));
    expectStoredEverywhere(QStringLiteral("prefs-id-8"));
}

TEST_F(DeviceIdResolveTest, withNothingAnywhereANewRandomIdIsMadeAndFoundAgainOnTheNextStart) {
    // A MAC source that throws counts as having no MAC, so the resolve goes on. A throwing system
    // id source is treated differently and ends it.
    const DeviceIdService::Sources noHardwareId{[] { return failWith(QStringLiteral("getmac broke")); },
                                                [] { return give(std::nullopt); }};
    const QString id = resolve(noHardwareId);
    // Text that is not a UUID gives a null QUuid, so the next check also covers the format.
    const QUuid uuid(id);
    EXPECT_FALSE(uuid.isNull());
    EXPECT_EQ(uuid.version(), QUuid::Random);
    EXPECT_EQ(id, id.toLower());
    expectStoredEverywhere(id);

    DeviceIdService::forgetResolvedId();
    m_secrets = std::make_shared<MemorySecretStore>();
    // The preferences must reach the disk before a new store is opened over the same folder. With
    // the secret store emptied as well, the id can only come from that file.
    m_prefs->flush();
    m_prefs = std::make_shared<KeyValueStore>(tempPath());
    EXPECT_EQ(resolve(sources(std::nullopt, std::nullopt)), id);
}

// The secret store may hold the id the server knows this register by: neither a new id nor an older copy
// from the preferences takes its place while it cannot be read.
TEST_F(DeviceIdResolveTest, anUnreadableSecretStoreFailsTheResolveWhenItIsNeeded) {
    // The placeholder would lead on to a new random id and prefs-id-8 is a valid older copy, so
    // both ways past the unreadable store are tried.
    for (const char *deviceIdPreference : {"No ID", "prefs-id-8"}) {
        SCOPED_TRACE(deviceIdPreference);
        DeviceIdService::forgetResolvedId();
        m_secrets = std::make_shared<MemorySecretStore>();
        // The first round ends with secret-id-9 stored in this preference. Left there, it would
        // answer in the second round before the secret store was needed.
        m_prefs->remove(PreferenceKeys::uniqueDeviceId);
        m_secrets->write(DeviceIdService::secretKey, QStringLiteral("secret-id-9"));
        // The secret is written while the store can still be reached, so the last step of the
        // round can find it again.
        m_secrets->setReachable(false);
        m_prefs->setText(PreferenceKeys::deviceId, QString::fromUtf8(deviceIdPreference));
        DeviceIdService service(m_prefs, m_secrets, sources(std::nullopt, std::nullopt));
        const auto failed = runTask(service.resolve());
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error->find("secret store"), std::string::npos) << *failed.error;
        EXPECT_NE(failed.error->find("pos_device_id_v3"), std::string::npos) << *failed.error;
        // Nothing was stored, and the next start still finds the id the server knows.
        EXPECT_EQ(m_prefs->getText(PreferenceKeys::uniqueDeviceId), std::nullopt);
        EXPECT_EQ(m_prefs->getText(PreferenceKeys::deviceId), QString::fromUtf8(deviceIdPreference));
        EXPECT_EQ(DeviceIdService::resolvedId(), std::nullopt);
        m_secrets->setReachable(true);
        EXPECT_EQ(resolve(sources(std::nullopt, std::nullopt)), QStringLiteral("secret-id-9"));
    }
}

TEST_F(DeviceIdResolveTest, aSystemDeviceIdThatCannotBeReadFailsTheResolveWhenItIsNeeded) {
    // The MAC source answers with nothing and does not fail, so the resolve moves on to the system
    // id.
    const DeviceIdService::Sources brokenSystemId{[] { return give(std::nullopt); },
                                                  [] { return failWith(QStringLiteral("registry access denied")); }};
    {
        DeviceIdService service(m_prefs, m_secrets, brokenSystemId);
        const auto failed = runTask(service.resolve());
        ASSERT_FALSE(failed.ok());
        EXPECT_NE(failed.error->find("the system's device id could not be read: registry access denied"),
                  std::string::npos)
            << *failed.error;
        EXPECT_EQ(m_prefs->getText(PreferenceKeys::uniqueDeviceId), std::nullopt);
        EXPECT_EQ(m_prefs->getText(PreferenceKeys::deviceId), std::nullopt);
        // After the failure no random id may have been made and stored, because it would then be
        // found on the next start.
        EXPECT_TRUE(m_secrets->values().empty());
        EXPECT_EQ(DeviceIdService::resolvedId(), std::nullopt);
    }
    // A MAC address or a stored id comes first: the system's id is then not read at all.
    m_prefs->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("stored-id-1"));
    EXPECT_EQ(resolve(brokenSystemId), QStringLiteral("stored-id-1"));
    // With the stored id gone, a resolve that passed over the MAC address would reach the broken
    // system source and fail.
    m_prefs->remove(PreferenceKeys::uniqueDeviceId);
    EXPECT_EQ(resolve({[] { return give(QStringLiteral("00-1A-2B-3C-4D-5E")); }, brokenSystemId.systemDeviceId}),
              QStringLiteral("00-1A-2B-3C-4D-5E"));
}

TEST(DeviceIdNormalize, removesBracesAndSurroundingBlanks) {
    EXPECT_EQ(DeviceIdService::normalize(QStringLiteral(" {abc-123} ")), QStringLiteral("abc-123"));
    // Braces are removed wherever they stand, not only at the ends.
    EXPECT_EQ(DeviceIdService::normalize(QStringLiteral("a{b}c")), QStringLiteral("abc"));
    // Five characters are too few and six are enough. The padded placeholder is nine characters
    // long, so its blanks must not help it pass the length rule.
    EXPECT_FALSE(DeviceIdService::isValid(QStringLiteral("abcde")));
    EXPECT_TRUE(DeviceIdService::isValid(QStringLiteral("abcdef")));
    EXPECT_FALSE(DeviceIdService::isValid(QStringLiteral("  NO ID  ")));
}

} // namespace
