/*
 * Builds the Joystick dialog over a GameControllers object. For each port it shows a source box, a
 * label naming what drives the port, a live picture of the port's pins, and a table of what each
 * controller control does. Choosing a source or an action writes through to GameControllers, which
 * emits controllers_changed; show_sources then reads every source, name, picture and map back into
 * the widgets. The pictures read host_joystick_pins on a 33 ms timer that runs only from a
 * program-requested show until a hide.
 */
#include "shell/joystick_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/game_controllers.h"
#include "shell/pictures.h"
#include "sound/sound.h"

namespace kelvo {

JoystickPicture::JoystickPicture(QWidget* parent, int port) : QWidget(parent), port_(port) {
    setObjectName(QString("picture%1").arg(port + 1));
    // The size hint of 132 by 72 holds the arrow cross and the two triggers, which are drawn up to
    // x = 126.
    setMinimumSize(sizeHint());
}

void JoystickPicture::refresh() {
    const uint8_t pins = host_joystick_pins[port_].load();
    // Repaints only when the pins differ from those last drawn, so the 33 ms refresh costs nothing
    // while the port is idle.
    if (pins == pins_) return;
    pins_ = pins;
    update();
}

void JoystickPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor lit = palette().color(QPalette::Highlight);
    const QColor dark = palette().color(QPalette::Mid);
    // Held pins take the palette's highlight colour and the others its mid tone, so the picture
    // follows the widget style.
    auto fill = [&](uint8_t pin) { return (pins_ & pin) ? lit : dark; };
    // A cross of four arrows around (36, 36), then the two triggers.
    const struct {
        uint8_t pin;
        QPointF tip, left, right;
    } arrows[] = {
        {joy_up, {36, 4}, {24, 24}, {48, 24}},
        {joy_down, {36, 68}, {24, 48}, {48, 48}},
        {joy_left, {4, 36}, {24, 24}, {24, 48}},
        {joy_right, {68, 36}, {48, 24}, {48, 48}},
    };
    p.setPen(palette().color(QPalette::WindowText));
    // Each arrow is a triangle from its tip to a base 12 units from the centre. For example, up
    // runs from (36, 4) to the base (24, 24)-(48, 24).
    for (const auto& a : arrows) {
        QPainterPath path;
        path.moveTo(a.tip);
        path.lineTo(a.left);
        path.lineTo(a.right);
        path.closeSubpath();
        p.fillPath(path, fill(a.pin));
        p.drawPath(path);
    }
    // The window-text pen set above also outlines the trigger circles; only the brush changes per
    // trigger.
    p.setBrush(fill(joy_trigger_a));
    p.drawEllipse(QRectF(84, 30, 18, 18));
    p.setBrush(fill(joy_trigger_b));
    p.drawEllipse(QRectF(108, 30, 18, 18));
    p.drawText(QRectF(84, 50, 18, 16), Qt::AlignCenter, "A");
    p.drawText(QRectF(108, 50, 18, 16), Qt::AlignCenter, "B");
}

TJoystick::TJoystick(QWidget* parent, GameControllers& controllers)
    : QWidget(parent, Qt::Dialog), controllers_(controllers) {
    setObjectName("Joystick");
    setWindowTitle("Joystick");
    use_form_font(*this);
    close_with_keys(*this);
    auto* layout = new QVBoxLayout(this);
    for (int port = 0; port < 2; ++port) {
        auto* box = new QGroupBox(QString("Port %1").arg(port + 1), this);
        auto* grid = new QGridLayout(box);
        source_combo[port] = new QComboBox(box);
        source_combo[port]->setObjectName(QString("source_combo%1").arg(port + 1));
        source_combo[port]->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
        source_combo[port]->addItem("Game controller",
                                    static_cast<int>(joystick_source::controller));
        // Only port index 0 offers the keyboard, to match set_source, which turns the keyboard on
        // port 1 into none.
        if (port == 0)
            source_combo[port]->addItem("Keyboard", static_cast<int>(joystick_source::keyboard));
        source_combo[port]->addItem("Mouse", static_cast<int>(joystick_source::mouse));
        // Each entry's data is the joystick_source value, which show_sources looks up with
        // findData.
        source_combo[port]->addItem("None", static_cast<int>(joystick_source::none));
        source_label[port] = new QLabel(box);
        source_label[port]->setObjectName(QString("source_label%1").arg(port + 1));
        picture[port] = new JoystickPicture(box, port);
        grid->addWidget(new QLabel("Source:", box), 0, 0);
        grid->addWidget(source_combo[port], 0, 1);
        grid->addWidget(new QLabel("Now:", box), 1, 0);
        grid->addWidget(source_label[port], 1, 1);
        grid->addWidget(picture[port], 0, 2, 2, 1);
        // Room for the usual names and spare width at the end, so that a longer name (or the
        // other port's) never moves the source box.
        source_label[port]->setMinimumWidth(
            source_label[port]->fontMetrics().horizontalAdvance("None (no controller plugged in)"));
        grid->setColumnStretch(3, 1);
        // One row per pad control. The action boxes are cell widgets, so item editing is off and
        // the cell items never change.
        QTableWidget* table = buttons_table[port] = new QTableWidget(pad_control_count, 2, box);
        table->setObjectName(QString("buttons_table%1").arg(port + 1));
        table->setHorizontalHeaderLabels({"Control", "Does"});
        table->verticalHeader()->hide();
        table->setSelectionMode(QAbstractItemView::NoSelection);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QStringList actions;
        // Every box lists the actions in the same order, and show_buttons and buttons_tableChange
        // match them by text, not by index.
        for (const std::string& name : pad_action_names()) actions << QString::fromStdString(name);
        for (int control = 0; control < pad_control_count; ++control) {
            table->setItem(control, 0,
                           new QTableWidgetItem(QString::fromLatin1(pad_control_name(control))));
            auto* does = new QComboBox(table);
            does->addItems(actions);
            does->setMaxVisibleItems(16);
            table->setCellWidget(control, 1, does);
            // activated fires only on a user's choice, not on setCurrentText from show_buttons, so
            // showing a map never writes it back.
            connect(does, &QComboBox::activated, this,
                    [this, port, control] { buttons_tableChange(port, control); });
        }
        table->resizeColumnsToContents();
        table->horizontalHeader()->setStretchLastSection(true);
        // Shows six rows at once under the header, plus 4 pixels; the remaining rows scroll.
        table->setFixedHeight(table->horizontalHeader()->height() + 6 * table->rowHeight(0) + 4);
        table->setMinimumWidth(table->columnWidth(0) + table->columnWidth(1) + 40);
        grid->addWidget(new QLabel("Buttons:", box), 2, 0, Qt::AlignTop);
        grid->addWidget(table, 2, 1, 1, 3);
        layout->addWidget(box);
        // Uses activated for the same reason: setCurrentIndex in show_sources must not call
        // set_source again.
        connect(source_combo[port], &QComboBox::activated, this,
                [this, port] { source_comboChange(port); });
    }
    auto* keys = new QLabel("Keyboard: cursor keys, Space for trigger A, M for trigger B.", this);
    keys->setObjectName("keys_label");
    layout->addWidget(keys);
    auto* mouse = new QLabel(
        "Mouse: click the picture to use the pointer as the MSX mouse; F8 lets it go.", this);
    mouse->setObjectName("mouse_label");
    layout->addWidget(mouse);
    if (!controllers_.available()) {
        auto* off = new QLabel("Game controllers are not available on this system.", this);
        off->setObjectName("controllers_off_label");
        layout->addWidget(off);
    }
    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    // Keeps the boxes, labels and tables in step with plugs, unplugs and source changes, including
    // those made elsewhere.
    connect(&controllers_, &GameControllers::controllers_changed, this, &TJoystick::show_sources);
    connect(&refresh_timer_, &QTimer::timeout, this, [this] {
        for (JoystickPicture* p : picture) p->refresh();
    });
}

void TJoystick::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show the program requests reruns FormShow.
    if (!event->spontaneous()) FormShow();
}

void TJoystick::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refresh_timer_.stop();
}

void TJoystick::FormShow() {
    show_sources();
    // The picture follows the pins about 30 times a second, only while the window is shown.
    refresh_timer_.start(33);
}

void TJoystick::source_comboChange(int port) {
    controllers_.set_source(
        port, static_cast<joystick_source>(source_combo[port]->currentData().toInt()));
    // Every port is reread, because choosing the mouse here may have set the other port to none.
    show_sources();
}

void TJoystick::show_sources() {
    for (int port = 0; port < 2; ++port) {
        // findData gives the entry whose data is the port's source. It returns -1, which leaves
        // the box empty, when that source is not offered on that port.
        const int index = source_combo[port]->findData(static_cast<int>(controllers_.source(port)));
        source_combo[port]->setCurrentIndex(index);
        source_label[port]->setText(controllers_.source_name(port));
        picture[port]->refresh();
        show_buttons(port);
    }
}

void TJoystick::show_buttons(int port) {
    const QString name = controllers_.controller_name(port);
    const pad_map map = controllers_.button_map(name);
    for (int control = 0; control < pad_control_count; ++control) {
        auto* does = static_cast<QComboBox*>(buttons_table[port]->cellWidget(control, 1));
        // setCurrentText selects the entry with that text; a name not in the list leaves the box
        // unchanged.
        does->setCurrentText(QString::fromStdString(pad_action_name(map[control])));
    }
    // With no controller on the port the name is empty, so the default map is shown and the table
    // is disabled.
    buttons_table[port]->setEnabled(!name.isEmpty());
}

void TJoystick::buttons_tableChange(int port, int control) {
    const QString name = controllers_.controller_name(port);
    if (name.isEmpty()) return;
    // Starts from the stored or default map and changes one control. The first edit for a
    // controller therefore stores a full copy of the default map with that one change.
    pad_map map = controllers_.button_map(name);
    const auto* does = static_cast<QComboBox*>(buttons_table[port]->cellWidget(control, 1));
    // An unknown action name leaves the control as it was, but the map is still stored.
    if (const auto action = pad_action_by_name(does->currentText().toStdString()))
        map[control] = *action;
    controllers_.set_button_map(name, map);
    // Both ports may have a controller of the same name.
    show_buttons(1 - port);
}

}  // namespace kelvo
