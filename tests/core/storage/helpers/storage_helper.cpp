// A child process for the storage tests.
//   write-bags <folder>                  rewrites the bags in a loop, printing "writing <generation>" before each write
//                                        and "wrote <generation>" after it
//   set-token <folder> <service> <token> <timeout-ms> [--silent-secret-service]
//                                        signs in through the system's secret store and prints "stored" or
//                                        "error: <message>"; with the option it first takes the Secret Service
//                                        name on the session bus and never answers, like a store stuck on a
//                                        prompt.
#include "core/storage/key_value_store.h"
#include "core/storage/keychain_secret_store.h"
#include "core/storage/local_storage.h"
#include "support/fork_rounds.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusVirtualObject>
#include <QTimer>

#include <cstdio>
#include <string>

using namespace tallyra;

namespace {

class SilentSecretService final : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

// Twenty bags of about 17 KB, every text carrying the generation, so a reader can tell a mixed file.
std::vector<std::string> bagTexts(long generation) {
    static const std::string lines = [] {
        Json list = Json::array();
        for (int line = 0; line < 50; ++line)
            list.push_back(Json{{"productId", line}, {"note", std::string(300, char('a' + line % 26))}});
        return dumpJson(list);
    }();
    std::vector<std::string> texts;
    for (int bag = 0; bag < 20; ++bag)
        texts.push_back("{\"index\":" + std::to_string(bag) + ",\"generation\":" + std::to_string(generation) +
                        ",\"bag_products\":" + lines + "}");
    return texts;
}

int writeBags(const QString &folder) {
    KeyValueStore store(folder);
    long generation = 0;
    if (const auto stored = store.getStringList(PreferenceKeys::bags); stored && !stored->empty())
        generation = parseJson(stored->front()).at("generation").get<long>();
    for (;;) {
        ++generation;
        auto texts = bagTexts(generation);
        std::printf("writing %ld\n", generation);
        std::fflush(stdout);
        store.setStringList(PreferenceKeys::bags, std::move(texts));
        store.flush();
        std::printf("wrote %ld\n", generation);
        std::fflush(stdout);
    }
}

QCoro::Task<void> setToken(QString folder, QString service, QString token, int timeoutMs) {
    LocalStorage storage;
    auto secrets = std::make_shared<KeychainSecretStore>(service, std::chrono::milliseconds(timeoutMs));
    auto opening = storage.open(std::make_shared<KeyValueStore>(folder), secrets);
    co_await std::move(opening);
    try {
        auto storing = storage.setToken(token);
        co_await std::move(storing);
        std::printf("stored\n");
    } catch (const SecretStoreError &e) {
        std::printf("error: %s\ntoken after failure: '%s'\n", e.what(), storage.getToken().toUtf8().constData());
    }
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

} // namespace

int run(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("write-bags"))
        return writeBags(args[2]);
    if (args.size() >= 6 && args[1] == QLatin1String("set-token")) {
        SilentSecretService silent;
        if (args.contains(QStringLiteral("--silent-secret-service"))) {
            auto bus = QDBusConnection::sessionBus();
            if (!bus.registerService(QStringLiteral("org.freedesktop.secrets")) ||
                !bus.registerVirtualObject(QStringLiteral("/"), &silent, QDBusConnection::SubPath)) {
                std::printf("setup failed: %s\n", bus.lastError().message().toUtf8().constData());
                return 2;
            }
        }
        QTimer::singleShot(0, [&] { setToken(args[2], args[3], args[4], args[5].toInt()); });
        return app.exec();
    }
    std::fprintf(stderr, "usage: see the top of storage_helper.cpp\n");
    return 2;
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}
