#pragma once

#include <QDir>
#include <QString>

namespace tallyra::test {

// Where tests leave pictures for people to look at: test-artifacts/ in the build folder.
inline QString testArtifactPath(const QString &name) {
    const QString folder = QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

} // namespace tallyra::test
