#pragma once

// What the helper programs the kill tests start have in common. For programs that link the whole app only.

#include "DB/config_db.h"
#include "core/di/dependencies.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <optional>

namespace tallyra::test {

// One line for the test, out at once: a kill may follow.
inline void say(const char *line) {
    std::puts(line);
    std::fflush(stdout);
}

// The round's work ended with `line`; the program ends with 0.
inline void endRound(const char *line) {
    say(line);
    QCoreApplication::exit(0);
}

// The round's work broke down: "failed: <what>", which the tests look for, and exit code 1.
inline void failRound(const std::exception &error) {
    std::printf("failed: %s\n", error.what());
    std::fflush(stdout);
    QCoreApplication::exit(1);
}

// False, after printing `usage`, when the program got another number of arguments.
inline bool hasArguments(int argc, int count, const char *usage) {
    if (argc == count + 1)
        return true;
    std::fprintf(stderr, "usage: %s\n", usage);
    return false;
}

// The lines of the round's file at `path`; none, after saying why (`missing` when it holds fewer than `atLeast`).
inline std::optional<QStringList> roundFileLines(const char *path, int atLeast, const char *missing) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        say("failed: the round's file cannot be read");
        return std::nullopt;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < atLeast) {
        say(missing);
        return std::nullopt;
    }
    return lines;
}

// The register's database in `folder`, with no older installation to copy from.
inline void useApplicationSupportFolder(const QString &folder) {
    ConfigDB::setApplicationSupportFolder(folder);
    ConfigDB::setLegacyFolder(folder + QStringLiteral("/no-legacy"));
}

// The sources the application is wired with, against `server` signed in with `token`, pictures kept in `folder`.
inline DependencySources serverSources(const QString &folder, const QString &server, const QString &token) {
    DependencySources sources;
    sources.deployment.setServerBaseUrl(server);
    sources.token = [token] { return token; };
    sources.deviceId = [] { return QStringLiteral("dev-kill"); };
    sources.productImageFolder = folder + QStringLiteral("/product_images");
    return sources;
}

} // namespace tallyra::test
