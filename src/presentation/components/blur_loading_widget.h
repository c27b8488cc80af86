#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

namespace tallyra {

class CircularProgress;

// While busy, covers its parent and takes every input; once busy for a tenth of a second, what lies below shows
// blurred slightly, washed white at 50 % and a black spinner turns in the middle. The picture is taken once when
// the veil is due (and again when the parent is resized) and blurred off the GUI thread, the screen staying as it
// was meanwhile; the spinner's frames only copy it. Idle it is an empty, invisible box that lets every input
// through.
class BlurLoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit BlurLoadingWidget(QWidget *parent);

    void setBusy(bool busy);
    // The same, veiled and painted at once when it turns busy: for work that then holds the GUI thread.
    void setBusyNow(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Picture {
        QImage image;
        bool opaque = false;
    };
    static Picture finished(QImage reduced, QSize pixels, qreal ratio);
    static QCoro::Task<void> finishOffThread(QPointer<BlurLoadingWidget> cover, int turn, QImage reduced, QSize pixels,
                                             qreal ratio);
    // Takes the picture of the parent; `finishHere` blurs it at once rather than on a pool thread.
    void cover(bool finishHere);
    // Over the whole parent, on top, taking every input.
    void place();
    void takeDown();
    void showPicture(Picture picture);

    bool m_busy = false;
    // The picture below has been taken for this busy spell.
    bool m_veiled = false;
    int m_pictureTurn = 0;
    QImage m_below;
    CircularProgress *m_spinner;
};

} // namespace tallyra
