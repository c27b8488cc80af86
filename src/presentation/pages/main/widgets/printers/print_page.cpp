/*
 * Draws the add-printer page from its notifier's state and passes what the user does back to it.
 * Picking a kind, typing or tapping a line calls the notifier, whose changed signal runs render(),
 * which rebuilds the lines; the text fields are inputs only and are not rewritten from the state.
 * The first scan is queued by the constructor, later ones follow a pick of the kind. Saving is a
 * coroutine that holds the page through a QPointer, because the page can be gone before the store
 * answers.
 */
#include "presentation/pages/main/widgets/printers/print_page.h"

#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/pages/main/widgets/printers/print_page_notifier.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace tallyra {

namespace {

constexpr char32_t printerGlyph = 0xE8AD;
constexpr char32_t wifiGlyph = 0xE63E;
constexpr char32_t dialpadGlyph = 0xE0BC;
constexpr QRgb checkGreen = 0xFF2E7D32;

// One found printer: a check mark when it is the chosen one, its name, and "add_printer" (usable only when
// chosen). A tap on the line chooses it.
class DeviceLine : public QWidget {
public:
    // A line shows the choice as it was when built and has no way to update it: render() replaces
    // the lines instead.
    DeviceLine(const BluetoothPrinter &device, bool selected, QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("printerLine"));
        setCursor(Qt::PointingHandCursor);
        // deviceLines() hands out plain QWidgets, so the property is how code outside can tell
        // which line is chosen.
        setProperty("selected", selected);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 6, 4, 6);
        row->setSpacing(8);
        auto *check = new QLabel(this);
        // The size is fixed even without a pixmap, so the names of chosen and other lines start at
        // the same place.
        check->setFixedSize(24, 24);
        if (selected)
            check->setPixmap(AppIcons::icon(AppIcons::checkCircle, QColor::fromRgba(checkGreen), 22).pixmap(22, 22));
        row->addWidget(check);
        auto *name = new QLabel(device.deviceName.value_or(QString()), this);
        name->setObjectName(QStringLiteral("printerLineName"));
        // The name comes from a device; automatic detection could render one that looks like HTML
        // as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(AppTypography::body(600).withSize(15).font());
        // The address stays with the line without being shown.
        name->setToolTip(device.address.value_or(QString()));
        row->addWidget(name, 1);
        m_add = new QPushButton(localized("add_printer"), this);
        m_add->setObjectName(QStringLiteral("addPrinterButton"));
        m_add->setCursor(Qt::PointingHandCursor);
        // A disabled Qt button still swallows mouse presses, so a tap on it does not choose the
        // line.
        m_add->setEnabled(selected);
        m_add->setFont(AppTypography::body(600).withSize(13).font());
        m_add->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid #065986; border-radius: 8px; color: #065986;"
                           " background: white; padding: 6px 14px; }"
                           "QPushButton:disabled { border-color: #BABABA; color: #BABABA; }"));
        row->addWidget(m_add);
    }

    QPushButton *addButton() const { return m_add; }
    std::function<void()> onTap;

protected:
    // Acts on the press. The tap can make render() replace this very line before onTap() returns,
    // which works because the line is then only deleted later.
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && onTap)
            onTap();
    }

private:
    QPushButton *m_add;
};

CustomTextField *networkField(const char *hintKey, char32_t glyph, QWidget *parent) {
    auto *field = new CustomTextField(parent);
    field->setHint(localized(hintKey));
    // The hint only suggests a keyboard to the input method and filters no text;
    // typedNetworkPrinter() decides what is usable.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    field->field()->addAction(AppIcons::icon(glyph, AppColors::color(AppColors::grey), 20), QLineEdit::LeadingPosition);
    return field;
}

} // namespace

PrintPage::PrintPage(QWidget *parent)
    : QWidget(parent)
    , m_notifier(new PrintPageNotifier) {
    setObjectName(QStringLiteral("PrintPage"));
    // The notifier is created without a parent; from here on the page owns it and deletes it with
    // its other children.
    m_notifier->setParent(this);
    setMaximumWidth(maxWidth);
    setMinimumWidth(qMin(maxWidth, 360));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *kindRow = new QHBoxLayout;
    kindRow->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(AppIcons::icon(printerGlyph, AppColors::color(AppColors::brand), 24).pixmap(24, 24));
    kindRow->addWidget(icon);
    auto *label = new QLabel(QStringLiteral("Type Printer Device"), this);
    label->setFont(AppTypography::body(600).withSize(18).font());
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    // The side is already picked for the reading direction. Without AlignAbsolute Qt would mirror
    // it again, and AlignRight would end up left in a right-to-left layout.
    label->setAlignment(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
    kindRow->addWidget(label, 1);
    column->addLayout(kindRow);
    m_kind = new DropdownField(this);
    m_kind->setObjectName(QStringLiteral("printerKind"));
    // The kind travels as item data and render() looks it up with findData(), so the order of the
    // entries carries no meaning.
    m_kind->addItem(localized("connection_usb"), int(PrinterKind::usb));
    m_kind->addItem(localized("connection_wifi"), int(PrinterKind::network));
    column->addWidget(m_kind);

    m_lines = new QWidget(this);
    m_lines->setObjectName(QStringLiteral("printerLines"));
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(4);
    column->addWidget(m_lines);

    m_networkFields = new QWidget(this);
    auto *fields = new QVBoxLayout(m_networkFields);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(8);
    m_ip = networkField("ip_address", wifiGlyph, m_networkFields);
    m_ip->setObjectName(QStringLiteral("printerIp"));
    m_port = networkField("port", dialpadGlyph, m_networkFields);
    m_port->setObjectName(QStringLiteral("printerPort"));
    // Set before the signals are connected, so it does not reach the notifier; it has to match the
    // default port in PrintPageState.
    m_port->setText(QStringLiteral("9100"));
    // Only limits typing to a number of up to five digits. 70000 can be entered here, but
    // typedNetworkPrinter() then names no printer and no line is offered.
    m_port->setValidator(new QIntValidator(0, 99999, m_port));
    fields->addWidget(m_ip);
    fields->addWidget(m_port);
    column->addWidget(m_networkFields);
    column->addStretch(1);

    // activated comes only from a user's pick, so setCurrentIndex() in render() cannot start
    // another scan. Picking the current kind again does scan again.
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        spawn(m_notifier->setKind(PrinterKind(m_kind->itemData(index).toInt())),
              QStringLiteral("looking for printers"));
    });
    connect(m_ip, &CustomTextField::changed, m_notifier, &PrintPageNotifier::setIpAddress);
    connect(m_port, &CustomTextField::changed, m_notifier, &PrintPageNotifier::setPort);
    connect(m_notifier, &NotifierBase::changed, this, &PrintPage::render);
    render();
    // After the first frame, as the page shows.
    QMetaObject::invokeMethod(
        this, [this] { spawn(m_notifier->scan(), QStringLiteral("looking for printers")); }, Qt::QueuedConnection);
}

PrintPage::~PrintPage() = default;

// Relies on the object name: render() blanks it on outgoing lines, which stay children until the
// event loop deletes them.
QList<QWidget *> PrintPage::deviceLines() const {
    return m_lines->findChildren<QWidget *>(QStringLiteral("printerLine"), Qt::FindDirectChildrenOnly);
}

// Runs on each state change and builds the lines anew, including the ones that did not change.
void PrintPage::render() {
    const PrintPageState &state = m_notifier->state();
    m_kind->setCurrentIndex(m_kind->findData(int(state.kind)));
    m_networkFields->setVisible(state.kind == PrinterKind::network);
    // Deleted later: the line tapped may be the one asking for this.
    for (QWidget *line : deviceLines()) {
        line->setObjectName(QString());
        line->hide();
        line->deleteLater();
    }
    for (const BluetoothPrinter &device : state.devices) {
        auto *line = new DeviceLine(device, m_notifier->isSelected(device), m_lines);
        // The device is copied into the closure, as selectDevice() replaces the state that the
        // loop's reference points into.
        line->onTap = [this, device] { m_notifier->selectDevice(device); };
        connect(line->addButton(), &QPushButton::clicked, this,
                [this] { spawn(save(QPointer<PrintPage>(this)), QStringLiteral("saving a printer")); });
        m_linesLayout->addWidget(line);
    }
}

// Static, with the page as a QPointer parameter kept in the coroutine's frame: a member coroutine
// would go on using `this` after the page was deleted.
QCoro::Task<void> PrintPage::save(QPointer<PrintPage> page) {
    QString failure;
    try {
        auto saving = page->m_notifier->save();
        co_await std::move(saving);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The printer could not be saved:" << e.what();
        // Only noted here and shown further down, so that one check of the page covers both
        // success and failure.
        failure = localized("printer_not_saved");
    }
    // The page may have been closed during the wait; the printer can be stored all the same, but
    // there is nobody left to tell.
    if (!page)
        co_return;
    if (!failure.isEmpty()) {
        AppAlerts::showSnackBar(page, failure, /*isError=*/true);
        co_return;
    }
    // Listeners hear of the new printer while the dialog is still open. A page outside a QDialog
    // just emits the signal.
    Q_EMIT page->saved();
    if (auto *dialog = qobject_cast<QDialog *>(page->window()))
        dialog->accept();
}

} // namespace tallyra
