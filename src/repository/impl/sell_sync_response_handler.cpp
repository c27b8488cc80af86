/*
 * Turns the server's JSON answer to a batch upload into sets of document numbers: synced, already
 * known or refused. Position ties the two sides together: `refs` must keep the order of the batch,
 * because an answer may name a document only by its index. Duplicates are found by flattening a
 * value to text and searching it for known phrases. That verdict counts twice: a duplicate joins
 * the synced set and is kept out of the refused one. No state is held between calls.
 */
#include "repository/impl/sell_sync_response_handler.h"

#include "core/storage/sync_log_store.h"
#include "models/json_readers.h"

#include <QRegularExpression>

namespace tallyra {

namespace {

// The number 1 and the text "true" do not count. A null pointer gives false, so the result of
// field() can be passed straight in.
bool isTrue(const Json *value) {
    return value && value->is_boolean() && value->get<bool>();
}

bool succeeded(const Json &item) {
    return isTrue(SellSyncResponseHandler::field(item, "success"));
}

// Every text of a value in one line: texts trimmed, maps as their keys and values, lists as their items.
QString messageBlob(const Json &value) {
    if (value.is_null())
        return {};
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>()).trimmed();
    if (value.is_object()) {
        QStringList parts;
        for (const auto &[key, item] : value.items()) {
            // Keys are kept because the field name may be the only mention of the reference:
            // {"ref_no": ["already exists"]} becomes "ref_no already exists", which
            // blobSaysDuplicate accepts, while "already exists" alone is not enough.
            parts.append(toQString(key));
            parts.append(messageBlob(item));
        }
        return parts.join(QLatin1Char(' '));
    }
    if (value.is_array()) {
        QStringList parts;
        for (const Json &item : value) {
            QString blob = messageBlob(item);
            if (!blob.isEmpty())
                parts.append(std::move(blob));
        }
        return parts.join(QLatin1Char(' '));
    }
    return toQString(textForm(value)).trimmed();
}

bool blobSaysDuplicate(const QString &blob) {
    if (blob.isEmpty())
        return false;
    // The first Arabic phrase ("already exists") is enough alone; the bare word for "exists"
    // counts only beside the one for "reference number".
    if (blob.contains(QStringLiteral("موجود من قبل")) ||
        (blob.contains(QStringLiteral("رقم المرجع")) && blob.contains(QStringLiteral("موجود"))))
        return true;
    const QString lower = blob.toLower();
    const auto has = [&lower](const char *text) { return lower.contains(QLatin1String(text)); };
    // This phrase is enough by itself, whichever field it is about.
    if (has("already been taken"))
        return true;
    if (has("duplicate") && has("ref")) // "ref" also covers "reference"
        return true;
    // Weaker wording needs a mention of the reference as well: "ref_no must be unique" is a
    // duplicate, "name must be unique" is not.
    return (has("ref_no") || has("reference")) && (has("already exist") || has("unique"));
}

// The batch element at a position, when the position is a whole number inside the batch.
std::optional<QString> refAt(const Json &position, const QStringList &refs) {
    const std::optional<std::int64_t> index = decimalInteger(position);
    // With three numbers in the batch, 0 to 2 give a number; -1, 3 and anything that is no whole
    // number give none.
    if (!index || *index < 0 || *index >= refs.size())
        return std::nullopt;
    return refs.at(qsizetype(*index));
}

} // namespace

const Json *SellSyncResponseHandler::field(const Json &answer, const char *key) {
    return answer.is_object() ? JsonFields(answer, "answer").find(key) : nullptr;
}

QString SellSyncResponseHandler::plainText(const Json &value) {
    if (value.is_null())
        return {};
    // Unlike messageBlob, this does not trim, so a "ref_no" comes back exactly as the server wrote
    // it.
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    return toQString(textForm(value));
}

const Json *SellSyncResponseHandler::nonEmptyResults(const Json &answer) {
    const Json *results = SellSyncResponseHandler::field(answer, "results");
    // An empty list counts as no results, which sends collectSyncedRefNos on to "saved_ids".
    return results && results->is_array() && !results->empty() ? results : nullptr;
}

bool SellSyncResponseHandler::isBatchSuccess(const Json &answer, bool isPayment, bool isReturn) {
    // Either flag settles it for every kind of document; the message is read only when neither is
    // true.
    if (isTrue(SellSyncResponseHandler::field(answer, "success")) ||
        isTrue(SellSyncResponseHandler::field(answer, "status")))
        return true;
    const Json *msgValue = SellSyncResponseHandler::field(answer, "msg");
    const QString msg = msgValue ? plainText(*msgValue) : QString();
    // Tested before the payment case, so isReturn wins when both flags are set.
    if (isReturn)
        return msg.contains(QStringLiteral("تم ارسال المرتجعات"));
    if (!isPayment)
        return msg.contains(QStringLiteral("تم ارسال الفواتير"));
    // A receipt needs the general "sent" phrase and one of the words below, so the message for
    // sent invoices does not pass as one for receipts.
    if (!msg.contains(QStringLiteral("تم ارسال")))
        return false;
    for (const QString &word :
         {QStringLiteral("الدفعات"), QStringLiteral("سند"), QStringLiteral("قبض"), QStringLiteral("payment")})
        if (msg.contains(word))
            return true;
    return false;
}

bool SellSyncResponseHandler::isDuplicateRefError(const Json &value) {
    return blobSaysDuplicate(messageBlob(value));
}

bool SellSyncResponseHandler::isDuplicateRefError(const QString &text) {
    return blobSaysDuplicate(text.trimmed());
}

std::optional<QString> SellSyncResponseHandler::resolveResultRefNo(const Json &item, std::size_t index,
                                                                   const QStringList &refs) {
    // An empty or null "ref_no" names nothing, so the search goes on to the index keys.
    if (const Json *ref = SellSyncResponseHandler::field(item, "ref_no")) {
        QString text = plainText(*ref);
        if (!text.isEmpty())
            return text;
    }
    for (const char *key : {"invoice_index", "return_index", "payment_index", "index"}) {
        if (const Json *position = SellSyncResponseHandler::field(item, key)) {
            if (auto ref = refAt(*position, refs))
                return ref;
            break; // the first index present decides, even when it points nowhere
        }
    }
    // Also reached after an index key that points nowhere: with refs A and B, an item at position
    // 1 whose "invoice_index" is 5 still gives B.
    if (index < std::size_t(refs.size()))
        return refs.at(qsizetype(index));
    return std::nullopt;
}

RefSet SellSyncResponseHandler::collectDuplicateRefNos(const Json &answer, const QStringList &refs) {
    RefSet duplicates;
    if (const Json *results = SellSyncResponseHandler::field(answer, "results"); results && results->is_array()) {
        std::size_t index = 0;
        for (const Json &item : *results) {
            // Counted before any item is skipped, so that later items keep their true place in the
            // batch.
            const std::size_t position = index++;
            // An item marked successful is not a duplicate, whatever its texts say.
            if (!item.is_object() || succeeded(item) || !isDuplicateRefError(item))
                continue;
            if (auto ref = resolveResultRefNo(item, position, refs); ref && !ref->isEmpty())
                duplicates.add(*ref);
        }
    }
    // Read in addition to the results; a number found in both is still added once.
    if (const Json *errors = SellSyncResponseHandler::field(answer, "errors"); errors && errors->is_object()) {
        // Not anchored, so "invoices.2" and "invoices.2.ref_no" both give place 2.
        static const QRegularExpression positionKey(QStringLiteral(R"(invoices\.(\d+))"));
        for (const auto &[key, value] : errors->items()) {
            const QString name = toQString(key);
            // The second test puts the key in front of the text: for "invoices.0.ref_no" with
            // "already exists", only the key mentions the reference.
            if (!isDuplicateRefError(value) && !isDuplicateRefError(name + QLatin1Char(' ') + plainText(value)))
                continue;
            const QRegularExpressionMatch match = positionKey.match(name);
            if (match.hasMatch()) {
                bool ok = false;
                const qlonglong position = match.captured(1).toLongLong(&ok);
                // `ok` is false when the digits overflow; such a place, or one past the end of the
                // batch, is ignored.
                if (ok && position < refs.size())
                    duplicates.add(refs.at(qsizetype(position)));
            } else if ((name.contains(QLatin1String("ref_no")) || name.contains(QLatin1String("reference"))) &&
                       refs.size() == 1) {
                // A key without a place can be tied to a document only when the batch holds a
                // single one.
                duplicates.add(refs.front());
            }
        }
    }
    // Last resort for a batch of one: the whole answer is searched, since a duplicate message can
    // then mean no other document.
    if (duplicates.isEmpty() && refs.size() == 1 && isDuplicateRefError(answer))
        duplicates.add(refs.front());
    return duplicates;
}

namespace {

// Each "errors" entry that refuses a document by its place in the batch, in the answer's order, with its number.
template <typename Visit>
void forEachRefusalByPlace(const Json &answer, const QStringList &refs, const std::string &listKey, Visit visit) {
    const Json *errors = SellSyncResponseHandler::field(answer, "errors");
    if (!errors || !errors->is_object())
        return;
    // Anchored at both ends, with the list key escaped to match literally. For "invoices",
    // "invoices.3" and "invoices.3.qty" match, while "old_invoices.3" and "invoices.3x" do not.
    const QRegularExpression placeKey(QLatin1Char('^') + QRegularExpression::escape(toQString(listKey)) +
                                      QStringLiteral(R"(\.(\d+)(\..*)?$)"));
    for (const auto &[key, value] : errors->items()) {
        const QString name = toQString(key);
        const QRegularExpressionMatch match = placeKey.match(name);
        if (!match.hasMatch())
            continue;
        // The same two tests as in collectDuplicateRefNos, so a duplicate found there by its place
        // is not also reported as refused.
        if (SellSyncResponseHandler::isDuplicateRefError(value) ||
            SellSyncResponseHandler::isDuplicateRefError(name + QLatin1Char(' ') +
                                                         SellSyncResponseHandler::plainText(value)))
            continue;
        // The digits are wrapped as a JSON text so that refAt can check them against the batch; a
        // place outside it is passed over.
        if (const std::optional<QString> ref = refAt(Json(toStdString(match.captured(1))), refs))
            visit(*ref, key, value);
    }
}

} // namespace

RefSet SellSyncResponseHandler::collectRefusedByPlace(const Json &answer, const QStringList &refs,
                                                      const std::string &listKey) {
    // A document with several bad fields is visited once for each of them, and the set keeps it
    // once.
    RefSet refused;
    forEachRefusalByPlace(answer, refs, listKey,
                          [&refused](const QString &ref, const std::string &, const Json &) { refused.add(ref); });
    return refused;
}

QHash<QString, QString> SellSyncResponseHandler::refusalsByPlace(const Json &answer, const QStringList &refs,
                                                                 const std::string &listKey) {
    // Entries are gathered by document first, so that "invoices.0.qty" and "invoices.0.price" end
    // up in one text instead of the later replacing the earlier.
    QHash<QString, Json> entries;
    forEachRefusalByPlace(answer, refs, listKey,
                          [&entries](const QString &ref, const std::string &key, const Json &value) {
                              // A new entry starts as JSON null and becomes an object with the
                              // first key assigned to it.
                              Json &errors = entries[ref];
                              errors[key] = value;
                          });
    QHash<QString, QString> reasons;
    // Each group is put back under "errors", so that refusalText is given an answer about this
    // document alone.
    for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry)
        reasons.insert(entry.key(), SyncLogStore::refusalText(Json{{"errors", entry.value()}}));
    return reasons;
}

RefSet SellSyncResponseHandler::collectSyncedRefNos(const Json &answer, const QStringList &refs) {
    return collectSyncedRefNos(answer, refs, collectDuplicateRefNos(answer, refs));
}

RefSet SellSyncResponseHandler::collectSyncedRefNos(const Json &answer, const QStringList &refs,
                                                    const RefSet &duplicates) {
    RefSet synced;
    // A non-empty result list has the last word: "saved_ids" is not consulted even when no item in
    // it succeeded.
    if (const Json *results = nonEmptyResults(answer)) {
        std::size_t index = 0;
        for (const Json &item : *results) {
            const std::size_t position = index++;
            if (!item.is_object() || !succeeded(item))
                continue;
            if (auto ref = resolveResultRefNo(item, position, refs); ref && !ref->isEmpty())
                synced.add(*ref);
        }
    } else if (const Json *saved = SellSyncResponseHandler::field(answer, "saved_ids"); saved && saved->is_array()) {
        for (const Json &id : *saved) {
            QString text = plainText(id);
            if (!text.isEmpty())
                synced.add(text);
        }
    }
    // A duplicate is already on the server, so it counts as synced although its own item failed.
    synced.add(duplicates);
    return synced;
}

} // namespace tallyra
