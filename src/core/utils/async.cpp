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
    SpawnErrorHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = handlerSlot();
    }
    const auto deliver = [&](const QString &text) {
        if (handler)
            handler(context, text);
        else
            qWarning().noquote() << "Unhandled error in" << context << ":" << text;
    };
    // The handler runs inside the catch, so it can still look at the error itself (its type, for the crash log).
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        deliver(QString::fromUtf8(e.what()));
    } catch (...) {
        deliver(QStringLiteral("unknown error"));
    }
}

} // namespace tallyra
