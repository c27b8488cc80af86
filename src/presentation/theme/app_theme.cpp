/*
 * Sets the look of the whole application in one pass: the style, then a palette built from the
 * shared colours, then the default font. Widgets that set no look of their own take it from here.
 */
#include "presentation/theme/app_theme.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>
#include <QToolTip>

namespace tallyra {

void AppTheme::apply() {
    // One style on every platform, so screens look the same on the shop's PC and in the tests.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    QPalette palette;
    const QColor white = AppColors::color(AppColors::onPrimary);
    // setColor without a colour group covers the active, inactive and disabled groups alike, so
    // disabled text gets these same colours.
    palette.setColor(QPalette::Window, AppColors::color(AppColors::pageBackground));
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, white);
    palette.setColor(QPalette::AlternateBase, AppColors::color(AppColors::pageBackground));
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Button, white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, AppColors::color(AppColors::brand));
    palette.setColor(QPalette::HighlightedText, white);
    palette.setColor(QPalette::Link, AppColors::color(AppColors::brand));
    // Written as a number, so a change to AppColors::titleVersion, which has the same value, does
    // not reach the tooltips.
    palette.setColor(QPalette::ToolTipBase, AppColors::color(0xFF2E3456));
    palette.setColor(QPalette::ToolTipText, white);
    palette.setColor(QPalette::PlaceholderText, AppColors::color(AppColors::grey));
    palette.setColor(QPalette::Mid, AppColors::color(AppColors::divider));
    QApplication::setPalette(palette);
    // Tooltips keep a palette of their own, so it is set separately.
    QToolTip::setPalette(palette);

    // Only this default is 14 pixels; body() itself stays at its own size.
    QApplication::setFont(AppTypography::body().withSize(14).font());
}

} // namespace tallyra
