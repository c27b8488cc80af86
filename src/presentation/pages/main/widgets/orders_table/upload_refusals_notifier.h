#pragma once

#include "DB/upload_outcomes_database.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>

namespace tallyra {

// The documents of the invoices, refunds and receipts lists that the server refused by name while they wait for
// upload (UploadOutcomesDatabase::refusedUploads), as their sync column shows them.
struct UploadRefusalsState {
    UploadRefusalMarks invoices;
    UploadRefusalMarks refunds;
    UploadRefusalMarks receipts;

    const UploadRefusalMarks &of(UploadDocumentTable table) const;
    bool operator==(const UploadRefusalsState &) const = default;
};

// Read again for a list whenever the list shows its rows afresh, so that what an upload's answer said shows with
// them.
class UploadRefusalsNotifier : public StateNotifier<UploadRefusalsState> {
public:
    UploadRefusalsNotifier()
        : StateNotifier(UploadRefusalsState{}) {}

    // The refusals of `table` read again; a failed read keeps those shown.
    QCoro::Task<void> reload(UploadDocumentTable table);
};

// Lives as long as the app-wide container.
extern const Provider<UploadRefusalsNotifier> uploadRefusalsProvider;

} // namespace tallyra
