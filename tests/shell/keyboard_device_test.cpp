// Host key codes to DIK_ codes, and the keyboard device's snapshot, acquisition and filtering.
#include "shell/keyboard_device.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <array>
#include <optional>
#include <vector>

#include "keyboard/keyboard.h"
#include "shell/host_codes.h"
#include "shell_test_support.h"

using namespace kelvo;

namespace {

// A window whose screen child counts the key events that reach it.
class CountingScreen : public QWidget {
public:
    using QWidget::QWidget;
    // Counts presses and releases alike. Zero after a send means something in front of the widget
    // consumed the event; one means it passed through.
    int keys_seen = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys_seen; }
    void keyReleaseEvent(QKeyEvent*) override { ++keys_seen; }
};

// A main window whose menu bar has one File menu, with a focusable counting screen as its central
// widget. The tests point the device at the window and use the menu as something that can take the
// keyboard away from the screen.
struct test_window {
    QMainWindow window;
    // window is declared first, so it exists before screen and file are built from it; it also
    // owns and deletes both of them.
    CountingScreen* screen = new CountingScreen(&window);
    QMenu* file = window.menuBar()->addMenu("File");
    test_window() {
        file->addAction("Exit");
        // StrongFocus lets setFocus hand the screen keyboard focus, which the tests that show the
        // window rely on.
        screen->setFocusPolicy(Qt::StrongFocus);
        window.setCentralWidget(screen);
        window.resize(200, 200);
    }
};

// Builds a key event with no modifiers and no text and delivers it synchronously with sendEvent.
// Any event filter on the way sees it before the widget does, so the device's state has changed by
// the time this returns, even if no window is shown.
void send_key(QWidget* widget, QEvent::Type type, int key, bool auto_repeat = false) {
    QKeyEvent event(type, key, Qt::NoModifier, QString(), auto_repeat);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

// QtTest runs each private slot as a test function, in declaration order; the moc output for
// Q_OBJECT comes from the .moc include at the end.
class KeyboardDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void evdev_codes();
    void qt_keys_without_native_codes();
    void native_scan_code_decides_over_qt_key();
    void events_fill_the_snapshot_without_auto_repeat();
    void a_tap_reads_down_for_three_reads();
    void unacquired_read_fails_and_forgets_keys();
    void taps_shorter_than_a_frame_arrive_in_order();
    void keys_given_to_a_menu_never_stick();
    void focus_back_releases_keys_not_really_down();
    void only_the_main_windows_keys_are_taken();
    void alt_and_f10_never_reach_the_menu_bar();
};

// Expected zero covers three cases: code zero, keys that have no DIK code, and codes past the end
// of the mapping.
void KeyboardDeviceTest::evdev_codes() {
    struct row {
        const char* name;
        uint32_t evdev;
        uint8_t dik;
    };
    const row rows[] = {
        {"Escape", 1, DIK_ESCAPE},
        {"A", 30, DIK_A},
        {"Left Shift", 42, DIK_LSHIFT},
        {"Left Alt", 56, DIK_LMENU},
        {"F5", 63, DIK_F5},
        {"keypad 8", 72, DIK_NUMPAD8},
        {"F12", 88, DIK_F12},
        {"keypad Enter", 96, DIK_NUMPADENTER},
        {"Right Ctrl", 97, DIK_RCONTROL},
        {"keypad divide", 98, DIK_DIVIDE},
        {"Right Alt", 100, DIK_RMENU},
        {"Home", 102, DIK_HOME},
        {"Up", 103, DIK_UP},
        {"Page Up", 104, DIK_PRIOR},
        {"Left", 105, DIK_LEFT},
        {"Right", 106, DIK_RIGHT},
        {"End", 107, DIK_END},
        {"Down", 108, DIK_DOWN},
        {"Page Down", 109, DIK_NEXT},
        {"Insert", 110, DIK_INSERT},
        {"Delete", 111, DIK_DELETE},
        {"left Windows", 125, DIK_LWIN},
        {"no key", 0, 0},
        {"Zenkaku", 85, 0},
        {"volume up", 115, 0},
        {"beyond the keyboard", 300, 0},
    };
    // The message gives the row's name and the code actually returned, in hex, padded to two
    // characters.
    for (const row& r : rows)
        QVERIFY2(
            dik_from_evdev(r.evdev) == r.dik,
            qPrintable(QString("%1: got 0x%2").arg(r.name).arg(dik_from_evdev(r.evdev), 2, 16)));
}

// Shifted symbols map to the key that types them. The keypad flag turns an arrow key into its
// keypad digit, and Key_Enter (the keypad key) is kept apart from Key_Return.
void KeyboardDeviceTest::qt_keys_without_native_codes() {
    struct row {
        const char* name;
        int key;
        bool keypad;
        uint8_t dik;
    };
    const row rows[] = {
        {"A", Qt::Key_A, false, DIK_A},
        {"0", Qt::Key_0, false, DIK_0},
        {"! is typed on 1", Qt::Key_Exclam, false, DIK_1},
        {"( is typed on 9", Qt::Key_ParenLeft, false, DIK_9},
        {"Up", Qt::Key_Up, false, DIK_UP},
        {"keypad Up is keypad 8", Qt::Key_Up, true, DIK_NUMPAD8},
        {"keypad 4", Qt::Key_4, true, DIK_NUMPAD4},
        {"keypad slash", Qt::Key_Slash, true, DIK_DIVIDE},
        {"keypad asterisk", Qt::Key_Asterisk, true, DIK_MULTIPLY},
        {"Enter", Qt::Key_Enter, false, DIK_NUMPADENTER},
        {"Return", Qt::Key_Return, false, DIK_RETURN},
        {"Alt", Qt::Key_Alt, false, DIK_LMENU},
        {"AltGr", Qt::Key_AltGr, false, DIK_RMENU},
        {"Page Up", Qt::Key_PageUp, false, DIK_PRIOR},
        {"F5", Qt::Key_F5, false, DIK_F5},
        {"volume key", Qt::Key_VolumeUp, false, 0},
    };
    for (const row& r : rows) {
        const uint8_t got = dik_from_qt_key(r.key, r.keypad);
        QVERIFY2(got == r.dik, qPrintable(QString("%1: got 0x%2").arg(r.name).arg(got, 2, 16)));
    }
}

void KeyboardDeviceTest::native_scan_code_decides_over_qt_key() {
    // X11 reports the Up arrow as keycode 111 (evdev 103); a layout may give it any Qt key.
    const QKeyEvent up(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 111, 0, 0);
    // With the flag true the scan code decides, even though the Qt key is Key_unknown.
    QCOMPARE(dik_from_key_event(up, true), DIK_UP);
    const QKeyEvent no_code(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, 0, 0, 0);
    // A scan code of zero counts as absent, so the Qt key is used instead.
    QCOMPARE(dik_from_key_event(no_code, true), DIK_LEFT);
    // With the flag false the scan code is not used, and Key_unknown has no DIK code, so the
    // result is zero.
    QCOMPARE(dik_from_key_event(up, false), uint8_t{0});
}

void KeyboardDeviceTest::events_fill_the_snapshot_without_auto_repeat() {
    test_window w;
    KeyboardDevice device(&w.window);
    // Without acquire, read returns false and nothing is recorded.
    device.acquire();
    uint8_t keys[256];

    send_key(w.screen, QEvent::KeyPress, Qt::Key_A);
    send_key(w.screen, QEvent::KeyPress, Qt::Key_Shift);
    // Past the reads for which a fresh press counts as down anyway.
    for (int read = 0; read < 3; ++read) QVERIFY(device.read(keys));
    // A down key reads 0x80 and an up key reads 0, as in a DirectInput keyboard snapshot.
    QCOMPARE(keys[DIK_A], uint8_t{0x80});
    QCOMPARE(keys[DIK_LSHIFT], uint8_t{0x80});
    QCOMPARE(keys[DIK_B], uint8_t{0});

    // Host auto-repeat sends release and press pairs; neither may reach the state.
    send_key(w.screen, QEvent::KeyRelease, Qt::Key_A, true);
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_A], uint8_t{0x80});

    // A has been down for more than three reads, so a real release shows up at the very next read.
    send_key(w.screen, QEvent::KeyRelease, Qt::Key_A);
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_A], uint8_t{0});
    QCOMPARE(keys[DIK_LSHIFT], uint8_t{0x80});
}

// A press and release sent between two reads must still be seen as down for exactly three reads;
// the fourth read shows it up.
void KeyboardDeviceTest::a_tap_reads_down_for_three_reads() {
    test_window w;
    KeyboardDevice device(&w.window);
    device.acquire();
    uint8_t keys[256];
    send_key(w.screen, QEvent::KeyPress, Qt::Key_K);
    send_key(w.screen, QEvent::KeyRelease, Qt::Key_K);
    for (int read = 0; read < 3; ++read) {
        QVERIFY(device.read(keys));
        QVERIFY2(keys[DIK_K] == 0x80, qPrintable(QString("read %1").arg(read)));
    }
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_K], uint8_t{0});

    // A key held longer reads up as soon as it is released.
    send_key(w.screen, QEvent::KeyPress, Qt::Key_L);
    // Four reads take the key past the three-read hold, so from here on it shows only its real
    // state.
    for (int read = 0; read < 4; ++read) QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_L], uint8_t{0x80});
    send_key(w.screen, QEvent::KeyRelease, Qt::Key_L);
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_L], uint8_t{0});
}

// A read before any acquire fails.
void KeyboardDeviceTest::unacquired_read_fails_and_forgets_keys() {
    test_window w;
    KeyboardDevice device(&w.window);
    uint8_t keys[256];
    QVERIFY(!device.read(keys));

    device.acquire();
    send_key(w.screen, QEvent::KeyPress, Qt::Key_Space);
    // Space goes down while acquired and up while not. After acquiring again it must read up, so a
    // key released during the gap never stays stuck.
    device.unacquire();
    QVERIFY(!device.read(keys));
    // The release happens while another window has the keyboard.
    send_key(w.screen, QEvent::KeyRelease, Qt::Key_Space);
    device.acquire();
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_SPACE], uint8_t{0});
}

// Each tap is held down for three reads before the next queued event takes effect. Two taps
// therefore read A three times, then B three times, then nothing, and a second tap of the same key
// comes only after three up reads.
void KeyboardDeviceTest::taps_shorter_than_a_frame_arrive_in_order() {
    // All of a case's events come between two reads; each later read shows the keys down, as a
    // string of the letters among A, B and C.
    struct row {
        const char* name;
        std::vector<std::pair<int, bool>> events;
        std::vector<const char*> reads;
    };
    // In the overlapping case both keys are down before either release, so both show together for
    // three reads. In the last case A is never released, so it is still down at read eight.
    const row rows[] = {
        {"two taps",
         {{Qt::Key_A, true}, {Qt::Key_A, false}, {Qt::Key_B, true}, {Qt::Key_B, false}},
         {"A", "A", "A", "B", "B", "B", ""}},
        {"one key tapped twice",
         {{Qt::Key_A, true}, {Qt::Key_A, false}, {Qt::Key_A, true}, {Qt::Key_A, false}},
         {"A", "A", "A", "", "", "", "A", "A", "A", ""}},
        {"overlapping keys",
         {{Qt::Key_A, true}, {Qt::Key_B, true}, {Qt::Key_A, false}, {Qt::Key_B, false}},
         {"AB", "AB", "AB", ""}},
        {"three taps, the last held",
         {{Qt::Key_C, true},
          {Qt::Key_C, false},
          {Qt::Key_B, true},
          {Qt::Key_B, false},
          {Qt::Key_A, true}},
         {"C", "C", "C", "B", "B", "B", "A", "A"}},
    };
    for (const row& r : rows) {
        // A fresh window and device for each row, so that no held key or queued event carries over
        // between cases.
        test_window w;
        KeyboardDevice device(&w.window);
        device.acquire();
        for (const auto& [key, down] : r.events)
            send_key(w.screen, down ? QEvent::KeyPress : QEvent::KeyRelease, key);
        for (size_t i = 0; i < r.reads.size(); ++i) {
            uint8_t keys[256];
            QVERIFY(device.read(keys));
            QString seen;
            // Any nonzero byte counts as down.
            if (keys[DIK_A]) seen += 'A';
            if (keys[DIK_B]) seen += 'B';
            if (keys[DIK_C]) seen += 'C';
            QVERIFY2(seen == r.reads[i], qPrintable(QString("%1, read %2: %3 instead of %4")
                                                        .arg(r.name)
                                                        .arg(i + 1)
                                                        .arg(seen, r.reads[i])));
        }
    }
}

void KeyboardDeviceTest::keys_given_to_a_menu_never_stick() {
    test_window w;
    KeyboardDevice device(&w.window);
    // The menu popup and the focus checks need a shown, active window.
    w.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    device.acquire();
    w.screen->setFocus();
    uint8_t keys[256];
    // Four reads go past the three-read tap hold, so afterwards the snapshot holds only what is
    // really down.
    auto settle = [&] {
        for (int read = 0; read < 4; ++read) QVERIFY(device.read(keys));
    };

    // A letter typed into an open menu that the menu does not take goes on to the window.
    w.window.menuBar()->setActiveAction(w.file->menuAction());
    QTRY_VERIFY(w.file->isVisible());
    QTest::keyClick(w.file, Qt::Key_Q);
    // One Esc closes the popup but leaves the menu bar active.
    QTest::keyClick(w.file, Qt::Key_Escape);
    QTRY_VERIFY(!w.file->isVisible());
    // Out of the menu, the menu bar still takes the keys until a second Esc.
    QTest::keyClick(w.window.menuBar(), Qt::Key_W);
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_W], uint8_t{0});
    QTest::keyClick(w.window.menuBar(), Qt::Key_Escape);
    // Gives events posted by the menu's closing time to be processed before reading.
    QTest::qWait(20);
    settle();
    // Q went into the menu; it must not be left down in the device.
    QCOMPARE(keys[DIK_Q], uint8_t{0});

    // A key held when the menu opens and released in it is released for the machine too.
    QTest::keyPress(w.screen, Qt::Key_T);
    settle();
    QCOMPARE(keys[DIK_T], uint8_t{0x80});
    // Opens the menu while T is held on the screen, so the release will go to the menu instead.
    w.file->popup(w.window.mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(w.file->isVisible());
    QTest::keyRelease(w.file, Qt::Key_T);
    w.file->hide();
    QTRY_VERIFY(!w.file->isVisible());
    QTest::qWait(20);
    settle();
    // T reads up even though its release never reached the window.
    QCOMPARE(keys[DIK_T], uint8_t{0});
}

// set_real_key_reader supplies the host's true key state as an optional array indexed by DIK code.
// When the device is acquired again it releases every held key that the array does not show as
// down.
void KeyboardDeviceTest::focus_back_releases_keys_not_really_down() {
    test_window w;
    KeyboardDevice device(&w.window);
    std::array<bool, 256> really_down{};
    // The lambda captures really_down by reference, so the change made after unacquire is what
    // acquire sees.
    device.set_real_key_reader([&] { return std::optional(really_down); });
    device.acquire();
    send_key(w.screen, QEvent::KeyPress, Qt::Key_A);
    send_key(w.screen, QEvent::KeyPress, Qt::Key_B);
    uint8_t keys[256];
    for (int read = 0; read < 3; ++read) QVERIFY(device.read(keys));
    device.unacquire();
    // B is released elsewhere; A is still held when the window comes back.
    really_down[DIK_A] = true;
    device.acquire();
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_A], uint8_t{0x80});
    QCOMPARE(keys[DIK_B], uint8_t{0});
    // Where the real state cannot be read, every key goes up.
    device.set_real_key_reader([] { return std::optional<std::array<bool, 256>>(); });
    // Unacquire and acquire again so that the check runs with the new reader.
    device.unacquire();
    device.acquire();
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_A], uint8_t{0});
}

// Events sent to a top-level widget other than the device's window pass through untouched and are
// not recorded. Those sent to the window's screen are recorded and consumed before the screen sees
// them.
void KeyboardDeviceTest::only_the_main_windows_keys_are_taken() {
    test_window w;
    CountingScreen other;
    KeyboardDevice device(&w.window);
    device.acquire();

    send_key(&other, QEvent::KeyPress, Qt::Key_Q);
    uint8_t keys[256];
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_Q], uint8_t{0});
    QCOMPARE(other.keys_seen, 1);

    send_key(w.screen, QEvent::KeyPress, Qt::Key_Q);
    QVERIFY(device.read(keys));
    QCOMPARE(keys[DIK_Q], uint8_t{0x80});
    QCOMPARE(w.screen->keys_seen, 0);
}

// Alt alone and F10 can put a menu bar in keyboard mode; with the device acquired, neither may
// activate it, open File, or move focus off the screen.
void KeyboardDeviceTest::alt_and_f10_never_reach_the_menu_bar() {
    test_window w;
    KeyboardDevice device(&w.window);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    device.acquire();
    w.screen->setFocus();

    for (Qt::Key key : {Qt::Key_Alt, Qt::Key_F10}) {
        QTest::keyClick(w.screen, key);
        QTest::qWait(20);
        // No active action means the menu bar never entered keyboard navigation.
        QVERIFY2(w.window.menuBar()->activeAction() == nullptr, "the menu bar took the key");
        QVERIFY(!w.file->isVisible());
        QVERIFY(w.screen->hasFocus());
    }
    // Alt+F would open "File" through a mnemonic or shortcut if one reached the menu bar.
    QTest::keyClick(w.screen, Qt::Key_F, Qt::AltModifier);
    QTest::qWait(20);
    QVERIFY(!w.file->isVisible());
}

QTEST_MAIN(KeyboardDeviceTest)
#include "keyboard_device_test.moc"
