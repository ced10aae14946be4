// The main window: the screen area, the tool buttons, the menus, the status bar, and the host
// services it creates at start-up and releases when it is destroyed.
#pragma once

#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "host/host.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/command_line.h"
#include "shell/machine_pause.h"
#include "shell/qt_host.h"
#include "shell/settings.h"
#include "shell/window_parts.h"

class QAction;
class QFileDialog;
class QInputDialog;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QToolButton;

namespace kelvo {

class AudioOutput;
class GameControllers;
class KeyboardDevice;
class ScreenView;
class TDebugOutput;
class TJoystick;
class MouseCapture;
class TSound;
class TStateMenu;

// What the main window's construction needs beyond the defaults.
struct shell_options {
    firmware_options firmware;
    // The body of the 16 ms callback.
    void (*tick)() = timer_tick;
    // Stands in for the screen's pixel format (tests); empty means ask the screen.
    std::optional<pixel_format> display_format;
    // Start from the kept settings and key map and write them back at the end (the program does;
    // tests choose).
    bool use_settings = false;
    // The "slow" switch: its cheap video settings replace the kept ones for this run only.
    bool slow = false;
    // --timing: the machine's timing for this run instead of the kept one.
    std::optional<Timing> timing;
};

// How fast the machine runs: frames per 16 ms tick, or as many as the host manages.
enum class machine_speed { normal, double_speed, maximum };

class Tmain_window : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window and its host services, loads the key map and firmware and powers on.
    // A failing step shows its message and leaves `started()` false; the program then ends.
    explicit Tmain_window(const shell_options& options = {});
    // Stops the ticks and the timer thread, then releases the host services.
    ~Tmain_window() override;

    bool started() const { return started_; }

    // Loads a cartridge file through the checked path with the machine paused, as the menu
    // does after its dialog, as `type` (guessed from the image when none is given); a refused
    // file is reported and changes nothing. True if loaded; the title then names it.
    bool insert_cartridge(const QString& path, std::optional<mapper_type> type = std::nullopt);
    // The same for a path given as the host's bytes (the command line, a drop).
    bool insert_cartridge_file(const std::string& path,
                               std::optional<mapper_type> type = std::nullopt);
    // Loads a .dsk file or mounts a directory as drive A:, paused, through the checked path; a
    // refused file or directory is reported and the disk in use stays. True if inserted.
    bool insert_disk(const QString& path);
    bool insert_disk_file(const std::string& path);
    // Loads the cartridge or disk image a .zip or .gz archive holds (the user picks one of
    // several), paused; a failure is reported and changes nothing. True if loaded.
    bool open_archive(const QString& path);

    // Loads the media the command line names (cartridge, disk, archive) under one hold, then
    // starts the machine: it never runs with only some of them in.
    void start_with_media(const command_line& media);

    // Places the window where it was when the program last ended, if that is still on a screen;
    // true if it did (the caller centres it otherwise).
    bool restore_placement();
    // Writes the kept settings (when the window uses them); also done when the window closes.
    void save_settings();
    // The picture as shown on the screen to a PNG file; false (and a message) if it cannot.
    bool save_screenshot(const QString& path);
    // "game-20261215-130512.png" (or "kelvo-..." without a cartridge), in `screenshot_folder`.
    QString screenshot_path() const;

    // The window's scale (1-4) and whether it fills the screen.
    int scale() const { return scale_; }
    bool is_fullscreen() const { return fullscreen_; }
    void set_scale(int scale);
    void set_fullscreen(bool on);
    // The user's pause (Machine > Pause), apart from the pauses of dialogs and loads.
    bool paused_by_user() const { return user_paused_; }
    machine_speed speed() const { return speed_.load(); }
    void set_speed(machine_speed speed);
    // Machine > Timing: the machine's timing from the next frame on, kept in the settings.
    void set_timing(Timing timing);
    // The body of each 16 ms tick at the chosen speed: `tick` once, twice, or as often as fits in
    // the tick's time while the machine runs.
    void run_ticks(void (*tick)());
    // Menu entries. Those whose dialog comes with a later feature are disabled; that feature
    // connects its handler to `triggered` and enables the entry.
    QAction* LoadCartridge1;
    QAction* LoadCartridgeAs1;  // the file, then its mapper type
    QAction* LoadDiskImage1;
    QAction* MountDirectory1;
    QAction* Exit1;
    QAction* Scanlines1;
    QAction* Keyboard1;
    QAction* Sound1;
    QAction* Joystick1;
    // Edit > Paste: types the clipboard's text into the machine.
    QAction* Paste1;
    // F9: lets the captured pointer go.
    QAction* ReleaseMouse1 = nullptr;
    QAction* ZoDidaz1;
    QAction* DebugOutput1;  // Tools > Debug Output (debug_output_window.cpp)
    QAction* About1;
    QAction* EjectCartridge1;
    QAction* LoadSymbols1;  // File > Load Symbols... (main_window_symbols.cpp)
    QAction* EjectDisk1;
    QMenu* Recent1;
    QAction* SaveScreenshot1;
    QAction* Pause1;  // checked while paused by the user
    QAction* Reset1;
    QAction* PowerCycle1;
    QAction* Speed100;
    QAction* Speed200;
    QAction* SpeedMax;
    QAction* TimingItems[3];  // Machine > Timing: Spec, NTSC, PAL
    QAction* Rewind1;         // held (its key down): the machine goes back; a click: a second back
    QAction* RunAhead[largest_run_ahead + 1];  // Options > Run-ahead: 0, 1, 2 frames
    QAction* ScaleItems[4];                    // 1x to 4x
    QAction* FullScreen1;
    QAction* KeepAspect1;
    QAction* SmoothScaling1;
    // F10 opens the menu bar for its mnemonics: Alt with a letter is the machine's GRAPH key.
    QAction* MenuKey1;

    QToolButton* SpeedButton1;
    QToolButton* SpeedButton3;  // follows the enablement of LoadDiskImage1
    ScreenView* Image1;
    QStatusBar* StatusBar1;
    QLabel* status_panels[5];
    // The type choice of Load Cartridge As...: "Detect from the image" or a type's name.
    QInputDialog* mapper_dialog = nullptr;
    // What is kept between runs. The folders each file action opens in next (the one its last
    // file came from; empty: the working folder) and the recent files are kept here as they
    // change; the rest is gathered when the window closes.
    kept_settings kept;

    KeyboardDevice* keyboard_device() const { return keyboard_.get(); }
    QtHost* host_services() const { return host_.get(); }
    AudioOutput* audio_output() const { return audio_.get(); }
    GameControllers* game_controllers() const { return joysticks_; }
    // The sound and joystick windows, null until first shown.
    TSound* sound_window() const { return sound_window_; }
    TJoystick* joystick_window() const { return joystick_window_; }
    // The pointer as the MSX mouse.
    MouseCapture* mouse_capture() const { return mouse_capture_; }
    // Save states, quick slots and input recordings (File menu).
    TStateMenu* state_menu() const { return state_menu_; }
    // After a dialog: the window active again, the keys to the machine.
    void take_keyboard_back();
    // What the controllers of its menus receive.
    window_parts parts();
    // The debug output window, null until first shown.
    TDebugOutput* debug_output_window() const { return debug_output_window_; }
    // Adds the symbol files to the debugger's symbols (File > Load Symbols... after its dialog);
    // with `keep` they are kept for the cartridge in the settings. Errors and skipped lines are
    // told in one message box each.
    void add_symbol_files(const QStringList& files, bool keep);
    // The cartridge the symbols belong to (its absolute path); empty without one.
    const QString& symbols_cartridge() const { return cartridge_path_; }

public slots:
    void LoadCartridge1Click();
    void LoadSymbols1Click();
    void LoadCartridgeAs1Click();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void Exit1Click();
    void Scanlines1Click();
    void About1Click();
    void LoadDiskImage1Click();
    void MountDirectory1Click();
    void Keyboard1Click();
    void Sound1Click();
    void Joystick1Click();
    void Paste1Click();
    void ZoDidaz1Click();
    void DebugOutput1Click();
    void EjectCartridge1Click();
    void EjectDisk1Click();
    void SaveScreenshot1Click();
    void Pause1Click();
    void Reset1Click();
    void PowerCycle1Click();
    void Rewind1Click();
    void FullScreen1Click();
    void FormActivate();
    void FormDeactivate();

protected:
    bool event(QEvent* event) override;
    // Watches the application's keys for the rewind key's release (main_window_machine.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_window();
    void build_menus();
    bool create_host_services(const shell_options& options);
    bool fail(const std::string& message);
    // The shared open dialog with `filter`; the chosen file, or empty when cancelled.
    void load_cartridge();
    bool load_cartridge_paused(const std::string& path,
                               std::optional<mapper_type> type = std::nullopt);
    bool load_disk_paused(const std::string& path);
    // An image of `wanted` kind from a .zip or .gz archive, paused; named in the status bar.
    bool load_from_archive(const QString& path, image_kind wanted);
    // Says in the status bar that a disk is in drive A: (`what`: "Loaded x.dsk"), or that the
    // drive is not connected when there is no disk ROM.
    void disk_inserted(const QString& what);
    void set_status_text(int panel, const QString& text);
    // Opens the audio device (or says once that sound is off) and starts the game controllers.
    void start_sound_and_joysticks();
    QString choose_file_to_open(const char* name, const char* caption, const QString& filter,
                                QString& folder);
    // Menus of their own files.
    void build_machine_menu();
    void build_run_ahead_menu(QMenu* options);
    void set_run_ahead(int frames);
    // The rewind key going down or up (the window's key filter), and the picture's word on it.
    void show_rewinding();
    void build_view_menu();
    void fill_recent_menu();
    // Kept settings: read and applied at start, gathered at the end.
    void apply_settings();
    void gather_settings();
    // The key map and character tables as the keyboard dialog applied them, for the next start.
    void save_key_map();
    // "Kelvo - game.rom", or "Kelvo" with no cartridge.
    void refresh_title();
    // Under a hold, after the media changed: publishes them and shows them in the title.
    void media_changed();
    // A new cartridge (or none): the symbols start again with its own files, those beside it
    // and those kept for it.
    void cartridge_symbols(const QString& cartridge);
    // A file loaded by any path joins the front of its recent list.
    void remember(QStringList& list, const QString& path);
    // Lays out the client area for the scale, or for the whole screen.
    void apply_view();
    // Whether the window at `scale` fits in the screen's available area.
    bool scale_fits(int scale) const;
    // A scale kept from a larger screen: the largest that fits, and a word in the status bar.
    void lower_scale_to_fit();

    std::unique_ptr<KeyboardDevice> keyboard_;
    std::unique_ptr<QtHost> host_;
    std::unique_ptr<AudioOutput> audio_;
    uint64_t underruns_shown_ = 0;  // the count the status bar said last
    GameControllers* joysticks_ = nullptr;
    TSound* sound_window_ = nullptr;
    TJoystick* joystick_window_ = nullptr;
    MouseCapture* mouse_capture_ = nullptr;
    TStateMenu* state_menu_ = nullptr;
    TDebugOutput* debug_output_window_ = nullptr;
    bool started_ = false;
    QString cartridge_path_;
    QStringList loaded_symbol_files_;  // read into the debugger's symbols for this cartridge
    bool use_settings_ = false;
    bool slow_ = false;
    QString settings_problem_;
    int scale_ = 1;
    bool fullscreen_ = false;
    // Where the window stood when it went to full screen.
    std::optional<QPoint> place_before_fullscreen_;
    bool user_paused_ = false;
    std::atomic<machine_speed> speed_{machine_speed::normal};
    // The timing the tick thread paces itself for; the tick's own.
    Timing paced_timing_ = Timing::spec;
    // The last minute of the machine, installed as `rewind_ring` from the start.
    std::unique_ptr<RewindRing> rewind_;
    // While the rewind key is held, ticks go back instead of running; a click on the menu
    // entry goes back a number of steps.
    std::atomic<bool> rewind_held_{false};
    std::atomic<int> rewind_steps_{0};
    QTimer* rewind_status_ = nullptr;
};

}  // namespace kelvo
