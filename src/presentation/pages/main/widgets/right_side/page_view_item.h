#pragma once

#include "models/data/bag_data.h"
#include "models/data/invoice_type.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;

namespace tallyra {

class BlurLoadingWidget;
class CartLinesView;
class CartOrderItem;
class CartSummaryFooter;
class OpenDocumentNotice;
class ProviderContainer;

// The page of one bag in the cart panel. Whatever bag it was made for, it shows the selected bag: the "items"
// header with the invoice note and clear buttons, one line per position present both in the totals and in the
// bag, the empty view, the totals footer, and the busy veil while the bags load. Once first shown it makes its
// bag the sale engine's current one, and again each time a tab switch brings it back. It follows the sale only
// while shown.
class PageViewItem : public QWidget {
    Q_OBJECT
public:
    PageViewItem(ProviderContainer &container, BagData bag, QWidget *parent = nullptr);

    const BagData &bag() const { return m_bag; }
    // The rows on screen: a long cart makes rows only for the lines in view.
    std::vector<CartOrderItem *> lines() const;
    std::size_t lineCount() const;
    CartLinesView *linesView() const { return m_lines; }
    bool showsEmptyView() const;
    QAbstractButton *noteButton() const { return m_noteButton; }
    QAbstractButton *clearButton() const { return m_clearButton; }
    CartSummaryFooter *footer() const { return m_footer; }
    BlurLoadingWidget *loadingVeil() const { return m_veil; }
    const std::vector<InvoiceType> &invoiceTypes() const { return m_invoiceTypes; }
    // After the next frame, while still shown, makes the shown bag the engine's current one again: its customer,
    // payment and totals. The engine still holds those of the bag shown before.
    void reinitialise();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void start();

    ProviderContainer &m_container;
    BagData m_bag;
    bool m_started = false;
    std::vector<InvoiceType> m_invoiceTypes;
    QLabel *m_title;
    QAbstractButton *m_noteButton;
    QAbstractButton *m_clearButton;
    CartLinesView *m_lines;
    QWidget *m_empty;
    QLabel *m_emptyText;
    OpenDocumentNotice *m_document;
    CartSummaryFooter *m_footer;
    BlurLoadingWidget *m_veil;
};

} // namespace tallyra
