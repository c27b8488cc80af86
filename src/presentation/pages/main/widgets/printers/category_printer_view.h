#pragma once

#include "models/data/category.h"
#include "models/data/printer.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QComboBox;
class QVBoxLayout;

namespace tallyra {

class BackNavButton;

// Where each main category's kitchen tickets print: one row per main category with its id, its name and a
// chooser of "none" or one of the printers. Choosing is only reported; the screen stores it at once.
class CategoryPrinterView : public QWidget {
    Q_OBJECT
public:
    static constexpr int chooserWidth = 300;

    explicit CategoryPrinterView(QWidget *parent = nullptr);

    void setContent(const std::vector<Category> &categories, const std::vector<Printer> &printers);
    BackNavButton *backButton() const { return m_back; }
    // The chooser of a main category, null when it is not listed.
    QComboBox *chooserFor(std::int64_t categoryId) const;

Q_SIGNALS:
    void backRequested();
    void printerChosen(std::int64_t categoryId, std::optional<std::int64_t> printerId);

private:
    BackNavButton *m_back;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
};

} // namespace tallyra
