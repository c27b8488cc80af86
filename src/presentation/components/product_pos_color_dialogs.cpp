/*
 * Runs the item options, the category options and the colour picker as coroutines that finish once
 * their dialog has closed. Each lays its rows or swatches into a common body with a cancel button,
 * opens an AppDialog around it and waits. The answer travels through a shared optional: a click
 * handler writes it and closes the dialog, and the coroutine reads it after the wait. If the
 * dialog closes without a handler having written, the optional is still empty and the caller gets
 * nullopt.
 */
#include "presentation/components/product_pos_color_dialogs.h"

#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/dialog_header.h"
#include "presentation/theme/app_icons.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace tallyra {

namespace {

constexpr char32_t starGlyph = 0xE838;
constexpr char32_t starOutlineGlyph = 0xE83A;
constexpr char32_t paletteGlyph = 0xE40A;
constexpr char32_t colorResetGlyph = 0xE23B;
constexpr QRgb favoriteAmber = 0xFFFFA000;
constexpr QRgb ringColor = 0xFF065986;

constexpr int swatchSide = 36;
constexpr int swatchGap = 10;
constexpr int pickerWidth = 320;

template <class T>
struct Choice {
    // Serves both as the translation key of the row's text and as the row's object name. It is a
    // bare pointer, so the text must outlive the choice, as a string literal does.
    const char *key;
    char32_t glyph;
    QColor glyphColor;
    T value;
};

// The content of a dialog: a header, then the rows, then "cancel" at the end side.
QWidget *dialogBody(const QString &name, const QString &titleKey, QWidget *rows, QAbstractButton **cancel) {
    auto *content = new QWidget;
    content->setObjectName(name);
    content->setMinimumWidth(pickerWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new DialogHeader(Localization::instance().translate(titleKey), false, content));
    // The layout belongs to content, so adding rows makes content its parent; the callers create
    // it without one.
    column->addWidget(rows);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    *cancel = new TextActionButton(localized("cancel"), QColor(), content);
    (*cancel)->setObjectName(QStringLiteral("cancel"));
    buttons->addWidget(*cancel);
    column->addLayout(buttons);
    return content;
}

// Completes with the value of the clicked row, or with nullopt if the dialog closes in another
// way. The name, key and choices are taken by value so that the coroutine frame holds its own
// copies; references could dangle once the caller's temporaries are gone.
template <class T>
QCoro::Task<std::optional<T>> showChoices(QWidget *context, QString name, QString titleKey,
                                          std::vector<Choice<T>> choices) {
    if (!context || !context->isVisible())
        co_return std::nullopt;
    // The handlers hold their own share of this optional, so it stays valid for them even if the
    // coroutine is destroyed while the dialog is open.
    auto answer = std::make_shared<std::optional<T>>();
    auto *rows = new QWidget;
    auto *list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(2);
    // Rows are collected here and connected later, because their handlers need the dialog and the
    // dialog is built around the finished rows.
    std::vector<std::pair<DialogOptionRow *, T>> made;
    for (const Choice<T> &choice : choices) {
        auto *row = new DialogOptionRow(choice.glyph, localized(choice.key), choice.glyphColor, rows);
        row->setObjectName(QString::fromLatin1(choice.key));
        list->addWidget(row);
        made.emplace_back(row, choice.value);
    }
    QAbstractButton *cancel = nullptr;
    auto *dialog = new AppDialog(context, dialogBody(name, titleKey, rows, &cancel));
    // The dialog is the context of each connection, so the handlers go away with it. The answer is
    // stored before accept(), since closing is what lets the coroutine go on and read it.
    for (const auto &[row, value] : made)
        QObject::connect(row, &QAbstractButton::clicked, dialog, [dialog, answer, value] {
            *answer = value;
            dialog->accept();
        });
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    dialog->open();
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

// Turns an sRGB channel from 0 to 1 into linear light: a straight line near black, a power curve
// above it. For 0.5 this is ((0.5 + 0.055) / 1.055) to the power 2.4, about 0.214.
double channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// One round swatch of the picker.
class Swatch : public QAbstractButton {
public:
    Swatch(QRgb color, bool current, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(QColor::fromRgba(color))
        , m_current(current) {
        // The colour is written as eight lowercase hex digits with alpha first, so 0xFFE53935
        // gives "swatch_ffe53935".
        setObjectName(QStringLiteral("swatch_%1").arg(color, 8, 16, QLatin1Char('0')));
        setFixedSize(swatchSide, swatchSide);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(m_color.name(QColor::HexArgb));
        setProperty("current", current);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor border = QColor::fromRgba(ringColor);
        qreal width = 3;
        // Swatches other than the current one get a thin outline, grey on nearly white colours and
        // translucent black on the rest. 0xFFF5F5F5 has a luminance of about 0.91 and gets the
        // grey one; the yellow 0xFFFDD835, at about 0.70, does not.
        if (!m_current) {
            width = 1;
            if (relativeLuminance(m_color) > 0.9) {
                border = QColor::fromRgba(0xFF898989);
                border.setAlphaF(0.4f);
            } else {
                border = QColor(0, 0, 0, 0x42);
            }
        }
        // A pen is centred on the line it draws, so the circle moves in by half the pen's width to
        // keep the stroke inside the widget: 1.5 for the ring, 0.5 for the outline.
        const QRectF circle = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.setPen(QPen(border, width));
        painter.setBrush(m_color);
        painter.drawEllipse(circle);
    }

private:
    QColor m_color;
    bool m_current;
};

} // namespace

// The weights add up to 1, which keeps the result between 0 and 1. Alpha is ignored.
double relativeLuminance(const QColor &color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

QCoro::Task<std::optional<PosItemAction>> showPosItemOptionsDialog(QWidget *context, bool hasColor, bool isFavorite) {
    std::vector<Choice<PosItemAction>> choices;
    if (isFavorite)
        choices.push_back(
            {"remove_from_favorites", starGlyph, QColor::fromRgba(favoriteAmber), PosItemAction::removeFavorite});
    else
        choices.push_back({"add_to_favorites", starOutlineGlyph, Qt::black, PosItemAction::addFavorite});
    choices.push_back({"change_item_color", paletteGlyph, Qt::black, PosItemAction::changeColor});
    if (hasColor)
        choices.push_back({"clear_item_color", colorResetGlyph, Qt::black, PosItemAction::clearColor});
    auto showing =
        showChoices(context, QStringLiteral("posItemOptionsDialog"), QStringLiteral("item_options"), choices);
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<PosColorAction>> showPosColorOptionsDialog(QWidget *context, bool offerClear) {
    std::vector<Choice<PosColorAction>> choices;
    choices.push_back({"change_category_items_color", paletteGlyph, Qt::black, PosColorAction::changeColor});
    if (offerClear)
        choices.push_back({"clear_category_items_color", colorResetGlyph, Qt::black, PosColorAction::clearColor});
    auto showing =
        showChoices(context, QStringLiteral("posColorOptionsDialog"), QStringLiteral("category_options"), choices);
    co_return co_await std::move(showing);
}

QCoro::Task<std::optional<PosColorPickResult>> showPosColorPickerDialog(QWidget *context, std::optional<QColor> current,
                                                                        QString titleKey) {
    if (!context || !context->isVisible())
        co_return std::nullopt;
    auto answer = std::make_shared<std::optional<PosColorPickResult>>();
    auto *swatches = new QWidget;
    swatches->setFixedWidth(pickerWidth);
    auto *grid = new QGridLayout(swatches);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(swatchGap);
    // A row of n swatches needs n * 36 + (n - 1) * 10 pixels, hence the gap added to the width:
    // 330 / 46 gives 7 per row, which take 312 of the 320. The 22 colours fill three rows and
    // leave one for a fourth.
    const int perRow = (pickerWidth + swatchGap) / (swatchSide + swatchGap);
    std::vector<std::pair<Swatch *, QRgb>> made;
    for (std::size_t i = 0; i < posColorPalette.size(); ++i) {
        const QRgb color = posColorPalette[i];
        // The comparison covers alpha too, so a current colour that is translucent or outside the
        // palette leaves no swatch ringed.
        auto *swatch = new Swatch(color, current && current->rgba() == color, swatches);
        // Fills row by row: index 9 lands in row 1, column 2.
        grid->addWidget(swatch, int(i) / perRow, int(i) % perRow);
        made.emplace_back(swatch, color);
    }
    // The empty column after the last swatch takes the leftover width, so the swatches keep their
    // gap instead of spreading out.
    grid->setColumnStretch(perRow, 1);
    QAbstractButton *cancel = nullptr;
    auto *dialog =
        new AppDialog(context, dialogBody(QStringLiteral("posColorPickerDialog"), titleKey, swatches, &cancel));
    for (const auto &[swatch, color] : made)
        QObject::connect(swatch, &QAbstractButton::clicked, dialog, [dialog, answer, color = color] {
            *answer = PosColorPickResult::picked(QColor::fromRgba(color));
            dialog->accept();
        });
    // Unlike in the option dialogs, cancel stores a result of its own, so the caller can tell it
    // from a dismissal, which leaves the answer empty.
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog, answer] {
        *answer = PosColorPickResult::cancel();
        dialog->reject();
    });
    dialog->open();
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

} // namespace tallyra
