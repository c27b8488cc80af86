#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace tallyra {

// Tells that a dialog closed, however it went.
class DialogClosed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void closed();
};

// The standard alerts of every screen.
class AppAlerts {
public:
    // A toast: success with `isIcon`, else error with `isError`, else information.
    static void showSnackBar(QWidget *context, const QString &message, bool isError = false, bool isIcon = false);
    // A modal white dialog (corners 16, inner margin 16, 24 kept free around it) whose only content is `content`
    // (it takes ownership). `onComplete` runs when it closes, however it closes. Returns the open dialog.
    static QDialog *showAlertDialog(QWidget *content, QWidget *context, std::function<void()> onComplete = {},
                                    bool scrollable = false);
    // "out_of_stock" / "insufficient_stock" with an "ok" button; completes when it is closed. Shows nothing and
    // completes at once when the page of `context` is no longer shown.
    static QCoro::Task<void> showInsufficientStockAlert(QWidget *context);
    // A titled message with an "ok" button, named `name`; completes when it is closed. Shows nothing and
    // completes at once when the page of `context` is no longer shown.
    static QCoro::Task<void> showMessageAlert(QWidget *context, QString title, QString message, QString name,
                                              bool tapOutsideCloses);
    // A titled question with a "yes" and a "no" button (named "yesButton" and "noButton", captioned `yes` and `no`),
    // named `name`, that a tap outside does not close: true or false by the button pressed; none when it closed
    // otherwise, or, showing nothing, at once when the page of `context` is no longer shown.
    static QCoro::Task<std::optional<bool>> showQuestionAlert(QWidget *context, QString title, QString message,
                                                              QString name, QString yes, QString no);
    // A titled question with one button per answer, stacked in the order given, the first in the brand's colour:
    // each answer is a button's object name and caption. Named `name`; a tap outside does not close it. The position
    // of the answer pressed; none when it closed otherwise, or, showing nothing, at once when the page of `context`
    // is no longer shown.
    struct Answer {
        QString name;
        QString caption;
    };
    static QCoro::Task<std::optional<int>> showChoiceAlert(QWidget *context, QString title, QString message,
                                                           QString name, std::vector<Answer> answers);
    // Completes when the dialog closes, however it goes, also when it is deleted with its window unclosed.
    static QCoro::Task<void> untilClosed(QDialog *dialog);
};

} // namespace tallyra
