// Every screen key the code uses has a text in both translation files.
#include "core/network/payment_terminal_connection.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_collision_repair_service.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

using namespace tallyra;

namespace {

// The keys of the call forms the code looks texts up with.
QSet<QString> keysUsedInCode() {
    // Only a key written as a literal right after the opening bracket is matched, with no space or
    // line break between. Keys passed on as values escape this pattern and are added by name
    // further down.
    static const QRegularExpression lookups(QStringLiteral(
        R"re((?:localized\(|getTranslation\(QStringLiteral\(|translate\(QStringLiteral\()"([a-zA-Z0-9_]+)")re"));
    QSet<QString> keys;
    QDirIterator files(QStringLiteral(TALLYRA_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A file that does not open is passed over without a failure; the lower bound on the
        // number of keys in the test guards against a scan that found too little.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = lookups.globalMatch(text); match.hasNext();)
            keys.insert(match.next().captured(1));
    }
    // Message keys handed to screens as values.
    for (const QString &key :
         {InvoiceCollisionRepairService::missingUserSettings, InvoiceCollisionRepairService::needLoginCount,
          InvoiceCollisionRepairService::noneFound, InvoiceCollisionRepairService::passwordWrong,
          InvoiceCollisionRepairService::failed, FiscalYearSyncService::changeBlockedPendingKey,
          FiscalYearSyncService::inventoryClosedKey, FiscalYearSyncService::notFoundKey})
        keys.insert(key);
    for (const QString &key : PaymentTerminalMessages::all())
        keys.insert(key);
    return keys;
}

// When the file is missing the EXPECT lets the function go on, and the empty object it returns
// makes the test report the keys as having no text.
QJsonObject translations(const char *locale) {
    QFile file(QStringLiteral(TALLYRA_SOURCE_DIR "/assets/translations/%1.json").arg(QLatin1String(locale)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << locale;
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

TEST(TranslationKeysTest, everyKeyTheCodeUsesHasATextInBothLanguages) {
    const QSet<QString> used = keysUsedInCode();
    ASSERT_GT(used.size(), 30) << "the scan found the lookups";
    for (const char *locale : {"ar", "en"}) {
        const QJsonObject texts = translations(locale);
        for (const QString &key : used) {
            const QJsonValue value = texts.value(key);
            // A key that is absent gives an undefined value, which is not a string, so it fails
            // here just as a blank text does.
            EXPECT_TRUE(value.isString() && !value.toString().trimmed().isEmpty())
                << locale << ".json has no text for \"" << key.toStdString() << "\"";
        }
    }
    // QJsonObject gives its keys sorted, so their order in the files does not matter. This also
    // finds a key that only one file has and the code never looks up.
    EXPECT_EQ(translations("ar").keys(), translations("en").keys()) << "both files hold the same keys";
}
