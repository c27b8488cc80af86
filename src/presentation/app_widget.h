#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace tallyra {

class AppNotifier;
class AppRouter;
class DesktopWindowFrame;
class ProviderContainer;

// The root view: the window frame with the routed page inside, the screen-size scaler fed from the window size,
// the layout direction of the locale, and the hand-over of the app-wide container to background work after the
// first frame.
class AppWidget : public QWidget {
    Q_OBJECT
public:
    // Each receives the container once, after the first frame (the background upload and the background pull
    // refresh open screens through it).
    using ContainerReceiver = std::function<void(ProviderContainer &container)>;

    AppWidget(ProviderContainer &container, std::vector<ContainerReceiver> receivers = {}, QWidget *parent = nullptr);
    ~AppWidget() override;

    AppRouter &router() const { return *m_router; }
    DesktopWindowFrame &frame() const { return *m_frame; }
    ProviderContainer &container() const { return m_container; }
    bool containerHandedOver() const { return m_handedOver; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyAppState();
    void handOverContainer();

    ProviderContainer &m_container;
    std::vector<ContainerReceiver> m_receivers;
    AppRouter *m_router;
    DesktopWindowFrame *m_frame;
    AppNotifier *m_app;
    QString m_lang;
    bool m_shown = false;
    bool m_handedOver = false;
};

} // namespace tallyra
