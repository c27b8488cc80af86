/*
 * Builds the sign-in form, keeps it in step with LoginNotifier's state and turns the outcome into
 * a page change or a snack bar. Input goes round in one direction: a field or button calls the
 * notifier, the notifier emits changed(), and render() sets the widgets from the new state. The
 * form scrolls inside the page, while the crash log button and the pointer shield lie over it
 * outside any layout, so placeFloating() positions them at each resize. It also refits the card,
 * as the window's size may be unknown during construction.
 */
#include "presentation/pages/auth/login_page.h"

#include "core/services/app_helpers.h"
#include "core/storage/app_assets.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/keyboard_dismisser.h"
#include "presentation/components/login_button.h"
#include "presentation/components/scroll_behavior.h"
#include "presentation/pages/auth/crash_log_viewer.h"
#include "presentation/pages/auth/device_id_panel.h"
#include "presentation/pages/auth/login_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"

#include <QAction>
#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace tallyra {

namespace {

// Side of the round crash log button in pixels; half of it, 26, is the corner radius that makes
// the square a circle.
constexpr int crashButtonSize = 52;
constexpr int floatingGap = 20;

// Renders the logo at `ratio` times its shown size: side 150 at ratio 2.0 gives 300 x 300 real
// pixels, while the painter still works in 0 to 150 because the pixmap knows its ratio. The
// transparent fill is needed, as a new pixmap's content is undefined; when the SVG cannot be
// loaded, that empty pixmap is returned and the layout keeps its place.
QPixmap logoPixmap(int side, qreal ratio) {
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(AppAssets::path(QStringLiteral("images/app_logo.svg")));
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    return pixmap;
}

QLabel *fieldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setFont(AppTypography::body(600).withSize(14).font());
    return label;
}

// The line under the device id: the server the sign-in goes to, without any user name or password the address
// may carry, or that none is set, which no typing can mend.
QLabel *serverLine(const QString &baseUrl, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("loginServer"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Without this QLabel guesses the format, and an address that looks like markup would be drawn
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    QColor colour = AppColors::color(AppColors::grey);
    if (baseUrl.isEmpty()) {
        label->setText(localized("login_server_not_set"));
        colour = AppColors::color(AppColors::error);
    } else {
        QString address = QUrl(baseUrl).toDisplayString(QUrl::RemoveUserInfo);
        if (address.endsWith(QLatin1Char('/')))
            address.chop(1);
        // An isolate keeps the address in its own left-to-right run inside Arabic.
        label->setText(localized("login_server") + QStringLiteral(": \u2066") + address + QStringLiteral("\u2069"));
    }
    label->setFont(AppTypography::label(colour).withSize(12).font());
    // A QFont carries no colour, so the grey or the error colour has to reach the label through
    // its palette.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The form's white card.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppColors::color(AppColors::divider), 1));
        painter.setBrush(Qt::white);
        // A pen 1 wide is centred on its path; half a pixel inwards, the border fills whole pixels
        // and stays inside the widget instead of being cut at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

// Swallows pointer input over the page while a sign-in runs; keys pass.
class PointerShield : public QWidget {
public:
    explicit PointerShield(QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("pointerShield"));
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // Hidden explicitly, so showing the page does not show the shield too; from here on
        // render() alone decides.
        hide();
    }

protected:
    // An accepted event goes no further; an ignored one would be passed on to the page underneath.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

} // namespace

LoginPage::LoginPage(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_router(router)
    , m_notifier(&container.watch(loginProvider, this)) {
    setObjectName(QStringLiteral("LoginRoute"));
    setAutoFillBackground(true);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("loginBody"));
    m_scroll = new QScrollArea(body);
    m_scroll->setObjectName(QStringLiteral("loginScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the column grow to the viewport's height, so that the two stretches below can centre
    // the form; in a low window they shrink to nothing and the page scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    CustomScrollBehavior::apply(m_scroll);

    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *centring = new QVBoxLayout(column);
    // Before the page sits in a window the size may be empty, so a 1366 x 768 screen is assumed;
    // placeFloating() puts in the real margins later.
    const QSize window = AppLayout::windowSize(this).isEmpty() ? QSize(1366, 768) : AppLayout::windowSize(this);
    const int padding = AppLayout::loginPagePadding(window);
    centring->setContentsMargins(padding, 24, padding, 24);
    centring->addStretch(1);
    centring->addWidget(buildForm(), 0, Qt::AlignHCenter);
    centring->addStretch(1);
    m_scroll->setWidget(column);

    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_scroll);

    auto *dismisser = new KeyboardDismisser(body, {GestureType::onTap}, this);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(dismisser);

    // A child of the page but in no layout: placeFloating() gives it its corner. Button and shield
    // must both exist before the first resize event, which uses them without a null test.
    m_crashLogs = new QToolButton(this);
    m_crashLogs->setObjectName(QStringLiteral("crashLogButton"));
    m_crashLogs->setIcon(AppIcons::icon(AppIcons::bugReport, Qt::white, 24));
    m_crashLogs->setIconSize(QSize(24, 24));
    m_crashLogs->setToolTip(AppHelpers::getTranslation(QStringLiteral("crash_logs_title")));
    m_crashLogs->setCursor(Qt::PointingHandCursor);
    m_crashLogs->setFixedSize(crashButtonSize, crashButtonSize);
    m_crashLogs->setStyleSheet(QStringLiteral("QToolButton { background: #065986; border: none; border-radius: %1px; }"
                                              "QToolButton:hover { background: #0A6FA6; }"
                                              "QToolButton:pressed { background: #04476B; }")
                                   .arg(crashButtonSize / 2));
    auto *shadow = new QGraphicsDropShadowEffect(m_crashLogs);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_crashLogs->setGraphicsEffect(shadow);
    connect(m_crashLogs, &QToolButton::clicked, this, [this] { CrashLogViewer::open(this); });

    m_pointerShield = new PointerShield(this);

    // The signal reports changes only, so the first look is set by the direct call. It comes last
    // because render() uses the fields, the button and the shield.
    connect(m_notifier, &NotifierBase::changed, this, &LoginPage::render);
    render();
}

// Creates the card and the widgets that render() and placeFloating() rely on, so it runs once,
// before either. The logo's side and the vertical gaps are settled here for good; a later resize
// changes only the card's width, the side margins and the server line's height.
QWidget *LoginPage::buildForm() {
    const QSize window = AppLayout::windowSize(this).isEmpty() ? QSize(1366, 768) : AppLayout::windowSize(this);
    const bool compact = AppLayout::isCompactPosScreen(window);
    const auto gap = [&](int small, int large) { return AppLayout::loginVerticalGap(window, small, large); };
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    // Qt mirrors left and right by itself in a right-to-left layout. AlignAbsolute turns that off,
    // as the side is already chosen here: without it, AlignRight in Arabic would be flipped back
    // to the left.
    const Qt::Alignment start = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;

    m_card = new Card;
    m_card->setObjectName(QStringLiteral("loginCard"));
    // A fixed width also sets the minimum width, which fitServerLine() reads before the layout has
    // given the card its real size.
    m_card->setFixedWidth(int(AppLayout::loginFormMaxWidth(window)));
    auto *form = new QVBoxLayout(m_card);
    form->setContentsMargins(32, 28, 32, 28);
    form->setSpacing(0);

    const int logoSide = compact ? 130 : 150;
    auto *logo = new QLabel(m_card);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setPixmap(logoPixmap(logoSide, 2.0));
    logo->setFixedSize(logoSide, logoSide);
    form->addWidget(logo, 0, Qt::AlignHCenter);
    form->addSpacing(gap(12, 20));

    m_deviceId = new DeviceIdPanel(AppHelpers::getDeviceName(), m_card);
    form->addWidget(m_deviceId);
    form->addSpacing(6);
    m_server = serverLine(m_container.read(serverAddressProvider).baseUrl, m_card);
    form->addWidget(m_server);
    // Has to come after the card's width and margins are set, as the height is worked out from
    // them.
    fitServerLine();
    form->addSpacing(gap(14, 24));

    auto *title = new QLabel(localized("login"), m_card);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setFont(AppTypography::body(700).withSize(AppTypography::headlineSize).font());
    title->setAlignment(start);
    form->addWidget(title);
    form->addSpacing(gap(8, 14));

    auto *userLabel = fieldLabel(localized("username"), m_card);
    userLabel->setAlignment(start);
    form->addWidget(userLabel);
    m_username = new CustomTextField(m_card);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_username->setHint(localized("enter_username"));
    m_username->field()->setAlignment(start);
    // Both fields report to eventFilter(), which scrolls a field into view when it gets the focus.
    m_username->field()->installEventFilter(this);
    form->addWidget(m_username);
    form->addSpacing(gap(10, 16));

    auto *passwordLabel = fieldLabel(localized("password"), m_card);
    passwordLabel->setAlignment(start);
    form->addWidget(passwordLabel);
    m_password = new CustomTextField(m_card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setHint(localized("enter_password"));
    m_password->field()->setAlignment(start);
    m_password->field()->installEventFilter(this);
    m_eye = new QAction(m_password);
    m_eye->setObjectName(QStringLiteral("togglePassword"));
    m_password->setSuffixAction(m_eye);
    form->addWidget(m_password);
    form->addSpacing(gap(8, 12));

    auto *rememberRow = new QHBoxLayout;
    rememberRow->setSpacing(10);
    m_remember = new CustomCheckbox(true, m_card);
    m_remember->setObjectName(QStringLiteral("rememberMe"));
    auto *rememberLabel = new QLabel(localized("remember_me"), m_card);
    rememberLabel->setFont(AppTypography::body(500).withSize(14).font());
    rememberRow->addWidget(m_remember);
    rememberRow->addWidget(rememberLabel);
    rememberRow->addStretch(1);
    form->addLayout(rememberRow);
    form->addSpacing(gap(16, 24));

    const QColor brand = AppColors::color(AppColors::brand);
    m_button = new LoginButton(localized("login"), {brand, Qt::white, brand, 46}, m_card);
    m_button->setObjectName(QStringLiteral("loginButton"));
    form->addWidget(m_button);

    // Sign-in is always kept: the box stays ticked.
    connect(m_remember, &CustomCheckbox::tapped, m_remember, [this] { m_remember->setCheckedValue(true); });
    connect(m_username, &CustomTextField::changed, this,
            [this](const QString &text) { m_notifier->setUsername(text); });
    connect(m_password, &CustomTextField::changed, this,
            [this](const QString &text) { m_notifier->setPassword(text); });
    // Enter in the user name moves on to the password, and Enter there signs in just as the button
    // does.
    connect(m_username, &CustomTextField::submitted, this, [this] { m_password->field()->setFocus(); });
    connect(m_password, &CustomTextField::submitted, this, &LoginPage::signIn);
    connect(m_eye, &QAction::triggered, this,
            [this] { m_notifier->setShowPassword(!m_notifier->state().showPassword); });
    connect(m_button, &LoginButton::tapped, this, &LoginPage::signIn);
    return m_card;
}

// Sets the widgets from the whole state each time, so it may be called at any moment and in any
// order of changes. The texts of the two fields are not written back: they flow from the fields to
// the state only, and the cursor is left alone while typing.
void LoginPage::render() {
    const LoginState &state = m_notifier->state();
    m_button->setLoading(state.isLoading);
    m_password->setVisibleText(state.showPassword);
    // The icon shows what a tap will do, not how things are: the crossed-out eye while the
    // password is visible.
    m_eye->setIcon(AppIcons::icon(state.showPassword ? AppIcons::visibilityOff : AppIcons::visibility,
                                  AppColors::color(AppColors::grey), 22));
    m_eye->setToolTip(state.showPassword ? localized("hide_password") : localized("show_password"));
    // An error without a message of its own is a plain refusal and gets the credentials text.
    // Without an error the line is emptied, which removes the old message as soon as the user
    // types.
    if (state.isLoginError) {
        const QString message =
            state.loginErrorMessage.isEmpty() ? localized("login_credentials_error") : state.loginErrorMessage;
        m_password->setMessage(message, true);
    } else {
        m_password->setMessage(QString(), false);
    }
    // Raised each time it is shown, since placeFloating() may have lifted the crash log button
    // above it.
    m_pointerShield->setVisible(state.isLoading);
    if (state.isLoading)
        m_pointerShield->raise();
}

// isHidden() tells only whether the shield itself was hidden; isVisible() would also be false
// while the page is not on screen.
bool LoginPage::ignoresPointer() const {
    return !m_pointerShield->isHidden();
}

// Starts the sign-in and returns at once; the outcome arrives through one of the three callbacks.
// They run after awaits, when the page may be gone, so each tests `self` before it touches
// anything.
void LoginPage::signIn() {
    QPointer<LoginPage> self(this);
    auto onOffline = [self] {
        if (self)
            AppAlerts::showSnackBar(self, localized("check_network_login"));
    };
    AppRouter *router = &m_router;
    auto onSuccess = [self, router] {
        if (self)
            router->replace(AppRoute::main);
    };
    auto onFailure = [self](const QString &message) {
        if (self)
            AppAlerts::showSnackBar(self, message.isEmpty() ? localized("login_credentials_error") : message);
    };
    spawn(m_notifier->login(onOffline, onSuccess, onFailure), QStringLiteral("signing in"));
}

void LoginPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeFloating();
}

// The card's layout gives a wrapped label the height of one line: a server line of two would squeeze the lines
// above it onto the logo.
void LoginPage::fitServerLine() {
    const QMargins margins = m_card->layout()->contentsMargins();
    // The text has the card's width less its side margins: a card of 420 leaves 420 - 32 - 32 =
    // 356, and the label is kept at least as high as its wrapped text needs there.
    m_server->setMinimumHeight(m_server->heightForWidth(m_card->minimumWidth() - margins.left() - margins.right()));
}

// The width is set before fitServerLine(), which measures with it. With an empty window size the
// form stays as it is, and only the button and the shield are placed.
void LoginPage::placeFloating() {
    // The breakpoint is tested anew whenever the window changes size.
    const QSize window = AppLayout::windowSize(this);
    if (!window.isEmpty()) {
        m_card->setFixedWidth(int(AppLayout::loginFormMaxWidth(window)));
        const int padding = AppLayout::loginPagePadding(window);
        m_scroll->widget()->layout()->setContentsMargins(padding, 24, padding, 24);
        fitServerLine();
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // On a page of 1366 x 768 the button goes to x = 1366 - 52 - 20 = 1294 and y = 768 - 52 - 20 =
    // 696; right-to-left, x is 20.
    const int x = rtl ? floatingGap : width() - crashButtonSize - floatingGap;
    m_crashLogs->move(x, height() - crashButtonSize - floatingGap);
    m_crashLogs->raise();
    m_pointerShield->setGeometry(rect());
    // After the button's raise(), so that during a sign-in the shield lies on top and covers the
    // button as well.
    if (!m_pointerShield->isHidden())
        m_pointerShield->raise();
}

bool LoginPage::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusIn && (watched == m_username->field() || watched == m_password->field()))
        scrollIntoView(static_cast<QWidget *>(watched));
    // The event is only watched, not consumed: the base class returns false, and the field still
    // receives its focus.
    return QWidget::eventFilter(watched, event);
}

// Brings the field to a tenth of the viewport's height below the top edge. With the field at 500
// and a viewport of 600 the target is 500 - 60 = 440; if the bar ends at 300, it is 300. When the
// whole form fits, there is nothing to scroll.
void LoginPage::scrollIntoView(QWidget *field) {
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->maximum() <= 0)
        return;
    // Measured in the scrolled column, not in the viewport, so the result does not depend on how
    // far the page is scrolled now.
    const int fieldTop = field->mapTo(m_scroll->widget(), QPoint(0, 0)).y();
    const int target = qBound(bar->minimum(), fieldTop - m_scroll->viewport()->height() / 10, bar->maximum());
    if (!m_scrollAnimation) {
        m_scrollAnimation = new QVariantAnimation(this);
        m_scrollAnimation->setDuration(300);
        m_scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
        connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { m_scroll->verticalScrollBar()->setValue(value.toInt()); });
    }
    // One animation is reused: moving to the other field in mid-scroll stops the run and starts
    // again from where the bar stands, without a jump.
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

} // namespace tallyra
