#pragma once

#include <QCoroTask>
#include <QString>
#include <QValidator>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace tallyra {

class LoginButton;
class OutlinedBorderTextField;
class ProviderContainer;

// The note of a cart line: "add_note" over a "note" field holding the line's note, and "save", which closes the
// dialog with the text exactly as typed (an empty text clears the note). Any other way out changes nothing.
class ProductNoteDialog : public QWidget {
    Q_OBJECT
public:
    explicit ProductNoteDialog(const QString &note, QWidget *parent = nullptr);
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, QString note);

    OutlinedBorderTextField *noteField() const { return m_field; }
    LoginButton *saveButton() const { return m_save; }

Q_SIGNALS:
    void saved(const QString &note);

private:
    OutlinedBorderTextField *m_field;
    LoginButton *m_save;
};

// The invoice note of the sale: the same dialog on the sale engine's note; "save" stores it.
class NoteDialog {
public:
    static QDialog *open(QWidget *context, ProviderContainer &container);
};

// Four digit cells, always left to right, over an invisible digits-only field of at most 4; "confirm" (or Enter)
// closes with the 4 digits, else "order_number_must_be_4_digits". A tap outside does not close it.
class OrderNumberDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int cellSize = 56;
    static constexpr int cellGap = 12;

    explicit OrderNumberDialog(QWidget *parent = nullptr);
    QLineEdit *digitsField() const { return m_digits; }
    // The cell that takes the next digit while the field has the focus; none when all four are typed.
    std::optional<int> activeCell() const;
    QString cellText(int cell) const;
    QRect cellRect(int cell) const;

Q_SIGNALS:
    void confirmed(const QString &number);
    void cancelled();

private:
    void submit();

    QWidget *m_cells;
    QLineEdit *m_digits;
};

// The order number, none when cancelled.
QCoro::Task<std::optional<QString>> showOrderNumberDialog(QWidget *context);

// The percent field's filter: digits with at most one point, never above 100. A refused value over 100 reports
// "discount_must_be_at_most_100"; an accepted value reports none.
class PercentDiscountFormatter : public QValidator {
    Q_OBJECT
public:
    using Report = std::function<void(std::optional<QString> key)>;
    PercentDiscountFormatter(Report report, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    Report m_report;
};

// One discount, a percentage (type 1) or a fixed amount (type 0), of the invoice or of a cart line, checked
// against its range, the amount it applies to and the user's allowed percentage.
class DiscountDialog : public QWidget {
    Q_OBJECT
public:
    // The refusal of a discount of `type` and `value` past the user's limit; none when it may be given.
    using LimitRule = std::function<std::optional<QString>(int type, double value)>;
    struct Options {
        QString title;
        std::optional<double> value{};
        int type = 0;
        double baseAmount = 0;
        bool forProduct = false; // chooses "discount_cannot_exceed_product_amount" over the invoice wording
        // The largest percentage the user may give; none: no limit.
        std::optional<double> allowedPercent{};
        // When given, the limit is this rule's instead: an edit of a stored sale is held only to what it gives beyond
        // the sale, as its save holds it.
        LimitRule limitRule{};
    };
    struct Result {
        double value = 0;
        int type = 0;
        bool operator==(const Result &) const = default;
    };

    explicit DiscountDialog(Options options, QWidget *parent = nullptr);
    // Opens over `context` and answers what it closes with; none when closed without a result.
    static QCoro::Task<std::optional<Result>> ask(QWidget *context, Options options);

    QLineEdit *field() const { return m_field; }
    int type() const { return m_type; }
    QString error() const { return m_errorText; }
    std::optional<double> preview() const { return m_preview; }
    QAbstractButton *typeButton(int type) const;
    LoginButton *applyButton() const { return m_apply; }
    LoginButton *resetButton() const { return m_reset; }
    LoginButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void applied(tallyra::DiscountDialog::Result result);
    void cancelled();

private:
    // The message the first broken rule gives, none when the value passes.
    std::optional<QString> refusal(double value) const;
    double typedValue() const;
    void setType(int type);
    void validate();
    void apply();
    void showError(std::optional<QString> text);
    void onTextEdited(const QString &text);

    Options m_options;
    int m_type;
    std::optional<double> m_preview;
    QString m_errorText;
    QLabel *m_fieldLabel;
    QWidget *m_fieldBox;
    QLineEdit *m_field;
    QLabel *m_suffix;
    QLabel *m_error;
    QWidget *m_previewBox;
    QLabel *m_previewValue;
    QAbstractButton *m_fixedButton;
    QAbstractButton *m_percentButton;
    PercentDiscountFormatter *m_percentFilter;
    LoginButton *m_cancel;
    LoginButton *m_reset;
    LoginButton *m_apply;
};

} // namespace tallyra
