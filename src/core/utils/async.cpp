#include "core/utils/async.h"

#include <QDebug>

#include <mutex>

namespace tallyra {

namespace {
std::mutex handlerMutex;
SpawnErrorHandler &handlerSlot() {
    static SpawnErrorHandler handler;
    return handler;
}
} // namespace

void setSpawnErrorHandler(SpawnErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    handlerSlot() = std::move(handler);
}

void reportSpawnError(const QString &context, std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    SpawnErrorHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = handlerSlot();
    }
    if (handler)
        handler(context, text);
    else
        qWarning().noquote() << "Unhandled error in" << context << ":" << text;
}

} // namespace tallyra
