/*
 * Shows and edits the payment terminal's settings as a view over a notifier that holds all the
 * values. User input goes one way, from a control's signal to a notifier setter; the notifier then
 * reports a change and render() copies the whole state back into the controls. The constructor
 * builds every control before it connects them, renders once and starts loading the stored values.
 * Testing and saving run as coroutines that can outlast the card, so they hold it through a
 * QPointer and check it after waiting.
 */
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"

#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/flow_layout.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Colour of the message of a failed or refused test; a passed one uses the brand colour.
constexpr QRgb failedRed = 0xFFEF233C;

// An on/off switch: a rounded track with a round thumb at the end that says which.
class ToggleSwitch : public QAbstractButton {
public:
    explicit ToggleSwitch(QWidget *parent)
        : QAbstractButton(parent) {
        // Being checkable, the button flips its own state on a click, and clicked then carries the
        // new state to the notifier.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(44, 26);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The track is inset more at the top and bottom than at the sides, so the thumb stands out
        // above and below it. At 44 by 26 the track is 42 by 20 with a corner radius of 10, which
        // makes its ends half circles.
        const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
        QPainterPath path;
        path.addRoundedRect(track, track.height() / 2, track.height() / 2);
        painter.fillPath(path,
                         isChecked() ? AppColors::color(AppColors::brand) : AppColors::color(AppColors::lightGrey));
        const qreal thumb = height() - 4;
        // The end that means "on" is mirrored in right-to-left layouts: checked puts the thumb on
        // the right in left-to-right and on the left in right-to-left. With a height of 26 the
        // thumb is 22 wide, so x is 20 at the right end and 2 at the left.
        const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
        const qreal x = atEnd ? width() - thumb - 2 : 2;
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter.drawEllipse(QRectF(x, 2, thumb, thumb));
    }
};

QLabel *caption(const char *key, QWidget *parent) {
    auto *label = new QLabel(localized(key), parent);
    label->setFont(AppTypography::body(500).withSize(14).font());
    return label;
}

// A chooser under its caption, `width` wide, in the look of the outlined fields.
QWidget *labelledChooser(const char *key, QComboBox *chooser, int width, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(caption(key, box));
    // The box takes over the chooser, which is why callers create it without a parent. It is then
    // deleted together with the box.
    chooser->setParent(box);
    chooser->setFixedWidth(width);
    column->addWidget(chooser);
    return box;
}

OutlinedBorderTextField *labelledField(const char *key, const QString &hint, int width, QWidget *parent) {
    auto *field = new OutlinedBorderTextField({.label = localized(key)}, parent);
    field->setFixedWidth(width);
    field->field()->setPlaceholderText(hint);
    return field;
}

// Sets the text unless it is already there, so typing keeps its cursor.
void showText(OutlinedBorderTextField *field, const QString &text) {
    // render() runs after every keystroke, because each one changes the state. Calling setText
    // with the same text would still move the cursor to the end.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

PaymentTerminalSettingsCard::PaymentTerminalSettingsCard(LocalStorage &storage, QWidget *parent)
    : QWidget(parent)
    , m_notifier(new PaymentTerminalSettingsNotifier(storage)) {
    setObjectName(QStringLiteral("PaymentTerminalSettingsCard"));
    // The notifier is created without a parent, so this line is what ties its lifetime to the
    // card.
    m_notifier->setParent(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    auto *title = new QLabel(localized("payment_terminal"), this);
    title->setFont(AppTypography::body(700).withSize(16).font());
    column->addWidget(title);

    auto *settingsRow = new FlowLayout(12, 8);
    auto *switchBox = new QWidget(this);
    auto *switchRow = new QHBoxLayout(switchBox);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(8);
    m_switch = new ToggleSwitch(switchBox);
    m_switch->setObjectName(QStringLiteral("terminalEnabled"));
    switchRow->addWidget(m_switch);
    switchRow->addWidget(caption("terminal_enabled", switchBox));
    settingsRow->addWidget(switchBox);

    // No parent is given here, since labelledChooser puts the chooser into its captioned box. The
    // data of each item, not its translated text, is what the notifier receives and what render()
    // searches for.
    m_connection = new DropdownField;
    m_connection->setObjectName(QStringLiteral("terminalConnection"));
    m_connection->addItem(localized("terminal_network"), QStringLiteral("network"));
    m_connection->addItem(localized("terminal_usb"), QStringLiteral("usb"));
    settingsRow->addWidget(labelledChooser("terminal_connection", m_connection, 180, this));

    // The network and serial controls sit in boxes of their own, so that render() can show one
    // group and hide the other with a single call each.
    m_networkBox = new QWidget(this);
    auto *networkRow = new QHBoxLayout(m_networkBox);
    networkRow->setContentsMargins(0, 0, 0, 0);
    networkRow->setSpacing(12);
    m_host = labelledField("terminal_ip", QStringLiteral("192.168.1.50"), 180, m_networkBox);
    m_host->setObjectName(QStringLiteral("terminalHost"));
    m_port = labelledField("terminal_port", QString(), 110, m_networkBox);
    m_port->setObjectName(QStringLiteral("terminalPort"));
    // Only digits can be typed, but the field may also be left empty; the state's port() then
    // supplies the default port.
    m_port->field()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_port->field()->setInputMethodHints(Qt::ImhDigitsOnly);
    networkRow->addWidget(m_host);
    networkRow->addWidget(m_port);
    settingsRow->addWidget(m_networkBox);

    m_usbBox = new QWidget(this);
    auto *usbRow = new QHBoxLayout(m_usbBox);
    usbRow->setContentsMargins(0, 0, 0, 0);
    usbRow->setSpacing(12);
    m_serialPort = labelledField("terminal_usb_port", QStringLiteral("COM3"), 140, m_usbBox);
    m_serialPort->setObjectName(QStringLiteral("terminalSerialPort"));
    usbRow->addWidget(m_serialPort);
    m_serialPorts = new DropdownField;
    m_serialPorts->setObjectName(QStringLiteral("terminalSerialPorts"));
    m_serialPorts->view()->setTextElideMode(Qt::ElideRight);
    // The chooser has a caption above it and the refresh button has none, so both are aligned at
    // the bottom to stand on one line.
    usbRow->addWidget(labelledChooser("terminal_usb_port", m_serialPorts, 260, m_usbBox), 0, Qt::AlignBottom);
    m_refresh = new QPushButton(localized("terminal_refresh_ports"), m_usbBox);
    m_refresh->setObjectName(QStringLiteral("terminalRefreshPorts"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_refresh->setFlat(true);
    m_refresh->setFont(AppTypography::body(600).withSize(14).font());
    m_refresh->setStyleSheet(QStringLiteral("QPushButton { color: #065986; border: none; padding: 10px 6px; }"
                                            "QPushButton:disabled { color: #BABABA; }"));
    usbRow->addWidget(m_refresh, 0, Qt::AlignBottom);
    settingsRow->addWidget(m_usbBox);
    column->addLayout(settingsRow);

    auto *actionRow = new FlowLayout(12, 8);
    const QColor brand = AppColors::color(AppColors::brand);
    m_test = new LoginButton(localized("terminal_test"), {brand, Qt::white, brand, LoginButton::defaultHeight}, this);
    m_test->setObjectName(QStringLiteral("terminalTest"));
    m_test->setFixedWidth(160);
    m_save = new LoginButton(localized("save"), {brand, Qt::white, brand, LoginButton::defaultHeight}, this);
    m_save->setObjectName(QStringLiteral("terminalSave"));
    m_save->setFixedWidth(160);
    actionRow->addWidget(m_test);
    actionRow->addWidget(m_save);
    auto *outcome = new QWidget(this);
    auto *outcomeColumn = new QVBoxLayout(outcome);
    outcomeColumn->setContentsMargins(0, 0, 0, 0);
    outcomeColumn->setSpacing(2);
    m_message = new QLabel(outcome);
    m_message->setObjectName(QStringLiteral("terminalTestMessage"));
    m_message->setFont(AppTypography::body(600).withSize(14).font());
    m_detail = new QLabel(outcome);
    m_detail->setObjectName(QStringLiteral("terminalTestDetail"));
    m_detail->setFont(AppTypography::body().withSize(12).font());
    m_detail->setFixedWidth(360);
    m_detail->setWordWrap(true);
    // Room for two lines at most. render() shortens the text to about that length and puts the
    // whole of it in the tooltip.
    m_detail->setMaximumHeight(m_detail->fontMetrics().lineSpacing() * 2);
    outcomeColumn->addWidget(m_message);
    outcomeColumn->addWidget(m_detail);
    actionRow->addWidget(outcome);
    column->addLayout(actionRow);

    PaymentTerminalSettingsNotifier *notifier = m_notifier;
    // clicked is used rather than toggled because setChecked in render() does not emit clicked, so
    // showing the state never calls back into the notifier. The choosers use activated for the
    // same reason.
    connect(m_switch, &QAbstractButton::clicked, notifier, &PaymentTerminalSettingsNotifier::setEnabled);
    connect(m_connection, &QComboBox::activated, this,
            [this](int index) { m_notifier->setConnection(m_connection->itemData(index).toString()); });
    connect(m_host, &OutlinedBorderTextField::changed, notifier, &PaymentTerminalSettingsNotifier::setHostText);
    connect(m_port, &OutlinedBorderTextField::changed, notifier, &PaymentTerminalSettingsNotifier::setPortText);
    connect(m_serialPort, &OutlinedBorderTextField::changed, notifier,
            &PaymentTerminalSettingsNotifier::setSerialPortText);
    // The item's text is the port name itself. The notifier also copies it into the typed port, so
    // the text field follows the chooser.
    connect(m_serialPorts, &QComboBox::activated, this,
            [this](int index) { m_notifier->chooseSerialPort(m_serialPorts->itemText(index)); });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // A listing already under way is left to finish. The button is disabled meanwhile as well,
        // but that happens only through render().
        if (!m_notifier->state().loadingPorts)
            spawn(m_notifier->refreshUsbPorts(), QStringLiteral("listing the serial ports"));
    });
    connect(m_test, &LoginButton::tapped, this, [this] {
        spawn(test(QPointer<PaymentTerminalSettingsCard>(this)), QStringLiteral("testing the payment terminal"));
    });
    connect(m_save, &LoginButton::tapped, this, [this] {
        spawn(save(QPointer<PaymentTerminalSettingsCard>(this)), QStringLiteral("saving the terminal"));
    });
    // Connected after all the controls exist, because render() uses every one of them without
    // checking for null.
    connect(m_notifier, &NotifierBase::changed, this, &PaymentTerminalSettingsCard::render);
    // Shows the default state at once; the values read by load() arrive later through the changed
    // signal.
    render();
    spawn(m_notifier->load(), QStringLiteral("reading the terminal settings"));
}

PaymentTerminalSettingsCard::~PaymentTerminalSettingsCard() = default;

// Static, with the card passed as a QPointer, so that nothing in the coroutine depends on a card
// that may be deleted while the terminal is answering. The result itself is not returned: the
// notifier puts it in its state and render() shows it.
QCoro::Task<void> PaymentTerminalSettingsCard::test(QPointer<PaymentTerminalSettingsCard> card) {
    auto testing = card->m_notifier->test();
    co_await std::move(testing);
    // The pointer turns null when the card is destroyed during the wait, and its notifier is gone
    // with it.
    if (!card)
        co_return;
    // The card's line is short: what holds the terminal is told whole.
    const PaymentTerminalSettingsState &state = card->m_notifier->state();
    if (state.testMessageKey == PaymentTerminalSettingsNotifier::heldMessageKey)
        AppToast::show(card, state.testDetail, ToastKind::error);
}

QCoro::Task<void> PaymentTerminalSettingsCard::save(QPointer<PaymentTerminalSettingsCard> card) {
    // The notifier answers a save made while busy with a default DeviceSettingsSave. Without this
    // check, that answer would be shown below as if a save had really ended.
    if (card->m_notifier->state().isBusy())
        co_return;
    auto saving = card->m_notifier->save();
    const DeviceSettingsSave outcome = co_await std::move(saving);
    if (!card)
        co_return;
    if (outcome.saved)
        AppToast::show(card, localized("saved"), ToastKind::info);
    else
        AppToast::show(card, outcome.error, ToastKind::error);
}

// Copies the whole state into the controls and may run at any time, so it must not depend on what
// changed. It uses only setters whose signals are not connected to the notifier, or skips them
// when nothing differs.
void PaymentTerminalSettingsCard::render() {
    const PaymentTerminalSettingsState &state = m_notifier->state();
    m_switch->setChecked(state.enabled);
    m_connection->setCurrentIndex(m_connection->findData(state.connection));
    const bool usb = state.connection == QLatin1String("usb");
    m_networkBox->setVisible(!usb);
    m_usbBox->setVisible(usb);
    showText(m_host, state.hostText);
    showText(m_port, state.portText);
    showText(m_serialPort, state.serialPortText);

    // The items now in the chooser are compared with the state, so that the list is rebuilt only
    // when the ports differ and not on each keystroke elsewhere in the card.
    const QStringList shown = [this] {
        QStringList items;
        for (int i = 0; i < m_serialPorts->count(); ++i)
            items.append(m_serialPorts->itemText(i));
        return items;
    }();
    if (shown != state.portList) {
        m_serialPorts->clear();
        m_serialPorts->addItems(state.portList);
    }
    // The chooser shows the port a test or a save would use (the typed one first) when it lists it, and its hint
    // says "no port" only when the list is empty.
    const QString inUse = state.selectedUsbPort();
    m_serialPorts->setPlaceholderText(localized(state.loadingPorts         ? "terminal_loading_ports"
                                                : state.portList.isEmpty() ? "terminal_no_usb"
                                                                           : "terminal_choose_port"));
    // Index -1 selects nothing and lets the placeholder show. With COM3 and COM5 listed, a typed
    // COM5 selects row 1, while a half-typed COM matches no item and gives -1.
    m_serialPorts->setCurrentIndex(inUse.isEmpty() ? -1 : state.portList.indexOf(inUse));
    m_refresh->setEnabled(!state.loadingPorts);

    m_test->setLoading(state.testing);
    m_save->setLoading(state.saving);
    m_message->setVisible(state.testMessageKey.has_value());
    // The detail line needs both a result and a text, so a result without details leaves no empty
    // line under the message.
    m_detail->setVisible(state.testMessageKey.has_value() && !state.testDetail.isEmpty());
    // Without a result both labels are hidden, so their old text can stay.
    if (state.testMessageKey) {
        m_message->setText(Localization::instance().translate(*state.testMessageKey));
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(state.testOk ? AppColors::brand : failedRed));
        m_message->setPalette(palette);
        // Elision works on a single line, so the two lines of 360 pixels are counted as one of
        // 720, less 20 for the space lost where the text wraps: 700 pixels.
        m_detail->setText(m_detail->fontMetrics().elidedText(state.testDetail, Qt::ElideRight, 2 * 360 - 20));
        m_detail->setToolTip(state.testDetail);
    }
}

void PaymentTerminalSettingsCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel border on the pixel row, which keeps it sharp and
    // inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(path, Qt::white);
    painter.strokePath(path, QPen(AppColors::color(AppColors::divider), 1));
}

} // namespace tallyra
