/*
 * Shows the lines of a cart as a table whose rows can be edited by tap, with a separate strip of
 * column titles above it. setLines brings the model level with the cart and starts background
 * reads of unit names and modifier prices, which repaint the rows once they arrive. The delegate
 * draws cells into one picture per row, and the table caches those pictures by everything that is
 * visible in them. Taps lead to dialogs or the quantity field; edits go out to the cart through
 * the actions or the notifier, and m_lines changes only when setLines runs again.
 */
#include "presentation/pages/main/widgets/keyboard_cart_table.h"

#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/number_text.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/scan_burst_guard.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <cmath>
#include <exception>

namespace tallyra {

namespace {

// actionRect lays three of these targets side by side, so the actions column has to offer 3 * 34 =
// 102 pixels for all of them to fit.
constexpr int actionTargetWidth = 34;
constexpr int actionTargetHeight = 32;
constexpr char32_t deleteGlyph = 0xE872;
constexpr QRgb cellBorder = 0xFFBABABA;
constexpr qsizetype rowPicturesBudget = 16 * 1024 * 1024; // bytes

QFont cellFont(int weight) {
    return AppTypography::body(weight).withSize(12).font();
}

} // namespace

// --- KeyboardCartModel ---

KeyboardCartModel::KeyboardCartModel(QObject *parent)
    : QAbstractTableModel(parent) {}

// A missing quantity counts as 1 and a missing price as 0. The painting, the tooltips, the
// discount dialog and commitQuantity all take their numbers from here, so they agree about a line.
KeyboardCartModel::Figures KeyboardCartModel::figuresOf(const BagProductData &line) const {
    Figures figures;
    figures.quantity = line.quantity.value_or(1);
    // As the sale takes them (CartTotals): the row shows what the line bills, a percentage taking the modifiers too.
    figures.subtotal = CartTotals::partAmount(line.price.value_or(0), figures.quantity);
    // A choice is counted per piece of the line: taken twice on a line of three, it is billed six
    // times. Its price depends on m_modifierEntries, so the result can change when
    // readModifierPrices delivers.
    for (const BagSubGroupDetailData &choice : line.subGroupDetails.value_or(std::vector<BagSubGroupDetailData>{}))
        figures.subtotal += CartTotals::partAmount(CartTotals::modifierUnitPrice(choice.detail, m_modifierEntries),
                                                   choice.quantity * figures.quantity);
    // Rounded before the discount is worked out, so the discount and the total both start from the
    // same subtotal.
    figures.subtotal = roundTo9(figures.subtotal);
    figures.discount = CartTotals::lineDiscount(line, figures.subtotal);
    figures.total = figures.subtotal - figures.discount;
    // A note made only of spaces counts as no note.
    figures.hasNote = !line.note.value_or(QString()).trimmed().isEmpty();
    return figures;
}

namespace {

// The English name is used only when asked for and not empty; otherwise the plain name stands in.
QString nameOf(const BagProductData &line, bool english) {
    const Product product = line.product.value_or(Product{});
    const QString nameEn = product.nameEn.value_or(QString());
    if (english && !nameEn.isEmpty())
        return nameEn;
    // A product stored without a name (the server sent none) reads "--", never a blank row.
    const QString name = product.name.value_or(QString());
    return name.isEmpty() ? QStringLiteral("--") : name;
}

} // namespace

// Compares by position and announces only what differs, without a model reset, which would close
// an open quantity field. Removing the first of three different lines therefore shows up as row 2
// removed and rows 0 and 1 changed.
void KeyboardCartModel::setLines(const std::vector<BagProductData> &lines, bool englishNames,
                                 std::optional<std::int64_t> priceGroupId) {
    const bool renamed = englishNames != m_englishNames;
    m_englishNames = englishNames;
    const int before = int(m_lines.size());
    const int now = int(lines.size());
    // The range given to beginRemoveRows is inclusive and must be announced before the vectors
    // shrink: going from 5 lines to 3 removes rows 3 to 4.
    if (now < before) {
        beginRemoveRows({}, now, before - 1);
        m_lines.resize(std::size_t(now));
        m_names.resize(std::size_t(now));
        // Typed texts are keyed by row number; left in place, they would turn up on a line added
        // later at the same position.
        m_typed.erase(m_typed.lower_bound(now), m_typed.end());
        endRemoveRows();
    }
    // One signal covers everything from the first to the last changed row: if rows 1 and 4 differ,
    // rows 1 to 4 are announced.
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < std::min(before, now); ++i) {
        const BagProductData &line = lines[std::size_t(i)];
        BagProductData &shown = m_lines[std::size_t(i)];
        // A switch of the name language changes the names even where the line itself is equal, so
        // then no row is skipped.
        if (!renamed && line == shown)
            continue;
        // The typed text stays only while the row keeps its quantity.
        if (line.quantity != shown.quantity)
            m_typed.erase(i);
        // Overwritten only now, because the quantity comparison above still needs the old line.
        shown = line;
        m_names[std::size_t(i)] = nameOf(line, englishNames);
        if (firstChanged < 0)
            firstChanged = i;
        lastChanged = i;
    }
    if (firstChanged >= 0)
        Q_EMIT dataChanged(index(firstChanged, 0), index(lastChanged, columns - 1));
    if (now > before) {
        // Lines and names are appended together: m_names has to match m_lines index for index, as
        // data and productName read it by row.
        beginInsertRows({}, before, now - 1);
        for (int i = before; i < now; ++i) {
            m_lines.push_back(lines[std::size_t(i)]);
            m_names.push_back(nameOf(m_lines.back(), englishNames));
        }
        endInsertRows();
    }
    // Runs on each call, also when no line changed, which gives a unit whose name could not be
    // read before another try.
    lookUpUnitNames();
    lookUpModifierPrices(priceGroupId);
}

// Starts a fresh read when a price group is set and some line has modifiers; otherwise drops the
// prices read earlier. Until a new read ends, the rows keep using the previous entries.
void KeyboardCartModel::lookUpModifierPrices(std::optional<std::int64_t> priceGroupId) {
    const bool modifiers = std::any_of(m_lines.begin(), m_lines.end(), [](const BagProductData &line) {
        return line.subGroupDetails && !line.subGroupDetails->empty();
    });
    // Counted up even when no read follows, so that a read still under way finds its number
    // outdated and cannot bring back entries cleared here.
    ++m_modifierReads;
    if (!priceGroupId || !modifiers) {
        if (!m_modifierEntries.empty()) {
            m_modifierEntries.clear();
            if (rowCount() > 0)
                Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columns - 1));
        }
        return;
    }
    spawn(readModifierPrices(this, m_modifierReads, priceGroupId, m_lines), QStringLiteral("keyboard cart: modifiers"));
}

// Static and given copies, since the model may be destroyed or its lines replaced while the read
// is suspended. The QPointer tells afterwards whether the model still exists.
QCoro::Task<void> KeyboardCartModel::readModifierPrices(QPointer<KeyboardCartModel> model, int generation,
                                                        std::optional<std::int64_t> priceGroupId,
                                                        std::vector<BagProductData> lines) {
    auto reading = CartTotals::modifierEntries(priceGroupId, std::move(lines));
    CartTotals::ModifierEntries entries = co_await std::move(reading);
    // The model has to be tested first, as the generation is read through it. Of several
    // overlapping reads only the one started last passes.
    if (!model || generation != model->m_modifierReads)
        co_return;
    model->m_modifierEntries = std::move(entries);
    if (model->rowCount() > 0)
        Q_EMIT model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, columns - 1));
}

// Repaints just the old and the new row. setLines does not adjust m_selected, so either number may
// be negative or past the end; such a row is remembered but not announced.
void KeyboardCartModel::setSelectedRow(int row) {
    if (row == m_selected)
        return;
    const int previous = m_selected;
    m_selected = row;
    for (int changed : {previous, row})
        if (changed >= 0 && changed < rowCount())
            Q_EMIT dataChanged(index(changed, 0), index(changed, columns - 1));
}

// Only the price column is announced, because the flag decides the box, colour and tooltip there
// and nothing in the other columns.
void KeyboardCartModel::setPriceEditable(bool editable) {
    if (editable == m_priceEditable)
        return;
    m_priceEditable = editable;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, unitPrice), index(rowCount() - 1, unitPrice));
}

// Shows the cashier's own spelling, such as "2.50", in place of the formatted number until
// setLines brings another quantity for the row. The row is not checked here; commitQuantity has
// done so.
void KeyboardCartModel::keepTypedQuantity(int row, QString text) {
    m_typed[row] = std::move(text);
    Q_EMIT dataChanged(index(row, quantity), index(row, quantity));
}

// Signals only when a text was really dropped, so calling it for a row without one costs no
// repaint.
void KeyboardCartModel::forgetTypedQuantity(int row) {
    if (m_typed.erase(row) > 0)
        Q_EMIT dataChanged(index(row, quantity), index(row, quantity));
}

void KeyboardCartModel::forgetTypedQuantities() {
    if (m_typed.empty())
        return;
    m_typed.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, quantity), index(rowCount() - 1, quantity));
}

// A typed text takes precedence over the cart's quantity. Cell and quantity field both read from
// here and so show the same text.
QString KeyboardCartModel::quantityText(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    const auto typed = m_typed.find(row);
    if (typed != m_typed.end())
        return typed->second;
    return AppHelpers::formatNumber(figuresOf(m_lines[std::size_t(row)]).quantity);
}

QString KeyboardCartModel::productName(int row) const {
    return row >= 0 && row < rowCount() ? m_names[std::size_t(row)] : QString();
}

// A valid parent means a cell, and cells of a table have no children, so Qt expects 0 there.
int KeyboardCartModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

int KeyboardCartModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : columns;
}

// Only the quantity carries ItemIsEditable. Without that flag edit() in openQuantityEditor would
// open no field.
Qt::ItemFlags KeyboardCartModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (index.column() == quantity)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Gives the texts of the text columns; the actions column falls through to an empty value, since
// the delegate draws its icons itself. rowPicture builds its key from these same texts.
QVariant KeyboardCartModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const BagProductData &line = m_lines[std::size_t(index.row())];
    // The price cell offers its hint only while a tap on it would really open the price dialog.
    if (role == Qt::ToolTipRole)
        return index.column() == unitPrice && m_priceEditable ? QVariant(localized("edit_item_price")) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    const Figures figures = figuresOf(line);
    switch (Column(index.column())) {
    case quantity:
        return quantityText(index.row());
    case unit: {
        // A line without a unit reads as unit 1. lookUpUnitNames uses the same default, and the
        // two must match or the name would never be found. Until the name has been read the cell
        // is empty.
        const auto found = m_unitNames.find(line.unitId.value_or(1));
        return found == m_unitNames.end() ? QString() : found->second;
    }
    case name:
        return m_names[std::size_t(index.row())];
    case unitPrice:
        return AppHelpers::formatCurrency(line.price.value_or(0));
    case subtotal:
        return AppHelpers::formatCurrency(figures.subtotal);
    case discount:
        // A line without a discount gets an empty cell rather than a zero amount.
        return figures.discount > 0 ? AppHelpers::formatCurrency(figures.discount) : QString();
    case total:
        return AppHelpers::formatCurrency(figures.total);
    default:
        return {};
    }
}

// The id goes into m_unitLookups before its read starts, so ten lines with the same unit cause one
// read, and a later call does not start a second one while it runs.
void KeyboardCartModel::lookUpUnitNames() {
    for (const BagProductData &line : m_lines) {
        const std::int64_t unitId = line.unitId.value_or(1);
        if (m_unitLookups.insert(unitId).second)
            spawn(lookUpUnitName(this, unitId), QStringLiteral("keyboard cart: unit name"));
    }
}

// After a success the id stays in m_unitLookups and the name is not read again; after a failure it
// is taken out, which lets the next setLines retry.
QCoro::Task<void> KeyboardCartModel::lookUpUnitName(QPointer<KeyboardCartModel> model, std::int64_t unitId) {
    std::optional<QString> name;
    try {
        auto naming = AppHelpers::getUnitName(unitId);
        name = co_await std::move(naming);
    } catch (const std::exception &) {
        // Not stored yet (the units may still be on their way) or not readable now: asked again at the next
        // change of the cart, so the cell is never left blank for good.
    }
    // The model may have been destroyed during the wait, so nothing of it is touched before this
    // test.
    if (!model)
        co_return;
    if (!name) {
        model->m_unitLookups.erase(unitId);
        co_return;
    }
    model->m_unitNames[unitId] = *name;
    // Several rows can share the unit, so the whole unit column is announced.
    if (model->rowCount() > 0)
        Q_EMIT model->dataChanged(model->index(0, unit), model->index(model->rowCount() - 1, unit));
}

// --- The painting and the quantity editor ---

class KeyboardCartTable::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(KeyboardCartTable *table)
        : QStyledItemDelegate(table)
        , m_table(table) {}

    // Shared by the painted box and the geometry of the field, so the field opens exactly over the
    // box. A cell of 60 by 50 gives a box of 48 by 32.
    static QRect quantityBox(const QRect &cell) { return cell.adjusted(6, 9, -6, -9); }

    // Runs from paintRow, whose picture is reused for as long as its key matches. Whatever this
    // drawing depends on must therefore be part of the key in rowPicture, or a stale picture would
    // stay on screen.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const KeyboardCartModel &model = *m_table->m_model;
        const int row = index.row();
        const QRect cell = option.rect;
        painter->save();
        painter->fillRect(cell, row == model.selectedRow() ? QColor::fromRgba(KeyboardCartTable::selectedFill)
                                                           : QColor(Qt::white));
        // QRect::bottom() is the last pixel line inside the cell, so the hairline stays within the
        // row.
        painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), QColor::fromRgba(PosDesign::hairline));
        const auto column = KeyboardCartModel::Column(index.column());
        const Qt::LayoutDirection direction = m_table->layoutDirection();
        // The icons need neither text nor box, so this column leaves early; restore() has to be
        // called on this path too, to match the save() above.
        if (column == KeyboardCartModel::actions) {
            paintActions(painter, model, row);
            painter->restore();
            return;
        }
        const QString text = index.data().toString();
        QFont font = cellFont(column == KeyboardCartModel::total ? 700 : 500);
        QRect textBox = cell.adjusted(6, 0, -6, 0);
        QColor color = Qt::black;
        if (column == KeyboardCartModel::quantity) {
            const QRect box = quantityBox(cell);
            paintBox(painter, box, cellBorder, Qt::white);
            textBox = box.adjusted(4, 0, -4, 0);
        } else if (column == KeyboardCartModel::unitPrice && model.priceEditable()) {
            // The outline and the underline mark a price that can be tapped, under the same
            // condition mouseReleaseEvent uses to open the dialog.
            paintBox(painter, quantityBox(cell), PosDesign::primary, Qt::NoBrush);
            font.setUnderline(true);
            color = QColor::fromRgba(PosDesign::primary);
        }
        painter->setFont(font);
        painter->setPen(color);
        const Qt::Alignment alignment =
            column == KeyboardCartModel::name ? startAligned(direction) | Qt::AlignVCenter : Qt::AlignCenter;
        // Measured with the same font and width as the drawing, otherwise the shortened text could
        // be cut off or shortened too early.
        painter->drawText(textBox, int(alignment),
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, textBox.width()));
        painter->restore();
    }

    // Only the box's corners are smoothed: the cell's fill and hairline sit on whole pixels.
    static void paintBox(QPainter *painter, const QRect &box, QRgb border, const QBrush &fill) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QColor::fromRgba(border));
        painter->setBrush(fill);
        // A one pixel pen is centred on its path, so the path is moved in by half a pixel: for a
        // box 48 wide it is 47 wide, and the stroke fills exactly the outermost pixels.
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->restore();
    }

    // The discount and note icons take their colour only when the line has one; the delete icon is
    // always coloured. Drawing through actionRect puts each icon where actionAt looks for the tap.
    void paintActions(QPainter *painter, const KeyboardCartModel &model, int row) const {
        const KeyboardCartModel::Figures figures = model.figuresOf(model.lines()[std::size_t(row)]);
        painter->setFont(AppIcons::font(18));
        const struct {
            RowAction action;
            char32_t glyph;
            QRgb color;
            bool active;
        } buttons[] = {
            {RowAction::discount, CartOrderItem::discountGlyph, CartOrderItem::discountColor, figures.discount > 0},
            {RowAction::note, CartOrderItem::noteGlyph, CartOrderItem::noteColor, figures.hasNote},
            {RowAction::remove, deleteGlyph, PosDesign::danger, true}};
        for (const auto &button : buttons) {
            painter->setPen(button.active ? QColor::fromRgba(button.color)
                                          : QColor::fromRgba(LineIconButton::inactiveColor));
            painter->drawText(m_table->actionRect(row, button.action), Qt::AlignCenter, AppIcons::glyph(button.glyph));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override {
        return {40, KeyboardCartTable::rowHeight};
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override {
        // A closed field is kept for the next tap: building one (its style sheet above all) costs more than the
        // rest of a quantity change.
        QLineEdit *editor = m_spare && m_spare->parentWidget() == parent ? m_spare.data() : nullptr;
        // A field handed out is no longer spare; with the slot empty, destroyEditor can keep it
        // again later.
        m_spare = nullptr;
        if (editor) {
            // The guard of the last use is still a child of the kept field. Without this the field
            // would gain one more guard at each opening.
            delete editor->findChild<ScanBurstGuard *>(QString(), Qt::FindDirectChildrenOnly);
        } else {
            editor = new QLineEdit(parent);
            editor->setObjectName(QStringLiteral("quantityEditor"));
            editor->setAlignment(Qt::AlignCenter);
            editor->setFont(cellFont(600));
            editor->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            editor->setStyleSheet(QStringLiteral("QLineEdit { border: 1.5px solid %1; border-radius: 6px; "
                                                 "background: white; padding: 0 4px; }")
                                      .arg(QColor::fromRgba(PosDesign::primary).name()));
        }
        // Gives the tap handling in eventFilter its events. createEditor is const while a filter
        // must be a mutable object, hence the cast.
        editor->installEventFilter(const_cast<Delegate *>(this));
        // A scan while the field has the focus adds its product; its digits must not become the quantity. A new
        // guard each time, so no count of keys is carried over from the field's last use.
        new ScanBurstGuard(editor);
        // Lets the table reach the open field: openQuantityEditor focuses it, mousePressEvent
        // closes it and commitQuantity resets its text.
        m_table->m_editor = editor;
        m_table->m_editorRow = index.row();
        return editor;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &) const override {
        // Only the current field clears these; the late end of an earlier one must not hide a
        // newer field from the table.
        if (editor == m_table->m_editor) {
            m_table->m_editor = nullptr;
            m_table->m_editorRow = -1;
        }
        // The view has hidden the field and let go of it.
        auto *field = qobject_cast<QLineEdit *>(editor);
        // At most one field is kept, and only one that sits in the viewport, where createEditor
        // will look for it again. Any other is removed with deleteLater, as this call can come
        // from within the field's own event.
        if (field && !m_spare && field->parentWidget() == m_table->viewport()) {
            field->removeEventFilter(const_cast<Delegate *>(this));
            m_spare = field;
        } else {
            editor->deleteLater();
        }
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        // While the cashier types, a change of the cart leaves the text alone.
        auto *field = static_cast<QLineEdit *>(editor);
        // While the view is opening the field it has no focus yet, so it does receive its text
        // then.
        if (field->hasFocus())
            return;
        field->setText(m_table->m_model->quantityText(index.row()));
        field->selectAll();
    }

    // Does not write to the model: the text goes to commitQuantity, which checks it and passes the
    // number to the cart.
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override {
        m_table->commitQuantity(index.row(), static_cast<QLineEdit *>(editor)->text());
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override {
        editor->setGeometry(quantityBox(option.rect));
    }

protected:
    // Selects on release because the press places the cursor and would drop a selection made
    // earlier. The base class still gets the event, since it handles Enter, Escape and the loss of
    // focus.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // A tap on the field takes its whole text, so the next digits replace it.
        if (event->type() == QEvent::MouseButtonRelease)
            if (auto *field = qobject_cast<QLineEdit *>(watched))
                field->selectAll();
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    KeyboardCartTable *m_table;
    // Mutable because createEditor and destroyEditor are const. The viewport owns the field and
    // may delete it, which the QPointer notices.
    mutable QPointer<QLineEdit> m_spare;
};

// --- KeyboardCartTable ---

KeyboardCartTable::KeyboardCartTable(ProviderContainer &container, Actions actions, QWidget *parent)
    : QTableView(parent)
    , m_container(container)
    , m_actions(std::move(actions))
    , m_model(new KeyboardCartModel(this))
    , m_delegate(new Delegate(this)) {
    setObjectName(QStringLiteral("KeyboardCartTable"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    // The widths come from layOutColumns alone.
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Qt would otherwise widen very narrow columns to the style's minimum, and the columns
    // together would exceed the viewport.
    horizontalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    // The highlighted row is the model's selectedRow, painted by the delegate; Qt's own selection
    // would be a second, competing one.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Qt opens no field by itself; openQuantityEditor calls edit() directly, which works in spite
    // of this.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    PosDesign::slimScrollBar(verticalScrollBar());
    // The rows and the white below them are painted over every pixel: nothing is filled first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

// A scan appends a row and scrolls it into view, and Qt repaints the whole view for it: each row is painted once
// into a picture kept by what it shows, and a repaint of rows that did not change only copies their pictures.
void KeyboardCartTable::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int rows = m_model->rowCount();
    // rowAt gives -1 when the area starts below the last row or the table is empty; the loop then
    // does not run and only the white is painted.
    const int first = rowAt(dirty.top());
    for (int row = first; row >= 0 && row < rows; ++row) {
        const int top = rowViewportPosition(row);
        if (top > dirty.bottom())
            break;
        painter.drawPixmap(0, top, rowPicture(row));
    }
    // The first pixel line below the rows, or 0 for an empty cart. As the viewport is not cleared
    // beforehand, leaving this part out would let old pixels stand.
    const int end = rows > 0 ? rowViewportPosition(rows - 1) + rowHeight : 0;
    if (end <= dirty.bottom())
        painter.fillRect(QRect(dirty.left(), end, dirty.width(), dirty.bottom() - end + 1), Qt::white);
    // Serves as the clock for the cache. It moves on only after the loop, so the pictures drawn in
    // one repaint share the newest stamp and are the last to be thrown out.
    ++m_paints;
}

// The reference points into m_rowPictures and is good only until the next call, which may insert
// or erase; paintEvent draws it at once. The row number is not in the key, so rows that look alike
// share one picture.
const QPixmap &KeyboardCartTable::rowPicture(int row) {
    const int width = viewport()->width();
    const qreal ratio = viewport()->devicePixelRatioF();
    const KeyboardCartModel::Figures figures = m_model->figuresOf(m_model->lines()[std::size_t(row)]);
    // Everything the row's look depends on; each text goes after its length, so no two rows share a key.
    QString key = QString::number(width) + QLatin1Char(':') + QString::number(ratio) + QLatin1Char(':');
    // The last two flags stand for the icons of the actions column, which the loop over the texts
    // below leaves out.
    for (const bool flag : {layoutDirection() == Qt::RightToLeft, row == m_model->selectedRow(),
                            m_model->priceEditable(), figures.discount > 0, figures.hasNote})
        key += flag ? QLatin1Char('1') : QLatin1Char('0');
    for (int column = 0; column < KeyboardCartModel::actions; ++column) {
        const QString text = m_model->data(m_model->index(row, column)).toString();
        // The texts "1" and "23" add ":1:1:2:23", while "12" and "3" add ":2:12:1:3"; joined
        // without lengths, both would read "123".
        key += QLatin1Char(':') + QString::number(text.size()) + QLatin1Char(':') + text;
    }
    auto found = m_rowPictures.find(key);
    if (found == m_rowPictures.end()) {
        // Two screens of rows, so scrolling back and forth stays cheap, within a memory budget that still keeps one
        // screen, so a whole repaint never paints its own rows twice.
        const qsizetype screen = viewport()->height() / rowHeight + 2;
        // Counts device pixels at 4 bytes each. The lower bound of 1 keeps the division below
        // valid when the viewport has no width yet.
        const qsizetype rowBytes =
            std::max<qsizetype>(1, qsizetype(std::ceil(width * ratio)) * qsizetype(std::ceil(rowHeight * ratio)) * 4);
        // With a screen of 12 rows, a budget for 100 pictures gives a limit of 24, one for 20
        // gives 20, and one for 8 still gives 12.
        const qsizetype limit = std::max(screen, std::min(2 * screen, rowPicturesBudget / rowBytes));
        // A loop, because the limit can fall by more than one, for example when the viewport gets
        // lower. Pictures made for an earlier width or state are never asked for any more and
        // leave this way by age.
        while (m_rowPictures.size() >= limit) {
            auto oldest = m_rowPictures.begin();
            for (auto it = m_rowPictures.begin(); it != m_rowPictures.end(); ++it)
                if (it->used < oldest->used)
                    oldest = it;
            m_rowPictures.erase(oldest);
        }
        found = m_rowPictures.insert(key, {paintRow(row, width, ratio), 0});
    }
    found->used = m_paints;
    return found->picture;
}

QPixmap KeyboardCartTable::paintRow(int row, int width, qreal ratio) const {
    // Allocated in device pixels; setting the ratio lets the painter go on in logical coordinates,
    // so the text stays sharp on a scaled screen.
    QPixmap picture(QSize(width, rowHeight) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setLayoutDirection(layoutDirection());
    painter.setFont(font());
    // The cells are placed as in the view, the row's top at the picture's top.
    painter.translate(0, -rowViewportPosition(row));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int column = 0; column < KeyboardCartModel::columns; ++column) {
        const QModelIndex index = m_model->index(row, column);
        option.rect = visualRect(index);
        m_delegate->paint(&painter, option, index);
    }
    return picture;
}

// A scroll area gets this event for its viewport, so the columns are also shared out anew when the
// scroll bar appears or goes.
void KeyboardCartTable::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    layOutColumns();
}

// Shares the width left beside the actions column according to flex. The last text column takes
// the remainder instead of a rounded share: three equal shares of 100 pixels become 33, 33 and 34,
// with no gap or overflow.
void KeyboardCartTable::layOutColumns() {
    int flexTotal = 0;
    for (int share : KeyboardCartModel::flex)
        flexTotal += share;
    const int room = std::max(0, viewport()->width() - KeyboardCartModel::actionsWidth);
    int used = 0;
    for (int column = 0; column < KeyboardCartModel::actions; ++column) {
        const int width = column == KeyboardCartModel::actions - 1
                              ? room - used
                              : int(std::lround(double(room) * KeyboardCartModel::flex[column] / flexTotal));
        setColumnWidth(column, width);
        used += width;
    }
    setColumnWidth(KeyboardCartModel::actions, KeyboardCartModel::actionsWidth);
}

// Gives an empty rectangle for a row that does not exist, which actionRect passes on and which
// contains no point.
QRect KeyboardCartTable::cellRect(int row, KeyboardCartModel::Column column) const {
    return row >= 0 && row < m_model->rowCount() ? visualRect(m_model->index(row, column)) : QRect();
}

// The numeric value of the action is its slot, counted from the side where reading starts.
QRect KeyboardCartTable::actionRect(int row, RowAction action) const {
    const QRect cell = cellRect(row, KeyboardCartModel::actions);
    if (cell.isEmpty())
        return {};
    const int slot = int(action);
    const int top = cell.top() + (cell.height() - actionTargetHeight) / 2;
    const int fromStart = slot * actionTargetWidth;
    // right() is the last pixel inside, hence the + 1. In a cell from 0 to 101, slot 0 starts at 0
    // when reading left to right and at 102 - 34 = 68 when reading right to left.
    const int left = layoutDirection() == Qt::RightToLeft ? cell.right() + 1 - fromStart - actionTargetWidth
                                                          : cell.left() + fromStart;
    return {left, top, actionTargetWidth, actionTargetHeight};
}

// Gives nothing for a point above, below or beside the icons; a tap there selects the row like any
// other.
std::optional<KeyboardCartTable::RowAction> KeyboardCartTable::actionAt(const QPoint &point, int row) const {
    for (RowAction action : {RowAction::discount, RowAction::note, RowAction::remove})
        if (actionRect(row, action).contains(point))
            return action;
    return std::nullopt;
}

void KeyboardCartTable::openQuantityEditor(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex cell = m_model->index(row, KeyboardCartModel::quantity);
    edit(cell);
    // edit() sets m_editor by way of createEditor; it is null if the view opened no field.
    if (m_editor) {
        m_editor->setFocus(Qt::MouseFocusReason);
        m_editor->selectAll();
    }
}

void KeyboardCartTable::mousePressEvent(QMouseEvent *event) {
    // The table takes no focus, so a tap beside an open quantity field ends it here, as losing the focus would.
    if (m_editor && m_editor->isVisible()) {
        // Kept in a local variable because closing leads to destroyEditor, which clears m_editor.
        QLineEdit *editor = m_editor;
        // The commit has to come before the close, since the view lets go of the field on closing
        // and its text would be lost.
        Q_EMIT m_delegate->commitData(editor);
        Q_EMIT m_delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    QTableView::mousePressEvent(event);
}

// Icons, an editable price and the quantity have their own handling; any other tap ends up
// selecting the row. Taps on an icon or an editable price return before that and leave the
// selection as it is.
void KeyboardCartTable::mouseReleaseEvent(QMouseEvent *event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return;
    const int row = index.row();
    switch (KeyboardCartModel::Column(index.column())) {
    case KeyboardCartModel::actions:
        if (const std::optional<RowAction> action = actionAt(point, row)) {
            if (*action == RowAction::discount)
                spawn(editDiscount(row), QStringLiteral("keyboard cart: discount"));
            else if (*action == RowAction::note)
                spawn(editNote(row), QStringLiteral("keyboard cart: note"));
            else
                removeLine(row);
            return;
        }
        break;
    case KeyboardCartModel::unitPrice:
        if (m_model->priceEditable()) {
            spawn(editPrice(row), QStringLiteral("keyboard cart: price"));
            return;
        }
        break;
    case KeyboardCartModel::quantity:
        // The row under the field becomes the current one too: the sidebar then works on the line being typed.
        if (m_actions.select)
            m_actions.select(row);
        openQuantityEditor(row);
        return;
    default:
        break;
    }
    if (m_actions.select)
        m_actions.select(row);
}

// Handles the tips of the icons, which depend on the position inside the cell and not just on the
// cell. Other cells go to the base class, which asks the model for its ToolTipRole.
bool KeyboardCartTable::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.column() == KeyboardCartModel::actions) {
            const std::optional<RowAction> action = actionAt(help->pos(), index.row());
            QString tip;
            if (action) {
                const KeyboardCartModel::Figures figures =
                    m_model->figuresOf(m_model->lines()[std::size_t(index.row())]);
                if (*action == RowAction::discount)
                    tip = localized(figures.discount > 0 ? "edit_discount" : "add_discount");
                else if (*action == RowAction::note)
                    tip = localized(figures.hasNote ? "edit_note" : "add_note");
                else
                    tip = localized("delete_button");
            }
            // A tip is set only where an action was found, so *action below holds a value. The
            // rectangle makes the tip vanish when the pointer leaves that icon.
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, viewport(), actionRect(index.row(), *action));
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

// Takes the text of the field, and either hands a changed number to the cart or puts the old
// quantity back. m_lines is not touched here.
void KeyboardCartTable::commitQuantity(int row, const QString &text) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const double current = m_model->figuresOf(m_model->lines()[std::size_t(row)]).quantity;
    QString cleaned = text.trimmed();
    cleaned.remove(QLatin1Char(','));
    bool number = false;
    const double typed = cleaned.toDouble(&number);
    if (!number || !std::isfinite(typed) || typed == current ||
        (typed < current && refusedLineChange(m_container, this, {LineChange::Kind::quantity, row, typed})) ||
        (typed > current && refusedLineAdd(m_container, this))) {
        // Not a number, the same one written another way, or a change refused: the field shows the quantity again.
        m_model->forgetTypedQuantity(row);
        // Written straight into the field, because setEditorData leaves a focused field alone.
        if (m_editor && m_editorRow == row)
            m_editor->setText(m_model->quantityText(row));
        return;
    }
    // Stored before the cart is told: if the action leads to setLines at once, that call must find
    // the text there to drop it, or it would be left behind afterwards.
    m_model->keepTypedQuantity(row, text);
    if (m_actions.setQuantity)
        m_actions.setQuantity(row, typed);
}

// Nothing reaches the cart if the removal is refused. The row itself disappears only with the next
// setLines.
void KeyboardCartTable::removeLine(int row) {
    if (refusedLineChange(m_container, this, {LineChange::Kind::removal, row}))
        return;
    if (m_actions.remove)
        m_actions.remove(row);
}

// Asks for permission, then for the price, then writes. Each wait can outlast the table, so self
// is tested before anything of the table is used again.
QCoro::Task<void> KeyboardCartTable::editPrice(int row) {
    if (row < 0 || row >= m_model->rowCount())
        co_return;
    QPointer<KeyboardCartTable> self(this);
    ProviderContainer &container = m_container;
    // A copy, not a reference: it must survive changes of the cart during the waits and is what
    // cartStillHolds compares with at the end.
    const BagProductData line = m_model->lines()[std::size_t(row)];
    const QString name = m_model->productName(row);
    auto checking = askLineEdit(container, QPointer<QWidget>(this), LineEdit::price, row);
    if (!(co_await std::move(checking)).allowed || !self)
        co_return;
    auto asking = showEditItemPriceDialog(this, name, line.price.value_or(0));
    const std::optional<double> price = co_await std::move(asking);
    // By now the row number may belong to another line. Without cartStillHolds the new price could
    // land on the wrong product.
    if (price && self && cartStillHolds(container, row, line))
        container.read(rightSideProvider).setProductPrice(row, *price);
}

// Works like editPrice, with one more wait between the permission and the dialog for the rule that
// limits the discount.
QCoro::Task<void> KeyboardCartTable::editDiscount(int row) {
    if (row < 0 || row >= m_model->rowCount())
        co_return;
    QPointer<KeyboardCartTable> self(this);
    ProviderContainer &container = m_container;
    const BagProductData line = m_model->lines()[std::size_t(row)];
    auto checking = askLineEdit(container, QPointer<QWidget>(this), LineEdit::discount, row);
    const LineEditAnswer answer = co_await std::move(checking);
    if (!answer.allowed || !self)
        co_return;
    // Refers into answer, which lives as long as this coroutine does, so the reference stays valid
    // across the waits below.
    const std::optional<Permission> &rights = answer.rights;
    DiscountDialog::Options options;
    options.title = localized("product_discount");
    options.value = line.discount;
    options.type = int(line.discountType);
    // The subtotal with modifiers but before any discount, the same base figuresOf uses for the
    // discount shown in the row.
    options.baseAmount = m_model->figuresOf(line).subtotal;
    options.forProduct = true;
    // Without rights in the answer no percentage is passed, neither to the dialog nor to the rule.
    options.allowedPercent = rights ? rights->allowedDiscountPercent : std::nullopt;
    auto ruling = editLineDiscountRule(container, row, options.allowedPercent);
    options.limitRule = co_await std::move(ruling);
    // The dialog takes this table as its parent, so the table must still exist after the wait for
    // the rule.
    if (!self)
        co_return;
    auto asking = DiscountDialog::ask(this, options);
    const std::optional<DiscountDialog::Result> result = co_await std::move(asking);
    if (result && self && cartStillHolds(container, row, line))
        container.read(rightSideProvider).setProductDiscount(row, result->type, result->value);
}

// Needs no askLineEdit, unlike price and discount; only refusedWhileGoingBack can stop it.
QCoro::Task<void> KeyboardCartTable::editNote(int row) {
    if (row < 0 || row >= m_model->rowCount() || refusedWhileGoingBack(m_container, this))
        co_return;
    QPointer<KeyboardCartTable> self(this);
    ProviderContainer &container = m_container;
    const BagProductData line = m_model->lines()[std::size_t(row)];
    auto asking = ProductNoteDialog::ask(this, line.note.value_or(QString()));
    const std::optional<QString> note = co_await std::move(asking);
    // The test is for a result, not for a text: an empty note that was returned is still written,
    // so a note can be cleared.
    if (note && self && cartStillHolds(container, row, line))
        container.read(rightSideProvider).setProductNote(row, *note);
}

// --- KeyboardCartTableHeader ---

KeyboardCartTableHeader::KeyboardCartTableHeader(KeyboardCartTable *table, QWidget *parent)
    : QWidget(parent)
    , m_table(table) {
    setObjectName(QStringLiteral("KeyboardCartTableHeader"));
    // The titles are placed from the table's column widths, so they have to be painted again
    // whenever layOutColumns changes one.
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { update(); });
}

QSize KeyboardCartTableHeader::sizeHint() const {
    return {400, 36};
}

// One title for each column before the actions, in the order of Column, because paintEvent picks
// them by column number.
QStringList KeyboardCartTableHeader::titles() const {
    return {localized("qty_label"),     localized("unit"),     localized("item_name"), localized("unit_price"),
            localized("line_subtotal"), localized("discount"), localized("total")};
}

void KeyboardCartTableHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(PosDesign::lightFill));
    const QStringList names = titles();
    QFont font = AppTypography::body(700).withSize(11).font();
    painter.setFont(font);
    // Stops before the actions column, which has no title.
    for (int column = 0; column < KeyboardCartModel::actions; ++column) {
        const int x = m_table->columnViewportPosition(column);
        // The strip and the viewport are not parent and child, so the position is mapped through
        // the window they share. With the viewport at 30 and the strip at 20, a column at 100 lies
        // at 130 in the window and at 110 in the strip.
        const QPoint origin = mapFrom(window(), m_table->viewport()->mapTo(window(), QPoint(x, 0)));
        // Two pixels off each side leave a gap of 4 between neighbouring titles; a strip 36 high
        // gives boxes 28 high.
        const QRect box(origin.x() + 2, 4, m_table->columnWidth(column) - 4, height() - 8);
        if (column == KeyboardCartModel::unitPrice) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(KeyboardCartTable::highlight));
            painter.drawRoundedRect(box, 4, 4);
        }
        painter.setPen(Qt::black);
        // The text box is 4 pixels narrower than the title's box, which is the width the title is
        // shortened to.
        painter.drawText(box.adjusted(2, 0, -2, 0), Qt::AlignCenter,
                         QFontMetrics(font).elidedText(names[column], Qt::ElideRight, box.width() - 4));
    }
}

} // namespace tallyra
