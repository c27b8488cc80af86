#include "presentation/components/app_alerts.h"

#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

void AppAlerts::showSnackBar(QWidget *context, const QString &message, bool isError, bool isIcon) {
    AppToast::show(context, message, isIcon ? ToastKind::success : isError ? ToastKind::error : ToastKind::info);
}

QDialog *AppAlerts::showAlertDialog(QWidget *content, QWidget *context, std::function<void()> onComplete,
                                    bool scrollable) {
    AppDialog::Options options;
    options.scrollable = scrollable;
    auto *dialog = new AppDialog(context, content, options);
    if (onComplete)
        QObject::connect(dialog, &QDialog::finished, dialog, [onComplete = std::move(onComplete)] { onComplete(); });
    dialog->open();
    return dialog;
}

QCoro::Task<void> AppAlerts::showInsufficientStockAlert(QWidget *context) {
    if (!context || !context->isVisible())
        co_return;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("insufficientStockAlert"));
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto *title = new QLabel(localized("out_of_stock"), content);
    title->setFont(AppTypography::dialogTitle().withSize(AppTypography::dialogTitleLargeSize).font());
    auto *text = new QLabel(localized("insufficient_stock"), content);
    text->setFont(AppTypography::body().font());
    text->setWordWrap(true);
    auto *ok = new LoginButton(localized("ok"), {AppColors::color(AppColors::brand), Qt::white, {}}, content);
    ok->setObjectName(QStringLiteral("okButton"));
    column->addWidget(title);
    column->addWidget(text);
    column->addSpacing(4);
    column->addWidget(ok);
    content->setMinimumWidth(320);

    QDialog *dialog = showAlertDialog(content, context);
    QObject::connect(ok, &LoginButton::tapped, dialog, &QDialog::accept);
    // Ends when the dialog is closed, and also when it goes with its window without being closed.
    auto closed = std::make_shared<QObject>();
    auto *signal = new DialogClosed(closed.get());
    QObject::connect(dialog, &QDialog::finished, signal, &DialogClosed::closed);
    QObject::connect(dialog, &QObject::destroyed, signal, &DialogClosed::closed);
    auto waiting = qCoro(signal, &DialogClosed::closed);
    co_await std::move(waiting);
}

} // namespace tallyra
