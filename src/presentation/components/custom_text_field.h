#pragma once

#include <QLineEdit>
#include <QWidget>

class QAction;
class QLabel;
class QValidator;

namespace tallyra {

// An underlined text field (black text 15, weight 500) with a hint, an optional button at its end and an optional
// message under it (red when it is an error). With `visible` false every character shows as "*".
class CustomTextField : public QWidget {
    Q_OBJECT
public:
    explicit CustomTextField(QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    void setHint(const QString &hint);
    // A button at the field's end (in the reading direction); null removes it. The field does not own it.
    void setSuffixAction(QAction *action);
    void setVisibleText(bool visible);
    bool isTextVisible() const { return m_visible; }
    // An empty message hides the line under the field.
    void setMessage(const QString &message, bool isError);
    QString message() const;
    bool isMessageShown() const;
    void setValidator(const QValidator *validator) { m_field->setValidator(validator); }
    void setInputMethodHints(Qt::InputMethodHints hints) { m_field->setInputMethodHints(hints); }

    QString text() const { return m_field->text(); }
    void setText(const QString &text) { m_field->setText(text); }

Q_SIGNALS:
    void changed(const QString &text);
    void submitted(const QString &text);

private:
    QLineEdit *m_field;
    QLabel *m_message;
    QAction *m_suffix = nullptr;
    bool m_visible = true;
    bool m_error = false;
};

} // namespace tallyra
