#include "presentation/pages/main/widgets/printers/change_dialog.h"

#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_typography.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tallyra {

namespace {

QCoro::Task<void> closeConfirmed(QPointer<QDialog> dialog, std::shared_ptr<bool> answer) {
    *answer = true;
    if (dialog)
        dialog->close();
    co_return;
}

} // namespace

ChangeDialog::ChangeDialog(Action confirm, const QString &subject, QWidget *parent)
    : QWidget(parent)
    , m_action(std::move(confirm)) {
    setObjectName(QStringLiteral("changeDialog"));
    setFixedWidth(maxWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_question = new QLabel(localized("confirm_generic").arg(subject).trimmed(), this);
    m_question->setObjectName(QStringLiteral("changeQuestion"));
    m_question->setFont(AppTypography::dialogTitle().font());
    m_question->setAlignment(Qt::AlignCenter);
    m_question->setWordWrap(true);
    column->addWidget(m_question);
    column->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const auto button = [this](const char *caption, QRgb color) {
        const QColor fill = QColor::fromRgba(color);
        return new LoginButton(localized(caption), {fill, Qt::white, fill, 40}, this);
    };
    m_cancel = button("cancel_button", cancelColor);
    m_cancel->setObjectName(QStringLiteral("changeCancel"));
    m_confirm = button("confirm_button", confirmColor);
    m_confirm->setObjectName(QStringLiteral("changeConfirm"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_confirm, 1);
    column->addLayout(buttons);

    connect(m_cancel, &LoginButton::tapped, this, [this] {
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->reject();
    });
    connect(m_confirm, &LoginButton::tapped, this, [this] {
        if (m_action)
            spawn(m_action(QPointer<QDialog>(qobject_cast<QDialog *>(window()))),
                  QStringLiteral("confirming a change"));
    });
}

QString ChangeDialog::question() const {
    return m_question->text();
}

QDialog *ChangeDialog::open(QWidget *context, const QString &subject, Action confirm, std::function<void()> onClosed) {
    auto *question = new ChangeDialog(std::move(confirm), subject);
    // A narrow window (the touch cart's) has less room than the usual width: the buttons must not run off it.
    if (context && context->window()) {
        const AppDialog::Options options;
        const int room = context->window()->width() - 2 * (options.margin + options.padding);
        question->setFixedWidth(std::clamp(room, 200, int(maxWidth)));
    }
    return AppAlerts::showAlertDialog(question, context, std::move(onClosed));
}

QCoro::Task<bool> ChangeDialog::ask(QWidget *context, QString subject) {
    auto answer = std::make_shared<bool>(false);
    QDialog *dialog =
        open(context, subject, [answer](QPointer<QDialog> shown) { return closeConfirmed(std::move(shown), answer); });
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

} // namespace tallyra
