/*
 * Builds the cart's small input dialogs: a note, a four-digit order number and a discount. Each
 * content widget only emits signals such as saved, confirmed, applied or cancelled. The static
 * openers wrap it in a dialog, turn the signal into accept or reject, and either await the closing
 * and return an optional answer, or, for the sale's note, write straight to the sale's notifier.
 * Closing without an answer yields an empty optional. In the discount dialog every edit or change
 * of type runs through validate(), which sets error and preview together, and apply() asks the
 * same refusal() again before anything is emitted.
 */
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/dialog_header.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

constexpr QRgb primary = PosDesign::primary;
constexpr QRgb danger = PosDesign::danger;
constexpr char32_t discountGlyph = 0xE54E; // local offer
constexpr char32_t previewGlyph = 0xE88E;  // info

LoginButton *filledButton(const QString &title, QWidget *parent) {
    return new LoginButton(title, {QColor::fromRgba(primary), Qt::white, {}}, parent);
}

LoginButton *outlinedButton(const QString &title, QWidget *parent) {
    return new LoginButton(title, {Qt::white, Qt::black, QColor::fromRgba(PosDesign::hairline)}, parent);
}

// One of the two type buttons: filled in the primary colour while chosen.
class SegmentButton : public QAbstractButton {
public:
    // Being checkable only gives the button its two looks. Nothing here makes it exclusive with
    // its neighbour; DiscountDialog::setType() keeps the pair in step.
    SegmentButton(const QString &title, QWidget *parent)
        : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setFont(AppTypography::body(600).withSize(14).font());
        setMinimumHeight(38);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(primary));
            painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
        }
        painter.setPen(isChecked() ? QColor(Qt::white) : QColor(Qt::black));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// One digit cell of the order number.
class DigitCells : public QWidget {
public:
    // Holds no digits of its own: painting and active() read the line edit each time, so the line
    // edit has to outlive this widget and its changes have to trigger a repaint.
    DigitCells(QLineEdit *digits, QWidget *parent)
        : QWidget(parent)
        , m_digits(digits) {
        // Four cells with three gaps between them and none at the ends, the same arithmetic as
        // cell(): the cell at index 2 starts after two cells and two gaps.
        setFixedSize(4 * OrderNumberDialog::cellSize + 3 * OrderNumberDialog::cellGap, OrderNumberDialog::cellSize);
        setLayoutDirection(Qt::LeftToRight);
    }
    static QRect cell(int index) {
        return {index * (OrderNumberDialog::cellSize + OrderNumberDialog::cellGap), 0, OrderNumberDialog::cellSize,
                OrderNumberDialog::cellSize};
    }
    // The cell the next digit will land in, taken from the length of the text and not from the
    // caret. With "12" typed it is index 2, the third cell; with four digits, or without focus,
    // there is none.
    std::optional<int> active() const {
        const int typed = int(m_digits->text().size());
        if (!m_digits->hasFocus() || typed >= 4)
            return std::nullopt;
        return typed;
    }

protected:
    void mousePressEvent(QMouseEvent *event) override {
        event->accept();
        m_digits->setFocus(Qt::MouseFocusReason);
        // Moves the caret behind the last digit and drops any selection, whichever cell was
        // tapped. Typing then continues in the cell that active() highlights instead of inserting
        // in the middle.
        m_digits->end(false);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QString text = m_digits->text();
        const std::optional<int> current = active();
        QFont digitFont = AppTypography::body(700).withSize(28).font();
        painter.setFont(digitFont);
        for (int i = 0; i < 4; ++i) {
            // The inset leaves room for the outline: the widest pen is 2 pixels and is centred on
            // the box edge, so it reaches 1 pixel outwards and stays inside the cell.
            const QRectF box = QRectF(cell(i)).adjusted(1.5, 1.5, -1.5, -1.5);
            QColor border = QColor::fromRgba(0xFFEFEFEF);
            qreal width = 1.5;
            // An empty optional equals no index, so an unfocused or full number has no glowing
            // cell. With "12" typed and the focus here, cells 0 and 1 get the half-strength
            // outline, cell 2 the glow and cell 3 the plain grey one.
            if (current == i) {
                QColor glow = QColor::fromRgba(primary);
                glow.setAlphaF(0.15);
                painter.setPen(Qt::NoPen);
                painter.setBrush(glow);
                painter.drawRoundedRect(box.translated(0, 2), 10, 10);
                border = QColor::fromRgba(primary);
                width = 2;
            } else if (i < text.size()) {
                border = QColor::fromRgba(primary);
                border.setAlphaF(0.5);
            }
            painter.setPen(QPen(border, width));
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(box, 10, 10);
            if (i < text.size()) {
                painter.setPen(Qt::black);
                painter.drawText(box, Qt::AlignCenter, text.mid(i, 1));
            }
        }
    }

private:
    QLineEdit *m_digits;
};

} // namespace

ProductNoteDialog::ProductNoteDialog(const QString &note, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ProductNoteDialog"));
    setFixedSize(300, 240);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *title = new QLabel(localized("add_note"), this);
    title->setFont(AppTypography::body(600).withSize(22).font());
    column->addWidget(title);
    OutlinedBorderTextField::Options options;
    options.label = localized("note");
    m_field = new OutlinedBorderTextField(options, this);
    m_field->setObjectName(QStringLiteral("noteField"));
    m_field->setText(note);
    column->addWidget(m_field);
    column->addStretch();
    m_save = filledButton(localized("save"), this);
    m_save->setObjectName(QStringLiteral("noteSave"));
    column->addWidget(m_save);
    // The text is passed on as typed, untrimmed. An empty note can be saved too, which is how an
    // existing one is cleared.
    connect(m_save, &LoginButton::tapped, this, [this] { Q_EMIT saved(m_field->text()); });
}

// Answers the saved text, or nothing when the dialog closes any other way. Callers must keep the
// two apart: an empty string means the note was emptied, an empty optional means it stays as it
// was.
QCoro::Task<std::optional<QString>> ProductNoteDialog::ask(QWidget *context, QString note) {
    // Shared between this coroutine and the lambda connected below, so the value stays valid for
    // whichever of the two lives longer.
    auto answer = std::make_shared<std::optional<QString>>();
    auto *content = new ProductNoteDialog(note);
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    connect(content, &ProductNoteDialog::saved, dialog, [dialog, answer](const QString &text) {
        *answer = text;
        dialog->accept();
    });
    content->noteField()->field()->setFocus(Qt::OtherFocusReason);
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

// Unlike ProductNoteDialog::ask this does not wait: it returns the open dialog and the note
// reaches the sale from the save handler. The field starts with the comment as it stood at
// opening, and saving overwrites whatever the sale holds by then.
QDialog *NoteDialog::open(QWidget *context, ProviderContainer &container) {
    RightSideNotifier &sale = container.read(rightSideProvider);
    auto *content = new ProductNoteDialog(sale.state().comment);
    content->setObjectName(QStringLiteral("NoteDialog"));
    QDialog *dialog = AppAlerts::showAlertDialog(content, context);
    // The dialog stays open after this function returns, so the notifier could be destroyed before
    // the save. The guarded pointer then turns null, and the dialog closes without writing
    // anything.
    QPointer<RightSideNotifier> engine(&sale);
    QObject::connect(content, &ProductNoteDialog::saved, dialog, [dialog, engine](const QString &text) {
        if (engine)
            engine->setNote(text);
        dialog->accept();
    });
    content->noteField()->field()->setFocus(Qt::OtherFocusReason);
    return dialog;
}

OrderNumberDialog::OrderNumberDialog(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("OrderNumberDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *title = new QLabel(AppHelpers::getTranslation(QStringLiteral("enter_order_number")), this);
    title->setFont(AppTypography::dialogTitle().font());
    column->addWidget(title);

    auto *holder = new QWidget(this);
    holder->setFixedSize(320, cellSize);
    // The digits run from left to right even when the interface runs from right to left.
    holder->setLayoutDirection(Qt::LeftToRight);
    m_digits = new QLineEdit(holder);
    m_digits->setObjectName(QStringLiteral("orderNumberDigits"));
    m_digits->setLayoutDirection(Qt::LeftToRight);
    m_digits->setMaxLength(4);
    // Zero to four digits all count as acceptable, so the field can be emptied again and Enter on
    // a short number still emits returnPressed, which a line edit holds back while its validator
    // is not satisfied. The demand for exactly four is left to submit(), which can explain it.
    m_digits->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,4}")), m_digits));
    m_digits->setInputMethodHints(Qt::ImhDigitsOnly);
    m_cells = new DigitCells(m_digits, holder);
    m_cells->move((holder->width() - m_cells->width()) / 2, 0);
    // The field lies a pixel wide under the first cell, unseen with its caret; a tap on the cells focuses it.
    m_digits->setGeometry(QRect(m_cells->geometry().topLeft() + DigitCells::cell(0).center(), QSize(1, 1)));
    m_digits->setStyleSheet(QStringLiteral("background: transparent; border: none; color: transparent; "
                                           "selection-background-color: transparent;"));
    m_digits->lower();
    auto *centre = new QHBoxLayout;
    centre->addStretch();
    centre->addWidget(holder);
    centre->addStretch();
    column->addLayout(centre);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *cancel = outlinedButton(AppHelpers::getTranslation(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("orderNumberCancel"));
    auto *confirm = filledButton(AppHelpers::getTranslation(QStringLiteral("confirm")), this);
    confirm->setObjectName(QStringLiteral("orderNumberConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    connect(cancel, &LoginButton::tapped, this, &OrderNumberDialog::cancelled);
    connect(confirm, &LoginButton::tapped, this, &OrderNumberDialog::submit);
    connect(m_digits, &QLineEdit::returnPressed, this, &OrderNumberDialog::submit);
    // The cells paint straight from the line edit's text, so they have to be told to repaint
    // whenever it or its caret changes.
    connect(m_digits, &QLineEdit::textChanged, m_cells, qOverload<>(&QWidget::update));
    connect(m_digits, &QLineEdit::cursorPositionChanged, m_cells, qOverload<>(&QWidget::update));
    // Deferred to the next turn of the event loop, since the widget is not yet in an open dialog
    // while its constructor runs. With the line edit as context the call is dropped if the field
    // is gone by then.
    QTimer::singleShot(0, m_digits, [digits = m_digits] { digits->setFocus(Qt::OtherFocusReason); });
}

// The cast relies on the constructor, which creates m_cells as a DigitCells.
std::optional<int> OrderNumberDialog::activeCell() const {
    return static_cast<DigitCells *>(m_cells)->active();
}

// A cell that has no digit yet gives an empty string, because mid() past the end of the text does.
QString OrderNumberDialog::cellText(int cell) const {
    return m_digits->text().mid(cell, 1);
}

// In this dialog's coordinates, so the answer holds only once the layouts have placed the holder.
QRect OrderNumberDialog::cellRect(int cell) const {
    return DigitCells::cell(cell).translated(m_cells->mapTo(this, QPoint(0, 0)));
}

// Reached from both the confirm button and Enter. The number stays text, so "0042" keeps its
// leading zeros; "42" only brings the message and leaves the dialog open with its digits.
void OrderNumberDialog::submit() {
    const QString number = m_digits->text().trimmed();
    if (number.size() == 4) {
        Q_EMIT confirmed(number);
        return;
    }
    AppAlerts::showSnackBar(this, AppHelpers::getTranslation(QStringLiteral("order_number_must_be_4_digits")));
}

// Answers the four digits, or nothing when the dialog was cancelled. The length needs no second
// check by the caller, as confirmed is emitted only after submit() has counted.
QCoro::Task<std::optional<QString>> showOrderNumberDialog(QWidget *context) {
    auto answer = std::make_shared<std::optional<QString>>();
    auto *content = new OrderNumberDialog;
    AppDialog::Options options;
    options.dismissOnBarrier = false;
    auto *dialog = new AppDialog(context, content, options);
    QObject::connect(content, &OrderNumberDialog::cancelled, dialog, &QDialog::reject);
    QObject::connect(content, &OrderNumberDialog::confirmed, dialog, [dialog, answer](const QString &number) {
        *answer = number;
        dialog->accept();
    });
    dialog->open();
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

// The report is called without a test for an empty function, so a callable has to be passed.
PercentDiscountFormatter::PercentDiscountFormatter(Report report, QObject *parent)
    : QValidator(parent)
    , m_report(std::move(report)) {}

// Runs before a keystroke is taken over, and Invalid makes the line edit undo it: with "12" in the
// field, typing 5 would give "125", so the field stays at "12" and the reason is reported. Exactly
// 100 passes. The report carries a translation key, or nothing when the input is fine.
QValidator::State PercentDiscountFormatter::validate(QString &input, int &) const {
    static const QRegularExpression shape(QStringLiteral("^\\d*\\.?\\d*$"));
    if (input.isEmpty()) {
        m_report(std::nullopt);
        return Acceptable;
    }
    // Letters, signs, a comma or a second point are dropped without a report, so a message already
    // shown stays.
    if (!shape.match(input).hasMatch())
        return Invalid;
    // A lone "." fits the shape but is no number. It is let through so that ".5" can be typed, and
    // DiscountDialog then reads it as 0.
    bool readable = false;
    const double value = input.toDouble(&readable);
    if (readable && value > 100) {
        m_report(QStringLiteral("discount_must_be_at_most_100"));
        return Invalid;
    }
    m_report(std::nullopt);
    return Acceptable;
}

// Type 1 is a percentage and 0 a fixed amount; any other value passed in the options is treated as
// fixed.
DiscountDialog::DiscountDialog(Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_type(m_options.type == 1 ? 1 : 0) {
    setObjectName(QStringLiteral("DiscountDialog"));
    setMaximumWidth(440);
    setMinimumWidth(380);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *mark = new QLabel(AppIcons::glyph(discountGlyph), this);
    mark->setFont(AppIcons::font(22));
    mark->setFixedSize(40, 40);
    mark->setAlignment(Qt::AlignCenter);
    mark->setStyleSheet(QStringLiteral("color: #065986; background: #E6EEF3; border-radius: 8px;"));
    header->addWidget(mark);
    auto *title = new QLabel(m_options.title, this);
    title->setFont(AppTypography::dialogTitle().font());
    header->addWidget(title, 1);
    auto *close = new DialogHeader(QString(), true, this);
    close->setObjectName(QStringLiteral("discountClose"));
    connect(close, &DialogHeader::closeRequested, this, &DiscountDialog::cancelled);
    header->addWidget(close);
    column->addLayout(header);

    auto *typeCaption = new QLabel(localized("discount_type"), this);
    typeCaption->setFont(AppTypography::body(600).font());
    column->addWidget(typeCaption);
    auto *selector = new QWidget(this);
    selector->setObjectName(QStringLiteral("discountTypeSelector"));
    // The name in the selector keeps the style on this one widget; without it the background and
    // radius would pass on to the buttons inside.
    selector->setStyleSheet(QStringLiteral("#discountTypeSelector { background: #F8FAFC; border-radius: 10px; }"));
    selector->setAttribute(Qt::WA_StyledBackground);
    auto *types = new QHBoxLayout(selector);
    types->setContentsMargins(2, 2, 2, 2);
    types->setSpacing(0);
    m_fixedButton = new SegmentButton(localized("fixed_amount"), selector);
    m_fixedButton->setObjectName(QStringLiteral("discountTypeFixed"));
    m_percentButton = new SegmentButton(localized("percent"), selector);
    m_percentButton->setObjectName(QStringLiteral("discountTypePercent"));
    types->addWidget(m_fixedButton, 1);
    types->addWidget(m_percentButton, 1);
    column->addWidget(selector);

    m_fieldLabel = new QLabel(this);
    m_fieldLabel->setFont(AppTypography::label().font());
    column->addWidget(m_fieldLabel);
    m_fieldBox = new QWidget(this);
    m_fieldBox->setObjectName(QStringLiteral("discountFieldBox"));
    m_fieldBox->setAttribute(Qt::WA_StyledBackground);
    auto *boxRow = new QHBoxLayout(m_fieldBox);
    boxRow->setContentsMargins(10, 4, 10, 4);
    m_field = new QLineEdit(m_fieldBox);
    m_field->setObjectName(QStringLiteral("discountField"));
    m_field->setFrame(false);
    m_field->setFont(AppTypography::body(600).font());
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_field->setMinimumHeight(36);
    boxRow->addWidget(m_field, 1);
    m_suffix = new QLabel(QStringLiteral("%"), m_fieldBox);
    m_suffix->setFont(AppTypography::body(600).font());
    boxRow->addWidget(m_suffix);
    column->addWidget(m_fieldBox);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("discountError"));
    m_error->setFont(AppTypography::label(QColor::fromRgba(danger)).font());
    m_error->setStyleSheet(QStringLiteral("color: #EF233C;"));
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    m_previewBox = new QWidget(this);
    m_previewBox->setObjectName(QStringLiteral("discountPreview"));
    m_previewBox->setAttribute(Qt::WA_StyledBackground);
    m_previewBox->setStyleSheet(QStringLiteral("#discountPreview { background: #E6EEF3; border-radius: 10px; }"));
    auto *previewRow = new QHBoxLayout(m_previewBox);
    auto *previewMark = new QLabel(AppIcons::glyph(previewGlyph), m_previewBox);
    previewMark->setFont(AppIcons::font(20));
    previewMark->setStyleSheet(QStringLiteral("color: #065986;"));
    previewRow->addWidget(previewMark);
    auto *previewText = new QVBoxLayout;
    auto *previewCaption = new QLabel(localized("discount_preview"), m_previewBox);
    previewCaption->setFont(AppTypography::label().font());
    previewText->addWidget(previewCaption);
    m_previewValue = new QLabel(m_previewBox);
    m_previewValue->setObjectName(QStringLiteral("discountPreviewValue"));
    m_previewValue->setFont(AppTypography::body(700).font());
    m_previewValue->setStyleSheet(QStringLiteral("color: #065986;"));
    previewText->addWidget(m_previewValue);
    previewRow->addLayout(previewText, 1);
    column->addWidget(m_previewBox);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_cancel = outlinedButton(localized("cancel"), this);
    m_cancel->setObjectName(QStringLiteral("discountCancel"));
    m_reset = outlinedButton(localized("reset_discount"), this);
    m_reset->setObjectName(QStringLiteral("discountReset"));
    m_apply = filledButton(localized("apply"), this);
    m_apply->setObjectName(QStringLiteral("discountApply"));
    for (LoginButton *button : {m_cancel, m_reset, m_apply}) {
        button->setFixedHeight(40);
        // Equal thirds cut the longer labels ("Remove discount"): each keeps room for its whole label (drawn 12
        // pixels in from each side), and the others share the rest.
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 2 * 12 + 2);
        actions->addWidget(button, 1);
    }
    column->addLayout(actions);

    m_percentFilter = new PercentDiscountFormatter(
        [this](std::optional<QString> key) {
            // Reported while a keystroke is checked; shown once the field has settled.
            QTimer::singleShot(0, this, [this, key] {
                // By now validate() may have put up a message of its own for the accepted text,
                // such as the one for a percentage below 1. So a clean report only takes away the
                // message about 100 and leaves others alone.
                if (key)
                    showError(localized(key->toUtf8().constData()));
                else if (m_errorText == localized("discount_must_be_at_most_100"))
                    showError(std::nullopt);
            });
        },
        this);
    // Connected to clicked and not toggled, because setType() changes the checked state itself and
    // would otherwise call itself again.
    connect(m_fixedButton, &QAbstractButton::clicked, this, [this] { setType(0); });
    connect(m_percentButton, &QAbstractButton::clicked, this, [this] { setType(1); });
    connect(m_field, &QLineEdit::textEdited, this, &DiscountDialog::onTextEdited);
    connect(m_field, &QLineEdit::returnPressed, this, &DiscountDialog::apply);
    connect(m_cancel, &LoginButton::tapped, this, &DiscountDialog::cancelled);
    // Emits directly, past refusal(), so a discount can be removed whatever the field holds and
    // whatever limit applies.
    connect(m_reset, &LoginButton::tapped, this, [this] { Q_EMIT applied({0, 0}); });
    connect(m_apply, &LoginButton::tapped, this, &DiscountDialog::apply);

    // Must come before setType(), whose closing validate() works out the error and preview for
    // this text; setText() emits no textEdited that would do it. A missing or zero value leaves
    // the field empty so that its placeholder shows.
    if (m_options.value.value_or(0) > 0)
        m_field->setText(AppHelpers::formatNumber(*m_options.value));
    setType(m_type);
}

QAbstractButton *DiscountDialog::typeButton(int type) const {
    return type == 1 ? m_percentButton : m_fixedButton;
}

// Empty or unreadable text counts as 0. The decimal sign is the point, whatever the locale.
double DiscountDialog::typedValue() const {
    bool readable = false;
    const double value = m_field->text().trimmed().toDouble(&readable);
    return readable ? value : 0;
}

// The reason why the value may not be applied under the current type, or nothing. The type's own
// range comes first, then the limit. An empty percent field reads as 0 and is refused as below 1,
// while an empty fixed amount passes.
std::optional<QString> DiscountDialog::refusal(double value) const {
    const std::optional<double> limit = m_options.allowedPercent;
    const auto limitText = [&] {
        return localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(*limit));
    };
    const double base = m_options.baseAmount;
    if (m_type == 1) {
        if (value < 1)
            return localized("discount_must_be_at_least_1");
        if (value > 100)
            return localized("discount_must_be_at_most_100");
    } else {
        if (value < 0)
            return localized("discount_cannot_be_negative");
        if (value > base)
            return localized(m_options.forProduct ? "discount_cannot_exceed_product_amount"
                                                  : "discount_cannot_exceed_invoice_amount");
    }
    // When a rule is supplied its answer is final, and allowedPercent is not looked at any more.
    if (m_options.limitRule)
        return m_options.limitRule(m_type, value);
    // A fixed amount is measured as its share of the base. With a base of 200 and a limit of 10,
    // an amount of 30 is 15 percent and refused, while 20 is exactly 10 percent and passes. A base
    // of 0 skips the division; only an amount of 0 gets this far then.
    if (limit && (m_type == 1 ? value > *limit : base > 0 && value / base * 100 > *limit))
        return limitText();
    return std::nullopt;
}

// The typed text survives the change and is judged anew: 150 as a fixed amount turns into a
// refused percentage.
void DiscountDialog::setType(int type) {
    m_type = type;
    // Clicking the button that is already chosen unchecks it, since the two share no group.
    // Setting both states here puts it back.
    m_fixedButton->setChecked(type == 0);
    m_percentButton->setChecked(type == 1);
    // Only percentages are checked before a keystroke lands; fixed amounts are trimmed afterwards
    // in onTextEdited().
    m_field->setValidator(type == 1 ? m_percentFilter : nullptr);
    m_fieldLabel->setText(localized(type == 1 ? "discount_percent" : "discount_amount"));
    m_field->setPlaceholderText(localized(type == 1 ? "enter_percent" : "enter_amount"));
    m_suffix->setVisible(type == 1);
    showError(std::nullopt);
    validate();
}

void DiscountDialog::onTextEdited(const QString &text) {
    if (m_type == 0) {
        // Of a fixed amount only the leading digits, one point and two decimals stay.
        static const QRegularExpression amount(QStringLiteral("^\\d+\\.?\\d{0,2}"));
        // "12.345" is cut to "12.34"; ".5" does not start with a digit, so nothing matches and the
        // field is emptied.
        const QRegularExpressionMatch match = amount.match(text);
        const QString kept = match.hasMatch() ? match.captured(0) : QString();
        // Writing back only on a difference keeps the caret where it is during normal typing.
        // setText() emits no textEdited, so this does not call itself again, and validate() below
        // reads the shortened text.
        if (kept != text)
            m_field->setText(kept);
    }
    validate();
}

// Sets error and preview from one reading of the field, so a refused value never leaves an old
// preview standing. A value or base of 0 is no error but has nothing to preview.
void DiscountDialog::validate() {
    const double value = typedValue();
    const std::optional<QString> refused = refusal(value);
    if (refused) {
        m_preview.reset();
        showError(refused);
    } else {
        showError(std::nullopt);
        // The amount as the sale takes it and shows it: rounded once, to the currency's decimals.
        if (value > 0 && m_options.baseAmount > 0)
            m_preview = AppHelpers::shownAmount(AppHelpers::calculateDiscount(m_type, value, m_options.baseAmount));
        else
            m_preview.reset();
    }
    m_previewBox->setVisible(m_preview.has_value());
    if (m_preview)
        m_previewValue->setText(QStringLiteral("-") + AppHelpers::formatCurrency(*m_preview));
}

void DiscountDialog::showError(std::optional<QString> text) {
    // Kept beside the label because the percent filter's callback compares against it to tell
    // whose message is showing.
    m_errorText = text.value_or(QString());
    m_error->setText(m_errorText);
    m_error->setVisible(text.has_value());
    m_fieldBox->setStyleSheet(
        QStringLiteral("#discountFieldBox { background: white; border: 1px solid %1; border-radius: 8px; }")
            .arg(text ? QStringLiteral("#EF233C") : QStringLiteral("#D0D5DD")));
}

void DiscountDialog::apply() {
    const double value = typedValue();
    // Asked again because the button and Enter work even while an error is showing. A refusal
    // leaves the dialog open.
    if (const std::optional<QString> refused = refusal(value)) {
        AppAlerts::showSnackBar(this, *refused);
        return;
    }
    // Only a fixed amount can be 0 here, as percentages below 1 were refused above. It gives the
    // same result as the reset button: no discount.
    Q_EMIT applied(value > 0 ? Result{value, m_type} : Result{0, 0});
}

// Answers the chosen discount, or nothing when the dialog was closed. A result of value 0 and type
// 0 is an answer of its own: the discount is to be removed, not left as it was.
QCoro::Task<std::optional<DiscountDialog::Result>> DiscountDialog::ask(QWidget *context, Options options) {
    auto answer = std::make_shared<std::optional<Result>>();
    auto *content = new DiscountDialog(std::move(options));
    AppDialog::Options look;
    look.scrollable = true;
    auto *dialog = new AppDialog(context, content, look);
    connect(content, &DiscountDialog::cancelled, dialog, &QDialog::reject);
    connect(content, &DiscountDialog::applied, dialog, [dialog, answer](Result result) {
        *answer = result;
        dialog->accept();
    });
    dialog->open();
    content->field()->setFocus(Qt::OtherFocusReason);
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

} // namespace tallyra
