#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// The records of one kind the server sent without a name in one pull. Their tables keep names NOT NULL, and one
// nameless record must not stop its part of the pull: it is stored with an empty name and the sync log names it,
// on the console and in the log the sync-log dialog shows (the only log a Windows register's IT person sees).
class NamelessRecords {
public:
    // The records of a kind named in the dialog's log per pull; the rest are counted in one row more, so a
    // catalogue without any names leaves the uploads' rows readable. The console names every one.
    static constexpr int loggedPerPull = 20;

    // `kind` names a record in the log ("product", "hall"); `endpoint` is the path the records came from.
    NamelessRecords(QString kind, QString endpoint);

    // The records, each one without a name given an empty one and remembered with what else identifies it.
    template <class Record>
    std::vector<Record> named(std::vector<Record> records) {
        for (Record &record : records) {
            if (record.name)
                continue;
            record.name = QStringLiteral("");
            add(record.id, identityOf(record));
        }
        return records;
    }

    // Names the remembered records in the sync log; once they are stored. Never throws. A record the log names
    // already, from an earlier pull, is not named in the dialog's log again.
    QCoro::Task<void> log() const;

private:
    struct Nameless {
        std::optional<std::int64_t> id;
        QStringList identity;
    };

    template <class Record>
    static QStringList identityOf(const Record &record) {
        QStringList identity;
        const auto quoted = [&identity](const char *label, const std::optional<QString> &text) {
            if (text && !text->isEmpty())
                identity << QStringLiteral("%1 \"%2\"").arg(QLatin1String(label), *text);
        };
        if constexpr (requires { record.nameEn; })
            quoted("nameEn", record.nameEn);
        if constexpr (requires { record.en_name; })
            quoted("nameEn", record.en_name);
        if constexpr (requires { record.barcode; })
            quoted("barcode", record.barcode);
        if constexpr (requires { record.hallId; })
            identity << QStringLiteral("hall %1").arg(record.hallId);
        return identity;
    }
    void add(std::optional<std::int64_t> id, QStringList identity);

    QString m_kind;
    QString m_endpoint;
    std::vector<Nameless> m_records;
};

} // namespace tallyra
