// The main window's disk, mount, keyboard and debugger entries, drops of disks and folders,
// and the command-line forms that insert a disk.
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "disk/disk.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/command_line.h"
#include "shell/keyboard_device.h"
#include "shell/keyboard_window.h"
#include "shell/mount_window.h"
#include "shell/screen_view.h"
#include "shell/shell.h"
#include "shell/zodidaz_window.h"
#include "shell_test_support.h"
#include "z80/z80.h"

namespace kelvo::testing {
// Called from inside modal-dialog callbacks with the file dialog that just opened and the path it
// should pick.
void choose_file(QFileDialog* dialog, const QString& path);
}

using namespace kelvo;
using namespace kelvo::testing;

// Each test starts from init, which resets the machine and builds a started, shown window ticking
// idle_tick. cleanup destroys that window before the next test resets the machine again.
class MainWindowFeaturesTest : public QObject {
    Q_OBJECT

private:
    // Owned here so cleanup can destroy it between tests; the tests reach its menu actions,
    // buttons and child windows directly.
    std::unique_ptr<Tmain_window> window;
    // Holds the disk files that disk_file writes. It belongs to the test object, so files from
    // earlier tests stay, and a reused name such as drop.dsk is overwritten.
    QTemporaryDir dir;

    // Resumes emulation last, so each test starts with emulation_running at 1. The tests then
    // check that it drops to 0 while a handler holds its pause and returns to 1 afterwards.
    void start() {
        reset_machine();
        shell_options options;
        options.tick = idle_tick;
        window = std::make_unique<Tmain_window>(options);
        // On failure, QVERIFY returns from start only, not from the test that called it.
        QVERIFY(window->started());
        window->show();
        resume_emulation();
    }
    // Writes size zero bytes whose first byte is 0xEB, so a loaded image can be recognised by
    // disk_image[0]. A size of 0 writes an empty file.
    QString disk_file(const char* name, size_t size) {
        const QString path = dir.filePath(name);
        std::vector<uint8_t> bytes(size, 0);
        if (size > 0) bytes[0] = 0xEB;
        write_file(path, bytes);
        return path;
    }

private slots:
    void init() { start(); }
    void cleanup() { window.reset(); }

    void loadDiskImageThroughTheDialog() {
        const QString good = disk_file("game.dsk", disk_image_size);
        // The callback runs while the dialog is modal, inside the click handler. There it sees the
        // handler's pause (running is 0), and after click returns the pause must be released.
        when_modal_dialog_opens([&](QWidget* modal) {
            QVERIFY(qobject_cast<QFileDialog*>(modal));
            QCOMPARE(emulation_running.load(), 0u);
            choose_file(static_cast<QFileDialog*>(modal), good);
        });
        window->SpeedButton3->click();
        QVERIFY(disk_image != nullptr);
        QCOMPARE(disk_image[0], uint8_t{0xEB});
        QCOMPARE(emulation_running.load(), 1u);

        // A wrong size is refused with its message, and the disk in use stays.
        const uint8_t* in_use = disk_image;
        // 1000 bytes matches neither of the two accepted sizes, so the load must be refused with
        // the message checked below.
        const QString bad = disk_file("short.dsk", 1000);
        // catcher.seen collects the caption and text of each message box, so the refusal can be
        // checked without the box blocking the test.
        MessageBoxCatcher catcher;
        when_modal_dialog_opens(
            [&](QWidget* modal) { choose_file(static_cast<QFileDialog*>(modal), bad); });
        window->LoadDiskImage1->trigger();
        // QTRY_COMPARE keeps processing events until the box has been seen or the wait runs out.
        QTRY_COMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen[0].caption, QString("Kelvo"));
        QCOMPARE(catcher.seen[0].text,
                 QString("Not a valid DSK file\n\n\"%1\": 1000 bytes; a disk image is exactly "
                         "737280 bytes (720 KB, double-sided) or 368640 bytes (360 KB, "
                         "single-sided).")
                     .arg(bad));
        // Comparing pointers shows the disk buffer itself was not replaced by the refused file.
        QCOMPARE(disk_image, in_use);
        QCOMPARE(emulation_running.load(), 1u);
    }

    void mountDirectoryThroughTheDialog() {
        QVERIFY(Mount != nullptr);  // created at start-up
        QTemporaryDir folder;
        write_file(folder.filePath("readme.txt"), std::vector<uint8_t>(100, 'x'));
        when_modal_dialog_opens([&](QWidget* modal) {
            auto* mount = qobject_cast<TMount*>(modal);
            QVERIFY(mount);
            QCOMPARE(emulation_running.load(), 0u);
            // Points the mount window at a folder holding one small file and presses its first
            // button. A non-null disk_image after trigger returns is what shows the folder became
            // a disk.
            mount->set_current_directory(folder.path());
            mount->Button1Click();
            if (mount->isVisible()) mount->reject();  // never leave a failed mount hanging
        });
        window->MountDirectory1->trigger();
        QVERIFY(disk_image != nullptr);
        QCOMPARE(emulation_running.load(), 1u);
    }

    void droppedDiskAndFolderAreInserted() {
        QTemporaryDir folder;
        write_file(folder.filePath("a.bin"), std::vector<uint8_t>(10, 1));
        // The same enter-then-drop pair is sent for a .dsk file of the right size and for a
        // folder, and both must end with a disk inserted.
        for (const QString& path : {disk_file("drop.dsk", disk_image_size), folder.path()}) {
            // Runs before each drop so each pass starts from the same controller state.
            reset_fdc_state();
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            // sendEvent delivers synchronously, so whether the window accepted the drag can be
            // read right after. The drop follows only after an accepted enter, as a real drag
            // would.
            QApplication::sendEvent(window.get(), &enter);
            QVERIFY(enter.isAccepted());
            QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(window.get(), &drop);
            // The path is the failure message, naming which of the two drops failed.
            QVERIFY2(disk_image != nullptr, qPrintable(path));
        }
    }

    void keyboardConfigurationIsModalWhilePaused() {
        // The keyboard window opens modal. Cancelling it must end the pause the action took, which
        // shows as emulation_running returning to 1.
        when_modal_dialog_opens([&](QWidget* modal) {
            auto* keyboard = qobject_cast<TKeyboard*>(modal);
            QVERIFY(keyboard);
            QCOMPARE(emulation_running.load(), 0u);
            keyboard->cancel_buttonClick();
        });
        window->Keyboard1->trigger();
        QCOMPARE(emulation_running.load(), 1u);
    }

    void debuggerPausesAndTheBreakpointStopReachesIt() {
        // Opening the debugger pauses the machine, and the machine stays paused while the debugger
        // is shown.
        window->ZoDidaz1->trigger();
        QVERIFY(Zodidaz && Zodidaz->isVisible());
        QCOMPARE(emulation_running.load(), 0u);
        // A breakpoint at pc stops in the next tick's first slice.
        QTest::keyClicks(Zodidaz->input, QString("B %1").arg(cpu_state.pc, 4, 16, QChar('0')));
        // The command is sent with Return; for a pc of 0x1A3 the typed text is B 01a3, four
        // lowercase hex digits padded with zeros. Entering it hides the debug panel and resumes
        // the machine.
        QTest::keyClick(Zodidaz->input, Qt::Key_Return);
        QVERIFY(!Zodidaz->debug->isVisible());
        QCOMPARE(emulation_running.load(), 1u);
        // One tick driven from the test. It reaches the breakpoint and leaves emulation_running at
        // 0.
        timer_tick();
        QCOMPARE(emulation_running.load(), 0u);
        // The frame driver's request, made on the tick's thread, arrives on this thread.
        QTRY_VERIFY(Zodidaz->debug->isVisible());
        // Closing the debugger releases its pause, so the machine runs again.
        Zodidaz->close();
        QCOMPARE(emulation_running.load(), 1u);
    }

    // The debugger holds its pause while it is shown: a window or file action that pauses and
    // resumes around it leaves the machine paused, and the debugger keeps refreshing.
    void debuggerStaysPausedAcrossOtherPauses() {
        // name labels the failure message, and act performs an action that pauses and resumes
        // around itself.
        const struct {
            const char* name;
            std::function<void()> act;
        } actions[] = {
            // clang-format off
            {"Options > Video, closed", [&] {
                 window->Scanlines1->trigger();
                 QVERIFY(Scanline && Scanline->isVisible());
                 Scanline->close();
             }},
            {"Help > About, closed", [&] {
                 window->About1->trigger();
                 QVERIFY(About && About->isVisible());
                 About->close();
             }},
            {"File > Load Cartridge, cancelled", [&] {
                 // Rejecting the file dialog is the cancel of the cartridge load.
                 when_modal_dialog_opens([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
                 window->LoadCartridge1->trigger();
             }},
            {"Options > Keyboard, cancelled", [&] {
                 when_modal_dialog_opens([](QWidget* modal) { qobject_cast<TKeyboard*>(modal)->cancel_buttonClick(); });
                 window->Keyboard1->trigger();
             }},
            {"a disk dropped", [&] { window->insert_disk(disk_file("drop.dsk", disk_image_size)); }},
            // clang-format on
        };
        window->ZoDidaz1->trigger();
        QVERIFY(Zodidaz && Zodidaz->isVisible());
        // Each pass sets a new pc (0x1231, 0x1232 and so on), so the label can only match if this
        // pass's refresh ran.
        uint16_t pc = 0x1230;
        for (const auto& action : actions) {
            action.act();
            QVERIFY2(emulation_running.load() == 0u, action.name);
            cpu_state.pc = ++pc;
            Zodidaz->refresh_debugger();
            // The label shows pc as uppercase hex with no prefix or padding.
            QVERIFY2(Zodidaz->label_regpc->text() == QString::number(pc, 16).toUpper(),
                     action.name);
        }
        Zodidaz->close();
        QCOMPARE(emulation_running.load(), 1u);
    }

    // After a file dialog no popup is left and the keys reach the machine again. Each file
    // action opens in its own last folder with no stale name.
    void fileDialogsRememberFoldersAndGiveTheKeysBack() {
        // Separate folders for the cartridge and the disk let the checks below tell which folder
        // each dialog opened in.
        QTemporaryDir roms, disks;
        const QString rom = roms.filePath("game.rom");
        QVERIFY(write_file(rom, looping_cartridge(16384)));
        const QString dsk = disks.filePath("game.dsk");
        QVERIFY(write_file(dsk, std::vector<uint8_t>(disk_image_size, 0)));
        // The window must be active before the dialog, so that getting the focus and keyboard back
        // afterwards can be checked.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        when_modal_dialog_opens(
            [&](QWidget* modal) { choose_file(qobject_cast<QFileDialog*>(modal), rom); });
        window->LoadCartridge1->trigger();
        QCOMPARE(cartridge_size(), size_t{16384});
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        QTRY_VERIFY(window->isActiveWindow());
        QVERIFY(window->keyboard_device()->acquired());
        // The press goes to Image1. read then fills keys from the device, where bit 0x80 at DIK_A
        // marks A as down.
        QTest::keyPress(window->Image1, Qt::Key_A);
        uint8_t keys[256] = {};
        QVERIFY(window->keyboard_device()->read(keys));
        QVERIFY2(keys[DIK_A] & 0x80, "a key typed after the dialog reaches the machine");
        // Releasing A keeps it from staying down in the device.
        QTest::keyRelease(window->Image1, Qt::Key_A);

        struct opened {
            QString folder, name;
        };
        // Records the folder and file name the dialog opens with, reading the fileNameEdit line
        // edit before choose_file changes it, then picks file.
        auto open_with = [&](QAction* action, const QString& file) {
            opened seen;
            when_modal_dialog_opens([&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                seen.folder = dialog->directory().absolutePath();
                seen.name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
                choose_file(dialog, file);
            });
            action->trigger();
            return seen;
        };
        // The disk dialog's first opening must not reuse the folder the cartridge was just chosen
        // from.
        const opened disk_first = open_with(window->LoadDiskImage1, dsk);
        QVERIFY(disk_first.name.isEmpty());
        QVERIFY(disk_first.folder != QDir(roms.path()).absolutePath());
        const opened cartridge_again = open_with(window->LoadCartridge1, rom);
        // Reopened, each dialog starts in the folder of the file last chosen through it, with an
        // empty name field.
        QCOMPARE(cartridge_again.folder, QDir(roms.path()).absolutePath());
        QVERIFY(cartridge_again.name.isEmpty());
        const opened disk_again = open_with(window->LoadDiskImage1, dsk);
        QCOMPARE(disk_again.folder, QDir(disks.path()).absolutePath());
        QVERIFY(disk_again.name.isEmpty());
    }

    void commandLineInsertsDisks() {
        struct Case {
            std::vector<std::string> args;
            std::string disk, cartridge;
        };
        // -diskA and /DISKA both take the next argument, file or folder. A bare name ending in
        // .DSK in any case is taken as the disk. A .rom beside a .dsk becomes the cartridge.
        const Case cases[] = {
            {{"-diskA", "/tmp/x.dsk"}, "/tmp/x.dsk", ""},
            {{"/DISKA", "/home/me/games"}, "/home/me/games", ""},
            {{"game.DSK"}, "game.DSK", ""},
            {{"a.rom", "b.dsk"}, "b.dsk", "a.rom"},
        };
        for (const Case& c : cases) {
            const command_line parsed = parse_command_line(c.args);
            QCOMPARE(parsed.disk, c.disk);
            QCOMPARE(parsed.cartridge, c.cartridge);
        }
        // A disk switch with nothing after it leaves error non-empty.
        QVERIFY(!parse_command_line({"-diskA"}).error.empty());
    }
};

// Generates main, which runs every private slot with init and cleanup around each one.
QTEST_MAIN(MainWindowFeaturesTest)
#include "main_window_features_test.moc"
