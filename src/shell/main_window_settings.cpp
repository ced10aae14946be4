// The main window's kept settings: applied at start, gathered and written at the end, and the
// key map written when the keyboard dialog's changes are applied.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <cstring>

#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "shell/audio_output.h"
#include "shell/debug_output_window.h"
#include "shell/game_controllers.h"
#include "shell/main_window.h"
#include "shell/screen_view.h"

namespace kelvo {

namespace {

// The key map file of the last run: rows and masks, and the character tables where this
// firmware keeps them. Anything but a whole file of our own is left alone.
bool apply_key_map_file(const QString& path, QString& problem) {
    // A missing file is not a problem: the call returns true and the current key map stays.
    const QFileInfo info(path);
    if (!info.exists()) return true;
    // A directory, or a file of any size other than exactly `key_file_size` bytes, is refused
    // before it is read. `problem` names the file, and nothing is changed.
    if (!info.isFile() || info.size() != static_cast<qint64>(key_file_size)) {
        problem = QString("The key map %1 is not used: it is not a %2-byte key file.")
                      .arg(path)
                      .arg(key_file_size);
        return false;
    }
    // `config` starts zeroed, and `dik_row`, `dik_mask` and the ROM are written only after the
    // whole file has loaded, so a failed read leaves them untouched.
    key_configuration config{};
    std::string error;
    if (!load_key_file(QFile::encodeName(path).toStdString(), config, error)) {
        problem =
            QString("The key map %1 is not used: %2").arg(path, QString::fromStdString(error));
        return false;
    }
    // Only the low four bits of each row are kept: a stored 0x3A becomes 0x0A. The masks are
    // copied whole.
    for (int k = 0; k < 256; ++k) dik_row[k] = config.rows[k] & 0x0F;
    std::memcpy(dik_mask, config.masks, sizeof(dik_mask));
    // The character tables are copied into `main_rom` only when the firmware reports an offset for
    // them; otherwise that part of the file is ignored.
    if (const auto tables = character_tables_offset())
        std::memcpy(main_rom + *tables, config.characters, character_tables_size);
    return true;
}

}  // namespace

void Tmain_window::apply_settings() {
    // Without kept settings, the defaults set at construction stand.
    if (!use_settings_) return;
    scanline_intensity.store(static_cast<uint32_t>(kept.scanline_intensity));
    bright.store(static_cast<uint32_t>(kept.bright));
    tv_border.store(kept.tv_border ? 1 : 0);
    // Odd rows are blanked only when the scanline intensity is 0 and there is no TV border; any
    // other combination draws them.
    odd_rows.store(kept.scanline_intensity == 0 && !kept.tv_border ? OddRows::blank_requested
                                                                   : OddRows::drawn);
    QString problem;
    // Only the first problem is kept, so an earlier one in `settings_problem_` is not overwritten.
    if (!apply_key_map_file(key_map_file(), problem) && settings_problem_.isEmpty())
        settings_problem_ = problem;
    KeepAspect1->setChecked(kept.keep_aspect);
    SmoothScaling1->setChecked(kept.smooth);
    Image1->set_picture_options(kept.keep_aspect, kept.smooth);
    set_scale(kept.scale);
    // The kept scale is set first and then lowered if the current screen is too small for it.
    lower_scale_to_fit();
    set_run_ahead(kept.run_ahead);
    // Connected ports collect their text from the start, the window closed.
    if (kept.debug_ports) {
        // The window is created hidden so that its ports checkbox can be ticked before the user
        // ever opens it.
        if (!debug_output_window_) debug_output_window_ = new TDebugOutput(parts());
        debug_output_window_->ports_check->setChecked(true);
    }
}

bool Tmain_window::restore_placement() {
    if (!use_settings_ || kept.window_geometry.isEmpty()) return false;
    // Qt's record of the frame; a place no longer on any screen is moved onto one.
    return restoreGeometry(kept.window_geometry);
}

void Tmain_window::gather_settings() {
    // In a slow run the cheap video values are for this run only, so the kept ones are left as
    // they were.
    if (!slow_) {
        kept.scanline_intensity = static_cast<int>(scanline_intensity.load());
        kept.bright = static_cast<int>(bright.load());
        kept.tv_border = tv_border.load() != 0;
    }
    // Full-screen geometry is not stored, so the last windowed placement is what gets restored.
    if (!fullscreen_) kept.window_geometry = saveGeometry();
    kept.scale = scale_;
    kept.keep_aspect = KeepAspect1->isChecked();
    kept.smooth = SmoothScaling1->isChecked();
    if (audio_) {
        kept.volume = audio_->volume();
        kept.muted = audio_->muted();
        kept.audio_device = QString::fromStdString(audio_->chosen_device());
    }
    if (joysticks_) {
        for (int port = 0; port < 2; ++port)
            kept.joystick_source[port] = static_cast<int>(joysticks_->source(port));
        // The list is rebuilt from the controllers, so repeated gathering does not duplicate
        // entries.
        kept.button_maps.clear();
        for (const auto& [name, map] : joysticks_->button_maps())
            kept.button_maps.append({name, QString::fromStdString(pad_map_text(map))});
    }
    kept.debug_ports = debug_output_window_ && debug_output_window_->ports_check->isChecked();
    kept.run_ahead = static_cast<int>(run_ahead_frames.load());
}

void Tmain_window::save_settings() {
    // A window that failed to start writes nothing back.
    if (!use_settings_ || !started_) return;
    gather_settings();
    QString problem;
    if (!write_settings(kept, problem)) show_message_box(message_kind::warning, problem);
}

void Tmain_window::save_key_map() {
    if (!use_settings_) return;
    key_configuration config{};
    std::memcpy(config.rows, dik_row, sizeof(config.rows));
    std::memcpy(config.masks, dik_mask, sizeof(config.masks));
    if (const auto tables = character_tables_offset())
        std::memcpy(config.characters, main_rom + *tables, character_tables_size);
    std::string error;
    // The settings folder may not exist yet on a first run.
    QDir().mkpath(settings_folder());
    if (!save_key_file(QFile::encodeName(key_map_file()).toStdString(), config, error))
        show_message_box(message_kind::warning, QString::fromStdString(error));
}

}  // namespace kelvo
