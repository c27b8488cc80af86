/*
 * Pins down the exact text of the sync log. Most tests start a capture, call the logger and
 * compare the captured lines, so a changed separator or tag fails here. The others call the body
 * formatting directly, since it returns its text instead of logging it. Together they fix the
 * length limits, the fallback for bodies that cannot be written as JSON, and the removal of URL
 * queries.
 */
#include "core/utils/sync_logger.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::LogCapture;

namespace {

TEST(SyncLogger, framesEveryLineWithTheTag) {
    LogCapture capture;
    SyncLogger::log(QStringLiteral("hello"));
    SyncLogger::section(QStringLiteral("Upload"));
    SyncLogger::skipped(QStringLiteral("2 invoice(s) already synced"));
    SyncLogger::pullStart();
    SyncLogger::pullDone();
    SyncLogger::uploadStart(3, 1, 0);
    SyncLogger::uploadDone(false);
    SyncLogger::apiRequest(QStringLiteral("/api/sell"), 4);
    // The arguments do not follow the printed order: the 1 comes out as failed and the last
    // argument, 3, as synced.
    SyncLogger::apiResponse(QStringLiteral("/api/sell"), 1, Json::array({11, 12}), 3);
    // With no list of ids the saved_ids part is left out altogether, not printed empty.
    SyncLogger::apiResponse(QStringLiteral("/api/sell"), 0, std::nullopt, 3);
    SyncLogger::markedSynced(QStringLiteral("312745"), 1);
    SyncLogger::autoSync(QStringLiteral("start"));
    SyncLogger::autoPull(QStringLiteral("done"));
    // A body that is a plain JSON string is logged without its quotes.
    SyncLogger::unexpectedBody(QStringLiteral("/api/sell"), Json("oops"));
    const QStringList expected = {
        QStringLiteral("[TRSYNC] hello"),
        QStringLiteral("[TRSYNC] ── Upload ──"),
        QStringLiteral("[TRSYNC] skipped | 2 invoice(s) already synced"),
        QStringLiteral("[TRSYNC] pull start"),
        QStringLiteral("[TRSYNC] pull done"),
        QStringLiteral("[TRSYNC] upload start | invoices=3 refunds=1 receipts=0"),
        QStringLiteral("[TRSYNC] upload done | failed=false"),
        QStringLiteral("[TRSYNC] POST /api/sell | batch=4"),
        QStringLiteral("[TRSYNC] response /api/sell | synced=3 failed=1 saved_ids=[11, 12]"),
        QStringLiteral("[TRSYNC] response /api/sell | synced=3 failed=0"),
        QStringLiteral("[TRSYNC] marked invoice ref=312745 rows=1"),
        QStringLiteral("[TRSYNC] auto | start"),
        QStringLiteral("[TRSYNC] auto-pull | done"),
        QStringLiteral("[TRSYNC] unexpected body /api/sell | oops"),
    };
    EXPECT_EQ(capture.lines(), expected);
}

TEST(SyncLogger, queueShowsAtMostFiveRefs) {
    LogCapture capture;
    // Seven refs show the first five and an ellipsis; exactly five show no ellipsis, and none
    // drops the refs part.
    SyncLogger::queue(QStringLiteral("invoice"), 7, {"1", "2", "3", "4", "5", "6", "7"});
    SyncLogger::queue(QStringLiteral("invoice"), 5, {"1", "2", "3", "4", "5"});
    SyncLogger::queue(QStringLiteral("refund"), 0, {});
    EXPECT_EQ(capture.lines(), (QStringList{QStringLiteral("[TRSYNC] queue invoice count=7 | refs=1, 2, 3, 4, 5…"),
                                            QStringLiteral("[TRSYNC] queue invoice count=5 | refs=1, 2, 3, 4, 5"),
                                            QStringLiteral("[TRSYNC] queue refund count=0")}));
}

TEST(SyncLogger, serverBodyWithAndWithoutStatus) {
    LogCapture capture;
    SyncLogger::serverBody(QStringLiteral("/api/sell"), Json::object({{"ok", true}}), 200);
    // Without a status the words "HTTP 200" disappear from the line, and the body still starts on
    // a line of its own.
    SyncLogger::serverBody(QStringLiteral("/api/sell"), Json("x"), std::nullopt);
    ASSERT_EQ(capture.lines().size(), 2);
    EXPECT_EQ(capture.lines()[0], QStringLiteral("[TRSYNC] server HTTP 200 /api/sell | body:\n{\n  \"ok\": true\n}"));
    EXPECT_EQ(capture.lines()[1], QStringLiteral("[TRSYNC] server /api/sell | body:\nx"));
}

TEST(SyncLogger, errorWritesAStackTraceOnASecondLine) {
    LogCapture capture;
    SyncLogger::error(QStringLiteral("upload"), QStringLiteral("boom"));
    // Without a trace only the error line is written; mid(1) below skips it to look at the second
    // call alone.
    EXPECT_EQ(capture.lines().size(), 1);
    SyncLogger::error(QStringLiteral("upload"), QStringLiteral("boom"), QStringLiteral("#0 main"));
    EXPECT_EQ(capture.lines().mid(1),
              (QStringList{QStringLiteral("[TRSYNC] ERROR upload | boom"), QStringLiteral("[TRSYNC] #0 main")}));
}

TEST(SyncLogger, formatBodyCutsLongBodiesInUtf16Units) {
    // One unit over the limit of 12000, so the marker reports 1 cut; the 12000 units below come
    // back uncut, without a marker.
    const QString text(12001, QLatin1Char('a'));
    EXPECT_EQ(SyncLogger::formatBody(Json(text.toStdString())),
              QString(12000, QLatin1Char('a')) + QStringLiteral("…[truncated 1 chars]"));
    EXPECT_EQ(SyncLogger::formatBody(Json(std::string(12000, 'a'))).size(), 12000);

    // Each of these letters is one UTF-16 unit but two UTF-8 bytes.
    const QString arabic(8005, QChar(0x0645));
    // Storage has a lower limit of 8000: 8005 letters lose 5. Counting UTF-8 bytes would give
    // 16010 and cut far earlier.
    EXPECT_EQ(SyncLogger::bodyForStorage(arabic),
              QString(8000, QChar(0x0645)) + QStringLiteral("…[truncated 5 chars]"));
}

TEST(SyncLogger, formatBodyOfValues) {
    EXPECT_EQ(SyncLogger::formatBody(Json()), QStringLiteral("null"));
    EXPECT_EQ(SyncLogger::formatBody(Json::object({{"a", 1}, {"b", Json::array({1.5})}})),
              QStringLiteral("{\n  \"a\": 1,\n  \"b\": [\n    1.5\n  ]\n}"));
}

TEST(SyncLogger, formatBodyWritesNonFiniteNumbersInTextFormInsteadOfNull) {
    // JSON has no way to write NaN, so the whole body switches to the text form, with unquoted
    // keys. The fields keep the order they were given in: total before tax.
    Json body = Json::object({{"total", std::nan("")}, {"tax", 1.5}});
    EXPECT_EQ(SyncLogger::formatBody(body), QStringLiteral("{total: NaN, tax: 1.5}"));
}

TEST(SyncLogger, neverLogsTheQueryOfAUrl) {
    LogCapture capture;
    SyncLogger::error(QStringLiteral("login"),
                      QStringLiteral("Error transferring https://shop.example/api/login?username=a&password=secret - "
                                     "server replied: Unauthorized"));
    // A query ends at the next blank, so " done" survives, and a question mark outside a URL cuts
    // nothing.
    SyncLogger::log(QStringLiteral("GET http://127.0.0.1:8080/api/x?token=abc done; what? nothing"));
    const QString all = capture.lines().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QStringLiteral("secret")));
    EXPECT_FALSE(all.contains(QStringLiteral("token=abc")));
    EXPECT_TRUE(all.contains(QStringLiteral("https://shop.example/api/login - server replied")));
    EXPECT_TRUE(all.contains(QStringLiteral("what? nothing")));
}

TEST(SyncLogger, placeholdersInArgumentsAreNotExpanded) {
    LogCapture capture;
    // Filling a template with chained QString::arg() calls would treat the %2 and %1 in these
    // values as places to fill, and garble the line.
    SyncLogger::queue(QStringLiteral("a%2b"), 3, {QStringLiteral("%1")});
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("[TRSYNC] queue a%2b count=3 | refs=%1")});
}

TEST(SyncLogger, formatBodyFallsBackToTextFormWhenJsonCannotBeWritten) {
    // The byte 0xFF cannot occur in UTF-8, so strict JSON output is impossible; the text form
    // shows U+FFFD in its place.
    Json body = Json::object({{"name", std::string("bad\xff")}});
    EXPECT_EQ(SyncLogger::formatBody(body), QStringLiteral("{name: bad\uFFFD}"));
    // The limit applies to the text form too: three units, "{na", are kept, and this marker
    // carries no count.
    EXPECT_EQ(SyncLogger::formatBody(body, 3), QStringLiteral("{na…[truncated]"));
}

} // namespace
