/*
 * Loads and saves the user's settings as an INI file in the settings folder. read_settings gets
 * the file's bytes through read_host_file and parses a temporary copy of them. On any problem it
 * moves a regular file aside as ".bad", explains why in `problem` and returns the defaults;
 * otherwise each value is taken only when it is valid, and a default stays in place of any that is
 * not. write_settings deletes an existing regular file and writes every field afresh, stamped with
 * settings_format so that a later read accepts it.
 */
#include "shell/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <optional>

#include "files/files.h"

namespace kelvo {

namespace {

// Written into every file; a file without it is not ours.
constexpr int settings_format = 1;
// The most paths each recent list keeps when read back.
constexpr int recent_limit = 10;

// The integer at `key`, or `fallback` when it is missing, not a number or outside [low, high];
// e.g. bright 250 against 0..199 gives the fallback.
int bounded(const QSettings& s, const char* key, int low, int high, int fallback) {
    bool ok = false;
    const int value = s.value(key).toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

// Accepts "true", "false", "1" and "0" in any letter case; any other text keeps `fallback`.
bool flag(const QSettings& s, const char* key, bool fallback) {
    const QString text = s.value(key).toString().toLower();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return fallback;
}

// Keeps paths in file order, dropping empty ones and repeats and stopping at ten; ["a", "", "a",
// "b"] gives ["a", "b"].
QStringList recent(const QSettings& s, const char* key) {
    QStringList list;
    for (const QString& path : s.value(key).toStringList())
        if (!path.isEmpty() && !list.contains(path) && list.size() < recent_limit) list << path;
    return list;
}

}  // namespace

QString settings_folder() {
    // $XDG_CONFIG_HOME when set, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kelvo";
}

QString settings_file() { return settings_folder() + "/kelvo.conf"; }

QString key_map_file() { return settings_folder() + "/kelvo.key"; }

// Starts from the defaults in kept_settings, so every early return hands back a complete set.
kept_settings read_settings(QString& problem) {
    kept_settings k;
    const QString path = settings_file();
    // The bytes come through the opener, which never blocks on a named pipe and reads a bounded
    // amount; QSettings parses a private copy of them, never the path itself.
    constexpr size_t largest_settings_file = 1u << 20;
    const file_read_result file = read_host_file(QFile::encodeName(path).toStdString(),
                                                 largest_settings_file, "settings file");
    // A missing file is an ordinary first run: `problem` is left untouched.
    if (file.problem == file_problem::missing) return k;
    QString reason;
    QTemporaryFile copy;
    // The first failing check sets `reason`; the later checks and the parsing are skipped once it
    // is set.
    if (file.problem == file_problem::not_regular) reason = "it is not a regular file";
    else if (file.problem == file_problem::too_large) reason = "it is too large to be one";
    else if (!file.ok) reason = "it cannot be read";
    else if (!copy.open() ||
             copy.write(reinterpret_cast<const char*>(file.bytes.data()),
                        static_cast<qint64>(file.bytes.size())) !=
                 static_cast<qint64>(file.bytes.size()) ||
             !copy.flush())
        reason = "it cannot be read: no room for a temporary copy";
    // Declared after `copy` so it is destroyed first, while the temporary file it reads still
    // exists.
    std::optional<QSettings> parsed;
    if (reason.isEmpty()) {
        parsed.emplace(copy.fileName(), QSettings::IniFormat);
        // A file without "kelvo/format" reads as 0, which never equals settings_format, so it
        // counts as foreign.
        if (parsed->status() == QSettings::FormatError) reason = "it is damaged";
        else if (parsed->status() == QSettings::AccessError) reason = "it cannot be read";
        else if (parsed->value("kelvo/format").toInt() != settings_format)
            reason = "it is not a Kelvo settings file";
    }
    if (!reason.isEmpty()) {
        // A regular file is set aside whole, without reading it again; anything else stays.
        const QString aside = path + ".bad";
        // Clears an older ".bad" first so that the rename can take its name.
        QFile::remove(aside);
        // Only a regular file is moved; when the rename fails, the message leaves out the "keeps
        // the file" part.
        const bool kept = file.problem != file_problem::not_regular && QFile::rename(path, aside);
        problem =
            QString("The settings file %1 is not used: %2. Kelvo starts with its defaults%3.")
                .arg(QDir::toNativeSeparators(path), reason,
                     kept
                         ? QString(" and keeps the file as %1").arg(QDir::toNativeSeparators(aside))
                         : QString());
        return k;
    }
    const QSettings& s = *parsed;

    // Each value falls back to the default already in `k`, so one bad entry costs only that entry.
    k.scanline_intensity = bounded(s, "video/scanline_intensity", 0, 128, k.scanline_intensity);
    k.bright = bounded(s, "video/bright", 0, 199, k.bright);
    k.tv_border = flag(s, "video/tv_border", k.tv_border);
    k.window_geometry = QByteArray::fromBase64(s.value("window/geometry").toString().toLatin1());
    k.scale = bounded(s, "window/scale", 1, 4, k.scale);
    k.keep_aspect = flag(s, "window/keep_aspect", k.keep_aspect);
    k.smooth = flag(s, "window/smooth", k.smooth);
    k.cartridge_folder = s.value("folders/cartridge").toString();
    k.disk_folder = s.value("folders/disk").toString();
    k.mount_folder = s.value("folders/mount").toString();
    k.screenshot_folder = s.value("folders/screenshot").toString();
    k.recent_cartridges = recent(s, "recent/cartridges");
    k.recent_disks = recent(s, "recent/disks");
    k.volume = bounded(s, "sound/volume", 0, 100, k.volume);
    k.muted = flag(s, "sound/muted", k.muted);
    k.audio_device = s.value("sound/device").toString();
    k.joystick_source[0] = bounded(s, "joystick/port1", 0, 3, k.joystick_source[0]);
    // Port 2 takes no keyboard (2).
    const int port2 = bounded(s, "joystick/port2", 0, 3, k.joystick_source[1]);
    if (port2 != 2) k.joystick_source[1] = port2;
    // QSettings reads arrays only from a non-const object; the copy is the file's.
    QSettings& arrays = *parsed;
    // At most 64 maps are read; an entry with no controller name or a map longer than 4096
    // characters is skipped.
    const int maps = arrays.beginReadArray("buttons");
    for (int i = 0; i < std::min(maps, 64); ++i) {
        arrays.setArrayIndex(i);
        const QString name = arrays.value("controller").toString();
        const QString map = arrays.value("map").toString();
        if (!name.isEmpty() && map.size() <= 4096) k.button_maps.append({name, map});
    }
    arrays.endArray();
    k.run_ahead = bounded(s, "machine/run_ahead", 0, 2, k.run_ahead);
    k.debug_ports = flag(s, "debug/ports", k.debug_ports);
    // This list has no cap; an entry without a cartridge or without files is skipped, and a
    // repeated cartridge name replaces the earlier entry.
    const int kept_symbols = arrays.beginReadArray("symbols");
    for (int i = 0; i < kept_symbols; ++i) {
        arrays.setArrayIndex(i);
        const QString cartridge = arrays.value("cartridge").toString();
        const QStringList files = arrays.value("files").toStringList();
        if (!cartridge.isEmpty() && !files.isEmpty()) k.symbol_files[cartridge] = files;
    }
    arrays.endArray();
    // An unknown timing name keeps the default timing.
    k.timing =
        timing_from_name(s.value("machine/timing").toString().toStdString()).value_or(k.timing);
    return k;
}

// Returns false with `problem` set when the folder or the file cannot be written.
bool write_settings(const kept_settings& k, QString& problem) {
    if (!QDir().mkpath(settings_folder())) {
        problem = QString("Cannot create the folder %1.")
                      .arg(QDir::toNativeSeparators(settings_folder()));
        return false;
    }
    const QString path = settings_file();
    // QSettings reads the file before it writes; a named pipe or a device there would hang it.
    const QFileInfo there(path);
    // Something other than a regular file at the path is left in place and nothing is written.
    if (there.exists() && !there.isFile()) {
        problem = QString("Cannot write the settings file %1: it is not a regular file.")
                      .arg(QDir::toNativeSeparators(path));
        return false;
    }
    // A damaged or foreign file is replaced whole, not merged into.
    if (there.isFile()) QFile::remove(path);
    // Values are collected in memory; sync below writes them to disk.
    QSettings s(path, QSettings::IniFormat);
    s.setValue("kelvo/format", settings_format);
    s.setValue("video/scanline_intensity", k.scanline_intensity);
    s.setValue("video/bright", k.bright);
    s.setValue("video/tv_border", k.tv_border);
    s.setValue("window/geometry", QString::fromLatin1(k.window_geometry.toBase64()));
    s.setValue("window/scale", k.scale);
    s.setValue("window/keep_aspect", k.keep_aspect);
    s.setValue("window/smooth", k.smooth);
    s.setValue("folders/cartridge", k.cartridge_folder);
    s.setValue("folders/disk", k.disk_folder);
    s.setValue("folders/mount", k.mount_folder);
    s.setValue("folders/screenshot", k.screenshot_folder);
    s.setValue("recent/cartridges", k.recent_cartridges);
    s.setValue("recent/disks", k.recent_disks);
    s.setValue("sound/volume", k.volume);
    s.setValue("sound/muted", k.muted);
    s.setValue("sound/device", k.audio_device);
    s.setValue("joystick/port1", k.joystick_source[0]);
    s.setValue("joystick/port2", k.joystick_source[1]);
    // The arrays are written with their sizes so that beginReadArray returns the count on the next
    // read.
    s.beginWriteArray("buttons", static_cast<int>(k.button_maps.size()));
    for (int i = 0; i < k.button_maps.size(); ++i) {
        s.setArrayIndex(i);
        s.setValue("controller", k.button_maps[i].first);
        s.setValue("map", k.button_maps[i].second);
    }
    s.endArray();
    s.setValue("debug/ports", k.debug_ports);
    s.beginWriteArray("symbols", static_cast<int>(k.symbol_files.size()));
    int index = 0;
    // symbol_files is walked in its own order; each cartridge becomes one indexed entry of the
    // array.
    for (auto kept = k.symbol_files.cbegin(); kept != k.symbol_files.cend(); ++kept) {
        s.setArrayIndex(index++);
        s.setValue("cartridge", kept.key());
        s.setValue("files", kept.value());
    }
    s.endArray();
    // Timing is stored by name and turned back into a value with timing_from_name when read.
    s.setValue("machine/timing", timing_name(k.timing));
    s.setValue("machine/run_ahead", k.run_ahead);
    // sync does the writing, so the status checked afterwards reflects the disk write.
    s.sync();
    if (s.status() != QSettings::NoError) {
        problem = QString("Cannot write the settings file %1.").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

}  // namespace kelvo
