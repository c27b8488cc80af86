// The floor of the start-up benchmark: the smallest Qt Widgets program that shows one empty window. It prints
// "shown" once the window is on screen and ends.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
protected:
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        std::printf("shown\n");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Window window;
    window.resize(1366, 768);
    window.show();
    return QApplication::exec();
}
