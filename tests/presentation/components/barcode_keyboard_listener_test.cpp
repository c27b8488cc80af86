#include "presentation/components/barcode_keyboard_listener.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace tallyra;

namespace {

// A window with a field, and a listener that writes down each code with the widget its Enter went to.
struct ScannerWindow {
    QWidget window;
    QLineEdit *field = new QLineEdit;
    BarcodeKeyboardListener listener{[] { return true; }};
    std::vector<std::pair<QString, QWidget *>> codes;

    ScannerWindow() {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(field);
        QObject::connect(&listener, &BarcodeKeyboardListener::scanned,
                         [this](const QString &code, QWidget *receiver) { codes.emplace_back(code, receiver); });
        window.show();
    }
    void scan(QWidget *to, const QString &code) {
        for (const QChar c : code)
            QTest::keyClick(to, c.toLatin1());
        QTest::keyClick(to, Qt::Key_Return);
    }
};

} // namespace

TEST(BarcodeKeyboardListenerTest, aKeyPassedUpToTheWindowCountsOnce) {
    ScannerWindow scanner;
    // The field's read-only keys go on to the window: each character is still heard once.
    scanner.field->setReadOnly(true);
    scanner.scan(scanner.field, QStringLiteral("628000000221"));
    ASSERT_EQ(scanner.codes.size(), 1u);
    EXPECT_EQ(scanner.codes[0].first, QStringLiteral("628000000221"));
}

TEST(BarcodeKeyboardListenerTest, keysToTheWindowAfterAFieldLostTheFocusAreHeard) {
    ScannerWindow scanner;
    scanner.scan(scanner.field, QStringLiteral("111111"));
    // The focus is gone, as when the field is closed: the scanner's keys now go to the window itself, often at
    // the address the last key had.
    scanner.scan(&scanner.window, QStringLiteral("628000000222"));
    scanner.scan(&scanner.window, QStringLiteral("628000000223"));
    ASSERT_EQ(scanner.codes.size(), 3u);
    EXPECT_EQ(scanner.codes[1].first, QStringLiteral("628000000222"));
    EXPECT_EQ(scanner.codes[1].second, &scanner.window);
    EXPECT_EQ(scanner.codes[2].first, QStringLiteral("628000000223"));
}
