/*
 * Builds one page of the cart and keeps it in step with the sale. Changes of the sale, the main
 * state and the table session all lead to render(), which rereads the selected bag and switches
 * between the lines with their footer and the empty view. Buttons and line actions don't touch the
 * widgets: they call the sale engine or a dialog, and the page follows the resulting change. The
 * first show queues start(), which hands the bag to the engine, and reinitialise() queues it again
 * later. The bag given to the constructor is only a fallback for when none is selected.
 */
#include "presentation/pages/main/widgets/right_side/page_view_item.h"

#include "core/services/app_helpers.h"
#include "core/storage/app_assets.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/crash_logger.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/cart_lines_view.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/open_document_notice.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/theme/app_typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr char32_t noteGlyph = 0xE3C9;     // edit
constexpr char32_t clearAllGlyph = 0xE16C; // delete sweep

} // namespace

PageViewItem::PageViewItem(ProviderContainer &container, BagData bag, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_bag(std::move(bag)) {
    setObjectName(QStringLiteral("PageViewItem"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(localized("items"), this);
    m_title->setFont(AppTypography::sectionTitle().font());
    header->addWidget(m_title, 1);
    auto *note = new LineIconButton(noteGlyph, PosDesign::primary, this);
    note->setObjectName(QStringLiteral("invoiceNoteButton"));
    note->setActive(true);
    note->setToolTip(localized("note"));
    m_noteButton = note;
    header->addWidget(note);
    auto *clear = new LineIconButton(clearAllGlyph, PosDesign::danger, this);
    clear->setObjectName(QStringLiteral("clearBagButton"));
    clear->setActive(true);
    clear->setToolTip(localized("delete_button"));
    m_clearButton = clear;
    header->addWidget(clear);
    column->addLayout(header);

    // Guards the page in work that can outlast it: the line actions and the read of the invoice
    // types.
    QPointer<PageViewItem> self(this);
    m_lines = new CartLinesView(
        container,
        [self, engine = QPointer<RightSideNotifier>(&container.read(rightSideProvider))](int position) {
            // The three actions are matched by their order here: increase, decrease, delete. Each
            // one checks the engine when tapped, not when the row is made.
            return CartOrderItem::Actions{[engine, self, position] {
                                              // Increasing is a coroutine and has to be spawned,
                                              // while the other two are plain calls.
                                              if (engine)
                                                  spawn(engine->increaseProductCount(self, position),
                                                        QStringLiteral("cart increase"));
                                          },
                                          [engine, position] {
                                              if (engine)
                                                  engine->decreaseProductCount(position);
                                          },
                                          [engine, position] {
                                              if (engine)
                                                  engine->deleteProductCount(position);
                                          }};
        },
        this);
    column->addWidget(m_lines, 1);

    // Takes the same stretch as the line list. Render shows one of the two at a time, so either
    // fills the page.
    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("cartEmptyView"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch();
    auto *picture = new QLabel(m_empty);
    picture->setFixedSize(120, 120);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background: #F8FAFC; border-radius: 16px;"));
    picture->setPixmap(QPixmap(AppAssets::path(QStringLiteral("images/no_products.png")))
                           .scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    emptyColumn->addWidget(picture, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(localized("cart_empty"), m_empty);
    m_emptyText->setObjectName(QStringLiteral("cartEmptyText"));
    m_emptyText->setFont(AppTypography::sectionTitle().font());
    m_emptyText->setStyleSheet(QStringLiteral("color: #898989;"));
    emptyColumn->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_document = new OpenDocumentNotice(container, m_empty);
    emptyColumn->addWidget(m_document);
    emptyColumn->addStretch();
    column->addWidget(m_empty, 1);

    m_footer = new CartSummaryFooter(container, this);
    column->addWidget(m_footer);
    // Made last and left out of the layout: Qt stacks a later child above its siblings, which lets
    // it cover them.
    m_veil = new BlurLoadingWidget(this);

    connect(note, &QAbstractButton::clicked, this, [this] { NoteDialog::open(this, m_container); });
    // At a table clearing takes the lines off the order: the add-only rule refuses it as it refuses a delete, and
    // anyone else is asked first.
    connect(clear, &QAbstractButton::clicked, this, [this] {
        spawn(clearFromCart(m_container, QPointer<QWidget>(this), {}), QStringLiteral("cart page: clear"));
    });
    // A hidden page skips the work. Nothing is lost by that, since showEvent renders before the
    // page is seen again.
    const auto follow = [this] {
        if (isVisible())
            render();
    };
    connect(&container.read(rightSideProvider), &NotifierBase::changed, this, follow);
    connect(&container.read(mainProvider), &NotifierBase::changed, this, follow);
    connect(&container.read(activeTableSessionProvider), &NotifierBase::changed, this, follow);

    // The page is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the lambda at the end of this statement.
    spawn(
        [](QPointer<PageViewItem> page) -> QCoro::Task<void> {
            auto reading = AppHelpers::getInvoiceType();
            std::vector<InvoiceType> types = co_await std::move(reading);
            if (!page)
                co_return;
            // Reached only if the page outlived the read. The footer starts without the types and
            // gets them here.
            page->m_invoiceTypes = std::move(types);
            page->m_footer->setInvoiceTypes(page->m_invoiceTypes);
        }(self),
        QStringLiteral("cart page: invoice types"));
    render();
}

std::vector<CartOrderItem *> PageViewItem::lines() const {
    return m_lines->rows();
}

std::size_t PageViewItem::lineCount() const {
    return m_lines->count();
}

bool PageViewItem::showsEmptyView() const {
    // Asks for the view's own hidden flag, so the answer holds even while the whole page is off
    // screen, where isVisible() would be false.
    return !m_empty->isHidden();
}

void PageViewItem::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Catches up with the changes skipped while the page was hidden.
    render();
    if (m_started)
        return;
    // Set before queuing, so later shows render but do not start again. From then on
    // reinitialise() has to be called from outside.
    m_started = true;
    reinitialise();
}

void PageViewItem::reinitialise() {
    // A zero timer fires once control is back in the event loop. With the page as its receiver,
    // the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, &PageViewItem::start);
}

void PageViewItem::start() {
    // Another page may have been shown between the queuing and this call, and a hidden page must
    // not take the engine over.
    if (!isVisible())
        return;
    RightSideNotifier &sale = m_container.read(rightSideProvider);
    // The bag as it is now: its customer or payment may have changed since the page was made.
    const BagData *shown = sale.state().selectedBag();
    // A copy, because the call below works on the same state that the pointer leads into.
    const BagData bag = shown ? *shown : m_bag;
    const std::optional<PriceGroup> &group = m_container.read(mainProvider).state().selectedPriceGroup;
    // A failure here is shown and goes no further: first the translated message, then the stack
    // trace, or the plain error again if there is no trace.
    try {
        sale.setInitialBagData(bag, group ? group->id : std::nullopt);
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        AppAlerts::showSnackBar(this, localized("error_generic").arg(error), true);
        AppAlerts::showSnackBar(this, currentStackTrace().value_or(error), true);
    }
}

void PageViewItem::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange) {
        m_title->setText(localized("items"));
        m_emptyText->setText(localized("cart_empty"));
    }
}

void PageViewItem::render() {
    RightSideNotifier &sale = m_container.read(rightSideProvider);
    const RightSideState &state = sale.state();
    const BagData *bag = state.selectedBag();
    // Stands in for a missing product list. It is a named local so that the reference below has
    // something that lives to the end of the function.
    const std::vector<BagProductData> none;
    const std::vector<BagProductData> &bagLines = bag && bag->bag_products ? *bag->bag_products : none;
    const std::size_t stockCount = state.paginateResponse ? state.paginateResponse->stocks.size() : 0;
    // The totals and the bag may briefly disagree after a change; only positions both hold are shown.
    const std::size_t count = std::min(stockCount, bagLines.size());
    // The totals alone decide this. With 3 stocks and 2 bag lines, two rows show; with 2 bag lines
    // and no totals yet, the empty view shows.
    const bool hasLines = stockCount > 0;

    m_noteButton->setVisible(hasLines);
    m_clearButton->setVisible(hasLines);
    m_lines->setLines(state.bags, state.selectedBagIndex, count);
    m_lines->setVisible(hasLines);
    m_empty->setVisible(!hasLines);
    // Called whether or not the empty view is up, since the notice decides for itself. It tests
    // the bag's own lines, so it stays hidden while only the totals are missing.
    m_document->render();
    m_footer->setVisible(hasLines);
    if (hasLines)
        m_footer->render();
    // The bags are read on this thread: the veil is on screen before the read holds it.
    m_veil->setBusyNow(state.isBagsLoading);
}

} // namespace tallyra
