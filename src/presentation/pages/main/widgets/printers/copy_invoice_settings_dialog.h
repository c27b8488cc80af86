#pragma once

#include "models/data/printer.h"
#include "presentation/pages/main/widgets/printers/printers_notifier.h"

#include <QWidget>

#include <array>
#include <vector>

class QComboBox;

namespace tallyra {

class CustomCheckbox;
class LoginButton;

// The copy-invoice and amount settings: the copy printer ("none" or a printer), the amount digits (1 to 4) and
// four switches of the copy and the ticket. The values change only here until "save" reports them; "cancel"
// closes the dialog.
class CopyInvoiceSettingsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 360;

    CopyInvoiceSettingsDialog(CopyInvoiceChoices choices, const std::vector<Printer> &printers,
                              QWidget *parent = nullptr);

    const CopyInvoiceChoices &choices() const { return m_choices; }
    QComboBox *printerChooser() const { return m_printer; }
    QComboBox *digitsChooser() const { return m_digits; }
    // Header, prices, totals with QR, hide unit.
    CustomCheckbox *checkbox(int index) const { return m_boxes[std::size_t(index)]; }
    LoginButton *cancelButton() const { return m_cancel; }
    LoginButton *saveButton() const { return m_save; }

Q_SIGNALS:
    void saveRequested(const CopyInvoiceChoices &choices);

private:
    CopyInvoiceChoices m_choices;
    QComboBox *m_printer;
    QComboBox *m_digits;
    std::array<CustomCheckbox *, 4> m_boxes{};
    LoginButton *m_cancel = nullptr;
    LoginButton *m_save = nullptr;
};

} // namespace tallyra
