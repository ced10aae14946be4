// What the desktop program keeps between runs: the video settings, the window's place, scale and
// picture options, the folders each file action opened last, the recent cartridges and disks,
// the sound and joystick choices, and whether the debug output ports are connected, in $XDG_CONFIG_HOME/kelvo/kelvo.conf (an INI file,
// ~/.config/kelvo/kelvo.conf by default); the key map and character tables as kelvo.key beside
// it, written when the keyboard dialog's changes are applied and applied at start.
//
// A file that is damaged, unreadable or not the program's own is ignored with one message and
// set aside as kelvo.conf.bad; the program starts with its defaults and writes a good file when
// it ends. A named pipe, device or folder in the file's place is left alone and never opened
// in a way that could block. A value out of its range is ignored alone.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include "machine/machine.h"

namespace kelvo {

struct kept_settings {
    // Options > Video.
    int scanline_intensity = 64;
    int bright = 100;
    bool tv_border = true;
    // The main window: its frame geometry (Qt's own record), scale 1-4, picture options.
    QByteArray window_geometry;
    int scale = 1;
    bool keep_aspect = true;
    bool smooth = false;
    // The folder each file action opens in; empty: the working folder (home for the mount).
    QString cartridge_folder;
    QString disk_folder;
    QString mount_folder;
    QString screenshot_folder;
    // Newest first, at most ten each.
    QStringList recent_cartridges;
    QStringList recent_disks;
    // Options > Sound; an empty device is the system's default.
    int volume = 100;
    bool muted = false;
    QString audio_device;
    // Options > Joystick: each port's source (none 0, game controller 1, keyboard 2 (port 1
    // only), mouse 3).
    int joystick_source[2] = {1, 1};
    // Options > Joystick: each game controller's button map, by the controller's name, as the
    // text "A=TRIGGER-A B=TRIGGER-B START=F1 ..." (host.h).
    QList<QPair<QString, QString>> button_maps;
    // Tools > Debug Output: the ports 0x2E/0x2F connected.
    bool debug_ports = false;
    // File > Load Symbols...: the symbol files loaded for each cartridge, by its path.
    QMap<QString, QStringList> symbol_files;
    // Machine > Timing.
    Timing timing = Timing::spec;
    // Options > Run-ahead: 0, 1 or 2 frames.
    int run_ahead = 0;
};

// The folder the files live in, created when written.
QString settings_folder();
QString settings_file();
QString key_map_file();

// Reads the settings file; missing gives the defaults silently. A file that cannot be used gives
// the defaults and `problem` set, naming the file and the reason.
kept_settings read_settings(QString& problem);
// Writes them all; false with `problem` set when the file cannot be written.
bool write_settings(const kept_settings& settings, QString& problem);

}  // namespace kelvo
