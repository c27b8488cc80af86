/*
 * Pins how HTTP answers and thrown C++ values turn into NetworkExceptions values. A body goes
 * through extractServerMessage for a text, fromStatusCode combines that text with the status, and
 * getClientException does both for an HttpError, while sorting other exceptions by their type or
 * their text. The helpers at the top wrap a value in an exception_ptr, so most mapping tests take
 * the same path as a caught error. The last tests cover what callers do with the result: show it,
 * compare it, hash it and branch on its kind.
 */
#include "core/network/network_exceptions.h"

#include "core/network/http_error.h"
#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"
#include "models/json_readers.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tallyra;
using E = NetworkExceptions;

namespace {

// Goes through the parser, so the text null arrives as a JSON null and not as an absent body; the
// absent body has its own check after the table.
std::optional<QString> messageIn(const char *json) {
    return E::extractServerMessage(parseJson(std::string_view(json)));
}

// Wraps the value without a throw. make_exception_ptr stores a copy of the static type Thrown, so
// the argument must have the concrete type under test; a reference to a base class would be cut
// down to that base.
template <typename Thrown>
E mapped(Thrown thrown) {
    return E::getClientException(std::make_exception_ptr(std::move(thrown)));
}

// There is no inner error, so a message can come only from the body.
HttpError badResponse(int status, Json body) {
    return HttpError(HttpError::Kind::badResponse, HttpAnswer{status, std::move(body)}, std::nullopt);
}

} // namespace

// Fields are tried by a fixed priority, not by their order in the body: with title, detail and
// Error all present, Error wins. A null field is passed over, but an empty one ends the search
// among the fields, so an empty message next to msg "m" gives nothing. Even then errors is still
// read, which is why the same body with an errors entry gives "x".
TEST(NetworkExceptions, extractServerMessageReadsTheServersWays) {
    struct Row {
        const char *name;
        const char *body;
        std::optional<QString> message;
    };
    // For errors, the texts inside one entry are joined with a comma and the entries with a line
    // break: a holding x and y, then b holding z, gives "x, y" and "z" on two lines. Numbers keep
    // their written form, so 5.0 stays "5.0". In a list of objects the first one supplies the
    // message.
    const Row rows[] = {
        {"null", "null", std::nullopt},
        {"text", R"("  Denied  ")", QStringLiteral("Denied")},
        {"blank text", R"("   ")", std::nullopt},
        {"html page", R"("<!DOCTYPE html><html>x</html>")", std::nullopt},
        // Only the exact spellings mark an error page; other text that starts with "<" is shown.
        {"html page lower case", R"("<!doctype html><p>x")", QStringLiteral("<!doctype html><p>x")},
        {"html element upper case", R"("<HTML>x")", QStringLiteral("<HTML>x")},
        {"html element", R"("<html><body>500</body></html>")", std::nullopt},
        {"message", R"({"message": " X ", "msg": "m"})", QStringLiteral("X")},
        {"key order", R"({"title": "t", "detail": "d", "Error": "E"})", QStringLiteral("E")},
        {"null value skipped", R"({"message": null, "error": "e"})", QStringLiteral("e")},
        {"list first text", R"({"message": [" a ", "b"]})", QStringLiteral("a")},
        {"list first number", R"({"message": [5.0, "b"]})", QStringLiteral("5.0")},
        {"empty message decides", R"({"message": "", "msg": "m"})", std::nullopt},
        {"empty message then errors", R"({"message": "", "msg": "m", "errors": {"a": ["x"]}})", QStringLiteral("x")},
        {"errors object", R"({"errors": {"a": ["x", "y"], "b": "z"}})", QStringLiteral("x, y\nz")},
        {"errors object with numbers", R"({"errors": {"a": [1, 2.5], "b": 3}})", QStringLiteral("1, 2.5\n3")},
        {"errors list", R"({"errors": ["x", "y"]})", QStringLiteral("x\ny")},
        {"errors text", R"({"errors": " bad "})", QStringLiteral("bad")},
        {"data", R"({"data": {"error": "e"}})", QStringLiteral("e")},
        {"data list", R"({"data": [{"msg": "deep"}]})", QStringLiteral("deep")},
        {"list of objects", R"([{"message": "first"}, {"message": "second"}])", QStringLiteral("first")},
        {"empty list", "[]", std::nullopt},
        {"number", "42", std::nullopt},
        {"empty object", "{}", std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(messageIn(row.body), row.message) << row.name;
    // No body at all is a different input from a JSON null, with the same result.
    EXPECT_EQ(E::extractServerMessage(std::optional<Json>()), std::nullopt);
}

// The search follows lists inward but has a depth limit. The two depths only bracket it: 10 levels
// must still be read and 150 must give up with no message, so the limit can move between them
// without breaking this test.
TEST(NetworkExceptions, extractServerMessageStopsInDeeplyNestedBodies) {
    const auto nested = [](int depth) {
        // Each round wraps the previous value in a one-element list, so nested(2) is [["deep"]].
        Json body = "deep";
        for (int i = 0; i < depth; ++i)
            body = Json::array({body});
        return body;
    };
    EXPECT_EQ(E::extractServerMessage(nested(10)), QStringLiteral("deep"));
    EXPECT_EQ(E::extractServerMessage(nested(150)), std::nullopt);
}

// A message has three states here: a text, an empty text and none. Statuses 400, 401, 403, 409 and
// 500 pass an empty text on as it is and use their own kind only when there is none. For 404, 422
// and the unlisted 418, empty and none both give the fixed text. 408 and 503 ignore the message
// they are given.
TEST(NetworkExceptions, statusMap) {
    const QString m = QStringLiteral("X");
    struct Row {
        std::optional<int> status;
        std::optional<QString> message;
        E expected;
    };
    const Row rows[] = {
        {400, m, E::defaultError(m)},
        {400, QString(), E::defaultError(QString())},
        {400, std::nullopt, E::badRequest()},
        {401, m, E::defaultError(m)},
        {401, QString(), E::defaultError(QString())},
        {401, std::nullopt, E::unauthorisedRequest()},
        {403, QString(), E::defaultError(QString())},
        {403, std::nullopt, E::unauthorisedRequest()},
        {404, m, E::notFound(m)},
        {404, QString(), E::notFound(QStringLiteral("Not found"))},
        {404, std::nullopt, E::notFound(QStringLiteral("Not found"))},
        {408, m, E::requestTimeout()},
        {409, m, E::defaultError(m)},
        {409, QString(), E::defaultError(QString())},
        {409, std::nullopt, E::conflict()},
        {422, m, E::defaultError(m)},
        {422, QString(), E::defaultError(QStringLiteral("Validation error"))},
        {422, std::nullopt, E::defaultError(QStringLiteral("Validation error"))},
        {500, m, E::defaultError(m)},
        {500, QString(), E::defaultError(QString())},
        {500, std::nullopt, E::internalServerError()},
        {503, m, E::serviceUnavailable()},
        {418, m, E::defaultError(m)},
        {418, QString(), E::defaultError(QStringLiteral("Received invalid status code: 418"))},
        {418, std::nullopt, E::defaultError(QStringLiteral("Received invalid status code: 418"))},
        {std::nullopt, std::nullopt, E::defaultError(QStringLiteral("Unexpected error occurred"))},
    };
    for (const Row &row : rows)
        EXPECT_EQ(E::fromStatusCode(row.status, row.message), row.expected)
            << row.status.value_or(-1) << " " << row.message.value_or(QStringLiteral("<none>")).toStdString();
}

// An errors entry that is an empty text gives an empty message; an empty "message" gives none at all.
TEST(NetworkExceptions, emptyServerMessagesByStatus) {
    const Json emptyError = parseJson(std::string_view(R"({"errors":{"a":""}})"));
    const Json emptyMessage = parseJson(std::string_view(R"({"message":""})"));
    // The table below rests on these two bodies giving an empty message and no message. If that
    // changed, its rows would fail for a reason that has nothing to do with statuses, so the test
    // stops here instead.
    ASSERT_EQ(E::extractServerMessage(emptyError), QString());
    ASSERT_EQ(E::extractServerMessage(emptyMessage), std::nullopt);
    struct Row {
        int status;
        E withEmptyError;
        E withEmptyMessage;
    };
    const Row rows[] = {
        {400, E::defaultError(QString()), E::badRequest()},
        {401, E::defaultError(QString()), E::unauthorisedRequest()},
        {403, E::defaultError(QString()), E::unauthorisedRequest()},
        {404, E::notFound(QStringLiteral("Not found")), E::notFound(QStringLiteral("Not found"))},
        {409, E::defaultError(QString()), E::conflict()},
        {422, E::defaultError(QStringLiteral("Validation error")), E::defaultError(QStringLiteral("Validation error"))},
        {500, E::defaultError(QString()), E::internalServerError()},
        {418, E::defaultError(QStringLiteral("Received invalid status code: 418")),
         E::defaultError(QStringLiteral("Received invalid status code: 418"))},
    };
    // Same rules as statusMap, but reached from a whole HttpError. For 409 the first body gives a
    // default error with an empty text and the second gives conflict.
    for (const Row &row : rows) {
        EXPECT_EQ(mapped(badResponse(row.status, emptyError)), row.withEmptyError) << row.status;
        EXPECT_EQ(mapped(badResponse(row.status, emptyMessage)), row.withEmptyMessage) << row.status;
    }
}

// For most kinds the kind alone decides. A bad response is settled by its status and body, and an
// unknown kind by whatever else the error carries.
TEST(NetworkExceptions, clientErrorsMapByKind) {
    using Kind = HttpError::Kind;
    // Builds an error without an answer, so the status rules cannot take part in the result.
    const auto of = [](Kind kind, std::optional<HttpInnerError> inner = std::nullopt, QString message = {}) {
        return mapped(HttpError(kind, std::nullopt, std::move(inner), std::move(message)));
    };
    EXPECT_EQ(of(Kind::connectionTimeout), E::requestTimeout());
    EXPECT_EQ(of(Kind::sendTimeout), E::requestTimeout());
    EXPECT_EQ(of(Kind::receiveTimeout), E::requestTimeout());
    EXPECT_EQ(of(Kind::badCertificate), E::defaultError(QStringLiteral("Bad SSL certificate")));
    EXPECT_EQ(of(Kind::cancel), E::requestCancelled());
    EXPECT_EQ(of(Kind::connectionError), E::noInternetConnection());
    // The same 401 gives two kinds. With a message in the body it becomes a default error, so code
    // that branches on UnauthorisedRequest does not see it.
    EXPECT_EQ(mapped(badResponse(401, Json::object())), E::unauthorisedRequest());
    EXPECT_EQ(mapped(badResponse(401, Json{{"message", "X"}})), E::defaultError(QStringLiteral("X")));

    // Unknown kinds go by the inner error, then the answer, then the messages.
    EXPECT_EQ(of(Kind::unknown, HttpInnerError{QStringLiteral("reset"), true}), E::noInternetConnection());
    // With the flag off, the inner text is searched for certificate failures, and a hit gives a
    // fixed text in place of the raw one.
    EXPECT_EQ(of(Kind::unknown, HttpInnerError{QStringLiteral("HandshakeException: x"), false}),
              E::defaultError(QStringLiteral("Certificate verification failed. Check device date/time or SSL chain.")));
    // The answer outranks the certificate text: the inner error would match, yet the 409 body's
    // "taken" is what comes out.
    EXPECT_EQ(mapped(HttpError(Kind::unknown, HttpAnswer{409, Json{{"msg", "taken"}}},
                               HttpInnerError{QStringLiteral("CERTIFICATE_VERIFY_FAILED"), false})),
              E::defaultError(QStringLiteral("taken")));
    // A JSON null body still leaves the status, so 409 gives its own kind.
    EXPECT_EQ(mapped(HttpError(Kind::unknown, HttpAnswer{409, nullptr}, std::nullopt)), E::conflict());
    EXPECT_EQ(of(Kind::unknown, std::nullopt, QStringLiteral(" own ")), E::defaultError(QStringLiteral("own")));
    // The own message "was null" does not become the result; the trimmed inner text does.
    EXPECT_EQ(of(Kind::unknown, HttpInnerError{QStringLiteral(" inner "), false}, QStringLiteral("was null")),
              E::defaultError(QStringLiteral("inner")));
    // A blank inner text counts as no text, which leaves nothing to show.
    EXPECT_EQ(of(Kind::unknown, HttpInnerError{QStringLiteral("  "), false}), E::unexpectedError());
    EXPECT_EQ(of(Kind::unknown), E::unexpectedError());
}

// When the answer gives no message, a value carried by the inner error may; the platform's own error texts never
// count as a message, so the fixed certificate text stays.
TEST(NetworkExceptions, innerErrorValueIsTheFallbackMessage) {
    using Kind = HttpError::Kind;
    // The flag stays false, since true would end in noInternetConnection before the carried value
    // mattered.
    const auto inner = [](const char *text, Json value) {
        return HttpInnerError{QString::fromUtf8(text), false, value};
    };
    // The carried value is read by the same rules as a body, here through its message field, and
    // it wins over the inner error's own text "failed".
    EXPECT_EQ(mapped(HttpError(Kind::unknown, std::nullopt, inner("failed", Json{{"message", "from inner"}}))),
              E::defaultError(QStringLiteral("from inner")));
    EXPECT_EQ(mapped(HttpError(Kind::badResponse, HttpAnswer{400, Json::object()}, inner("", Json{{"msg", "m"}}))),
              E::defaultError(QStringLiteral("m")));
    // Both sources hold a message, and the answer's is used.
    EXPECT_EQ(mapped(HttpError(Kind::badResponse, HttpAnswer{400, Json{{"msg", "answer"}}}, inner("", "inner"))),
              E::defaultError(QStringLiteral("answer")));
    // A carried value also comes before the fixed certificate text. With a null value in the next
    // check, the fixed text is back.
    EXPECT_EQ(mapped(HttpError(Kind::unknown, std::nullopt, inner("CERTIFICATE_VERIFY_FAILED", "expired"))),
              E::defaultError(QStringLiteral("expired")));
    EXPECT_EQ(mapped(HttpError(Kind::unknown, std::nullopt, inner("CERTIFICATE_VERIFY_FAILED", nullptr))),
              E::defaultError(QStringLiteral("Certificate verification failed. Check device date/time or SSL chain.")));
}

// Known exception types are sorted first. Other standard exceptions are judged by their text: some
// wordings mean unreadable data, blank or "null" means no message, and the rest is shown trimmed.
TEST(NetworkExceptions, otherThrownValuesMapByWhatTheyAre) {
    EXPECT_EQ(mapped(SocketError("refused")), E::noInternetConnection());
    EXPECT_EQ(mapped(JsonParseError("invalid JSON")), E::formatException());
    EXPECT_EQ(mapped(DateParseError("bad date")), E::formatException());
    EXPECT_EQ(mapped(NumberTextError("not a number")), E::formatException());
    EXPECT_EQ(E::getClientException(std::make_exception_ptr(std::runtime_error("x"))),
              E::defaultError(QStringLiteral("x")));
    // Asking a JSON number for a string makes the JSON library throw, so this checks its real
    // exception and not one built by the test.
    try {
        Json(5).get<std::string>();
    } catch (...) {
        EXPECT_EQ(E::getClientException(std::current_exception()), E::unableToProcess());
    }
    // The type is an ordinary runtime_error, so it is the wording that moves this from a default
    // error to unableToProcess.
    EXPECT_EQ(mapped(std::runtime_error("type 'int' is not a subtype of type 'String'")), E::unableToProcess());
    // A record that cannot be read: a value of the wrong type, or a number text that is no number.
    const Json answer = parseJson(std::string_view(R"({"price": "1,5", "id": "7a", "tags": 3})"));
    // Runs one read and maps what it throws. A read that throws nothing returns unexpectedError,
    // which differs from both results expected below, so a read that quietly succeeds fails its
    // check.
    const auto readError = [&](auto read) {
        try {
            read(JsonFields(answer, "Sample"));
        } catch (...) {
            return E::getClientException(std::current_exception());
        }
        return E::unexpectedError();
    };
    // A value of the wrong JSON type, here 3 where a list is needed, gives unableToProcess. In the
    // next two checks the type is right but the text "1,5" or "7a" is no number, and that gives
    // formatException.
    EXPECT_EQ(readError([](const JsonFields &in) { in.strictList("tags"); }), E::unableToProcess());
    EXPECT_EQ(readError([](const JsonFields &in) { in.parsedReal("price", 0); }), E::formatException());
    EXPECT_EQ(readError([](const JsonFields &in) { in.requiredIntegerText("id"); }), E::formatException());
    // The failure lies in building the reader from a list where an object is needed, so the reader
    // passed in goes unused.
    EXPECT_EQ(readError([](const JsonFields &) { JsonFields(Json::array(), "Sample"); }), E::unableToProcess());
    EXPECT_EQ(mapped(std::runtime_error("  spaced  ")), E::defaultError(QStringLiteral("spaced")));
    EXPECT_EQ(mapped(std::runtime_error("null")), E::unexpectedError());
    EXPECT_EQ(mapped(std::runtime_error("")), E::unexpectedError());
    // An int has no what() text, so nothing can be shown.
    EXPECT_EQ(mapped(42), E::unexpectedError());
    // Rethrowing a null exception_ptr is undefined behaviour, so null has to be handled before any
    // rethrow.
    EXPECT_EQ(E::getClientException(nullptr), E::unexpectedError());
}

// formatException and unexpectedError show the same text, so the text cannot identify the kind.
// notFound and defaultError show the text they were given.
TEST(NetworkExceptions, displayTexts) {
    EXPECT_EQ(E::requestCancelled().errorMessage(), "Request Cancelled");
    EXPECT_EQ(E::unauthorisedRequest().errorMessage(), "Unauthorised request");
    EXPECT_EQ(E::badRequest().errorMessage(), "Bad request");
    EXPECT_EQ(E::notFound(QStringLiteral("gone")).errorMessage(), "gone");
    EXPECT_EQ(E::requestTimeout().errorMessage(), "Connection request timeout");
    EXPECT_EQ(E::conflict().errorMessage(), "Error due to a conflict");
    EXPECT_EQ(E::internalServerError().errorMessage(), "Internal Server Error");
    EXPECT_EQ(E::serviceUnavailable().errorMessage(), "Service unavailable");
    EXPECT_EQ(E::noInternetConnection().errorMessage(), "No internet connection");
    EXPECT_EQ(E::formatException().errorMessage(), "Unexpected error occurred");
    EXPECT_EQ(E::unableToProcess().errorMessage(), "Unable to process the data");
    EXPECT_EQ(E::defaultError(QStringLiteral("own")).errorMessage(), "own");
    EXPECT_EQ(E::unexpectedError().errorMessage(), "Unexpected error occurred");
}

// Equality needs both the kind and the text: notFound("a") equals neither notFound("b") nor
// defaultError("a"). Two kinds with the same display text also stay different.
TEST(NetworkExceptions, valueSemanticsAndTextForm) {
    EXPECT_EQ(E::notFound(QStringLiteral("a")), E::notFound(QStringLiteral("a")));
    EXPECT_NE(E::notFound(QStringLiteral("a")), E::notFound(QStringLiteral("b")));
    EXPECT_NE(E::notFound(QStringLiteral("a")), E::defaultError(QStringLiteral("a")));
    EXPECT_NE(E::formatException(), E::unexpectedError());

    // Five values go in and three stay: conflict, the default error and notFound. The hash must
    // agree with equality for the duplicates to fall together.
    std::unordered_set<E> set{E::conflict(), E::conflict(), E::defaultError(QStringLiteral("a")),
                              E::defaultError(QStringLiteral("a")), E::notFound(QStringLiteral("a"))};
    EXPECT_EQ(set.size(), 3u);

    // The text form names the kind and its field. It is separate from errorMessage, which for this
    // value is just "Not found".
    EXPECT_EQ(E::notFound(QStringLiteral("Not found")).toString(), "NetworkExceptions.notFound(reason: Not found)");
    EXPECT_EQ(E::defaultError(QStringLiteral("x")).toString(), "NetworkExceptions.defaultError(error: x)");
    EXPECT_EQ(E::requestTimeout().toString(), "NetworkExceptions.requestTimeout()");
}

// when hands the value to the handler for its kind. The generic lambda takes the kinds without a
// handler of their own, because an exact non-template match is preferred over it.
TEST(NetworkExceptions, whenAndMapOrNull) {
    const auto name = [](const E &error) {
        return error.when([](const E::NotFound &e) { return QStringLiteral("404 ") + e.reason; },
                          [](const E::DefaultError &e) { return QStringLiteral("default ") + e.error; },
                          [](const E::UnauthorisedRequest &) { return QStringLiteral("sign out"); },
                          [](const auto &) { return QStringLiteral("other"); });
    };
    EXPECT_EQ(name(E::notFound(QStringLiteral("x"))), "404 x");
    EXPECT_EQ(name(E::defaultError(QStringLiteral("y"))), "default y");
    EXPECT_EQ(name(E::unauthorisedRequest()), "sign out");
    EXPECT_EQ(name(E::conflict()), "other");

    // mapOrNull takes a handler for one kind and returns an empty optional for the others.
    const auto signOut = [](const E::UnauthorisedRequest &) { return 1; };
    EXPECT_EQ(E::unauthorisedRequest().mapOrNull(signOut), std::optional<int>(1));
    EXPECT_EQ(E::badRequest().mapOrNull(signOut), std::nullopt);
    // Carries the very text that unauthorisedRequest shows and still does not match: the kind
    // decides, not the wording.
    EXPECT_EQ(E::defaultError(QStringLiteral("Unauthorised request")).mapOrNull(signOut), std::nullopt);
}
