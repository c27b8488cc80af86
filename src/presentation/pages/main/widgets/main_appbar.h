#pragma once

#include "core/storage/product_pos_favorite_store.h"
#include "models/data/category.h"
#include "models/data/product.h"
#include "models/shared_item_list.h"
#include "models/shared_list.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace tallyra {

class AppRouter;
class CategoryTabBarItem;
class PressDragScroll;
class ProviderContainer;

// The templates button at the end of the category bar: an icon and "templates".
class TemplatesBarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TemplatesBarButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The category bar over the product grid: the menu mark, "all", "favorites" and one chip per category (its
// `name`, "--" without one), scrolling sideways, then the templates button. A tap on a chip filters the grid; a
// long press colours the tiles of every product the chip stands for. The favourites view follows every change of
// the favourites at once.
class MainAppbar : public QWidget {
    Q_OBJECT
public:
    MainAppbar(ProviderContainer &container, QPointer<AppRouter> router, QWidget *parent = nullptr);
    ~MainAppbar() override;

    // "all", "favorites", then the categories in order.
    QList<CategoryTabBarItem *> chips() const { return m_chips; }
    TemplatesBarButton *templatesButton() const { return m_templates; }

    // The ids of the products of the whole catalogue that a chip stands for, in catalogue order: every product
    // for none, the favourites for MainState::favoritesCategoryId, else the category's.
    static std::vector<qint64> productIdsForCategory(const SharedItemList<Product> &products,
                                                     std::optional<std::int64_t> categoryId,
                                                     const ProductPosFavoriteStore::IdSet &favorites);

private:
    static QCoro::Task<void> onCategoryLongPress(QPointer<MainAppbar> bar, std::optional<std::int64_t> categoryId);
    void applyState();
    void rebuildChips();
    CategoryTabBarItem *addChip(const QString &name, const QString &label);
    // Chip 0 is "all", 1 the favourites, then the categories.
    bool isChipSelected(int index) const;
    void openTemplates();

    ProviderContainer &m_container;
    QPointer<AppRouter> m_router;
    QScrollArea *m_scroll;
    QHBoxLayout *m_row;
    PressDragScroll *m_drag;
    TemplatesBarButton *m_templates;
    QList<CategoryTabBarItem *> m_chips;
    SharedList<Category> m_shownCategories;
    bool m_built = false;
};

} // namespace tallyra
