// Starts the local server: the register's server API from a store in a data folder, on this machine.
//   tallyra_local_server [--port 8080] [--host 127.0.0.1] [--data <folder>] [--products 2000] [--variations 3]
//                        [--customers 300] [--tables 24] [--pictures-every 10] [--no-token] [--no-compression]
// It prints "listening on <base address>" once it accepts requests, and runs until it is interrupted.
#include "local_server/local_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Written by the signal handler and polled by the loop in main, which may run on different
// threads, so it is atomic rather than a plain bool.
std::atomic<bool> interrupted{false};

// Only sets the flag. Printing, locking or stopping the server here could deadlock, because the
// signal may arrive in the middle of any other call, so main does that work.
void onSignal(int) {
    interrupted = true;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tallyra_local_server"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A server on this machine that speaks the register's API."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free port)."),
                                  QStringLiteral("port"), QStringLiteral("8080"));
    const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Folder of the store (store.json)."),
                                  QStringLiteral("folder"), QStringLiteral("local-server-data"));
    const QCommandLineOption products(QStringLiteral("products"), QStringLiteral("Products of a new store."),
                                      QStringLiteral("count"), QStringLiteral("2000"));
    const QCommandLineOption variations(QStringLiteral("variations"),
                                        QStringLiteral("Variations per product of a new store."),
                                        QStringLiteral("count"), QStringLiteral("3"));
    const QCommandLineOption customers(QStringLiteral("customers"), QStringLiteral("Customers of a new store."),
                                       QStringLiteral("count"), QStringLiteral("300"));
    const QCommandLineOption tables(QStringLiteral("tables"), QStringLiteral("Restaurant tables of a new store."),
                                    QStringLiteral("count"), QStringLiteral("24"));
    const QCommandLineOption pictures(QStringLiteral("pictures-every"),
                                      QStringLiteral("Every n-th product of a new store has a picture (0: none)."),
                                      QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption noToken(QStringLiteral("no-token"), QStringLiteral("Accept calls without a token."));
    const QCommandLineOption noCompression(QStringLiteral("no-compression"), QStringLiteral("Never compress answers."));
    parser.addOptions({port, host, data, products, variations, customers, tables, pictures, noToken, noCompression});
    // Ends the process itself on --help or an unknown option, so neither case gets as far as
    // creating a server or touching the data folder.
    parser.process(app);

    tallyra::localserver::LocalServerOptions options;
    // A relative folder is resolved against the current working directory, so the default lands
    // wherever the program was started.
    options.dataFolder = QDir(parser.value(data)).absolutePath().toStdString();
    options.host = parser.value(host).toStdString();
    // toInt gives 0 for text that is not a number, the same value as an explicit 0. The counts
    // below are read the same way.
    options.port = parser.value(port).toInt();
    options.sample.products = parser.value(products).toInt();
    options.sample.variationsPerProduct = parser.value(variations).toInt();
    options.sample.customers = parser.value(customers).toInt();
    options.sample.tables = parser.value(tables).toInt();
    options.sample.pictureEvery = parser.value(pictures).toInt();
    // The switches are negative and the options positive, hence the negation: with neither switch
    // given, both options are true.
    options.requireToken = !parser.isSet(noToken);
    options.compressAnswers = !parser.isSet(noCompression);

    try {
        tallyra::localserver::LocalServer server(options);
        // Installed before the line is printed, so a script that waits for it can interrupt at
        // once and still get an orderly stop. Until here a signal has its default effect.
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        std::printf("listening on %s (store: %s)\n", server.baseUrl().c_str(), server.storePath().string().c_str());
        // Output to a pipe or file is buffered in full, so without the flush a waiting script
        // would not see the line while the server runs.
        std::fflush(stdout);
        // The main thread runs no Qt event loop; it wakes every 100 ms, so a signal is noticed
        // after about that long at most.
        while (!interrupted)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.stop();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tallyra_local_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
