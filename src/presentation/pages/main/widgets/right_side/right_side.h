#pragma once

#include "core/storage/table_order_claim_store.h"
#include "core/utils/timer_source.h"
#include "models/data/invoice.h"
#include "models/data/price_group.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace tallyra {

class BlurLoadingWidget;
class CustomDropdown;
class DropdownField;
class PageViewItem;
class ProviderContainer;

// The label of a price list in the current language, the other name as a fallback.
QString priceGroupLabel(const PriceGroup &group);

// The cart panel of the touch sale page: the table banner while a session is bound, the selectors toggle and the
// call-invoices button, the customer and price-list selectors, the bag strip (one tab per open bag, closable
// from the second on, and an add button) and the page of the selected bag. It keeps no sale data: every control
// calls the sale engine, the main screen or the table session, and it follows their states.
class RightSide : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 34;

    explicit RightSide(ProviderContainer &container, QWidget *parent = nullptr);

    QWidget *banner() const { return m_banner; }
    QLabel *bannerText() const { return m_bannerText; }
    QAbstractButton *bannerCancel() const { return m_bannerCancel; }
    QAbstractButton *selectorsToggle() const { return m_toggle; }
    QAbstractButton *callInvoicesButton() const { return m_callInvoices; }
    QWidget *selectorsPanel() const { return m_selectors; }
    DropdownField *priceGroupField() const { return m_priceGroups; }
    CustomDropdown *customerField() const { return m_customer; }
    // The tab of the bag at that position, null past the last; its close button, null on the first tab.
    QAbstractButton *bagTab(int position) const;
    QAbstractButton *bagTabClose(int position) const;
    int bagTabCount() const { return int(m_tabs.size()); }
    QAbstractButton *addBagButton() const { return m_addBag; }
    // The page shown now; null before the bags are read.
    PageViewItem *currentPage() const;
    // The veil over the pages while the bags are first read.
    BlurLoadingWidget *pagesVeil() const { return m_pagesVeil; }

    // The start-up loads; run once after the panel's first frame.
    void start();
    // The waiting call invoices: a toast without any, else the dialog.
    QCoro::Task<void> openCallInvoices();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();
    void renderTabs();
    void renderPriceGroups();
    void selectBag(int position);
    // Slides the page shown until now out and `to` in, towards the start of the reading direction when
    // `forward`.
    void slidePages(const QPixmap &leaving, QWidget *to, bool forward);
    void closeBag(int position);
    // The close of bag `position` holding the bill `held` of an order closed for this register: its drop, once a user
    // who may close orders confirmed it.
    static QCoro::Task<void> closeHeldBill(QPointer<RightSide> self, int position, TableOrderClaim held);
    void choosePriceGroup(int entry);
    bool callInvoicesEnabled() const;

    ProviderContainer &m_container;
    bool m_started = false;
    std::unique_ptr<TimerSource::Timer> m_callInvoicesLoad;
    // Held from the call-invoices button's read until its dialog has closed and the load or cancel the dialog started
    // has ended: meanwhile the button opens no other dialog, so a waiting invoice is never loaded into two bags.
    std::weak_ptr<void> m_callInvoicesClaim;
    bool m_selectorsShown = false;
    bool m_renderingPriceGroups = false;
    QWidget *m_banner;
    QLabel *m_bannerText;
    QAbstractButton *m_bannerCancel;
    QAbstractButton *m_toggle;
    QAbstractButton *m_callInvoices;
    QWidget *m_selectors;
    QWidget *m_customerColumn;
    CustomDropdown *m_customer;
    QWidget *m_priceColumn;
    QWidget *m_priceSpinner;
    DropdownField *m_priceGroups;
    std::vector<std::optional<PriceGroup>> m_priceEntries;
    QString m_priceLocale; // the language of the entries' labels
    QLabel *m_userError;
    QWidget *m_strip;
    QHBoxLayout *m_stripRow;
    std::vector<QWidget *> m_tabs;
    QAbstractButton *m_addBag;
    QStackedWidget *m_pages;
    BlurLoadingWidget *m_pagesVeil;
    std::vector<PageViewItem *> m_pageItems;
    QPointer<QWidget> m_slide; // the picture of the page sliding out
};

} // namespace tallyra
