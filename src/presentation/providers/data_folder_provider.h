#pragma once

#include "core/storage/data_folder_check.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

struct DataFolderState {
    bool writable = true;
    QString folder;

    bool operator==(const DataFolderState &) const = default;
};

// Whether the register can store a sale. Checked when the main screen opens, before every checkout and after a
// preferences write failed, and while it cannot, every time the main screen counts its unsent invoices: the
// screens say so and the checkouts are refused until the folder is put right. Reading goes on meanwhile.
class DataFolderNotifier : public StateNotifier<DataFolderState> {
    Q_OBJECT
public:
    using Check = std::function<QCoro::Task<DataFolderStatus>()>;

    // Without a check the folder always counts as writable.
    explicit DataFolderNotifier(Check check);

    // Checks again and publishes what it found; whether the folder can be written.
    QCoro::Task<bool> check();
    // The same, answering the cashier's message while it cannot: the translation of `messageKey`, whose "%1"
    // is the folder.
    QCoro::Task<std::optional<QString>> refusal(const char *messageKey = "data_folder_unwritable");
    // From now on a failed write of the preferences (of any store) makes this holder check again. For the one
    // holder of the application; a later call takes the place of an earlier one.
    void checkAfterFailedWrites();
    // The message for a folder that cannot be written; the folder reads left to right in both languages.
    static QString message(const QString &folder, const char *messageKey = "data_folder_unwritable");

private:
    Check m_check;
};

// The check the wiring gives; none in tests unless they give one.
extern const Provider<DataFolderNotifier::Check> dataFolderCheckProvider;
extern const Provider<DataFolderNotifier> dataFolderProvider;

} // namespace tallyra
