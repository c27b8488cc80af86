/*
 * Takes in batches of documents posted to three paths, keeps the new ones in the JSON store and
 * builds an answer about the batch. The path selects a Kind, whose strings steer the rest: which
 * list to read, which field holds the number and where to store. upload judges the documents one
 * by one, gathers results, saved numbers and errors side by side, and lets the answer style decide
 * which of them are sent. A stored sale is also tied to the closed table session that carries its
 * number.
 */
#include "local_server/uploads.h"

#include <map>
#include <utility>

namespace tallyra::localserver::uploads {

namespace {

struct Kind {
    const char *name;     // the store's key
    const char *listKey;  // the envelope's list
    const char *refKey;   // the document number in a document
    const char *indexKey; // the position in a result item
    const char *sentText; // the batch message the register recognises
};

// A path gives the address of the same static object on every call, so upload can tell a sale by
// comparing pointers. Other paths give null.
const Kind *kindOf(const std::string &path) {
    static const Kind sell{"sell", "invoices", "ref_no", "invoice_index", "تم ارسال الفواتير بنجاح"};
    static const Kind sellReturn{"sell-return", "invoices", "ref_no", "return_index", "تم ارسال المرتجعات بنجاح"};
    static const Kind sellPayment{"sell-payment", "payments_list", "api_ref_no", "payment_index",
                                  "تم ارسال سندات القبض بنجاح"};
    if (path == "/api/sell")
        return &sell;
    if (path == "/api/sell-return")
        return &sellReturn;
    if (path == "/api/sell-payment")
        return &sellPayment;
    return nullptr;
}

// The number 105 and the string "105" give the same text and so count as one document number. A
// missing or null field gives an empty string, which upload refuses.
std::string refOf(const Json &document, const char *key) {
    if (!document.is_object())
        return {};
    const auto found = document.find(key);
    if (found == document.end() || found->is_null())
        return {};
    return found->is_string() ? found->get<std::string>() : found->dump();
}

Json &entriesOf(Json &store, const Kind &kind) {
    Json &uploads = store["uploads"];
    if (!uploads.is_object())
        uploads = Json::object();
    Json &entries = uploads[kind.name];
    if (!entries.is_array())
        entries = Json::array();
    return entries;
}

Outcome invalid(const std::string &message) {
    return Outcome{422, Json{{"message", message}}};
}

// A sale stored under the number a table session was closed with names that session's sale from then on, as the
// server tells the registers that the order's payment is done.
void linkClosedTableSession(Json &store, const Json &document, std::size_t saleId) {
    if (!store.contains("table_sessions") || !store.at("table_sessions").is_array())
        return;
    const std::string ref = refOf(document, "ref_no");
    const Json named = document.is_object() ? document.value("table_session_id", Json()) : Json();
    for (Json &session : store["table_sessions"]) {
        if (!session.is_object() || session.value("status", "") == "open")
            continue;
        const Json invoice = session.value("invoice_ref", Json());
        if (!invoice.is_string() || invoice.get<std::string>() != ref)
            continue;
        // A document that names a session by whole number is tied to that one alone; otherwise the
        // number decides, and every closed session carrying it is tied.
        if (named.is_number_integer() && named != session.value("id", Json()))
            continue;
        session["sale_id"] = saleId;
    }
}

} // namespace

bool isUploadPath(const std::string &path) {
    return kindOf(path) != nullptr;
}

const Json &stored(const Json &store, const std::string &path) {
    // Static, so that the reference to the empty list outlives the call.
    static const Json none = Json::array();
    const Kind *kind = kindOf(path);
    if (!kind || !store.contains("uploads") || !store.at("uploads").contains(kind->name))
        return none;
    return store.at("uploads").at(kind->name);
}

Outcome upload(Json &store, const std::string &path, const Json &body, UploadAnswer style, const DocumentCheck &check,
               const std::string &now) {
    // The path must be one that isUploadPath accepts, since kindOf gives null for others.
    const Kind &kind = *kindOf(path);
    if (!body.is_object() || !body.contains("device_id") || body.at("device_id").is_null())
        return invalid("The device id field is required.");
    if (!body.contains(kind.listKey) || !body.at(kind.listKey).is_array())
        return invalid(std::string("The ") + kind.listKey + " field is required.");
    const std::string database =
        body.contains("db_name") && body.at("db_name").is_string() ? body.at("db_name").get<std::string>() : "default";

    Json &entries = entriesOf(store, kind);
    // Maps each number this database already holds to its place in entries; the same number under
    // another db_name is no duplicate.
    std::map<std::string, std::size_t> held;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value("db_name", "") == database)
            held[refOf(entries[i].at("document"), kind.refKey)] = i;

    Json results = Json::array();
    Json savedIds = Json::array();
    Json errors = Json::object();
    const Json &documents = body.at(kind.listKey);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const Json &document = documents[i];
        const std::string ref = refOf(document, kind.refKey);
        // For the third invoice this is "invoices.2", and an error about its number is filed under
        // "invoices.2.ref_no".
        const std::string position = std::string(kind.listKey) + "." + std::to_string(i);
        Json result{{"success", false}};
        if (ref.empty()) {
            const std::string reason = "The ref no field is required.";
            result[kind.indexKey] = i;
            result["msg"] = reason;
            errors[position + "." + kind.refKey] = Json::array({reason});
        } else if (const std::optional<std::string> reason = check ? check(path, document, i) : std::nullopt) {
            // A refusal comes before the duplicate test, so the document is neither stored nor
            // counted as received.
            result["ref_no"] = ref;
            result[kind.indexKey] = i;
            result["msg"] = *reason;
            errors[position] = Json::array({*reason});
        } else if (const auto found = held.find(ref); found != held.end()) {
            Json &entry = entries[found->second];
            // Only the count changes; the document stored first stays, even when the new one
            // differs.
            entry["times_received"] = entry.value("times_received", 1) + 1;
            const std::string taken = "The " + position + "." + kind.refKey + " has already been taken.";
            result["ref_no"] = ref;
            result[kind.indexKey] = i;
            result["msg"] = "The ref no has already been taken.";
            errors[position + "." + kind.refKey] = Json::array({taken});
        } else {
            // The size before push_back is the index the new entry will get. Recording it makes a
            // second document with this number in the same batch a duplicate.
            held[ref] = entries.size();
            entries.push_back(Json{{"db_name", database},
                                   {"device_id", body.at("device_id")},
                                   {"document", document},
                                   {"received_at", now},
                                   {"times_received", 1}});
            // The size is taken after push_back, so sale ids count from 1, across all databases.
            if (&kind == kindOf("/api/sell"))
                linkClosedTableSession(store, document, entries.size());
            result = Json{{"success", true}, {"ref_no", ref}, {kind.indexKey, i}, {"msg", "Saved"}};
            savedIds.push_back(ref);
        }
        results.push_back(std::move(result));
    }

    // Has to be read before savedIds is moved into the answer.
    const bool anySaved = !savedIds.empty();
    switch (style) {
    case UploadAnswer::savedIds: {
        // Validation errors come as the framework sends them: 422 when nothing was saved.
        Json answer{{"success", anySaved}, {"msg", anySaved ? kind.sentText : "The given data was invalid."}};
        answer["saved_ids"] = std::move(savedIds);
        if (!errors.empty())
            answer["errors"] = std::move(errors);
        // A batch with both errors and a saved document gives 200, as does an empty batch, though
        // with success false. The test looks in answer because errors has been moved there, and
        // the braces fix the order: the status is worked out before answer is moved.
        return Outcome{!anySaved && answer.contains("errors") ? 422 : 200, std::move(answer)};
    }
    case UploadAnswer::batchMessage:
        // This style sends the same answer whatever became of the single documents.
        return Outcome{200, Json{{"success", true}, {"msg", kind.sentText}}};
    case UploadAnswer::results:
        break;
    }
    return Outcome{200, Json{{"success", anySaved},
                             {"msg", anySaved ? kind.sentText : "No document was saved."},
                             {"results", std::move(results)}}};
}

} // namespace tallyra::localserver::uploads
