#pragma once

#include "DB/upload_outcomes_database.h"
#include "core/storage/localization.h"
#include "models/shared_list.h"

#include <QComboBox>
#include <QCoroTask>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QMenu;
class QWidget;

namespace tallyra {

class ProviderContainer;

// The sync filter of the document lists: "all" (none), "synced" (1), "not_synced" (0).
class SyncFilterDropdown : public QComboBox {
    Q_OBJECT
public:
    explicit SyncFilterDropdown(QWidget *parent = nullptr);

    void setValue(std::optional<std::int64_t> value);
    std::optional<std::int64_t> value() const;

Q_SIGNALS:
    // The cashier chose an item.
    void chosen(std::optional<std::int64_t> value);
};

// A 40 × 40 icon button of a list's title bar; while busy it shows a spinner and ignores taps.
class TitleBarIconButton : public QToolButton {
    Q_OBJECT
public:
    TitleBarIconButton(char32_t codePoint, const QString &tooltip, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_busy = false;
};

// One entry of a row's menu: its icon (a code point of the newer icon set), its label, what it does.
struct RowMenuAction {
    QString name;
    char32_t glyph;
    QString label;
    std::function<void()> run;
};

// Opens a row's menu at `at` (screen position); an entry runs once the menu has closed.
QMenu *openRowMenu(QWidget *parent, QPoint at, std::vector<RowMenuAction> actions);

// An entry of a document list's row menu: its key (the entry's name and its label's key), its icon, and the
// list's member that runs it on the document.
template <typename List, typename Document>
struct DocumentMenuEntry {
    const char *key;
    char32_t glyph;
    void (List::*run)(const Document &document);
};

// Opens the menu of row `row` of `documents` at `at` (nothing for a row no longer listed). An entry runs on the
// document as listed when the menu opened, and only while `list` is still there.
template <typename List, typename Document>
void openDocumentRowMenu(List *list, QPoint at, const SharedList<Document> &documents, int row,
                         const std::vector<DocumentMenuEntry<List, Document>> &entries) {
    if (std::size_t(row) >= documents.size())
        return;
    const Document document = documents[std::size_t(row)];
    const QPointer<List> self(list);
    std::vector<RowMenuAction> actions;
    actions.reserve(entries.size());
    for (const DocumentMenuEntry<List, Document> &entry : entries)
        actions.push_back(
            {QString::fromLatin1(entry.key), entry.glyph, localized(entry.key), [self, document, run = entry.run] {
                 if (self)
                     (self.data()->*run)(document);
             }});
    openRowMenu(list, at, std::move(actions));
}

// The refusal of document `number` of `table` while an upload holds it: sent, its answer not come yet; or, with
// `laterCopyRefused`, an answer lost and a copy sent since refused by the server for that reason, the server maybe
// holding the first copy.
QString heldByUploadText(UploadDocumentTable table, const QString &number,
                         const std::optional<QString> &laterCopyRefused = std::nullopt);
// The server's reason for a refusal as a message shows it: on one line, its start when longer than `longest`.
QString refusalShown(const QString &reason, qsizetype longest);
// How much of it a toast's refusal shows: the toast holds four lines.
constexpr qsizetype reasonInMessage = 60;
// That refusal when an upload holds the document now; none when none does, or when that cannot be read (the
// store's own check still refuses the change then). It tells of that hold only: endPastHoldRefusals takes it off.
QCoro::Task<std::optional<QString>> uploadHoldRefusal(UploadDocumentTable table, std::optional<QString> number);
// heldByUploadText, remembered as uploadHoldRefusal's are, for a refusal given where the hold was read already.
QString rememberedHoldRefusal(UploadDocumentTable table, const QString &number,
                              const std::optional<QString> &laterCopyRefused);
// Takes off every screen each refusal uploadHoldRefusal gave whose hold has ended; run once an upload's answers are
// written, the background upload's too. A refusal whose hold stands stays.
QCoro::Task<void> endPastHoldRefusals();
// True, with that refusal over `context`, when an upload holds the document now: its edit does not open.
QCoro::Task<bool> refusedAsHeldByUpload(QPointer<QWidget> context, UploadDocumentTable table,
                                        std::optional<QString> number);

// Whether a refund or an edit opened from a list may take every cart's place now, asked after the road's own refusals:
// not while a cart may not be given up (a card charge, a held bill) nor while the cart works on a table's order (told
// over `context`); while a cart holds lines, only once the cashier confirmed `question`.
QCoro::Task<bool> mayReplaceEveryCart(QPointer<QWidget> context, QPointer<ProviderContainer> screens, QString question);

// A document of a list as its delete needs it.
struct ListedDocument {
    UploadDocumentTable table;
    std::optional<std::int64_t> id; // the local row
    std::optional<QString> number;
    bool synced = false;
};

// Deletes a document of a list that is still waiting for upload, telling the outcome in `context` while it is
// shown: refused with `refusedKey` when it is marked synced, and with "sync_upload_in_progress" while an upload
// runs (it marks what it sent later, by number). `remove` deletes only while the store holds the document unsynced
// and no upload holds it, and answers the rows deleted (0: held by an upload, told so, or synced meanwhile,
// refused with `refusedKey`); `after` runs with that count before the outcome is told (the list reloads there).
// A store error is told as "document_not_deleted".
QCoro::Task<void> deleteUnsyncedDocument(QWidget *context, ListedDocument document, const char *refusedKey,
                                         std::function<QCoro::Task<int>(std::int64_t)> remove,
                                         std::function<QCoro::Task<void>(int deleted)> after);

// Awaits a list's delete, then has the badge of invoices waiting for upload count again, however the delete ended.
QCoro::Task<void> countAgainAfter(QPointer<ProviderContainer> screens, QCoro::Task<void> deleting);

// The look of the lists' and the receipt dialog's drop-down fields: a white rounded box.
QString documentChoiceStyle();

// A dialog of 40 % of the window's width and 70 % of its height holding a print preview page.
QDialog *openPreviewDialog(QWidget *context, QWidget *page);
// The same for a row's "print_button"; without a page (no preview on this register) the cashier is told
// "print_preview_unavailable" instead, and none is given.
QDialog *openPrintPreview(QWidget *context, QWidget *page);

// A confirmation with a title and "no_button" / "yes_button" (100 pixels wide each); both close it, and "yes"
// then runs `onYes`.
QDialog *confirmDialog(QWidget *context, const QString &title, const QString &name, std::function<void()> onYes);

// A titled question with a text and two buttons ("cancelButton", "confirmButton") in a dialog named `name`;
// resolves true only when the confirming button was tapped.
QCoro::Task<bool> askQuestion(QWidget *context, QString name, QString title, QString text, QString cancelText,
                              QString confirmText);

} // namespace tallyra
