// The developer's symbol files on the desktop: those named beside a cartridge, those the user
// loads with File > Load Symbols..., and the C source lines the debugger's listing shows.
//
// Everything here runs on the GUI thread; files are read through the one opener. The table
// filled is the debugger's (`debugger_symbols`), which the tick thread never reads: breakpoint
// conditions carry what they took from it when they were parsed.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "debugger/debugger.h"

namespace kelvo {

// The symbol files that share the cartridge's base name in its folder, in a fixed order:
// game.noi, game.sym, game.map, game.cdb (those that exist).
QStringList symbol_files_beside(const QString& cartridge);

// What loading a list of files gave: one error per file that could not be read (naming it),
// one warning per file with lines skipped (with their count), the files read.
struct symbol_loading {
    QStringList errors;
    QStringList warnings;
    QStringList loaded;
    int symbols = 0;
};
symbol_loading load_symbol_files(const QStringList& paths, SymbolTable& table);

// The text of C source lines, from files found beside a loaded .cdb or the cartridge.
class SourceTexts {
public:
    void clear();
    // A folder to look in for the files the line records name.
    void add_folder(const QString& folder);
    // The line's text without its indentation, or "file.c:LINE" when the file is not found.
    QString line_text(const SourceLine& line);

private:
    QStringList folders_;
    QHash<QString, QStringList> files_;  // by the name in the records; empty: not found
};

}  // namespace kelvo
