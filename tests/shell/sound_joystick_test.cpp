// The desktop program's sound output and joystick ports: running without an audio device and
// with SDL's dummy one, the Sound window, and game controllers driving the ports through SDL's
// virtual joysticks.
#include <SDL.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <QApplication>
#include <atomic>
#include <thread>

#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "shell/audio_output.h"
#include "shell/game_controllers.h"
#include "shell/joystick_window.h"
#include "shell/mouse_capture.h"
#include "shell/screen_view.h"
#include "shell/shell.h"
#include "shell/sound_window.h"
#include "shell_test_support.h"
#include "sound/sound.h"
#include "z80/z80.h"

using namespace kelvo;
using namespace kelvo::testing;

// Most tests open a main window through start(). Two tests build an AudioOutput or a
// GameControllers on their own instead. cleanup destroys the window and clears SDL_AUDIODRIVER, so
// the driver one test forced does not reach the next.
class SoundJoystickTest : public QObject {
    Q_OBJECT
private slots:
    // The window goes first, while the driver variable it was started with is still set.
    void cleanup() {
        window.reset();
        qunsetenv("SDL_AUDIODRIVER");
    }
    void without_an_audio_device_the_program_runs_silently_and_says_so_once();
    void with_the_dummy_device_sound_is_on();
    void a_failed_open_lets_the_audio_system_go();
    void sound_window_sets_volume_and_mute();
    void sound_window_shows_the_device_in_use();
    void virtual_controllers_drive_the_ports_and_come_and_go();
    void a_controllers_buttons_follow_the_map_the_window_sets();
    void keyboard_drives_port_1_when_chosen();
    void the_source_boxes_stay_put();
    void the_mouse_takes_one_port_and_the_captured_pointer_drives_it();
    void leaving_the_keyboard_while_the_tick_reads_it_leaves_no_pins();

private:
    // The machine is reset to its program-start state before the window is built, and
    // resume_emulation lets the ticks run.
    void start() {
        reset_machine();
        window = std::make_unique<Tmain_window>();
        QVERIFY(window->started());
        window->show();
        resume_emulation();
    }
    // This selects register 15 through port 0xA0, writes it through 0xA1, then selects register 14
    // and reads it through 0xA2. The two values written, 0x8F and 0xCF, differ only in bit 6,
    // which picks the port R14 reports. Callers hold the emulation paused around this, because it
    // drives the machine's ports from the test thread.
    static uint8_t r14(int port) {
        port_out_table[0xA0](15);
        port_out_table[0xA1](port ? 0xCF : 0x8F);
        port_out_table[0xA0](14);
        return port_in_table[0xA2]();
    }
    std::unique_ptr<Tmain_window> window;
};

// With no usable driver, the output stays closed, and the status bar and the Sound window both say
// so; only the window's text ends with a period.
void SoundJoystickTest::without_an_audio_device_the_program_runs_silently_and_says_so_once() {
    // A driver name that does not exist stands for a machine without sound hardware.
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    start();
    QVERIFY(!window->audio_output()->is_open());
    QTRY_COMPARE(window->StatusBar1->currentMessage(), QString("Sound is off: no audio device"));
    const uint64_t frames = window->host_services()->frames_presented();
    // Frame counts still rising by more than 10 show the machine keeps running without sound.
    QTRY_VERIFY(window->host_services()->frames_presented() > frames + 10);
    window->Sound1->trigger();
    QVERIFY(window->sound_window()->isVisible());
    QCOMPARE(window->sound_window()->state_label->text(),
             QString("Sound is off: no audio device."));
}

// The dummy driver opens, so the status bar stays empty and the reported latency must fall within
// 20 to 40 ms.
void SoundJoystickTest::with_the_dummy_device_sound_is_on() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    start();
    QVERIFY(window->audio_output()->is_open());
    const uint64_t frames = window->host_services()->frames_presented();
    QTRY_VERIFY(window->host_services()->frames_presented() > frames + 10);
    QCOMPARE(window->StatusBar1->currentMessage(), QString());
    const double latency = window->audio_output()->latency_ms();
    QVERIFY2(latency >= 20 && latency <= 40, qPrintable(QString::number(latency)));
}

// After a failed open, the SDL audio subsystem must not stay initialised. Listing devices must
// leave it uninitialised as well.
void SoundJoystickTest::a_failed_open_lets_the_audio_system_go() {
    // Kept running with nothing open, the audio system's device watch costs a silent program a
    // thread that wakes every second.
    qputenv("SDL_AUDIODRIVER", "dummy");
    AudioOutput audio;
    std::string message;
    // The device name does not exist, so the open fails with a message.
    QVERIFY(!audio.open("Kelvo: no such device", message));
    QVERIFY(!message.empty());
    QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    QVERIFY(!audio.devices().empty());
    QCOMPARE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    // Opening the default afterwards starts it again.
    QVERIFY2(audio.open({}, message), message.c_str());
    QVERIFY(SDL_WasInit(SDL_INIT_AUDIO) != 0);
    audio.close();
}

// The Sound window is not modal. Its first device entry is the default, and a slider value of 35
// becomes volume 35 and the label "35%".
void SoundJoystickTest::sound_window_sets_volume_and_mute() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    start();
    window->Sound1->trigger();
    TSound* sound = window->sound_window();
    QVERIFY(sound && sound->isVisible() && !sound->isModal());
    QCOMPARE(sound->device_combo->itemText(0), QString("System default"));
    QVERIFY(sound->state_label->text().startsWith("Sound is on"));
    sound->volume_slider->setValue(35);
    QCOMPARE(window->audio_output()->volume(), 35);
    QCOMPARE(sound->volume_label->text(), QString("35%"));
    sound->mute_check->click();
    QVERIFY(window->audio_output()->muted());
    sound->Button1->click();
    // Button1 hides the window, and showing it again must read the volume and mute state back from
    // the output.
    QVERIFY(!sound->isVisible());
    // Shown again, it shows the values in force.
    window->Sound1->trigger();
    QCOMPARE(sound->volume_slider->value(), 35);
    QVERIFY(sound->mute_check->isChecked());
}

// The device is opened before the window is shown, so the combo must start on that device and not
// on the default.
void SoundJoystickTest::sound_window_shows_the_device_in_use() {
    qputenv("SDL_AUDIODRIVER", "dummy");
    start();
    const std::vector<std::string> devices = window->audio_output()->devices();
    QVERIFY(!devices.empty());
    const QString kept = QString::fromStdString(devices.front());
    // A device kept from the last run is in use from the start.
    std::string message;
    QVERIFY2(window->audio_output()->open(devices.front(), message), message.c_str());
    window->Sound1->trigger();
    TSound* sound = window->sound_window();
    QCOMPARE(sound->device_combo->currentText(), kept);
    // Choosing the default then opens the default.
    sound->device_combo->setCurrentIndex(0);
    // Index 0 is "System default": the chosen device becomes the empty string, and the output
    // stays open.
    QCOMPARE(window->audio_output()->chosen_device(), std::string());
    QVERIFY(window->audio_output()->is_open());
    sound->Button1->click();
    window->Sound1->trigger();
    QCOMPARE(sound->device_combo->currentIndex(), 0);
}

// SDL virtual joysticks stand in for real controllers. Each poll() reads them into
// host_joystick_pins, where element 0 is port 1 and element 1 is port 2, and updates the Joystick
// dialog.
void SoundJoystickTest::virtual_controllers_drive_the_ports_and_come_and_go() {
    start();
    GameControllers* controllers = window->game_controllers();
    QVERIFY(controllers->available());
    window->Joystick1->trigger();
    TJoystick* dialog = window->joystick_window();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->source_label[0]->text(), QString("None (no controller plugged in)"));

    // A virtual controller with every SDL axis and button is attached, and the call returns its
    // device index.
    const int first = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    QVERIFY2(first >= 0, SDL_GetError());
    SDL_Joystick* pad1 = SDL_JoystickOpen(first);
    QVERIFY(pad1);
    controllers->poll();
    QCOMPARE(controllers->controller_names().size(), size_t{1});
    QVERIFY(dialog->source_label[0]->text() != QString("None (no controller plugged in)"));

    // An axis value of ±30000 sets the direction pins, while ±9000 stays inside the dead zone and
    // sets none.
    const struct {
        const char* name;
        std::vector<int> buttons;
        int x, y;
        uint8_t pins;
    } cases[] = {
        // clang-format off
        {"D-pad up and A", {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_A}, 0, 0, joy_up | joy_trigger_a},
        {"D-pad right and B", {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_B}, 0, 0, joy_right | joy_trigger_b},
        {"stick down-left", {}, -30000, 30000, joy_down | joy_left},
        {"stick within its dead zone", {}, 9000, -9000, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        // Every button is released first, so a previous case's buttons do not add to this case's
        // pins.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            SDL_JoystickSetVirtualButton(pad1, b, 0);
        for (int b : c.buttons) SDL_JoystickSetVirtualButton(pad1, b, 1);
        SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(c.x));
        SDL_JoystickSetVirtualAxis(pad1, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(c.y));
        controllers->poll();
        QVERIFY2(host_joystick_pins[0].load() == c.pins, c.name);
        // With a single controller, port 2 stays released in every case.
        QVERIFY2(host_joystick_pins[1].load() == 0, c.name);
        // The machine reads the pins through R14, active low, once a frame has taken them.
        pause_emulation();
        // The pins are latched here directly instead of waiting for a frame to take them, and the
        // pause keeps a tick from latching meanwhile.
        latch_joystick_pins();
        const uint8_t read = r14(0);
        resume_emulation();
        // The pins are active low in the lower six bits, and the top two bits are set. With
        // nothing held, the expected byte is 0xC0 | 0x3F = 0xFF.
        QVERIFY2(read == (0xC0 | (~c.pins & 0x3F)), c.name);
        // The dialog's picture updates later than the pins, so its shown pins are polled.
        QTRY_VERIFY2(dialog->picture[0]->shown_pins() == c.pins, c.name);
    }

    // A second controller drives port 2; when the first goes, the second takes port 1.
    const int second = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    QVERIFY2(second >= 0, SDL_GetError());
    SDL_Joystick* pad2 = SDL_JoystickOpen(second);
    QVERIFY(pad2);
    SDL_JoystickSetVirtualButton(pad2, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    controllers->poll();
    // The second controller has only D-pad left held, so port 2 shows joy_left alone.
    QCOMPARE(host_joystick_pins[1].load(), uint8_t{joy_left});
    SDL_JoystickClose(pad1);
    // When the first controller is detached, the second moves to port 1 and port 2 clears.
    SDL_JoystickDetachVirtual(first);
    controllers->poll();
    QCOMPARE(controllers->controller_names().size(), size_t{1});
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{joy_left});
    QCOMPARE(host_joystick_pins[1].load(), uint8_t{0});
    SDL_JoystickClose(pad2);
    // The second controller is device 0 now that the first is gone.
    SDL_JoystickDetachVirtual(0);
    controllers->poll();
    QCOMPARE(controllers->controller_names().size(), size_t{0});
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{0});
}

// The button table stays disabled until a controller is present. Changes made through it both set
// the live mapping and are kept under the controller's name.
void SoundJoystickTest::a_controllers_buttons_follow_the_map_the_window_sets() {
    start();
    GameControllers* controllers = window->game_controllers();
    window->Joystick1->trigger();
    TJoystick* dialog = window->joystick_window();
    QVERIFY(!dialog->buttons_table[0]->isEnabled());
    const int device = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    QVERIFY2(device >= 0, SDL_GetError());
    SDL_Joystick* pad = SDL_JoystickOpen(device);
    QVERIFY(pad);
    controllers->poll();
    QVERIFY(dialog->buttons_table[0]->isEnabled());
    // This returns the combo in column 1 of the control's row, which holds the action that control
    // performs.
    auto does = [dialog](int control) {
        return static_cast<QComboBox*>(dialog->buttons_table[0]->cellWidget(control, 1));
    };
    QCOMPARE(does(pad_start)->currentText(), QString("F1"));
    // Setting a combo's text from code does not emit activated, so the test emits it itself, as a
    // user's choice would.
    auto choose = [&](int control, const char* action) {
        does(control)->setCurrentText(action);
        emit does(control)->activated(does(control)->currentIndex());
    };
    choose(pad_start, "SPACE");
    choose(pad_a, "JOY-UP");
    choose(pad_stick_left, "TRIGGER-B");

    // Key cases name a matrix row and bit mask: Start now holds row 8 mask 0x01, and Back keeps
    // its default at row 7 mask 0x10. Button cases hold no keys.
    const struct {
        const char* name;
        int button;  // -1: the stick to the left
        uint8_t pins;
        int row;
        uint8_t keys;
    } cases[] = {
        {"Start is SPACE now", SDL_CONTROLLER_BUTTON_START, 0, 8, 0x01},
        {"Back is still STOP", SDL_CONTROLLER_BUTTON_BACK, 0, 7, 0x10},
        {"A moves up", SDL_CONTROLLER_BUTTON_A, joy_up, 0, 0},
        {"the stick left fires B", -1, joy_trigger_b, 0, 0},
    };
    for (const auto& c : cases) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(pad, b, 0);
        if (c.button >= 0) SDL_JoystickSetVirtualButton(pad, c.button, 1);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, c.button < 0 ? -30000 : 0);
        controllers->poll();
        QVERIFY2(host_joystick_pins[0].load() == c.pins, c.name);
        // All 16 rows are checked, so only the case's own row may hold a key.
        for (int row = 0; row < 16; ++row)
            QVERIFY2(held_matrix_keys[row].load() == (row == c.row ? c.keys : 0), c.name);
    }
    // The machine sees the keys in the rows it scans.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
    controllers->poll();
    pause_emulation();
    // Under the pause, the held keys are copied into the rows the machine scans. The held Start
    // key must read as bit 0 cleared, because keys are active low.
    scan_host_keyboard();
    const uint8_t row8 = keyboard.key_rows[8];
    resume_emulation();
    QCOMPARE(row8 & 0x01, 0);
    // Kept under the controller's name, for the settings.
    const QString name = controllers->controller_names().front();
    // The map text is a space-separated list of NAME=ACTION pairs, and the filter keeps only the
    // three entries changed above.
    QCOMPARE(QString::fromStdString(pad_map_text(controllers->button_map(name)))
                 .split(' ')
                 .filter(QRegularExpression("^(START|A|STICK-LEFT)=")),
             QStringList({"A=JOY-UP", "START=SPACE", "STICK-LEFT=TRIGGER-B"}));
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(device);
    controllers->poll();
    // Detaching the controller releases the key it held and disables the table again.
    QCOMPARE(held_matrix_keys[8].load(), uint8_t{0});
    QVERIFY(!dialog->buttons_table[0]->isEnabled());
}

// Only port 1's box offers "Keyboard". Key arrays are indexed by DIK codes, with 0x80 marking a
// held key; here Left plus M gives joy_left | joy_trigger_b.
void SoundJoystickTest::keyboard_drives_port_1_when_chosen() {
    start();
    window->Joystick1->trigger();
    TJoystick* dialog = window->joystick_window();
    QCOMPARE(dialog->source_combo[1]->findText("Keyboard"), -1);
    dialog->source_combo[0]->setCurrentIndex(dialog->source_combo[0]->findText("Keyboard"));
    emit dialog->source_combo[0]->activated(dialog->source_combo[0]->currentIndex());
    QCOMPARE(window->game_controllers()->source(0), joystick_source::keyboard);
    QCOMPARE(dialog->source_label[0]->text(), QString("Keyboard"));
    uint8_t keys[256] = {};
    keys[DIK_LEFT] = keys[DIK_M] = 0x80;
    window->game_controllers()->apply_keyboard(keys);
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{joy_left | joy_trigger_b});
    // An inactive window reads no keys: the port lets go.
    window->game_controllers()->apply_keyboard(nullptr);
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{0});
    // Off by default, and the keys alone do nothing then.
    window->game_controllers()->set_source(0, joystick_source::controller);
    window->game_controllers()->apply_keyboard(keys);
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{0});
}

// Each combo's top-left corner, mapped into dialog coordinates, must not move as port 1's source
// changes.
void SoundJoystickTest::the_source_boxes_stay_put() {
    start();
    window->Joystick1->trigger();
    TJoystick* dialog = window->joystick_window();
    QVERIFY(dialog && dialog->isVisible());
    auto places = [dialog] {
        QList<QPoint> at;
        for (QComboBox* box : dialog->source_combo) at << box->mapTo(dialog, QPoint(0, 0));
        return at;
    };
    const QList<QPoint> before = places();
    for (int choice : {1, 2, 0}) {
        dialog->source_combo[0]->setCurrentIndex(choice);
        emit dialog->source_combo[0]->activated(choice);
        // Pending events are processed and the layout is activated first, so any relayout the
        // choice caused has already happened.
        QCoreApplication::processEvents();
        dialog->layout()->activate();
        QCOMPARE(places(), before);
    }
}

// host_mouse_port is 1-based, with 0 meaning no port. Only one port can hold the mouse.
void SoundJoystickTest::the_mouse_takes_one_port_and_the_captured_pointer_drives_it() {
    start();
    window->Joystick1->trigger();
    TJoystick* dialog = window->joystick_window();
    auto choose = [dialog](int port, const char* text) {
        QComboBox* box = dialog->source_combo[port];
        box->setCurrentIndex(box->findText(text));
        emit box->activated(box->currentIndex());
    };
    choose(1, "Mouse");
    // Choosing "Mouse" in the second box (index 1) gives host_mouse_port 2.
    QCOMPARE(host_mouse_port.load(), uint8_t{2});
    QCOMPARE(dialog->source_label[1]->text(), QString("Mouse"));
    // One mouse: choosing it for port 1 takes it from port 2.
    choose(0, "Mouse");
    QCOMPARE(host_mouse_port.load(), uint8_t{1});
    // Taking the mouse for port 1 resets port 2's box to "None".
    QCOMPARE(dialog->source_combo[1]->currentText(), QString("None"));
    dialog->close();

    ScreenView* picture = window->Image1;
    MouseCapture* capture = window->mouse_capture();
    const QPoint centre = picture->rect().center();
    QTest::mouseClick(picture, Qt::LeftButton, {}, centre);
    QVERIFY(capture->captured());
    QCOMPARE(window->StatusBar1->currentMessage(), MouseCapture::captured_text());
    // The click that captures is not a button of the mouse.
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{0});

    // Screen pixels become MSX pixels: the picture is 256 of them wide.
    const int width = picture->picture_rect().width();
    // Held, so that no frame takes the movement while it is counted.
    pause_emulation();
    // The guard resumes the emulation even when a QCOMPARE below returns early.
    const auto resume = qScopeGuard([] { resume_emulation(); });
    // The motion counters are cleared while the emulation is held, so the checks below count only
    // these moves.
    host_mouse_motion[0] = host_mouse_motion[1] = 0;
    auto move_by = [&](QPoint by, Qt::MouseButtons held) {
        // The event is sent with sendEvent, so it is handled before the next check.
        QMouseEvent move(QEvent::MouseMove, QPointF(centre + by), picture->mapToGlobal(centre + by),
                         Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &move);
    };
    move_by({width / 8, -width / 16}, Qt::NoButton);
    // The picture is 256 MSX pixels wide, so a move of width/8 screen pixels counts as 32 and
    // -width/16 counts as -16.
    QCOMPARE(host_mouse_motion[0].load(), 32);
    QCOMPARE(host_mouse_motion[1].load(), -16);
    move_by({-width / 4, 0}, Qt::NoButton);
    // The counters add up: 32 plus -64 for the move of -width/4 gives -32.
    QCOMPARE(host_mouse_motion[0].load(), -32);
    QTest::mousePress(picture, Qt::RightButton, {}, centre);
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{joy_trigger_b});
    QTest::mouseRelease(picture, Qt::RightButton, {}, centre);
    QCOMPARE(host_joystick_pins[0].load(), uint8_t{0});

    // F8 lets the pointer go; F8 reaches no MSX key.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(picture, Qt::Key_F8);
    QVERIFY(!capture->captured());
    QCOMPARE(window->StatusBar1->currentMessage(), QString());
    move_by({width / 8, 0}, Qt::NoButton);
    // Once F8 has released the pointer, movement is no longer counted, so the value stays at -32.
    QCOMPARE(host_mouse_motion[0].load(), -32);
    // Another source for the port takes the mouse away, captured or not.
    QTest::mouseClick(picture, Qt::LeftButton, {}, centre);
    QVERIFY(capture->captured());
    // Giving port 1 another source ends the capture and frees the mouse, leaving host_mouse_port
    // at 0.
    window->game_controllers()->set_source(0, joystick_source::none);
    QVERIFY(!capture->captured());
    QCOMPARE(host_mouse_port.load(), uint8_t{0});
}

// A second thread keeps applying held Up and Space keys while the test thread switches port 1 to
// the keyboard and back. After each switch, the pins must read 0.
void SoundJoystickTest::leaving_the_keyboard_while_the_tick_reads_it_leaves_no_pins() {
    // The tick reads the keys while the user switches port 1 away from the keyboard: a store of
    // the keyboard's pins must never land after the switch cleared them.
    GameControllers joysticks;
    uint8_t keys[256] = {};
    keys[DIK_UP] = keys[DIK_SPACE] = 0x80;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    // The thread counts each finished apply_keyboard call, so the test thread can wait for reads
    // that started after the switch.
    std::thread tick([&] {
        while (!stop.load()) {
            joysticks.apply_keyboard(keys);
            reads.fetch_add(1);
        }
    });
    int stale = 0;
    // The loop runs at most 3000 rounds, and stale records the 1-based round in which pins were
    // left set.
    for (int i = 0; i < 3000 && stale == 0; ++i) {
        joysticks.set_source(0, joystick_source::keyboard);
        joysticks.set_source(0, joystick_source::controller);
        // Two more reads: one that was under way at the switch has finished.
        const uint64_t seen = reads.load();
        while (reads.load() < seen + 2) std::this_thread::yield();
        if (host_joystick_pins[0].load() != 0) stale = i + 1;
    }
    // The reader thread is stopped and joined before the check, so it does not outlive the local
    // GameControllers and key array it uses.
    stop.store(true);
    tick.join();
    QVERIFY2(stale == 0, qPrintable(QString("pins left at switch %1").arg(stale)));
}

// The widgets need a QApplication, which is built here. qExec then runs the private slots in
// declaration order with cleanup after each.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SoundJoystickTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sound_joystick_test.moc"
