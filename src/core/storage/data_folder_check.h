#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

namespace tallyra {

class KeyValueStore;

// What a check of the register's data folder found.
struct DataFolderStatus {
    bool writable = true;
    // The application-support folder, which holds the database and the preferences.
    QString folder;
    // What refused the write, for the log.
    QString reason;

    bool operator==(const DataFolderStatus &) const = default;
};

// Whether the register can store what it is given: the preferences file written again as it is, and a database
// write rolled back at once. A read-only folder or a full disk fails one or both.
class DataFolderCheck {
public:
    static QCoro::Task<DataFolderStatus> run(std::shared_ptr<KeyValueStore> preferences);
};

} // namespace tallyra
