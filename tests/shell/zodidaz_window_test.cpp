// The debugger window offscreen: opening pauses, the command box steps, lists, runs to a
// breakpoint and changes the speed; the pages show the machine's state.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QtTest>

#include <cstring>
#include <vector>

#include "disk/disk.h"
#include "host/host.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/zodidaz_window.h"
#include "video/video.h"
#include "z80/z80.h"

using namespace kelvo;

// Tests on the debugger window's CPU page, its keys, its command box and its layout. Each test
// starts from the same paused program set up in init.
class ZodidazWindowTest : public QObject {
    Q_OBJECT

private:
    // Set as the host in init, so frames run without a real screen.
    HeadlessHost screen{32};
    TZodidaz* window = nullptr;

    // Reads the label's text colour; changed registers are drawn in red.
    QColor colour_of(QLabel* label) { return label->palette().color(QPalette::WindowText); }
    void type_line(const QString& text) {
        QTest::keyClicks(window->input, text);
        QTest::keyClick(window->input, Qt::Key_Return);
    }
    // Runs ticks on this thread until the frame driver stops at the breakpoint.
    bool run_to_stop(int max_frames) {
        for (int i = 0; i < max_frames && emulation_running; ++i) timer_tick();
        return !emulation_running;
    }

private slots:
    // The program and RAM layout match the page tests: code at 0000, a subroutine at 0020, and an
    // interrupt routine at 0038.
    void init() {
        set_host(&screen);
        reset_machine_state();
        reset_debugger_state();
        // A program in flat RAM: IM 1, EI, then a loop that calls a subroutine.
        fill_slot_with_ram(0, ram);
        std::memset(ram, 0, sizeof(ram));
        const uint8_t program[] = {0xED, 0x56, 0xFB, 0x31, 0x00, 0xF0,  // IM 1; EI; LD SP,F000h
                                   0xCD, 0x20, 0x00, 0x18, 0xFB};       // loop: CALL 0020h; JR loop
        std::memcpy(ram, program, sizeof(program));
        const uint8_t subroutine[] = {0x3C, 0x04, 0xC9};  // INC A; INC B; RET
        std::memcpy(ram + 0x20, subroutine, sizeof(subroutine));
        const uint8_t routine[] = {0xF5, 0xDB, 0x99,
                                   0xF1, 0xFB, 0xC9};  // PUSH AF; IN A,(99h); POP AF; EI; RET
        std::memcpy(ram + 0x38, routine, sizeof(routine));
        vdp.vdp_register[1] = 0x60;
        reset_cpu();
        select_slots(0);
        emulation_running = 1;
        // Three frames bring the machine into its loop with interrupts on; showing the window then
        // pauses it.
        for (int i = 0; i < 3; ++i) timer_tick();
        window = new TZodidaz;
        window->show();
    }
    // Closing resumes the machine, so the running flag is cleared afterwards for the next init.
    void cleanup() {
        window->close();
        delete window;
        emulation_running = 0;
    }

    void openingPausesAndListsFromPc() {
        QCOMPARE(emulation_running.load(), 0u);
        // The listing starts at pc. Both its first row and the PC label show pc as four upper-case
        // hex digits.
        QCOMPARE(disassembly_start, int32_t(cpu_state.pc));
        QVERIFY(window->disasm[0]->text().startsWith(
            QString("%1").arg(cpu_state.pc, 4, 16, QChar('0')).toUpper()));
        QCOMPARE(window->label_regpc->text(),
                 QString("%1").arg(cpu_state.pc, 4, 16, QChar('0')).toUpper());
        // The program ran EI at 0002, so the box shows interrupts enabled.
        QCOMPARE(window->label_di->text(), QString("EI"));
        // With nothing stepped yet, PC is drawn in the window's normal text colour, not red.
        QCOMPARE(colour_of(window->label_regpc), window->palette().color(QPalette::WindowText));
        window->close();
        QCOMPARE(emulation_running.load(), 1u);  // closing resumes
    }

    void f7StepsAndColoursChangedRegisters() {
        // The window is closed and shown again so it picks up the new pc.
        cpu_state.pc = 0x0020;  // INC A
        window->close();
        window->show();
        // F7 runs one instruction, 0020 to 0021. INC A changes AF and PC, so they turn red, while
        // BC is untouched.
        QTest::keyClick(window->input, Qt::Key_F7);
        QCOMPARE(cpu_state.pc, uint16_t(0x21));
        QCOMPARE(colour_of(window->label_regaf), QColor(Qt::red));
        QCOMPARE(colour_of(window->label_regpc), QColor(Qt::red));
        QVERIFY(colour_of(window->label_regbc) != QColor(Qt::red));
        QVERIFY(window->disasm[0]->text().startsWith("0021"));
    }

    void f8RunsToTheNextLineOverACall() {
        cpu_state.pc = 0x0006;  // CALL 0020h
        window->close();
        window->show();
        const uint8_t b = cpu_state.bc >> 8;
        // F8 on a CALL does not single-step: the machine runs with the pages left visible. It
        // stops at 0009, after sub has raised B by one.
        QTest::keyClick(window->input, Qt::Key_F8);
        QCOMPARE(emulation_running.load(), 1u);
        QVERIFY(window->debug->isVisible());
        QVERIFY(run_to_stop(5));
        window->breakpoint_stop();
        QCOMPARE(cpu_state.pc, uint16_t(0x0009));
        QCOMPARE(uint8_t(cpu_state.bc >> 8), uint8_t(b + 1));  // the subroutine ran
    }

    void breakpointAtTheInterruptEntry() {
        // Lower case is accepted. The box empties, and the pages give way to the waiting label
        // until the next interrupt reaches 0038.
        type_line("b 38");
        QVERIFY(window->input->text().isEmpty());
        QVERIFY(!window->debug->isVisible());
        QVERIFY(window->waiting_label->isVisible());
        QVERIFY(run_to_stop(5));
        window->breakpoint_stop();
        QVERIFY(window->debug->isVisible());
        QCOMPARE(cpu_state.pc, uint16_t(0x38));
        QCOMPARE(window->label_regpc->text(), QString("0038"));
    }

    // Halted: the Z80 box says HALT and the listing starts at the HALT; F7 runs to the
    // interrupt routine.
    void haltedProcessorShowsHaltAndF7RunsToTheInterrupt() {
        // The JR offset FCh is -4, taken from 0104, so it goes back to 0100.
        const uint8_t waiting[] = {0xFB, 0x76, 0x18, 0xFC};  // loop: EI; HALT; JR loop
        std::memcpy(ram + 0x0100, waiting, sizeof(waiting));
        cpu_state.pc = 0x0100;
        window->close();
        QVERIFY(emulation_running.load());
        // Two frames let the processor reach the HALT and wait there.
        for (int i = 0; i < 2; ++i) timer_tick();
        window->show();
        QCOMPARE(cpu_state.halted, uint8_t(1));
        QCOMPARE(window->label_halt->text(), QString("HALT"));
        // The HALT has been fetched, so pc reads 0102 while the listing starts at the HALT itself
        // at 0101.
        QCOMPARE(window->label_regpc->text(), QString("0102"));
        QVERIFY(window->disasm[0]->text().startsWith("0101"));
        QVERIFY(window->disasm[0]->text().contains("HALT"));
        // Stepping a halted processor runs until an interrupt takes it to 0038, and the HALT mark
        // clears.
        QTest::keyClick(window->input, Qt::Key_F7);
        QCOMPARE(emulation_running.load(), 1u);
        QVERIFY(run_to_stop(2));
        window->breakpoint_stop();
        QCOMPARE(cpu_state.pc, uint16_t(0x38));
        QCOMPARE(window->label_halt->text(), QString(""));
        QVERIFY(window->disasm[0]->text().startsWith("0038"));
    }

    void commandLines() {
        type_line("U 4000");
        QVERIFY(window->disasm[0]->text().startsWith("4000"));
        // The speed command sets the slice length. Both a SPEED with no argument and an unknown
        // command leave it as set.
        type_line("speed 7.16");
        QCOMPARE(cpu_state.slice_length, 248);
        type_line("SPEED");  // no argument: ignored
        QCOMPARE(cpu_state.slice_length, 248);
        type_line("FROB 12");
        QCOMPARE(cpu_state.slice_length, 248);
        cpu_state.pc = 0x1234;
        // RESET sets pc to 0 and SP to FFFF.
        type_line("RESET");
        QCOMPARE(cpu_state.pc, uint16_t(0));
        QCOMPARE(cpu_state.sp, uint16_t(0xFFFF));
    }

    void pageHotKeysLeaveTheBoxEmpty() {
        // Digit key n selects page n-1, and the digit is not typed into the box.
        QTest::keyClick(window->input, Qt::Key_3);
        QCOMPARE(window->debug->currentIndex(), 2);
        QVERIFY(window->input->text().isEmpty());
        QTest::keyClick(window->input, Qt::Key_4);
        QCOMPARE(window->debug->currentIndex(), 3);
        QTest::keyClick(window->input, Qt::Key_1);
        QCOMPARE(window->debug->currentIndex(), 0);
        QVERIFY(window->input->text().isEmpty());
    }

    void spritesFdcAndMemoryPages() {
        window->close();
        vdp.vdp_register[5] = 0x36;  // attribute table at 0x1B00
        const uint8_t entry[] = {0x00, 10, 0x07,
                                 0x85};  // Y 0, X 10, pattern 7, early clock, colour 5
        // The entry goes to sprite 3, four bytes per entry, at 1B00h + 12.
        std::memcpy(vdp.vram + 0x1B00 + 4 * 3, entry, sizeof(entry));
        fdc_command_write(0xF0);
        window->show();
        window->sprite_list->setCurrentRow(3);
        // With the early-clock bit set, X 10 shows as 10 - 32 = -22.
        QCOMPARE(window->sprite_x->text(), QString("X= -22"));
        QCOMPARE(window->sprite_y->text(), QString("Y= 255"));
        QCOMPARE(window->sprite_pattern->text(), QString("Pattern= 4"));
        QCOMPARE(window->sprite_color->text(), QString("Color= 5"));
        QCOMPARE(window->D_value[0]->text(), QString("D0= F0"));
        QCOMPARE(window->label_current_command->text(), QString("Not Implemented"));

        // Listing from 0020 also moves the memory page there, showing sub's three bytes.
        type_line("U 0020");
        const QString memory = window->memory_view->toPlainText();
        QVERIFY(memory.startsWith("0020  3C 04 C9"));
    }

    void memoryAndListingFollowTheBanks() {
        // An ASCII 8K cartridge whose segments hold different code at the same offset.
        std::vector<uint8_t> image(131072, 0);
        // Segments are 8K, so offset 0100 is in segment 0 and 2100 in segment 1. Each holds a
        // different instruction followed by a different tag.
        image[0x0100] = 0x3C;  // segment 0: INC A
        image[0x2100] = 0x04;  // segment 1: INC B
        std::memcpy(image.data() + 0x0101, "SEG0", 4);
        std::memcpy(image.data() + 0x2101, "SEG1", 4);
        QVERIFY(load_cartridge_bytes(image.data(), image.size(), mapper_type::ascii8).ok);
        // Two bits per page, as 0x04 puts page 1 on slot 1, so 0x55 puts all four pages on slot 1,
        // the cartridge.
        select_slots(0x55);
        type_line("U 4100");
        QVERIFY(window->disasm[0]->text().contains("INC A"));
        // 4100 shows segment 0: 3C, then the bytes of the tag.
        QVERIFY(window->memory_view->toPlainText().startsWith("4100  3C 53 45 47 30"));
        write_byte(0x6000, 1);  // what the program does to switch 0x4000-0x5FFF
        // After the bank switch, refresh_debugger redraws both the listing and the memory page
        // from segment 1.
        window->refresh_debugger();
        QVERIFY2(window->disasm[0]->text().contains("INC B"),
                 qPrintable(window->disasm[0]->text()));
        QVERIFY(window->memory_view->toPlainText().startsWith("4100  04 53 45 47 31"));
        reset_cartridge_state();
    }

    // Texts are never cut and never run into each other in the host's font.
    void labelsKeepTheirWholeText() {
        QLabel* waiting = window->waiting_label;
        // The waiting label is wide enough for its text in this font, and it ends inside the
        // window.
        QVERIFY(waiting->width() >= waiting->fontMetrics().horizontalAdvance(waiting->text()));
        QVERIFY(waiting->geometry().right() < window->width());
        // The value label starts after the full width of the Label1 caption text.
        QVERIFY(window->label_current_command->x() >=
                window->Label1->x() +
                    window->Label1->fontMetrics().horizontalAdvance("Current command="));
        // The first line of each group box (the listing, the "AF=" row) sits below the box's
        // frame and caption.
        for (QLabel* first :
             {window->disasm[0], window->findChild<QLabel*>("Label13"), window->label_regaf}) {
            QVERIFY(first != nullptr);
            auto* box = qobject_cast<QGroupBox*>(first->parentWidget());
            QVERIFY(box != nullptr);
            // Builds the same style option the box paints with, asks the style where the caption
            // sits, and requires the first row to start below it.
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect caption = box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, box);
            QVERIFY2(first->y() > caption.bottom(), qPrintable(QString("%1: %2 %3")
                                                                   .arg(first->objectName())
                                                                   .arg(first->y())
                                                                   .arg(caption.bottom())));
        }
    }
};

QTEST_MAIN(ZodidazWindowTest)
#include "zodidaz_window_test.moc"
