#include "presentation/pages/main/widgets/orders_table/sync_dialog.h"

#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/circle_choosing_button.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/theme/app_typography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

constexpr PullSyncType individualKinds[] = {PullSyncType::settings, PullSyncType::customers, PullSyncType::products,
                                            PullSyncType::prices, PullSyncType::templates};

const char *labelKey(PullSyncType kind) {
    switch (kind) {
    case PullSyncType::all:
        return "sync_all";
    case PullSyncType::settings:
        return "sync_settings";
    case PullSyncType::customers:
        return "sync_customers";
    case PullSyncType::products:
        return "sync_products";
    case PullSyncType::prices:
        return "sync_prices";
    case PullSyncType::templates:
        return "sync_templates";
    }
    return "sync_all";
}

} // namespace

SyncDialog::SyncDialog(QWidget *parent)
    : QWidget(parent)
    , m_selected(std::begin(individualKinds), std::end(individualKinds)) {
    setObjectName(QStringLiteral("SyncDialog"));
    setFixedWidth(width - 32);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *title = new QLabel(localized("choose_sync_type"), this);
    title->setFont(AppTypography::dialogTitle().font());
    column->addWidget(title);
    auto *hint = new QLabel(localized("sync_multi_select_hint"), this);
    hint->setFont(AppTypography::label(QColor(0x89, 0x89, 0x89)).font());
    hint->setStyleSheet(QStringLiteral("color: #898989;"));
    hint->setWordWrap(true);
    column->addWidget(hint);

    const auto addRow = [this, column](PullSyncType kind) {
        auto *row = new QPushButton(this);
        row->setObjectName(QString::fromLatin1(labelKey(kind)));
        row->setFlat(true);
        row->setFixedHeight(40);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                          "QPushButton:hover { background: #F8FAFC; border-radius: 8px; }"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 0, 8, 0);
        line->setSpacing(10);
        auto *mark = new CircleChoosingButton(false, row);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *label = new QLabel(localized(labelKey(kind)), row);
        label->setFont(AppTypography::body(kind == PullSyncType::all ? 600 : 400).font());
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(mark);
        line->addWidget(label, 1);
        column->addWidget(row);
        m_rows[kind] = row;
        m_marks[kind] = mark;
        connect(row, &QPushButton::clicked, this, [this, kind] { toggle(kind); });
    };
    addRow(PullSyncType::all);
    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E6E6E6;"));
    column->addWidget(divider);
    for (PullSyncType kind : individualKinds)
        addRow(kind);

    m_warning = new QLabel(localized("sync_select_at_least_one"), this);
    m_warning->setObjectName(QStringLiteral("syncWarning"));
    m_warning->setStyleSheet(QStringLiteral("color: #EF233C;"));
    m_warning->setFont(AppTypography::label(QColor::fromRgba(PosDesign::danger)).font());
    column->addWidget(m_warning);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel =
        new LoginButton(localized("cancel_button"),
                        {Qt::white, QColor::fromRgba(PosDesign::primary), QColor::fromRgba(PosDesign::primary)}, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_pull =
        new LoginButton(localized("sync_pull"),
                        {QColor::fromRgba(PosDesign::primary), Qt::white, QColor::fromRgba(PosDesign::primary)}, this);
    m_pull->setObjectName(QStringLiteral("pullButton"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_pull, 1);
    column->addSpacing(8);
    column->addLayout(buttons);
    connect(m_cancel, &LoginButton::tapped, this, &SyncDialog::cancelled);
    connect(m_pull, &LoginButton::tapped, this, [this] {
        if (!m_selected.empty())
            Q_EMIT pullChosen(m_selected);
    });
    render();
}

void SyncDialog::toggle(PullSyncType kind) {
    if (kind == PullSyncType::all) {
        if (PullSyncTypeSelection::isAllIndividualsSelected(m_selected))
            m_selected.clear();
        else
            m_selected = std::set<PullSyncType>(std::begin(individualKinds), std::end(individualKinds));
    } else if (!m_selected.erase(kind)) {
        m_selected.insert(kind);
    }
    render();
}

bool SyncDialog::isRowChecked(PullSyncType kind) const {
    return m_marks.at(kind)->isSelected();
}

bool SyncDialog::isWarningShown() const {
    return !m_warning->isHidden();
}

void SyncDialog::render() {
    for (auto &[kind, mark] : m_marks)
        mark->setSelected(kind == PullSyncType::all ? PullSyncTypeSelection::isAllIndividualsSelected(m_selected)
                                                    : m_selected.count(kind) > 0);
    m_warning->setHidden(!m_selected.empty());
    m_pull->setEnabled(!m_selected.empty());
}

QCoro::Task<std::optional<std::set<PullSyncType>>> SyncDialog::choose(QWidget *context,
                                                                      std::function<void(QDialog *)> opened) {
    auto *content = new SyncDialog;
    AppDialog::Options options;
    options.width = width;
    auto *dialog = new AppDialog(context, content, options);
    auto result = std::make_shared<std::optional<std::set<PullSyncType>>>();
    QObject::connect(content, &SyncDialog::pullChosen, dialog, [dialog, result](std::set<PullSyncType> kinds) {
        *result = std::move(kinds);
        dialog->accept();
    });
    QObject::connect(content, &SyncDialog::cancelled, dialog, &QDialog::reject);
    dialog->open();
    if (opened)
        opened(dialog);
    auto waiting = AppAlerts::untilClosed(dialog);
    co_await std::move(waiting);
    co_return std::optional<std::set<PullSyncType>>(*result);
}

} // namespace tallyra
