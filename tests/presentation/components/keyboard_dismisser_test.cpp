/*
 * Checks when a tap or a pan takes the keyboard focus from a text field. The pan rule is tested as
 * a plain function on a table of movements, the tap rule in a real window where KeyboardDismisser
 * wraps a page with a field, a button and blank space. The fixture's constructor leaves the field
 * focused, and the window test starts from there.
 */
#include "presentation/components/keyboard_dismisser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tallyra;

TEST(GestureTypeTest, namesAllThirtySevenMembers) {
    const auto all = allGestureTypes();
    EXPECT_EQ(all.size(), 37);
    EXPECT_EQ(toString(GestureType::onTap), QStringLiteral("GestureType.onTap"));
    EXPECT_EQ(toString(all.last()), QStringLiteral("GestureType.onPanUpdateLeftDirection"));
}

TEST(KeyboardDismisserTest, directionalPanRule) {
    struct Case {
        QList<GestureType> gestures;
        double dx, dy;
        bool unfocuses;
    };
    const QList<GestureType> down{GestureType::onPanUpdateDownDirection};
    const QList<GestureType> left{GestureType::onPanUpdateLeftDirection};
    const QList<GestureType> upRight{GestureType::onPanUpdateUpDirection, GestureType::onPanUpdateRightDirection};
    // The listed direction has to be the larger part of the movement: left passes at (-6, 5) and
    // fails at the tie (-5, 5). Of two listed directions one is enough, so (5, 1) passes as right.
    // Positive dy points down.
    for (const Case &c :
         {Case{down, 0, 5, true}, Case{down, 0, -5, false}, Case{down, 6, 5, false}, Case{left, -6, 5, true},
          Case{left, -5, 5, false}, Case{upRight, 1, -5, true}, Case{upRight, 5, 1, true}, Case{upRight, -5, 1, false},
          Case{{GestureType::onTap}, 0, 9, false}})
        EXPECT_EQ(panUpdateUnfocuses(c.gestures, c.dx, c.dy), c.unfocuses) << c.dx << "," << c.dy;
}

class KeyboardDismisserPageTest : public ::testing::Test {
protected:
    KeyboardDismisserPageTest() {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        field = new QLineEdit(page);
        button = new QPushButton(QStringLiteral("Go"), page);
        empty = new QWidget(page);
        empty->setMinimumSize(200, 200);
        column->addWidget(field);
        column->addWidget(button);
        column->addWidget(empty);
        dismisser = new KeyboardDismisser(page, {GestureType::onTap}, &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(dismisser);
        window.show();
        // A widget gets the focus only in an active window, hence the wait and the activation
        // before setFocus().
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        field->setFocus();
        EXPECT_TRUE(field->hasFocus());
    }

    QWidget window;
    KeyboardDismisser *dismisser;
    QLineEdit *field;
    QPushButton *button;
    QWidget *empty;
};

TEST_F(KeyboardDismisserPageTest, aTapOnEmptySpaceUnfocusesButTapsOnControlsAndSwipesDoNot) {
    QTest::mouseClick(button, Qt::LeftButton);
    // Platforms differ on whether a click focuses a button, so either holder will do; the focus
    // just must not be lost.
    EXPECT_TRUE(field->hasFocus() || button->hasFocus()) << "a button takes its own tap";
    field->setFocus();

    // A swipe over the page.
    QTest::mousePress(empty, Qt::LeftButton, {}, QPoint(20, 20));
    // The 100 px between press and release make this a swipe, which the onTap gesture must not
    // answer.
    QTest::mouseMove(empty, QPoint(20, 120));
    QTest::mouseRelease(empty, Qt::LeftButton, {}, QPoint(20, 120));
    EXPECT_TRUE(field->hasFocus());

    QTest::mouseClick(empty, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}
