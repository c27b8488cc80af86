#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

namespace tallyra {

// The register's device id (what the server knows it by) under a small label: selectable, copied by a tap or
// the copy button, shown as a QR code by the other button. An empty id shows "—" and no buttons.
class DeviceIdPanel : public QWidget {
    Q_OBJECT
public:
    explicit DeviceIdPanel(const QString &deviceId, QWidget *parent = nullptr);

    QString deviceId() const { return m_deviceId; }
    QLabel *idLabel() const { return m_id; }
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *qrButton() const { return m_qr; }

    // Both do nothing for an empty id. The QR dialog is returned open (null for an empty id).
    void copyDeviceId();
    QWidget *showBarcodeDialog();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitLines();

    QString m_deviceId;
    QWidget *m_box;
    QLabel *m_id;
    QToolButton *m_copy = nullptr;
    QToolButton *m_qr = nullptr;
};

} // namespace tallyra
