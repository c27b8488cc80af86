#include "presentation/components/currency_text.h"

#include "core/services/app_helpers.h"
#include "core/storage/app_assets.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace tallyra {

QString CurrencyText::riyalSignDataUrl(const QColor &color) {
    static QHash<QRgb, QString> cache;
    const QRgb key = color.rgba();
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QFile file(AppAssets::path(QStringLiteral("images/riyal.svg")));
    QByteArray svg = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    // Drawn at three times the size so it stays sharp on high-density screens.
    QImage image(signSize * 3, signSize * 3, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (renderer.isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QSizeF drawn = renderer.defaultSize();
        drawn.scale(image.size(), Qt::KeepAspectRatio);
        renderer.render(
            &painter,
            QRectF(QPointF((image.width() - drawn.width()) / 2, (image.height() - drawn.height()) / 2), drawn));
        painter.end();
        image = image.convertToFormat(QImage::Format_ARGB32);
    }
    if (color.alpha() < 255) {
        // The alpha of the colour applies to the whole sign.
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) * color.alpha() / 255);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    cache.insert(key, url);
    return url;
}

QString CurrencyText::formatCurrencyWithSvg(std::optional<double> amount, const QColor &color) {
    const double value = amount.value_or(0.0);
    const QString number = AppHelpers::formatAmount(value, AppHelpers::decimalsForAmount(value));
    // The number is isolated so a minus sign stays in front of it inside Arabic text; the sign follows the
    // number in the reading direction (to its left in Arabic).
    return QStringLiteral("<span style=\"white-space:nowrap\">&#x2066;%1&#x2069;&nbsp;<img src=\"%2\" "
                          "width=\"%3\" height=\"%3\" style=\"vertical-align:middle\"></span>")
        .arg(number.toHtmlEscaped(), riyalSignDataUrl(color))
        .arg(signSize);
}

} // namespace tallyra
