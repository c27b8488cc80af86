#pragma once

#include <QDebug>
#include <QString>

#include <exception>

// What the parts of PrintService write to the console, and the text of a failure they report.
namespace tallyra::print_log {

inline void diagnostic(const QString &line) {
    qDebug().noquote() << line;
}

inline QString errorText(const std::exception &e) {
    return QString::fromUtf8(e.what());
}

} // namespace tallyra::print_log
