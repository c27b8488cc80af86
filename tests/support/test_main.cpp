// The one main() of every test program: a private environment and the one QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

void setIfUnset(const char *name, const QByteArray &value) {
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

// fontconfig leaks a little when it first writes its cache into a fresh folder (the private XDG_CACHE_HOME below),
// once the folder's path is long. Not ours to mend, and the build's test discovery runs each program without the
// test environment's ASAN_OPTIONS: unsuppressed, a deep TMPDIR fails the build.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char **argv) {
    // Discovery runs the program without the test environment and without a display.
    setIfUnset("QT_QPA_PLATFORM", "offscreen");

    // Nothing a test does may reach the real user's data.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tallyra-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A keyring session started by scripts/test keeps its own runtime dir and HOME.
    if (qEnvironmentVariableIsEmpty("TALLYRA_TEST_KEEP_HOME")) {
        qputenv("HOME", root);
        qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    }
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("TMPDIR", root);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("TallyraTests"));
    QApplication::setApplicationName(QStringLiteral("tallyra-tests"));

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
