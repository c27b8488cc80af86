// Reads a repair password from standard input (one line) and prints the "repair_password_hash" line for the
// deployment file. The password itself is never printed.
#include "core/utils/password_hash.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

int main(int argc, char **argv) {
    int iterations = tallyra::PasswordHash::defaultIterations;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
            iterations = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--iterations N] < password\n", argv[0]);
            return 2;
        }
    }
    std::string line;
    std::getline(std::cin, line);
    // The register compares the entered text without surrounding blanks, so the stored one has none either.
    const QString password = QString::fromUtf8(line).trimmed();
    if (password.isEmpty()) {
        std::fprintf(stderr, "no password on standard input\n");
        return 1;
    }
    try {
        const auto hash = tallyra::PasswordHash::derive(password, iterations);
        std::printf("\"repair_password_hash\": \"%s\"\n", hash.toText().toStdString().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
