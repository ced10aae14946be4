// File > Load Symbols... and the symbol files that come with a cartridge.
#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>

#include "shell/main_window.h"
#include "shell/symbol_files.h"
#include "shell/zodidaz_window.h"

namespace kelvo {

// The pause object lives until the method returns, so it spans both the modal dialog and the load
// that follows. Files chosen here are passed with keep set, so they are remembered for the current
// cartridge.
void Tmain_window::LoadSymbols1Click() {
    machine_pause pause(keyboard_.get(), *this);
    QFileDialog dialog(this, "Load Symbols");
    dialog.setObjectName("load_symbols_dialog");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The reader tells the formats apart by their content, so any file may be chosen.
    dialog.setNameFilters({"Symbols (*.noi *.sym *.map *.cdb *.lst *.txt)", "All files (*)"});
    // The dialog opens beside the loaded cartridge, for example "/games" for "/games/x.rom", or
    // else in the folder kept in the settings. A folder that no longer exists is ignored, and the
    // dialog keeps its own default.
    const QString folder = cartridge_path_.isEmpty() ? kept.cartridge_folder
                                                     : QFileInfo(cartridge_path_).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    // Cancelling, or accepting with nothing selected, leaves the symbols as they were.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    add_symbol_files(dialog.selectedFiles(), true);
}

void Tmain_window::add_symbol_files(const QStringList& files, bool keep) {
    // A file read already would only repeat its names.
    QStringList paths;
    for (const QString& file : files) {
        const QString path = QFileInfo(file).absoluteFilePath();
        // Comparing absolute paths lets two spellings of one file match. For example, "a.noi" and
        // "./a.noi" given in the same call become one entry.
        if (!loaded_symbol_files_.contains(path) && !paths.contains(path)) paths << path;
    }
    const symbol_loading result = load_symbol_files(paths, debugger_symbols);
    // Only files that actually loaded are recorded, so a file that failed can be chosen again
    // later.
    loaded_symbol_files_ << result.loaded;
    if (Zodidaz) {
        if (!cartridge_path_.isEmpty())
            Zodidaz->sources.add_folder(QFileInfo(cartridge_path_).absolutePath());
        for (const QString& path : result.loaded)
            if (path.endsWith(".cdb", Qt::CaseInsensitive))
                Zodidaz->sources.add_folder(QFileInfo(path).absolutePath());
        Zodidaz->symbols_changed();
    }
    // Files loaded with keep false, such as those found when a cartridge is inserted, are not
    // written back to the settings.
    if (keep && !cartridge_path_.isEmpty()) {
        QStringList& kept_files = kept.symbol_files[cartridge_path_];
        for (const QString& path : result.loaded)
            if (!kept_files.contains(path)) kept_files << path;
        // operator[] above inserts an empty list for an unknown cartridge, so an entry that gained
        // nothing is removed again.
        if (kept_files.isEmpty()) kept.symbol_files.remove(cartridge_path_);
    }
    // For example, the bar reads "Loaded 1 symbol from game.noi" or "Loaded 120 symbols from 3
    // files", for 10 seconds.
    if (!result.loaded.isEmpty())
        StatusBar1->showMessage(
            QString("Loaded %1 %2 from %3")
                .arg(result.symbols)
                .arg(result.symbols == 1 ? "symbol" : "symbols")
                .arg(result.loaded.size() == 1 ? QFileInfo(result.loaded.first()).fileName()
                                               : QString("%1 files").arg(result.loaded.size())),
            10000);
    // All errors share one box, one line each, shown before the box for the warnings.
    if (!result.errors.isEmpty()) show_message_box(message_kind::error, result.errors.join('\n'));
    if (!result.warnings.isEmpty())
        show_message_box(message_kind::warning, result.warnings.join('\n'));
}

// The table and the record of loaded files are emptied first, so the symbols of the previous
// cartridge never mix with the new ones. An empty name leaves the debugger with no symbols.
void Tmain_window::cartridge_symbols(const QString& cartridge) {
    debugger_symbols = SymbolTable{};
    loaded_symbol_files_.clear();
    cartridge_path_ = cartridge.isEmpty() ? QString() : QFileInfo(cartridge).absoluteFilePath();
    if (Zodidaz) {
        Zodidaz->sources.clear();
        Zodidaz->symbols_changed();
    }
    if (cartridge_path_.isEmpty()) return;
    QStringList files = symbol_files_beside(cartridge_path_);
    for (const QString& file : kept.symbol_files.value(cartridge_path_))
        if (!files.contains(file)) files << file;
    // Files found beside the cartridge come first, then the kept ones, with no duplicates. keep is
    // false because both are already known.
    if (!files.isEmpty()) add_symbol_files(files, false);
}

}  // namespace kelvo
