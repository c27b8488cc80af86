#include "presentation/pages/main/widgets/printers/category_printer_view.h"

#include "core/storage/localization.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/scroll_behavior.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr int idWidth = 80;

Qt::Alignment start() {
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    return Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

QLabel *text(const QString &value, const TextStyle &style, QWidget *parent) {
    auto *label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font());
    label->setAlignment(start());
    return label;
}

// The three columns: id, name (taking the rest) and the chooser's place.
QHBoxLayout *columns(QWidget *row, QWidget *id, QWidget *name, QWidget *last) {
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 16, 6);
    layout->setSpacing(12);
    id->setFixedWidth(idWidth);
    last->setFixedWidth(int(ScreenScaler::instance().w(CategoryPrinterView::chooserWidth)));
    layout->addWidget(id);
    layout->addWidget(name, 1);
    layout->addWidget(last);
    return layout;
}

} // namespace

CategoryPrinterView::CategoryPrinterView(QWidget *parent)
    : QWidget(parent)
    , m_back(new BackNavButton(32, std::nullopt, true, this))
    , m_rows(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_rows)) {
    setObjectName(QStringLiteral("categoryPrinterView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_back->setObjectName(QStringLiteral("linkingBack"));
    column->addWidget(m_back, 0, start());
    QLabel *title = text(localized("main_groups"), AppTypography::body(600).withSize(15), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("linkingHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(QStringLiteral("#linkingHeader { background: #F8FAFC; border-radius: 8px; }"));
    const TextStyle headerStyle = AppTypography::body(700).withSize(15);
    columns(header, text(QStringLiteral("id"), headerStyle, header), text(localized("group_name"), headerStyle, header),
            text(localized("printer_label"), headerStyle, header));
    column->addWidget(header);

    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_rows);
    m_rows->setAutoFillBackground(false); // setWidget fills it with the page colour
    CustomScrollBehavior::apply(scroll);
    column->addWidget(scroll, 1);

    connect(m_back, &BackNavButton::tapped, this, &CategoryPrinterView::backRequested);
}

QComboBox *CategoryPrinterView::chooserFor(std::int64_t categoryId) const {
    return m_rows->findChild<QComboBox *>(QStringLiteral("categoryPrinter%1").arg(categoryId));
}

void CategoryPrinterView::setContent(const std::vector<Category> &categories, const std::vector<Printer> &printers) {
    // Deleted later: the chooser just used may be in a row going now.
    for (QObject *child : m_rows->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->setObjectName(QString());
            widget->hide();
            widget->deleteLater();
        }
    }
    while (QLayoutItem *item = m_rowsLayout->takeAt(0))
        delete item;
    if (categories.empty()) {
        QLabel *none = text(localized("no_groups"), AppTypography::body(500).withSize(16), m_rows);
        none->setObjectName(QStringLiteral("noGroups"));
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(80);
        m_rowsLayout->addWidget(none);
        m_rowsLayout->addStretch(1);
        return;
    }
    const TextStyle style = AppTypography::body(500).withSize(15);
    for (const Category &category : categories) {
        const std::int64_t id = category.id.value_or(0);
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("categoryRow"));
        auto *chooser = new DropdownField(row);
        chooser->setObjectName(QStringLiteral("categoryPrinter%1").arg(id));
        chooser->addItem(localized("none"));
        for (const Printer &printer : printers)
            chooser->addItem(printer.deviceName && !printer.deviceName->isEmpty() ? *printer.deviceName
                                                                                  : QStringLiteral("--"),
                             QVariant::fromValue(printer.id.value_or(0)));
        const int shown = category.printerId ? chooser->findData(QVariant::fromValue(*category.printerId)) : 0;
        chooser->setCurrentIndex(shown < 0 ? 0 : shown);
        const QString name = category.name && !category.name->isEmpty() ? *category.name : QStringLiteral("--");
        columns(row, text(QString::number(id), style, row), text(name, style, row), chooser);
        connect(chooser, &QComboBox::activated, this, [this, chooser, id](int index) {
            const QVariant data = chooser->itemData(index);
            Q_EMIT printerChosen(id, data.isValid() ? std::optional<std::int64_t>(data.value<std::int64_t>())
                                                    : std::nullopt);
        });
        m_rowsLayout->addWidget(row);
        m_rowsLayout->addWidget(PosDesign::horizontalDivider(m_rows));
    }
    m_rowsLayout->addStretch(1);
}

} // namespace tallyra
