#pragma once

#include "models/data/hall.h"
#include "models/data/table.h"
#include "models/data/table_session.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class QDialog;
class QHBoxLayout;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace tallyra {

class FloorSnackBar;
class SecondTapGuard;
class TablesFloorNotifier;
class WaiterPermissions;
class PressDragScroll;

// One table on the floor, drawn rather than built, so a poll that changes it only repaints it. Occupied only with
// an open session; read-only while the floor is not online. Shrinks to 97 % while held down.
class TableCard : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb occupiedColor = 0xFFE11D48;
    static constexpr QRgb availableColor = 0xFF0F9F6E;

    explicit TableCard(QWidget *parent = nullptr);

    // Repaints only when something it shows changed.
    void setData(const Table &table, const TableSession *session, bool readOnly);

    bool isOccupied() const { return m_occupied; }
    bool isReadOnly() const { return m_readOnly; }
    QString label() const { return m_label; }
    // "<total>  ·  <count> <items>" of an occupied table; empty otherwise.
    QString summary() const;
    double scale() const { return m_scale; }

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void setPressed(bool pressed);
    // The card's box, top bar, icon and seats chip.
    void paintFrame(QPainter &painter, const QRectF &whole) const;

    QString m_label;
    std::int64_t m_people = 0;
    bool m_occupied = false;
    bool m_readOnly = false;
    double m_total = 0;
    std::int64_t m_itemsCount = 0;
    bool m_pressed = false;
    double m_scale = 1.0;
    QVariantAnimation *m_press;
    QPixmap m_frame;
    QString m_frameKey;
};

// The tables tab in restaurant mode: the connection banner, the counts of free and occupied tables, the hall
// chips and a grid of the tables with their live sessions. A tap opens a free table in the sale screen, or the
// action sheet of an occupied one (edit, print the check, cancel, transfers, pay).
class TablesFloorPage : public QWidget {
    Q_OBJECT
public:
    explicit TablesFloorPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~TablesFloorPage() override;

    // Grid columns for a window this wide.
    static int gridCount(int windowWidth);
    static constexpr double cellRatio = 1.05;
    static constexpr int cellSpacing = 14;
    // The item count of the sheet: the session's, else the rounded sum of its active quantities.
    static std::int64_t shownItemsCount(const TableSession &session);

    // The cards of the visible tables, in order.
    std::vector<TableCard *> visibleCards() const;
    TableCard *cardOf(std::int64_t tableId) const;
    int columns() const;
    QWidget *banner() const { return m_banner; }
    QString bannerText() const;
    QWidget *hallChips() const;
    QWidget *emptyFloor() const { return m_empty; }
    QToolButton *refreshButton() const { return m_refresh; }
    int availableCount() const { return m_available; }
    int occupiedCount() const { return m_occupied; }
    // How many cards were made since the page was (the poll updates them in place).
    int cardsMade() const { return m_cardsMade; }
    TablesFloorNotifier &floor() const { return m_floor; }
    // The page's flows still running (a tap, a sheet's action, the refresh after a sheet).
    int runningFlows() const { return m_flows; }
    // A message of another screen's work that ends on the floor (a kitchen ticket that went nowhere), shown as the
    // floor's own timed snack bar.
    void showText(const QString &text, bool isError = true);

Q_SIGNALS:
    // A message the floor showed, in the screen's language.
    void messageShown(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyState();
    void rebuildChips(const std::vector<Hall> &halls);
    void rebuildCards(const std::vector<Table> &tables);
    void placeCards();
    // A snack bar of the floor: above the open sheet while one shows, else on the page; it replaces the one shown.
    void showMessage(const char *key, bool isError = true);
    void onTableTap(std::size_t index);
    // Runs `flow` as one of the page's flows; `holdsTap` keeps further taps out until it ends.
    void spawnFlow(QCoro::Task<void> flow, const QString &name, bool holdsTap = false);
    // Runs `flow` as the open sheet's action; its tiles do nothing until it ends. Called as `makeFlow` starts it.
    template <typename MakeFlow>
    void spawnSheetAction(MakeFlow makeFlow, const QString &name);
    static QCoro::Task<void> tracked(QPointer<TablesFloorPage> page, QCoro::Task<void> flow, bool holdsTap,
                                     bool sheetAction);
    // Whether opening a table may replace the bags: not while the cart works on another table's order (the floor
    // says why); asks first when a bag not bound to `tableId` holds lines. A confirm counts when the page went.
    static QCoro::Task<bool> mayReplaceBags(QPointer<TablesFloorPage> page, QPointer<QWidget> context,
                                            std::int64_t tableId);
    // Carries a confirmed flow on to its end when the page that asked goes meanwhile.
    struct Carrier;
    static QCoro::Task<void> openTableInPos(QPointer<TablesFloorPage> page, Table table);
    // Loads the order read again into the cart for editing, bound to it, once it is still at `table`.
    static QCoro::Task<void> bindForEditing(std::shared_ptr<Carrier> flow, TableSession session, Table table);
    void showBusyTableActions(bool readOnly, TableSession session, Table table);
    // The sheet's order read again while it is still open at `table`; when another register moved, paid, cancelled
    // or closed it, the sheet says so and the answer is none. When it cannot be read the answer is none too (said
    // as a connection problem), or the sheet's copy where `knownCopyWillDo`. None also when the page or the sheet
    // went meanwhile.
    static QCoro::Task<std::optional<TableSession>> checkedAtTable(QPointer<TablesFloorPage> page,
                                                                   QPointer<QDialog> sheet, TableSession session,
                                                                   Table table, bool knownCopyWillDo = false);
    enum class SheetAction { edit, print, transferTable, transferItems };
    // A tile's action that closes the sheet, on the order read again once it is known to be still at `table`.
    static QCoro::Task<void> actFromSheet(QPointer<TablesFloorPage> page, QPointer<QDialog> sheet, TableSession session,
                                          Table table, SheetAction action);
    // Prints the check of the order and marks it printed once it reached the printer.
    static QCoro::Task<void> printTableCheck(QPointer<TablesFloorPage> page, TableSession session, Table table);
    static QCoro::Task<void> viewAndShowSheet(QPointer<TablesFloorPage> page, Table table);
    // Awaits a floor operation and tells its outcome: `successKey`, or the connection problem.
    static QCoro::Task<void> report(QPointer<TablesFloorPage> page, QCoro::Task<bool> operation,
                                    const char *successKey);
    static QCoro::Task<void> cancelOrder(QPointer<TablesFloorPage> page, QPointer<QDialog> sheet, TableSession session,
                                         Table table);
    // The cancel slips of the lines of a cancelled order the kitchen was told of; what did not print is told.
    static QCoro::Task<void> tellKitchenOfCancel(QPointer<TablesFloorPage> page, TableSession told, Table table);
    static QCoro::Task<void> showTransferTableDialog(QPointer<TablesFloorPage> page, TableSession session, Table table);
    static QCoro::Task<void> showTransferItemsDialog(QPointer<TablesFloorPage> page, TableSession session, Table table);
    static QCoro::Task<void> openTableForPayment(QPointer<TablesFloorPage> page, QPointer<QDialog> sheet,
                                                 TableSession session, Table table);
    // Price list of the session, selected on the main screen without telling the server, and the cart loaded and
    // bound; false when the screens went meanwhile.
    static QCoro::Task<bool> loadIntoCart(std::shared_ptr<Carrier> flow, TableSession session, Table table);

    ProviderContainer &m_container;
    TablesFloorNotifier &m_floor;
    bool m_started = false;
    bool m_readOnly = true;
    int m_flows = 0;
    // A tap's flow, its open sheet or the sheet's action (transfer, print, cancel, pay): one at a time, so a double
    // tap opens one table or one sheet, and a tap that falls through a closing dialog opens nothing.
    int m_tapHolds = 0;
    // An action started from the sheet still runs: a second press (a double tap, another tile) acts no more.
    bool m_sheetActionRunning = false;
    int m_available = 0;
    int m_occupied = 0;
    int m_cardsMade = 0;
    std::vector<Hall> m_halls;
    std::vector<Table> m_tables;
    std::vector<TableCard *> m_cards; // one per table of the state, in its order
    std::vector<std::size_t> m_visible;
    QPointer<QDialog> m_sheet;         // the action sheet while it is open
    QPointer<FloorSnackBar> m_message; // the message shown
    // A card's tap may open the sale screen or a sheet under the finger before its second tap lands there.
    SecondTapGuard *m_secondTap;

    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_bannerText;
    QLabel *m_bannerSynced;
    QLabel *m_availablePill;
    QLabel *m_occupiedPill;
    QToolButton *m_refresh;
    QScrollArea *m_chipsArea;
    QHBoxLayout *m_chips;
    PressDragScroll *m_chipsDrag;
    QScrollArea *m_gridArea;
    QWidget *m_grid;
    QWidget *m_empty;
};

} // namespace tallyra
