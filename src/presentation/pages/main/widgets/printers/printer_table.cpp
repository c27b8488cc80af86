/*
 * Shows the stored printers as a table and reports taps on it as signals, without changing a
 * printer itself. Two scroll areas are nested: the outer one moves header and rows sideways
 * together, the inner one moves the rows up and down under a header that stays put. Header and
 * rows share rowLayout() and the same column widths, which is what keeps them aligned.
 * setPrinters() replaces all rows, so a tapped pill keeps its look until the owner passes in a new
 * list.
 */
#include "presentation/pages/main/widgets/printers/printer_table.h"

#include "core/storage/localization.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/scroll_behavior.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <numeric>

namespace tallyra {

namespace {

constexpr QRgb activeGreen = 0xFF1B7F5A;
constexpr QRgb inactiveRed = 0xFFEF233C;
constexpr char32_t moreGlyph = 0xE5D4;
constexpr char32_t editGlyph = 0xE3C9;
constexpr char32_t printGlyph = 0xE8AD;
constexpr char32_t deleteGlyph = 0xE872;

// The cast cuts off fractions, so each column loses its own part of a pixel.
int scaled(int units) {
    return int(ScreenScaler::instance().w(units));
}

Qt::Alignment cellStart() {
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    return Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// Used by the header and by each row: a change of spacing made anywhere else would shift one
// against the other.
QHBoxLayout *rowLayout(QWidget *row) {
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // A spacing item, unlike a margin, follows the reading direction.
    layout->addSpacing(PrinterTable::lead);
    layout->setSpacing(PrinterTable::gap);
    return layout;
}

// `column` is an index into columnWidths and must lie within it.
QLabel *cell(const QString &text, int column, const TextStyle &style, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Printer names are data, and markup in them is to be shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    label->setFixedWidth(scaled(PrinterTable::columnWidths[std::size_t(column)]));
    label->setAlignment(cellStart());
    label->setToolTip(text);
    // Needs the font and the fixed width set above, as it measures with both. The text is
    // shortened once, for the width at build time; the tooltip keeps it whole.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
    return label;
}

// A missing value and an empty one look the same in the table.
QString shown(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? *text : QStringLiteral("--");
}

// A rounded pill in green or red with its text; a tap is reported.
QPushButton *pill(const QString &text, bool green, int width, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedWidth(width);
    button->setFont(AppTypography::body(600).withSize(13).font());
    const QColor color = QColor::fromRgba(green ? activeGreen : inactiveRed);
    QColor tint = color;
    tint.setAlphaF(0.12);
    // HexArgb writes the alpha into the colour; the default form of name() would drop it and paint
    // the faint tint at full strength.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 12px;"
                                         " padding: 4px 8px; }")
                              .arg(color.name(QColor::HexArgb), tint.name(QColor::HexArgb)));
    return button;
}

} // namespace

// m_content and m_rows start without a parent; each is owned by its scroll area once setWidget()
// has taken it.
PrinterTable::PrinterTable(QWidget *parent)
    : QWidget(parent)
    , m_sideways(new QScrollArea(this))
    , m_content(new QWidget)
    , m_rowsScroll(new QScrollArea(m_content))
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows)) {
    setObjectName(QStringLiteral("printerTable"));
    // In a narrower window the outer area scrolls sideways instead of squeezing the columns; in a
    // wider one the content grows along.
    m_content->setMinimumWidth(contentWidth());
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(m_content);
    header->setObjectName(QStringLiteral("printerTableHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The id selector confines the style to the header; a bare rule would also apply to the labels
    // inside.
    header->setStyleSheet(QStringLiteral("#printerTableHeader { background: #065986; border-radius: 8px; }"));
    header->setFixedHeight(44);
    QHBoxLayout *headerRow = rowLayout(header);
    const TextStyle headerStyle = AppTypography::body(700, Qt::white).withSize(16);
    // The position of a title picks its column width, so the order must match buildRow(): six
    // texts, then status, default and actions.
    const std::array<QString, 9> titles{localized("id"),
                                        localized("printer_name"),
                                        QStringLiteral("ip"),
                                        QStringLiteral("vendorId"),
                                        QStringLiteral("productId"),
                                        QStringLiteral("printer type"),
                                        localized("printer_status"),
                                        localized("printer_default"),
                                        localized("actions")};
    for (std::size_t i = 0; i < titles.size(); ++i)
        headerRow->addWidget(cell(titles[i], int(i), headerStyle, header));
    // Takes up the spare width at the end, so the columns stay at the same offsets as in the rows,
    // which end the same way.
    headerRow->addStretch(1);
    column->addWidget(header);

    m_rows->setObjectName(QStringLiteral("printerTableRows"));
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    // Holds the rows at the top. setPrinters() inserts by position from the start, which leaves
    // this stretch last.
    m_rowsLayout->addStretch(1);
    m_rowsScroll->setFrameShape(QFrame::NoFrame);
    m_rowsScroll->setWidgetResizable(true);
    // Sideways movement belongs to the outer area alone; a bar here would move the rows away from
    // their header.
    m_rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsScroll->viewport()->setAutoFillBackground(false);
    m_rowsScroll->setWidget(m_rows);
    m_rows->setAutoFillBackground(false); // setWidget fills it with the page colour
    CustomScrollBehavior::apply(m_rowsScroll);
    column->addWidget(m_rowsScroll, 1);

    m_sideways->setFrameShape(QFrame::NoFrame);
    m_sideways->setWidgetResizable(true);
    m_sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sideways->viewport()->setAutoFillBackground(false);
    m_sideways->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sideways);
}

// Sums columns that were each scaled first, as cell() does. Two columns of 10.6 pixels take up 20,
// whereas scaling their total would give 21.
int PrinterTable::contentWidth() {
    int width = lead + int(columnWidths.size()) * gap;
    for (const int units : columnWidths)
        width += scaled(units);
    return width;
}

// Dividers and the "no_printers" label carry other names and are left out, as are outgoing rows,
// whose name is blanked.
QList<QWidget *> PrinterTable::rows() const {
    return m_rows->findChildren<QWidget *>(QStringLiteral("printerRow"), Qt::FindDirectChildrenOnly);
}

void PrinterTable::setPrinters(const std::vector<Printer> &printers) {
    // Deleted later: the pill tapped may be in a row going now.
    for (QObject *child : m_rows->children()) {
        // The children include the layout itself, which is a QObject but no widget and has to
        // stay.
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->setObjectName(QString());
            widget->hide();
            widget->deleteLater();
        }
    }
    // Outgoing widgets remain in the layout, hidden, until they are deleted. Inserting from 0 puts
    // the new ones ahead of them: with two printers the rows go to 0 and 2, the dividers to 1 and
    // 3.
    int at = 0;
    if (printers.empty()) {
        auto *empty = new QLabel(localized("no_printers"), m_rows);
        empty->setObjectName(QStringLiteral("noPrinters"));
        empty->setFont(AppTypography::body(500).withSize(16).font());
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(80);
        m_rowsLayout->insertWidget(at, empty);
        return;
    }
    for (const Printer &printer : printers) {
        m_rowsLayout->insertWidget(at++, buildRow(printer, m_rows));
        auto *divider = PosDesign::horizontalDivider(m_rows);
        m_rowsLayout->insertWidget(at++, divider);
    }
}

// The parts are added in the order of the header's titles; the signals are emitted by the table,
// not by the row.
QWidget *PrinterTable::buildRow(const Printer &printer, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("printerRow"));
    row->setMinimumHeight(52);
    QHBoxLayout *layout = rowLayout(row);
    const TextStyle style = AppTypography::body(500).withSize(16);
    const std::array<QString, 6> texts{printer.id ? QString::number(*printer.id) : QStringLiteral("--"),
                                       shown(printer.deviceName),
                                       shown(printer.address),
                                       shown(printer.vendorId),
                                       shown(printer.productId),
                                       shown(printer.printerType)};
    for (std::size_t i = 0; i < texts.size(); ++i)
        layout->addWidget(cell(texts[i], int(i), style, row));

    // Any status other than 1 is shown as inactive, and likewise any isDefault other than 1 as
    // "no_button".
    const bool active = printer.status == 1;
    QPushButton *status =
        pill(localized(active ? "status_active" : "status_inactive"), active, scaled(columnWidths[6]), row);
    status->setObjectName(QStringLiteral("statusPill"));
    layout->addWidget(status);
    const bool isDefault = printer.isDefault == 1;
    // The box fills the whole column while the pill in it is only 80 units wide, so the actions
    // button still lines up with its title.
    auto *defaultBox = new QWidget(row);
    defaultBox->setFixedWidth(scaled(columnWidths[7]));
    auto *defaultLayout = new QHBoxLayout(defaultBox);
    defaultLayout->setContentsMargins(0, 0, 0, 0);
    QPushButton *defaultPill = pill(localized(isDefault ? "yes_button" : "no_button"), isDefault, scaled(80), row);
    defaultPill->setObjectName(QStringLiteral("defaultPill"));
    defaultLayout->addWidget(defaultPill);
    defaultLayout->addStretch(1);
    layout->addWidget(defaultBox);

    auto *actions = new QToolButton(row);
    actions->setObjectName(QStringLiteral("rowActions"));
    actions->setCursor(Qt::PointingHandCursor);
    actions->setAutoRaise(true);
    actions->setIcon(AppIcons::icon(moreGlyph, Qt::black, 22));
    actions->setFixedWidth(scaled(columnWidths[8]));
    layout->addWidget(actions);
    layout->addStretch(1);

    // Each closure holds its own copy of the printer, because the caller's vector may be gone by
    // the time of the tap. Listeners therefore get the values of the last setPrinters().
    connect(status, &QPushButton::clicked, this, [this, printer] { Q_EMIT statusTapped(printer); });
    connect(defaultPill, &QPushButton::clicked, this, [this, printer] { Q_EMIT defaultTapped(printer); });
    connect(actions, &QToolButton::clicked, this, [this, printer, actions] { showMenu(printer, actions); });
    return row;
}

// Opens the menu for one row and closes the previous one first, so that two are not open together.
void PrinterTable::showMenu(const Printer &printer, QWidget *anchor) {
    if (m_menu)
        m_menu->close();
    // A child of the table rather than of the row, so replacing the rows while it is open does not
    // destroy it.
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("printerRowMenu"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setFont(AppTypography::body(500).withSize(14).font());
    // Takes the signal as a member pointer, so the three entries differ only in icon, key and
    // signal.
    const auto entry = [this](char32_t glyph, const char *key, void (PrinterTable::*signal)(const Printer &),
                              const Printer &target) {
        QAction *action = m_menu->addAction(AppIcons::icon(glyph, Qt::black, 20), localized(key));
        // The key names the action independently of the language its text is shown in.
        action->setObjectName(QString::fromLatin1(key));
        // `target` is captured by value, since the action fires after showMenu() has returned.
        connect(action, &QAction::triggered, this, [this, signal, target] { Q_EMIT(this->*signal)(target); });
    };
    entry(editGlyph, "edit_button", &PrinterTable::editRequested, printer);
    entry(printGlyph, "print_button", &PrinterTable::testRequested, printer);
    entry(deleteGlyph, "delete_button", &PrinterTable::deleteRequested, printer);
    // popup() returns at once, unlike exec(). The point is the anchor's lower left corner: for a
    // button 30 pixels high, (0, 30) in its own coordinates.
    m_menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

} // namespace tallyra
