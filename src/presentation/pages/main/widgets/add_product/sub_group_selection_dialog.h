#pragma once

#include "models/data/product.h"
#include "models/data/sub_group.h"
#include "models/data/sub_group_detail.h"
#include "models/data/variation.h"

#include <QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QStackedLayout;
class QTabBar;

namespace tallyra {

class ProviderContainer;

// One modifier choice offered and how many of it the cashier picked.
struct SubGroupDetailSelection {
    SubGroupDetail detail;
    double quantity = 0;

    bool operator==(const SubGroupDetailSelection &) const = default;
};

// The modifier groups of a product's variation, one tab each, with a grid of their enabled choices: each choice's
// name, price (in the selected price list), its fixed quantity when it has one, and a stepper that moves by that
// quantity (else by 1). "confirm" hands every choice picked (quantity above zero) to `onConfirmed`; none picked is
// a valid answer. Disabled links, groups and choices are left out; "no_subgroups_available" when nothing is left.
class SubGroupSelectionDialog : public QWidget {
    Q_OBJECT
public:
    using OnConfirmed = std::function<void(std::vector<SubGroupDetailSelection>)>;

    // `window`: the size of the window it shows in, which chooses between the large and the compact sizes.
    SubGroupSelectionDialog(ProviderContainer &container, Product product, Variation preferVariation,
                            OnConfirmed onConfirmed, QSize window);
    ~SubGroupSelectionDialog() override;

    // Opens the dialog over the window of `context`: the confirmed choices, none when it was dismissed.
    static QCoro::Task<std::optional<std::vector<SubGroupDetailSelection>>>
    ask(QWidget *context, ProviderContainer &container, Product product, Variation preferVariation);

    // The sizes of a large desktop window (not AppLayout::isCompactPosScreen) and of a compact one.
    static QSizeF dialogSize(QSize window);
    static int gridColumns(double width, bool large);
    static int gridRowHeight(bool large) { return large ? 112 : 138; }
    static int gridGap(bool large) { return large ? 8 : 10; }
    // "product - unit", either alone, or "Detail " and the choice's place from 1.
    static QString detailLabel(const SubGroupDetail &detail, std::size_t index);

    bool isLoading() const { return m_loading; }
    const std::vector<SubGroup> &groups() const { return m_groups; }
    QTabBar *tabs() const { return m_tabs; }
    double quantity(std::int64_t groupId, std::size_t index) const;

Q_SIGNALS:
    void loaded();

private:
    class DetailCard;

    static QCoro::Task<void> load(QPointer<SubGroupSelectionDialog> dialog);
    void showGroups();
    void updateDetailQuantity(std::int64_t groupId, std::size_t index, double value);
    void confirm();
    std::vector<SubGroupDetailSelection> *selectionsOf(std::int64_t groupId);

    ProviderContainer &m_container;
    Product m_product;
    Variation m_variation;
    OnConfirmed m_onConfirmed;
    bool m_large;
    bool m_loading = true;
    std::vector<SubGroup> m_groups;
    // Per group, in the order the groups were loaded: one entry per choice, in the group's order.
    std::vector<std::pair<std::int64_t, std::vector<SubGroupDetailSelection>>> m_selections;
    QStackedLayout *m_body;
    QTabBar *m_tabs;
    QStackedLayout *m_pages;
    std::vector<std::vector<DetailCard *>> m_cards;
};

} // namespace tallyra
