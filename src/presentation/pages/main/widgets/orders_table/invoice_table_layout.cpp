/*
 * Draws the document lists as painted rows instead of widgets: cell factories turn stored values
 * into TableCell records, and a list model, a row delegate and a header put them on screen. The
 * owner hands DocumentTable a row count and a function; the delegate calls that function when a
 * row is painted, and cellRects gives the geometry that header, painting, clicks and tooltips
 * share. The header and the delegate refer to the table's own column vector and do not copy it.
 * Changes go to the model first, and refreshRows then sets the row sizing and picks between the
 * list and the empty state. A release of the left mouse button on the list's viewport comes back
 * to the owner as a signal.
 */
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/date_time_text.h"
#include "presentation/components/currency_text.h"
#include "presentation/components/pos_design.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStackedLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace tallyra {

namespace {

// Named in the newer set's numbering, so it has to pass through InvoiceTableLayout::glyph before
// it is drawn; there it becomes 0xE5D4.
constexpr char32_t moreGlyph = 61304;
constexpr int pillHeight = 26;
// The widest inner padding of a pill; paintPill shrinks it towards tightPillPadding when the
// column is narrow.
constexpr int pillPadding = 12;
constexpr int tightPillPadding = 6;

// Replaces the colour's alpha and does not scale it. The colour is taken by value, so the caller's
// own stays as it was.
QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(opacity);
    return color;
}

// The riyal sign for painting, decoded once per colour from the picture the rich texts use.
const QImage &riyalSign(const QColor &color) {
    static QHash<QRgb, QImage> signs;
    // The key includes the alpha, so the same hue at two opacities gives two pictures. The
    // returned reference points into the hash and holds only until a new colour is inserted, so
    // use it at once and don't keep it.
    const auto found = signs.constFind(color.rgba());
    if (found != signs.constEnd())
        return *found;
    const QString url = CurrencyText::riyalSignDataUrl(color);
    // Keeps what follows the first comma of the data URL, which is the base64 part, and decodes
    // that to the bytes of the PNG.
    const QByteArray png = QByteArray::fromBase64(url.mid(url.indexOf(QLatin1Char(',')) + 1).toLatin1());
    return *signs.insert(color.rgba(), QImage::fromData(png, "PNG"));
}

// The number of decimals is chosen from the amount itself. Amount cells and the footer's plain sum
// both come through here, so they are written alike.
QString amountText(double amount) {
    return AppHelpers::formatAmount(amount, AppHelpers::decimalsForAmount(amount));
}

// `width`: the text's exact width in the painter's font when known, so a text that fits is not measured again.
void paintElided(QPainter &painter, const QRect &box, const QString &text, Qt::Alignment alignment,
                 Qt::LayoutDirection direction, std::optional<qreal> width = std::nullopt) {
    // The exact fractional width is compared, not a rounded one: a text of 80.4 pixels does not
    // fit a box of 80 and is elided. Without a known width elidedText measures the text itself.
    const QString shown =
        width && *width <= box.width() ? text : painter.fontMetrics().elidedText(text, Qt::ElideRight, box.width());
    painter.save();
    painter.setLayoutDirection(direction);
    // visualAlignment turns leading and trailing into a real side and marks the result absolute,
    // so the painter does not mirror it a second time. The direction is the caller's: a cell kept
    // left to right has its leading side on the left even in a right-to-left row.
    painter.drawText(box, int(QStyle::visualAlignment(direction, alignment) | Qt::AlignVCenter), shown);
    painter.restore();
}

// Where content of `width` goes inside `box` by the column's alignment.
QRect placed(const QRect &box, int width, int height, Qt::Alignment alignment, Qt::LayoutDirection direction) {
    const Qt::Alignment visual = QStyle::visualAlignment(direction, alignment);
    // Content wider than the box is cut to the box, so the caller has to elide what it draws
    // there. In a box from 0 to 99, content 40 wide starts at 0 on the left, 30 in the centre and
    // 60 on the right; the + 1 below is needed because QRect::right() is the last pixel inside.
    const int w = std::min(width, box.width());
    int x = box.left();
    if (visual & Qt::AlignHCenter)
        x = box.left() + (box.width() - w) / 2;
    else if (visual & Qt::AlignRight)
        x = box.right() - w + 1;
    // The height is not limited, only centred: a pill of 26 in a row of 48 starts 11 pixels down.
    return {x, box.top() + (box.height() - height) / 2, w, height};
}

} // namespace

// --- InvoiceTableLayout ---

TextStyle InvoiceTableLayout::headerTextStyle() {
    return AppTypography::tableHeader();
}

// The row delegate reads this once when it is made and keeps the font, the colour and the measured
// widths, so a later change of style does not reach a table that already exists.
TextStyle InvoiceTableLayout::cellTextStyle() {
    return AppTypography::tableCell();
}

TextStyle InvoiceTableLayout::pageTitleBarTextStyle() {
    return AppTypography::body(600).withSize(16).withColor(Qt::black);
}

// The bar is returned without a parent, so the caller must place or own it. The actions become its
// children when they are added to the layout, in the order given.
QWidget *InvoiceTableLayout::pageTitleBar(const QString &title, const std::vector<QWidget *> &actions) {
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("pageTitleBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the white background does not spread to the label and
    // the actions inside the bar.
    bar->setStyleSheet(QStringLiteral("#pageTitleBar { background: white; }"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    auto *label = new QLabel(title, bar);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setFont(pageTitleBarTextStyle().font());
    label->setStyleSheet(QStringLiteral("color: black;"));
    row->addWidget(label);
    row->addStretch(1);
    for (QWidget *action : actions)
        row->addWidget(action);
    return bar;
}

// The flex is raised to at least 1 because 0 marks the action column: headerCell(0, ...) still
// gives a column that shares the width.
TableColumn InvoiceTableLayout::headerCell(int flex, const QString &text, Qt::Alignment alignment) {
    return {text, std::max(flex, 1), alignment};
}

// The flex of 0 is what cellRects and actionRect recognise the action column by; the empty title
// makes the header skip it.
TableColumn InvoiceTableLayout::actionPlaceholder() {
    return {QString(), 0, Qt::AlignTrailing};
}

TableCell InvoiceTableLayout::dataCell(const QString &text, bool leftToRight) {
    TableCell cell;
    cell.text = text;
    cell.leftToRight = leftToRight;
    return cell;
}

// A missing amount is shown as zero, not as "--". Painting reads the text made here and not the
// number, so whoever changes the amount of a finished cell must format the text again.
TableCell InvoiceTableLayout::amountCell(std::optional<double> amount) {
    TableCell cell;
    cell.kind = TableCell::Kind::amount;
    cell.amount = amount.value_or(0.0);
    cell.text = amountText(cell.amount);
    return cell;
}

// Carries no text: the delegate draws the same icon in every cell of this kind.
TableCell InvoiceTableLayout::actionCell() {
    TableCell cell;
    cell.kind = TableCell::Kind::action;
    return cell;
}

// One colour serves both parts: the text takes it as given, and the background takes it at
// backgroundOpacity.
TableCell InvoiceTableLayout::statusPill(const QColor &foreground, qreal backgroundOpacity, const QString &text) {
    TableCell cell;
    cell.kind = TableCell::Kind::pill;
    cell.text = text;
    cell.color = foreground;
    cell.pillOpacity = backgroundOpacity;
    return cell;
}

// Returned without a parent; the header and the body are reparented to the section. The body alone
// has a stretch, so it takes the height the header and divider leave.
QWidget *InvoiceTableLayout::scrollableTableSection(QWidget *header, QWidget *body) {
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(PosDesign::horizontalDivider(section));
    column->addWidget(body, 1);
    return section;
}

// Works in two passes: the first adds up the fixed widths and the flex shares, the second lays the
// columns out from the left and mirrors each rectangle if needed. A row of 444 with flexes 1 and 3
// and one action column leaves 400 to share, so the widths are 100, 300 and 44.
std::vector<QRect> InvoiceTableLayout::cellRects(const std::vector<TableColumn> &columns, const QRect &row,
                                                 Qt::LayoutDirection direction) {
    int fixed = 0;
    int flexes = 0;
    for (const TableColumn &column : columns) {
        if (column.flex == 0)
            fixed += actionColumnWidth;
        else
            flexes += column.flex;
    }
    // In a row narrower than its action columns the shared width becomes 0, so the flex columns
    // collapse and do not get negative widths.
    const int spread = std::max(0, row.width() - fixed);
    std::vector<QRect> rects;
    rects.reserve(columns.size());
    int x = row.left();
    int flexSoFar = 0;
    for (const TableColumn &column : columns) {
        int width = actionColumnWidth;
        if (column.flex > 0) {
            // Each edge from the running share, so the widths add up to the row exactly.
            const int start = flexes ? spread * flexSoFar / flexes : 0;
            // The share moves on between the two edges, so rounding never adds up: 100 pixels over
            // three columns of flex 1 have their edges at 0, 33, 66 and 100, which gives widths of
            // 33, 33 and 34.
            flexSoFar += column.flex;
            width = (flexes ? spread * flexSoFar / flexes : 0) - start;
        }
        // The position is always counted from the left; visualRect mirrors it inside the row for a
        // right-to-left layout, so the result keeps the order of the columns and can be indexed
        // like them.
        rects.push_back(QStyle::visualRect(direction, row, QRect(x, row.top(), width, row.height())));
        x += width;
    }
    return rects;
}

// An empty string counts as no date and gives "--" whatever unreadableAsDash says; the flag
// matters only for a text that is there but cannot be parsed.
QString InvoiceTableLayout::dateText(const std::optional<QString> &stored, bool unreadableAsDash) {
    if (!stored || stored->isEmpty())
        return QStringLiteral("--");
    const std::optional<ParsedDateTime> parsed = tryParseDateTime(*stored);
    if (!parsed)
        return unreadableAsDash ? QStringLiteral("--") : *stored;
    return AppHelpers::formatDateTime(parsed->toLocal());
}

// The state is decided in this order: uploaded wins, then a refusal recorded for the number, then
// pending.
TableCell InvoiceTableLayout::syncPill(std::optional<std::int64_t> isSynced, const QColor &pending,
                                       const std::optional<QString> &number, const UploadRefusalMarks &refused) {
    // Exactly 1 counts as uploaded; a missing value or any other number is treated as still
    // waiting.
    const bool synced = isSynced.value_or(0) == 1;
    // An uploaded document, or one without a number, skips the lookup by starting at the end
    // iterator, so a mark left over from an earlier refusal cannot turn an uploaded document red.
    if (const auto mark = synced || !number ? refused.constEnd() : refused.constFind(*number);
        mark != refused.constEnd()) {
        TableCell cell = statusPill(QColor::fromRgba(PosDesign::danger), 0.12,
                                    localized(mark->mayBeHeldAsSent ? "status_refused_held" : "status_refused"));
        // The tip must match the label chosen above, so both test the same flag. The server's
        // reason is put into the translated sentence at its placeholder.
        cell.toolTip =
            localized(mark->mayBeHeldAsSent ? "status_refused_held_tip" : "status_refused_tip").arg(mark->reason);
        return cell;
    }
    return statusPill(synced ? QColor::fromRgba(PosDesign::success) : pending, 0.12,
                      synced ? localized("status_synced") : localized("status_pending"));
}

// A missing name and an empty one look the same in the list.
TableCell InvoiceTableLayout::nameCell(const std::optional<QString> &name) {
    return dataCell(name && !name->isEmpty() ? *name : QStringLiteral("--"));
}

// The stored method is used only when no ways are given, and it then follows the rule of nameCell,
// so a document with neither shows "--".
TableCell InvoiceTableLayout::paymentCell(const QString &ways, const std::optional<QString> &storedMethod) {
    return ways.isEmpty() ? nameCell(storedMethod) : dataCell(ways);
}

// A code point that is not in the table comes back unchanged. None of the classic values is also a
// key, so passing an already translated glyph through again does no harm.
char32_t InvoiceTableLayout::glyph(char32_t codePoint) {
    // The screens name their icons by the code points of the newer icon set; the shipped font holds the classic
    // glyphs of the same meaning.
    static const std::map<char32_t, char32_t> classic{
        {61285, 0xE850}, // wallet: refund, the receipts' empty state
        {61408, 0xE3C9}, // edit
        {60500, 0xE8AD}, // print
        {60458, 0xE872}, // delete
        {61304, 0xE5D4}, // more
        {60665, 0xE85C}, // report
        {60655, 0xE8B0}, // receipt: the invoices' empty state
        {59923, 0xE145}, // add
        {60312, 0xE5CD}, // close
        {60311, 0xE14C}, // clear
        {61649, 0xE8B6}, // search
        {60199, 0xE916}, // calendar
        {61542, 0xE860}, // return: the refunds' empty state
    };
    const auto found = classic.find(codePoint);
    return found != classic.end() ? found->second : codePoint;
}

// --- the table's model and painting ---

class DocumentTableModel : public QAbstractListModel {
public:
    // The kinds follow each other in the list in this order; kind() and showMoreRect rely on
    // "show_more" being the last row.
    enum class RowKind { document, placeholder, showMore };

    using QAbstractListModel::QAbstractListModel;

    // With 20 documents, a load running and "show_more" asked for, this gives 20 + 6 + 1 = 27
    // rows. A valid parent has none, because a list has no children.
    int rowCount(const QModelIndex &parent = {}) const override {
        if (parent.isValid())
            return 0;
        return m_rows + (m_loading ? InvoiceTableLayout::placeholderRows : 0) + (m_showMore ? 1 : 0);
    }
    // Nothing is offered through roles: the delegate and the table ask kind() and cells()
    // directly.
    QVariant data(const QModelIndex &, int) const override { return {}; }

    // Expects a row below rowCount(), since whatever lies past the documents and placeholders is
    // reported as "show_more". With 20 documents and a load running, rows 0 to 19 are documents,
    // 20 to 25 placeholders and 26 the bar.
    RowKind kind(int row) const {
        if (row < m_rows)
            return RowKind::document;
        if (m_loading && row < m_rows + InvoiceTableLayout::placeholderRows)
            return RowKind::placeholder;
        return RowKind::showMore;
    }
    // Calls the owner's function afresh each time and keeps no result, for painting as for
    // tooltips. The function must therefore stay cheap and usable for as long as it is set.
    // Trailing rows, or a model without a function, give an empty row.
    TableRow cells(int row) const { return m_cells && row < m_rows ? m_cells(row) : TableRow(); }
    int documents() const { return m_rows; }
    bool loading() const { return m_loading; }
    // Placeholder rows or the "show_more" bar follow the documents.
    bool hasTrailingRows() const { return m_loading || m_showMore; }

    // Resets even when the count is the same, because the contents behind the new function may
    // differ.
    void setRows(int rows, DocumentTable::CellsOf cells) {
        beginResetModel();
        m_rows = rows;
        m_cells = std::move(cells);
        endResetModel();
    }
    void setLoading(bool loading) {
        // An unchanged flag returns early, so repeated calls do not make the view lay out its rows
        // again.
        if (loading == m_loading)
            return;
        beginResetModel();
        m_loading = loading;
        endResetModel();
    }
    void setShowMore(bool shown) {
        if (shown == m_showMore)
            return;
        beginResetModel();
        m_showMore = shown;
        endResetModel();
    }

private:
    int m_rows = 0;
    bool m_loading = false;
    bool m_showMore = false;
    DocumentTable::CellsOf m_cells;
};

namespace {

// The widths of texts in one font, each measured once: the rows repeat their names, dashes and pills, and every
// measuring shapes the text again, which is most of what painting a row costs.
class TextWidths {
public:
    // The widths hold for this font alone, so the painter must be set to font() before a text
    // measured here is drawn.
    explicit TextWidths(const QFont &font)
        : m_font(font)
        , m_metrics(font)
        , m_exact(font) {}

    const QFont &font() const { return m_font; }
    // As QFontMetrics::horizontalAdvance, and the exact width that eliding compares with the room.
    std::pair<int, qreal> of(const QString &text) {
        // The pair is returned by value, so it stays good when a later call empties the table of
        // widths.
        if (const auto found = m_widths.constFind(text); found != m_widths.constEnd())
            return *found;
        // Bounds the memory when many different texts scroll past: at 4096 entries all are
        // dropped, and the texts still in use are measured again.
        if (m_widths.size() >= 4096)
            m_widths.clear();
        return *m_widths.insert(text, {m_metrics.horizontalAdvance(text), m_exact.horizontalAdvance(text)});
    }

private:
    QFont m_font;
    QFontMetrics m_metrics;
    QFontMetricsF m_exact;
    QHash<QString, std::pair<int, qreal>> m_widths;
};

class DocumentRowDelegate : public QStyledItemDelegate {
public:
    // Keeps references to the columns and the model and no copies, so both must stay in place for
    // as long as the delegate paints.
    DocumentRowDelegate(const std::vector<TableColumn> &columns, const DocumentTableModel &model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_columns(columns)
        , m_model(model) {}

    // The heights differ by kind: 48 for a document, 44 for a placeholder and 40 for "show_more".
    // The view asks row by row only while uniform sizes are off, which refreshRows takes care of.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        switch (m_model.kind(index.row())) {
        case DocumentTableModel::RowKind::placeholder:
            return {option.rect.width(), InvoiceTableLayout::placeholderRowHeight};
        case DocumentTableModel::RowKind::showMore:
            return {option.rect.width(), InvoiceTableLayout::showMoreHeight};
        case DocumentTableModel::RowKind::document:
            break;
        }
        return {option.rect.width(), InvoiceTableLayout::rowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect box = option.rect;
        switch (m_model.kind(index.row())) {
        case DocumentTableModel::RowKind::document:
            // The hover tint is laid down before the cells, so the texts and pills stay on top of
            // it.
            if (option.state & QStyle::State_MouseOver)
                painter->fillRect(box, withOpacity(QColor::fromRgba(PosDesign::primary), 0.04));
            paintCells(*painter, box, m_model.cells(index.row()), option.direction);
            break;
        case DocumentTableModel::RowKind::placeholder: {
            QPainterPath bar;
            // The inset leaves a bar 24 pixels high in a placeholder row of 44.
            bar.addRoundedRect(QRectF(box.adjusted(12, 10, -12, -10)), 6, 6);
            painter->fillPath(bar, QColor::fromRgba(AppColors::shimmerBase));
            break;
        }
        case DocumentTableModel::RowKind::showMore:
            painter->fillRect(box, withOpacity(QColor::fromRgba(PosDesign::primary), 0.06));
            painter->setFont(AppTypography::body(600).withSize(14).font());
            painter->setPen(QColor::fromRgba(PosDesign::primary));
            painter->drawText(box, Qt::AlignCenter, localized("show_more"));
            break;
        }
        // The line is drawn last and inside the row's bottom pixels, so it shows over the hover
        // tint and adds nothing to the row's height.
        painter->setPen(QColor::fromRgba(PosDesign::hairline));
        painter->drawLine(box.bottomLeft(), box.bottomRight());
        painter->restore();
    }

private:
    void paintCells(QPainter &painter, const QRect &box, const TableRow &cells, Qt::LayoutDirection direction) const {
        const std::vector<QRect> rects = InvoiceTableLayout::cellRects(m_columns, box, direction);
        // Stops at the shorter of the two: a row with fewer cells leaves the last columns blank,
        // and surplus cells are not drawn.
        for (std::size_t i = 0; i < rects.size() && i < cells.size(); ++i) {
            const TableCell &cell = cells[i];
            // A pill has its own padding: it may use the cell's, so a narrow column keeps its text whole.
            const int padding = cell.kind == TableCell::Kind::action ? 0
                                : cell.kind == TableCell::Kind::pill ? InvoiceTableLayout::cellPadding / 4
                                                                     : InvoiceTableLayout::cellPadding;
            // In a column 100 wide a text gets 84 pixels, a pill 96 and the action icon the full
            // 100.
            const QRect inner = rects[i].adjusted(padding, 0, -padding, 0);
            const Qt::Alignment alignment = m_columns[i].alignment;
            switch (cell.kind) {
            case TableCell::Kind::text:
                painter.setFont(m_text.font());
                painter.setPen(m_textColor);
                // Passes on the width already measured, so a text that fits is drawn without being
                // measured again. The font set above must be the one m_text measures with.
                paintElided(painter, inner, cell.text, alignment, cell.leftToRight ? Qt::LeftToRight : direction,
                            m_text.of(cell.text).second);
                break;
            case TableCell::Kind::amount:
                paintAmount(painter, inner, cell.text, alignment, direction);
                break;
            case TableCell::Kind::pill:
                paintPill(painter, inner, cell, alignment, direction);
                break;
            case TableCell::Kind::action:
                painter.setFont(m_icon);
                painter.setPen(QColor::fromRgba(AppColors::grey));
                // The icon is centred whatever the column's alignment says.
                painter.drawText(inner, Qt::AlignCenter, AppIcons::glyph(InvoiceTableLayout::glyph(moreGlyph)));
                break;
            }
        }
    }

    // Number, gap and sign are placed as one block by the column's alignment and then split. A
    // number 50.3 wide is taken as 51, so the block is 51 + 4 + 14 = 69 pixels.
    void paintAmount(QPainter &painter, const QRect &box, const QString &number, Qt::Alignment alignment,
                     Qt::LayoutDirection direction) const {
        painter.setFont(m_amount.font());
        const int sign = 14;
        const int gap = 4;
        const qreal exactWidth = m_amount.of(number).second;
        // Rounded up: a box of the rounded width can be a fraction too narrow, and the number then shows as "…".
        const int numberWidth = int(std::ceil(exactWidth));
        // In a narrow column the block is cut to the box; the sign keeps its 14 pixels and the
        // number gives way and is elided.
        const QRect content = placed(box, numberWidth + gap + sign, box.height(), alignment, direction);
        // The sign follows the number in the reading direction: to its left in Arabic.
        const bool rtl = direction == Qt::RightToLeft;
        const QRect signBox(rtl ? content.left() : content.right() - sign + 1, content.center().y() - sign / 2, sign,
                            sign);
        const QRect numberBox = rtl ? content.adjusted(sign + gap, 0, 0, 0) : content.adjusted(0, 0, -(sign + gap), 0);
        painter.setPen(m_textColor);
        // The digits are laid out left to right in both languages; only the place of the sign
        // changes with the direction.
        paintElided(painter, numberBox, number, Qt::AlignCenter, Qt::LeftToRight, exactWidth);
        painter.drawImage(QRectF(signBox), riyalSign(m_textColor));
    }

    void paintPill(QPainter &painter, const QRect &box, const TableCell &cell, Qt::Alignment alignment,
                   Qt::LayoutDirection direction) const {
        painter.setFont(m_pill.font());
        const auto [textWidth, exactWidth] = m_pill.of(cell.text);
        // Where the column is tight the pill's inner padding gives way before its text is cut.
        const int padding = std::clamp((box.width() - textWidth) / 2, tightPillPadding, pillPadding);
        // For a text 50 wide, a box of 200 gives padding 12 and a pill of 74; a box of 70 gives
        // padding 10 and the text still fits; a box of 60 stops at padding 6, leaves 48 and the
        // text is elided.
        const int room = box.width() - 2 * padding;
        const QString text =
            exactWidth <= room ? cell.text : painter.fontMetrics().elidedText(cell.text, Qt::ElideRight, room);
        // An elided text is shorter than the one measured before, so it is measured again;
        // otherwise the pill would be too wide for it.
        const int width = (text == cell.text ? textWidth : painter.fontMetrics().horizontalAdvance(text)) + 2 * padding;
        const QRect pill = placed(box, width, pillHeight, alignment, direction);
        // The size comes from the placed rectangle, which may have been narrowed to the column, so
        // the picture matches the room it is drawn in.
        painter.drawPixmap(pill.topLeft(), pillPicture(painter, pill.size(), cell, text));
    }

    // A pill is drawn once for its text, colours and size: filling its antialiased outline costs more than painting
    // the rest of the row, and a column holds few different pills.
    const QPixmap &pillPicture(const QPainter &target, QSize size, const TableCell &cell, const QString &text) const {
        // The picture is made in device pixels: at a ratio of 2 a pill of 74 by 26 is drawn on 148
        // by 52, which keeps it sharp on a dense screen.
        const qreal ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
        // The key holds what the look depends on from cell to cell and screen to screen. A new
        // property that changes the drawing must be added here, or a picture with the old look is
        // returned.
        const QString key = QStringLiteral("%1|%2|%3|%4x%5|%6|%7")
                                .arg(text)
                                .arg(cell.color.rgba())
                                .arg(cell.pillOpacity)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(ratio)
                                .arg(int(target.layoutDirection()));
        if (const auto found = m_pills.constFind(key); found != m_pills.constEnd())
            return *found;
        // At 64 pictures the whole store is emptied. As with an insertion, this ends the life of
        // references returned before, so the caller draws the picture at once.
        if (m_pills.size() >= 64)
            m_pills.clear();
        QPixmap picture(size * ratio);
        picture.setDevicePixelRatio(ratio);
        // A new pixmap has undefined contents, and the corners outside the rounded outline are
        // never painted, so it has to be cleared first.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHints(target.renderHints());
        painter.setLayoutDirection(target.layoutDirection());
        painter.setFont(m_pill.font());
        const QRect pill(QPoint(0, 0), size);
        QPainterPath path;
        // A pill of 26 gets a radius of 13, which makes its ends half circles; the limit of 20
        // only matters for pills higher than 40.
        const qreal radius = std::min<qreal>(20, pill.height() / 2.0);
        path.addRoundedRect(QRectF(pill), radius, radius);
        painter.fillPath(path, withOpacity(cell.color, cell.pillOpacity));
        painter.setPen(cell.color);
        painter.drawText(pill, Qt::AlignCenter, text);
        // Painting must be finished before the pixmap is copied into the store.
        painter.end();
        return *m_pills.insert(key, picture);
    }

    const std::vector<TableColumn> &m_columns;
    const DocumentTableModel &m_model;
    const QColor m_textColor = InvoiceTableLayout::cellTextStyle().color;
    const QFont m_icon = AppIcons::font(22);
    // Painting is const, yet it fills these stores of widths and pictures, hence mutable.
    mutable TextWidths m_text{InvoiceTableLayout::cellTextStyle().font()};
    mutable TextWidths m_amount{InvoiceTableLayout::cellTextStyle().withWeight(600).font()};
    mutable TextWidths m_pill{AppTypography::body(600).withSize(12).font()};
    mutable QHash<QString, QPixmap> m_pills;
};

// The header row, drawn with the rows' column geometry so the two always line up.
class DocumentTableHeader : public QWidget {
public:
    DocumentTableHeader(const std::vector<TableColumn> &columns, QWidget *parent)
        : QWidget(parent)
        , m_columns(columns) {
        setFixedHeight(InvoiceTableLayout::headerHeight);
        setObjectName(QStringLiteral("documentTableHeader"));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(PosDesign::lightFill));
        const TextStyle style = InvoiceTableLayout::headerTextStyle();
        painter.setFont(style.font());
        painter.setPen(style.color);
        const std::vector<QRect> rects = InvoiceTableLayout::cellRects(m_columns, rect(), layoutDirection());
        // cellRects gives one rectangle for each column, so the same index is valid in both
        // vectors.
        for (std::size_t i = 0; i < rects.size(); ++i)
            if (!m_columns[i].title.isEmpty())
                paintElided(painter,
                            rects[i].adjusted(InvoiceTableLayout::cellPadding, 0, -InvoiceTableLayout::cellPadding, 0),
                            m_columns[i].title, m_columns[i].alignment, layoutDirection());
    }

private:
    const std::vector<TableColumn> &m_columns;
};

} // namespace

// --- DocumentTable ---

DocumentTable::DocumentTable(std::vector<TableColumn> columns, QWidget *parent)
    : QWidget(parent)
    , m_columns(std::move(columns))
    , m_model(new DocumentTableModel(this)) {
    // A subclass of QWidget does not paint a style sheet's background unless this attribute is
    // set.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("documentTable"));
    setStyleSheet(QStringLiteral("#documentTable { background: white; }"));
    // The header takes a reference to the member and not to the constructor's argument, which has
    // been moved from by now.
    m_header = new DocumentTableHeader(m_columns, this);

    m_body = new QListView;
    m_body->setObjectName(QStringLiteral("documentRows"));
    m_body->setModel(m_model);
    // The view does not take ownership of its delegate, so the body is made its parent to have it
    // deleted with the list.
    m_body->setItemDelegate(new DocumentRowDelegate(m_columns, *m_model, m_body));
    m_body->setUniformItemSizes(true);
    m_body->setFrameShape(QFrame::NoFrame);
    // Clicks are read in eventFilter, so the list itself needs neither a selection nor the
    // keyboard focus.
    m_body->setSelectionMode(QAbstractItemView::NoSelection);
    m_body->setFocusPolicy(Qt::NoFocus);
    m_body->setMouseTracking(true);
    m_body->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse and tooltip events of a scroll area reach its viewport and not the list widget, so the
    // filter has to sit there.
    m_body->viewport()->installEventFilter(this);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("documentTableEmpty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyIcon->setFont(AppIcons::font(56));
    m_emptyIcon->setStyleSheet(QStringLiteral("color: #BABABA;"));
    emptyColumn->addWidget(m_emptyIcon);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(AppTypography::body(600).font());
    m_emptyText->setStyleSheet(QStringLiteral("color: #898989;"));
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);

    auto *stackHolder = new QWidget;
    m_stack = new QStackedLayout(stackHolder);
    m_stack->addWidget(m_body);
    m_stack->addWidget(m_empty);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(InvoiceTableLayout::scrollableTableSection(m_header, stackHolder));
    // A new table has no rows and no load, so it starts on the empty state, which stays blank
    // until setEmptyState is called.
    refreshEmptyState();
}

DocumentTable::~DocumentTable() = default;

// The model must change before refreshRows runs, because that reads the model to choose the row
// sizing and the page shown; setLoading and setShowMore keep the same order.
void DocumentTable::setRows(int rows, CellsOf cells) {
    m_model->setRows(rows, std::move(cells));
    refreshRows();
}

void DocumentTable::setLoading(bool loading) {
    m_model->setLoading(loading);
    refreshRows();
}

void DocumentTable::setShowMore(bool shown) {
    m_model->setShowMore(shown);
    refreshRows();
}

void DocumentTable::refreshRows() {
    // Rows of one height are laid out without asking each one; the shorter placeholder and "show_more" rows need
    // each row asked, which the next layout does (the model was reset before this).
    m_body->setUniformItemSizes(!m_model->hasTrailingRows());
    refreshEmptyState();
}

// Sets only what the empty state says; whether it is visible is decided by refreshEmptyState. The
// glyph is given in the newer set's numbering.
void DocumentTable::setEmptyState(char32_t glyph, const QString &text) {
    m_emptyIcon->setText(AppIcons::glyph(InvoiceTableLayout::glyph(glyph)));
    m_emptyText->setText(text);
}

// Counts the documents only, without the placeholders or the "show_more" row.
int DocumentTable::rowCount() const {
    return m_model->documents();
}

bool DocumentTable::isEmptyStateShown() const {
    return m_stack->currentWidget() == m_empty;
}

TableRow DocumentTable::cellsOf(int row) const {
    return m_model->cells(row);
}

void DocumentTable::refreshEmptyState() {
    // "show_more" alone does not keep the list visible: with no documents and no load the empty
    // state is shown even when the bar was asked for.
    const bool empty = m_model->documents() == 0 && !m_model->loading();
    m_stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget *>(m_body));
}

// The rectangle is in viewport coordinates, so it moves with scrolling and may lie outside the
// visible part.
QRect DocumentTable::rowRect(int row) const {
    return m_body->visualRect(m_model->index(row));
}

// Takes the first column of flex 0. A table without one gives an empty rectangle, which contains
// no point, so clicks anywhere on its rows count as row clicks.
QRect DocumentTable::actionRect(int row) const {
    const QRect box = rowRect(row);
    const std::vector<QRect> rects = InvoiceTableLayout::cellRects(m_columns, box, m_body->layoutDirection());
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].flex == 0)
            return rects[i];
    return {};
}

// A column past the last gives an empty rectangle; the tooltip search relies on this when a row
// has more cells than the table has columns.
QRect DocumentTable::cellRect(int row, std::size_t column) const {
    const std::vector<QRect> rects = InvoiceTableLayout::cellRects(m_columns, rowRect(row), m_body->layoutDirection());
    return column < rects.size() ? rects[column] : QRect();
}

QRect DocumentTable::showMoreRect() const {
    // The bar can only be the last row, so checking that one is enough. An empty model gives -1
    // here and no rectangle.
    const int last = m_model->rowCount() - 1;
    if (last < 0 || m_model->kind(last) != DocumentTableModel::RowKind::showMore)
        return {};
    return m_body->visualRect(m_model->index(last));
}

// Tooltip requests are answered here and consumed, while a mouse release is only observed and
// still goes on to the list.
bool DocumentTable::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_body->viewport() && event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = m_body->indexAt(help->pos());
        if (index.isValid() && m_model->kind(index.row()) == DocumentTableModel::RowKind::document) {
            // The action cell is tested first, so its own tip wins over one that the cell record
            // might carry.
            const QRect action = actionRect(index.row());
            if (action.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), localized("actions"), m_body->viewport(), action);
                return true;
            }
            const TableRow cells = m_model->cells(index.row());
            for (std::size_t i = 0; i < cells.size(); ++i)
                if (const QRect cell = cellRect(index.row(), i);
                    !cells[i].toolTip.isEmpty() && cell.contains(help->pos())) {
                    // The cell's rectangle is passed along, so the tip goes away as soon as the
                    // pointer leaves that cell.
                    QToolTip::showText(help->globalPos(), cells[i].toolTip, m_body->viewport(), cell);
                    return true;
                }
        }
        // Nothing under the pointer has a tip, so one still showing from another cell is taken
        // down.
        QToolTip::hideText();
        return true;
    }
    if (watched == m_body->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (release->button() == Qt::LeftButton) {
            const QModelIndex index = m_body->indexAt(release->position().toPoint());
            if (index.isValid())
                onPressed(index, release->position().toPoint());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DocumentTable::onPressed(const QModelIndex &index, const QPoint &position) {
    switch (m_model->kind(index.row())) {
    case DocumentTableModel::RowKind::document:
        // A click gives one signal or the other: a tap on the action cell does not also count as a
        // tap on the row. The position is turned into screen coordinates there because a menu
        // opens at a point on the screen.
        if (actionRect(index.row()).contains(position))
            Q_EMIT actionClicked(index.row(), m_body->viewport()->mapToGlobal(position));
        else
            Q_EMIT rowClicked(index.row());
        break;
    case DocumentTableModel::RowKind::showMore:
        Q_EMIT showMoreClicked();
        break;
    // Placeholders stand for rows still loading, so a click on them does nothing.
    case DocumentTableModel::RowKind::placeholder:
        break;
    }
}

// --- DocumentTableFooter ---

DocumentTableFooter::DocumentTableFooter(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("documentTableFooter"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#documentTableFooter { background: white; border-top: 1px solid #E6E6E6; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("footerCount"));
    m_count->setFont(AppTypography::body(600).withSize(14).font());
    m_sum = new QLabel(this);
    m_sum->setObjectName(QStringLiteral("footerSum"));
    // The sum is set as markup, with its colour and the currency sign, so the label must read it
    // as rich text.
    m_sum->setTextFormat(Qt::RichText);
    m_sum->setFont(AppTypography::body(700).font());
    // The count stays on the left and the sum on the right in both languages.
    setLayoutDirection(Qt::LeftToRight);
    row->addWidget(m_count);
    row->addStretch(1);
    row->addWidget(m_sum);
}

// Shows the figures as given and sums nothing itself, so the caller has to call it again whenever
// the listed rows change.
void DocumentTableFooter::setSummary(int count, const QString &name, double sum) {
    m_count->setText(QString::number(count) + QLatin1Char(' ') + name);
    const QColor primary = QColor::fromRgba(PosDesign::primary);
    // Both values go in through one arg call, so a percent sign inside the sum's markup is not
    // taken for a further placeholder.
    m_sum->setText(QStringLiteral("<span style=\"color:%1\">%2</span>")
                       .arg(primary.name(), CurrencyText::formatCurrencyWithSvg(sum, primary)));
    // The label's own text is markup, so the plain formatted number is kept as the accessible
    // name, and sumText reads it back from there.
    m_sum->setAccessibleName(amountText(sum));
}

QString DocumentTableFooter::countText() const {
    return m_count->text();
}

QString DocumentTableFooter::sumText() const {
    return m_sum->accessibleName();
}

} // namespace tallyra
