// The main window: its layout and menus, loading cartridges through the dialog and by drop, the
// pause protocol around a handler, frames reaching the screen, and closing while a tick runs.
#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/keyboard_device.h"
#include "shell/screen_view.h"
#include "shell/shell.h"
#include "shell_test_support.h"
#include "z80/z80.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

using clock_type = std::chrono::steady_clock;

// A tick that keeps to the pause protocol and takes 80 ms, so that a close meets it running.
std::atomic<int> slow_ticks_started{0};
// Steady-clock count taken when the latest slow tick finished its sleep. It is compared with the
// moment a close returned.
std::atomic<clock_type::rep> slow_tick_ended{0};

// Sets tick_busy on entry and clears it on both exits. While paused it returns at once without
// counting, so only ticks that found the machine running add to slow_ticks_started.
void slow_tick() {
    // Raised before emulation_running is read: a pauser that clears running and then waits for
    // tick_busy to fall cannot miss a tick that already saw running as 1.
    tick_busy.store(1);
    if (emulation_running.load() == 0) {
        tick_busy.store(0);
        return;
    }
    slow_ticks_started.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // Stored before tick_busy is cleared, so anyone who sees the tick as no longer busy also sees
    // its end time.
    slow_tick_ended.store(clock_type::now().time_since_epoch().count());
    tick_busy.store(0);
}

// Waits (processing events) until `count` more ticks have run the machine. Counted by the
// frames they present: the host's count is atomic, `timing` belongs to the running tick.
bool ticks_advance(const QtHost& host, uint32_t count) {
    // Baseline taken before the wait. Only frames presented after it count, and the unsigned
    // difference never goes negative.
    const uint64_t start = host.frames_presented();
    // A loaded machine may run the ticks late; only a machine that stopped misses this limit.
    QElapsedTimer waited;
    waited.start();
    while (host.frames_presented() - start < count && waited.elapsed() < 60000) QTest::qWait(10);
    // Checked again after the loop, so it is false only when 60 s passed without count new frames.
    return host.frames_presented() - start >= count;
}

// Returns each non-separator action's text with '&' removed, so "&Load Cartridge" gives "Load
// Cartridge".
QStringList captions(const QMenu* menu) {
    QStringList texts;
    // Without the mnemonic marks, and without separators.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << QString(action->text()).remove('&');
    return texts;
}

}  // namespace

// init only resets the machine and checks the folder. Each test builds its own window, some
// unstarted with default options, others through start_running with a chosen tick.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { window.reset(); }
    void layout_and_status_bar();
    void menus_and_their_enablement();
    void load_cartridge_through_the_dialog_holds_the_tick_out();
    void refused_file_keeps_the_machine_running();
    void cancelled_dialog_changes_nothing();
    void load_cartridge_as_asks_the_type();
    void dropped_rom_file_is_loaded();
    void frames_and_status_texts_reach_the_window();
    void closing_waits_for_the_running_tick();
    void keyboard_is_asked_for_again_only_while_active();

private:
    // Starts, shows and waits for the window to be exposed before resume_emulation, so ticks begin
    // only once frames have somewhere to appear.
    void start_running(const shell_options& options = {});
    std::unique_ptr<Tmain_window> window;
    // Each test's files are written here; it lives as long as the test object.
    QTemporaryDir dir;
};

void MainWindowTest::init() {
    reset_machine();
    QVERIFY(dir.isValid());
}

void MainWindowTest::start_running(const shell_options& options) {
    window = std::make_unique<Tmain_window>(options);
    QVERIFY(window->started());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    resume_emulation();
}

// The window is built and shown without resume_emulation, so the layout is checked without the
// machine being resumed.
void MainWindowTest::layout_and_status_bar() {
    window = std::make_unique<Tmain_window>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), QString("Kelvo"));
    QWidget* client = window->centralWidget();
    QCOMPARE(window->SpeedButton1->geometry(), QRect(0, 0, 30, 32));
    QCOMPARE(window->SpeedButton3->geometry(), QRect(32, 0, 30, 32));
    QCOMPARE(window->Image1->geometry(), QRect(0, 32, 592, 480));
    QCOMPARE(window->Image1->parentWidget(), client);
    // The status bar sits right under the client area: 592 x 532 below the menu bar.
    const QPoint status_top = window->StatusBar1->mapTo(window.get(), QPoint(0, 0));
    const QPoint client_top = client->mapTo(window.get(), QPoint(0, 0));
    // Image1 ends at y 512 in the client (32 for the button row plus 480). The status bar starts
    // one pixel lower at 513, and its 19 pixels make 532 in all.
    QCOMPARE(status_top.y() - client_top.y(), 513);
    QCOMPARE(window->StatusBar1->height(), 19);
    QCOMPARE(window->width(), 592);
    // The first four status panels have fixed widths.
    const int widths[4] = {40, 120, 120, 120};
    for (int i = 0; i < 4; ++i) QCOMPARE(window->status_panels[i]->width(), widths[i]);
    // The last panel takes the rest of the bar, room for its longest text.
    QLabel* last = window->status_panels[4];
    QVERIFY(last->width() >= 50);
    QVERIFY(last->geometry().right() >= window->StatusBar1->width() - 12);
    // The longest text the last panel is tested with; its content rect must be at least as wide as
    // the text's horizontal advance.
    last->setText("Border:99.99%");
    QVERIFY2(last->contentsRect().width() >= last->fontMetrics().horizontalAdvance(last->text()),
             qPrintable(QString::number(last->width())));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(window->Image1->hasFocus());
}

void MainWindowTest::menus_and_their_enablement() {
    window = std::make_unique<Tmain_window>();
    QList<QMenu*> menus;
    QStringList titles;
    for (QAction* a : window->menuBar()->actions()) {
        titles << QString(a->text()).remove('&');
        menus << a->menu();
    }
    QCOMPARE(titles, (QStringList{"File", "Edit", "Machine", "View", "Options", "Tools", "Help"}));
    QCOMPARE(
        captions(menus[0]),
        (QStringList{"Load Cartridge", "Load Cartridge As...", "Eject Cartridge", "Load Symbols...",
                     "Load Disk Image", "Mount Directory", "Eject Disk", "Recent",
                     "Save Screenshot", "Save State...", "Load State...", "Quick Save",
                     "Quick Load", "Record Input...", "Replay Input...", "Exit"}));
    QCOMPARE(captions(menus[1]), QStringList{"Paste"});
    QCOMPARE(captions(menus[2]),
             (QStringList{"Pause", "Reset", "Power Cycle", "Speed", "Timing", "Rewind"}));
    QCOMPARE(captions(menus[3]),
             (QStringList{"Scale 1x", "Scale 2x", "Scale 3x", "Scale 4x", "Full Screen",
                          "Keep Aspect Ratio", "Smooth Scaling"}));
    QCOMPARE(captions(menus[4]),
             (QStringList{"Video", "Keyboard", "Sound", "Joystick", "Run-ahead"}));
    QCOMPARE(captions(menus[5]), (QStringList{"Debug", "Debug Output"}));
    QCOMPARE(captions(menus[6]), QStringList{"About"});
    // Every menu opens from the keyboard too: each title has its own underlined letter.
    QSet<QChar> mnemonics;
    for (QAction* a : window->menuBar()->actions()) {
        const int at = a->text().indexOf('&');
        QVERIFY2(at >= 0, qPrintable(a->text()));
        mnemonics.insert(a->text().at(at + 1).toLower());
    }
    // Seven titles each give one lowercased letter after '&', and a repeated letter would leave
    // fewer than seven in the set.
    QCOMPARE(mnemonics.size(), 7);

    struct row {
        const char* name;
        QAction* action;
        bool enabled, visible;
    };
    const row rows[] = {
        {"LoadCartridge1", window->LoadCartridge1, true, true},
        {"LoadCartridgeAs1", window->LoadCartridgeAs1, true, true},
        {"LoadDiskImage1", window->LoadDiskImage1, true, true},
        {"MountDirectory1", window->MountDirectory1, true, true},
        {"Exit1", window->Exit1, true, true},
        {"Scanlines1", window->Scanlines1, true, true},
        {"Keyboard1", window->Keyboard1, true, true},
        {"Sound1", window->Sound1, true, true},
        {"Joystick1", window->Joystick1, true, true},
        {"ZoDidaz1", window->ZoDidaz1, true, true},
        {"About1", window->About1, true, true},
        // Nothing inserted yet.
        {"EjectCartridge1", window->EjectCartridge1, false, true},
        {"EjectDisk1", window->EjectDisk1, false, true},
    };
    // Checking objectName proves each pointer is the action the row names before its enabled and
    // visible flags are compared.
    for (const row& r : rows) {
        QCOMPARE(r.action->objectName(), QString(r.name));
        QVERIFY2(r.action->isEnabled() == r.enabled, r.name);
        QVERIFY2(r.action->isVisible() == r.visible, r.name);
    }
    // The disk button follows its menu entry.
    QVERIFY(window->SpeedButton1->isEnabled());
    QVERIFY(window->SpeedButton3->isEnabled());
    // Disabling the menu entry must disable SpeedButton3 too, and enabling it again must restore
    // the button.
    window->LoadDiskImage1->setEnabled(false);
    QVERIFY(!window->SpeedButton3->isEnabled());
    window->LoadDiskImage1->setEnabled(true);
    QVERIFY(window->SpeedButton3->isEnabled());
}

void MainWindowTest::load_cartridge_through_the_dialog_holds_the_tick_out() {
    const QString path = dir.filePath("loop.rom");
    QVERIFY(write_file(path, looping_cartridge(16384)));
    start_running();
    // Three presented frames show the machine is running before the dialog pauses it.
    QVERIFY(ticks_advance(*window->host_services(), 3));

    // Seen while the dialog is up; checked once it has closed, so a failure cannot leave it open.
    struct {
        bool opened = false;
        QString dialog_name;
        QString caption;
        QStringList filters;
        // running and ticks_during_wait start at values the checks reject, so a callback that
        // never reached its readings fails the test.
        uint32_t running = 1;
        bool keyboard_acquired = true;
        uint32_t ticks_during_wait = 1;
    } seen;
    when_modal_dialog_opens([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        seen.opened = true;
        // Returning here leaves every reading at its failing default.
        if (!dialog) return;
        seen.dialog_name = dialog->objectName();
        seen.caption = dialog->windowTitle();
        seen.filters = dialog->nameFilters();
        seen.running = emulation_running.load();
        seen.keyboard_acquired = window->keyboard_device()->acquired();
        // The tick count is read before and after a 100 ms sleep inside the dialog. Any tick that
        // got past the pause makes the difference non-zero.
        const uint32_t ticks = timing.tick_count;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen.ticks_during_wait = timing.tick_count - ticks;
        choose_file(dialog, path);
    });
    window->SpeedButton1->click();
    QVERIFY(seen.opened);
    QCOMPARE(seen.dialog_name, QString("load_cartridge_dialog"));
    QCOMPARE(seen.caption, QString("Load Cartridge"));
    QCOMPARE(seen.filters, (QStringList{"Cartridge (*.rom)", "Archive (*.zip *.gz)"}));
    // The handler holds the machine paused while the dialog is up: no tick gets through.
    QCOMPARE(seen.running, 0u);
    QVERIFY(!seen.keyboard_acquired);
    QCOMPARE(seen.ticks_during_wait, 0u);
    QCOMPARE(cartridge_size(), size_t{16384});
    QCOMPARE(slot_table[1][2].data[0x10], uint8_t{0x18});
    QCOMPARE(emulation_running.load(), 1u);
    // Frames keep advancing after the load, so the pause was fully released.
    QVERIFY(ticks_advance(*window->host_services(), 3));
}

void MainWindowTest::refused_file_keeps_the_machine_running() {
    const QString good = dir.filePath("good.rom");
    const QString bad = dir.filePath("bad.rom");
    QVERIFY(write_file(good, looping_cartridge(32768)));
    // 12000 bytes of 0x55 make a file the loader must refuse.
    QVERIFY(write_file(bad, std::vector<uint8_t>(12000, 0x55)));
    start_running();
    QVERIFY(window->insert_cartridge(good));

    MessageBoxCatcher boxes;
    when_modal_dialog_opens([&](QWidget* modal) {
        // The file dialog picks the bad file; any other modal is rejected so it cannot block the
        // test.
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) choose_file(dialog, bad);
        else static_cast<QDialog*>(modal)->reject();
    });
    window->LoadCartridge1->trigger();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].caption, QString("Kelvo"));
    QVERIFY2(boxes.seen[0].text.startsWith("Not a valid ROM file"), qPrintable(boxes.seen[0].text));
    QVERIFY2(boxes.seen[0].text.contains(bad), qPrintable(boxes.seen[0].text));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::NoIcon);
    // The 32 KB cartridge inserted earlier stays loaded.
    QCOMPARE(cartridge_size(), size_t{32768});
    QCOMPARE(emulation_running.load(), 1u);
    QVERIFY(ticks_advance(*window->host_services(), 3));
}

void MainWindowTest::cancelled_dialog_changes_nothing() {
    const QString path = dir.filePath("loop.rom");
    QVERIFY(write_file(path, looping_cartridge(8192)));
    shell_options options;
    options.tick = idle_tick;
    start_running(options);
    QVERIFY(window->insert_cartridge(path));
    // A reset would put PC to 0 and SP to 0xFFFF.
    cpu_state.pc = 0x4010;
    cpu_state.sp = 0x1234;
    // Cancels the plain Load Cartridge dialog.
    when_modal_dialog_opens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    window->LoadCartridge1Click();
    // Load Cartridge As...: a file chosen, then the type choice cancelled.
    when_modal_dialog_opens([&](QWidget* modal) {
        // The second handler is armed from inside the first, before the file is chosen, so it
        // catches the type choice that opens next.
        when_modal_dialog_opens([](QWidget* second) { qobject_cast<QDialog*>(second)->reject(); });
        choose_file(qobject_cast<QFileDialog*>(modal), path);
    });
    window->LoadCartridgeAs1Click();
    // Size, pc and sp all unchanged show that neither cancel loaded or reset anything.
    QCOMPARE(cartridge_size(), size_t{8192});
    QCOMPARE(cpu_state.pc, uint16_t{0x4010});
    QCOMPARE(cpu_state.sp, uint16_t{0x1234});
    QCOMPARE(emulation_running.load(), 1u);
}

void MainWindowTest::load_cartridge_as_asks_the_type() {
    const QString path = dir.filePath("mega.rom");
    QVERIFY(write_file(path, looping_cartridge(131072)));
    shell_options options;
    options.tick = idle_tick;
    start_running(options);
    struct row {
        const char* choice;
        mapper_type type;
        const char* title;
    };
    const row rows[] = {
        {"ASCII 16K", mapper_type::ascii16, "Loaded mega.rom (ASCII 16K, 128 KB)"},
        // No switch writes in the image: the guess falls back to Konami, and says so.
        {"Detect from the image", mapper_type::konami,
         "Loaded mega.rom (Konami, 128 KB); the type is a guess: File > Load Cartridge As... "
         "chooses another"},
    };
    for (const row& r : rows) {
        QStringList offered;
        when_modal_dialog_opens([&](QWidget* modal) {
            when_modal_dialog_opens([&](QWidget* second) {
                auto* choice = qobject_cast<QInputDialog*>(second);
                // Any other modal is rejected. Returning the void call keeps the lambda's return
                // type void.
                if (!choice) return static_cast<QDialog*>(second)->reject();
                offered = choice->comboBoxItems();
                choice->setTextValue(r.choice);
                choice->accept();
            });
            choose_file(qobject_cast<QFileDialog*>(modal), path);
        });
        window->LoadCartridgeAs1->trigger();
        // The offered types, in the order the choice lists them.
        QCOMPARE(offered, (QStringList{"Detect from the image", "Plain", "ASCII 8K", "ASCII 16K",
                                       "Konami", "Konami SCC"}));
        QVERIFY2(cartridge.type == r.type, r.choice);
        // The title names the loaded file, and the status bar states the type and size.
        QCOMPARE(window->windowTitle(), QString("Kelvo - mega.rom"));
        QCOMPARE(window->StatusBar1->currentMessage(), QString(r.title));
        QCOMPARE(emulation_running.load(), 1u);
    }
}

void MainWindowTest::dropped_rom_file_is_loaded() {
    const QString path = dir.filePath("DROP.ROM");
    QVERIFY(write_file(path, looping_cartridge(16384)));
    const QString text = dir.filePath("notes.txt");
    QVERIFY(write_file(text, std::vector<uint8_t>(16384, 0)));

    // A name that is not valid UTF-8 reaches the file as the bytes the URL carries.
    const std::string latin1 = QFile::encodeName(dir.path()).toStdString() + "/caf\xE9.rom";
    {
        const std::vector<uint8_t> image = looping_cartridge(8192);
        // Written with fopen so the raw bytes, including 0xE9, become the file name unchanged.
        std::FILE* file = std::fopen(latin1.c_str(), "wb");
        QVERIFY(file);
        QCOMPARE(std::fwrite(image.data(), 1, image.size(), file), image.size());
        std::fclose(file);
    }
    // Percent-encoding everything except '/' puts the 0xE9 byte into the URL as %E9, so the drop
    // handler must turn the URL's bytes back into the same name.
    const QUrl latin1_url =
        QUrl::fromEncoded("file://" + QByteArray::fromStdString(latin1).toPercentEncoding("/"));
    start_running();

    struct row {
        const char* name;
        QUrl url;
        bool accepted;
        size_t size_after;
    };
    // The text file is refused while no cartridge is loaded yet, so its size stays 0. The two ROM
    // drops then replace the cartridge in turn.
    const row rows[] = {
        {"a text file is not taken", QUrl::fromLocalFile(text), false, 0},
        {"a .ROM file is loaded", QUrl::fromLocalFile(path), true, 16384},
        {"a name that is not UTF-8 is loaded", latin1_url, true, 8192},
    };
    // The drop is sent even when enter was refused; cartridge_size afterwards shows whether
    // anything was loaded.
    for (const row& r : rows) {
        QMimeData data;
        data.setUrls({r.url});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY2(enter.isAccepted() == r.accepted, r.name);
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QVERIFY2(cartridge_size() == r.size_after, r.name);
        QCOMPARE(emulation_running.load(), 1u);
    }
}

void MainWindowTest::frames_and_status_texts_reach_the_window() {
    start_running();
    // The first running tick fills the status bar; C-BIOS paints its start screen soon after.
    for (int i = 0; i < 300 && !window->status_panels[1]->text().startsWith("Z80:"); ++i)
        QTest::qWait(10);
    // The status texts are set by the first running tick, waited for up to 300 polls of 10 ms.
    QVERIFY(window->status_panels[1]->text().startsWith("Z80:"));
    QVERIFY(window->status_panels[4]->text().startsWith("Border:"));
    // Sixty frames give the firmware time to paint before the picture is grabbed.
    QVERIFY(ticks_advance(*window->host_services(), 60));
    const QImage shown = window->Image1->grab().toImage();
    QCOMPARE(shown.size(), QSize(592, 480));
    // The middle of the picture shows the firmware's screen, not the empty surface.
    QVERIFY(shown.pixelColor(296, 240) != QColor(Qt::black));
    // What Image1 paints must match the host's surface at the same pixel.
    QCOMPARE(shown.pixelColor(296, 240),
             window->host_services()->surface_image().pixelColor(296, 240));
}

void MainWindowTest::closing_waits_for_the_running_tick() {
    shell_options options;
    options.tick = slow_tick;
    start_running(options);
    // Polls up to 100 times at 2 ms intervals for a slow tick to begin.
    const int started = slow_ticks_started.load();
    for (int i = 0; i < 100 && slow_ticks_started.load() == started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    QVERIFY(slow_ticks_started.load() > started);
    // tick_busy is 1, so Exit is triggered while a tick is inside its 80 ms sleep.
    QVERIFY(tick_busy.load() == 1);

    window->Exit1->trigger();
    // Taken right after trigger returns. The tick's end time must be no later, which shows the
    // close waited for the tick.
    const auto closed = clock_type::now().time_since_epoch().count();
    QVERIFY(!window->isVisible());
    QCOMPARE(tick_busy.load(), 0u);
    QCOMPARE(emulation_running.load(), 0u);
    QVERIFY(slow_tick_ended.load() <= closed);

    const int ticks = slow_ticks_started.load();
    // Destroying the window must start no further tick, and main_window is cleared afterwards.
    window.reset();
    QCOMPARE(slow_ticks_started.load(), ticks);
    QVERIFY(main_window == nullptr);
}

void MainWindowTest::keyboard_is_asked_for_again_only_while_active() {
    start_running();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    KeyboardDevice& keyboard = *window->keyboard_device();
    QVERIFY(keyboard.acquired());

    // Lost while the window is active: the tick's failed read gets it back.
    keyboard.unacquire();
    // Five frames give the running ticks a failed read after the loss.
    QVERIFY(ticks_advance(*window->host_services(), 5));
    QTRY_VERIFY(keyboard.acquired());

    // While another window is active, failed reads leave the main thread alone.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!keyboard.acquired());
    // Records every keyboard acquire request the host emits while the other window is active.
    QSignalSpy asked(window->host_services(), &QtHost::keyboard_acquire_requested);
    QVERIFY(ticks_advance(*window->host_services(), 10));
    // No acquire request is made while the main window is inactive.
    QCOMPARE(asked.count(), 0);

    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // Activating the main window again gets the keyboard back.
    QVERIFY(keyboard.acquired());
}

int main(int argc, char** argv) {
    // A QApplication is needed because the tests create and show widgets.
    QApplication app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
