// The main window's sound output and joystick ports, and the two windows that set them.
#include <QAction>
#include <QStatusBar>
#include <QTimer>

#include "shell/audio_output.h"
#include "shell/game_controllers.h"
#include "shell/joystick_window.h"
#include "shell/main_window.h"
#include "shell/mouse_capture.h"
#include "shell/sound_window.h"

namespace kelvo {

void Tmain_window::start_sound_and_joysticks() {
    audio_ = std::make_unique<AudioOutput>();
    std::string message;
    const std::string device = use_settings_ ? kept.audio_device.toStdString() : std::string();
    if (use_settings_) {
        audio_->set_volume(kept.volume);
        audio_->set_muted(kept.muted);
    }
    // The output is installed even without a device: one chosen later in the Sound window
    // then plays at once. A kept device that is gone gives way to the default.
    bool opened = audio_->open(device, message);
    if (!opened && !device.empty()) opened = audio_->open({}, message);
    if (!opened) {
        // Shown once the window is up: the status bar hides its panels for the message then.
        QTimer::singleShot(
            0, this, [this] { StatusBar1->showMessage("Sound is off: no audio device", 15000); });
    }
    host_->set_audio_output(audio_.get());
    joysticks_ = new GameControllers(this);
    if (use_settings_) {
        for (int port = 0; port < 2; ++port)
            joysticks_->set_source(port, static_cast<joystick_source>(kept.joystick_source[port]));
        // A map that does not read is left out: the controller keeps the default.
        for (const auto& [name, text] : kept.button_maps) {
            pad_map map;
            std::string error;
            if (parse_pad_map(text.toStdString(), map, error))
                joysticks_->set_button_map(name, map);
        }
    }
    host_->set_game_controllers(joysticks_);
    mouse_capture_ = new MouseCapture(Image1, *joysticks_);
    connect(mouse_capture_, &MouseCapture::capture_changed, this, [this](bool captured) {
        if (captured) StatusBar1->showMessage(MouseCapture::captured_text());
        else StatusBar1->clearMessage();
    });
    // Not in a menu: F8 reaches no MSX key, and the menus stay out of reach while captured.
    ReleaseMouse1 = new QAction(this);
    ReleaseMouse1->setObjectName("ReleaseMouse1");
    ReleaseMouse1->setShortcut(Qt::Key_F8);
    addAction(ReleaseMouse1);
    connect(ReleaseMouse1, &QAction::triggered, mouse_capture_, &MouseCapture::release);
}

void Tmain_window::Sound1Click() {
    if (!sound_window_) sound_window_ = new TSound(this, *audio_);
    sound_window_->show();
    sound_window_->raise();
    sound_window_->activateWindow();
}

void Tmain_window::Joystick1Click() {
    if (!joystick_window_) joystick_window_ = new TJoystick(this, *joysticks_);
    joystick_window_->show();
    joystick_window_->raise();
    joystick_window_->activateWindow();
}

}  // namespace kelvo
