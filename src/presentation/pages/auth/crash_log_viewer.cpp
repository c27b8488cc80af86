/*
 * Reads the crash log and shows it in a dialog with its path, its size and buttons to clear or
 * close it. All reading is done before the dialog is built, and a missing, empty or unreadable log
 * ends in a snack bar and a null result. A std::exception thrown on the way ends the same way. The
 * page is held through a QPointer, so messages are skipped once it is gone.
 */
#include "presentation/pages/auth/crash_log_viewer.h"

#include "core/services/app_helpers.h"
#include "core/utils/crash_logger.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

namespace tallyra {

QString CrashLogViewer::sizeText(qint64 bytes) {
    // The unit stays KB at every size and the decimal sign is a dot in every locale: 100 bytes
    // give "0.10 KB", 5242880 give "5120.00 KB".
    return QString::number(double(bytes) / 1024.0, 'f', 2) + QStringLiteral(" KB");
}

QDialog *CrashLogViewer::open(QWidget *context) {
    QPointer<QWidget> page(context);
    try {
        QString readError;
        const std::optional<QString> text = CrashLogger::readLogs(&readError);
        const std::optional<QString> path = CrashLogger::getLogFilePath();
        const qint64 size = CrashLogger::getLogFileSize();
        if (!text) {
            // A log that is there but cannot be read is an error, not a missing log.
            if (!readError.isEmpty() && page)
                AppAlerts::showSnackBar(
                    page, AppHelpers::getTranslation(QStringLiteral("crash_logs_error")) + QLatin1Char(' ') + readError,
                    true);
            else if (page)
                AppAlerts::showSnackBar(page, AppHelpers::getTranslation(QStringLiteral("crash_logs_not_found")));
            return nullptr;
        }
        // An empty log gets the same message as a missing one, since there is nothing to show.
        if (text->isEmpty()) {
            if (page)
                AppAlerts::showSnackBar(page, AppHelpers::getTranslation(QStringLiteral("crash_logs_not_found")));
            return nullptr;
        }
        // From here on the page is needed, for the window size and for the dialog itself.
        if (!page)
            return nullptr;

        const QSize window = AppLayout::windowSize(page);
        auto *content = new QWidget;
        content->setObjectName(QStringLiteral("crashLogViewer"));
        auto *column = new QVBoxLayout(content);
        column->setSpacing(8);
        auto *title = new QLabel(AppHelpers::getTranslation(QStringLiteral("crash_logs_title")), content);
        title->setFont(AppTypography::dialogTitle().withSize(AppTypography::dialogTitleLargeSize).font());
        column->addWidget(title);
        // Path and size appear together or not at all.
        if (path) {
            auto *where = new QLabel(*path, content);
            where->setObjectName(QStringLiteral("crashLogPath"));
            where->setFont(AppTypography::label(AppColors::color(AppColors::grey)).font());
            where->setTextInteractionFlags(Qt::TextSelectableByMouse);
            where->setLayoutDirection(Qt::LeftToRight);
            auto *sizeLabel = new QLabel(sizeText(size), content);
            sizeLabel->setObjectName(QStringLiteral("crashLogSize"));
            sizeLabel->setFont(AppTypography::label(AppColors::color(AppColors::grey)).font());
            column->addWidget(where);
            column->addWidget(sizeLabel);
        }
        // The log is left-to-right text in both languages: direction and alignment are fixed before the text
        // comes in, or a right-to-left screen leaves it scrolled to the ends of its lines (and a line that
        // starts with Arabic would be laid out right to left).
        auto *log = new QPlainTextEdit(content);
        log->setObjectName(QStringLiteral("crashLogText"));
        log->setReadOnly(true);
        // Long lines scroll sideways instead of wrapping, so a line of the log stays one line on
        // screen.
        log->setLineWrapMode(QPlainTextEdit::NoWrap);
        log->setLayoutDirection(Qt::LeftToRight);
        QTextOption leftToRight = log->document()->defaultTextOption();
        leftToRight.setTextDirection(Qt::LeftToRight);
        // AlignAbsolute makes left mean the physical left; without it Qt swaps left and right in a
        // right-to-left layout.
        leftToRight.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
        log->document()->setDefaultTextOption(leftToRight);
        log->setPlainText(*text);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        log->setFont(mono);
        log->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #F7F8FA; border: 1px solid #E6E6E6;"
                                          " border-radius: 8px; }"));
        // The only stretch in the column, so the log takes the height that the other rows leave.
        column->addWidget(log, 1);

        auto *clear = new LoginButton(AppHelpers::getTranslation(QStringLiteral("crash_logs_clear")),
                                      {AppColors::color(AppColors::danger), Qt::white, {}}, content);
        clear->setObjectName(QStringLiteral("crashLogClear"));
        auto *close = new LoginButton(AppHelpers::getTranslation(QStringLiteral("close")),
                                      {AppColors::color(AppColors::brand), Qt::white, {}}, content);
        close->setObjectName(QStringLiteral("crashLogClose"));
        auto *actions = new QHBoxLayout;
        actions->addStretch(1);
        actions->addWidget(clear);
        actions->addWidget(close);
        clear->setFixedWidth(160);
        close->setFixedWidth(120);
        column->addLayout(actions);

        AppDialog::Options options;
        // At most 900 wide, otherwise 48 less than the window: a window of 1366 gives 900, one of
        // 800 gives 752.
        options.width = qMin(900, window.width() - 48);
        // Set as a minimum, so a log of a few lines does not shrink the dialog.
        content->setMinimumHeight(int(AppLayout::dialogMaxHeight(window)));
        auto *dialog = new AppDialog(page, content, options);
        QObject::connect(close, &LoginButton::tapped, dialog, &QDialog::accept);
        // Runs after open() has returned, so it carries its own copy of the QPointer to tell
        // whether the page still exists. The text on screen was read before the clearing and is
        // out of date after it, so the dialog closes too.
        QObject::connect(clear, &LoginButton::tapped, dialog, [dialog, page] {
            CrashLogger::clearLogs();
            dialog->accept();
            if (page)
                AppAlerts::showSnackBar(page, AppHelpers::getTranslation(QStringLiteral("crash_logs_cleared")));
        });
        dialog->open();
        // QDialog::open() does not block, so the caller receives the dialog while it is still on
        // screen.
        return dialog;
    } catch (const std::exception &e) {
        // The exception ends here; the caller sees the failure only as a null result.
        if (page)
            AppAlerts::showSnackBar(page,
                                    AppHelpers::getTranslation(QStringLiteral("crash_logs_error")) + QLatin1Char(' ') +
                                        QString::fromUtf8(e.what()),
                                    true);
        return nullptr;
    }
}

} // namespace tallyra
