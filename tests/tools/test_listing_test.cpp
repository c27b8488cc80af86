// The build lists every test program's tests right after linking it, outside the test environment: under any
// TMPDIR, a listing that fails (a leak report at exit, a start that needs a display) stops the build.
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

struct Listing {
    QFileInfo program;
    int length = 0;
    std::unique_ptr<QProcess> process;
    bool ended = false;
    QString output;
};

} // namespace

TEST(TestListingTest, everyTestProgramListsItsTestsWhateverTheLengthOfTmpdir) {
    QTemporaryDir root(QStringLiteral("/tmp/tallyra-listing-XXXXXX"));
    ASSERT_TRUE(root.isValid());
    const QFileInfoList programs = QDir(QStringLiteral(TALLYRA_BUILD_DIR "/tests"))
                                       .entryInfoList({QStringLiteral("tests_*")}, QDir::Files | QDir::Executable);
    ASSERT_GE(programs.size(), 5);

    // An ordinary TMPDIR; the shortest under which fontconfig's leak once failed every listing; one far past it.
    std::vector<Listing> listings;
    for (const int length : {40, 66, 200})
        for (const QFileInfo &program : programs)
            listings.push_back({program, length, nullptr, false, {}});

    // Side by side: a start of a sanitized program costs one to three seconds of processor time (its leak check at
    // exit included), which one after another did not fit a test's time on a busy two-core machine. Four at a time
    // take their share of such a machine; more would only crowd its memory (a listing takes up to 400 MB).
    const int atOnce = 4;
    QEventLoop loop;
    std::size_t next = 0;
    int running = 0;
    std::function<void()> startMore = [&] {
        while (running < atOnce && next < listings.size()) {
            Listing &listing = listings[next++];
            listing.process = std::make_unique<QProcess>();
            QProcess &process = *listing.process;
            process.setProcessEnvironment(discoveryEnvironment(deepFolder(root.path(), listing.length)));
            process.setProcessChannelMode(QProcess::MergedChannels);
            const auto ended = [&listing, &running, &startMore, &loop, &listings, &next] {
                if (listing.ended)
                    return;
                listing.ended = true;
                listing.output = QString::fromUtf8(listing.process->readAll());
                --running;
                startMore();
                if (running == 0 && next == listings.size())
                    loop.quit();
            };
            QObject::connect(&process, &QProcess::finished, &loop, ended);
            QObject::connect(&process, &QProcess::errorOccurred, &loop, [ended](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    ended();
            });
            ++running;
            process.start(listing.program.filePath(), {QStringLiteral("--gtest_list_tests")});
        }
    };
    QTimer::singleShot(0, &loop, startMore);
    // Far beyond what the listings take, and within the test's own time-out, so a listing that hangs is named.
    QTimer::singleShot(std::chrono::minutes(8), &loop, &QEventLoop::quit);
    loop.exec();

    for (Listing &listing : listings) {
        SCOPED_TRACE(listing.program.fileName().toStdString() + " under a TMPDIR of " + std::to_string(listing.length) +
                     " characters");
        ASSERT_TRUE(listing.ended) << "still listing";
        EXPECT_NE(listing.process->error(), QProcess::FailedToStart) << "not started";
        EXPECT_EQ(listing.process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(listing.process->exitCode(), 0) << listing.output.right(2000).toStdString();
        EXPECT_FALSE(listing.output.contains(QStringLiteral("Sanitizer"))) << listing.output.right(2000).toStdString();
    }
}
