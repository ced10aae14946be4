// The desktop's symbol files: those beside a cartridge load with it, File > Load Symbols...
// adds several at once with one message for each kind of problem, and the loaded ones are kept
// for the cartridge in the settings and come back with it.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "debugger/debugger.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "shell/zodidaz_window.h"
#include "shell_test_support.h"

using namespace kelvo;
using namespace kelvo::testing;

class DebuggerSymbolsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain_window> window;
    QTemporaryDir dir;
    QTemporaryDir config;

    void start() {
        shell_options options;
        options.tick = idle_tick;
        options.use_settings = true;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        window->show();
        resume_emulation();
    }
    // The C test program as the compiler left it, with its source beside it.
    QString counter_cartridge() {
        for (const char* name : {"counter.rom", "counter.noi", "counter.cdb"}) {
            QFile::remove(dir.filePath(name));
            if (!QFile::copy(QString(KELVO_Z80_DIR) + '/' + name, dir.filePath(name))) return {};
        }
        QFile::remove(dir.filePath("counter.c"));
        if (!QFile::copy(QString(KELVO_PROGRAMS_DIR) + "/counter.c", dir.filePath("counter.c")))
            return {};
        return dir.filePath("counter.rom");
    }
    QString text_file(const QString& name, const QByteArray& text) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(text);
        return file.fileName();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid() && config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void init() {
        reset_machine();
        QDir(settings_folder()).removeRecursively();
        debugger_symbols = SymbolTable{};
    }
    void cleanup() {
        window.reset();
        reset_machine();
        debugger_symbols = SymbolTable{};
    }

    void filesBesideTheCartridgeComeWithIt() {
        start();
        const QString cartridge = counter_cartridge();
        QVERIFY(!cartridge.isEmpty());
        QVERIFY(window->insert_cartridge(cartridge));
        QCOMPARE(debugger_symbols.address_of("_bump"), std::optional<uint16_t>(0x4017));
        QVERIFY(debugger_symbols.c_symbol("counter"));  // from the .cdb
        // The C lines' text comes from the source beside the cartridge.
        const SourceLine* line = debugger_symbols.c_line_at(0x401B);
        QVERIFY(line);
        QCOMPARE(Zodidaz->sources.line_text(*line), QString("total += 3;"));
        // Another cartridge starts with its own symbols only.
        const QString plain = dir.filePath("plain.rom");
        QVERIFY(write_file(plain, looping_cartridge(16384)));
        QVERIFY(window->insert_cartridge(plain));
        QVERIFY(debugger_symbols.empty());
    }

    void loadSymbolsAddsSeveralAndKeepsThem() {
        start();
        const QString cartridge = dir.filePath("game.rom");
        QVERIFY(write_file(cartridge, looping_cartridge(16384)));
        QVERIFY(window->insert_cartridge(cartridge));
        const QString good = text_file("labels.sym", "start EQU 4010H\nloop EQU 4012H\n");
        const QString bad = text_file("extra.lst", "extra EQU 0C100H\nnot a symbol\n\n+++\n");
        QVERIFY(!good.isEmpty() && !bad.isEmpty());

        MessageBoxCatcher catcher;
        when_modal_dialog_opens([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
            QCOMPARE(emulation_running.load(), 0u);  // the machine waits while it is open
            dialog->setDirectory(dir.path());
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"labels.sym\" \"extra.lst\"");
            static_cast<QDialog*>(dialog)->accept();
        });
        window->LoadSymbols1->trigger();
        QVERIFY(let_queued_calls_run());
        QCOMPARE(debugger_symbols.address_of("loop"), std::optional<uint16_t>(0x4012));
        QCOMPARE(debugger_symbols.address_of("extra"), std::optional<uint16_t>(0xC100));
        // One warning for the skipped lines, with their count and the file's name.
        QCOMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen[0].icon, QMessageBox::Warning);
        QVERIFY2(
            catcher.seen[0].text.contains("extra.lst") && catcher.seen[0].text.contains("2 lines"),
            qPrintable(catcher.seen[0].text));

        // A file that cannot be read is an error naming it; the others still load.
        catcher.seen.clear();
        const QString missing = dir.filePath("missing.noi");
        const QString more = text_file("more.sym", "more EQU 4020H\n");
        window->add_symbol_files({missing, more, good}, true);  // `good` is read already
        QVERIFY(let_queued_calls_run());
        QCOMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen[0].caption, QString("Kelvo"));
        QVERIFY2(catcher.seen[0].text.contains("missing.noi"), qPrintable(catcher.seen[0].text));
        QVERIFY(debugger_symbols.address_of("more"));
        QCOMPARE(window->StatusBar1->currentMessage(), QString("Loaded 1 symbol from more.sym"));

        // Kept for the cartridge (only what was read), and back with it in the next run.
        window->close();
        window.reset();
        QString problem;
        const kept_settings kept = read_settings(problem);
        QVERIFY(problem.isEmpty());
        QCOMPARE(kept.symbol_files.value(QFileInfo(cartridge).absoluteFilePath()),
                 (QStringList{good, bad, more}));
        reset_machine();
        debugger_symbols = SymbolTable{};
        start();
        QVERIFY(window->insert_cartridge(cartridge));
        QVERIFY(let_queued_calls_run());
        QCOMPARE(debugger_symbols.address_of("more"), std::optional<uint16_t>(0x4020));
        QCOMPARE(debugger_symbols.address_of("loop"), std::optional<uint16_t>(0x4012));
        // Ejected, the cartridge's names go with it.
        window->EjectCartridge1->trigger();
        QVERIFY(debugger_symbols.empty());
    }
};

QTEST_MAIN(DebuggerSymbolsTest)
#include "debugger_symbols_test.moc"
