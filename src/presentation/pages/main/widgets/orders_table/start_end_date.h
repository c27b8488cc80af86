#pragma once

#include <QAbstractButton>
#include <QDateTime>

#include <optional>

namespace tallyra {

class ProviderContainer;

// The date range control of the invoices page: a calendar icon and "from <start> — to <end>" in
// "dd/MM/yyyy HH:mm", one line read left to right in both languages. An absent end shows as today 00:00 or
// 23:59 (the text only). It shows the range of orderTableProvider; a tap opens the filter screen, whose "save"
// stores the range there.
class StartEndDate : public QAbstractButton {
    Q_OBJECT
public:
    StartEndDate(ProviderContainer &container, QWidget *parent = nullptr);

    void setRange(std::optional<QDateTime> start, std::optional<QDateTime> end);
    // The text shown (before any cut).
    static QString rangeText(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The filter screen was opened in this dialog.
    void pickerOpened(QWidget *dialog);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPicker();

    ProviderContainer &m_container;
};

} // namespace tallyra
