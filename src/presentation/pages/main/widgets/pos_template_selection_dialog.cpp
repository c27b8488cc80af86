#include "presentation/pages/main/widgets/pos_template_selection_dialog.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/column_grid.h"
#include "presentation/components/dialog_header.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

constexpr int tileGap = 10;

// One preset: its name centred on at most two lines.
class TemplateTile : public QAbstractButton {
public:
    TemplateTile(const QString &name, QWidget *parent)
        : QAbstractButton(parent) {
        setText(name);
        setCursor(Qt::PointingHandCursor);
        setFont(AppTypography::body(600).font());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        QColor fill = QColor::fromRgba(AppColors::brand);
        fill.setAlphaF(isDown() ? 0.16f : underMouse() ? 0.1f : 0.05f);
        painter.fillPath(path, fill);
        QColor edge = QColor::fromRgba(AppColors::brand);
        edge.setAlphaF(0.35f);
        painter.strokePath(path, QPen(edge, 1));
        painter.setPen(QColor::fromRgba(AppColors::brand));
        painter.setFont(font());
        const QRect textBox = rect().adjusted(10, 4, -10, -4);
        const QFontMetrics metrics(font());
        // Two lines at most: a longer name ends in an ellipsis on the second.
        QString shown = text();
        if (metrics.boundingRect(textBox, Qt::TextWordWrap | Qt::AlignCenter, shown).height() >
            2 * metrics.lineSpacing())
            shown = metrics.elidedText(shown, Qt::ElideRight, 2 * textBox.width() - metrics.averageCharWidth() * 4);
        painter.drawText(textBox, Qt::TextWordWrap | Qt::AlignCenter, shown);
    }
};

} // namespace

PosTemplateSelectionDialog *PosTemplateSelectionDialog::open(QWidget *context, OnSelected onSelected) {
    auto *content = new PosTemplateSelectionDialog(std::move(onSelected));
    const QSize window = AppLayout::windowSize(context);
    content->setMaximumHeight(int(AppLayout::dialogMaxHeight(window)) - 32);
    AppDialog::Options options;
    options.width = std::min(maxWidth, std::max(320, window.width() - 48));
    auto *dialog = new AppDialog(context, content, options);
    connect(content, &PosTemplateSelectionDialog::closeRequested, dialog, &QDialog::reject);
    dialog->open();
    spawn(load(QPointer<PosTemplateSelectionDialog>(content)), QStringLiteral("loading the sale presets"));
    return content;
}

PosTemplateSelectionDialog::PosTemplateSelectionDialog(OnSelected onSelected)
    : m_onSelected(std::move(onSelected)) {
    setObjectName(QStringLiteral("PosTemplateSelectionDialog"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new DialogHeader(localized("select_template"), true, this);
    connect(header, &DialogHeader::closeRequested, this, &PosTemplateSelectionDialog::closeRequested);
    column->addWidget(header);

    auto *body = new QWidget(this);
    m_body = new QStackedLayout(body);
    auto *spinner = new QWidget(body);
    auto *spinnerRow = new QVBoxLayout(spinner);
    spinnerRow->addWidget(new CircularProgress(QColor::fromRgba(AppColors::brand), 3, spinner), 0, Qt::AlignCenter);
    m_body->addWidget(spinner);
    auto *empty = new QLabel(localized("no_templates_available"), body);
    empty->setObjectName(QStringLiteral("noTemplates"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(AppTypography::body().font());
    empty->setStyleSheet(QStringLiteral("color: #898989;"));
    empty->setMinimumHeight(80);
    m_body->addWidget(empty);
    auto *scroll = new QScrollArea(body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tiles = new ColumnGrid({[](double) { return 2; },
                              [](double cellWidth) { return int(std::lround(cellWidth / tileAspect)); }, tileGap, 0});
    m_tiles->setObjectName(QStringLiteral("templateTiles"));
    scroll->setObjectName(QStringLiteral("templateScroll"));
    scroll->setStyleSheet(
        QStringLiteral("#templateScroll, #templateScroll > QWidget, #templateTiles { background: transparent; }"));
    scroll->setWidget(m_tiles);
    m_scroll = scroll;
    m_body->addWidget(scroll);
    column->addWidget(body, 1);
}

QCoro::Task<void> PosTemplateSelectionDialog::load(QPointer<PosTemplateSelectionDialog> dialog) {
    std::vector<PosTemplate> templates;
    try {
        auto reading = AppHelpers::getPosTemplates();
        templates = co_await std::move(reading);
    } catch (const std::exception &e) {
        // The spinner stays; the dialog can still be closed.
        qWarning().noquote() << "The sale presets could not be read:" << e.what();
        co_return;
    }
    if (dialog)
        dialog->showTemplates(std::move(templates));
}

void PosTemplateSelectionDialog::showTemplates(std::vector<PosTemplate> templates) {
    m_templates = std::move(templates);
    m_loading = false;
    if (m_templates.empty()) {
        m_body->setCurrentIndex(1);
        return;
    }
    const QString language = Localization::instance().locale();
    for (std::size_t i = 0; i < m_templates.size(); ++i) {
        const PosTemplate &preset = m_templates[i];
        auto *tile = new TemplateTile(preset.localizedName(language), m_tiles);
        tile->setObjectName(QStringLiteral("template_%1").arg(preset.id.value_or(0)));
        connect(tile, &QAbstractButton::clicked, this, [this, i] {
            const PosTemplate chosen = m_templates[i];
            if (m_onSelected)
                m_onSelected(chosen);
            Q_EMIT closeRequested();
        });
        m_tiles->addCell(tile);
    }
    // As tall as the tiles, up to the dialog's limit; beyond it they scroll.
    m_scroll->setMinimumHeight(std::min(m_tiles->heightForWidth(width()), maximumHeight() - 80));
    m_body->setCurrentIndex(2);
}

} // namespace tallyra
