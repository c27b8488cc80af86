// The build lists every test program's tests right after linking it, outside the test environment: under any
// TMPDIR, a listing that fails (a leak report at exit, a start that needs a display) stops the build.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace {

// A folder whose path is exactly `length` characters long, below `root`.
QString deepFolder(const QString &root, int length) {
    QString path = root;
    while (path.size() < length) {
        const int left = length - int(path.size()) - 1;
        path += QLatin1Char('/') + QString(left > 200 ? 100 : left, QLatin1Char('y'));
    }
    QDir().mkpath(path);
    return path;
}

// The environment a build step runs the program in: none of what ctest or the keyring wrapper adds.
QProcessEnvironment discoveryEnvironment(const QString &tmpdir) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), tmpdir);
    env.insert(QStringLiteral("TMPDIR"), tmpdir);
    return env;
}

} // namespace

TEST(TestListingTest, everyTestProgramListsItsTestsWhateverTheLengthOfTmpdir) {
    QTemporaryDir root(QStringLiteral("/tmp/tallyra-listing-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QFileInfoList programs = QDir(QStringLiteral(TALLYRA_BUILD_DIR "/tests"))
                                       .entryInfoList({QStringLiteral("tests_*")}, QDir::Files | QDir::Executable);
    ASSERT_GE(programs.size(), 5);

    for (const int length : {40, 66, 80, 110, 200}) {
        const QString tmpdir = deepFolder(root.path(), length);
        for (const QFileInfo &program : programs) {
            SCOPED_TRACE(program.fileName().toStdString() + " under a TMPDIR of " + std::to_string(length) +
                         " characters");
            QProcess listing;
            listing.setProcessEnvironment(discoveryEnvironment(tmpdir));
            listing.setProcessChannelMode(QProcess::MergedChannels);
            listing.start(program.filePath(), {QStringLiteral("--gtest_list_tests")});
            ASSERT_TRUE(listing.waitForFinished(60000));
            const QString output = QString::fromUtf8(listing.readAll());
            EXPECT_EQ(listing.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(listing.exitCode(), 0) << output.right(2000).toStdString();
            EXPECT_FALSE(output.contains(QStringLiteral("Sanitizer"))) << output.right(2000).toStdString();
        }
    }
}
