#pragma once

#include <QImage>
#include <QWidget>

namespace tallyra {

class CircularProgress;

// While busy, covers its parent: what lies below is blurred slightly, washed white at 50 % and a black spinner
// turns in the middle. Idle it is an empty, invisible box that lets every input through.
class BlurLoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit BlurLoadingWidget(QWidget *parent);

    void setBusy(bool busy);
    // The same, painted at once when it turns busy: for work that then holds the GUI thread.
    void setBusyNow(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void cover();

    bool m_busy = false;
    QImage m_below;
    CircularProgress *m_spinner;
};

} // namespace tallyra
