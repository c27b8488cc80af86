/*
 * Draws the window's own border and title bar and turns mouse actions on them into window
 * operations. DesktopWindowFrame stacks a DesktopTitleBar above an exchangeable page. The title
 * bar's buttons and drag area call the shared WindowFrameKit to minimize, maximize, close or move
 * the window, and the kit's windowStateChanged signal comes back to repaint the maximize button.
 * Resizing does not pass through the kit: the frame finds the edge under the pointer and asks the
 * platform window directly.
 */
#include "presentation/components/desktop_window_frame.h"

#include "core/storage/app_branding.h"
#include "core/storage/localization.h"
#include "presentation/components/window_frame_kit.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

namespace tallyra {

namespace {

constexpr int buttonWidth = 46;
constexpr int resizeMargin = 4;

// The title, elided to the width it gets.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // A plain QLabel asks for room for its whole text. A minimum width of 0 lets the layout
    // squeeze the title, which paintEvent() then shortens with an ellipsis.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), int(alignment()), shown);
    }
};

} // namespace

WindowButton::WindowButton(Kind kind, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(sizeHint());
}

QSize WindowButton::sizeHint() const {
    // One pixel less than the bar, which leaves its bottom line uncovered.
    return {buttonWidth, WindowFrameKit::titleBarHeight - 1};
}

// Pressed is tested before hovered because a pressed button normally has the pointer over it as
// well. Only the close button uses the danger colours.
QColor WindowButton::backgroundColor() const {
    const bool pressed = isDown();
    const bool hovered = underMouse();
    if (m_kind == Kind::close)
        return pressed   ? AppColors::color(AppColors::dangerPressed)
               : hovered ? AppColors::color(AppColors::danger)
                         : QColor(Qt::transparent);
    return pressed   ? AppColors::color(AppColors::divider)
           : hovered ? AppColors::color(AppColors::pageBackground)
                     : QColor(Qt::transparent);
}

QColor WindowButton::iconColor() const {
    if (!isDown() && !underMouse())
        return AppColors::color(AppColors::grey);
    return m_kind == Kind::close ? QColor(Qt::white) : QColor(Qt::black);
}

void WindowButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    char32_t glyph = AppIcons::close;
    if (m_kind == Kind::minimize)
        glyph = AppIcons::remove;
    else if (m_kind == Kind::maximize)
        glyph = WindowFrameKit::instance().isMaximized() ? AppIcons::restore : AppIcons::maximize;
    painter.setFont(AppIcons::font(m_kind == Kind::maximize ? 14 : 16));
    painter.setPen(iconColor());
    painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(glyph));
}

void WindowButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    // Both colours depend on underMouse(), so entering needs a repaint, and so does leaving.
    update();
}

void WindowButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    update();
}

DesktopTitleBar::DesktopTitleBar(QWidget *parent)
    : QWidget(parent)
    , m_title(new ElidedLabel(this))
    , m_version(new QLabel(this))
    , m_dragArea(new QWidget(this))
    , m_minimize(new WindowButton(WindowButton::Kind::minimize, this))
    , m_maximize(new WindowButton(WindowButton::Kind::maximize, this))
    , m_close(new WindowButton(WindowButton::Kind::close, this)) {
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(WindowFrameKit::titleBarHeight);
    setAutoFillBackground(false);

    m_title->setObjectName(QStringLiteral("titleBarTitle"));
    m_title->setFont(AppTypography::appTitle().withSize(13).font());
    m_title->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    m_version->setObjectName(QStringLiteral("titleBarVersion"));
    const TextStyle versionStyle =
        AppTypography::appTitle().withSize(12).withWeight(400).withColor(AppColors::color(AppColors::titleVersion));
    m_version->setFont(versionStyle.font());
    QPalette versionPalette = m_version->palette();
    versionPalette.setColor(QPalette::WindowText, versionStyle.color);
    m_version->setPalette(versionPalette);
    m_version->setText(QStringLiteral("v") + AppBranding::version);
    // The drag area reacts over all of its surface, also where nothing is drawn.
    m_dragArea->setObjectName(QStringLiteral("titleBarDragArea"));
    m_dragArea->setAttribute(Qt::WA_NoSystemBackground);
    m_dragArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The drag area is a plain QWidget without handlers of its own; eventFilter() of the title bar
    // handles its mouse events.
    m_dragArea->installEventFilter(this);
    m_minimize->setObjectName(QStringLiteral("titleBarMinimize"));
    m_maximize->setObjectName(QStringLiteral("titleBarMaximize"));
    m_close->setObjectName(QStringLiteral("titleBarClose"));

    auto *row = new QHBoxLayout(this);
    // Margins are not mirrored: the gap before the title is an item, so it follows the reading direction.
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(8);
    row->addSpacing(6);
    row->addWidget(m_title, 0);
    row->addWidget(m_version, 0);
    // The drag area takes all the spare width, which pushes the buttons to the end and keeps the
    // title and version at the start.
    row->addWidget(m_dragArea, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(m_minimize);
    buttons->addWidget(m_maximize);
    buttons->addWidget(m_close);
    row->addLayout(buttons);

    WindowFrameKit &kit = WindowFrameKit::instance();
    connect(m_minimize, &QAbstractButton::clicked, &kit, &WindowFrameKit::minimize);
    connect(m_maximize, &QAbstractButton::clicked, &kit, &WindowFrameKit::maximizeOrRestore);
    connect(m_close, &QAbstractButton::clicked, &kit, &WindowFrameKit::close);
    // The click alone is not enough to refresh the icon: the window can also change state by a
    // double click on the drag area. qOverload picks the update() without arguments.
    connect(&kit, &WindowFrameKit::windowStateChanged, m_maximize, qOverload<>(&QWidget::update));
    retranslate();
}

QString DesktopTitleBar::windowTitle() {
    return localized("app_title_bar") + QStringLiteral(" v") + AppBranding::version;
}

// Reads the localized texts again and hands the combined title to the kit, so it can be repeated
// after a language change. The version label is not localized and keeps its text from the
// constructor.
void DesktopTitleBar::retranslate() {
    m_title->setText(localized("app_title_bar"));
    m_minimize->setToolTip(localized("window_minimize"));
    m_maximize->setToolTip(localized("window_maximize"));
    m_close->setToolTip(localized("close"));
    WindowFrameKit::instance().setTitle(windowTitle());
}

WindowButton *DesktopTitleBar::button(WindowButton::Kind kind) const {
    switch (kind) {
    case WindowButton::Kind::minimize:
        return m_minimize;
    case WindowButton::Kind::maximize:
        return m_maximize;
    case WindowButton::Kind::close:
        return m_close;
    }
    return nullptr;
}

void DesktopTitleBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // The divider lies in the bottom pixel row, which the layout's bottom margin of 1 keeps free
    // of child widgets.
    painter.fillRect(QRect(0, height() - 1, width(), 1), AppColors::color(AppColors::divider));
}

// Tells a drag from a double click on the drag area. Returning true ends the handling there, so
// these presses and moves do not travel up to the frame, whose handlers would look for a resize
// edge.
bool DesktopTitleBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_dragArea)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = mouse->position().toPoint();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A pan that starts here moves the window; waiting for the move keeps double clicks working.
        if (m_pressed &&
            (mouse->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag starts, so further moves of the same press do not start it
            // again. With a start distance of 10, a move of 6 across and 4 down is just enough, as
            // the two are added.
            m_pressed = false;
            WindowFrameKit::instance().startDragging();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        return true;
    case QEvent::MouseButtonDblClick:
        // Qt sends the double click in place of the second press, so with the flag off, moving
        // before the release does not drag the window.
        m_pressed = false;
        WindowFrameKit::instance().maximizeOrRestore();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

DesktopWindowFrame::DesktopWindowFrame(QWidget *page, QWidget *parent)
    : QWidget(parent)
    , m_titleBar(new DesktopTitleBar(this))
    , m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("windowFrame"));
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on merely passing over an edge.
    setMouseTracking(true);
    // The margins match the border's width, so neither the title bar nor the page covers the line
    // drawn in paintEvent().
    m_layout->setContentsMargins(WindowFrameKit::borderWidth, WindowFrameKit::borderWidth, WindowFrameKit::borderWidth,
                                 WindowFrameKit::borderWidth);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_titleBar);
    setPage(page);
}

// Swaps the widget below the title bar. The new page becomes a child of the frame through the
// layout and is deleted with it. A page replaced here is hidden and given back without a parent,
// not deleted, so its provider decides what happens to it and may set it again later.
void DesktopWindowFrame::setPage(QWidget *page) {
    if (m_page == page)
        return;
    if (m_page) {
        m_layout->removeWidget(m_page);
        m_page->hide();
        m_page->setParent(nullptr);
    }
    m_page = page;
    if (!page) {
        // An empty area instead of a missing page.
        m_page = new QWidget;
        m_page->setObjectName(QStringLiteral("emptyPage"));
    }
    m_layout->addWidget(m_page, 1);
    // A child added to a parent already on screen stays hidden until shown, and a page set for the
    // second time was hidden when it was taken out.
    m_page->show();
}

void DesktopWindowFrame::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(QPen(AppColors::color(WindowFrameKit::borderColor), WindowFrameKit::borderWidth));
    // With a 1 px pen, drawRect() puts the right and bottom lines one pixel beyond the rectangle,
    // which would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Gives the edges within resizeMargin of a position, two of them at a corner. In a frame 800 wide,
// x from 0 to 3 is the left edge and x from 796 on the right one. The result is empty in the
// middle and everywhere in a maximized window, so no resize starts there.
Qt::Edges DesktopWindowFrame::edgesAt(QPoint position) const {
    Qt::Edges edges;
    if (window()->isMaximized())
        return edges;
    if (position.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (position.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (position.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (position.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void DesktopWindowFrame::mousePressEvent(QMouseEvent *event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // windowHandle() is null until the native window exists, so it is checked before the call.
    // Other presses go on to the base class.
    if (event->button() == Qt::LeftButton && edges && window()->windowHandle()) {
        // The frameless window is resized from its edges by the system's own resize loop.
        window()->windowHandle()->startSystemResize(edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DesktopWindowFrame::mouseMoveEvent(QMouseEvent *event) {
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    // Corners come first, because a corner would also satisfy the single-edge tests below. Top
    // left and bottom right share one diagonal cursor, the other two corners the opposite one.
    if ((edges & Qt::LeftEdge && edges & Qt::TopEdge) || (edges & Qt::RightEdge && edges & Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if ((edges & Qt::RightEdge && edges & Qt::TopEdge) || (edges & Qt::LeftEdge && edges & Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

} // namespace tallyra
