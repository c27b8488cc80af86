/*
 * Drives the sync log dialog as a cashier would, by clicks and typed keys in a shown window, and
 * compares its tiles, toasts and colours with the rows in the database. Rows are written first,
 * because the dialog reads the log when it opens; a test then opens it, waits until loading is
 * over and acts on it. Toasts are collected in a list, and dialogs opened from the log are caught
 * through a signal or searched for by name under the window. A second fixture fills the log by a
 * real catalogue pull from the local server instead of by hand.
 */
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"

#include "core/network/product_image_service.h"
#include "core/storage/localization.h"
#include "core/storage/sync_log_store.h"
#include "presentation/components/clamped_label.h"
#include "presentation/components/login_button.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_repository_impl.h"

#include "support/numbering_test.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Holds one window and at most one log at a time. A test that needs a fresh read deletes `dialog`
// and calls open() again, which sets `content` to the new log.
class SyncLogDialogTest : public ScreenTest<NumberingTest> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The password the repair tests type. "guess" stands for a wrong one, and spaces around
        // the right one are accepted.
        password.set(PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations));
        // Branch 3, device 12 and user 7 number invoices "3127" + sequence.
        cacheSettings(3, 12);
        // Shown before any dialog is opened: in Qt a child counts as visible only while its whole
        // parent chain is shown, and the tests ask isVisible() throughout.
        window.resize(1280, 760);
        window.show();
    }
    // Writes one row straight into the log. The ASSERT at the end only leaves this helper, so
    // after a failed write the test is marked failed but its next lines still run.
    static void record(const char *number, const char *status, const char *type = "invoice", const char *message = "") {
        SyncLogStore::Entry entry;
        entry.endpoint = QStringLiteral("/api/sell");
        entry.refNo = QString::fromLatin1(number);
        entry.status = QString::fromLatin1(status);
        entry.syncType = QString::fromLatin1(type);
        entry.message = QString::fromUtf8(message);
        // Both bodies are filled even when the message is empty, so an opened tile of such a row
        // has three detail texts: the endpoint, the request and the response.
        entry.request = Json{{"ref_no", number}};
        entry.response = Json{{"message", message}};
        ASSERT_TRUE(runTask(SyncLogStore::record(entry)).ok());
    }

    // Returns once the first read has ended, whether it worked or failed, so rows() and tiles()
    // can be read at once. A time-out is reported, but the test goes on.
    SyncLogDialog &open() {
        dialog = showSyncLogDialog(&window);
        content = dialog->findChild<SyncLogDialog *>();
        EXPECT_TRUE(processEventsUntil([this] { return !content->isLoading(); }));
        // `content` is also the context object, so the connection ends with the log it belongs to
        // and a deleted log no longer sets `inner`.
        QObject::connect(content, &SyncLogDialog::dialogOpened, content, [this](QWidget *opened) { inner = opened; });
        return *content;
    }
    // Waits for a named widget in the last dialog the log announced, since that dialog may appear
    // a few events after the click. Gives null when it does not come in time.
    template <typename T>
    T *innerChild(const char *name) {
        EXPECT_TRUE(
            processEventsUntil([this, name] { return inner && inner->findChild<T *>(QString::fromLatin1(name)); }));
        return inner ? inner->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // The question opened over the log by the repair (the password prompt goes through `inner`).
    LoginButton *questionButton(const char *dialogName, const char *button) {
        // Closed dialogs can remain children of the window for a while, so a name alone is not
        // enough: hidden ones are skipped. Stays null if no visible dialog of that name has the
        // button.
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
        // Forgets the dialog of an earlier step. Otherwise innerChild() could find the old
        // password field at once and type into a prompt that is already over.
        inner = nullptr;
        QTest::mouseClick(content->repairButton(), Qt::LeftButton);
        auto *field = innerChild<QLineEdit>("passwordField");
        ASSERT_NE(field, nullptr);
        QTest::keyClicks(field, QString::fromLatin1(text));
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Searches all toasts collected so far, not just new ones. A test that waits for the same text
    // twice must clear `toasts` in between, or the second wait ends at once.
    bool waitForToast(const QString &text) {
        return processEventsUntil(
            [&] { return std::any_of(toasts.begin(), toasts.end(), [&](const auto &t) { return t.first == text; }); },
            30s);
    }
    // A missing label and an empty one both give an empty string; where the difference matters, a
    // test looks for the label itself.
    static QString textOf(QWidget *tile, const char *name) {
        auto *label = tile->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    RepairPasswordScope password;
    QWidget window;
    QPointer<QWidget> dialog;
    // A plain pointer into `dialog`, unlike the two QPointers beside it, so it does not turn null
    // when the log is deleted. Use it only between open() and that deletion.
    SyncLogDialog *content = nullptr;
    QPointer<QWidget> inner;
    std::vector<std::pair<QString, ToastKind>> toasts;
    // Declared after `toasts`, so it is destroyed first and the function it installs does not
    // outlive the list it writes to.
    ToastFunctionScope toastsCaught{
        [this](QWidget *, const QString &message, ToastKind kind) { toasts.emplace_back(message, kind); }};
};

// Four rows are written in the order 31271, R-7, 31272, RC-1. Newest first, tile 0 is RC-1, tile 1
// is 31272, tile 2 is R-7 and tile 3 is 31271.
TEST_F(SyncLogDialogTest, rowsShowTheirOutcomeNewestFirstAndClearWithoutAsking) {
    SyncLogDialog &empty = open();
    EXPECT_TRUE(empty.rows().empty());
    EXPECT_TRUE(empty.findChild<QLabel *>(QStringLiteral("syncLogEmpty"))->isVisible());
    // The log was read while empty; the rows written next are seen by a new dialog.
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
    // U+2066 and U+2069 are the Unicode marks that isolate a left-to-right run. They keep the
    // reference in its own order inside a line that may run right to left.
    EXPECT_EQ(textOf(tiles[1], "typeLine"), localized("sync_invoices") + QStringLiteral(" • \u206631272\u2069"));
    EXPECT_EQ(textOf(tiles[1], "messageLine"), QStringLiteral("ref_no already exists"));
    EXPECT_EQ(textOf(tiles[0], "statusChip"), QStringLiteral("queued")) << "an unknown status as stored";
    EXPECT_EQ(SyncLogDialog::statusColor(QStringLiteral("queued")), QColor(0x89, 0x89, 0x89));
    // "receipt" has no translated name here, so the stored type is shown, while "invoice" and
    // "refund" get localized ones.
    EXPECT_EQ(textOf(tiles[0], "typeLine"), QStringLiteral("receipt • \u2066RC-1\u2069"));
    EXPECT_EQ(textOf(tiles[2], "typeLine"), localized("nav_refunds") + QStringLiteral(" • \u2066R-7\u2069"));
    EXPECT_EQ(tiles[0]->findChild<QLabel *>(QStringLiteral("messageLine")), nullptr) << "no empty message line";
    // Opened, a tile shows the endpoint and both bodies.
    QTest::mouseClick(tiles[1]->findChild<QPushButton *>(QStringLiteral("tileHead")), Qt::LeftButton);
    EXPECT_TRUE(tiles[1]->findChild<QWidget *>(QStringLiteral("tileDetails"))->isVisible());
    EXPECT_EQ(tiles[1]->findChildren<QLabel *>(QStringLiteral("detailText")).size(), 3);
    saveScreenshot(window, QStringLiteral("sync_log_en"));

    // One click is enough to empty the log: no question is answered between it and the wait below.
    QTest::mouseClick(shown.clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isLoading() && shown.rows().empty(); }));
    // Asks the store as well as the dialog, so emptying the screen while the rows stay in the
    // database would fail.
    EXPECT_TRUE(runTask(SyncLogStore::readAll()).value->empty());
    delete dialog;

    // The previous dialog is gone by now, so the next one builds its texts in Arabic from the
    // start.
    useLocale(QStringLiteral("ar"));
    record("31272", "duplicate", "invoice", "ref_no already exists");
    record("R-7", "failed", "refund", "The customer is blocked.");
    open();
    saveScreenshot(window, QStringLiteral("sync_log_ar"));
}

// Renaming the table makes reads and deletes fail for want of it while its rows survive. Renamed
// back, it shows whether anything was lost.
TEST_F(SyncLogDialogTest, aLogThatCannotBeReadOrClearedSaysSoAndKeepsWhatItShows) {
    // Never read: the log says it could not be read, not that it is empty.
    sql("ALTER TABLE sync_logs RENAME TO sync_logs_away");
    SyncLogDialog &unread = open();
    EXPECT_TRUE(waitForToast(localized("sync_log_read_failed")));
    EXPECT_EQ(toasts.back().second, ToastKind::error);
    auto *emptyText = unread.findChild<QLabel *>(QStringLiteral("syncLogEmpty"));
    EXPECT_TRUE(emptyText->isVisible());
    EXPECT_EQ(emptyText->text(), localized("sync_log_read_failed"));
    delete dialog;
    // Put back before the next rows are written, because record() needs the table too.
    sql("ALTER TABLE sync_logs_away RENAME TO sync_logs");

    record("31271", "success");
    record("31272", "failed", "invoice", "The branch is closed.");
    SyncLogDialog &shown = open();
    ASSERT_EQ(shown.tiles().size(), 2u);
    sql("ALTER TABLE sync_logs RENAME TO sync_logs_away");
    // Both buttons must fail in the same way: an error toast, loading ended, and the two rows
    // still in the model and on screen.
    for (LoginButton *button : {shown.refreshButton(), shown.clearButton()}) {
        // The first dialog already left a "read failed" toast, which would satisfy the refresh
        // wait before the click had any effect.
        toasts.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        const char *key = button == shown.refreshButton() ? "sync_log_read_failed" : "sync_log_clear_failed";
        ASSERT_TRUE(waitForToast(localized(key))) << key;
        EXPECT_EQ(toasts.back().second, ToastKind::error);
        EXPECT_FALSE(shown.isLoading());
        EXPECT_EQ(shown.rows().size(), 2u) << key;
        EXPECT_EQ(shown.tiles().size(), 2u) << "the rows stay shown after " << key;
        EXPECT_FALSE(shown.findChild<QLabel *>(QStringLiteral("syncLogEmpty"))->isVisible());
    }
    sql("ALTER TABLE sync_logs_away RENAME TO sync_logs");
    EXPECT_EQ(runTask(SyncLogStore::readAll()).value->size(), 2u) << "nothing was deleted";
    // Read again, the empty text is the empty text.
    QTest::mouseClick(shown.clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isLoading() && shown.rows().empty(); }));
    // After a failed read this label holds the failure text, so a read that works must set it
    // back.
    EXPECT_EQ(shown.findChild<QLabel *>(QStringLiteral("syncLogEmpty"))->text(), localized("sync_log_empty"));
}

// The columns of `label` that hold ink, as drawn: {leftmost, rightmost}, or {-1, -1}.
std::pair<int, int> inkColumns(QWidget *label) {
    // A fixed pixel format makes alpha and colour comparable. Columns are counted in image pixels,
    // which match the label's width at a device pixel ratio of 1.
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int first = -1;
    int last = -1;
    // Goes column by column from the left; one dark, mostly opaque pixel marks a column, and light
    // background or faint edges do not. Ink in columns 4, 5 and 9 gives {4, 9}.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (const QRgb pixel = image.pixel(x, y); qAlpha(pixel) > 128 && qGray(pixel) < 170) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

// The text is Latin while the layout is Arabic, so alignment has to follow the language of the
// screen and not the letters of the text.
TEST_F(SyncLogDialogTest, inArabicTheLinesStartOnTheRightAndLongOnesEndInAnEllipsis) {
    useLocale(QStringLiteral("ar"));
    const std::string longMessage = "The server refused the document because the customer account is blocked and "
                                    "the branch has no open shift; the cashier must open a shift, unblock the "
                                    "customer and try again, or ask the supervisor to look into the account. The "
                                    "documents stay on this register and go up with the next upload.";
    record("31272-LONG-REFERENCE-NUMBER-OF-THE-BRANCH-AND-THE-DEVICE-0000000000000000000000000000000000000",
           "duplicate", "invoice", longMessage.c_str());
    SyncLogDialog &shown = open();
    ASSERT_EQ(shown.tiles().size(), 1u);
    QWidget *tile = shown.tiles().front();
    // Lets pending layout events run, since the line breaks checked below depend on the final
    // widths.
    processEventsFor(20ms);
    auto *message = tile->findChild<ClampedLabel *>(QStringLiteral("messageLine"));
    auto *time = tile->findChild<ClampedLabel *>(QStringLiteral("timeLine"));
    auto *type = tile->findChild<ClampedLabel *>(QStringLiteral("typeLine"));
    ASSERT_TRUE(message && time && type);
    EXPECT_EQ(message->text(), QString::fromStdString(longMessage)) << "the whole text is kept";
    // lines() returns the text as broken and cut for a width, while text() still holds all of it.
    // The message is cut to two lines, the second ending in U+2026, the ellipsis.
    const QStringList messageLines = message->lines(message->width());
    ASSERT_EQ(messageLines.size(), 2);
    EXPECT_TRUE(messageLines.back().endsWith(QChar(0x2026)));
    EXPECT_EQ(message->height(), 2 * message->fontMetrics().lineSpacing()) << "both lines shown whole";
    EXPECT_TRUE(type->lines(type->width()).front().contains(QChar(0x2026)));
    EXPECT_LE(type->geometry().right(), tile->width()) << "the type line stays inside its tile";
    // The Latin message and the time start where the Arabic lines start: on the right.
    const auto messageInk = inkColumns(message);
    const auto timeInk = inkColumns(time);
    // Allows a few pixels of margin: in a label 600 wide, ink must reach column 594 or later.
    EXPECT_GE(messageInk.second, message->width() - 6);
    EXPECT_GE(timeInk.second, time->width() - 6);
    // Compares the right edges in the tile's coordinates, because ink near the right of each label
    // proves nothing if the labels end at different places.
    EXPECT_EQ(message->mapTo(tile, QPoint(message->width(), 0)).x(), time->mapTo(tile, QPoint(time->width(), 0)).x());
    EXPECT_TRUE(time->text().startsWith(QStringLiteral("20"))) << "the time reads in its own order";
    saveScreenshot(window, QStringLiteral("sync_log_long_ar"));
}

// Missing and empty times give a dash, and text that is no time stays as it is. A time without a
// zone keeps its hour and loses its milliseconds.
TEST_F(SyncLogDialogTest, timesAreLocalWithWesternDigitsOrShownAsStored) {
    useLocale(QStringLiteral("ar"));
    // The expected text goes through toLocalTime(), so the test holds in any time zone: 08:05:09
    // UTC reads 11:05:09 on a machine at UTC+3.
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

TEST_F(SyncLogDialogTest, aSecondTapWhileTheRepairAsksStartsNoSecondRepair) {
    signIn(7, 5);
    insertInvoice(1, "31271");
    record("31271", "duplicate");
    SyncLogDialog &shown = open();
    // Counts visible prompts only, as a cancelled one may still be a child of the window.
    const auto prompts = [this] {
        int count = 0;
        for (QWidget *prompt : window.findChildren<QWidget *>(QStringLiteral("repairPasswordDialog")))
            count += prompt->isVisible() ? 1 : 0;
        return count;
    };

    QTest::mouseClick(shown.repairButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return prompts() == 1; }));
    // The repair counts as started from the moment it asks for the password, which is what makes
    // the second tap do nothing.
    EXPECT_TRUE(shown.isRepairStarted());
    QTest::mouseClick(shown.repairButton(), Qt::LeftButton);
    // Gives a second prompt the chance to appear; without it the count would be taken too early to
    // mean anything.
    processEventsFor(20ms);
    EXPECT_EQ(prompts(), 1) << "one password prompt";
    // Cancelled, the repair is over and a tap asks again.
    QTest::mouseClick(innerChild<LoginButton>("cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isRepairStarted(); }));
    // A wrong password ends it too, as does cancelling the confirmation.
    enterPassword("guess");
    ASSERT_TRUE(waitForToast(localized("invoice_repair_password_wrong")));
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isRepairStarted(); }));
    enterPassword("s3cret");
    // This tap falls after the password was entered and before the confirmation is answered, so
    // the guard has to cover that stage too.
    QTest::mouseClick(shown.repairButton(), Qt::LeftButton);
    QTest::mouseClick(questionButton("repairConfirmDialog", "cancelButton"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !shown.isRepairStarted(); }));
    EXPECT_EQ(prompts(), 0);
    // The log reports 31271 as a duplicate, yet a repair that was not confirmed leaves its number
    // alone.
    EXPECT_EQ(sql("SELECT invoiceId FROM invoices WHERE _id = 1").front()["invoiceId"], "31271");
    EXPECT_TRUE(shown.repairButton()->isEnabled());
}

// Takes the repair through a wrong password, a cancelled confirmation and a full run, reading the
// invoice from the database after each.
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
    // Reaching this question shows that the password was accepted although it was typed with
    // spaces around it.
    QTest::mouseClick(questionButton("repairConfirmDialog", "cancelButton"), Qt::LeftButton);
    processEventsFor(20ms);
    EXPECT_EQ(sql("SELECT invoiceId FROM invoices WHERE _id = 2").front()["invoiceId"], "31272");

    enterPassword("s3cret");
    LoginButton *run = questionButton("repairConfirmDialog", "confirmButton");
    ASSERT_NE(run, nullptr);
    saveScreenshot(window, QStringLiteral("sync_log_repair_confirm_en"));
    QTest::mouseClick(run, Qt::LeftButton);
    // One invoice was reported, so one is renumbered: it gets sequence 6, and "3127" + 6 makes
    // 31276.
    ASSERT_TRUE(waitForToast(localized("invoice_repair_done").arg(1).arg(6).arg(6)));
    // The new number comes with isSynced 0, so the invoice counts as not yet uploaded under it.
    EXPECT_EQ(sql("SELECT invoiceId, isSynced FROM invoices WHERE _id = 2").front(),
              (Json{{"invoiceId", "31276"}, {"isSynced", 0}}));
    EXPECT_FALSE(shown.isRepairing());
    EXPECT_TRUE(shown.repairButton()->isEnabled());
}

// The catalogue pull against the local server, for the rows it leaves in the log.
class CatalogueLogDialogTest : public ScreenTest<LocalServerTest> {
protected:
    ProductImageService images{http, tempPath(QStringLiteral("product_images")), std::chrono::seconds(5)};
    TableRepositoryImpl tables{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                               [] { return SettingsBranch{1}; }};
    // Declared last because it is built from `images` and `tables`, which must exist before it and
    // outlive it.
    ProductsRepositoryImpl products{http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceIdSource()};
};

// A category the server sent without a name is named in the dialog the shop's IT person opens, in either language.
TEST_F(CatalogueLogDialogTest, aCategoryPulledWithoutANameIsNamedInTheDialog) {
    server.updateStore([](localserver::Json &store) { store["categories"][1]["name"] = nullptr; });
    // Read back after the change, so the expected id and English name come from the store the
    // server answers from.
    const localserver::Json sent = server.store().at("categories").at(1);
    const QString reference = QStringLiteral("category %1").arg(sent.at("id").get<std::int64_t>());
    const QString english = QString::fromStdString(sent.at("l_name").get<std::string>());
    // A nameless category does not fail the pull; it leaves a warning in the log instead.
    ASSERT_TRUE(runTask(products.getProductsPaginateAPI(), 60s).ok());
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        SCOPED_TRACE(locale.toStdString());
        useLocale(locale);
        QWidget window;
        window.resize(1280, 760);
        window.show();
        QPointer<QWidget> dialog = showSyncLogDialog(&window);
        auto *content = dialog->findChild<SyncLogDialog *>();
        ASSERT_TRUE(processEventsUntil([content] { return !content->isLoading(); }));
        // The pull ran once, before the loop, so both languages show the same single row.
        ASSERT_EQ(content->tiles().size(), 1u);
        QWidget *tile = content->tiles().front();
        EXPECT_EQ(tile->findChild<QLabel *>(QStringLiteral("statusChip"))->text(), localized("sync_log_warning"));
        EXPECT_EQ(tile->findChild<QLabel *>(QStringLiteral("typeLine"))->text().toStdString(),
                  (localized("sync_log_catalogue") + QStringLiteral(" • ") + QChar(0x2066) + reference + QChar(0x2069))
                      .toStdString());
        // The reference and the quoted English name must be in the message in both languages,
        // since they are what identifies the category.
        const QString message = tile->findChild<QLabel *>(QStringLiteral("messageLine"))->text();
        EXPECT_TRUE(message.startsWith(reference)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("nameEn \"%1\"").arg(english))) << message.toStdString();
        EXPECT_NE(SyncLogDialog::statusColor(QStringLiteral("warning")),
                  SyncLogDialog::statusColor(QStringLiteral("x")))
            << "a warning is told apart from an unknown outcome";
        QTest::mouseClick(tile->findChild<QPushButton *>(QStringLiteral("tileHead")), Qt::LeftButton);
        // Just one detail text, against three for the rows written by hand: this row has no
        // request or response to show.
        EXPECT_EQ(tile->findChildren<QLabel *>(QStringLiteral("detailText")).size(), 1) << "the endpoint";
        processEventsFor(20ms);
        saveScreenshot(window, QStringLiteral("sync_log_catalogue_") + locale);
        delete dialog;
    }
}

} // namespace
