#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace tallyra {

class AppRouter;
class CustomCheckbox;
class CustomTextField;
class DeviceIdPanel;
class LoginButton;
class LoginNotifier;
class ProviderContainer;

// The sign-in page: the logo, the device id, the user name and password, and the sign-in button; a button in the
// bottom corner opens the crash log. It renders LoginNotifier's state and forwards input to it.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    LoginPage(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

    LoginNotifier &notifier() const { return *m_notifier; }
    CustomTextField *usernameField() const { return m_username; }
    CustomTextField *passwordField() const { return m_password; }
    LoginButton *loginButton() const { return m_button; }
    QToolButton *crashLogButton() const { return m_crashLogs; }
    DeviceIdPanel *deviceIdPanel() const { return m_deviceId; }
    // The server the sign-in goes to, or that none is set.
    QLabel *serverLabel() const { return m_server; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Whether pointer input is ignored now (while signing in).
    bool ignoresPointer() const;

    // The button's action: signs in, then opens the main screen or shows why not.
    void signIn();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildForm();
    void render();
    void placeFloating();
    void fitServerLine();
    void scrollIntoView(QWidget *field);

    ProviderContainer &m_container;
    AppRouter &m_router;
    LoginNotifier *m_notifier;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_card = nullptr;
    DeviceIdPanel *m_deviceId = nullptr;
    QLabel *m_server = nullptr;
    CustomTextField *m_username = nullptr;
    CustomTextField *m_password = nullptr;
    QAction *m_eye = nullptr;
    CustomCheckbox *m_remember = nullptr;
    LoginButton *m_button = nullptr;
    QToolButton *m_crashLogs = nullptr;
    QWidget *m_pointerShield = nullptr;
    QVariantAnimation *m_scrollAnimation = nullptr;
};

} // namespace tallyra
