/*
 * Tries a real write to the preferences and then to the database, and gathers what refused into
 * one status. The first refusal does not stop the second try, so the reason can name both.
 */
#include "core/storage/data_folder_check.h"

#include "DB/config_db.h"
#include "core/storage/key_value_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>

namespace tallyra {

QCoro::Task<DataFolderStatus> DataFolderCheck::run(std::shared_ptr<KeyValueStore> preferences) {
    DataFolderStatus status;
    status.folder = QDir::toNativeSeparators(preferences ? QFileInfo(preferences->filePath()).absolutePath()
                                                         : KeyValueStore::defaultFolder());
    QStringList refusals;
    // Without preferences only the database is tried, and the folder reported is the default one.
    if (preferences) {
        try {
            // Only a store error counts as a refusal here; another exception leaves the task.
            preferences->checkWritable();
        } catch (const KeyValueStoreError &e) {
            refusals << QString::fromUtf8(e.what());
        }
    }
    try {
        auto probing = ConfigDB::checkWritable();
        co_await std::move(probing);
    } catch (const std::exception &e) {
        refusals << QStringLiteral("the database: ") + QString::fromUtf8(e.what());
    }
    if (!refusals.isEmpty()) {
        status.writable = false;
        status.reason = refusals.join(QStringLiteral("; "));
        qWarning().noquote() << "The data folder" << status.folder << "cannot be written:" << status.reason;
    }
    co_return status;
}

} // namespace tallyra
