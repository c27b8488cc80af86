#pragma once

#include "presentation/theme/app_typography.h"

#include <QColor>
#include <QLineEdit>
#include <QWidget>

#include <optional>

class QLabel;
class QValidator;

namespace tallyra {

// A labelled text field in a white box with a thin border (corners 8, scaled). A length limit shows no counter.
class OutlinedBorderTextField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString label{};
        std::optional<int> maxLength{};
        QColor fill = Qt::white;
        QColor border = QColor::fromRgba(0xFFE6E6E6);
        std::optional<TextStyle> labelStyle{};
        Qt::InputMethodHints keyboardType = Qt::ImhNone;
        // Shared with the caller; the field does not own it.
        const QValidator *validator = nullptr;
    };

    explicit OutlinedBorderTextField(Options options, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QLabel *label() const { return m_label; }
    QString text() const { return m_field->text(); }
    void setText(const QString &text) { m_field->setText(text); }
    // The field's border, for example in the error colour while an error is shown.
    void setBorderColor(const QColor &color);

Q_SIGNALS:
    void changed(const QString &text);

private:
    void restyle();

    Options m_options;
    QLabel *m_label;
    QLineEdit *m_field;
};

} // namespace tallyra
