/*
 * Runs the payment terminal settings card against simulated terminals: a TCP server on the
 * loopback address and a pseudo-terminal linked into a temporary port folder. Tests type into the
 * card and click its buttons, then compare the notifier state, the visible texts, the settings row
 * and LocalStorage. The fixture inserts the settings row before open() builds a card, and open()
 * waits until the stored values and the port list are loaded. The helpers wait on the Qt event
 * loop, so a terminal that blocks while reading is served from a separate thread.
 */
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"

#include "DB/settings_database.h"
#include "core/network/payment_terminal_connection.h"
#include "core/services/app_helpers.h"
#include "core/storage/card_approval_store.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"
#include "support/environment_scope.h"
#include "support/numbering_test.h"
#include "support/task_values.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <port_path.h>
#include <pty_terminal.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <optional>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using bridge::test::Bytes;
using bridge::test::fromHex;
using bridge::test::PtyTerminal;

namespace {

// A network card terminal on 127.0.0.1: reads the test request and, when told to, approves it.
class LoopbackTerminal {
public:
    // Listening without naming a port lets the system pick a free one, which port() then reports.
    // A request can arrive in several pieces, so they are gathered in m_request and each arrival
    // tries answer(), which does nothing below 19 bytes.
    LoopbackTerminal() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            ++m_connections;
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_request += socket->readAll();
                m_socket = socket;
                if (m_answering)
                    answer();
            });
        });
    }
    int port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }
    bool hasRequest() const { return m_request.size() >= 19; }
    // Switching answers on also replies to a request that is already waiting, because no further
    // readyRead would come to trigger it.
    void setAnswering(bool answering) {
        m_answering = answering;
        if (answering && hasRequest())
            answer();
    }

private:
    void answer() {
        // m_socket is cleared after the reply, so a second call sends nothing until new data sets
        // it again. As a QPointer it also turns null if the socket is destroyed first.
        if (!m_socket || !hasRequest())
            return;
        m_socket->write("Transaction approved");
        m_socket->disconnectFromHost();
        m_socket = nullptr;
    }

    QTcpServer m_server;
    QByteArray m_request;
    QPointer<QTcpSocket> m_socket;
    int m_connections = 0;
    bool m_answering = true;
};

// The card on a register with a settings row, its serial ports in a folder of the test's.
class PaymentTerminalSettingsCardTest : public ScreenTest<NumberingTest> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        sql("INSERT INTO settings (_id, companyName, currencyId) VALUES (1, 'Shop', 1)");
        window.resize(1200, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    PaymentTerminalSettingsCard &open() {
        // The window owns the card and the pointer is overwritten here, so a test that opens a
        // second card deletes the first one beforehand.
        card = new PaymentTerminalSettingsCard(LocalStorage::instance(), &window);
        // heightForWidth gives -1 when a widget's height does not depend on its width; 220 is used
        // then.
        card->resize(1200, card->heightForWidth(1200) > 0 ? card->heightForWidth(1200) : 220);
        card->show();
        EXPECT_TRUE(processEventsUntil([this] { return state().loaded && !state().loadingPorts; }));
        return *card;
    }
    const PaymentTerminalSettingsState &state() const { return card->notifier().state(); }

    static void type(OutlinedBorderTextField *field, const QString &text) {
        // Selecting all and pressing Backspace empties the field, so the new keys replace the old
        // text instead of adding to it, and the widget gets key events as it would from a user.
        field->field()->selectAll();
        QTest::keyClick(field->field(), Qt::Key_Backspace);
        QTest::keyClicks(field->field(), text);
    }
    // Presses "terminal_test" and waits for the outcome.
    void test() {
        QTest::mouseClick(card->testButton(), Qt::LeftButton);
        // The 30 s wait is longer than the 20 s bridge limit and the 5 s reply limit in
        // terminalSetup, so a run that hits either one can still deliver its message. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(processEventsUntil([this] { return !state().testing && state().testMessageKey; }, 30s));
    }
    void save() {
        QTest::mouseClick(card->saveButton(), Qt::LeftButton);
        // Any toast ends the wait, whether the save worked or not, so callers check its text
        // themselves.
        ASSERT_TRUE(processEventsUntil([this] { return !toastText(*card).isEmpty(); }, 10s));
    }
    // A read that gives no value comes back as a default Setting.
    static Setting stored() { return valueOf(SettingsDatabase::instance().readSetting()).value_or(Setting()); }

    // Members are built before SetUp runs and destroyed in reverse order, so the port folder and
    // the terminal limits are in force before a card exists and until window has deleted its card.
    // The folder itself is not created here; tests that link a port make it first.
    EnvironmentScope ports{bridge::portFolderVariable, tempPath(QStringLiteral("ports"))};
    PaymentTerminalSetupScope terminalSetup{{.programFolder = QStringLiteral(TALLYRA_POS_FOLDER),
                                             .bridgeLimit = 20s,
                                             .replyLimit = 5s,
                                             .replyPause = 300ms}};
    QWidget window;
    // Turns null when the card is deleted, be it by a test or by its parent window.
    QPointer<PaymentTerminalSettingsCard> card;
};

TEST_F(PaymentTerminalSettingsCardTest, startsFromTheDefaultsWithoutStoredValues) {
    open();
    EXPECT_FALSE(card->enabledSwitch()->isChecked());
    EXPECT_EQ(card->connectionChooser()->currentData().toString(), QStringLiteral("network"));
    EXPECT_EQ(card->portField()->text(), QStringLiteral("6100"));
    EXPECT_TRUE(card->hostField()->isVisibleTo(card));
    EXPECT_FALSE(card->serialPortField()->isVisibleTo(card));
    // With no port listed and none typed, the chooser stands on no entry, which Qt reports as -1.
    EXPECT_EQ(card->serialPortChooser()->currentIndex(), -1);
}

TEST_F(PaymentTerminalSettingsCardTest, aTypedSerialPortGoesFirstAndTheTestReachesIt) {
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("ports"))));
    PtyTerminal terminal;
    terminal.linkAs(tempPath(QStringLiteral("ports/COM3")).toStdString());
    open();
    // Entry 1 switches from the default network connection to serial, which brings the serial
    // fields into view.
    ASSERT_TRUE(chooseItem(*card->connectionChooser(), 1));
    EXPECT_TRUE(card->serialPortField()->isVisibleTo(card));
    EXPECT_EQ(state().portList, QStringList{QStringLiteral("COM3")});

    type(card->serialPortField(), QStringLiteral("COM12"));
    // COM12 has no link in the folder yet, so the refresh can take it only from the text field:
    // the list grows from COM3 alone to COM12, COM3.
    QTest::mouseClick(card->refreshPortsButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return state().portList.size() == 2 && !state().loadingPorts; }));
    EXPECT_EQ(state().portList, (QStringList{QStringLiteral("COM12"), QStringLiteral("COM3")}));
    EXPECT_EQ(card->serialPortChooser()->currentText(), QStringLiteral("COM12")) << "and it is the chosen one";

    // COM12 now leads to the terminal: the test uses the name on screen, unsaved.
    terminal.linkAs(tempPath(QStringLiteral("ports/COM12")).toStdString());
    // receive blocks, so it runs on its own thread while test() keeps the card's events going. The
    // reply is sent only after all 36 bytes have come in. The thread uses terminal by reference
    // and must be joined before the test ends.
    std::thread answering([&terminal] {
        if (terminal.receive(36, 20s).size() == 36)
            terminal.send(fromHex("01 00 02 45 41 06"));
    });
    test();
    answering.join();
    EXPECT_TRUE(state().testOk);
    EXPECT_EQ(card->testMessage()->text(), localized("terminal_test_amount_ok"));
    EXPECT_TRUE(stored().paymentTerminalUsbPort.value_or(QString()).isEmpty()) << "nothing stored before save";

    // Choosing a listed name replaces the typed one.
    ASSERT_TRUE(chooseItem(*card->serialPortChooser(), 1));
    EXPECT_EQ(card->serialPortField()->text(), QStringLiteral("COM3"));
}

TEST_F(PaymentTerminalSettingsCardTest, aNetworkTestUsesTheHostOnScreen) {
    LoopbackTerminal terminal;
    open();
    // Neither value is saved, so a successful test shows that the card takes them from the screen.
    // The stored row is read at the end to confirm that it still holds no host.
    type(card->hostField(), QStringLiteral("127.0.0.1"));
    type(card->portField(), QString::number(terminal.port()));
    test();
    EXPECT_TRUE(state().testOk) << state().testMessageKey.value_or("").toStdString();
    EXPECT_EQ(card->testMessage()->text(), localized("terminal_test_amount_ok"));
    // The terminal's own words appear in the tooltip, apart from the translated message.
    EXPECT_EQ(card->testDetail()->toolTip(), QStringLiteral("Transaction approved"));
    EXPECT_EQ(stored().paymentTerminalHost.value_or(QString()), QString()) << "the stored host is unchanged";
}

TEST_F(PaymentTerminalSettingsCardTest, anOutOfRangePortFailsTheTestAndIsSavedClamped) {
    open();
    type(card->hostField(), QStringLiteral(" 10.0.0.9 "));
    // 70000 lies above 65535, the highest TCP port. The test refuses it with its own message,
    // while a save stores the nearest allowed value, 65535, and drops the spaces around the host.
    type(card->portField(), QStringLiteral("70000"));
    test();
    EXPECT_FALSE(state().testOk);
    EXPECT_EQ(card->testMessage()->text(), localized("terminal_test_invalid_port"));

    QTest::mouseClick(card->enabledSwitch(), Qt::LeftButton);
    save();
    EXPECT_EQ(toastText(*card), localized("saved"));
    const Setting settings = stored();
    EXPECT_EQ(settings.paymentTerminalPort, 65535);
    EXPECT_EQ(settings.paymentTerminalHost, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(settings.paymentTerminalEnabled, 1);
    // The settings held in memory are checked apart from the row, since a save that wrote only the
    // database would leave them old.
    ASSERT_TRUE(LocalStorage::instance().getSettingsList());
    EXPECT_EQ(LocalStorage::instance().getSettingsList()->paymentTerminalPort, 65535)
        << "the next checkout reads the new values";

    // A new card reads the stored values back.
    delete card;
    open();
    EXPECT_TRUE(card->enabledSwitch()->isChecked());
    EXPECT_EQ(card->portField()->text(), QStringLiteral("65535"));
    EXPECT_EQ(card->hostField()->text(), QStringLiteral("10.0.0.9"));
}

TEST_F(PaymentTerminalSettingsCardTest, aStoredPortTheMachineNoLongerListsStaysFirstAndChosen) {
    // The port folder is not created in this test, so COM9 can come only from the stored settings.
    // The row is copied into LocalStorage as well, because that is the object the card is given.
    valueOf(SettingsDatabase::instance().updatePaymentTerminalSettings({.connection = QStringLiteral("network"),
                                                                        .enabled = 0,
                                                                        .host = {},
                                                                        .port = 6100,
                                                                        .usbPort = QStringLiteral("COM9")}));
    LocalStorage::instance().setSettingsList(stored());
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        open();
        EXPECT_EQ(state().portList, QStringList{QStringLiteral("COM9")});
        ASSERT_TRUE(chooseItem(*card->connectionChooser(), 1));
        EXPECT_EQ(card->serialPortField()->text(), QStringLiteral("COM9"));
        EXPECT_EQ(card->serialPortChooser()->currentText(), QStringLiteral("COM9"));
        processEventsFor(50ms);
        saveScreenshot(*card, QStringLiteral("terminal_card_serial_%1").arg(QLatin1String(locale)));
        delete card;
    }
}

TEST_F(PaymentTerminalSettingsCardTest, thePortChooserSaysWhatItsListHolds) {
    // What the chooser shows in its field: the entry it stands on, else its hint.
    const auto said = [this] {
        const QComboBox &chooser = *card->serialPortChooser();
        return (chooser.currentIndex() >= 0 ? chooser.currentText() : chooser.placeholderText()).toStdString();
    };
    const auto hint = [](const char *key) { return localized(key).toStdString(); };
    const auto listed = [this] {
        QStringList items;
        for (int i = 0; i < card->serialPortChooser()->count(); ++i)
            items << card->serialPortChooser()->itemText(i);
        return items;
    };
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("ports"))));
    std::optional<PtyTerminal> terminal;
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        useLocale(QString::fromLatin1(locale));
        // On the second round the terminal and its link are left over from the first; both go, so
        // that the card again opens with no port. On the first round neither step has anything to
        // remove.
        terminal.reset();
        QFile::remove(tempPath(QStringLiteral("ports/COM3")));
        open();
        ASSERT_TRUE(chooseItem(*card->connectionChooser(), 1));
        EXPECT_TRUE(listed().isEmpty());
        EXPECT_EQ(said(), hint("terminal_no_usb")) << "no port on this machine";

        // The terminal is plugged in: the list holds its port, and the chooser does not say there is none.
        terminal.emplace();
        terminal->linkAs(tempPath(QStringLiteral("ports/COM3")).toStdString());
        QTest::mouseClick(card->refreshPortsButton(), Qt::LeftButton);
        // The list is waited for first, since loadingPorts on its own could still be false from
        // the earlier load.
        ASSERT_TRUE(processEventsUntil([&] { return listed() == QStringList{QStringLiteral("COM3")}; }));
        ASSERT_TRUE(processEventsUntil([this] { return !state().loadingPorts; }));
        // One port is listed but the text field is empty, so nothing is chosen for the user and
        // the hint changes from no port to choosing one.
        EXPECT_EQ(said(), hint("terminal_choose_port"));
        processEventsFor(50ms);
        saveScreenshot(*card, QStringLiteral("terminal_card_port_to_choose_%1").arg(QLatin1String(locale)));

        // The port typed as the README says is the listed one: the chooser shows it, before and after the save.
        type(card->serialPortField(), QStringLiteral("COM3"));
        EXPECT_EQ(said(), "COM3");
        save();
        EXPECT_EQ(stored().paymentTerminalUsbPort, QStringLiteral("COM3"));
        EXPECT_EQ(said(), "COM3");
        processEventsFor(50ms);
        saveScreenshot(*card, QStringLiteral("terminal_card_listed_port_%1").arg(QLatin1String(locale)));

        // A typed name the list does not hold is not shown as chosen either.
        type(card->serialPortField(), QStringLiteral("COM7"));
        EXPECT_EQ(said(), hint("terminal_choose_port"));
        EXPECT_EQ(listed(), QStringList{QStringLiteral("COM3")});

        delete card;
        // The save above stored COM3, and a stored port is listed even when the machine has none.
        // Clearing it in the row and in LocalStorage lets the next language start from an empty
        // list.
        valueOf(SettingsDatabase::instance().updatePaymentTerminalSettings(
            {.connection = QStringLiteral("network"), .enabled = 0, .host = {}, .port = 6100, .usbPort = {}}));
        LocalStorage::instance().setSettingsList(stored());
    }
}

TEST_F(PaymentTerminalSettingsCardTest, whileATestRunsNeitherButtonReacts) {
    LoopbackTerminal terminal;
    // Holding the reply back keeps the test running while the clicks below are made.
    terminal.setAnswering(false);
    open();
    type(card->hostField(), QStringLiteral("127.0.0.1"));
    type(card->portField(), QString::number(terminal.port()));
    QTest::mouseClick(card->testButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&terminal] { return terminal.hasRequest(); }));
    EXPECT_TRUE(card->testButton()->isLoading());
    QTest::mouseClick(card->testButton(), Qt::LeftButton);
    QTest::mouseClick(card->saveButton(), Qt::LeftButton);
    // Gives an unwanted second connection or save time to show up before the counts are read.
    processEventsFor(100ms);
    EXPECT_EQ(terminal.connections(), 1);
    EXPECT_FALSE(state().saving);
    EXPECT_EQ(stored().paymentTerminalPort, 6100) << "no save while the test runs";

    // This call answers the held request itself, which lets the first run end in success.
    terminal.setAnswering(true);
    ASSERT_TRUE(processEventsUntil([this] { return !state().testing; }, 10s));
    EXPECT_TRUE(state().testOk);
}

// A result frame names no request: while the terminal may still answer a card charge (its outcome is not known, or
// it was taken off the record in the last minutes), its late approval would be read as the test's answer. The test
// sends nothing then and says which charge holds the terminal, and until when.
TEST_F(PaymentTerminalSettingsCardTest, noTestGoesToTheTerminalWhileAChargesAnswerMayStillCome) {
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("ports"))));
    PtyTerminal terminal;
    terminal.linkAs(tempPath(QStringLiteral("ports/COM3")).toStdString());
    LocalStorage &storage = LocalStorage::instance();
    QStringList toasts;
    // toasts is declared before the scope whose function refers to it, so it outlives that
    // function.
    const ToastFunctionScope toastScope{[&toasts](QWidget *, const QString &message, ToastKind) { toasts << message; }};
    // 100 s leaves room for the four rounds, in each of which the terminal thread waits up to 2 s,
    // so the quiet time should still be running when the last one starts. The message shows local
    // time, hence the conversion below.
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(100);
    const QString time = AppHelpers::isolateLeftToRight(until.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    struct Case {
        const char *name;
        std::function<void()> leave;
        // A function rather than a string, because the text has to be looked up after useLocale
        // has set the round's language.
        std::function<QString()> said;
    };
    const Case cases[] = {
        {"a charge with no known outcome in cart 2",
         [&storage] {
             CardApprovalStore(storage.preferences())
                 .record({QStringLiteral("1118"), 7.5, QString(), QStringLiteral("1118"),
                          QStringLiteral("2025-06-01 10:00:00"), true});
             BagData held = LocalStorage::emptyBag();
             // The bag counts from 0 and the message from 1, so index 1 is announced as cart 2.
             held.index = 1;
             held.card_charge_ref = QStringLiteral("1118");
             storage.setBags({LocalStorage::emptyBag(), held});
         },
         [] {
             return localized("terminal_test_charge_pending")
                 .arg(AppHelpers::formatCurrency(7.5), AppHelpers::isolateLeftToRight(QStringLiteral("1118")),
                      QStringLiteral("2"));
         }},
        {"a charge taken off a minute ago",
         [&storage, until] {
             // The first case's charge is removed from the bags and from the preferences, which
             // leaves the taken-off charge as the reason to hold the test.
             storage.setBags({LocalStorage::emptyBag()});
             storage.preferences()->remove(CardApprovalStore::key);
             CardApprovalStore(storage.preferences()).keepTakenOff({QStringLiteral("1119"), 8.75, until});
         },
         [time] {
             return localized("terminal_test_charge_quiet")
                 .arg(AppHelpers::formatCurrency(8.75), AppHelpers::isolateLeftToRight(QStringLiteral("1119")), time);
         }},
    };
    for (const Case &c : cases)
        for (const char *locale : {"en", "ar"}) {
            SCOPED_TRACE(std::string(c.name) + " " + locale);
            useLocale(QString::fromLatin1(locale));
            c.leave();
            open();
            ASSERT_TRUE(chooseItem(*card->connectionChooser(), 1));
            type(card->serialPortField(), QStringLiteral("COM3"));
            Bytes request;
            std::thread answering([&terminal, &request] {
                // No bytes are expected, so receive should run out its 2 s and return empty. The
                // approval is then sent regardless, to check that a stray answer does not turn the
                // held test into a success.
                request = terminal.receive(36, 2s);
                terminal.send(fromHex("01 00 02 45 41 06"));
            });
            // Toasts from opening the card are dropped, so only those of the test itself are
            // searched.
            toasts.clear();
            test();
            answering.join();
            EXPECT_TRUE(request.empty()) << "nothing reached the terminal";
            EXPECT_FALSE(state().testOk);
            EXPECT_EQ(card->testMessage()->text(), localized("terminal_test_held"));
            EXPECT_TRUE(toasts.contains(c.said())) << toasts.join(QLatin1Char('|')).toStdString();
            // &c - cases is the position of the case in the array, 0 or 1, and keeps the
            // screenshot names of the two cases apart.
            saveScreenshot(*card, QStringLiteral("terminal_card_test_held_%1_%2").arg(&c - cases).arg(locale));
            delete card;
            // Whatever the terminal sent meanwhile is not the next case's answer.
            terminal.receive(64, 100ms);
        }
}

TEST_F(PaymentTerminalSettingsCardTest, aSaveWithoutASettingsRowSaysSo) {
    // SetUp inserted this row, and without it a save has nothing to update. The card must still
    // open, and the save must end with an error toast and saving back at false instead of hanging.
    sql("DELETE FROM settings");
    open();
    save();
    EXPECT_EQ(toastText(*card), localized("settings_not_saved"));
    EXPECT_FALSE(state().saving);
}

} // namespace
