#pragma once

#include "models/data/pos_template.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;
class QStackedLayout;

namespace tallyra {

class ColumnGrid;

// The sale presets to choose from: a spinner while the active presets load, "no_templates_available" when there
// are none, else two columns of tiles, each with the preset's name in the screen's language. A tap hands the preset
// to `onSelected` and closes the dialog; the close button closes it without a choice. At most 560 wide.
class PosTemplateSelectionDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 560;
    // A tile's width over its height.
    static constexpr double tileAspect = 2.8;

    using OnSelected = std::function<void(const PosTemplate &)>;

    // Opens the dialog over the window of `context`.
    static PosTemplateSelectionDialog *open(QWidget *context, OnSelected onSelected);

    bool isLoading() const { return m_loading; }
    const std::vector<PosTemplate> &templates() const { return m_templates; }

Q_SIGNALS:
    void closeRequested();

private:
    explicit PosTemplateSelectionDialog(OnSelected onSelected);
    static QCoro::Task<void> load(QPointer<PosTemplateSelectionDialog> dialog);
    void showTemplates(std::vector<PosTemplate> templates);

    OnSelected m_onSelected;
    std::vector<PosTemplate> m_templates;
    bool m_loading = true;
    QStackedLayout *m_body;
    ColumnGrid *m_tiles;
    QScrollArea *m_scroll;
};

} // namespace tallyra
