#pragma once

#include <QWidget>

namespace tallyra {

class AppRouter;
class ProviderContainer;

// The first page: white with a spinner in its centre. After its first frame it leaves for the main screen when
// a token is stored, else for the login page.
class SplashPage : public QWidget {
    Q_OBJECT
public:
    SplashPage(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void decide();

    ProviderContainer &m_container;
    AppRouter &m_router;
    bool m_decided = false;
};

} // namespace tallyra
