// The debugger window's later pages and the listing with symbols, offscreen: labels, symbols in
// operands and C lines; the breakpoint page over the core's list; the VRAM, sprite, sound and
// slot views; the memory editor and what input recordings see of it; the command box's answers,
// the watchpoints on the breakpoint page, the call stack page and the step buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

#include "host/host.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/debugger_views.h"
#include "shell/zodidaz_window.h"
#include "sound/sound.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;

namespace {

// Notes every machine edit, as an input recorder does.
class EditSpy : public FrameInputTap {
public:
    // Per-frame inputs are of no interest here, so this does nothing; the spy only watches edits.
    void frame_inputs() override {}
    // Appends to all three vectors on every call, so index i in each describes the i-th edit
    // reported. The bytes are copied into a vector owned by the spy.
    void machine_edited(const machine_edit& edit) override {
        kinds.push_back(edit.kind);
        addresses.push_back(edit.address);
        bytes.emplace_back(edit.bytes.begin(), edit.bytes.end());
    }
    // Parallel lists in the order the edits arrived. The memory test reads entry 0 as the RAM
    // write and entry 1 as the VRAM write.
    std::vector<machine_edit_kind> kinds;
    std::vector<uint16_t> addresses;
    std::vector<std::vector<uint8_t>> bytes;
};

// Keeps the low 24 bits of the palette entry and forces alpha to FF, giving an opaque QRgb. It can
// then be compared exactly with QImage::pixel on the pictures the window draws.
QRgb palette_rgb(int index) {
    return static_cast<QRgb>(0xFF000000u | (static_cast<uint32_t>(palette32[index]) & 0xFFFFFF));
}

}  // namespace

class ZodidazPagesTest : public QObject {
    Q_OBJECT

private:
    // Installed by init through set_host, so the machine ticks and draws with no real screen.
    HeadlessHost screen{32};
    // Made and shown anew in each init, and closed and deleted in cleanup, so no test sees
    // another's window.
    TZodidaz* window = nullptr;

    // Types the text into the command box and presses Return, so the window runs the command
    // exactly as it would for a user.
    void type_line(const QString& text) {
        QTest::keyClicks(window->input, text);
        QTest::keyClick(window->input, Qt::Key_Return);
    }
    // Calls timer_tick at most max_frames times and quits early once emulation_running drops. It
    // returns true only when the run has stopped. With max_frames 0 it returns true only if the
    // machine was already stopped.
    bool run_to_stop(int max_frames) {
        for (int i = 0; i < max_frames && emulation_running; ++i) timer_tick();
        return !emulation_running;
    }
    // Reads every row of the listing in order, including symbol label rows and C line rows, not
    // only instructions.
    QStringList listing() {
        QStringList lines;
        for (QLabel* line : window->disasm) lines << line->text();
        return lines;
    }
    // Runs the machine to the next stop and lets the window take it, as the frame driver does.
    bool stop_and_show(int max_frames = 20) {
        // Calls breakpoint_stop only after a real stop; if the run is still going the window is
        // left untouched and false goes back to the test.
        if (!run_to_stop(max_frames)) return false;
        window->breakpoint_stop();
        return true;
    }
    QString message() { return window->command_message->toPlainText(); }
    // Reads the breakpoint table unless another table is given. A cell with no item gives an empty
    // string, so a missing cell fails the comparison instead of dereferencing null.
    QString cell(int row, int column, QTableWidget* table = nullptr) {
        const QTableWidgetItem* item =
            (table ? table : window->breakpoint_table)->item(row, column);
        return item ? item->text() : QString();
    }
    // Reads the text into the global debugger_symbols under the given name, then calls
    // symbols_changed so the window takes up the new table before the test reads the listing.
    void load_symbols(const char* text, const char* name) {
        QVERIFY(read_symbol_text(text, name, debugger_symbols).ok);
        window->symbols_changed();
    }
    // Fills only the three fields. The kind combo is set by the caller, and nothing is added until
    // breakpoint_add is clicked.
    void fill_breakpoint_fields(const QString& address, const QString& condition, int hits) {
        window->breakpoint_address->setText(address);
        window->breakpoint_condition->setText(condition);
        window->breakpoint_hit_count->setValue(hits);
    }

private slots:
    // Order matters: the host and global state are reset and the symbol, breakpoint, watchpoint
    // and step state are cleared before RAM is mapped and filled. The CPU is reset only after the
    // program is in place, and the window is made only after the machine has run.
    void init() {
        set_host(&screen);
        reset_machine_state();
        reset_debugger_state();
        debugger_symbols = SymbolTable{};
        clear_breakpoints();
        clear_watchpoints();
        cancel_step();
        fill_slot_with_ram(0, ram);
        std::memset(ram, 0, sizeof(ram));
        std::memset(vdp.vram, 0, sizeof(vdp.vram));
        // Addresses: IM 1 at 0000 (2 bytes), EI at 0002, LD SP at 0003, CALL at 0006, JR at 0009.
        // The JR offset FBh is -5, taken from 000B, so the loop goes back to 0006.
        const uint8_t program[] = {0xED, 0x56, 0xFB, 0x31, 0x00, 0xF0,  // IM 1; EI; LD SP,F000h
                                   0xCD, 0x20, 0x00, 0x18, 0xFB};       // loop: CALL sub; JR loop
        std::memcpy(ram, program, sizeof(program));
        // Each call adds one to A and to B, which lets tests count the calls through B or check
        // that a call ran through A.
        const uint8_t subroutine[] = {0x3C, 0x04, 0xC9};  // sub: INC A; INC B; RET
        std::memcpy(ram + 0x20, subroutine, sizeof(subroutine));
        // Placed at 0038, where IM 1 sends interrupts. The IN A,(99h) at 0039 is what the IN
        // watchpoint tests catch, and the EI before RET keeps interrupts coming.
        const uint8_t routine[] = {0xF5, 0xDB, 0x99,
                                   0xF1, 0xFB, 0xC9};  // PUSH AF; IN A,(99h); POP AF; EI; RET
        std::memcpy(ram + 0x38, routine, sizeof(routine));
        vdp.vdp_register[1] = 0x60;
        reset_cpu();
        // 0 puts every page on slot 0, the RAM mapped above. The memory test later uses 0x04 to
        // move only page 1 to slot 1.
        select_slots(0);
        emulation_running = 1;
        // Three frames run the set-up code, so the machine sits in the CALL/JR loop with
        // interrupts on before the window opens.
        for (int i = 0; i < 3; ++i) timer_tick();
        window = new TZodidaz;
        // Showing the window pauses the machine, so each test starts stopped.
        window->show();
        // Lists from 0000 so every test starts from the same rows.
        type_line("U 0000");
    }
    // Closing resumes the machine, so the running flag is cleared afterwards. The global lists are
    // emptied, and the input tap is dropped because a test's spy lives only on that test's stack.
    void cleanup() {
        window->close();
        delete window;
        emulation_running = 0;
        debugger_symbols = SymbolTable{};
        clear_breakpoints();
        clear_watchpoints();
        cancel_step();
        frame_input_tap = nullptr;
    }

    void listingShowsLabelsSymbolsAndCLines() {
        QTemporaryDir sources;
        QVERIFY(sources.isValid());
        QFile file(sources.filePath("prog.c"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("void main(void) {\n    for (;;)\n        sub();\n}\n");
        file.close();

        load_symbols("loop EQU 0006H\nsub EQU 0020H\n", "prog.sym");
        load_symbols("M:prog\nL:C$prog.c$3$0_0$1:0006\n", "prog.cdb");
        // Not found yet: the line is named by file and number.
        QStringList lines = listing();
        QCOMPARE(lines[3], QString("; prog.c:3"));
        // Once the folder is known, refresh_debugger finds prog.c and shows the line's text in
        // place of its file and number, with the leading spaces dropped.
        window->sources.add_folder(sources.path());
        window->refresh_debugger();
        lines = listing();
        QVERIFY2(lines[0].startsWith("0000") && lines[1].startsWith("0002") &&
                     lines[2].startsWith("0003"),
                 qPrintable(lines.join('|')));
        QCOMPARE(lines[3], QString("; sub();"));
        QCOMPARE(lines[4], QString("loop:"));
        QVERIFY2(lines[5].startsWith("0006") && lines[5].endsWith("CALL sub"),
                 qPrintable(lines[5]));
        QVERIFY2(lines[6].startsWith("0009") && lines[6].endsWith("JR loop"), qPrintable(lines[6]));
        // Rows taken by names leave fewer instructions, and Down still moves by one.
        QTest::keyClick(window->input, Qt::Key_Down);
        QVERIFY(window->disasm[0]->text().startsWith("0002"));

        // A command and the breakpoint fields take the names too.
        type_line("U sub");
        QCOMPARE(window->disasm[0]->text(), QString("sub:"));
        QVERIFY(window->disasm[1]->text().startsWith("0020"));
    }

    void breakpointPageEditsTheCoreList() {
        load_symbols("sub EQU 0020H\n", "prog.sym");
        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::breakpoints));
        // Each rejected add must leave the core list empty and put text naming the trouble in
        // breakpoint_problem.
        struct Bad {
            const char* name;
            QString address, condition;
            QString message_part;
        };
        const Bad bad[] = {
            {"unknown symbol", "nowhere", "", "nowhere"},
            {"no address", "", "", "An address"},
            {"bad condition", "sub", "A ==", "A =="},
        };
        for (const Bad& c : bad) {
            fill_breakpoint_fields(c.address, c.condition, 0);
            window->breakpoint_add->click();
            QVERIFY2(breakpoints.empty(), c.name);
            QVERIFY2(window->breakpoint_problem->text().contains(c.message_part),
                     qPrintable(QString("%1: %2").arg(c.name, window->breakpoint_problem->text())));
        }

        // Entry 0 is at sub with a condition and a hit count of 3. Entry 1 is at 0038 with
        // neither.
        fill_breakpoint_fields("sub", "B != 0", 3);
        window->breakpoint_add->click();
        fill_breakpoint_fields("0038", "", 0);
        window->breakpoint_add->click();
        QCOMPARE(breakpoints.size(), size_t(2));
        QCOMPARE(breakpoints[0].address, uint16_t(0x20));
        QCOMPARE(breakpoints[0].condition_text, std::string("B != 0"));
        QCOMPARE(breakpoints[0].hit_count, 3u);
        QCOMPARE(window->breakpoint_table->rowCount(), 2);
        // Column 1 shows the address with its symbol name.
        QCOMPARE(cell(0, 1), QString("0020 sub"));
        // The listing marks where an enabled entry waits.
        type_line("U sub");
        // With sub listed, row 0 is the label and row 1 the instruction at 0020. A waiting entry
        // gives row 1 a text colour different from row 2.
        const QColor marked = window->disasm[1]->palette().color(QPalette::WindowText);
        QVERIFY(marked != window->disasm[2]->palette().color(QPalette::WindowText));
        type_line("U 0000");
        // Column 3 shows the hit count, and 0 reads as "every".
        QCOMPARE(cell(0, 3), QString("3"));
        QCOMPARE(cell(1, 3), QString("every"));

        // Unticked: off in the core, and the run below passes it by.
        window->breakpoint_table->item(1, 0)->setCheckState(Qt::Unchecked);
        QVERIFY(!breakpoints[1].enabled);

        // Selecting an entry fills the fields; Change keeps the entry in its place.
        window->breakpoint_table->selectRow(0);
        QCOMPARE(window->breakpoint_address->text(), QString("sub"));
        // Change rewrites entry 0 in place: the count stays at two and only the hit count changes.
        window->breakpoint_hit_count->setValue(2);
        window->breakpoint_change->click();
        QCOMPARE(breakpoints.size(), size_t(2));
        QCOMPARE(breakpoints[0].hit_count, 2u);

        // The second call with B non-zero stops (B counts the calls); the page shows the hits
        // and the listing moves to the stop.
        cpu_state.bc = 0;
        // The program never reaches 0100, and entry 1 at 0038 is unticked, so the only stop that
        // can come is from entry 0 at sub.
        type_line("B 0100");
        QVERIFY(run_to_stop(20));
        window->breakpoint_stop();
        QCOMPARE(cpu_state.pc, uint16_t(0x20));
        QCOMPARE(last_breakpoint_stop, std::optional<size_t>(0));
        // Column 4 counts the hits, and it is 2 at the stop.
        QCOMPARE(cell(0, 4), QString("2"));
        // The listing moves to the stop: row 0 is the sub label and row 1 the instruction at 0020.
        QCOMPARE(window->disasm[1]->text().left(4), QString("0020"));

        // A double click on an entry lists its code.
        emit window->breakpoint_table->cellDoubleClicked(1, 1);
        QCOMPARE(window->debug->currentIndex(), static_cast<int>(DebuggerPage::cpu));
        QVERIFY(window->disasm[0]->text().startsWith("0038"));

        window->breakpoint_table->selectRow(0);
        // Only the selected entry goes; entry 1 moves up to index 0 and the table shrinks with the
        // list.
        window->breakpoint_remove->click();
        QCOMPARE(breakpoints.size(), size_t(1));
        QCOMPARE(breakpoints[0].address, uint16_t(0x38));
        QCOMPARE(window->breakpoint_table->rowCount(), 1);
    }

    // The box's answers stay visible; every stop lists from the new pc, a watchpoint stop says
    // what was accessed and by which instruction.
    void commandAnswersAndStopsAreShown() {
        type_line("L");
        QCOMPARE(message(), QString("no breakpoints or watchpoints"));
        // With no entry 7 the answer names the number that was asked for.
        type_line("BD 7");
        QVERIFY2(message().contains("no entry '7'"), qPrintable(message()));
        // The IN command adds watchpoint W1 on reads of port 99.
        type_line("IN 99");
        QCOMPARE(message(), QString("W1 set"));
        type_line("L");
        QVERIFY2(message().startsWith("W1 in 99"), qPrintable(message()));

        // The run stops after the interrupt routine's IN at 0039. That instruction is two bytes,
        // so pc is 003B, and the answer names 0039 as the instruction that did the access.
        type_line("G");
        QVERIFY(stop_and_show());
        QCOMPARE(last_stop, StopKind::watchpoint);
        QCOMPARE(cpu_state.pc, uint16_t(0x3B));
        QVERIFY2(window->disasm[0]->text().startsWith("003B"), qPrintable(listing().join('|')));
        QVERIFY2(message().startsWith("in 99") && message().contains("by 0039"),
                 qPrintable(message()));
        // Deleting W1 keeps the next runs from stopping in every interrupt.
        type_line("WD 1");

        // A stop on a line already listed lists from it too.
        type_line("T 0006");
        QVERIFY(stop_and_show());
        QCOMPARE(cpu_state.pc, uint16_t(0x06));
        // Listing from 0000 again makes the step below move the listing to 0009 itself.
        type_line("U 0000");
        // A is kept so the test can see that stepping over the CALL at 0006 ran sub once and left
        // A one higher.
        const uint8_t a = cpu_state.af >> 8;
        window->step_over_button->click();
        QVERIFY(stop_and_show());
        QCOMPARE(last_stop, StopKind::step);
        QCOMPARE(cpu_state.pc, uint16_t(0x09));
        QCOMPARE(uint8_t(cpu_state.af >> 8), uint8_t(a + 1));
        QVERIFY2(window->disasm[0]->text().startsWith("0009"), qPrintable(listing().join('|')));
    }

    void breakpointPageListsWatchpoints() {
        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::breakpoints));
        // Combo index 0 adds a breakpoint, as the 0038 add below shows, 2 a write watch and 3 an
        // in watch.
        struct Bad {
            const char* name;
            int kind;
            QString address, condition, message_part;
        };
        const Bad bad[] = {
            {"unknown symbol", 2, "nowhere", "", "nowhere"},
            {"no address", 3, "", "", "An address"},
            {"bad condition", 1, "C000", "A ==", "A =="},
        };
        // Whichever kind is chosen, a rejected add must leave both lists empty.
        for (const Bad& c : bad) {
            window->breakpoint_kind->setCurrentIndex(c.kind);
            fill_breakpoint_fields(c.address, c.condition, 0);
            window->breakpoint_add->click();
            QVERIFY2(watchpoints.empty() && breakpoints.empty(), c.name);
            QVERIFY2(window->breakpoint_problem->text().contains(c.message_part),
                     qPrintable(QString("%1: %2").arg(c.name, window->breakpoint_problem->text())));
        }
        // The fields are filled before the kind is set; switching the kind keeps them.
        fill_breakpoint_fields("0038", "", 0);
        window->breakpoint_kind->setCurrentIndex(0);
        window->breakpoint_add->click();
        // With SP at F000 the CALL at 0006 pushes its return address into EFFE-EFFF.
        window->breakpoint_kind->setCurrentIndex(2);  // write: the CALL's push
        fill_breakpoint_fields("EFFE-EFFF", "", 0);
        window->breakpoint_add->click();
        window->breakpoint_kind->setCurrentIndex(3);
        fill_breakpoint_fields("99", "", 0);
        window->breakpoint_add->click();
        // Breakpoints and watchpoints go to separate core lists: one breakpoint and two
        // watchpoints.
        QCOMPARE(breakpoints.size(), size_t(1));
        QCOMPARE(watchpoints.size(), size_t(2));
        QCOMPARE(watchpoints[0].kind, WatchKind::write);
        QCOMPARE(watchpoints[0].first, uint16_t(0xEFFE));
        QCOMPARE(watchpoints[0].last, uint16_t(0xEFFF));
        QCOMPARE(watchpoints[1].kind, WatchKind::in);
        QCOMPARE(window->watchpoint_table->rowCount(), 2);
        // Column 1 names the kind. Column 2 shows a range with spaced dashes, or one value for a
        // single port.
        QCOMPARE(cell(0, 1, window->watchpoint_table), QString("write"));
        QCOMPARE(cell(0, 2, window->watchpoint_table), QString("EFFE - EFFF"));
        QCOMPARE(cell(1, 2, window->watchpoint_table), QString("99"));

        // Unticked entries are off in the core: only the push stops the run.
        window->watchpoint_table->item(1, 0)->setCheckState(Qt::Unchecked);
        window->breakpoint_table->item(0, 0)->setCheckState(Qt::Unchecked);
        QVERIFY(!watchpoints[1].enabled);
        type_line("G");
        QVERIFY(stop_and_show());
        QCOMPARE(last_stop, StopKind::watchpoint);
        // The stop comes once the CALL has finished, at 0020. The answer names 0006, the CALL that
        // wrote, and either stack byte may be named.
        QCOMPARE(cpu_state.pc, uint16_t(0x20));
        QVERIFY2(message().startsWith("write EFF") && message().contains("by 0006"),
                 qPrintable(message()));
        QCOMPARE(cell(0, 4, window->watchpoint_table), QString("1"));

        // Remove takes the entry of the list last chosen.
        window->breakpoint_table->selectRow(0);
        window->watchpoint_table->selectRow(0);
        QVERIFY(!window->breakpoint_change->isEnabled());
        window->breakpoint_remove->click();
        QCOMPARE(watchpoints.size(), size_t(1));
        QCOMPARE(watchpoints[0].kind, WatchKind::in);
        QCOMPARE(breakpoints.size(), size_t(1));
        // With the breakpoint chosen again, Remove takes it and leaves the watchpoint alone.
        window->breakpoint_table->selectRow(0);
        window->breakpoint_remove->click();
        QVERIFY(breakpoints.empty());
        QCOMPARE(watchpoints.size(), size_t(1));
    }

    // Followed while the window is open; the rows name the routine and its caller, and a double
    // click lists the call site.
    void callStackPage() {
        // Showing the window in init already turned tracking on.
        QVERIFY(call_stack_tracking());
        load_symbols("loop EQU 0006H\nsub EQU 0020H\n", "prog.sym");
        // At 0021 sub has run INC A and is still inside the call made at 0006, so one frame is on
        // the stack.
        type_line("T 0021");
        QVERIFY(stop_and_show());
        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::call_stack));
        QVERIFY(window->call_stack_list->count() >= 1);
        const QString top = window->call_stack_list->item(0)->text();
        QVERIFY2(top.startsWith("0020 (sub) from 0006 (loop)"), qPrintable(top));
        // The double click switches to the CPU page and lists from the call site. Its label row
        // "loop:" comes first, then 0006.
        emit window->call_stack_list->itemDoubleClicked(window->call_stack_list->item(0));
        QCOMPARE(window->debug->currentIndex(), static_cast<int>(DebuggerPage::cpu));
        QCOMPARE(window->disasm[0]->text(), QString("loop:"));
        QVERIFY(window->disasm[1]->text().startsWith("0006"));

        // Closing stops the tracking and showing starts it again.
        window->close();
        QVERIFY(!call_stack_tracking());
        window->show();
        QVERIFY(call_stack_tracking());
    }

    // Run to Cursor runs to the line clicked in the listing; Step Out to the caller.
    void runToCursorAndStepOut() {
        // The button stays off until a row of the listing is clicked.
        QVERIFY(!window->run_to_cursor_button->isEnabled());
        // With no symbols, rows 0 to 4 are 0000, 0002, 0003, 0006 and 0009.
        QVERIFY(window->disasm[4]->text().startsWith("0009"));
        QTest::mouseClick(window->disasm[4], Qt::LeftButton);
        QVERIFY(window->run_to_cursor_button->isEnabled());
        window->run_to_cursor_button->click();
        QVERIFY(stop_and_show());
        QCOMPARE(last_stop, StopKind::step);
        QCOMPARE(cpu_state.pc, uint16_t(0x09));
        // After the stop no row is chosen, so the button is off again.
        QVERIFY(!window->run_to_cursor_button->isEnabled());

        type_line("T 0021");
        QVERIFY(stop_and_show());
        // From 0021 inside sub, Step Out runs through the RET and stops at 0009, the line after
        // the CALL in the caller.
        window->step_out_button->click();
        QVERIFY(stop_and_show());
        QCOMPARE(last_stop, StopKind::step);
        QCOMPARE(cpu_state.pc, uint16_t(0x09));
    }

    // One pattern, name and colour in each mode, and where each picture shows it.
    void vramPicturesInTheCurrentMode() {
        // The window is closed while registers and VRAM are set, then shown again so it draws from
        // the new state.
        window->close();
        vdp.vdp_register[7] = 0x01;  // backdrop black
        // Graphic 1: names 1800h, colours 2000h, patterns 0000h.
        vdp.vdp_register[0] = 0x00;
        vdp.vdp_register[2] = 0x06;
        vdp.vdp_register[3] = 0x80;
        vdp.vdp_register[4] = 0x00;
        // Each pattern is 8 bytes, so pattern 1 starts at byte 8. Its row 0 has only the left
        // pixel set.
        vdp.vram[0x0008] = 0x80;       // pattern 1, row 0: the left pixel
        vdp.vram[0x2000] = 0x4F;       // patterns 0-7: colour 4 on 15
        // With 32 names to a row, 33 is row 1, column 1.
        vdp.vram[0x1800 + 33] = 0x01;  // name row 1, column 1
        window->show();
        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::vram));
        struct Pixel {
            const char* name;
            vram_table table;
            int x, y;
            int colour;
        };
        // The pattern picture draws patterns side by side, so pattern 1 starts at x 8. The name
        // picture puts row 1, column 1 at (8,8). Entry 0 of the colour picture shows its
        // foreground at x 0 and its background at x 7.
        const Pixel graphic1[] = {
            {"pattern 1 set pixel", vram_table::patterns, 8, 0, 4},
            {"pattern 1 clear pixel", vram_table::patterns, 9, 0, 15},
            {"name picture set pixel", vram_table::names, 8, 8, 4},
            {"name picture clear pixel", vram_table::names, 9, 8, 15},
            {"colour table foreground", vram_table::colours, 0, 0, 4},
            {"colour table background", vram_table::colours, 7, 0, 15},
        };
        for (const Pixel& c : graphic1) {
            // The combo's index is the vram_table value.
            window->vram_choice->setCurrentIndex(static_cast<int>(c.table));
            // The pixmap is read back as it is shown, so the test checks what the user sees.
            const QImage shown = window->vram_view->pixmap().toImage();
            QVERIFY2(!shown.isNull(), c.name);
            QVERIFY2(shown.pixel(c.x, c.y) == palette_rgb(c.colour), c.name);
        }
        QVERIFY(window->vram_info->text().contains("SCREEN 1"));

        // Graphic 2: the second third's patterns and colours from 0800h and 2800h.
        vdp.vdp_register[0] = vdp_r0_m3;
        vdp.vdp_register[3] = 0xFF;
        vdp.vdp_register[4] = 0x03;
        // Base 0800h for the second third, plus 16 for pattern 2, plus 1 for row 1. The value 01
        // is the right-most pixel, x 7 of the pattern.
        vdp.vram[0x0800 + 2 * 8 + 1] = 0x01;   // third 2, pattern 2, row 1: the right pixel
        // The low nibble is 1, the backdrop set in register 7 above, so the clear pixel below must
        // read colour 1.
        vdp.vram[0x2800 + 2 * 8 + 1] = 0xA1;   // colour 10 on the backdrop
        // Row 8 is the first row of the second third: 8 rows of 32 names, then column 3.
        vdp.vram[0x1800 + 8 * 32 + 3] = 0x02;  // row 8, column 3: pattern 2 of third 2
        // The pictures are also made directly from the vdp, with no window involved.
        const QImage patterns = vram_picture(vdp, vram_table::patterns);
        QCOMPARE(patterns.size(), QSize(256, 192));
        // Pattern 2 of the second third covers x 16 to 23 and rows 64 to 71. So (23,65) is the set
        // pixel in colour 10, and (22,65) is clear in colour 1.
        QVERIFY(patterns.pixel(2 * 8 + 7, 8 * 8 + 1) == palette_rgb(10));
        QVERIFY(patterns.pixel(2 * 8 + 6, 8 * 8 + 1) == palette_rgb(1));
        const QImage names = vram_picture(vdp, vram_table::names);
        // Column 3 covers x 24 to 31, so the same set pixel shows at (31,65).
        QVERIFY(names.pixel(3 * 8 + 7, 8 * 8 + 1) == palette_rgb(10));
        // Text mode: 40 names of 6 pixels; no colour table.
        vdp.vdp_register[0] = 0;
        vdp.vdp_register[1] = 0x60 | vdp_r1_m1;
        vdp.vdp_register[7] = 0xF4;
        // 40 names of 6 pixels make 240 pixels across.
        QCOMPARE(vram_picture(vdp, vram_table::names).size(), QSize(240, 192));
        QVERIFY(vram_picture(vdp, vram_table::colours).isNull());
    }

    void spriteShownWithItsSizeAndMagnification() {
        vdp.vdp_register[5] = 0x36;               // attributes at 1B00h
        vdp.vdp_register[6] = 0x07;               // patterns at 3800h
        // Entry 0 of the attribute table: Y 0, X 0, pattern 4, colour 6.
        const uint8_t entry[] = {0, 0, 4, 0x06};  // pattern 4, colour 6
        std::memcpy(vdp.vram + 0x1B00, entry, sizeof(entry));
        // Pattern 4 starts at 4 times 8 bytes. The value 80h sets the top-left pixel.
        vdp.vram[0x3800 + 4 * 8] = 0x80;           // the top-left pixel
        // In the 16 x 16 case pattern 4 spans four 8-byte blocks, and +16 is the top-right one.
        // Its row 7 set to 01 lights sprite pixel (15,7).
        vdp.vram[0x3800 + 4 * 8 + 16 + 7] = 0x01;  // 16 x 16: bottom row of the top-right block
        struct Case {
            const char* name;
            uint8_t r1;
            int side;          // host pixels, at four to a sprite pixel
            QPoint lit, dark;  // in sprite pixels
        };
        const Case cases[] = {
            {"8 x 8", 0x60, 32, {0, 0}, {1, 0}},
            {"8 x 8 magnified", 0x61, 64, {0, 0}, {1, 0}},
            {"16 x 16", 0x62, 64, {15, 7}, {15, 8}},
            {"16 x 16 magnified", 0x63, 128, {15, 7}, {14, 7}},
        };
        for (const Case& c : cases) {
            vdp.vdp_register[1] = c.r1;
            // Moving the selection away and back makes the window redraw sprite 0 with the new
            // register 1.
            window->sprite_list->setCurrentRow(1);
            window->sprite_list->setCurrentRow(0);
            const QImage shown = window->sprite_view->pixmap().toImage();
            QVERIFY2(shown.width() == c.side && shown.height() == c.side, c.name);
            // Host pixels per sprite pixel: 32/8 is 4, 64/8 is 8, 64/16 is 4 and 128/16 is 8. For
            // the last case, lit (15,7) is read at (120,56).
            const int pixel = c.side / ((c.r1 & 2) ? 16 : 8);
            QVERIFY2(shown.pixel(c.lit * pixel) == palette_rgb(6), c.name);
            // Clear pixels must be fully transparent. In the 16 x 16 cases the dark point is just
            // below or just left of the lit one.
            QVERIFY2(qAlpha(shown.pixel(c.dark * pixel)) == 0, c.name);
        }
        // The label reflects register 1 as last set, in the last case.
        QCOMPARE(window->sprite_size->text(), QString("16 x 16, magnified"));
    }

    void notesFromPeriods_data() {
        QTest::addColumn<bool>("scc");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("note");
        // Each row gives a period, whether it is an SCC one, and the expected name. A period off a
        // note gives the nearest note and its distance in cents, and period 0 gives "-".
        QTest::newRow("PSG A4") << false << 254 << "A4";
        QTest::newRow("PSG middle C") << false << 428 << "C4";
        QTest::newRow("PSG between notes: the nearest and how far") << false << 61 << "A#6 -29c";
        QTest::newRow("PSG lowest") << false << 4095 << "A0 -12c";
        QTest::newRow("PSG period 0 (beyond hearing)") << false << 0 << "-";
        QTest::newRow("SCC A4") << true << 253 << "A4";
        QTest::newRow("SCC A5") << true << 126 << "A5";
    }
    void notesFromPeriods() {
        QFETCH(bool, scc);
        QFETCH(int, period);
        QFETCH(QString, note);
        // Each chip turns a period into a frequency with its own function, which is why SCC 253
        // and PSG 254 both name A4.
        const double hz = scc ? scc_tone_frequency(period) : psg_tone_frequency(period);
        QCOMPARE(note_name(hz), note);
    }

    void soundAndSlotPages() {
        window->close();
        // Period 254 for channel A is the A4 of the note rows above. Register 8 is channel A's
        // volume, which the page shows as "vol 12".
        psg.regs[0] = 254;  // channel A at A4
        psg.regs[1] = 0;
        psg.regs[7] = 0x3E;  // tone A only
        psg.regs[8] = 12;
        window->show();
        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::sound));
        const QStringList sound = window->sound_view->toPlainText().split('\n');
        // The second line of the page holds channel A.
        QVERIFY2(sound.size() > 2 && sound[1].contains("A4") && sound[1].contains("vol 12") &&
                     sound[1].contains("tone"),
                 qPrintable(sound.join('\n')));
        // With no cartridge loaded the page says there is no SCC.
        QVERIFY(window->sound_view->toPlainText().contains("no SCC cartridge"));

        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::slot_map));
        const QString map = window->slot_view->toPlainText();
        // Page 0 is mapped to slot 0's RAM by init, and the map shows it as two RAM blocks.
        QVERIFY2(map.contains("Page 0 (0000-3FFF)  slot 0:  RAM 0000 | RAM 2000"), qPrintable(map));
        QVERIFY(map.contains("Cartridge: none"));
    }

    void memoryEditorWritesThroughTheRecordedEdit() {
        EditSpy spy;
        // The spy stands in for an input recorder. Cleanup clears the tap, since the spy lives
        // only for this test.
        frame_input_tap = &spy;
        window->debug->setCurrentIndex(static_cast<int>(DebuggerPage::memory));
        struct Case {
            const char* name;
            bool video;
            QString address, bytes;
            bool written;
        };
        // The first two are good writes, one to RAM and one to VRAM at its last address 3FFF.
        // "345" is not a byte, and "nowhere" names no symbol.
        const Case cases[] = {
            {"RAM", false, "C000", "12 34", true},
            {"VRAM", true, "3FFF", "AB", true},
            {"not bytes", false, "C000", "12 345", false},
            {"not an address", false, "nowhere", "00", false},
        };
        for (const Case& c : cases) {
            window->memory_vram->setChecked(c.video);
            window->memory_address->setText(c.address);
            window->memory_bytes->setText(c.bytes);
            // The count before the click tells whether this click recorded an edit. A refused
            // write records nothing and fills the problem text.
            const size_t before = spy.kinds.size();
            window->memory_write->click();
            QVERIFY2((spy.kinds.size() > before) == c.written, c.name);
            QVERIFY2(window->memory_problem->text().isEmpty() == c.written, c.name);
        }
        QCOMPARE(ram[0xC000], uint8_t(0x12));
        QCOMPARE(ram[0xC001], uint8_t(0x34));
        QCOMPARE(vdp.vram[0x3FFF], uint8_t(0xAB));
        // Entry 0 is the RAM write with both bytes and entry 1 the VRAM write; the two refused
        // cases added nothing.
        QCOMPARE(spy.kinds[0], machine_edit_kind::ram);
        QCOMPARE(spy.addresses[0], uint16_t(0xC000));
        QCOMPARE(spy.bytes[0], (std::vector<uint8_t>{0x12, 0x34}));
        QCOMPARE(spy.kinds[1], machine_edit_kind::vram);
        // Enter in the address field shows the memory from there.
        window->memory_vram->setChecked(false);
        window->memory_address->setText("C000");
        // Return in the address field lists memory from C000, where the two bytes just written
        // show.
        QTest::keyClick(window->memory_address, Qt::Key_Return);
        QVERIFY(window->memory_view->toPlainText().startsWith("C000  12 34"));

        // Where the processor sees ROM the edit is refused: RAM under it would change unseen.
        QVERIFY(load_cartridge_bytes(std::vector<uint8_t>(16384, 0xC9).data(), 16384,
                                     mapper_type::plain)
                    .ok);
        // The processor now sees the cartridge's ROM at 4000. The write is refused, the edit count
        // stays at 2 and the problem text names ROM.
        select_slots(0x04);  // page 1 from slot 1
        window->memory_address->setText("4000");
        window->memory_bytes->setText("00");
        window->memory_write->click();
        QCOMPARE(spy.kinds.size(), size_t(2));
        QVERIFY(window->memory_problem->text().contains("ROM"));
        // Removes the cartridge so the next test starts with none.
        reset_cartridge_state();
    }
};

// Builds a main that runs each private slot in turn, with init before it and cleanup after.
QTEST_MAIN(ZodidazPagesTest)
#include "zodidaz_pages_test.moc"
