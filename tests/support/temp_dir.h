#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>

namespace tallyra::test {

// A test that works in a fresh folder of its own, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    QString tempPath(const QString &name = {}) const { return name.isEmpty() ? m_dir.path() : m_dir.filePath(name); }
    std::filesystem::path tempFsPath(const QString &name = {}) const {
        return std::filesystem::path(tempPath(name).toStdU16String());
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tallyra::test
