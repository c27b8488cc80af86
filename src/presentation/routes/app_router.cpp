/*
 * Keeps a stack of routes and turns its top entry into a page widget. start, replace and
 * replaceAll change the stack, rebuildCurrent leaves it as it is, and showTop then builds the page
 * from a registered factory or the built-in choice and announces it with pageChanged. The factory
 * table is shared by all routers of the process; the stack and the current page belong to one
 * router.
 */
#include "presentation/routes/app_router.h"

#include "presentation/pages/auth/login_page.h"
#include "presentation/pages/initial/splash_page.h"

#include <map>

namespace tallyra {

namespace {

std::map<AppRoute, AppRouter::PageFactory> &factories() {
    static std::map<AppRoute, AppRouter::PageFactory> table;
    return table;
}

// The page has no parent, so whoever receives pageChanged has to take it over.
QWidget *emptyPage(AppRoute route) {
    auto *page = new QWidget;
    page->setObjectName(AppRouter::name(route));
    return page;
}

QWidget *builtInPage(AppRoute route, ProviderContainer &container, AppRouter &router) {
    switch (route) {
    case AppRoute::splash:
        return new SplashPage(container, router);
    case AppRoute::login:
        return new LoginPage(container, router);
    case AppRoute::main:
    case AppRoute::ordersTables:
        break;
    }
    return emptyPage(route);
}

} // namespace

AppRouter::AppRouter(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container) {}

AppRouter::~AppRouter() = default;

QString AppRouter::path(AppRoute route) {
    switch (route) {
    case AppRoute::splash:
        return QStringLiteral("/");
    case AppRoute::login:
        return QStringLiteral("/login");
    case AppRoute::main:
        return QStringLiteral("/main");
    case AppRoute::ordersTables:
        return QStringLiteral("/order_table");
    }
    return {};
}

QString AppRouter::name(AppRoute route) {
    switch (route) {
    case AppRoute::splash:
        return QStringLiteral("SplashRoute");
    case AppRoute::login:
        return QStringLiteral("LoginRoute");
    case AppRoute::main:
        return QStringLiteral("MainRoute");
    case AppRoute::ordersTables:
        return QStringLiteral("OrdersTablesRoute");
    }
    return {};
}

std::optional<AppRoute> AppRouter::fromPath(const QString &path) {
    // The match is exact: "/login/" finds nothing. A new route must be added to this list too, or
    // its path is never found.
    for (const AppRoute route : {AppRoute::splash, AppRoute::login, AppRoute::main, AppRoute::ordersTables})
        if (AppRouter::path(route) == path)
            return route;
    return std::nullopt;
}

void AppRouter::setPageFactory(AppRoute route, PageFactory factory) {
    // An empty factory removes the entry; if it were stored, showTop would find it and calling it
    // would throw.
    if (factory)
        factories()[route] = std::move(factory);
    else
        factories().erase(route);
}

void AppRouter::resetPageFactories() {
    factories().clear();
}

void AppRouter::start(AppRoute initial) {
    replaceAll({initial});
}

void AppRouter::replace(AppRoute route) {
    // back() needs a non-empty stack, so the first route is pushed instead.
    if (m_stack.empty())
        m_stack.push_back(route);
    else
        m_stack.back() = route;
    showTop();
}

void AppRouter::replaceAll(const std::vector<AppRoute> &routes) {
    m_stack = routes;
    showTop();
}

void AppRouter::rebuildCurrent() {
    if (!m_stack.empty())
        showTop();
}

std::optional<AppRoute> AppRouter::current() const {
    if (m_stack.empty())
        return std::nullopt;
    return m_stack.back();
}

void AppRouter::showTop() {
    // The QPointer turns null if a receiver of pageChanged deletes the old page, so it is not
    // deleted twice.
    QPointer<QWidget> previous = m_page;
    // An empty stack leaves no current page and sends no pageChanged.
    if (m_stack.empty()) {
        m_page = nullptr;
    } else {
        const AppRoute route = m_stack.back();
        const auto custom = factories().find(route);
        m_page =
            custom != factories().end() ? custom->second(m_container, *this) : builtInPage(route, m_container, *this);
        // A factory may return null; receivers of pageChanged still get a widget.
        if (!m_page)
            m_page = emptyPage(route);
        Q_EMIT pageChanged(m_page, route);
    }
    // The page that left goes with its auto-dispose state holders, once its own event handling is over.
    if (previous && previous != m_page)
        previous->deleteLater();
}

} // namespace tallyra
