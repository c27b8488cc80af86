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
    auto showing = showMessageAlert(context, localized("out_of_stock"), localized("insufficient_stock"),
                                    QStringLiteral("insufficientStockAlert"), true);
    co_await std::move(showing);
}

QCoro::Task<void> AppAlerts::showMessageAlert(QWidget *context, QString title, QString message, QString name,
                                              bool tapOutsideCloses) {
    if (!context || !context->isVisible())
        co_return;
    auto *content = new QWidget;
    content->setObjectName(name);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(12);
    auto *heading = new QLabel(title, content);
    heading->setFont(AppTypography::dialogTitle().withSize(AppTypography::dialogTitleLargeSize).font());
    auto *text = new QLabel(message, content);
    text->setFont(AppTypography::body().font());
    text->setWordWrap(true);
    auto *ok = new LoginButton(localized("ok"), {AppColors::color(AppColors::brand), Qt::white, {}}, content);
    ok->setObjectName(QStringLiteral("okButton"));
    column->addWidget(heading);
    column->addWidget(text);
    column->addSpacing(4);
    column->addWidget(ok);
    content->setMinimumWidth(320);

    AppDialog::Options options;
    options.dismissOnBarrier = tapOutsideCloses;
    auto *dialog = new AppDialog(context, content, options);
    dialog->open();
    QObject::connect(ok, &LoginButton::tapped, dialog, &QDialog::accept);
    auto waiting = untilClosed(dialog);
    co_await std::move(waiting);
}

QCoro::Task<void> AppAlerts::untilClosed(QDialog *dialog) {
    auto closed = std::make_shared<QObject>();
    auto *signal = new DialogClosed(closed.get());
    QObject::connect(dialog, &QDialog::finished, signal, &DialogClosed::closed);
    QObject::connect(dialog, &QObject::destroyed, signal, &DialogClosed::closed);
    auto waiting = qCoro(signal, &DialogClosed::closed);
    co_await std::move(waiting);
}

} // namespace tallyra
