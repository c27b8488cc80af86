#pragma once

#include "models/data/invoice.h"

#include <QAbstractButton>

#include <functional>

namespace tallyra {

// The "print_invoice" chip of the order detail page. A tap opens a dialog with the invoice's print preview, which
// the wiring gives (setPreviewPage).
class InvoiceDownload : public QAbstractButton {
    Q_OBJECT
public:
    // Makes the preview page for an invoice, without the kitchen print.
    using PreviewPage = std::function<QWidget *(const Invoice &invoice, QWidget *parent)>;
    static void setPreviewPage(PreviewPage page);
    static bool hasPreviewPage();
    // The preview page of an invoice (the refunds list's print uses it too); none while no page is set.
    static QWidget *makePreviewPage(const Invoice &invoice, QWidget *parent);

    explicit InvoiceDownload(Invoice invoice, QWidget *parent = nullptr);

    const Invoice &invoice() const { return m_invoice; }
    QSize sizeHint() const override;

Q_SIGNALS:
    // The preview dialog was opened.
    void previewOpened(QWidget *dialog);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPreview();

    Invoice m_invoice;
};

} // namespace tallyra
