// The desktop program's own features: shortcuts that reach the menus instead of the machine, the
// Machine menu, ejecting, File > Recent, the view options and screenshots, and the settings kept
// between runs.
#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <functional>

#include "disk/disk.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/about_window.h"
#include "shell/audio_output.h"
#include "shell/debug_output_window.h"
#include "shell/game_controllers.h"
#include "shell/joystick_window.h"
#include "shell/keyboard_device.h"
#include "shell/keyboard_window.h"
#include "shell/mount_window.h"
#include "shell/screen_view.h"
#include "shell/settings.h"
#include "shell/shell.h"
#include "shell/sound_window.h"
#include "shell_test_support.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// Counters that speedRunsOneTwoOrManyFramesPerTick sets to zero before each run_ticks call; they
// are atomic, so the test reads them with load() and plain comparisons.
std::atomic<int> counted_ticks{0};
std::atomic<int> heard_ticks{0};
// Passed to run_ticks as the per-frame call: counted_ticks counts every call, heard_ticks only the
// calls made while sound_output is set, so the test can tell frames run apart from frames that
// were heard.
void counting_tick() {
    counted_ticks.fetch_add(1);
    if (sound_output) heard_ticks.fetch_add(1);
}

}  // namespace

// Qt Test object: each private slot runs as a test, with init before it and cleanup after it, and
// window holds the main window of the current test only.
class DesktopTest : public QObject {
    Q_OBJECT

private:
    // Made by start or by the test itself; cleared by cleanup or close_window, so no window
    // outlives its test.
    std::unique_ptr<Tmain_window> window;
    // dir takes the cartridge, disk, folder and screenshot files; config stands in as
    // XDG_CONFIG_HOME, so the settings file and the key file land under it.
    QTemporaryDir dir;
    QTemporaryDir config;

    // With use_settings false the window neither reads nor writes the settings file; idle_tick as
    // the tick leaves frame running to the test. The resume at the end leaves the machine running,
    // the state most tests compare emulation_running against.
    void start(bool use_settings = false) {
        shell_options options;
        options.tick = idle_tick;
        options.use_settings = use_settings;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        resume_emulation();
    }
    // A 16384-byte looping cartridge, the size resetAndPowerCycleKeepTheMedia checks through
    // cartridge_size.
    QString cartridge_file(const QString& name) {
        const QString path = dir.filePath(name);
        write_file(path, looping_cartridge(16384));
        return path;
    }
    // All zero bytes of disk_image_size: the tests only need insert_disk to accept the file, never
    // its contents.
    QString disk_file(const QString& name) {
        const QString path = dir.filePath(name);
        std::vector<uint8_t> bytes(disk_image_size, 0);
        write_file(path, bytes);
        return path;
    }
    // Closes the window as the user does, which writes the settings, and forgets the machine.
    void close_window() {
        // close comes before reset so the window's close handling runs; reset_machine then returns
        // the globals to their defaults, so after a new start any kept value must have come back
        // from the file.
        window->close();
        window.reset();
        reset_machine();
    }

private slots:
    void initTestCase() {
        // Runs once before all tests; a failure here stops the whole run rather than one test.
        QVERIFY(dir.isValid() && config.isValid());
        // Never the user's settings.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    // Before each test: removing the settings folder keeps a file written by one test from being
    // read by the next. unusableSettingsAreIgnoredWithOneMessage calls this itself between rows
    // for the same reason.
    void init() {
        reset_machine();
        QDir(settings_folder()).removeRecursively();
    }
    // Runs even after a failed check, so a test that stops midway still drops its window and
    // machine state.
    void cleanup() {
        window.reset();
        reset_machine();
    }

    void shortcutsReachTheirActionsAndOtherKeysTheMachine() {
        start();
        KeyboardDevice& keys = *window->keyboard_device();
        keys.acquire();
        // A key bound to an action of the window is the action's, also when Shift changes the
        // character it types; the same letters without the modifier, and Alt with a letter (the
        // machine's GRAPH key), are the machine's.
        auto* extra = new QAction(window.get());
        // Extra action so the "Ctrl+Shift+1 typed as Ctrl+!" row has something to match: the event
        // carries Key_Exclam, the character Shift+1 gives on a US layout, while the shortcut names
        // Key_1.
        extra->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1));
        window->addAction(extra);
        struct row {
            const char* name;
            int key;
            Qt::KeyboardModifiers modifiers;
            // X11 keycode, which is the evdev code plus 8: evdev KEY_P is 25, so P is 33; KEY_1 is
            // 2, so 10.
            quint32 scan;  // evdev + 8
            bool bound;
        };
        // Rows marked bound need an action of the window with that shortcut; Ctrl+C is expected to
        // have none, so it reaches the machine.
        const row rows[] = {
            // clang-format off
            {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, 33, true},
            {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, 27, true},
            {"Ctrl+Shift+R", Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, 27, true},
            {"F11", Qt::Key_F11, Qt::NoModifier, 95, true},
            {"F12", Qt::Key_F12, Qt::NoModifier, 96, true},
            {"F10", Qt::Key_F10, Qt::NoModifier, 76, true},
            {"Ctrl+Shift+1 typed as Ctrl+!", Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 10, true},
            {"P", Qt::Key_P, Qt::NoModifier, 33, false},
            {"Shift+P", Qt::Key_P, Qt::ShiftModifier, 33, false},
            {"Alt+F", Qt::Key_F, Qt::AltModifier, 41, false},
            {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, 54, false},
            // clang-format on
        };
        for (const row& r : rows) {
            // The native scan code is passed with the event; the native virtual key and native
            // modifiers are left at zero.
            const QKeyEvent event(QEvent::KeyPress, r.key, r.modifiers, r.scan, 0, 0);
            QVERIFY2(keys.bound_to_action(event) == r.bound, r.name);
        }
        // A window the main window owns keeps its keys to itself (a file dialog's Delete).
        auto* owned = new QDialog(window.get());
        // del is a child of owned, so the delete further down removes it as well and leaves no
        // Delete shortcut for later checks.
        auto* del = new QAction(owned);
        del->setShortcut(Qt::Key_Delete);
        owned->addAction(del);
        const QKeyEvent delete_key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, 119, 0, 0);
        // The action sits on a window the main window owns, yet its key does not count as bound
        // here.
        QVERIFY(!keys.bound_to_action(delete_key));
        delete owned;
        // A disabled action leaves its key to the machine (Ctrl+Shift+1 is also a quick-save
        // slot's, so another key shows it).
        auto* disabled = new QAction(window.get());
        disabled->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
        window->addAction(disabled);
        const QKeyEvent ctrl_shift_f5(QEvent::KeyPress, Qt::Key_F5,
                                      Qt::ControlModifier | Qt::ShiftModifier, 71, 0, 0);
        // The same action first counts as bound, so the false afterwards comes from setEnabled
        // alone.
        QVERIFY(keys.bound_to_action(ctrl_shift_f5));
        disabled->setEnabled(false);
        QVERIFY(!keys.bound_to_action(ctrl_shift_f5));

        // Through the window: Ctrl+P pauses and resumes and its P never reaches the machine.
        window->activateWindow();
        // Key clicks only reach the window once it is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        keys.acquire();
        // Sent to Image1, the picture widget, which is where a player's keys arrive.
        QTest::keyClick(window->Image1, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(window->paused_by_user());
        QCOMPARE(emulation_running.load(), 0u);
        // One byte per DIK_ code; the checks read bit 0x80 of a byte as that key being down.
        uint8_t state[256];
        QVERIFY(keys.read(state));
        QCOMPARE(state[DIK_P] & 0x80, 0);
        QTest::keyClick(window->Image1, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!window->paused_by_user());
        QCOMPARE(emulation_running.load(), 1u);
        // A plain click presses and releases P, yet the next read still shows it down, so a short
        // press is not lost between two reads.
        QTest::keyClick(window->Image1, Qt::Key_P);
        QVERIFY(keys.read(state));
        QVERIFY(state[DIK_P] & 0x80);
    }

    void userPauseOutlastsDialogPauses() {
        start();
        // The user's pause comes first; the dialog pause below starts and ends inside it.
        window->Pause1->trigger();
        QVERIFY(window->Pause1->isChecked());
        { machine_pause dialog(window->keyboard_device(), *window); }
        QCOMPARE(emulation_running.load(), 0u);
        window->Pause1->trigger();
        QCOMPARE(emulation_running.load(), 1u);
        QVERIFY(!window->Pause1->isChecked());
    }

    void keysTypedWhilePausedDoNotPileUp() {
        start();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        KeyboardDevice& keys = *window->keyboard_device();
        window->Pause1->trigger();
        // Z, Y and X are pressed and released while paused; W is pressed and stays held across the
        // resume.
        for (Qt::Key key : {Qt::Key_Z, Qt::Key_Y, Qt::Key_X}) QTest::keyClick(window->Image1, key);
        QTest::keyPress(window->Image1, Qt::Key_W);
        window->Pause1->trigger();
        // At resume only the key still held is down, from the first read on.
        uint8_t state[256];
        QVERIFY(keys.read(state));
        // Exactly 0x80, with no other bits set in the byte.
        QCOMPARE(state[DIK_W], uint8_t{0x80});
        for (uint8_t typed : {DIK_X, DIK_Y, DIK_Z})
            QVERIFY2(state[typed] == 0, qPrintable(QString("key 0x%1").arg(typed, 0, 16)));
        // Released so that no key stays held after the test.
        QTest::keyRelease(window->Image1, Qt::Key_W);
    }

    void escapeClosesTheSmallWindowsAndEnterTheAboutBox() {
        start();
        struct row {
            const char* name;
            QAction* opens;
            // A function rather than a pointer: each window is looked up only after its action has
            // been triggered, so a window that did not exist before the trigger is still found.
            std::function<QWidget*()> window;
            Qt::Key key;
        };
        const row rows[] = {
            {"Sound", window->Sound1,
             [this] { return static_cast<QWidget*>(window->sound_window()); }, Qt::Key_Escape},
            {"Joystick", window->Joystick1,
             [this] { return static_cast<QWidget*>(window->joystick_window()); }, Qt::Key_Escape},
            {"Debug Output", window->DebugOutput1,
             [this] { return static_cast<QWidget*>(window->debug_output_window()); },
             Qt::Key_Escape},
            {"About", window->About1, [] { return static_cast<QWidget*>(About); }, Qt::Key_Escape},
            {"About by Enter", window->About1, [] { return static_cast<QWidget*>(About); },
             Qt::Key_Return},
        };
        for (const row& r : rows) {
            r.opens->trigger();
            // Looked up after trigger; a null or hidden result fails the row by name.
            QWidget* shown = r.window();
            QVERIFY2(shown && shown->isVisible(), r.name);
            // The offscreen platform hands the activation back to the main window at once.
            QApplication::setActiveWindow(shown);
            QTest::keyClick(shown, r.key);
            // Polls for up to 2000 ms, since the window may be hidden after the key click has
            // returned.
            QVERIFY2(QTest::qWaitFor([&] { return !shown->isVisible(); }, 2000), r.name);
        }
    }

    void resetAndPowerCycleKeepTheMedia() {
        start();
        QVERIFY(window->insert_cartridge(cartridge_file("game.rom")));
        QVERIFY(window->insert_disk(disk_file("game.dsk")));
        struct row {
            const char* name;
            QAction* action;
            bool memory_cleared;
        };
        const row rows[] = {{"Reset", window->Reset1, false},
                            {"Power Cycle", window->PowerCycle1, true}};
        for (const row& r : rows) {
            // Paused while the markers are written, so no frame runs between the writes.
            pause_emulation();
            // Markers in each part: the program counter, main RAM, video RAM, a video register and
            // a sound register; reset should zero the registers and the program counter.
            cpu_state.pc = 0x1234;
            ram[0x8000] = 0x5A;
            vdp.vram[0x100] = 0xA5;
            vdp.vdp_register[1] = 0xE0;
            psg.regs[8] = 15;
            resume_emulation();
            // Triggered while running; the check after it shows the action leaves the machine
            // running.
            r.action->trigger();
            QCOMPARE(emulation_running.load(), 1u);
            QVERIFY2(cpu_state.pc == 0, r.name);
            QVERIFY2(vdp.vdp_register[1] == 0 && psg.regs[8] == 0, r.name);
            // Reset keeps memory and Power Cycle clears it: for Reset, memory_cleared is false,
            // the byte must still be 0x5A, and true != false passes; for Power Cycle the byte must
            // differ from 0x5A.
            QVERIFY2((ram[0x8000] == 0x5A) != r.memory_cleared, r.name);
            QVERIFY2((vdp.vram[0x100] == 0xA5) != r.memory_cleared, r.name);
            // Both actions keep the cartridge inserted earlier at its 16384 bytes and keep the
            // disk image.
            QVERIFY2(cartridge_size() == 16384 && disk_image != nullptr, r.name);
        }
    }

    void speedRunsOneTwoOrManyFramesPerTick() {
        start();
        struct row {
            QAction* action;
            machine_speed speed;
            // Inclusive bounds on the frames run by one run_ticks call.
            int low, high;
        };
        const row rows[] = {{window->Speed100, machine_speed::normal, 1, 1},
                            {window->Speed200, machine_speed::double_speed, 2, 2},
                            // As many as fit in the tick's time: far more than two of these.
                            {window->SpeedMax, machine_speed::maximum, 100, 1 << 30}};
        for (const row& r : rows) {
            r.action->trigger();
            QVERIFY(window->speed() == r.speed);
            // Set to zero before each row so the counts belong to that row's run_ticks call alone.
            counted_ticks = 0;
            heard_ticks = 0;
            window->run_ticks(counting_tick);
            QVERIFY2(counted_ticks >= r.low && counted_ticks <= r.high,
                     qPrintable(QString::number(counted_ticks)));
            // 16 ms of sound for each 16 ms, however many frames ran.
            QCOMPARE(heard_ticks.load(), 1);
            QVERIFY(sound_output);
        }
        // Paused, maximum speed gives the tick back after one call rather than spinning.
        pause_emulation();
        counted_ticks = 0;
        window->run_ticks(counting_tick);
        QCOMPARE(counted_ticks.load(), 1);
        resume_emulation();
    }

    void ejectAndTheTitleFollowTheMedia() {
        start();
        QCOMPARE(window->windowTitle(), QString("Kelvo"));
        QVERIFY(!window->EjectCartridge1->isEnabled());
        // Inserting sets the title to the file name and enables the eject action at once.
        QVERIFY(window->insert_cartridge(cartridge_file("game.rom")));
        QCOMPARE(window->windowTitle(), QString("Kelvo - game.rom"));
        QVERIFY(window->EjectCartridge1->isEnabled());
        window->EjectCartridge1->trigger();
        QCOMPARE(cartridge_size(), size_t{0});
        QCOMPARE(window->windowTitle(), QString("Kelvo"));
        // Ejecting leaves the machine running.
        QCOMPARE(emulation_running.load(), 1u);

        QVERIFY(window->insert_disk(disk_file("game.dsk")));
        // Emits the first menu's aboutToShow, as opening that menu would, before the disk eject
        // action is checked; the cartridge eject action above was checked without it.
        window->menuBar()->actions().first()->menu()->aboutToShow();
        QVERIFY(window->EjectDisk1->isEnabled());
        window->EjectDisk1->trigger();
        QVERIFY(disk_image == nullptr);
        // Disabled again right after the eject, without another aboutToShow.
        QVERIFY(!window->EjectDisk1->isEnabled());
    }

    void recentListsKeepTenAndGreyWhatIsGone() {
        start();
        // Twelve files, g0.rom to g11.rom: the list keeps ten, so g0 and g1 fall off and the list
        // runs g11 down to g2.
        for (int i = 0; i < 12; ++i)
            QVERIFY(window->insert_cartridge(cartridge_file(QString("g%1.rom").arg(i))));
        // g5 again: it moves to the front and its older entry goes, so the list stays at ten (g5,
        // g11 to g6, g4, g3, g2) with g5 in it once.
        QVERIFY(window->insert_cartridge(cartridge_file("g5.rom")));
        QVERIFY(window->insert_disk(disk_file("a.dsk")));
        QCOMPARE(window->kept.recent_cartridges.size(), 10);
        QCOMPARE(window->kept.recent_cartridges.first(), dir.filePath("g5.rom"));
        QCOMPARE(window->kept.recent_cartridges.count(dir.filePath("g5.rom")), 1);
        QVERIFY(!window->kept.recent_cartridges.contains(dir.filePath("g0.rom")));
        QCOMPARE(window->kept.recent_disks, QStringList{dir.filePath("a.dsk")});
        // A refused file joins no list.
        MessageBoxCatcher boxes;
        const QString small = dir.filePath("small.rom");
        // 100 bytes, which insert_cartridge is expected to refuse.
        write_file(small, std::vector<uint8_t>(100, 0));
        QVERIFY(!window->insert_cartridge(small));
        QVERIFY(!window->kept.recent_cartridges.contains(small));

        // A listed file that no longer exists is shown greyed rather than dropped.
        QFile::remove(dir.filePath("g11.rom"));
        // Emitted so the Recent menu is rebuilt from the lists, as opening it would.
        window->Recent1->aboutToShow();
        QStringList shown, greyed;
        QAction* g9 = nullptr;
        for (QAction* a : window->Recent1->actions()) {
            // Only entries that carry a file path in their data count; separators and any other
            // items are skipped.
            if (a->isSeparator() || a->data().isNull()) continue;
            shown << a->text();
            if (!a->isEnabled()) greyed << a->text();
            if (a->text() == "g9.rom") g9 = a;
        }
        // 11 = the 10 cartridges and the 1 disk, cartridges first, so g5 leads and a.dsk comes
        // last.
        QCOMPARE(shown.size(), 11);
        QCOMPARE(shown.first(), QString("g5.rom"));
        QCOMPARE(shown.last(), QString("a.dsk"));
        QCOMPARE(greyed, QStringList{"g11.rom"});
        QVERIFY(g9);
        // Choosing an entry loads that file and moves it to the front of its list.
        g9->trigger();
        QCOMPARE(QString::fromStdString(cartridge_name()), QString("g9.rom"));
        QCOMPARE(window->kept.recent_cartridges.first(), dir.filePath("g9.rom"));
    }

    void mountOpensWhereTheLastMountWasAndSaysWhatItMounted() {
        start();
        // A drive to mount for: without the disk ROM the status bar says it is not connected.
        static const std::vector<uint8_t> some_disk_rom(sizeof(disk_rom), 0xC9);
        install_disk_rom(std::span<const uint8_t, sizeof(disk_rom)>(some_disk_rom));
        const QString folder = dir.filePath("games");
        QVERIFY(QDir().mkpath(folder));
        // A file in the folder, so the folder is not empty when it is mounted.
        write_file(folder + "/A.BIN", std::vector<uint8_t>(100, 1));
        QString opened_at, shown;
        // First at home; the folder typed into the path field and Enter choose it, Ok mounts.
        when_modal_dialog_opens([&](QWidget* modal) {
            auto* mount = qobject_cast<TMount*>(modal);
            QVERIFY(mount);
            opened_at = mount->current_directory();
            shown = mount->path_edit->text();
            mount->path_edit->setText(folder);
            // Emitted as pressing Enter in the field would.
            emit mount->path_edit->returnPressed();
            mount->Button1Click();
        });
        window->MountDirectory1->trigger();
        QCOMPARE(opened_at, QDir::homePath());
        // The path field shows the folder in the platform's native separators.
        QCOMPARE(shown, QDir::toNativeSeparators(QDir::homePath()));
        QVERIFY(disk_image != nullptr);
        QCOMPARE(window->StatusBar1->currentMessage(),
                 QString("Mounted %1 as drive A:").arg(folder));
        // A mounted folder joins the recent disks list like a disk file does.
        QCOMPARE(window->kept.recent_disks.first(), folder);
        // Next time at that folder.
        when_modal_dialog_opens([&](QWidget* modal) {
            // static_cast is enough here: the first run has already shown that the modal dialog is
            // a TMount.
            auto* mount = static_cast<TMount*>(modal);
            opened_at = mount->current_directory();
            shown = mount->path_edit->text();
            // Ends the dialog; this run only checks where it opened.
            mount->Button2Click();
        });
        window->MountDirectory1->trigger();
        QCOMPARE(opened_at, folder);
        QCOMPARE(shown, folder);
    }

    void scaleFullScreenAndScreenshots() {
        start();
        QVERIFY(window->insert_cartridge(cartridge_file("game.rom")));
        const int width1 = window->width();
        // The second scale item, 2x: a 592 x 480 picture becomes 1184 x 960 and the window twice
        // as wide.
        window->ScaleItems[1]->trigger();
        QCOMPARE(window->Image1->size(), QSize(1184, 960));
        QCOMPARE(window->width(), 2 * width1);
        QCOMPARE(window->Image1->picture_rect(), QRect(0, 0, 1184, 960));

        // The picture as shown: twice the size, each pixel a sharp 2 x 2 block.
        const QString shot = dir.filePath("shot.png");
        QVERIFY(window->save_screenshot(shot));
        QImage saved(shot);
        QCOMPARE(saved.size(), QSize(1184, 960));
        const QImage surface = window->host_services()->surface_image();
        // (591, 479) is the last pixel of the 592 x 480 surface, so the sample includes the
        // bottom-right block.
        for (const QPoint p : {QPoint(10, 10), QPoint(300, 200), QPoint(591, 479)}) {
            // The alpha bits are set on both sides, so a difference in alpha alone does not fail
            // the comparison.
            const QRgb expected = surface.pixel(p) | 0xFF000000u;
            // Both the top-left and bottom-right pixels of each 2 x 2 block match the source
            // pixel, so scaling did not blend neighbours.
            QCOMPARE(saved.pixel(2 * p.x(), 2 * p.y()) | 0xFF000000u, expected);
            QCOMPARE(saved.pixel(2 * p.x() + 1, 2 * p.y() + 1) | 0xFF000000u, expected);
        }
        // Its name says what was running and when.
        window->kept.screenshot_folder = dir.path();
        const QString named = window->screenshot_path();
        // The running cartridge's name without .rom, then eight digits, a dash and six digits.
        QVERIFY2(QRegularExpression("/game-\\d{8}-\\d{6}\\.png$").match(named).hasMatch(),
                 qPrintable(named));
        QCOMPARE(QFileInfo(named).path(), dir.path());

        // Full screen hides the bars and shows the picture in the middle, the same key back.
        window->set_fullscreen(true);
        // The television border blends into black there, as the bars beside the picture do.
        const rgb_colour face = window->host_services()->face_colour();
        QVERIFY2(face.r == 0 && face.g == 0 && face.b == 0, "the border is not black");
        QVERIFY(!window->menuBar()->isVisible());
        QVERIFY(!window->StatusBar1->isVisible());
        const QRect whole = window->Image1->rect();
        const QRect picture = window->Image1->picture_rect();
        QVERIFY(whole.contains(picture));
        // Picture proportions of 592:480, allowing one row of rounding: at 1184 x 960, 1184 * 480
        // - 960 * 592 = 0; an error of one row in height changes the difference by 592.
        QVERIFY(qAbs(picture.width() * 480 - picture.height() * 592) <= 592);
        // Scaled up until it meets either the width or the height of the widget.
        QVERIFY(picture.width() == whole.width() || picture.height() == whole.height());
        // With aspect kept off, the picture fills the whole widget; the second trigger below turns
        // it back on.
        window->KeepAspect1->trigger();
        QCOMPARE(window->Image1->picture_rect(), whole);
        window->KeepAspect1->trigger();
        window->FullScreen1->trigger();
        QVERIFY(!window->is_fullscreen());
        QVERIFY(window->menuBar()->isVisible());
        // Leaving full screen returns to the 2x size chosen earlier.
        QCOMPARE(window->Image1->size(), QSize(1184, 960));
        window->ScaleItems[0]->trigger();
        QCOMPARE(window->width(), width1);
    }

    void keptScaleTooLargeForTheScreenIsLowered() {
        // The folder must exist before QSettings can write the file in it.
        QDir().mkpath(settings_folder());
        {
            // Its own scope, so the QSettings object writes the file when destroyed, before the
            // window reads it.
            QSettings file(settings_file(), QSettings::IniFormat);
            file.setValue("kelvo/format", 1);
            file.setValue("window/scale", 4);
        }
        shell_options options;
        options.tick = idle_tick;
        options.use_settings = true;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        QStringList said;
        // Connected before show, so a message given while the window is shown is also collected.
        connect(window->StatusBar1, &QStatusBar::messageChanged,
                [&said](const QString& text) { said << text; });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        resume_emulation();
        const QRect room = window->screen()->availableGeometry();
        // The test needs a screen narrower than four pictures; on a wider one nothing is lowered
        // and the test fails here on purpose.
        QVERIFY2(room.width() < 4 * 592, "the screen takes 4x: nothing to lower");
        QVERIFY(window->scale() < 4);
        // ScaleItems is indexed from 0 for 1x, so the lowered scale's item must be the checked
        // one.
        QVERIFY(window->ScaleItems[window->scale() - 1]->isChecked());
        QVERIFY2(room.contains(window->frameGeometry()),
                 qPrintable(QString("%1x%2").arg(window->width()).arg(window->height())));
        const QString expected =
            QString("Scale 4x does not fit on this screen: the window uses %1x")
                .arg(window->scale());
        // Retried until the message arrives, since it may be shown after the window is exposed.
        QTRY_VERIFY2(said.contains(expected), qPrintable(said.join(" | ")));
    }

    void settingsRoundTrip() {
        start(true);
        const QString folder = dir.path();
        window->set_scale(2);
        window->SmoothScaling1->trigger();
        window->KeepAspect1->trigger();
        // Video values set straight on the globals, as the video dialog would.
        scanline_intensity = 32;
        bright = 150;
        tv_border = 0;
        window->kept.cartridge_folder = folder + "/carts";
        window->kept.disk_folder = folder + "/disks";
        window->kept.mount_folder = folder;
        QVERIFY(window->insert_cartridge(cartridge_file("kept.rom")));
        // TimingItems is indexed by the Timing value; the PAL timing also adds (PAL) to the title.
        window->TimingItems[static_cast<int>(Timing::pal)]->trigger();
        QCOMPARE(machine_timing(), Timing::pal);
        QCOMPARE(window->windowTitle(), QString("Kelvo - kept.rom (PAL)"));
        window->audio_output()->set_volume(40);
        window->audio_output()->set_muted(true);
        // Kept in the file as port1 = 2 (keyboard) and port2 = 3 (mouse), as the checks below read
        // them.
        window->game_controllers()->set_source(0, joystick_source::keyboard);
        window->game_controllers()->set_source(1, joystick_source::mouse);
        window->DebugOutput1->trigger();
        window->debug_output_window()->ports_check->click();
        QVERIFY(debug_port_enabled());
        // The keyboard dialog's Ok: F12 presses the A key from now on, kept as a key file.
        when_modal_dialog_opens([](QWidget* modal) {
            auto* dialog = qobject_cast<TKeyboard*>(modal);
            QVERIFY(dialog);
            // working() is const, so const_cast lets the handler change the dialog's copy before
            // Ok takes it over.
            const_cast<key_configuration&>(dialog->working()).rows[DIK_F12] = 2;
            const_cast<key_configuration&>(dialog->working()).masks[DIK_F12] = 0x40;
            dialog->ok_buttonClick();
        });
        window->Keyboard1->trigger();
        QCOMPARE(dik_mask[DIK_F12], uint8_t{0x40});
        // The key file is written at once by Ok, at exactly key_file_size bytes.
        QVERIFY(QFileInfo(key_map_file()).size() == static_cast<qint64>(key_file_size));
        // Closing writes the settings file; reset_machine then clears every global changed above.
        close_window();

        {
            // Keys a user can read and edit.
            QSettings file(settings_file(), QSettings::IniFormat);
            QCOMPARE(file.value("video/bright").toInt(), 150);
            QCOMPARE(file.value("window/scale").toInt(), 2);
            QCOMPARE(file.value("sound/volume").toInt(), 40);
            QCOMPARE(file.value("joystick/port1").toInt(), 2);
            QCOMPARE(file.value("joystick/port2").toInt(), 3);
            QCOMPARE(file.value("debug/ports").toBool(), true);
            QCOMPARE(file.value("machine/timing").toString(), QString("pal"));
        }
        // The globals are back at their defaults after close_window, so the same values seen after
        // the next start must come from the files.
        QCOMPARE(machine_timing(), Timing::spec);
        QCOMPARE(dik_mask[DIK_F12], uint8_t{0});
        QVERIFY(!debug_port_enabled());
        MessageBoxCatcher boxes;
        start(true);
        // A problem with the settings is said by a call queued at the start.
        QVERIFY(let_queued_calls_run());
        QVERIFY(boxes.seen.isEmpty());
        // Kept, unless the screen has no room for it.
        QCOMPARE(window->scale(), window->ScaleItems[1]->isEnabled() ? 2 : 1);
        QVERIFY(window->SmoothScaling1->isChecked());
        QVERIFY(!window->KeepAspect1->isChecked());
        QCOMPARE(scanline_intensity.load(), 32u);
        QCOMPARE(bright.load(), 150u);
        QCOMPARE(tv_border.load(), 0u);
        QCOMPARE(window->kept.cartridge_folder, folder + "/carts");
        QCOMPARE(window->kept.disk_folder, folder + "/disks");
        QCOMPARE(window->kept.mount_folder, folder);
        QCOMPARE(window->kept.recent_cartridges, QStringList{dir.filePath("kept.rom")});
        QCOMPARE(window->audio_output()->volume(), 40);
        QVERIFY(window->audio_output()->muted());
        QVERIFY(window->game_controllers()->source(0) == joystick_source::keyboard);
        QVERIFY(window->game_controllers()->source(1) == joystick_source::mouse);
        // The mouse given to the second source also shows as host_mouse_port 2.
        QCOMPARE(host_mouse_port.load(), uint8_t{2});
        QCOMPARE(dik_row[DIK_F12], uint8_t{2});
        QCOMPARE(dik_mask[DIK_F12], uint8_t{0x40});
        QCOMPARE(machine_timing(), Timing::pal);
        QVERIFY(window->TimingItems[static_cast<int>(Timing::pal)]->isChecked());
        // The ports are connected again, their window there to collect the text.
        QVERIFY(debug_port_enabled());
        QVERIFY(window->debug_output_window()->ports_check->isChecked());
    }

    void unusableSettingsAreIgnoredWithOneMessage() {
        struct row {
            const char* name;
            QByteArray content;  // empty: a folder in the file's place
        };
        const row rows[] = {
            // clang-format off
            {"binary", QByteArray("\x00\xFF\x13[[[\x01=\n\xFE", 11)},
            {"another program's", "[General]\ngeometry=12\n[video]\nbright=7\n"},
            {"a folder", {}},
            {"our format, values out of range", "[kelvo]\nformat=1\n[video]\nbright=900\n[window]\nscale=9\n"},
            {"our format, but larger than 1 MB", "[kelvo]\nformat=1\n[video]\nbright=7\n" + QByteArray(1024 * 1024, ';')},
            // clang-format on
        };
        for (const row& r : rows) {
            // Each row starts from no settings folder and a fresh machine, like a separate test.
            init();
            QDir().mkpath(settings_folder());
            if (r.content.isEmpty()) {
                // An empty content stands for a folder created at the file's path.
                QVERIFY(QDir().mkpath(settings_file()));
            } else {
                QFile file(settings_file());
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(r.content);
            }
            // Only a file that starts with [kelvo] and is under 1 MB counts as ours: the
            // out-of-range row does and shows no box, though its bright 900 and scale 9 still fall
            // back to the defaults; the row over 1 MB shows a box.
            const bool ours = r.content.startsWith("[kelvo]") && r.content.size() < 1024 * 1024;
            MessageBoxCatcher boxes;
            start(true);
            QVERIFY2(let_queued_calls_run(), r.name);
            QVERIFY2(boxes.seen.size() == (ours ? 0 : 1), r.name);
            if (!ours) {
                // The one message names the settings file and says the defaults are used.
                QVERIFY2(boxes.seen.first().text.contains(settings_file()), r.name);
                QVERIFY2(boxes.seen.first().text.contains("defaults"), r.name);
            }
            // The defaults, whatever the file said.
            QVERIFY2(bright.load() == 100 && window->scale() == 1, r.name);
            // A refused file is expected to be found beside it with .bad appended; a folder is
            // not.
            if (!r.content.isEmpty() && !ours)
                QVERIFY2(QFile(settings_file() + ".bad").exists(), r.name);
            // Closing writes a good file in the place of the refused one.
            window->close();
            window.reset();
            if (!r.content.isEmpty()) {
                // A good file replaces it.
                QSettings file(settings_file(), QSettings::IniFormat);
                // The written file is of our format, format 1.
                QVERIFY2(file.value("kelvo/format").toInt() == 1, r.name);
            } else {
                // The folder row's folder is removed so the next row can write a file at that
                // path.
                QDir(settings_file()).removeRecursively();
            }
        }
    }
};

// Creates the application object and runs every private slot of DesktopTest as a test.
QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
