#pragma once

#include "presentation/pages/main/widgets/right_side/state/right_side_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace tallyra {

class ProviderContainer;

// The stored document the cart works on (a refund of a sale, an edit of a refund, an edit of a sale, a waiting call
// being paid), in the cashier's words: what the checkout's banner says of it, its cancel, and the question before the
// cart's clear gives it up. None while no document is open.
struct OpenDocumentWords {
    QString banner;
    QString cancel;
    QString clearQuestion;
    // A refund draft: it is left by its own cancel (RightSideNotifier::cancelRefundDraft), the others by cancelEditing.
    bool refundDraft = false;
};
std::optional<OpenDocumentWords> openDocumentWords(const RightSideState &state);

// Whether the selected cart is the open document's own: its clear gives the document up rather than empty it.
bool selectedCartHoldsOpenDocument(const RightSideState &state);

// Gives up the open document as its cancel does: its bag goes and the sale tab shows the next cart. While a card
// charge holds that bag nothing changes and its message is shown over `context`. False when the document stays.
bool leaveOpenDocument(ProviderContainer &container, QWidget *context);

// The cart's clear in the open document's own cart: ChangeDialog asks the clear question over `context`; confirmed,
// the document is given up (leaveOpenDocument). True once it is gone.
QCoro::Task<bool> leaveOpenDocumentAsked(ProviderContainer &container, QPointer<QWidget> context);

// Shown in an empty cart while a document is open (its last line taken out): the banner's words and the document's
// cancel, so the register is never left holding a document with no way out of it. Hidden otherwise.
class OpenDocumentNotice : public QWidget {
    Q_OBJECT
public:
    explicit OpenDocumentNotice(ProviderContainer &container, QWidget *parent = nullptr);

    // Shows or hides itself as the selected cart stands now.
    void render();

protected:
    void changeEvent(QEvent *event) override;

private:
    ProviderContainer &m_container;
    QLabel *m_text;
    QPushButton *m_cancel;
};

} // namespace tallyra
