#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace tallyra {

// The crash log as IT reads it on the register: its path and size, then the whole text, with a way to clear it.
class CrashLogViewer {
public:
    // "1.50 KB" for 1536 bytes.
    static QString sizeText(qint64 bytes);
    // Opens the viewer over `context`'s window, or says by a snack bar that there is no log or that it cannot be
    // read. Returns the open dialog, or null.
    static QDialog *open(QWidget *context);
};

} // namespace tallyra
