#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"

#include "core/storage/localization.h"
#include "core/storage/sync_log_store.h"
#include "presentation/components/login_button.h"

#include "support/numbering_test.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class SyncLogDialogTest : public ScreenTest<NumberingTest> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        password.set(PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations));
        // Branch 3, device 12 and user 7 number invoices "3127" + sequence.
        cacheSettings(3, 12);
        window.resize(1280, 760);
        window.show();
    }
    static void record(const char *number, const char *status, const char *type = "invoice", const char *message = "") {
        SyncLogStore::Entry entry;
        entry.endpoint = QStringLiteral("/api/sell");
        entry.refNo = QString::fromLatin1(number);
        entry.status = QString::fromLatin1(status);
        entry.syncType = QString::fromLatin1(type);
        entry.message = QString::fromUtf8(message);
        entry.request = Json{{"ref_no", number}};
        entry.response = Json{{"message", message}};
        ASSERT_TRUE(runTask(SyncLogStore::record(entry)).ok());
    }

    SyncLogDialog &open() {
        dialog = showSyncLogDialog(&window);
        content = dialog->findChild<SyncLogDialog *>();
        EXPECT_TRUE(processEventsUntil([this] { return !content->isLoading(); }));
        QObject::connect(content, &SyncLogDialog::dialogOpened, content, [this](QWidget *opened) { inner = opened; });
        return *content;
    }
    template <typename T>
    T *innerChild(const char *name) {
        EXPECT_TRUE(
            processEventsUntil([this, name] { return inner && inner->findChild<T *>(QString::fromLatin1(name)); }));
        return inner ? inner->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // The question opened over the log by the repair (the password prompt goes through `inner`).
    LoginButton *questionButton(const char *dialogName, const char *button) {
        LoginButton *found = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            for (QWidget *named : window.findChildren<QWidget *>(QString::fromLatin1(dialogName)))
                if (named->isVisible())
                    found = named->findChild<LoginButton *>(QString::fromLatin1(button));
            return found != nullptr;
        }));
        return found;
    }
    void enterPassword(const char *text) {
        inner = nullptr;
        QTest::mouseClick(content->repairButton(), Qt::LeftButton);
        auto *field = innerChild<QLineEdit>("passwordField");
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QString::fromLatin1(text));
        QTest::keyClick(field, Qt::Key_Return);
    }
    bool waitForToast(const QString &text) {
        return processEventsUntil(
            [&] { return std::any_of(toasts.begin(), toasts.end(), [&](const auto &t) { return t.first == text; }); },
            30s);
    }
    static QString textOf(QWidget *tile, const char *name) {
        auto *label = tile->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    RepairPasswordScope password;
    QWidget window;
    QPointer<QWidget> dialog;
    SyncLogDialog *content = nullptr;
    QPointer<QWidget> inner;
    std::vector<std::pair<QString, ToastKind>> toasts;
    ToastFunctionScope toastsCaught{
        [this](QWidget *, const QString &message, ToastKind kind) { toasts.emplace_back(message, kind); }};
};

TEST_F(SyncLogDialogTest, rowsShowTheirOutcomeNewestFirstAndClearWithoutAsking) {
    SyncLogDialog &empty = open();
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_TRUE(empty.findChild<QLabel *>(QStringLiteral("syncLogEmpty"))->isVisible());
    delete dialog;

    record("31271", "success");
    record("R-7", "failed", "refund", "The customer is blocked.");
    record("31272", "duplicate", "invoice", "ref_no already exists");
    record("RC-1", "queued", "receipt");
    SyncLogDialog &shown = open();
    const std::vector<QWidget *> tiles = shown.tiles();
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(textOf(tiles[1], "statusChip"), localized("sync_log_duplicate"));
    EXPECT_EQ(SyncLogDialog::statusColor(QStringLiteral("duplicate")), QColor(0x06, 0x59, 0x86));
    EXPECT_EQ(textOf(tiles[1], "typeLine"), localized("sync_invoices") + QStringLiteral(" • 31272"));
    EXPECT_EQ(textOf(tiles[1], "messageLine"), QStringLiteral("ref_no already exists"));
    EXPECT_EQ(textOf(tiles[0], "statusChip"), QStringLiteral("queued")) << "an unknown status as stored";
    EXPECT_EQ(SyncLogDialog::statusColor(QStringLiteral("queued")), QColor(0x89, 0x89, 0x89));
    EXPECT_EQ(textOf(tiles[0], "typeLine"), QStringLiteral("receipt • RC-1"));
    EXPECT_EQ(textOf(tiles[2], "typeLine"), localized("nav_refunds") + QStringLiteral(" • R-7"));
    EXPECT_EQ(tiles[0]->findChild<QLabel *>(QStringLiteral("messageLine")), nullptr) << "no empty message line";
    // Opened, a tile shows the endpoint and both bodies.
    QTest::mouseClick(tiles[1]->findChild<QPushButton *>(QStringLiteral("tileHead")), Qt::LeftButton);
    EXPECT_TRUE(tiles[1]->findChild<QWidget *>(QStringLiteral("tileDetails"))->isVisible());
    EXPECT_EQ(tiles[1]->findChildren<QLabel *>(QStringLiteral("detailText")).size(), 3);
    saveScreenshot(window, QStringLiteral("sync_log_en"));

    QTest::mouseClick(shown.clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isLoading() && shown.rows().empty(); }));
    EXPECT_TRUE(runTask(SyncLogStore::readAll()).value->empty());
    delete dialog;

    useLocale(QStringLiteral("ar"));
    record("31272", "duplicate", "invoice", "ref_no already exists");
    record("R-7", "failed", "refund", "The customer is blocked.");
    open();
    saveScreenshot(window, QStringLiteral("sync_log_ar"));
}

TEST_F(SyncLogDialogTest, timesAreLocalWithWesternDigitsOrShownAsStored) {
    useLocale(QStringLiteral("ar"));
    const QDateTime utc(QDate(2025, 3, 10), QTime(8, 5, 9), Qt::UTC);
    struct Case {
        std::optional<QString> stored;
        QString shown;
    };
    for (const Case &c :
         {Case{std::nullopt, QStringLiteral("-")}, Case{QString(), QStringLiteral("-")},
          Case{QStringLiteral("yesterday"), QStringLiteral("yesterday")},
          Case{QStringLiteral("2025-03-10T10:15:30.123"), QStringLiteral("2025-03-10 10:15:30")},
          Case{utc.toString(Qt::ISODate), utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}})
        EXPECT_EQ(SyncLogDialog::timeText(c.stored), c.shown)
            << c.stored.value_or(QStringLiteral("(none)")).toStdString();
}

TEST_F(SyncLogDialogTest, theRepairRunsOnlyBehindItsPasswordAndRenumbersTheReportedInvoices) {
    signIn(7, 5);
    insertInvoice(1, "31271");
    insertInvoice(2, "31272");
    record("31272", "duplicate");
    SyncLogDialog &shown = open();

    // A wrong password changes nothing.
    enterPassword("guess");
    ASSERT_TRUE(waitForToast(localized("invoice_repair_password_wrong")));
    EXPECT_EQ(toasts.back().second, ToastKind::error);
    EXPECT_EQ(sql("SELECT invoiceId FROM invoices WHERE _id = 2").front()["invoiceId"], "31272");

    // Cancelling the confirmation changes nothing either.
    enterPassword(" s3cret ");
    QTest::mouseClick(questionButton("repairConfirmDialog", "cancelButton"), Qt::LeftButton);
    processEventsFor(20ms);
    EXPECT_EQ(sql("SELECT invoiceId FROM invoices WHERE _id = 2").front()["invoiceId"], "31272");

    enterPassword("s3cret");
    LoginButton *run = questionButton("repairConfirmDialog", "confirmButton");
    ASSERT_NE(run, nullptr);
    saveScreenshot(window, QStringLiteral("sync_log_repair_confirm_en"));
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(waitForToast(localized("invoice_repair_done").arg(1).arg(6).arg(6)));
    EXPECT_EQ(sql("SELECT invoiceId, isSynced FROM invoices WHERE _id = 2").front(),
              (Json{{"invoiceId", "31276"}, {"isSynced", 0}}));
    EXPECT_FALSE(shown.isRepairing());
    EXPECT_TRUE(shown.repairButton()->isEnabled());
}

} // namespace
