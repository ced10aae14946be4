/*
 * Finds and loads the debugger's symbol files and serves the C source lines its listing shows.
 * symbol_files_beside probes fixed extensions next to a cartridge; load_symbol_files hands each
 * path to load_symbol_file and sorts the outcomes into errors, warnings and loaded files.
 * SourceTexts caches each source file's lines under the name the line records give, searching its
 * folders in the order they were added; add_folder drops cached misses so the next lookup tries
 * them again.
 */
#include "shell/symbol_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "files/files.h"

namespace kelvo {

namespace {

// A C file is a few hundred kilobytes at most; a larger one is no source worth showing.
constexpr size_t largest_source_file = 4 * 1024 * 1024;

// Encodes through QFile's local file name encoding, the counterpart of the decodeName calls below,
// so names outside ASCII reach the file layer as the system spells them.
std::string host_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QStringList symbol_files_beside(const QString& cartridge) {
    QStringList found;
    if (cartridge.isEmpty()) return found;
    const QFileInfo info(cartridge);
    // completeBaseName drops only the last suffix: for /roms/game.v2.gb the probes are
    // /roms/game.v2.noi, /roms/game.v2.sym and so on.
    const QString base = info.dir().filePath(info.completeBaseName());
    for (const char* extension : {".noi", ".sym", ".map", ".cdb"}) {
        const QString path = base + extension;
        if (QFileInfo(path).isFile()) found << path;
    }
    return found;
}

symbol_loading load_symbol_files(const QStringList& paths, SymbolTable& table) {
    symbol_loading result;
    for (const QString& path : paths) {
        const SymbolLoad load = load_symbol_file(host_path(path), table);
        if (!load.ok) {
            result.errors << QFile::decodeName(load.message.c_str());
            // A failing file does not stop the rest: every path is tried, and only those that
            // loaded add to loaded and to the symbol count.
            continue;
        }
        if (!load.warning.empty()) result.warnings << QFile::decodeName(load.warning.c_str());
        result.loaded << path;
        result.symbols += load.symbols;
    }
    return result;
}

void SourceTexts::clear() {
    folders_.clear();
    files_.clear();
}

void SourceTexts::add_folder(const QString& folder) {
    if (folder.isEmpty() || folders_.contains(folder)) return;
    folders_ << folder;
    // A file not found before may be beside the new folder's symbols.
    for (auto file = files_.begin(); file != files_.end();)
        file = file->isEmpty() ? files_.erase(file) : std::next(file);
}

QString SourceTexts::line_text(const SourceLine& line) {
    const QString name = QString::fromStdString(line.file);
    auto file = files_.find(name);
    if (file == files_.end()) {
        QStringList lines;
        const QString base = QFileInfo(name).fileName();
        for (const QString& folder : folders_) {
            const QString candidate = QDir(folder).filePath(base);
            if (!QFileInfo(candidate).isFile()) continue;
            const file_read_result read =
                read_host_file(host_path(candidate), largest_source_file, "source file");
            if (!read.ok) continue;
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(read.bytes.data()),
                                                   static_cast<qsizetype>(read.bytes.size()));
            lines = text.split('\n');
            break;
        }
        file = files_.insert(name, lines);
    }
    if (line.line >= 1 && line.line <= file->size()) return (*file)[line.line - 1].trimmed();
    return QString("%1:%2").arg(QFileInfo(name).fileName()).arg(line.line);
}

}  // namespace kelvo
