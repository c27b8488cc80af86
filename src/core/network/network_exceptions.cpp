/*
 * Turns whatever a server call threw into one case of a closed set of errors and gives each case
 * its display text. getClientException rethrows the stored exception to learn its type: an
 * HttpError goes to fromHttpError, which looks for the server's own words in the answer and passes
 * the status to fromStatusCode; other exceptions are sorted as socket, format or type errors
 * before their text is used. The order of these tests matters, because the later ones are broader
 * and would otherwise put diagnostic text on screen.
 */
#include "core/network/network_exceptions.h"

#include "core/network/http_error.h"
#include "core/utils/date_time_text.h"
#include "core/utils/number_text.h"
#include "models/json_readers.h"

#include <QHash>
#include <QStringList>

#include <optional>
#include <variant>

namespace tallyra {

namespace {

// Shared by FormatException, UnexpectedError and an answer with neither status nor message, so all
// three read alike on screen.
const QString unexpectedErrorText = QStringLiteral("Unexpected error occurred");

// Server bodies can nest without limit; the message never sits this deep.
constexpr int maxMessageDepth = 64;

// Gives no value for a blank string or for a value that is not a string, so callers can move on to
// their next source.
std::optional<QString> nonEmptyTrimmed(const Json &value) {
    if (!value.is_string())
        return std::nullopt;
    // get_ref throws on a value of another type, hence the type check before it.
    const QString text = toQString(value.get_ref<const std::string &>()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString textOf(const Json &value) {
    return toQString(textForm(value));
}

QString joinedTextForms(const Json &list, const QString &separator) {
    QStringList parts;
    for (const auto &item : list)
        parts << textOf(item);
    return parts.join(separator);
}

// Searches depth first and stops at the first usable text: a string is its own message, an object
// is tried by its message keys, then "errors", then "data", and an array by its first element
// only. For {"data": {"message": " Sold out "}} the outer object has no message key, so "data" is
// entered at depth 1 and gives "Sold out".
std::optional<QString> messageOf(const Json &value, int depth) {
    if (depth > maxMessageDepth || value.is_null())
        return std::nullopt;

    if (value.is_string()) {
        auto text = nonEmptyTrimmed(value);
        // An HTML error page carries no message worth showing.
        if (text && (text->startsWith(QLatin1String("<!DOCTYPE")) || text->startsWith(QLatin1String("<html"))))
            return std::nullopt;
        return text;
    }

    if (value.is_object()) {
        // The order is the priority, and the match is case-sensitive: with both "error" and
        // "message" present, "message" is used wherever it stands in the body.
        static const char *const keys[] = {"message", "msg", "error", "Message", "Error", "detail", "title"};
        for (const char *key : keys) {
            const auto it = value.find(key);
            if (it == value.end() || it->is_null())
                continue;
            // The first present value decides, even when it cannot be used.
            if (auto text = nonEmptyTrimmed(*it))
                return text;
            if (it->is_array() && !it->empty()) {
                const Json &first = it->front();
                // A null first entry ends the whole search; "errors" and "data" are not looked at.
                if (first.is_null())
                    return std::nullopt;
                if (auto text = nonEmptyTrimmed(first))
                    return text;
                return textOf(first);
            }
            // The remaining keys stay unread, but "errors" and "data" still get their turn:
            // {"message": 5, "error": "x", "data": "y"} gives "y".
            break;
        }

        const auto errors = value.find("errors");
        if (errors != value.end()) {
            if (errors->is_object() && !errors->empty()) {
                QStringList lines;
                // Each field adds one line without its name, the entries of a list joined by
                // commas; two fields, one of them with two entries, make two lines. Null entries
                // are skipped, and if nothing is left the search goes on to "data".
                for (const auto &[key, entry] : errors->items()) {
                    if (entry.is_array() && !entry.empty())
                        lines << joinedTextForms(entry, QStringLiteral(", "));
                    else if (!entry.is_null())
                        lines << textOf(entry);
                }
                if (!lines.isEmpty())
                    return lines.join(QLatin1Char('\n'));
            } else if (errors->is_array() && !errors->empty()) {
                return joinedTextForms(*errors, QStringLiteral("\n"));
            } else if (auto text = nonEmptyTrimmed(*errors)) {
                return text;
            }
        }

        const auto data = value.find("data");
        if (data != value.end() && !data->is_null())
            return messageOf(*data, depth + 1);
        return std::nullopt;
    }

    if (value.is_array() && !value.empty())
        return messageOf(value.front(), depth + 1);
    return std::nullopt;
}

// The type behind an exception_ptr can only be learnt by rethrowing and catching it. The pointer
// must not be null; getClientException rules that out before calling.
bool isFormatError(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const JsonParseError &) {
        return true;
    } catch (const Json::parse_error &) {
        return true;
    } catch (const NumberTextError &) {
        return true;
    } catch (const DateParseError &) {
        return true;
    } catch (const RecordReadError &error) {
        // RecordReadError is shared by both classifiers: this kind counts as a format error, while
        // wrongType is left to isTypeError.
        return error.kind() == RecordReadError::Kind::badNumberText;
    } catch (...) {
        return false;
    }
}

// A value of the wrong type where an answer was read (the counterpart of a failed cast).
bool isTypeError(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const Json::type_error &) {
        return true;
    } catch (const RecordReadError &error) {
        // An answer or row whose values do not fit the record: its diagnostic text is not for the cashier.
        return error.kind() == RecordReadError::Kind::wrongType;
    } catch (const Json::out_of_range &) {
        // Thrown, for example, by at() for a key the answer lacks.
        return true;
    } catch (const std::bad_variant_access &) {
        return true;
    } catch (const std::bad_optional_access &) {
        return true;
    } catch (...) {
        return false;
    }
}

// The kind decides first, and all but unknown return from the switch. An unknown error is then
// judged by its socket flag, its certificate text, its status and finally whatever text it
// carries.
NetworkExceptions fromHttpError(const HttpError &error) {
    std::optional<QString> message;
    if (error.answer())
        message = NetworkExceptions::extractServerMessage(error.answer()->body);
    // The inner error's value is searched only when the answer's body gave no message.
    if (!message && error.inner())
        message = NetworkExceptions::extractServerMessage(error.inner()->value);

    switch (error.kind()) {
    case HttpError::Kind::connectionTimeout:
    case HttpError::Kind::sendTimeout:
    case HttpError::Kind::receiveTimeout:
        return NetworkExceptions::requestTimeout();
    case HttpError::Kind::badCertificate:
        return NetworkExceptions::defaultError(QStringLiteral("Bad SSL certificate"));
    case HttpError::Kind::badResponse:
        // Without an answer there is no status, and fromStatusCode falls back to the message or
        // the general text.
        return NetworkExceptions::fromStatusCode(
            error.answer() ? std::optional<int>(error.answer()->status) : std::nullopt, message);
    case HttpError::Kind::cancel:
        return NetworkExceptions::requestCancelled();
    case HttpError::Kind::connectionError:
        return NetworkExceptions::noInternetConnection();
    case HttpError::Kind::unknown:
        break;
    }

    const auto &inner = error.inner();
    // Comes before the message is used, so a broken connection is reported as such even when some
    // text was found.
    if (inner && inner->socketError)
        return NetworkExceptions::noInternetConnection();
    const QString innerText = inner ? inner->text : QString();
    if (innerText.contains(QLatin1String("CERTIFICATE")) || innerText.contains(QLatin1String("HandshakeException")))
        return NetworkExceptions::defaultError(
            message ? *message
                    : QStringLiteral("Certificate verification failed. Check device date/time or SSL chain."));
    // An error of unknown kind can still hold an answer, and its status is then more telling than
    // the error's own text.
    if (error.answer())
        return NetworkExceptions::fromStatusCode(error.answer()->status, message);
    if (message && !message->isEmpty())
        return NetworkExceptions::defaultError(*message);
    // Own text with "null" anywhere in it is passed over: "Failed: null" with the inner text
    // "Reset by peer" gives "Reset by peer".
    const QString own = error.message().trimmed();
    if (!own.isEmpty() && !own.contains(QLatin1String("null")))
        return NetworkExceptions::defaultError(own);
    if (!inner || innerText.trimmed().isEmpty())
        return NetworkExceptions::unexpectedError();
    return NetworkExceptions::defaultError(innerText.trimmed());
}

// Resolved at compile time for toString. The last branch takes every type not listed above it, so
// a case added to the variant needs its own branch here or it prints as unexpectedError.
template <typename Case>
constexpr const char *caseName() {
    using E = NetworkExceptions;
    if constexpr (std::is_same_v<Case, E::RequestCancelled>)
        return "requestCancelled";
    else if constexpr (std::is_same_v<Case, E::UnauthorisedRequest>)
        return "unauthorisedRequest";
    else if constexpr (std::is_same_v<Case, E::BadRequest>)
        return "badRequest";
    else if constexpr (std::is_same_v<Case, E::NotFound>)
        return "notFound";
    else if constexpr (std::is_same_v<Case, E::RequestTimeout>)
        return "requestTimeout";
    else if constexpr (std::is_same_v<Case, E::Conflict>)
        return "conflict";
    else if constexpr (std::is_same_v<Case, E::InternalServerError>)
        return "internalServerError";
    else if constexpr (std::is_same_v<Case, E::ServiceUnavailable>)
        return "serviceUnavailable";
    else if constexpr (std::is_same_v<Case, E::NoInternetConnection>)
        return "noInternetConnection";
    else if constexpr (std::is_same_v<Case, E::FormatException>)
        return "formatException";
    else if constexpr (std::is_same_v<Case, E::UnableToProcess>)
        return "unableToProcess";
    else if constexpr (std::is_same_v<Case, E::DefaultError>)
        return "defaultError";
    else
        return "unexpectedError";
}

} // namespace

// Needs a non-null pointer, as rethrowing a null one is undefined. Bytes from what() and from
// plain C strings are read as UTF-8.
QString thrownText(std::exception_ptr thrown, const QString &otherwise) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (const QString &text) {
        return text;
    } catch (const std::string &text) {
        return toQString(text);
    } catch (const char *text) {
        return QString::fromUtf8(text);
    } catch (...) {
        return otherwise;
    }
}

NetworkExceptions NetworkExceptions::getClientException(std::exception_ptr thrown) noexcept {
    // The function is noexcept, so an exception escaping from the searches or string building
    // below would end the program; this outer try turns it into unexpectedError.
    try {
        if (!thrown)
            return unexpectedError();
        // Picks out the two transport errors only; the empty handler lets everything else continue
        // to the checks below.
        try {
            std::rethrow_exception(thrown);
        } catch (const HttpError &error) {
            return fromHttpError(error);
        } catch (const SocketError &) {
            return noInternetConnection();
        } catch (...) {
        }
        // Both checks run before the text is read, since a parser's or reader's diagnostic would
        // otherwise become the displayed message.
        if (isFormatError(thrown))
            return formatException();
        if (isTypeError(thrown))
            return unableToProcess();
        const QString text = thrownText(thrown).trimmed();
        if (text.contains(QLatin1String("is not a subtype of")))
            return unableToProcess();
        // Only a text that is exactly "null" is dropped here, unlike in fromHttpError, where
        // containing it is enough.
        if (!text.isEmpty() && text != QLatin1String("null"))
            return defaultError(text);
        return unexpectedError();
    } catch (...) {
        return unexpectedError();
    }
}

// For 400, 401, 403, 409 and 500 a server message replaces the specific case: 409 with a text
// becomes DefaultError, and Conflict results only without one. Code that tests for
// UnauthorisedRequest or Conflict therefore does not see answers that brought a message. 408 and
// 503 ignore the message.
NetworkExceptions NetworkExceptions::fromStatusCode(std::optional<int> status, const std::optional<QString> &message) {
    if (status) {
        switch (*status) {
        case 400:
            return message ? defaultError(*message) : badRequest();
        case 401:
        case 403:
            return message ? defaultError(*message) : unauthorisedRequest();
        // Here an empty message counts as none, as for the statuses without a row of their own.
        case 404:
            return notFound(message && !message->isEmpty() ? *message : QStringLiteral("Not found"));
        case 408:
            return requestTimeout();
        case 409:
            return message ? defaultError(*message) : conflict();
        case 422:
            return defaultError(message && !message->isEmpty() ? *message : QStringLiteral("Validation error"));
        case 500:
            return message ? defaultError(*message) : internalServerError();
        case 503:
            return serviceUnavailable();
        default:
            break;
        }
    }
    if (message && !message->isEmpty())
        return defaultError(*message);
    // 502 without a message gives "Received invalid status code: 502".
    return defaultError(status ? QStringLiteral("Received invalid status code: %1").arg(*status) : unexpectedErrorText);
}

std::optional<QString> NetworkExceptions::extractServerMessage(const Json &value) {
    return messageOf(value, 0);
}

std::optional<QString> NetworkExceptions::extractServerMessage(const std::optional<Json> &value) {
    return value ? messageOf(*value, 0) : std::nullopt;
}

QString NetworkExceptions::getErrorMessage(const NetworkExceptions &error) {
    // Overload resolution picks the handler by type, so their order is free, but a case without
    // one does not compile. NotFound and DefaultError show the text they carry; the others have a
    // fixed one.
    return error.when(
        [](const RequestCancelled &) { return QStringLiteral("Request Cancelled"); },
        [](const UnauthorisedRequest &) { return QStringLiteral("Unauthorised request"); },
        [](const BadRequest &) { return QStringLiteral("Bad request"); }, [](const NotFound &e) { return e.reason; },
        [](const RequestTimeout &) { return QStringLiteral("Connection request timeout"); },
        [](const Conflict &) { return QStringLiteral("Error due to a conflict"); },
        [](const InternalServerError &) { return QStringLiteral("Internal Server Error"); },
        [](const ServiceUnavailable &) { return QStringLiteral("Service unavailable"); },
        [](const NoInternetConnection &) { return QStringLiteral("No internet connection"); },
        [](const FormatException &) { return unexpectedErrorText; },
        [](const UnableToProcess &) { return QStringLiteral("Unable to process the data"); },
        [](const DefaultError &e) { return e.error; }, [](const UnexpectedError &) { return unexpectedErrorText; });
}

QString NetworkExceptions::toString() const {
    return std::visit(
        [](const auto &value) {
            using Case = std::decay_t<decltype(value)>;
            // Stays empty for cases without data, which leaves bare parentheses after the name.
            QString fields;
            if constexpr (std::is_same_v<Case, NotFound>)
                fields = QStringLiteral("reason: ") + value.reason;
            else if constexpr (std::is_same_v<Case, DefaultError>)
                fields = QStringLiteral("error: ") + value.error;
            return QStringLiteral("NetworkExceptions.%1(%2)").arg(QLatin1String(caseName<Case>()), fields);
        },
        m_value);
}

std::size_t NetworkExceptions::hash() const {
    // Starting from the variant index keeps cases apart: RequestTimeout hashes to 4, and NotFound
    // and DefaultError with the same text start from 3 and 11. Equal values hash alike, as
    // operator== compares the same case and text; a new case with a field should be mixed in here
    // too.
    std::size_t seed = m_value.index();
    if (const auto *value = as<NotFound>())
        seed = qHash(value->reason, seed);
    else if (const auto *value = as<DefaultError>())
        seed = qHash(value->error, seed);
    return seed;
}

} // namespace tallyra
