#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/common_image.h"
#include "presentation/components/dialog_header.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/product_cart_dialogs.h"
#include "presentation/pages/main/product_cart_helper.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

constexpr QRgb chipGreen = 0xFF16AA16;
constexpr QRgb chipBlue = 0xFF065986;
constexpr int chipGap = 8;

// Chips side by side, wrapping to new rows, 8 px apart both ways.
class ChipWrap : public QWidget {
public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(width, false); }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(width(), true); }

private:
    int arrange(int width, bool move) const {
        int x = 0;
        int y = 0;
        int rowHeight = 0;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (QWidget *chip : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QSize size = chip->sizeHint();
            if (x > 0 && x + size.width() > width) {
                x = 0;
                y += rowHeight + chipGap;
                rowHeight = 0;
            }
            if (move)
                chip->setGeometry(rtl ? width - x - size.width() : x, y, size.width(), size.height());
            x += size.width() + chipGap;
            rowHeight = std::max(rowHeight, size.height());
        }
        return y + rowHeight;
    }
};

// A square button of the quantity stepper.
class StepButton : public QAbstractButton {
public:
    StepButton(char32_t glyph, QWidget *parent)
        : QAbstractButton(parent)
        , m_glyph(glyph) {
        setFixedSize(32, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.setFont(AppIcons::font(18));
        painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(m_glyph));
    }

private:
    char32_t m_glyph;
};

} // namespace

// One unit to sell the product in.
class AddProductDialog::UnitChip : public QAbstractButton {
public:
    UnitChip(const QString &label, QWidget *parent)
        : QAbstractButton(parent) {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(AppTypography::body(600).withSize(13).font());
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()) + 28, 34}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const bool on = isChecked();
        painter.fillPath(path, on ? QColor::fromRgba(chipGreen) : QColor(Qt::white));
        painter.strokePath(path, QPen(QColor::fromRgba(on ? chipGreen : chipBlue), 1));
        painter.setPen(on ? QColor(Qt::white) : QColor::fromRgba(chipGreen));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

QString AddProductDialog::unitChipLabel(const Variation &variation) {
    const QString name = variation.unit && variation.unit->name && !variation.unit->name->isEmpty()
                             ? *variation.unit->name
                             : QStringLiteral("--");
    return name + QStringLiteral(" (") + AppHelpers::formatNumber(variation.unitSize.value_or(0), 0) + QLatin1Char(')');
}

AddProductDialog *AddProductDialog::open(QWidget *context, ProviderContainer &container, Product product) {
    auto *content = new AddProductDialog(container, std::move(product));
    content->m_context = context;
    AppDialog::Options options;
    options.width = maxWidth;
    auto *dialog = new AppDialog(context, content, options);
    connect(content, &AddProductDialog::closeRequested, dialog, &QDialog::accept);
    dialog->open();
    return content;
}

AddProductDialog *AddProductDialog::openFor(const QWidget *context) {
    if (!context)
        return nullptr;
    for (AddProductDialog *dialog : context->window()->findChildren<AddProductDialog *>())
        if (dialog->m_context.data() == context && dialog->isVisible())
            return dialog;
    return nullptr;
}

AddProductDialog::AddProductDialog(ProviderContainer &container, Product product)
    : m_container(container)
    , m_product(std::move(product)) {
    setObjectName(QStringLiteral("AddProductDialog"));
    const RightSideNotifier &cart = container.read(rightSideProvider);
    const RightSideNotifier::AddStart start = cart.addStart(cart.state().selectedBagIndex);
    m_bagIndex = start.bagIndex;
    m_tableOrder = start.tableOrder;
    // A product without a default variation starts on its first one.
    const std::vector<Variation> variations = m_product.variations.value_or(std::vector<Variation>{});
    m_default = m_product.defaultVariation ? *m_product.defaultVariation
                                           : (variations.empty() ? Variation{} : variations.front());
    m_selected = m_default;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header =
        new DialogHeader(ProductCartHelper::displayName(m_product, container.read(localStorageProvider)), true, this);
    header->title()->setFont(AppTypography::dialogTitle().font());
    connect(header, &DialogHeader::closeRequested, this, &AddProductDialog::closeRequested);
    column->addWidget(header);

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    CommonImage::Options imageOptions;
    imageOptions.width = 100;
    imageOptions.height = 100;
    imageOptions.radius = 8;
    imageOptions.fit = CommonImage::Fit::contain;
    left->addWidget(new CommonImage(m_product.image, imageOptions, this));
    auto *stepper = new QWidget(this);
    stepper->setObjectName(QStringLiteral("quantityStepper"));
    stepper->setAttribute(Qt::WA_StyledBackground);
    stepper->setFixedSize(100, 38);
    stepper->setStyleSheet(
        QStringLiteral("#quantityStepper { background: white; border: 1px solid #E6E6E6; border-radius: 8px; }"));
    auto *steps = new QHBoxLayout(stepper);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    auto *decrease = new StepButton(AppIcons::remove, stepper);
    decrease->setObjectName(QStringLiteral("decreaseQuantity"));
    m_quantity = new QLabel(stepper);
    m_quantity->setObjectName(QStringLiteral("quantity"));
    m_quantity->setAlignment(Qt::AlignCenter);
    m_quantity->setFont(AppTypography::headerAction().font());
    auto *increase = new StepButton(AppIcons::add, stepper);
    increase->setObjectName(QStringLiteral("increaseQuantity"));
    steps->addWidget(decrease);
    steps->addWidget(m_quantity, 1);
    steps->addWidget(increase);
    left->addWidget(stepper);
    left->addStretch();
    row->addLayout(left);

    auto *right = new QVBoxLayout;
    right->setSpacing(10);
    auto *chips = new ChipWrap;
    chips->setParent(this);
    QSizePolicy chipPolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    chipPolicy.setHeightForWidth(true);
    chips->setSizePolicy(chipPolicy);
    const auto addChip = [this, chips](const Variation &variation) {
        auto *chip = new UnitChip(unitChipLabel(variation), chips);
        chip->setObjectName(QStringLiteral("unitChip_%1").arg(variation.unitId.value_or(0)));
        connect(chip, &QAbstractButton::clicked, this, [this, variation] { select(variation); });
        m_unitChips.emplace_back(chip, variation);
        m_chips.push_back(chip);
    };
    addChip(m_default);
    // One chip per other unit: variations sharing a unit are chosen together.
    std::vector<std::optional<std::int64_t>> units{m_default.unitId};
    for (const Variation &variation : variations) {
        if (std::find(units.begin(), units.end(), variation.unitId) != units.end())
            continue;
        units.push_back(variation.unitId);
        addChip(variation);
    }
    right->addWidget(chips);
    right->addWidget(PosDesign::horizontalDivider(this));
    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(8);
    auto *priceLabel = new QLabel(localized("price_label"), this);
    priceLabel->setFont(AppTypography::body(600).font());
    m_price = new QLabel(this);
    m_price->setObjectName(QStringLiteral("addProductPrice"));
    m_price->setFont(AppTypography::grandTotalValue().withSize(18).font());
    m_add = new LoginButton(localized("add"), {QColor::fromRgba(chipBlue), Qt::white, {}}, this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setFixedWidth(96);
    priceRow->addWidget(priceLabel);
    priceRow->addWidget(m_price);
    priceRow->addStretch();
    priceRow->addWidget(m_add);
    right->addLayout(priceRow);
    right->addStretch();
    row->addLayout(right, 1);
    column->addLayout(row);

    AddProductNotifier &adder = container.read(addProductProvider);
    connect(decrease, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(increase, &QAbstractButton::clicked, this, [this] { step(1); });
    connect(m_add, &LoginButton::tapped, this, [this] {
        spawn(onAddPressed(QPointer<AddProductDialog>(this)), QStringLiteral("add-product dialog: add"));
    });
    // After the first frame: a fresh add of this product, quantity 1.
    QPointer<AddProductNotifier> notifier(&adder);
    QTimer::singleShot(0, this, [this, notifier] {
        if (notifier)
            notifier->setProduct(m_product);
    });
    refresh();
}

AddProductDialog::~AddProductDialog() = default;

void AddProductDialog::select(const Variation &variation) {
    m_selected = variation;
    refresh();
}

void AddProductDialog::step(int by) {
    if (by < 0 && m_count <= 1)
        return;
    m_count += by;
    // The app-wide add state shows this quantity while it holds this dialog's product.
    AddProductNotifier &adder = m_container.read(addProductProvider);
    if (adder.state().product == m_product)
        by > 0 ? adder.increaseStockCount() : adder.decreaseStockCount();
    refresh();
}

void AddProductDialog::refresh() {
    for (const auto &[chip, variation] : m_unitChips)
        chip->setChecked(variation.unitId == m_selected.unitId);
    m_price->setText(m_product.isOpenPrice == 1 ? localized("open_price")
                                                : AppHelpers::formatCurrency(m_selected.price.value_or(0), 2));
    m_quantity->setText(AppHelpers::formatNumber(m_count, 0));
}

QCoro::Task<void> AddProductDialog::onAddPressed(QPointer<AddProductDialog> dialog) {
    // A second press while the first add runs would add twice.
    if (!dialog || dialog->m_adding)
        co_return;
    dialog->m_adding = true;
    QPointer<ProviderContainer> container(&dialog->m_container);
    const Product product = dialog->m_product;
    const Variation variation = dialog->m_selected;
    const double count = dialog->m_count;
    ProductCartDialogs &dialogs = container->read(productCartDialogsProvider);
    const auto stop = [&dialog] {
        if (dialog)
            dialog->m_adding = false;
    };

    auto checking = ProductCartHelper::needsModifiers(dialog.data(), product, variation);
    const std::optional<bool> withModifiers = co_await std::move(checking);
    if (!dialog || !container)
        co_return;
    if (!withModifiers)
        co_return stop();

    std::optional<std::vector<BagSubGroupDetailData>> modifiers;
    if (*withModifiers) {
        auto choosing = dialogs.chooseModifiers(dialog, product, variation);
        const std::optional<std::vector<BagSubGroupDetailData>> chosen = co_await std::move(choosing);
        if (!dialog || !container || !chosen)
            co_return stop();
        std::vector<BagSubGroupDetailData> picked;
        for (const BagSubGroupDetailData &choice : *chosen)
            if (choice.quantity > 0)
                picked.push_back(choice);
        if (!picked.empty())
            modifiers = std::move(picked);
    }

    std::optional<double> price;
    if (product.isOpenPrice == 1) {
        auto asking = dialogs.askOpenPrice(
            dialog, ProductCartHelper::displayName(product, container->read(localStorageProvider)), variation.price);
        price = co_await std::move(asking);
        if (!dialog || !container || !price)
            co_return stop();
    }

    RightSideNotifier &cart = container->read(rightSideProvider);
    // A walk-in sale's add goes into the bag selected now (a table's bag that left before it moved it); a table's
    // into that table's bag or nowhere.
    RightSideNotifier::AddStart start = cart.addStart(cart.state().selectedBagIndex);
    if (dialog->m_tableOrder) {
        start.bagIndex = dialog->m_bagIndex;
        start.tableOrder = dialog->m_tableOrder;
    }
    auto adding = container->read(addProductProvider)
                      .addChosenProduct(dialog, start, cart, product, count, variation, price,
                                        container->read(mainScreenLinkProvider).priceGroupId(), modifiers);
    co_await std::move(adding);
    if (!dialog)
        co_return;
    dialog->m_adding = false;
    Q_EMIT dialog->closeRequested();
}

} // namespace tallyra
