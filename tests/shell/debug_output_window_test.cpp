// Tools > Debug Output: the switch wires the debug ports, a cartridge's text reaches the log,
// and off the ports are unconnected again.
#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "machine/machine.h"
#include "shell/debug_output_window.h"
#include "shell/main_window.h"
#include "shell_test_support.h"
#include "z80/z80.h"

using namespace kelvo;
using namespace kelvo::testing;

class DebugOutputWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain_window> window;

    // Runs the debugout cartridge until it says it is done.
    void run_cartridge() {
        QVERIFY(window->insert_cartridge(KELVO_Z80_DIR "/debugout.rom"));
        ram[0xC000] = 0;  // RAM keeps the flag of the run before
        for (int i = 0; i < 600 && ram[0xC000] != 1; ++i) timer_tick();
        QCOMPARE(ram[0xC000], uint8_t{1});
    }

private slots:
    void init() {
        reset_machine();
        shell_options options;
        options.tick = idle_tick;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        window->show();
        resume_emulation();
    }
    void cleanup() { window.reset(); }

    void portsReachTheLogOnlyWhenConnected() {
        window->DebugOutput1->trigger();
        TDebugOutput* output = window->debug_output_window();
        QVERIFY(output && output->isVisible());
        QCOMPARE(output->windowTitle(), QString("Debug Output"));
        QVERIFY(!output->ports_check->isChecked());
        QVERIFY(!debug_port_enabled());

        // The text would come as a call queued by the frames just run.
        run_cartridge();
        QVERIFY(let_queued_calls_run());
        QCOMPARE(output->log_memo->toPlainText(), QString());

        output->ports_check->click();
        QVERIFY(debug_port_enabled());
        QCOMPARE(emulation_running.load(), 1u);
        run_cartridge();
        QTRY_COMPARE(output->log_memo->toPlainText(), QString("0x41 0b01000001 65 A\nHI\n01 AB "));

        // Closed, the window keeps collecting; Clear empties the log.
        output->Button1->click();
        QVERIFY(!output->isVisible());
        run_cartridge();
        window->DebugOutput1->trigger();
        QTRY_VERIFY(
            output->log_memo->toPlainText().endsWith("01 AB 0x41 0b01000001 65 A\nHI\n01 AB "));
        output->clear_button->click();
        QCOMPARE(output->log_memo->toPlainText(), QString());

        output->ports_check->click();
        QVERIFY(!debug_port_enabled());
        QVERIFY(port_out_table[0x2F] == &unwired_out);
        // The text would come as a call queued by the frames just run.
        run_cartridge();
        QVERIFY(let_queued_calls_run());
        QCOMPARE(output->log_memo->toPlainText(), QString());
    }
};

QTEST_MAIN(DebugOutputWindowTest)
#include "debug_output_window_test.moc"
