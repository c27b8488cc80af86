#pragma once

#include "models/data/table.h"
#include "models/data/table_session.h"
#include "models/data/table_session_item.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace tallyra {

// How the floor, its sheet and the transfer dialogs name a table: its name, else "Table <id>".
QString floorTableLabel(const Table &table);

// What the floor page and the transfer dialogs draw alike.
namespace FloorLook {
// "rgba(r,g,b,alpha)" for style sheets.
QString css(QRgb color, double alpha = 1.0);
// A Cairo label in `color`, aligned to the reading side whatever script its text starts with.
QLabel *label(const QString &content, qreal size, int weight, QRgb color);
} // namespace FloorLook

// The glyphs of the transfer dialogs, by the code points of the newer icon set the screens name them by.
namespace TransferGlyphs {
inline constexpr char32_t shellClose = 60313;
inline constexpr char32_t tableHeader = 60002;
inline constexpr char32_t tableTile = 61072;
inline constexpr char32_t orderHeader = 60589;
inline constexpr char32_t orderTile = 60655;
inline constexpr char32_t itemsHeader = 60297;
inline constexpr char32_t itemTick = 60283;
inline constexpr char32_t markChosen = 60288;
inline constexpr char32_t markEmpty = 60285;
// The shipped (classic) icon font's glyph of the same meaning.
char32_t drawable(char32_t codePoint);
} // namespace TransferGlyphs

// A footer button of the transfer dialogs, 44 high: primary (filled, reacts only while enabled) or secondary
// (outlined, always reacts).
class TransferDialogButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int height = 44;
    TransferDialogButton(const QString &label, bool primary, QWidget *parent = nullptr);
    bool isPrimary() const { return m_primary; }

private:
    bool m_primary;
};

// A row to choose: icon square, title, subtitle and a round mark; the whole row is the tap target. As a check
// box row the square comes first, empty until chosen, then filled with a tick, and there is no mark.
class TransferSelectTile : public QFrame {
    Q_OBJECT
public:
    TransferSelectTile(const QString &title, const QString &subtitle, char32_t icon, QRgb accent,
                       QWidget *parent = nullptr, bool checkBox = false);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restyle();

    QRgb m_accent;
    bool m_checkBox;
    bool m_selected = false;
    QLabel *m_iconBox;
    QLabel *m_mark;
};

// The frame the three dialogs share: a header band in the primary colour (icon, title, subtitle, close), a
// scrolling body and a footer of equal buttons. Its width and the body's height follow the window it opens over.
class TransferDialogShell : public QWidget {
    Q_OBJECT
public:
    static constexpr double heightFactor = 0.72;

    TransferDialogShell(const QString &title, char32_t icon, const QString &subtitle, int width,
                        QWidget *parent = nullptr);

    QVBoxLayout *body() const { return m_body; }
    // Below the body, above the buttons.
    QVBoxLayout *belowBody() const { return m_below; }
    void addAction(TransferDialogButton *button);
    // "close" and the primary `confirm`; a confirmation that answers true closes the dialog.
    void addFooter(TransferDialogButton *confirm, std::function<bool()> confirmed);
    // A shell filling `dialog`, with the body's prompt when one is given.
    static TransferDialogShell *fill(QWidget *dialog, const QString &title, char32_t icon, const QString &subtitle,
                                     int width, const char *promptKey);
    int requestedWidth() const { return m_width; }
    // The width on a window `windowWidth` wide: the requested one, at most the window less 48.
    static int widthFor(int requested, int windowWidth);
    // The body's greatest height on a window `windowHeight` high.
    static int bodyHeightFor(int windowHeight);
    // Closes the dialog it is shown in; no result.
    void dismiss();
    // Fits the body to the window the shell is shown over.
    void fitTo(const QSize &window);

private:
    int m_width;
    QScrollArea *m_scroll;
    QVBoxLayout *m_body;
    QVBoxLayout *m_below;
    QHBoxLayout *m_actions;
};

// Picks the free table a whole order moves to.
class TransferTableDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 420;
    TransferTableDialog(const QString &sourceName, std::vector<Table> candidates, QWidget *parent = nullptr);

    // The chosen table's id, or none when closed otherwise.
    static QCoro::Task<std::optional<std::int64_t>> ask(QWidget *context, QString sourceName,
                                                        std::vector<Table> candidates);

    std::optional<std::int64_t> chosenId() const { return m_chosen; }
    std::function<void(std::int64_t tableId)> onConfirmed;

private:
    std::vector<Table> m_candidates;
    std::vector<TransferSelectTile *> m_tiles;
    std::optional<std::int64_t> m_chosen;
    TransferDialogButton *m_confirm;
};

// Picks the open order of another table that receives items.
class TransferPickOrderDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 440;
    using Labeler = std::function<QString(const TableSession &)>;
    TransferPickOrderDialog(const QString &sourceLabel, std::vector<TableSession> candidates, Labeler labelFor,
                            QWidget *parent = nullptr);

    static QCoro::Task<std::optional<TableSession>> ask(QWidget *context, QString sourceLabel,
                                                        std::vector<TableSession> candidates, Labeler labelFor);

    const std::optional<TableSession> &chosen() const { return m_chosen; }
    std::function<void(const TableSession &)> onConfirmed;

private:
    std::vector<TableSession> m_candidates;
    std::vector<TransferSelectTile *> m_tiles;
    std::optional<TableSession> m_chosen;
    TransferDialogButton *m_confirm;
};

// Picks the items to move, in the order they were chosen.
class TransferPickItemsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 460;
    TransferPickItemsDialog(const QString &targetLabel, std::vector<TableSessionItem> items, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<std::vector<std::int64_t>>> ask(QWidget *context, QString targetLabel,
                                                                     std::vector<TableSessionItem> items);

    const std::vector<std::int64_t> &chosenIds() const { return m_chosen; }
    bool allChosen() const;
    // Clears a full choice; otherwise chooses every item in list order.
    void toggleAll();
    std::function<void(const std::vector<std::int64_t> &)> onConfirmed;

private:
    void toggle(std::int64_t itemId);
    void refresh();

    std::vector<TableSessionItem> m_items;
    std::vector<std::int64_t> m_chosen; // in the order chosen
    std::vector<QWidget *> m_rows;
    QPushButton *m_toggleAll;
    QLabel *m_badge;
    TransferDialogButton *m_confirm;
};

} // namespace tallyra
