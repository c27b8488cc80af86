#pragma once

#include "models/data/bluetooth_printer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QVBoxLayout;

namespace tallyra {

class CustomTextField;
class PrintPageNotifier;

// The add-printer page, shown in a dialog by the printers screen: the kind ("connection_usb" or
// "connection_wifi"), one line per printer found for it, each with "add_printer" once it is chosen, and for
// network printers the address and port fields whose text makes the one line offered. Saving stores the printer
// and closes the dialog; a failed save says why and leaves it open.
class PrintPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 400;

    explicit PrintPage(QWidget *parent = nullptr);
    ~PrintPage() override;

    PrintPageNotifier &notifier() const { return *m_notifier; }
    QComboBox *kindChooser() const { return m_kind; }
    CustomTextField *ipField() const { return m_ip; }
    CustomTextField *portField() const { return m_port; }
    // The lines on screen, in order.
    QList<QWidget *> deviceLines() const;

Q_SIGNALS:
    // The chosen printer was stored.
    void saved();

private:
    static QCoro::Task<void> save(QPointer<PrintPage> page);
    void render();

    PrintPageNotifier *m_notifier;
    QComboBox *m_kind = nullptr;
    QWidget *m_lines = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QWidget *m_networkFields = nullptr;
    CustomTextField *m_ip = nullptr;
    CustomTextField *m_port = nullptr;
};

} // namespace tallyra
