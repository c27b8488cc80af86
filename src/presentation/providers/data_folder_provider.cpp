/*
 * Tracks whether the data folder can be written and publishes the answer as state. check() runs
 * the injected check, refusal() turns its result into a message or nothing, and failed preference
 * writes lead back to check() through the event loop. The notifier may be gone when a wait ends,
 * so the coroutines hold a QPointer and look at it before they touch the state.
 */
#include "presentation/providers/data_folder_provider.h"

#include "core/storage/key_value_store.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace tallyra {

const Provider<DataFolderNotifier::Check> dataFolderCheckProvider{
    "dataFolderCheckProvider", [](ProviderContainer &) { return std::make_shared<DataFolderNotifier::Check>(); }};

const Provider<DataFolderNotifier> dataFolderProvider{"dataFolderProvider", [](ProviderContainer &container) {
                                                          return std::make_shared<DataFolderNotifier>(
                                                              container.read(dataFolderCheckProvider));
                                                      }};

DataFolderNotifier::DataFolderNotifier(Check check)
    : StateNotifier(DataFolderState{})
    , m_check(std::move(check)) {}

QCoro::Task<bool> DataFolderNotifier::check() {
    if (!m_check)
        co_return true;
    QPointer<DataFolderNotifier> self(this);
    DataFolderStatus status;
    try {
        auto checking = m_check();
        status = co_await std::move(checking);
    } catch (const std::exception &e) {
        // The check itself broke down: that says nothing about the folder.
        qWarning().noquote() << "The data folder could not be checked:" << e.what();
        // The last known answer stands: a folder found unwritable before stays refused, and one
        // never checked counts as writable, the state's default.
        co_return self ? state().writable : true;
    }
    if (self)
        setState(DataFolderState{status.writable, status.folder});
    co_return status.writable;
}

QCoro::Task<std::optional<QString>> DataFolderNotifier::refusal(const char *messageKey) {
    QPointer<DataFolderNotifier> self(this);
    auto checking = check();
    const bool writable = co_await std::move(checking);
    if (writable || !self)
        co_return std::nullopt;
    // check() answers false only after publishing that result or when the state already said so,
    // so the folder in the state is the refused one.
    co_return message(state().folder, messageKey);
}

void DataFolderNotifier::checkAfterFailedWrites() {
    QPointer<DataFolderNotifier> self(this);
    KeyValueStore::setWriteFailureHandler([self] {
        // Queued: the write may be deep inside a change of the screens' state, or on another thread.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                // The handler can outlive the notifier, and then does nothing. The pointer is
                // looked at here, when the queued call runs, not when the write fails.
                if (self)
                    spawn(self->check(), QStringLiteral("checking the data folder after a failed write"));
            },
            Qt::QueuedConnection);
    });
}

// U+2066 opens a left-to-right isolate around the path and U+2069 closes it.
QString DataFolderNotifier::message(const QString &folder, const char *messageKey) {
    // Isolated, so that an Arabic line keeps the path's own order.
    return localized(messageKey).arg(QChar(0x2066) + folder + QChar(0x2069));
}

} // namespace tallyra
