#pragma once

#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/app_locale.h"
#include "core/storage/localization.h"
#include "presentation/components/animation_button_effect.h"
#include "presentation/components/app_toast.h"
#include "presentation/theme/app_theme.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace tallyra::test {

// Waits until no press effect under the widget runs; false when one still does after the usual limit. The effects
// are asked for again on every turn: the page deletes and makes controls meanwhile (a grid recycles its tiles).
inline bool pressEffectsRest(QWidget &widget) {
    return processEventsUntil([&widget] {
        const auto effects = widget.findChildren<AnimationButtonEffect *>();
        return std::none_of(effects.begin(), effects.end(),
                            [](const AnimationButtonEffect *effect) { return effect->isAnimating(); });
    });
}

// A screen test: the shipped assets and fonts, the application's theme and a locale with its direction, over
// the fixture `Base` (a folder of its own by default; a database or printing fixture for screens that need one).
// Screenshots go to <build>/test-artifacts/screens.
template <typename Base = TempDirTest>
class ScreenTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        AppFonts::ensureLoaded();
        AppTheme::apply();
        useLocale(QStringLiteral("en"));
    }
    void TearDown() override {
        AppToast::resetToastFunction();
        useLocale(QStringLiteral("en"));
        AppAssets::setDirectory(QString());
        Base::TearDown();
    }

public:
    // Also for screen tests whose fixture derives from another (a database or server test).
    static void useLocale(const QString &locale) {
        Localization::instance().setLocale(locale);
        QApplication::setLayoutDirection(AppLocale::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // Saves what the widget shows as <build>/test-artifacts/screens/<name>.png, once its controls' press effects
    // have come to rest (they grow to full size when first shown).
    static void saveScreenshot(QWidget &widget, const QString &name) {
        EXPECT_TRUE(pressEffectsRest(widget)) << "a press effect still runs on " << name.toStdString();
        QDir().mkpath(QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens"));
        const QString path = QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens/%1.png").arg(name);
        EXPECT_TRUE(withOpenDialogs(widget, widget.grab()).save(path)) << path.toStdString();
    }

    // The dialogs and menus open over the widget's window are windows of their own: they are drawn over the
    // picture where they show on screen.
    static QPixmap withOpenDialogs(QWidget &widget, QPixmap picture) {
        QPainter painter(&picture);
        for (QWidget *dialog : widget.window()->findChildren<QWidget *>()) {
            if (!dialog->isVisible() || !dialog->isWindow() ||
                !(qobject_cast<QDialog *>(dialog) || qobject_cast<QMenu *>(dialog)))
                continue;
            painter.drawPixmap(dialog->mapToGlobal(QPoint(0, 0)) - widget.mapToGlobal(QPoint(0, 0)), dialog->grab());
        }
        return picture;
    }

    // Opens the drop-down and clicks its entry `index`, as a cashier chooses; whether the entry was taken. The
    // drop-down must be shown.
    static bool chooseItem(QComboBox &box, int index) {
        box.showPopup();
        QAbstractItemView *list = box.view();
        if (!processEventsUntil([list] { return list->isVisible(); }))
            return false;
        const QRect entry = list->visualRect(box.model()->index(index, box.modelColumn()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        return processEventsUntil([list] { return !list->isVisible(); }) && box.currentIndex() == index;
    }

    // The message of the newest toast in the widget's window (whole, also when cut on screen); empty when none
    // shows.
    static QString toastText(QWidget &widget) {
        const auto toasts = widget.window()->findChildren<QWidget *>(QStringLiteral("toast"));
        if (toasts.isEmpty())
            return {};
        const auto *label = toasts.last()->findChild<QLabel *>(QStringLiteral("toastText"));
        if (!label)
            return {};
        return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
    }
};

// The plain screen test, in a folder of its own.
class UiTest : public ScreenTest<> {};

} // namespace tallyra::test
