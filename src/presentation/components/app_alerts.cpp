/*
 * Builds the shared alerts on top of AppDialog and lets callers await them as coroutines. Each
 * awaited alert checks that its context is visible, fills a content widget, opens the dialog
 * without blocking and suspends in untilClosed(). Button handlers store the answer in shared state
 * and then accept the dialog, which wakes the coroutine to return that answer. The dialog deletes
 * itself on closing, so nothing touches it after the wait.
 */
#include "presentation/components/app_alerts.h"

#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The heading and the wrapped message every alert starts with; the caller adds its buttons below.
QVBoxLayout *alertColumn(QWidget *content, const QString &name, const QString &title, const QString &message) {
    // The name goes on the content, not on the dialog, which AppDialog names itself.
    content->setObjectName(name);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto *heading = new QLabel(title, content);
    heading->setFont(AppTypography::dialogTitle().withSize(AppTypography::dialogTitleLargeSize).font());
    auto *text = new QLabel(message, content);
    text->setFont(AppTypography::body().font());
    text->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(text);
    column->addSpacing(4);
    return column;
}

} // namespace

void AppAlerts::showSnackBar(QWidget *context, const QString &message, bool isError, bool isIcon) {
    AppToast::show(context, message, isIcon ? ToastKind::success : isError ? ToastKind::error : ToastKind::info);
}

// Returns while the dialog is still open. The pointer is good only until the dialog closes,
// because AppDialog deletes itself then; a caller that keeps it longer needs a QPointer. Unlike
// the awaited alerts, this one does not check that the context is visible.
QDialog *AppAlerts::showAlertDialog(QWidget *content, QWidget *context, std::function<void()> onComplete,
                                    bool scrollable) {
    AppDialog::Options options;
    options.scrollable = scrollable;
    auto *dialog = new AppDialog(context, content, options);
    // With the dialog as the connection's context, the callback is released together with it.
    if (onComplete)
        QObject::connect(dialog, &QDialog::finished, dialog, [onComplete = std::move(onComplete)] { onComplete(); });
    dialog->open();
    return dialog;
}

QCoro::Task<void> AppAlerts::showInsufficientStockAlert(QWidget *context) {
    auto showing = showMessageAlert(context, localized("out_of_stock"), localized("insufficient_stock"),
                                    QStringLiteral("insufficientStockAlert"), true);
    co_await std::move(showing);
}

// The strings are taken by value because a coroutine outlives the caller's full expression:
// references to temporaries would dangle after the first suspension. The context is used only
// before that point, so it may go away while the alert is open.
QCoro::Task<void> AppAlerts::showMessageAlert(QWidget *context, QString title, QString message, QString name,
                                              bool tapOutsideCloses) {
    // Checked before anything is created, since the content has no parent until the dialog takes
    // it and would leak on an early return.
    if (!context || !context->isVisible())
        co_return;
    auto *content = new QWidget;
    auto *column = alertColumn(content, name, title, message);
    auto *ok = new LoginButton(localized("ok"), {AppColors::color(AppColors::brand), Qt::white, {}}, content);
    ok->setObjectName(QStringLiteral("okButton"));
    column->addWidget(ok);
    content->setMinimumWidth(320);

    AppDialog::Options options;
    options.dismissOnBarrier = tapOutsideCloses;
    auto *dialog = new AppDialog(context, content, options);
    dialog->open();
    // open() returns at once and taps arrive through the event loop, so connecting after it misses
    // none.
    QObject::connect(ok, &LoginButton::tapped, dialog, &QDialog::accept);
    auto waiting = untilClosed(dialog);
    co_await std::move(waiting);
}

// Three outcomes: true, false, or none when no button was pressed, for example after Escape or
// when the window took the dialog with it. Callers must tell none from false.
QCoro::Task<std::optional<bool>> AppAlerts::showQuestionAlert(QWidget *context, QString title, QString message,
                                                              QString name, QString yes, QString no) {
    if (!context || !context->isVisible())
        co_return std::nullopt;
    auto *content = new QWidget;
    auto *column = alertColumn(content, name, title, message);
    const QColor brand = AppColors::color(AppColors::brand);
    const QColor grey = AppColors::color(AppColors::grey);
    auto *yesButton = new LoginButton(yes, {brand, Qt::white, brand, 40}, content);
    yesButton->setObjectName(QStringLiteral("yesButton"));
    auto *noButton = new LoginButton(no, {grey, Qt::white, grey, 40}, content);
    noButton->setObjectName(QStringLiteral("noButton"));
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Equal stretch gives both buttons the same width whatever their captions. The layout mirrors
    // their order in right-to-left languages.
    buttons->addWidget(noButton, 1);
    buttons->addWidget(yesButton, 1);
    column->addLayout(buttons);
    content->setMinimumWidth(360);

    AppDialog::Options options;
    options.dismissOnBarrier = false;
    auto *dialog = new AppDialog(context, content, options);
    // Shared between this coroutine and the two handlers, so it stays valid whichever of them is
    // destroyed first. It starts empty, and that is what a close without a button returns.
    auto answer = std::make_shared<std::optional<bool>>();
    QObject::connect(yesButton, &LoginButton::tapped, dialog, [dialog, answer] {
        *answer = true;
        dialog->accept();
    });
    QObject::connect(noButton, &LoginButton::tapped, dialog, [dialog, answer] {
        *answer = false;
        dialog->accept();
    });
    dialog->open();
    auto waiting = untilClosed(dialog);
    co_await std::move(waiting);
    co_return std::optional<bool>(*answer);
}

// The result is an index into `answers`: with three answers, a tap on the second gives 1. An empty
// list shows no buttons and so can only end in none.
QCoro::Task<std::optional<int>> AppAlerts::showChoiceAlert(QWidget *context, QString title, QString message,
                                                           QString name, std::vector<Answer> answers) {
    if (!context || !context->isVisible())
        co_return std::nullopt;
    auto *content = new QWidget;
    auto *column = alertColumn(content, name, title, message);
    const QColor brand = AppColors::color(AppColors::brand);
    const QColor grey = AppColors::color(AppColors::grey);
    std::vector<LoginButton *> buttons;
    for (std::size_t position = 0; position < answers.size(); ++position) {
        const QColor fill = position == 0 ? brand : grey;
        auto *button = new LoginButton(answers[position].caption, {fill, Qt::white, fill, 40}, content);
        button->setObjectName(answers[position].name);
        column->addWidget(button);
        // Kept in the order of `answers`, so that the index captured below fits both lists.
        buttons.push_back(button);
    }
    content->setMinimumWidth(360);

    AppDialog::Options options;
    options.dismissOnBarrier = false;
    auto *dialog = new AppDialog(context, content, options);
    auto answer = std::make_shared<std::optional<int>>();
    for (std::size_t position = 0; position < buttons.size(); ++position)
        QObject::connect(buttons[position], &LoginButton::tapped, dialog, [dialog, answer, position] {
            *answer = int(position);
            dialog->accept();
        });
    dialog->open();
    auto waiting = untilClosed(dialog);
    co_await std::move(waiting);
    co_return std::optional<int>(*answer);
}

// Call it before the dialog can close, as a signal already sent is not repeated. The callers here
// do so right after open(), and QCoro tasks start running at once, so the connections exist before
// the event loop continues.
QCoro::Task<void> AppAlerts::untilClosed(QDialog *dialog) {
    auto closed = std::make_shared<QObject>();
    // A coroutine awaits one signal, but a dialog can end in two ways: finished when it closes, or
    // only destroyed when it is deleted with its window. The relay joins both. Its owner lives in
    // the coroutine's frame, so the relay goes away once the wait is over and a later destroyed
    // signal finds no receiver.
    auto *signal = new DialogClosed(closed.get());
    QObject::connect(dialog, &QDialog::finished, signal, &DialogClosed::closed);
    QObject::connect(dialog, &QObject::destroyed, signal, &DialogClosed::closed);
    auto waiting = qCoro(signal, &DialogClosed::closed);
    co_await std::move(waiting);
}

} // namespace tallyra
