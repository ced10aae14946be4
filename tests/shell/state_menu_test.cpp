// The File menu's save states: the quick slots with their shortcuts, times and pictures, the
// keys those shortcuts take from the machine, and failures that name the file and lose nothing.
// Input recordings: the Machine menu's resets replay where they were made, and a debugger step
// ends the recording with a word in the status bar.
#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include "debugger/debugger.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/keyboard_device.h"
#include "shell/screen_view.h"
#include "shell/shell.h"
#include "shell/state_menu.h"
#include "shell_test_support.h"
#include "video/video.h"

using namespace kelvo;
using namespace kelvo::testing;

class StateMenuTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain_window> window;
    QTemporaryDir data;

    TStateMenu* menu() { return window->state_menu(); }
    void press(int key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(window->Image1, static_cast<Qt::Key>(key), modifiers);
    }

private slots:
    void init() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        reset_machine();
        shell_options options;
        options.tick = idle_tick;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        resume_emulation();
    }
    void cleanup() {
        window.reset();
        QDir(TStateMenu::slot_folder()).removeRecursively();
    }

    void slotsSaveAndLoadByShortcutAndShowTheirTimeAndPicture() {
        QCOMPARE(menu()->slot_folder(), data.path() + "/kelvo/states");
        menu()->refresh_slots();
        QVERIFY(menu()->load_slot_actions[2]->text().contains("empty"));
        QVERIFY(!menu()->load_slot_actions[2]->isEnabled());

        ram[0xC000] = 0x11;
        press(Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QFileInfo::exists(TStateMenu::slot_file(3)));
        QVERIFY(QFileInfo::exists(TStateMenu::slot_picture(3)));
        QVERIFY(!QFileInfo::exists(TStateMenu::slot_file(2)));

        // The menu, as it opens, shows the slot's time and picture.
        emit menu()->QuickLoad1->aboutToShow();
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        QVERIFY2(menu()->load_slot_actions[2]->text().contains(today),
                 qPrintable(menu()->load_slot_actions[2]->text()));
        QVERIFY(!menu()->load_slot_actions[2]->icon().isNull());
        QVERIFY(menu()->load_slot_actions[2]->isEnabled());
        QVERIFY(menu()->save_slot_actions[2]->text().contains(today));
        QVERIFY(menu()->load_slot_actions[1]->text().contains("empty"));

        ram[0xC000] = 0x22;
        press(Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(ram[0xC000], uint8_t{0x11});
        QVERIFY2(emulation_running.load() == 1, "the machine runs again after the load");

        // The digits went to the shortcuts, not to the machine.
        uint8_t keys[256];
        QVERIFY(window->keyboard_device()->read(keys));
        QCOMPARE(keys[DIK_3] & 0x80, 0);
        // A plain digit still reaches the machine.
        press(Qt::Key_4, Qt::NoModifier);
        QVERIFY(window->keyboard_device()->read(keys));
        QCOMPARE(keys[DIK_4] & 0x80, 0x80);
    }

    // The ticks run here, on the test's thread, as the window's ticks would.
    static void run_frames(int n) {
        for (int i = 0; i < n; ++i) timer_tick();
    }

    void resetsFromTheMenuReplayWhereTheyWereMade() {
        const QString path = data.path() + "/resets.kir";
        run_frames(5);
        QVERIFY(menu()->start_recording(path));
        run_frames(120);
        window->Reset1->trigger();
        run_frames(30);
        ram[0xC000] = 0x5A;  // a change no replay makes: the comparison below can fail
        window->PowerCycle1->trigger();
        run_frames(40);
        QVERIFY(menu()->stop_recording());
        const std::vector<uint8_t> recorded_ram(ram, ram + sizeof(ram));
        const std::vector<uint8_t> recorded_vram(vdp.vram, vdp.vram + sizeof(vdp.vram));
        const uint16_t pc = cpu_state.pc;

        run_frames(50);
        QVERIFY(menu()->start_replay(path));
        for (int i = 0; i < 190 && menu()->replaying(); ++i) timer_tick();
        QVERIFY(!menu()->replaying());
        QVERIFY(std::vector<uint8_t>(ram, ram + sizeof(ram)) == recorded_ram);
        QVERIFY(std::vector<uint8_t>(vdp.vram, vdp.vram + sizeof(vdp.vram)) == recorded_vram);
        QCOMPARE(cpu_state.pc, pc);
        QTRY_VERIFY(!menu()->ReplayInput1->isChecked());
    }

    void aDebuggerStepEndsTheRecordingWithAWord() {
        const QString path = data.path() + "/step.kir";
        QVERIFY(menu()->start_recording(path));
        run_frames(10);
        pause_emulation();
        machine_debug_target().step();
        resume_emulation();
        run_frames(10);
        QTRY_VERIFY(!menu()->recording());
        QVERIFY(!menu()->RecordInput1->isChecked());
        const QString said = window->StatusBar1->currentMessage();
        QVERIFY2(said.contains("after 10 frames") && said.contains("debugger step"),
                 qPrintable(said));
        QVERIFY(QFileInfo(path).size() > 0);
        QVERIFY(menu()->start_replay(path));
        QCOMPARE(menu()->replaying(), true);
    }

    void failuresNameTheFileAndChangeNothing() {
        MessageBoxCatcher catcher;
        // A damaged slot: refused, the machine as it was.
        QDir().mkpath(TStateMenu::slot_folder());
        write_file(TStateMenu::slot_file(5), {'K', 'E', 'L', 'V', 'O', 'S', 'T', 'A', 1, 0});
        ram[0xC000] = 0x33;
        const std::vector<uint8_t> before = save_machine_state();
        QVERIFY(!menu()->load_slot(5));
        QCOMPARE(catcher.seen.size(), 1);
        QVERIFY2(catcher.seen[0].text.contains("slot-5.kst") &&
                     catcher.seen[0].text.contains("truncated"),
                 qPrintable(catcher.seen[0].text));
        QVERIFY(save_machine_state() == before);
        QCOMPARE(emulation_running.load(), 1u);

        // A slot that cannot be written (a folder stands in its place): refused with the
        // file's name, no temporary file left behind.
        QVERIFY(QDir().mkpath(TStateMenu::slot_file(6)));
        QVERIFY(!menu()->save_slot(6));
        QCOMPARE(catcher.seen.size(), 2);
        QVERIFY2(catcher.seen[1].text.contains("slot-6.kst"), qPrintable(catcher.seen[1].text));
        QCOMPARE(QDir(TStateMenu::slot_folder()).entryList(QDir::Files), QStringList{"slot-5.kst"});
        QCOMPARE(emulation_running.load(), 1u);
    }
};

QTEST_MAIN(StateMenuTest)
#include "state_menu_test.moc"
