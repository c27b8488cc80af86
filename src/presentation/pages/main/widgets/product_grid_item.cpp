/*
 * Draws and drives one recycled tile of the touch product grid. setProduct binds a product with
 * its rules and decides between a picture and a text card; the tile then paints a shared card
 * pixmap, the CommonImage child shows the picture over it, and the Overlay child writes name,
 * price and stock on top. A left press starts a timer: a release before it fires leads to the tap
 * action or the out-of-stock alert, while its firing opens the item options in a coroutine.
 * Colours and favourites are reached through the provider container, and failed pictures are
 * remembered in a set the tiles share.
 */
#include "presentation/pages/main/widgets/product_grid_item.h"

#include "core/network/product_image_service.h"
#include "core/services/app_helpers.h"
#include "core/storage/key_value_store.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/storage/product_pos_color_store.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/common_image.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/product_pos_color_dialogs.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/providers/product_pos_colors_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include "presentation/theme/text_alignment.h"
#include <QDebug>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QStaticText>
#include <QStyle>
#include <QTextOption>

#include <cmath>
#include <tuple>

namespace tallyra {

namespace {

constexpr QRgb inStockGreen = 0xFF16AA16;
constexpr QRgb outOfStockRed = 0xFFEF233C;
constexpr QRgb imageBackground = 0xFFF8FAFC;
// Free margin on each side of the card inside the widget; the shadow drawn by cardPicture has to
// fit in it.
constexpr int shadowRoom = 2;
constexpr int padding = 8;
constexpr int stripHeight = 3;
constexpr qreal smallestNameSize = 7;

QRectF cardRect(const QWidget &tile) {
    return QRectF(tile.rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
}

QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Keeps a number or a code whole and left to right inside a right-to-left line.
QString isolated(const QString &text) {
    return QChar(0x2066) + text + QChar(0x2069);
}

int priceRowHeight() {
    return QFontMetrics(AppTypography::productPrice().withSize(12).font()).height();
}

} // namespace

// The tile's texts (and the band that keeps them legible over a picture), above the picture.
class ProductGridItem::Overlay : public QWidget {
public:
    // Covers the whole tile, so mouse events have to pass through it or the tile would get no
    // presses.
    explicit Overlay(ProductGridItem *tile)
        : QWidget(tile)
        , m_tile(tile) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const Product *product = m_tile->product();
        if (!product)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = cardRect(*this);
        const std::optional<QColor> color = m_tile->tileColor();
        // Empty without a tile colour; each text then falls back to its own colour further down.
        const std::optional<QColor> text =
            color ? std::optional<QColor>(QColor::fromRgba(ProductPosColorStore::textOn(color->rgba()))) : std::nullopt;
        const QString name = displayName(*product, m_tile->m_rules.englishNames);
        const int rowHeight = priceRowHeight();
        // The price and stock row is measured up from the card's bottom. In a tile 160 wide and
        // 200 high the card ends at y 198, so the row ends at 190 and spans x 10 to 150.
        const QRectF row(card.left() + padding, card.bottom() - padding - rowHeight, card.width() - 2 * padding,
                         rowHeight);

        QRectF nameBox;
        qreal nameSize = 13;
        if (m_tile->showsImage()) {
            nameSize = 12;
            // Over a picture the name gets a box of two lines at size 12, just above the price
            // row.
            const qreal nameHeight = 2 * QFontMetricsF(AppTypography::productName().withSize(12).font()).lineSpacing();
            nameBox = QRectF(row.left(), row.top() - 4 - nameHeight, row.width(), nameHeight);
            // The band starts 14 above the name so that its transparent end lies over the picture,
            // but not above the card when the tile is low.
            const qreal bandTop = std::max(card.top(), nameBox.top() - 14);
            const QRectF band(card.left(), bandTop, card.width(), card.bottom() - bandTop);
            const QColor base = color.value_or(Qt::white);
            const bool plain = !color;
            QLinearGradient fade(band.topLeft(), band.bottomLeft());
            fade.setColorAt(0, withAlpha(base, 0));
            fade.setColorAt(0.45, withAlpha(base, plain ? 0.82 : 0.85));
            fade.setColorAt(1, withAlpha(base, plain ? 0.96 : 0.98));
            QPainterPath clip;
            clip.addRoundedRect(card, radius, radius);
            painter.save();
            painter.setClipPath(clip);
            painter.fillRect(band, fade);
            painter.restore();
        } else {
            nameBox = QRectF(row.left(), card.top() + stripHeight + padding, row.width(),
                             row.top() - 4 - (card.top() + stripHeight + padding));
        }

        // Laid out once per name and box: shaping wrapped Arabic text is the dearest part of a tile's frame.
        if (m_fittedFor != std::make_tuple(name, nameBox, nameSize))
            fitName(name, nameBox, nameSize);
        painter.setFont(m_nameFont);
        painter.setPen(text.value_or(AppTypography::productName().color));
        // Centred by height. A name still too tall at the smallest size gets a negative offset and
        // sticks out equally above and below the box.
        painter.drawStaticText(QPointF(nameBox.left(), nameBox.top() + (nameBox.height() - m_name.size().height()) / 2),
                               m_name);

        const bool outOfStock = m_tile->isOutOfStock();
        const QString stock = stockText(*product, outOfStock);
        const QFont stockFont = AppTypography::productMeta().withSize(11).font();
        const QFontMetrics stockMetrics(stockFont);
        // The stock text takes the width it needs, up to half the row; the price gets what is
        // left, less a gap of 4.
        const int stockWidth = std::min(stockMetrics.horizontalAdvance(stock) + 2, int(row.width() / 2));
        const Qt::LayoutDirection direction = layoutDirection();
        const QRect rowRect = row.toRect();
        // Both rectangles are computed left to right and mirrored by visualRect for right-to-left
        // layouts. QRect::right() is the last pixel inside, hence the + 1: a row from x 10, 140
        // wide, with a stock width of 30 puts the stock at 120 to 149 and the price at 10 to 115.
        const QRect stockRect = QStyle::visualRect(
            direction, rect(), QRect(rowRect.right() - stockWidth + 1, rowRect.top(), stockWidth, rowRect.height()));
        const QRect priceRect = QStyle::visualRect(
            direction, rect(),
            QRect(rowRect.left(), rowRect.top(), rowRect.width() - stockWidth - 4, rowRect.height()));
        const Qt::Alignment start = Qt::AlignVCenter | startAligned(direction);
        const Qt::Alignment end = Qt::AlignVCenter | endAligned(direction);

        const TextStyle priceStyle = AppTypography::productPrice().withSize(12);
        painter.setFont(priceStyle.font());
        painter.setPen(text.value_or(priceStyle.color));
        // Shortened first and isolated afterwards; the other way round, eliding could cut off the
        // closing mark.
        painter.drawText(
            priceRect, start,
            isolated(painter.fontMetrics().elidedText(priceText(*product), Qt::ElideRight, priceRect.width())));
        painter.setFont(stockFont);
        painter.setPen(text.value_or(QColor::fromRgba(outOfStock ? outOfStockRed : inStockGreen)));
        const QString shownStock = stockMetrics.elidedText(stock, Qt::ElideRight, stockRect.width());
        // The out-of-stock text is a translation and keeps its language's direction, while "(n)"
        // is isolated so that its brackets do not flip.
        painter.drawText(stockRect, end, outOfStock ? shownStock : isolated(shownStock));
    }

private:
    // The name centred and wrapped in the box, at `size` or smaller until it fits; never larger.
    void fitName(const QString &name, const QRectF &box, qreal size) {
        // This key holds what the layout depends on. Anything new that affects it must join the
        // tuple, or the tile keeps drawing the old layout.
        m_fittedFor = std::make_tuple(name, box, size);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WordWrap);
        TextStyle style = AppTypography::productName().withSize(size).withWeight(600);
        // Ends because each pass lowers the size until it reaches smallestNameSize: from 13 it
        // tries 12, 11, 10, 9, 8 and 7, and the layout at 7 is kept even if it is too tall.
        for (;;) {
            m_nameFont = style.font();
            m_name = QStaticText(name);
            // QStaticText otherwise guesses the format, and a name that looks like markup would be
            // rendered as rich text.
            m_name.setTextFormat(Qt::PlainText);
            m_name.setTextOption(option);
            m_name.setTextWidth(box.width());
            // Lays the text out with the font that paintEvent sets on the painter, so the size
            // measured here is the size drawn.
            m_name.prepare(QTransform(), m_nameFont);
            if (m_name.size().height() <= box.height() || style.size <= smallestNameSize)
                return;
            // Whole pixel steps: every size tried is a font the program keeps.
            style = style.withSize(std::max(smallestNameSize, std::floor(style.size - 1)));
        }
    }

    ProductGridItem *m_tile;
    // Starts with size 0, which no paint asks for, so the first paint lays the name out.
    std::tuple<QString, QRectF, qreal> m_fittedFor;
    QFont m_nameFont;
    QStaticText m_name;
};

// Without cached settings or a signed-in user the rules stay false: stock limits apply and the
// default name is shown.
ProductTileRules ProductTileRules::from(LocalStorage &storage) {
    ProductTileRules rules;
    const Setting *settings = storage.cachedSettings();
    rules.overselling = settings && settings->overselling == 1;
    const std::optional<UserData> user = storage.getUser();
    rules.englishNames = user && user->productLang == 1;
    return rules;
}

ProductGridItem::ProductGridItem(ProviderContainer &container, std::shared_ptr<FailedImages> failedImages,
                                 QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_failedImages(std::move(failedImages))
    , m_overlay(new Overlay(this)) {
    setObjectName(QStringLiteral("ProductGridItem"));
    setCursor(Qt::PointingHandCursor);
}

ProductGridItem::~ProductGridItem() = default;

// Services and shops that allow overselling have no stock limit. A missing quantity counts as 0
// and therefore as out of stock.
bool ProductGridItem::isOutOfStock(const Product &product, bool overselling) {
    if (overselling || product.isService == 1)
        return false;
    // A quantity that is not a number compares false: it counts as in stock.
    return product.quantity.value_or(0) <= 0;
}

QString ProductGridItem::displayName(const Product &product, bool englishNames) {
    if (englishNames && product.nameEn && !product.nameEn->isEmpty())
        return *product.nameEn;
    // A product the server sent without a name is stored with an empty one; a blank tile would hide it.
    return product.name && !product.name->isEmpty() ? *product.name : QStringLiteral("--");
}

QString ProductGridItem::priceText(const Product &product) {
    const std::optional<double> price = product.defaultVariation ? product.defaultVariation->price : std::nullopt;
    return AppHelpers::formatCurrency(price.value_or(0), 2);
}

QString ProductGridItem::stockText(const Product &product, bool outOfStock) {
    if (outOfStock)
        return AppHelpers::getTranslation(QStringLiteral("out_of_stock"));
    return QLatin1Char('(') + AppHelpers::formatNumber(product.quantity.value_or(0), 0) + QLatin1Char(')');
}

bool ProductGridItem::isOutOfStock() const {
    return m_product && isOutOfStock(*m_product, m_rules.overselling);
}

std::optional<QColor> ProductGridItem::tileColor() const {
    if (!m_product)
        return std::nullopt;
    // Looked up at each call and not stored in the tile, so a repaint is enough to show a newly
    // chosen colour.
    return m_container.read(productPosColorsProvider).colorFor(m_product->id);
}

// Joins id and picture reference, as "7", a line feed and "a.png" for product 7. A product given
// another picture gets another key, so the new picture is tried even if the old one failed.
QString ProductGridItem::failureKey(const Product &product) {
    return QString::number(product.id.value_or(0)) + QLatin1Char('\n') + product.image.value_or(QString());
}

void ProductGridItem::setProduct(SharedItemList<Product>::Item product, ProductTileRules rules) {
    // Compared before m_product is replaced. When id and picture are the same, only texts such as
    // price or quantity can differ, so the picture is left alone and a repaint is enough.
    const bool other = !m_product || !product || m_product->id != product->id || m_product->image != product->image;
    m_product = std::move(product);
    m_rules = rules;
    // A press begun on the previous product must not become a tap or a long press on the new one.
    cancelPress();
    if (other && m_product) {
        // A picture that failed once for this product stays a text card.
        m_noImage = !ProductImageService::hasImageReference(m_product->image.value_or(QString())) ||
                    (m_failedImages && m_failedImages->contains(failureKey(*m_product)));
        showCard();
    }
    m_overlay->update();
    update();
}

// Brings the picture widget in line with m_noImage, which callers set first. The widget is made
// for the first product that needs one and reused for later ones, hidden while a text card is
// shown.
void ProductGridItem::showCard() {
    if (m_noImage) {
        if (m_image)
            m_image->hide();
        return;
    }
    if (!m_image) {
        CommonImage::Options options;
        options.radius = radius;
        options.fit = CommonImage::Fit::cover;
        options.hideOnFailure = true;
        options.onLoadFailed = [this] { onImageUnavailable(); };
        options.readFilesOffThread = true;
        m_image = new CommonImage(m_product->image, options, this);
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_image->setGeometry(cardRect(*this).toRect());
        // A new child is stacked above its siblings, so the overlay made in the constructor has to
        // be lifted over the picture again.
        m_overlay->raise();
    } else {
        m_image->setReference(m_product->image);
    }
    m_image->show();
}

void ProductGridItem::onImageUnavailable() {
    if (m_noImage || !m_product)
        return;
    // Recorded for the whole grid: another tile that gets this product later goes straight to the
    // text card.
    if (m_failedImages)
        m_failedImages->insert(failureKey(*m_product));
    m_noImage = true;
    showCard();
    m_overlay->update();
    update();
}

void ProductGridItem::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overlay has the tile's own rectangle, so cardRect gives the same card for both.
    m_overlay->setGeometry(rect());
    if (m_image)
        m_image->setGeometry(cardRect(*this).toRect());
}

// The card under a tile's picture or texts. Every tile of a grid has the same size and most the same look, so the
// card is drawn once per look into a picture the tiles share: antialiased rounded shapes cost a grid a frame.
QPixmap ProductGridItem::cardPicture(QSize size, qreal ratio, const std::optional<QColor> &color, bool noImage) {
    // Everything that changes the look is part of the key, and a new influence must be added to
    // it. A plain text card of 160 by 200 at ratio 2 has the key
    // "productTileCard:160x200@2:00000000:1".
    const QString key = QStringLiteral("productTileCard:%1x%2@%3:%4:%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ratio)
                            .arg(color ? color->rgba() : 0u, 8, 16, QLatin1Char('0'))
                            .arg(noImage ? 1 : 0);
    QPixmap picture;
    if (QPixmapCache::find(key, &picture))
        return picture;
    // Sized in device pixels, 320 by 400 in that example; with the ratio set on the pixmap, the
    // painting below still uses the tile's logical coordinates.
    picture = QPixmap((QSizeF(size) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
    // A light shadow under an opaque card: one offset shape, nothing cut out of it.
    if (!color) {
        QPainterPath shadow;
        // Moved down by 1.5 and grown by 0.5, the shadow reaches 2 below the card, which is
        // exactly shadowRoom; a larger one would be cut off at the tile's edge.
        shadow.addRoundedRect(card.translated(0, 1.5).adjusted(-0.5, -0.5, 0.5, 0.5), radius, radius);
        painter.fillPath(shadow, QColor(0, 0, 0, noImage ? 12 : 14));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, radius, radius);
    QColor fill = Qt::white;
    QColor edge = withAlpha(QColor::fromRgba(AppColors::brand), 0.22);
    if (color) {
        fill = *color;
        edge = withAlpha(*color, noImage ? 0.4 : 0.35);
    } else if (!noImage) {
        fill = QColor::fromRgba(imageBackground);
        edge = QColor::fromRgba(PosDesign::hairline);
    }
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(edge, 1));
    // The accent strip along the top of a plain text card.
    if (noImage && !color) {
        // Clipped to the card's shape so that the strip follows the rounded top corners.
        painter.setClipPath(shape);
        painter.fillRect(QRectF(card.left(), card.top(), card.width(), stripHeight),
                         QColor::fromRgba(AppColors::brand));
    }
    // Painting has to end before the pixmap is put into the cache and shared.
    painter.end();
    QPixmapCache::insert(key, picture);
    return picture;
}

void ProductGridItem::paintEvent(QPaintEvent *) {
    if (!m_product)
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, cardPicture(size(), devicePixelRatioF(), tileColor(), m_noImage));
}

void ProductGridItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_longPressed = false;
    // Guards the callback against a tile that was destroyed before the delay ran out.
    QPointer<ProductGridItem> self(this);
    m_longPress = TimerSource::current().startSingleShot(longPressDelay, [self] {
        if (!self || !self->m_pressed)
            return;
        // Set before the dialog starts, so that the release which follows is not taken for a tap.
        self->m_longPressed = true;
        spawn(onLongPress(self), QStringLiteral("product tile: item options"));
    });
    event->accept();
}

void ProductGridItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Evaluated before cancelPress clears m_pressed. A release outside the tile is not a tap.
    const bool tapped = m_pressed && !m_longPressed && rect().contains(event->position().toPoint());
    cancelPress();
    event->accept();
    if (tapped)
        tap();
}

void ProductGridItem::refresh() {
    m_overlay->update();
    update();
}

// Leaves m_longPressed as it is; the next press resets it.
void ProductGridItem::cancelPress() {
    m_pressed = false;
    m_longPress.reset();
}

void ProductGridItem::tap() {
    if (!m_product)
        return;
    if (isOutOfStock()) {
        spawn(AppAlerts::showInsufficientStockAlert(this), QStringLiteral("product tile: out of stock"));
        return;
    }
    if (m_tap)
        m_tap();
}

// Static and given a QPointer by value, because the coroutine outlives the call and the tile may
// be destroyed while a dialog is open. After each co_await the tile and the container are checked
// again before use.
QCoro::Task<void> ProductGridItem::onLongPress(QPointer<ProductGridItem> tile) {
    // Colours and favourites are stored by product id, so a product without one has no options.
    if (!tile || !tile->m_product || !tile->m_product->id)
        co_return;
    // The tile may show another product once a dialog is open: the options apply to the one pressed.
    const qint64 id = *tile->m_product->id;
    QPointer<ProviderContainer> container(&tile->m_container);
    ProductPosColorsNotifier &colors = container->read(productPosColorsProvider);
    const std::optional<QColor> current = colors.colorFor(id);
    const bool favorite = container->read(productPosFavoritesProvider).isFavorite(id);

    auto asking = showPosItemOptionsDialog(tile, current.has_value(), favorite);
    const std::optional<PosItemAction> action = co_await std::move(asking);
    // No action means the dialog ended without a choice.
    if (!tile || !container || !action)
        co_return;
    std::optional<QColor> chosen;
    if (*action == PosItemAction::changeColor) {
        auto picking = showPosColorPickerDialog(tile, current);
        const std::optional<PosColorPickResult> picked = co_await std::move(picking);
        if (!tile || !container || !picked || picked->cancelled)
            co_return;
        chosen = picked->color;
    }
    try {
        switch (*action) {
        case PosItemAction::addFavorite:
        case PosItemAction::removeFavorite:
            container->read(productPosFavoritesProvider).setFavorite(id, *action == PosItemAction::addFavorite);
            // The filtered list may depend on the favourites, so it is built again. This is
            // skipped when storing the favourite throws.
            container->read(mainProvider).refreshFilteredProducts();
            break;
        case PosItemAction::clearColor:
            container->read(productPosColorsProvider).setColor(id, std::nullopt);
            break;
        case PosItemAction::changeColor:
            // No list refresh is needed for a colour: ProductsList repaints its tiles when the
            // colour notifier reports a change.
            container->read(productPosColorsProvider).setColor(id, chosen);
            break;
        }
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "The item option of product" << id << "could not be stored:" << e.what();
        AppAlerts::showSnackBar(tile, localized("item_option_not_saved"), true);
    }
}

} // namespace tallyra
