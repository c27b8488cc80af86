#pragma once

#include "core/utils/json.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <string>

namespace tallyra {

// Document numbers in the order they were first added, each once.
class RefSet {
public:
    void add(const QString &ref) {
        if (!m_seen.contains(ref)) {
            m_seen.insert(ref);
            m_order.append(ref);
        }
    }
    void add(const RefSet &other) {
        for (const QString &ref : other.m_order)
            add(ref);
    }
    void remove(const QString &ref) {
        if (m_seen.remove(ref))
            m_order.removeOne(ref);
    }
    bool contains(const QString &ref) const { return m_seen.contains(ref); }
    bool isEmpty() const { return m_order.isEmpty(); }
    qsizetype size() const { return m_order.size(); }
    const QStringList &list() const { return m_order; }

private:
    QStringList m_order;
    QSet<QString> m_seen;
};

// How the server's answers to the document uploads are read. `refs` are the document numbers of the batch that
// have one, in batch order. Nothing here throws for an answer of any shape.
class SellSyncResponseHandler {
public:
    // The whole batch was accepted: "success" or "status" is exactly true, or the batch message of the kind
    // (Arabic "sent" phrases; receipts also "payment") is in "msg".
    static bool isBatchSuccess(const Json &answer, bool isPayment = false, bool isReturn = false);
    // The value (any JSON, or a text) says that the document number is already on the server.
    static bool isDuplicateRefError(const Json &value);
    static bool isDuplicateRefError(const QString &text);
    // The number a result item is about: its "ref_no"; else the batch number at its index key (an integer or a
    // numeric text within the batch); else the number at the item's own position `index`; else none.
    static std::optional<QString> resolveResultRefNo(const Json &item, std::size_t index, const QStringList &refs);
    // The numbers the server reports as already known: duplicate result items, duplicate "errors" entries (by
    // their "invoices.<n>" key, or by a "ref_no"/"reference" key for a single document) and, for a single
    // document, a duplicate message anywhere in the answer.
    static RefSet collectDuplicateRefNos(const Json &answer, const QStringList &refs);
    // The numbers the server accepted: successful result items (or, without results, "saved_ids"), together
    // with the duplicates.
    static RefSet collectSyncedRefNos(const Json &answer, const QStringList &refs);
    // The same with the duplicates already collected.
    static RefSet collectSyncedRefNos(const Json &answer, const QStringList &refs, const RefSet &duplicates);
    // The numbers an answer's "errors" refuse by their place in the batch ("<listKey>.<n>", alone or with a field
    // after it), leaving out an entry that says the number is already taken.
    static RefSet collectRefusedByPlace(const Json &answer, const QStringList &refs, const std::string &listKey);
    // The same numbers, each with the server's words: the texts of its entries (SyncLogStore::refusalText).
    static QHash<QString, QString> refusalsByPlace(const Json &answer, const QStringList &refs,
                                                   const std::string &listKey);

    // The value under `key` of an answer object; null when the answer is no object or the value is absent or null.
    static const Json *field(const Json &answer, const char *key);
    // The items of a non-empty "results" list, else null.
    static const Json *nonEmptyResults(const Json &answer);
    // A value's text for messages: a text as it is, null as empty, anything else its text form.
    static QString plainText(const Json &value);
};

} // namespace tallyra
