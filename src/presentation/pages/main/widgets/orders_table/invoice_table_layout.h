#pragma once

#include "models/shared_list.h"
#include "presentation/theme/app_typography.h"

#include <QColor>
#include <QHash>
#include <QListView>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QLabel;
class QStackedLayout;

namespace tallyra {

// A column of a document table: a share of the width (flex), or the fixed action column.
struct TableColumn {
    QString title; // empty for the action column
    int flex = 1;  // 0: the action column, InvoiceTableLayout::actionColumnWidth wide
    Qt::Alignment alignment = Qt::AlignLeading;
};

// What one cell of a row shows.
struct TableCell {
    enum class Kind { text, amount, pill, action };
    Kind kind = Kind::text;
    QString text;             // the text, the pill's text; for an amount, unused
    double amount = 0;        // amount cells
    QColor color;             // the pill's colour
    qreal pillOpacity = 0;    // the pill background: its colour at this opacity
    bool leftToRight = false; // kept left to right in both languages (dates)
    QString toolTip;          // shown over the cell when set
};
using TableRow = std::vector<TableCell>;

// What the sync column shows of a document waiting for upload that an answer refused by its number or place: the
// server's words, and whether the server may hold it as first sent (the answer to an earlier request was lost).
struct UploadRefusalMark {
    QString reason;
    bool mayBeHeldAsSent = false;

    bool operator==(const UploadRefusalMark &) const = default;
};
// The refused documents of a list, by number.
using UploadRefusalMarks = QHash<QString, UploadRefusalMark>;

// The layout the invoices, refunds and payment-receipts lists share: the page's title bar, the header and its
// cells, the row cells, status pills, the 44-pixel action column and the table section whose body scrolls. A
// table is one model/view: rows cost no widget each, so ten thousand rows scroll as lightly as twenty.
class InvoiceTableLayout {
public:
    InvoiceTableLayout() = delete;

    static constexpr int actionColumnWidth = 44;
    static constexpr int rowHeight = 48;
    static constexpr int headerHeight = 44;
    static constexpr int placeholderRows = 6;
    static constexpr int placeholderRowHeight = 44;
    static constexpr int showMoreHeight = 40;
    static constexpr int cellPadding = 8;

    // A white full-width bar: the title, a flexible gap, then the actions 8 pixels apart.
    static QWidget *pageTitleBar(const QString &title, const std::vector<QWidget *> &actions);
    static TableColumn headerCell(int flex, const QString &text, Qt::Alignment alignment = Qt::AlignLeading);
    static TableColumn actionPlaceholder();
    static TableCell dataCell(const QString &text, bool leftToRight = false);
    static TableCell amountCell(std::optional<double> amount);
    static TableCell actionCell();
    // A rounded pill (radius 20): the text in `foreground` at 12, weight 600, on `background`.
    static TableCell statusPill(const QColor &foreground, qreal backgroundOpacity, const QString &text);
    // The header, a 1-pixel divider and the body filling the rest.
    static QWidget *scrollableTableSection(QWidget *header, QWidget *body);
    static TextStyle headerTextStyle();
    static TextStyle cellTextStyle();
    static TextStyle pageTitleBarTextStyle();

    // Where each column's cell lies in a row of `row`: flex columns share what the action columns leave, in
    // reading order (the first column on the right in a right-to-left layout).
    static std::vector<QRect> cellRects(const std::vector<TableColumn> &columns, const QRect &row,
                                        Qt::LayoutDirection direction);
    // A stored date as the lists show it: local time, "dd/MM/yyyy HH:mm"; "--" without one; one that cannot be
    // read shows as stored, or as "--" with `unreadableAsDash`.
    static QString dateText(const std::optional<QString> &stored, bool unreadableAsDash);
    // The sync pill: "status_synced" in green when uploaded, else "status_pending" in `pending`; for a document
    // `refused` names, "status_refused" in red, or "status_refused_held" when the server may hold it as first sent,
    // the server's words in its tooltip.
    static TableCell syncPill(std::optional<std::int64_t> isSynced, const QColor &pending,
                              const std::optional<QString> &number, const UploadRefusalMarks &refused);
    // A name cell: "--" without one.
    static TableCell nameCell(const std::optional<QString> &name);
    // The payment cell: every way the document took (`ways`, InvoiceTicket::shownPaymentNames), else the stored
    // method's name.
    static TableCell paymentCell(const QString &ways, const std::optional<QString> &storedMethod);

    // The glyph of the shipped icon font for a code point of the newer icon set the screens name.
    static char32_t glyph(char32_t codePoint);
};

class DocumentTableModel;

// A document list's table: the header, the rows (drawn, not built), while loading six grey placeholder rows
// after them, then a "show_more" row when asked for; with no rows and no load, an icon and a text instead.
// The owner gives the rows' cells on demand and hears taps: on a row, on its action cell (its tooltip "actions"),
// on "show_more".
class DocumentTable : public QWidget {
    Q_OBJECT
public:
    using CellsOf = std::function<TableRow(int row)>;

    explicit DocumentTable(std::vector<TableColumn> columns, QWidget *parent = nullptr);
    ~DocumentTable() override;

    // `rows` rows whose cells `cells` gives when they are drawn.
    void setRows(int rows, CellsOf cells);
    void setLoading(bool loading);
    void setShowMore(bool shown);
    void setEmptyState(char32_t glyph, const QString &text);

    int rowCount() const;
    QListView *body() const { return m_body; }
    QWidget *header() const { return m_header; }
    // Where a row and its action cell are, in the body's viewport (tests and the row menu).
    QRect rowRect(int row) const;
    QRect actionRect(int row) const;
    QRect cellRect(int row, std::size_t column) const;
    QRect showMoreRect() const;
    bool isEmptyStateShown() const;
    // The cells of a row as drawn (tests).
    TableRow cellsOf(int row) const;

Q_SIGNALS:
    void rowClicked(int row);
    // The action cell of `row` was tapped; `at` is where, on screen, for a menu.
    void actionClicked(int row, QPoint at);
    void showMoreClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshEmptyState();
    // After a change of the model's rows.
    void refreshRows();
    void onPressed(const QModelIndex &index, const QPoint &position);

    std::vector<TableColumn> m_columns;
    DocumentTableModel *m_model;
    QWidget *m_header;
    QListView *m_body;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
    QStackedLayout *m_stack;
};

// The footer under a document table: the count of the rows listed and the list's name on one side, the sum of
// their amounts in the primary blue on the other.
class DocumentTableFooter : public QWidget {
    Q_OBJECT
public:
    explicit DocumentTableFooter(QWidget *parent = nullptr);
    void setSummary(int count, const QString &name, double sum);
    QString countText() const;
    QString sumText() const;

private:
    QLabel *m_count;
    QLabel *m_sum;
};

// What a list's table section shows of its loaded documents.
template <typename Document>
struct ListedDocuments {
    const SharedList<Document> &documents;
    TableRow (*cellsOf)(const Document &document, const UploadRefusalMarks &refused);
    std::optional<double> Document::*amount; // summed in the footer; a missing one counts as 0
    QString name;                            // the list's name in the footer
    bool loading = false;
    bool showMore = false;
    UploadRefusalMarks refused{}; // what the sync column shows of the refused documents
};

// Shows a list's loaded documents in its table (cells made as rows are drawn, the placeholders while loading,
// "show_more" when asked for) and under it the footer with their count and sum, the footer only with rows.
template <typename Document>
void showDocumentRows(DocumentTable &table, DocumentTableFooter &footer, const ListedDocuments<Document> &shown) {
    const auto documents = shown.documents.shared();
    const int rows = int(shown.documents.size());
    table.setRows(rows, [documents, cellsOf = shown.cellsOf, refused = shown.refused](int row) {
        return cellsOf(documents->at(std::size_t(row)), refused);
    });
    table.setLoading(shown.loading);
    table.setShowMore(shown.showMore);
    double sum = 0;
    for (const Document &document : shown.documents)
        sum += (document.*shown.amount).value_or(0.0);
    footer.setSummary(rows, shown.name, sum);
    footer.setVisible(rows > 0);
}

} // namespace tallyra
