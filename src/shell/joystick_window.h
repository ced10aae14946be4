// "Joystick": what drives each of the two joystick ports (a game controller, the keyboard for
// port 1, the mouse, or nothing), a choice of source per port, a live picture of each port's
// directions and triggers, and the button map of the controller on each port: what each of its
// controls does (a joystick function or an MSX key), kept per controller name.
#pragma once

#include <QTimer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kelvo {

class GameControllers;

// The picture of one port: four arrows and two trigger buttons, lit while held.
class JoystickPicture : public QWidget {
    Q_OBJECT
public:
    JoystickPicture(QWidget* parent, int port);
    QSize sizeHint() const override { return {132, 72}; }
    // The pins last drawn (kelvo::joystick_pin bits).
    uint8_t shown_pins() const { return pins_; }
    // Repaints when the port's pins changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int port_;
    uint8_t pins_ = 0;
};

class TJoystick : public QWidget {
    Q_OBJECT
public:
    TJoystick(QWidget* parent, GameControllers& controllers);

    QComboBox* source_combo[2];
    QLabel* source_label[2];
    JoystickPicture* picture[2];
    // One row per control: its name, and a box of what it does.
    QTableWidget* buttons_table[2];
    QPushButton* Button1;

public slots:
    void FormShow();
    void source_comboChange(int port);
    // The box of `control` on the port's table chose another action.
    void buttons_tableChange(int port, int control);
    // Shows the sources again (a controller came or went).
    void show_sources();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Shows the map of the controller on the port (the default, greyed, when none).
    void show_buttons(int port);

    GameControllers& controllers_;
    QTimer refresh_timer_;
};

}  // namespace kelvo
