/*
 * Lets the user pick what to transfer between tables: a target table, another order, or lines of
 * an order. Three content widgets share one shell with a header, a scrolling body and a footer,
 * and fill it with tappable tiles. A static ask builds the content, hooks onConfirmed to a shared
 * result, opens it through showShell and suspends until the dialog closes. Confirming stores the
 * choice first and closes the dialog afterwards, so the resumed coroutine finds it; closing in
 * another way leaves the result empty. Nothing is transferred here: the choice goes back to the
 * caller.
 */
#include "presentation/pages/main/widgets/tables/transfer_dialogs.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/number_text.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/pos_design.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>

namespace tallyra {

namespace {

// This green and the rose below have the same values as TableCard::availableColor and
// TableCard::occupiedColor. They are separate constants, so a new floor color has to be entered in
// both places for the tiles to keep matching the cards.
constexpr QRgb availableGreen = 0xFF0F9F6E;
constexpr QRgb orderRose = 0xFFE11D48;
constexpr QRgb greyBorder = 0xFFD0D5DD;
constexpr QRgb mutedText = 0xFF667085;

QString cssRgba(QRgb color, double alpha = 1.0) {
    return FloorLook::css(color, alpha);
}

QLabel *styledLabel(const QString &content, qreal size, int weight, QRgb color) {
    return FloorLook::label(content, size, weight, color);
}

// The code point goes through TransferGlyphs::drawable before it reaches the icon font, so callers
// pass the TransferGlyphs constants as they are. Without a parent the label belongs to nobody
// until a layout takes it in.
QLabel *glyph(char32_t codePoint, int size, QWidget *parent = nullptr) {
    auto *label = new QLabel(AppIcons::glyph(TransferGlyphs::drawable(codePoint)), parent);
    label->setFont(AppIcons::font(size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Joins a translated word and a name: if the key's text is "From" and the subject is "Table 4",
// the result is "From: Table 4".
QString withSubject(const char *key, const QString &subject) {
    return localized(key) + QStringLiteral(": ") + subject;
}

// Opens `content` in the common dialog at its width and waits until it closes.
QCoro::Task<void> showShell(QWidget *context, QWidget *content, TransferDialogShell *shell) {
    AppDialog::Options options;
    options.padding = 0;
    options.width = shell->requestedWidth();
    // The height limit needs a window to measure against, so without a context the scroll area
    // keeps its default limits. It has to run on filled content, because fitTo reads the size hint
    // of the rows.
    if (context)
        shell->fitTo(context->window()->size());
    auto *dialog = new AppDialog(context, content, options);
    // show returns at once instead of blocking; the wait is the co_await below, and the event loop
    // keeps running meanwhile.
    dialog->show();
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
}

} // namespace

// Writes a color the way a style sheet takes it, with the opacity taken from the alpha argument:
// 0xFFE11D48 with 0.08 becomes rgba(225,29,72,0.08).
QString FloorLook::css(QRgb color, double alpha) {
    const QColor c = QColor::fromRgba(color);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// The text color comes from the style sheet, as a font carries none. The transparent background
// lets the fill of the tile or header show through. AlignAbsolute keeps Qt from mirroring the side
// chosen here a second time in a right-to-left layout.
QLabel *FloorLook::label(const QString &content, qreal size, int weight, QRgb color) {
    auto *label = new QLabel(content);
    label->setFont(TextStyle{size, weight, QColor::fromRgba(color), std::nullopt}.font());
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(color)));
    // A label aligns by its text's first letter; a name in the other script keeps the reading side.
    label->setAlignment((QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignAbsolute | Qt::AlignVCenter);
    return label;
}

// A name of nothing but spaces counts as missing, and the table is then called by the translated
// word and its id, for example the word followed by 7. A usable name is returned untrimmed, and a
// table with neither name nor id shows 0.
QString floorTableLabel(const Table &table) {
    if (table.name && !table.name->trimmed().isEmpty())
        return *table.name;
    return localized("table") + QLatin1Char(' ') + QString::number(table.id.value_or(0));
}

// Swaps the dialogs' own code points for ones the icon font is asked to draw. A code point that is
// not in the table passes through unchanged, so a new TransferGlyphs constant needs an entry here
// only if it has to be replaced.
char32_t TransferGlyphs::drawable(char32_t codePoint) {
    static const std::map<char32_t, char32_t> classic{
        {shellClose, 0xE5CD},  // close
        {tableHeader, 0xE8D4}, // swap horizontally
        {tableTile, 0xE561},   // restaurant
        {orderHeader, 0xE8D5}, // swap vertically
        {orderTile, 0xE8B0},   // receipt
        {itemsHeader, 0xE065}, // playlist with a tick
        {itemTick, 0xE5CA},    // check
        {markChosen, 0xE86C},  // check circle
        {markEmpty, 0xE836},   // empty radio button
    };
    const auto found = classic.find(codePoint);
    return found != classic.end() ? found->second : codePoint;
}

// Only the primary style has a disabled look, since the confirm buttons are the ones the dialogs
// switch off until something is chosen. The color given to TextStyle has no effect on the button;
// the style sheet sets it.
TransferDialogButton::TransferDialogButton(const QString &label, bool primary, QWidget *parent)
    : QPushButton(label, parent)
    , m_primary(primary) {
    setFixedHeight(height);
    setCursor(Qt::PointingHandCursor);
    setFont(TextStyle{15, 700, Qt::black, std::nullopt}.font());
    const QString primaryColor = cssRgba(PosDesign::primary);
    setStyleSheet(primary ? QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                                           "12px; } QPushButton:disabled { background: %2; color: white; }")
                                .arg(primaryColor, cssRgba(0xFFB0B7C3))
                          : QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; "
                                           "border-radius: 12px; }")
                                .arg(primaryColor));
}

// One tile serves two looks. With checkBox the leading box is a 22 pixel tick box and the trailing
// mark stays hidden; otherwise a 40 pixel icon box leads and the mark at the end shows the choice.
// The tile does not select itself when tapped: the owning dialog decides and calls setSelected.
TransferSelectTile::TransferSelectTile(const QString &title, const QString &subtitle, char32_t icon, QRgb accent,
                                       QWidget *parent, bool checkBox)
    : QFrame(parent)
    , m_accent(accent)
    , m_checkBox(checkBox)
    , m_iconBox(glyph(icon, checkBox ? 16 : 22))
    , m_mark(glyph(TransferGlyphs::markEmpty, 22)) {
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    m_iconBox->setFixedSize(checkBox ? QSize(22, 22) : QSize(40, 40));
    row->addWidget(m_iconBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel *titleLabel = styledLabel(title, 15, 700, 0xFF101828);
    titleLabel->setObjectName(QStringLiteral("tileTitle"));
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel *subtitleLabel = styledLabel(subtitle, 12, 500, mutedText);
        subtitleLabel->setObjectName(QStringLiteral("tileSubtitle"));
        texts->addWidget(subtitleLabel);
    }
    row->addLayout(texts, 1);
    row->addWidget(m_mark);
    // Comes after addWidget, which gives the mark its parent. Showing a label that has no parent
    // yet would open it as a window of its own.
    m_mark->setVisible(!checkBox);
    restyle();
}

// Returns early when nothing changes, so a dialog can call it for its whole list after a tap and
// only the tiles that differ rebuild their style sheets.
void TransferSelectTile::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    m_selected = selected;
    restyle();
}

// Derives the whole look from m_selected and m_accent, so it has to run after a change to either;
// the constructor calls it once for the unselected state.
void TransferSelectTile::restyle() {
    setStyleSheet(
        QStringLiteral("tallyra--TransferSelectTile { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(m_selected ? cssRgba(m_accent, 0.08) : cssRgba(PosDesign::lightFill),
                 m_selected ? cssRgba(m_accent) : cssRgba(greyBorder)));
    // The tick stays in the box even when unselected, only drawn transparent on white, so
    // selecting changes colors and not the size of the box.
    if (m_checkBox)
        m_iconBox->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border: 1.5px solid %3; border-radius: 6px;")
                .arg(m_selected ? cssRgba(m_accent) : QStringLiteral("white"),
                     m_selected ? QStringLiteral("white") : QStringLiteral("transparent"),
                     m_selected ? cssRgba(m_accent) : cssRgba(0xFF98A2B3)));
    else
        m_iconBox->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;")
                                     .arg(m_selected ? cssRgba(m_accent) : cssRgba(m_accent, 0.12),
                                          m_selected ? QStringLiteral("white") : cssRgba(m_accent)));
    m_mark->setText(
        AppIcons::glyph(TransferGlyphs::drawable(m_selected ? TransferGlyphs::markChosen : TransferGlyphs::markEmpty)));
    m_mark->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(m_selected ? cssRgba(m_accent) : cssRgba(0xFF98A2B3)));
}

// A tap counts on release and only while the pointer is still over the tile, so sliding off before
// letting go cancels it. Other mouse buttons emit nothing.
void TransferSelectTile::mouseReleaseEvent(QMouseEvent *event) {
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

// Stacks the header, the scrolling body, the strip below it and the action row. Only the body
// scrolls and takes spare height, so what goes into belowBody or the actions stays in view however
// long the list is. Title and icon are fixed here, and an empty subtitle adds no label.
TransferDialogShell::TransferDialogShell(const QString &title, char32_t icon, const QString &subtitle, int width,
                                         QWidget *parent)
    : QWidget(parent)
    , m_width(width)
    , m_scroll(new QScrollArea)
    , m_body(new QVBoxLayout)
    , m_below(new QVBoxLayout)
    , m_actions(new QHBoxLayout) {
    setObjectName(QStringLiteral("transferDialogShell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("transferHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector names the header by its object name, so the fill and rounded corners do not
    // spread to the labels and the close button inside it.
    header->setStyleSheet(QStringLiteral("#transferHeader { background: %1; border-top-left-radius: 16px; "
                                         "border-top-right-radius: 16px; }")
                              .arg(cssRgba(PosDesign::primary)));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 14, 10, 14);
    headerRow->setSpacing(12);
    QLabel *iconBox = glyph(icon, 22);
    iconBox->setFixedSize(40, 40);
    iconBox->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.18); color: white; border-radius: 10px;"));
    headerRow->addWidget(iconBox);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    QLabel *titleLabel = styledLabel(title, 17, 700, 0xFFFFFFFF);
    titleLabel->setObjectName(QStringLiteral("transferTitle"));
    titles->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel *subtitleLabel = styledLabel(subtitle, 13, 500, 0xE6FFFFFF);
        subtitleLabel->setObjectName(QStringLiteral("transferSubtitle"));
        titles->addWidget(subtitleLabel);
    }
    headerRow->addLayout(titles, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("transferShellClose"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIcon(AppIcons::icon(TransferGlyphs::drawable(TransferGlyphs::shellClose), Qt::white, 22));
    close->setIconSize(QSize(22, 22));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(close, &QToolButton::clicked, this, &TransferDialogShell::dismiss);
    headerRow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(header);

    auto *bodyWidget = new QWidget;
    bodyWidget->setObjectName(QStringLiteral("transferBody"));
    // The layout is installed before setWidget below, as QScrollArea requires; a layout added
    // afterwards would leave the body without its proper size.
    bodyWidget->setLayout(m_body);
    m_body->setContentsMargins(16, 14, 16, 8);
    m_body->setSpacing(8);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(bodyWidget);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns automatic background filling on for the widget it
    // receives. Set any earlier, this would be undone and the body would paint over the dialog's
    // background.
    bodyWidget->setAutoFillBackground(false);
    PosDesign::slimScrollBar(m_scroll->verticalScrollBar());
    column->addWidget(m_scroll, 1);
    m_below->setContentsMargins(16, 0, 16, 0);
    column->addLayout(m_below);
    m_actions->setContentsMargins(16, 10, 16, 16);
    m_actions->setSpacing(12);
    column->addLayout(m_actions);
}

// Equal stretch and an expanding width policy make the buttons share the row evenly, in the order
// they are added.
void TransferDialogShell::addAction(TransferDialogButton *button) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_actions->addWidget(button, 1);
}

// Keeps 48 pixels of the window free and never goes below zero: 520 requested in a 1024 wide
// window stays 520, in a 400 wide one it becomes 352, and in a 30 wide one 0.
int TransferDialogShell::widthFor(int requested, int windowWidth) {
    return std::max(0, std::min(requested, windowWidth - 48));
}

// The body gets a share of the window height less 150, but at least 80. If the share comes to 200,
// the 50 left over is raised to 80, so a low window still shows part of the list.
int TransferDialogShell::bodyHeightFor(int windowHeight) {
    return std::max(80, int(windowHeight * heightFactor) - 150);
}

// The hint is read once, so rows added after this call do not make the area taller.
void TransferDialogShell::fitTo(const QSize &window) {
    m_scroll->setMaximumHeight(bodyHeightFor(window.height()));
    // The scroll area asks only for what the rows need, up to that height.
    const int wanted = m_scroll->widget()->sizeHint().height() + 2;
    // With a limit of 400, rows wanting 200 give a minimum of 200 and the list shows in full; rows
    // wanting 900 give 400 for both minimum and maximum, and the rest scrolls.
    m_scroll->setMinimumHeight(std::min(wanted, bodyHeightFor(window.height())));
}

// Closes the window the shell sits in, which ends the wait in showShell. A shell that is itself
// the top window has no dialog around it and is left open.
void TransferDialogShell::dismiss() {
    if (QWidget *dialog = window(); dialog && dialog != this)
        dialog->close();
}

// The confirm button runs confirmed first and closes only when that returns true, so the result is
// stored before the waiting coroutine resumes, and a refusal keeps the dialog open. The close
// button skips confirmed altogether. Both buttons pass to the shell through its action row.
void TransferDialogShell::addFooter(TransferDialogButton *confirm, std::function<bool()> confirmed) {
    auto *close = new TransferDialogButton(localized("close"), false);
    close->setObjectName(QStringLiteral("transferClose"));
    connect(close, &QPushButton::clicked, this, &TransferDialogShell::dismiss);
    confirm->setObjectName(QStringLiteral("transferConfirm"));
    connect(confirm, &QPushButton::clicked, this, [this, confirmed = std::move(confirmed)] {
        if (confirmed())
            dismiss();
    });
    addAction(close);
    addAction(confirm);
}

// Adding the shell to the dialog's layout makes it a child of the dialog, which is how each ask
// finds it again with findChild. A null promptKey leaves the body empty for callers that build
// their own first row.
TransferDialogShell *TransferDialogShell::fill(QWidget *dialog, const QString &title, char32_t icon,
                                               const QString &subtitle, int width, const char *promptKey) {
    auto *shell = new TransferDialogShell(title, icon, subtitle, width);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(shell);
    if (promptKey)
        shell->body()->addWidget(styledLabel(localized(promptKey), 14, 600, 0xFF344054));
    return shell;
}

TransferTableDialog::TransferTableDialog(const QString &sourceName, std::vector<Table> candidates, QWidget *parent)
    : QWidget(parent)
    , m_candidates(std::move(candidates))
    , m_confirm(new TransferDialogButton(localized("tables_transfer_confirm"), true)) {
    setObjectName(QStringLiteral("TransferTableDialog"));
    TransferDialogShell *shell =
        TransferDialogShell::fill(this, localized("tables_transfer_table"), TransferGlyphs::tableHeader,
                                  withSubject("from", sourceName), width, "tables_transfer_pick_table");
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        auto *tile = new TransferSelectTile(floorTableLabel(m_candidates[i]), localized("available"),
                                            TransferGlyphs::tableTile, availableGreen);
        tile->setObjectName(QStringLiteral("transferTile%1").arg(i));
        // Single choice: after table 4, a tap on table 7 sets m_chosen to 7, clears tile 4 and
        // marks tile 7. The captured index serves both vectors, so m_candidates and m_tiles have
        // to stay in the same order and must not be rearranged after construction.
        connect(tile, &TransferSelectTile::tapped, this, [this, i] {
            m_chosen = m_candidates[i].id;
            for (std::size_t t = 0; t < m_tiles.size(); ++t)
                m_tiles[t]->setSelected(m_candidates[t].id == m_chosen);
            m_confirm->setEnabled(m_chosen.has_value());
        });
        m_tiles.push_back(tile);
        shell->body()->addWidget(tile);
    }
    shell->body()->addStretch();
    // onConfirmed is looked up at the click and not here, because ask assigns it only after the
    // constructor has returned.
    shell->addFooter(m_confirm, [this] {
        if (m_chosen && onConfirmed)
            onConfirmed(*m_chosen);
        return m_chosen.has_value();
    });
    m_confirm->setEnabled(false);
}

// Gives the id of the chosen table, or none when the dialog was closed without confirming. The
// result lives in a shared pointer held by both the callback and this coroutine, so it can still
// be read after the dialog and its content are gone.
QCoro::Task<std::optional<std::int64_t>> TransferTableDialog::ask(QWidget *context, QString sourceName,
                                                                  std::vector<Table> candidates) {
    auto result = std::make_shared<std::optional<std::int64_t>>();
    auto *content = new TransferTableDialog(sourceName, std::move(candidates));
    content->onConfirmed = [result](std::int64_t id) { *result = id; };
    auto showing = showShell(context, content, content->findChild<TransferDialogShell *>());
    co_await std::move(showing);
    co_return std::optional<std::int64_t>(*result);
}

// labelFor is called only while the tiles are built and is not kept, so later changes to its
// source do not reach the titles. An empty labelFor gives tiles without a title.
TransferPickOrderDialog::TransferPickOrderDialog(const QString &sourceLabel, std::vector<TableSession> candidates,
                                                 Labeler labelFor, QWidget *parent)
    : QWidget(parent)
    , m_candidates(std::move(candidates))
    , m_confirm(new TransferDialogButton(localized("continue_button"), true)) {
    setObjectName(QStringLiteral("TransferPickOrderDialog"));
    TransferDialogShell *shell =
        TransferDialogShell::fill(this, localized("tables_transfer_items"), TransferGlyphs::orderHeader,
                                  withSubject("from", sourceLabel), width, "tables_transfer_pick_order");
    for (std::size_t i = 0; i < m_candidates.size(); ++i) {
        const TableSession &session = m_candidates[i];
        const QString subtitle = AppHelpers::formatNumber(session.total) + QStringLiteral(" · ") +
                                 QString::number(session.items_count) + QLatin1Char(' ') + localized("items");
        auto *tile = new TransferSelectTile(labelFor ? labelFor(session) : QString(), subtitle,
                                            TransferGlyphs::orderTile, orderRose);
        tile->setObjectName(QStringLiteral("transferTile%1").arg(i));
        connect(tile, &TransferSelectTile::tapped, this, [this, i] {
            // Keeps a copy of the whole session and not just its id, since ask hands the full
            // order back to its caller.
            m_chosen = m_candidates[i];
            for (std::size_t t = 0; t < m_tiles.size(); ++t)
                m_tiles[t]->setSelected(m_candidates[t].id == m_chosen->id);
            m_confirm->setEnabled(true);
        });
        m_tiles.push_back(tile);
        shell->body()->addWidget(tile);
    }
    shell->body()->addStretch();
    shell->addFooter(m_confirm, [this] {
        if (m_chosen && onConfirmed)
            onConfirmed(*m_chosen);
        return m_chosen.has_value();
    });
    m_confirm->setEnabled(false);
}

QCoro::Task<std::optional<TableSession>> TransferPickOrderDialog::ask(QWidget *context, QString sourceLabel,
                                                                      std::vector<TableSession> candidates,
                                                                      Labeler labelFor) {
    auto result = std::make_shared<std::optional<TableSession>>();
    auto *content = new TransferPickOrderDialog(sourceLabel, std::move(candidates), std::move(labelFor));
    content->onConfirmed = [result](const TableSession &session) { *result = session; };
    auto showing = showShell(context, content, content->findChild<TransferDialogShell *>());
    co_await std::move(showing);
    co_return std::optional<TableSession>(*result);
}

// Several lines can be chosen here, so the tiles are tick boxes and the state lives in m_chosen as
// item ids. Taps and the select-all button change that list and then call refresh, which brings
// the widgets in line with it.
TransferPickItemsDialog::TransferPickItemsDialog(const QString &targetLabel, std::vector<TableSessionItem> items,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_toggleAll(new QPushButton)
    , m_badge(styledLabel({}, 13, 700, PosDesign::primary))
    , m_confirm(new TransferDialogButton(localized("tables_transfer_confirm"), true)) {
    setObjectName(QStringLiteral("TransferPickItemsDialog"));
    TransferDialogShell *shell =
        TransferDialogShell::fill(this, localized("tables_transfer_items"), TransferGlyphs::itemsHeader,
                                  withSubject("to", targetLabel), width, nullptr);

    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(styledLabel(localized("tables_transfer_select_items"), 14, 600, 0xFF344054), 1);
    m_toggleAll->setObjectName(QStringLiteral("transferSelectAll"));
    m_toggleAll->setFlat(true);
    m_toggleAll->setCursor(Qt::PointingHandCursor);
    m_toggleAll->setFont(TextStyle{13, 700, Qt::black, std::nullopt}.font());
    m_toggleAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent; }")
                                   .arg(cssRgba(PosDesign::primary)));
    connect(m_toggleAll, &QPushButton::clicked, this, &TransferPickItemsDialog::toggleAll);
    headerRow->addWidget(m_toggleAll);
    shell->body()->addLayout(headerRow);

    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TableSessionItem &item = m_items[i];
        // A line without a product name is titled by the translated word and its id, such as the
        // word followed by #12; the subtitle is unit price × quantity.
        auto *row = new TransferSelectTile(item.product_name && !item.product_name->isEmpty()
                                               ? *item.product_name
                                               : localized("item_name") + QStringLiteral(" #") +
                                                     QString::number(item.id.value_or(0)),
                                           AppHelpers::formatNumber(item.unit_price) + QStringLiteral(" × ") +
                                               QString::fromStdString(realText(item.quantity)),
                                           TransferGlyphs::itemTick, PosDesign::primary, nullptr, true);
        row->setObjectName(QStringLiteral("transferItem%1").arg(i));
        const std::int64_t id = item.id.value_or(0);
        connect(row, &TransferSelectTile::tapped, this, [this, id] { toggle(id); });
        m_rows.push_back(row);
        shell->body()->addWidget(row);
    }
    shell->body()->addStretch();
    m_badge->setObjectName(QStringLiteral("transferSelectedCount"));
    // Keeps its room while hidden, so choosing the first item does not resize the dialog.
    QSizePolicy keep = m_badge->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_badge->setSizePolicy(keep);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 10px; padding: 4px 10px;")
                               .arg(cssRgba(PosDesign::primary), cssRgba(PosDesign::primary, 0.1)));
    // Placed below the scroll area, so the count stays visible while a long list is scrolled.
    shell->belowBody()->addWidget(m_badge);
    shell->addFooter(m_confirm, [this] {
        if (!m_chosen.empty() && onConfirmed)
            onConfirmed(m_chosen);
        return !m_chosen.empty();
    });
    // Sets the starting state from the empty choice: confirm disabled, badge hidden and the button
    // offering to select all. It needs the rows and the widgets above to exist already.
    refresh();
}

// Compares counts, which works because toggle and toggleAll look an id up before adding it and so
// never store it twice. Two of three lines chosen is false; an empty order is false too, so the
// button does not offer to clear nothing.
bool TransferPickItemsDialog::allChosen() const {
    return !m_items.empty() && m_chosen.size() == m_items.size();
}

// Ids stay in the order they were tapped, and that is the order onConfirmed receives: tapping 5, 3
// and 5 again leaves only 3.
void TransferPickItemsDialog::toggle(std::int64_t itemId) {
    const auto found = std::find(m_chosen.begin(), m_chosen.end(), itemId);
    if (found != m_chosen.end())
        m_chosen.erase(found);
    else
        m_chosen.push_back(itemId);
    refresh();
}

void TransferPickItemsDialog::toggleAll() {
    // Read before the list is emptied, because afterwards the answer would be false for a full
    // choice and the button could never clear. With two of three lines chosen a press selects all
    // three; with three of three it selects none.
    const bool clearing = allChosen();
    m_chosen.clear();
    if (!clearing)
        for (const TableSessionItem &item : m_items)
            if (item.id && std::find(m_chosen.begin(), m_chosen.end(), *item.id) == m_chosen.end())
                m_chosen.push_back(*item.id);
    refresh();
}

// The one place where the widgets follow m_chosen, so code that changes the list has to end here
// or the ticks, count and confirm button go stale.
void TransferPickItemsDialog::refresh() {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const std::int64_t id = m_items[i].id.value_or(0);
        // The cast holds because the constructor puts only TransferSelectTile objects into m_rows,
        // one for each entry of m_items and in the same order.
        static_cast<TransferSelectTile *>(m_rows[i])->setSelected(std::find(m_chosen.begin(), m_chosen.end(), id) !=
                                                                  m_chosen.end());
    }
    m_toggleAll->setText(localized(allChosen() ? "tables_transfer_clear_all" : "tables_transfer_select_all"));
    // The translation has to contain a %1 placeholder, which is where the number goes.
    m_badge->setText(localized("tables_transfer_selected_count").arg(m_chosen.size()));
    m_badge->setVisible(!m_chosen.empty());
    m_confirm->setEnabled(!m_chosen.empty());
}

// Gives the chosen ids, or none when closed without confirming. A returned list is not empty,
// since the footer refuses to confirm an empty choice.
QCoro::Task<std::optional<std::vector<std::int64_t>>>
TransferPickItemsDialog::ask(QWidget *context, QString targetLabel, std::vector<TableSessionItem> items) {
    auto result = std::make_shared<std::optional<std::vector<std::int64_t>>>();
    auto *content = new TransferPickItemsDialog(targetLabel, std::move(items));
    content->onConfirmed = [result](const std::vector<std::int64_t> &ids) { *result = ids; };
    auto showing = showShell(context, content, content->findChild<TransferDialogShell *>());
    co_await std::move(showing);
    co_return std::optional<std::vector<std::int64_t>>(*result);
}

} // namespace tallyra
