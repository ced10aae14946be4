// The File menu's save states: the quick slots with their shortcuts, times and pictures, the
// keys those shortcuts take from the machine, and failures that name the file and lose nothing.
// Input recordings: the Machine menu's resets replay where they were made, and a debugger step
// ends the recording with a word in the status bar.
#include <sys/stat.h>

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "../pipe_rescue.h"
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
        // A plain digit still reaches the machine, after the modifiers held for the shortcuts.
        press(Qt::Key_4, Qt::NoModifier);
        bool seen = false;
        for (int read = 0; read < 20 && !seen; ++read) {
            QVERIFY(window->keyboard_device()->read(keys));
            seen = keys[DIK_4] & 0x80;
        }
        QVERIFY(seen);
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

    void aReplayChangesTheCartridgeWhileTheFileMenuOpens() {
        // The replay's cartridge changes land on a tick thread of their own while the File
        // menu (which shows what can be ejected and retitles the window) opens again and again.
        const QString names[2] = {data.path() + "/one.rom", data.path() + "/two.rom"};
        QVERIFY(write_file(names[0], looping_cartridge(16384)));
        QVERIFY(write_file(names[1], looping_cartridge(32768)));
        const QString path = data.path() + "/cartridges.kir";
        QVERIFY(menu()->start_recording(path));
        for (int change = 0; change < 40; ++change) {
            QVERIFY(window->insert_cartridge(names[change % 2]));
            run_frames(2);
        }
        QVERIFY(menu()->stop_recording());
        // The replay starts from the machine the recording started from: no cartridge.
        window->EjectCartridge1->trigger();

        QMenu* file = window->menuBar()->actions().first()->menu();
        QVERIFY(menu()->start_replay(path));
        std::atomic<bool> stop{false};
        std::thread tick([&stop] {
            while (!stop.load()) timer_tick();
        });
        QElapsedTimer waited;
        waited.start();
        while (menu()->replaying() && waited.elapsed() < 120000) emit file->aboutToShow();
        const bool replayed = !menu()->replaying();
        stop.store(true);
        tick.join();
        QVERIFY(replayed);
        // The last change put the second cartridge in.
        emit file->aboutToShow();
        QCOMPARE(window->windowTitle(), QString("Kelvo - two.rom"));
        QVERIFY(window->EjectCartridge1->isEnabled());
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

    void emptySlotShortcutSaysSoAndTypesNothing() {
        uint8_t keys[256];
        for (int n : {1, 9}) {
            press(Qt::Key_0 + n, Qt::ControlModifier);
            QCOMPARE(window->StatusBar1->currentMessage(), QString("Slot %1 is empty").arg(n));
            QVERIFY(window->keyboard_device()->read(keys));
            QVERIFY2((keys[DIK_1] | keys[DIK_9]) == 0, "the digit reached the machine");
        }
    }

    void loadingWhilePausedShowsTheLoadedPicture() {
        // The backdrop fills the blanked screen: dark blue in the slot, white afterwards.
        vdp.vdp_register[1] = 0x00;
        vdp.vdp_register[7] = 0x04;
        QVERIFY(menu()->save_slot(2));
        const QString state_file = data.path() + "/blue.kst";
        QVERIFY(menu()->save_state_to(state_file));
        vdp.vdp_register[7] = 0x0F;
        window->Pause1Click();
        auto centre = [this] { return window->host_services()->surface_image().pixel(296, 240); };
        const QRgb before = centre();
        QVERIFY(menu()->load_slot(2));
        QVERIFY2(qBlue(centre()) > 2 * qRed(centre()) && centre() != before,
                 qPrintable(QString::number(centre(), 16)));
        QCOMPARE(vdp.vdp_register[7], uint8_t{0x04});
        // The machine is as loaded: the picture did not run it or change its status.
        const std::vector<uint8_t> loaded = save_machine_state();
        QVERIFY(menu()->load_state_from(state_file));
        QVERIFY(save_machine_state() == loaded);
        window->Pause1Click();
    }

    void recordingShowsItsLengthInTheStatusBar() {
        auto* label = window->StatusBar1->findChild<QLabel*>("recording_label");
        QVERIFY(label != nullptr);
        QVERIFY(!label->isVisible());
        QVERIFY(menu()->start_recording(data.path() + "/long.kir"));
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QString("Recording 0:00"));
        run_frames(126);  // 2 s at 62.5 frames a second
        QTRY_COMPARE(label->text(), QString("Recording 0:02"));
        // A message in the status bar leaves it in place.
        window->StatusBar1->showMessage("Loaded slot 1");
        QVERIFY(label->isVisible());
        QVERIFY(menu()->stop_recording());
        QVERIFY(!label->isVisible());
    }

    void fileEntriesAllHaveTheirOwnLetter() {
        // F10 then a letter must reach every entry of the File menu.
        QMenu* file =
            window->LoadCartridge1->associatedObjects().isEmpty()
                ? nullptr
                : qobject_cast<QMenu*>(window->LoadCartridge1->associatedObjects().first());
        QVERIFY(file != nullptr);
        QSet<QChar> letters;
        for (QAction* action : file->actions()) {
            if (action->isSeparator()) continue;
            const QString text = action->text();
            const qsizetype at = text.indexOf('&');
            QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text + " has no letter"));
            const QChar letter = text[at + 1].toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(text + " shares its letter"));
            letters.insert(letter);
        }
        QVERIFY(letters.size() >= 14);
    }

    void saveStateSaysWhereItSaved() {
        const QString path = data.path() + "/saved.kst";
        when_modal_dialog_opens(
            [path](QWidget* dialog) { choose_file(qobject_cast<QFileDialog*>(dialog), path); });
        menu()->SaveState1Click();
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(window->StatusBar1->currentMessage(), QString("State saved as %1").arg(path));
    }

    void namedPipeInPlaceOfASlotPictureLeavesTheSlotWithoutOne() {
        QVERIFY(menu()->save_slot(4));
        QVERIFY(QFile::remove(TStateMenu::slot_picture(4)));
        const QByteArray pipe = QFile::encodeName(TStateMenu::slot_picture(4));
        QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
        kelvo::testing::pipe_rescue rescue(pipe.toStdString());
        menu()->refresh_slots();
        QVERIFY2(!rescue.finish(), "the slot picture's named pipe blocked the menu");
        QVERIFY(menu()->load_slot_actions[3]->isEnabled());
        QVERIFY(menu()->load_slot_actions[3]->icon().isNull());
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
