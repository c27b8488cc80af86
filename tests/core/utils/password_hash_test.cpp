/*
 * Checks the text form of a salted password hash and the command-line tool that prints one. The
 * tests derive a hash, write it as text, parse that text back and match passwords against the
 * result. The tool runs as a separate process, and its output goes through the same parser, so the
 * two have to agree on the format.
 */
#include "core/utils/password_hash.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace tallyra;

namespace {

// The lowest count derive() accepts: the expected text below shows it as 100000, and one less
// throws in the refusal test.
constexpr int fewest = PasswordHash::minimumIterations;

TEST(PasswordHashTest, derivesPbkdf2HmacSha256OfTheUtf8Password) {
    // Reference key computed independently for this salt and 100,000 iterations.
    const PasswordHash hash = PasswordHash::derive(QStringLiteral("كلمة سر"), QByteArray("0123456789abcdef"), fewest);
    EXPECT_EQ(hash.toText(), QStringLiteral("pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2RlZg==$"
                                            "VQqjihoujGqcBaJwC+i6uu8YuDWEE93Tkyv0W3XvcXw="));
    EXPECT_TRUE(hash.matches(QStringLiteral("كلمة سر")));
    // A trailing space makes a different password, so matches() must not trim what it is given.
    EXPECT_FALSE(hash.matches(QStringLiteral("كلمة سر ")));
    EXPECT_FALSE(hash.matches(QString()));
}

TEST(PasswordHashTest, freshHashesAreSaltedAndReadBack) {
    const PasswordHash first = PasswordHash::derive(QStringLiteral("open sesame"), fewest);
    const PasswordHash second = PasswordHash::derive(QStringLiteral("open sesame"), fewest);
    EXPECT_NE(first.salt(), second.salt());
    EXPECT_NE(first.toText(), second.toText());
    EXPECT_FALSE(first.toText().contains(QStringLiteral("sesame")));

    // Blanks and a line break around the text are tolerated, and writing the parsed hash again
    // gives the text without them.
    const PasswordHash read = PasswordHash::parse(QStringLiteral("  ") + first.toText() + QStringLiteral("\n"));
    EXPECT_EQ(read.toText(), first.toText());
    EXPECT_TRUE(read.matches(QStringLiteral("open sesame")));
    EXPECT_FALSE(read.matches(QStringLiteral("Open sesame")));
    EXPECT_EQ(PasswordHash::derive(QStringLiteral("x")).iterations(), PasswordHash::defaultIterations);
}

TEST(PasswordHashTest, refusesTextThatIsNotAStrongEnoughHash) {
    const QString key = QStringLiteral("VQqjihoujGqcBaJwC+i6uu8YuDWEE93Tkyv0W3XvcXw=");
    // Each text but the first two spoils one part of an otherwise well-formed hash: the scheme,
    // the count (99999 is one too few), the salt, the key, or the number of fields.
    for (const QString &text :
         {QStringLiteral("open sesame"), QString(),
          QStringLiteral("pbkdf2-sha1$100000$MDEyMzQ1Njc4OWFiY2RlZg==$") + key,
          QStringLiteral("pbkdf2-sha256$99999$MDEyMzQ1Njc4OWFiY2RlZg==$") + key,
          QStringLiteral("pbkdf2-sha256$lots$MDEyMzQ1Njc4OWFiY2RlZg==$") + key,
          QStringLiteral("pbkdf2-sha256$100000$not base64!$") + key,
          QStringLiteral("pbkdf2-sha256$100000$MDEy$") + key, // salt too short
          QStringLiteral("pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2RlZg==$MDEy"),
          QStringLiteral("pbkdf2-sha256$100000$MDEyMzQ1Njc4OWFiY2RlZg==$") + key + QStringLiteral("$x")})
        EXPECT_THROW(PasswordHash::parse(text), PasswordHashError) << text.toStdString();
    EXPECT_THROW(PasswordHash::derive(QStringLiteral("x"), fewest - 1), PasswordHashError);
}

// The command-line tool an IT person runs to make the deployment line.
TEST(PasswordHashTest, theHashToolPrintsADeploymentLineForThePasswordOnItsInput) {
    QProcess tool;
    tool.start(QStringLiteral(TALLYRA_HASH_REPAIR_PASSWORD),
               {QStringLiteral("--iterations"), QStringLiteral("100000")});
    ASSERT_TRUE(tool.waitForStarted());
    tool.write("  Sup3r secret \r\n");
    // Ends the tool's input, so a read up to the end of the stream can return.
    tool.closeWriteChannel();
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const QString line = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    EXPECT_FALSE(line.contains(QStringLiteral("Sup3r")));
    const QString prefix = QStringLiteral("\"repair_password_hash\": \"");
    ASSERT_TRUE(line.startsWith(prefix) && line.endsWith(QLatin1Char('"'))) << line.toStdString();
    // Cuts off the prefix and the closing quote, which the assertion above has made sure are
    // there.
    const PasswordHash hash = PasswordHash::parse(line.mid(prefix.size()).chopped(1));
    // The blanks and the line ending around the input are dropped, while the space inside the
    // password stays.
    EXPECT_TRUE(hash.matches(QStringLiteral("Sup3r secret")));

    QProcess empty;
    empty.start(QStringLiteral(TALLYRA_HASH_REPAIR_PASSWORD));
    ASSERT_TRUE(empty.waitForStarted());
    empty.write("   \n");
    empty.closeWriteChannel();
    ASSERT_TRUE(empty.waitForFinished(60000));
    EXPECT_NE(empty.exitCode(), 0);
    EXPECT_TRUE(empty.readAllStandardOutput().isEmpty());
}

} // namespace
