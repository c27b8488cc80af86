#pragma once

#include "core/utils/timer_source.h"
#include "models/data/product.h"
#include "models/shared_item_list.h"

#include <QColor>
#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

class CommonImage;
class LocalStorage;
class ProviderContainer;

// What every tile reads besides its product, taken from the cached settings and the signed-in user.
struct ProductTileRules {
    bool overselling = false;  // the settings' `overselling` is 1
    bool englishNames = false; // the user's `productLang` is 1

    static ProductTileRules from(LocalStorage &storage);
    bool operator==(const ProductTileRules &) const = default;
};

// One tile of the touch grid: the product's picture with its name, price and stock over it, or a text card when
// the product has no picture or its picture cannot be shown. A tap adds the product (an out-of-stock one shows the
// insufficient-stock alert instead); a long press opens the item options (favourite, tile colour). Tiles are
// recycled by the grid: a tile may show another product at any time.
class ProductGridItem : public QWidget {
    Q_OBJECT
public:
    // Pictures that could not be shown, by product id and picture, shared by the grid's tiles so that a recycled
    // tile does not try a failed picture again.
    using FailedImages = QSet<QString>;

    static constexpr int radius = 12;
    static constexpr std::chrono::milliseconds longPressDelay{500};

    ProductGridItem(ProviderContainer &container, std::shared_ptr<FailedImages> failedImages,
                    QWidget *parent = nullptr);
    ~ProductGridItem() override;

    // The product to show; a product with another id or picture decides the text card again.
    void setProduct(SharedItemList<Product>::Item product, ProductTileRules rules);
    const Product *product() const { return m_product.get(); }
    void setTapAction(std::function<void()> tap) { m_tap = std::move(tap); }
    // A press that became a drag of the grid is neither a tap nor a long press.
    void cancelPress();
    // Draws the tile again (its colour changed).
    void refresh();

    bool showsImage() const { return !m_noImage; }
    bool isOutOfStock() const;
    // The tile colour chosen for the product, none without one.
    std::optional<QColor> tileColor() const;

    // The rules of a tile's texts.
    static bool isOutOfStock(const Product &product, bool overselling);
    static QString displayName(const Product &product, bool englishNames);
    // The default variation's price with two decimals (0 without one).
    static QString priceText(const Product &product);
    // "(n)" for a product in stock, else the translation of "out_of_stock".
    static QString stockText(const Product &product, bool outOfStock);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Overlay;

    static QCoro::Task<void> onLongPress(QPointer<ProductGridItem> tile);
    static QPixmap cardPicture(QSize size, qreal ratio, const std::optional<QColor> &color, bool noImage);
    static QString failureKey(const Product &product);
    void onImageUnavailable();
    void tap();
    void showCard();

    ProviderContainer &m_container;
    std::shared_ptr<FailedImages> m_failedImages;
    SharedItemList<Product>::Item m_product;
    ProductTileRules m_rules;
    std::function<void()> m_tap;
    bool m_noImage = true;
    CommonImage *m_image = nullptr;
    Overlay *m_overlay;
    std::unique_ptr<TimerSource::Timer> m_longPress;
    bool m_pressed = false;
    bool m_longPressed = false;
};

} // namespace tallyra
