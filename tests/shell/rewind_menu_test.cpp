// Machine > Rewind: held on its key the machine goes back and the status bar says so, released
// it runs on from there; a click goes back about a second. Options > Run-ahead sets the frames,
// and a key typed in the window shows that many frames sooner in the picture the ticks draw.
#include <QAction>
#include <QStatusBar>
#include <QtTest>
#include <atomic>
#include <vector>

#include "machine/machine.h"
#include "shell/screen_view.h"
#include "shell/shell.h"
#include "shell_test_support.h"
#include "z80/z80.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// The tick of these tests: the machine's, with the picture it draws kept by MSX pixels and the
// ticks that ran counted, on the tick's thread.
std::vector<uint8_t> shown_picture(shown_width* shown_height);
std::atomic<int> ticks_run{0};
// The first counted tick whose picture has the key cartridge's white backdrop; -1: none yet.
std::atomic<int> white_at{-1};

void watching_tick() {
    shown_indices = shown_picture.data();
    const uint32_t before = timing.tick_count;
    timer_tick();
    if (timing.tick_count == before) return;
    const int n = ticks_run.fetch_add(1) + 1;
    int none = -1;
    if (shown_picture[shown_picture_top * shown_width + 5] == 15)
        white_at.compare_exchange_strong(none, n);
}

}  // namespace

class RewindMenuTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain_window> window;

    // The processor's instruction count: part of its record, so it goes back with the machine.
    static uint32_t machine_time() {
        pause_emulation();
        const uint32_t count = cpu_state.instruction_count;
        resume_emulation();
        return count;
    }
    // The ring belongs to the tick's thread: read under a hold.
    static int frames_kept() {
        pause_emulation();
        const int kept = rewind_ring->frames_kept();
        resume_emulation();
        return kept;
    }

private slots:
    void init() {
        reset_machine();
        shell_options options;
        options.tick = watching_tick;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        resume_emulation();
        // Two seconds of the machine kept.
        QTRY_VERIFY_WITH_TIMEOUT(frames_kept() >= 120, 60000);
    }
    void cleanup() { window.reset(); }

    void holding_the_key_goes_back_until_it_is_released() {
        const uint32_t before = machine_time();
        QTest::keyPress(window->Image1, Qt::Key_F9);
        QTRY_VERIFY_WITH_TIMEOUT(machine_time() < before, 20000);
        QCOMPARE(window->StatusBar1->currentMessage(), QString("Rewinding (release F9 to run on)"));
        const uint32_t back = machine_time();
        QTRY_VERIFY_WITH_TIMEOUT(machine_time() < back, 20000);
        QTest::keyRelease(window->Image1, Qt::Key_F9);
        const uint32_t released = machine_time();
        QTRY_VERIFY_WITH_TIMEOUT(machine_time() > released, 20000);
        QTRY_VERIFY(window->StatusBar1->currentMessage().isEmpty());
    }

    void a_click_goes_back_a_second_and_runs_on() {
        const int kept = frames_kept();
        const uint32_t before = machine_time();
        window->Rewind1->trigger();
        // It ends by itself: the ring loses the second it went back, then the machine runs on.
        QTRY_VERIFY_WITH_TIMEOUT(window->StatusBar1->currentMessage().isEmpty(), 20000);
        QVERIFY(frames_kept() < kept);
        QTRY_VERIFY_WITH_TIMEOUT(machine_time() > before, 20000);
    }

    void a_key_in_the_window_shows_run_ahead_frames_sooner() {
        QVERIFY(window->insert_cartridge_file(KELVO_Z80_DIR "/key_flash.rom"));
        const int started = ticks_run.load();
        QTRY_VERIFY_WITH_TIMEOUT(ticks_run.load() > started + 250, 60000);
        for (int ahead = 0; ahead <= 2; ++ahead) {
            window->RunAhead[ahead]->trigger();
            // Held between ticks: the key is down from the next tick's scan on.
            pause_emulation();
            white_at = -1;
            const int pressed = ticks_run.load();
            QTest::keyPress(window->Image1, Qt::Key_Space);
            resume_emulation();
            QTRY_VERIFY_WITH_TIMEOUT(white_at.load() > 0, 20000);
            // As in kelvo-run: the third frame after the key shows it, run-ahead N frames sooner.
            QCOMPARE(white_at.load() - pressed, 3 - ahead);
            QTest::keyRelease(window->Image1, Qt::Key_Space);
            const int released = ticks_run.load();
            QTRY_VERIFY_WITH_TIMEOUT(ticks_run.load() > released + 5, 20000);
        }
    }

    void run_ahead_is_chosen_in_the_options() {
        QCOMPARE(run_ahead_frames.load(), 0u);
        QVERIFY(window->RunAhead[0]->isChecked());
        window->RunAhead[2]->trigger();
        QCOMPARE(run_ahead_frames.load(), 2u);
        QVERIFY(window->RunAhead[2]->isChecked() && !window->RunAhead[0]->isChecked());
        window->RunAhead[1]->trigger();
        QCOMPARE(run_ahead_frames.load(), 1u);
    }
};

QTEST_MAIN(RewindMenuTest)
#include "rewind_menu_test.moc"
