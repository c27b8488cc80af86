#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

class ProviderContainer;

enum class AppRoute { splash, login, main, ordersTables };

// The register's routes: "/" (splash, the first), "/login", "/main" and "/order_table" (declared; nothing goes
// there). Routes carry no parameters. Only the top route has a page; a page leaves when its route is replaced.
class AppRouter : public QObject {
    Q_OBJECT
public:
    // Builds the page of a route. The page is handed to the root view, which owns it from then on.
    using PageFactory = std::function<QWidget *(ProviderContainer &container, AppRouter &router)>;

    explicit AppRouter(ProviderContainer &container, QObject *parent = nullptr);
    ~AppRouter() override;

    static QString path(AppRoute route);
    // "SplashRoute", "LoginRoute", "MainRoute", "OrdersTablesRoute".
    static QString name(AppRoute route);
    static std::optional<AppRoute> fromPath(const QString &path);

    // The page of a route for every router of the process, set by the wiring before the root view is built.
    // Without one the splash and login routes show their pages and the others an empty page.
    static void setPageFactory(AppRoute route, PageFactory factory);
    static void resetPageFactories();

    // Shows the first route.
    void start(AppRoute initial = AppRoute::splash);
    // Replaces the top route.
    void replace(AppRoute route);
    // Replaces the whole stack; the last route is shown.
    void replaceAll(const std::vector<AppRoute> &routes);
    // Builds the top route's page again (after a change of language).
    void rebuildCurrent();

    const std::vector<AppRoute> &stack() const { return m_stack; }
    std::optional<AppRoute> current() const;
    QWidget *currentPage() const { return m_page; }
    ProviderContainer &container() const { return m_container; }

Q_SIGNALS:
    // A new page shows `route`; the previous one is about to go.
    void pageChanged(QWidget *page, tallyra::AppRoute route);

private:
    void showTop();

    ProviderContainer &m_container;
    std::vector<AppRoute> m_stack;
    QPointer<QWidget> m_page;
};

} // namespace tallyra
