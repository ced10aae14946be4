/*
 * Debugger window: a fixed-size window of tab pages over a command line, which pauses the machine
 * while shown and resumes it on close. The constructor builds the CPU, Memory, Sprites and FDC
 * pages itself and calls the builders of the breakpoint, view and call-stack pages.
 * refresh_debugger redraws the FDC registers, the Z80 registers, the listing and the other pages
 * from the held machine. Typed commands, the step buttons and Run to Cursor go through
 * execute_command_line or input_key_down. apply then turns their CommandResult into page changes
 * and a redraw. Reads of the machine are guarded by machine_.running(), so pages redraw only while
 * the window holds it.
 */
#include "shell/zodidaz_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>

#include "disk/disk.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/debugger_views.h"
#include "video/video.h"

namespace kelvo {

TZodidaz* Zodidaz = nullptr;

namespace {

QFont courier() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(8);
    return font;
}

// Creates a label sized to its first text and at least 20 pixels wide. Labels whose text changes
// later need adjustSize again, as refresh_debugger does.
QLabel* make_label(QWidget* parent, const QString& name, const QString& text, int x, int y,
                   const QFont* font = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (font) label->setFont(*font);
    label->move(x, y);
    label->setMinimumWidth(20);
    label->adjustSize();
    return label;
}

QGroupBox* make_group(QWidget* parent, const QString& name, const QString& caption, int x, int y,
                      int w, int h) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(x, y, w, h);
    return box;
}

// Upper-case, zero-padded hex: hex4(0xC0A) is "0C0A" and hex2(5) is "05".
QString hex4(uint16_t v) { return QString("%1").arg(v, 4, 16, QChar('0')).toUpper(); }
QString hex2(uint8_t v) { return QString("%1").arg(v, 2, 16, QChar('0')).toUpper(); }

// The virtual-key code of a key event, for the keys the command box reacts to; 0 otherwise.
int virtual_key(const QKeyEvent* event) {
    // Keypad digits map to 0, so only the main-row 1 to 4 reach the command box as digits. Both
    // Return and the keypad's Enter count as vk_return.
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Return: return vk_return;
        case Qt::Key_Enter: return vk_return;
        case Qt::Key_Up: return vk_up;
        case Qt::Key_Down: return vk_down;
        case Qt::Key_F7: return vk_f7;
        case Qt::Key_F8: return vk_f8;
        case Qt::Key_1: return keypad ? 0 : vk_1;
        case Qt::Key_2: return keypad ? 0 : vk_2;
        case Qt::Key_3: return keypad ? 0 : vk_3;
        case Qt::Key_4: return keypad ? 0 : vk_4;
        default: return 0;
    }
}

// The page names the commands that are one group each and carried out; the others read as
// not implemented.
const char* command_name(uint32_t group) {
    // Restore, seek, read sector and force interrupt get their names; every other group shows "Not
    // Implemented".
    switch (group) {
        case fdc_group_restore:
        case fdc_group_seek:
        case fdc_group_read_sector:
        case fdc_group_force_interrupt: return fdc_command_name(group);
        default: return "Not Implemented";
    }
}

}  // namespace

TZodidaz::TZodidaz(QWidget* parent, DebugTarget machine)
    : QWidget(parent, Qt::Window), machine_(machine) {
    setObjectName("Zodidaz");
    setWindowTitle("Zodidaz");
    // These flags replace the Qt::Window given to the base constructor. Together with
    // setFixedSize, they keep the window at one size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // Wide enough for every page's tab in one row.
    setFixedSize(604, 458);
    QFont form_font = font();
    form_font.setPointSize(8);
    setFont(form_font);
    const QFont fixed = courier();

    // Behind the pages: seen only while they are hidden.
    waiting_label = make_label(this, "waiting_label", "Running until breakpoint FFFF", 191, 201);
    // Centred where the pages were, as wide as its text in the host's font.
    waiting_label->move((width() - waiting_label->width()) / 2, 201);

    // The tabs take no focus, so keys stay in the command box. Tabs are added in the order that
    // DebuggerPage's values must follow, because debugChange and apply convert between the two by
    // index.
    debug = new QTabWidget(this);
    debug->setObjectName("debug");
    debug->setGeometry(8, 8, 585, 361);
    debug->setFocusPolicy(Qt::NoFocus);
    CPU_tab = new QWidget;
    Memory_tab = new QWidget;
    Sprites_tab = new QWidget;
    FDC_tab = new QWidget;
    Breakpoints_tab = new QWidget;
    debug->addTab(CPU_tab, "CPU");
    debug->addTab(Memory_tab, "Memory");
    debug->addTab(Sprites_tab, "Sprites");
    debug->addTab(FDC_tab, "FDC");
    debug->addTab(Breakpoints_tab, "Breakpoints");
    VRAM_tab = new QWidget;
    Sound_tab = new QWidget;
    Slots_tab = new QWidget;
    debug->addTab(VRAM_tab, "VRAM");
    debug->addTab(Sound_tab, "Sound");
    debug->addTab(Slots_tab, "Slots");
    Call_stack_tab = new QWidget;
    debug->addTab(Call_stack_tab, "Call Stack");

    GroupBox1 = make_group(CPU_tab, "GroupBox1", "CPU", 8, 16, 265, 217);
    // A row's index in disasm is how eventFilter finds the clicked row and how row_addresses_ is
    // indexed.
    for (int i = 0; i < listing_line_count; ++i) {
        // Clear of the group box's frame and caption: lines from 20 down, 16 apart.
        disasm[i] = make_label(GroupBox1, QString("disasm%1").arg(i), "", 8, 20 + 16 * i, &fixed);
        disasm[i]->resize(250, 14);
        // A click chooses the row for Run to Cursor.
        disasm[i]->installEventFilter(this);
    }
    GroupBox2 = make_group(CPU_tab, "GroupBox2", "Z80", 280, 16, 129, 177);
    // These four arrays are parallel. Entry i gives the caption, its object name, the member that
    // receives the value label, and that label's name. On screen the order is AF, BC, DE, HL, IX,
    // IY, SP, PC.
    const char* captions[] = {"AF=", "BC=", "DE=", "HL=", "IX=", "IY=", "SP=", "PC="};
    const char* caption_names[] = {"Label13", "Label16", "Label15", "Label17",
                                   "Label14", "Label18", "Label21", "Label19"};
    QLabel** values[] = {&label_regaf, &label_regbc, &label_regde, &label_reghl,
                         &label_regix, &label_regiy, &label_regsp, &label_regpc};
    const char* value_names[] = {"label_regaf", "label_regbc", "label_regde", "label_reghl",
                                 "label_regix", "label_regiy", "label_regsp", "label_regpc"};
    for (int i = 0; i < 8; ++i) {
        // Clear of the caption, as the listing.
        make_label(GroupBox2, caption_names[i], captions[i], 8, 20 + 16 * i, &fixed);
        *values[i] = make_label(GroupBox2, value_names[i], "0000", 32, 20 + 16 * i, &fixed);
    }
    // refresh_debugger later sets these to DI or EI, and to HALT or nothing.
    label_di = make_label(GroupBox2, "label_di", "DI", 8, 152, &fixed);
    label_halt = make_label(GroupBox2, "label_halt", "", 40, 152, &fixed);

    step_over_button = new QPushButton("Step Over", CPU_tab);
    step_over_button->setObjectName("step_over_button");
    step_over_button->setGeometry(8, 242, 84, 24);
    step_out_button = new QPushButton("Step Out", CPU_tab);
    step_out_button->setObjectName("step_out_button");
    step_out_button->setGeometry(100, 242, 84, 24);
    run_to_cursor_button = new QPushButton("Run to Cursor", CPU_tab);
    run_to_cursor_button->setObjectName("run_to_cursor_button");
    run_to_cursor_button->setGeometry(192, 242, 100, 24);
    run_to_cursor_button->setToolTip("Click a line of the listing, then run until it is reached");
    // The buttons take no focus, so clicking one leaves the keyboard in the command box.
    for (QPushButton* button : {step_over_button, step_out_button, run_to_cursor_button})
        button->setFocusPolicy(Qt::NoFocus);
    // Step Over and Step Out run the command lines SO and SR as if they were typed, and their
    // results are applied the same way.
    connect(step_over_button, &QPushButton::clicked, this,
            [this] { apply(execute_command_line("SO", machine_)); });
    connect(step_out_button, &QPushButton::clicked, this,
            [this] { apply(execute_command_line("SR", machine_)); });
    connect(run_to_cursor_button, &QPushButton::clicked, this, &TZodidaz::run_to_cursor);

    // The memory page: the 64 KB as the processor sees it now, or VRAM.
    memory_view = new QPlainTextEdit(Memory_tab);
    memory_view->setObjectName("memory_view");
    memory_view->setReadOnly(true);
    memory_view->setFont(fixed);
    memory_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    memory_view->setGeometry(8, 8, 485, 272);
    memory_vram = new QCheckBox("VRAM", Memory_tab);
    memory_vram->setObjectName("memory_vram");
    memory_vram->move(8, 290);
    // Switching between the processor's view and VRAM redraws only the memory page, which masks
    // the start address to the new size.
    connect(memory_vram, &QCheckBox::toggled, this, [this] { refresh_memory_page(); });

    sprite_list = new QListWidget(Sprites_tab);
    sprite_list->setObjectName("sprite_list");
    sprite_list->setGeometry(16, 16, 105, 297);
    GroupBox3 = make_group(Sprites_tab, "GroupBox3", "Sprite Attributes", 136, 8, 121, 89);
    sprite_x = make_label(GroupBox3, "sprite_x", "", 8, 24, &fixed);
    sprite_y = make_label(GroupBox3, "sprite_y", "", 64, 24, &fixed);
    sprite_pattern = make_label(GroupBox3, "sprite_pattern", "", 8, 40, &fixed);
    sprite_color = make_label(GroupBox3, "sprite_color", "", 8, 56, &fixed);
    color_sample = new QLabel(GroupBox3);
    color_sample->setObjectName("color_sample");
    color_sample->setGeometry(80, 56, 14, 14);
    // A click, or a row change made by keyboard or setCurrentRow, redraws the attributes.
    connect(sprite_list, &QListWidget::itemClicked, this, [this] { show_sprite_attributes(); });
    connect(sprite_list, &QListWidget::currentRowChanged, this,
            [this] { show_sprite_attributes(); });

    GroupBox4 = make_group(FDC_tab, "GroupBox4", "Register Values", 8, 16, 113, 121);
    // The five FDC register labels D0 to D4, 16 pixels apart, which refresh_debugger fills in.
    for (int i = 0; i < 5; ++i)
        D_value[i] = make_label(GroupBox4, QString("D%1_value").arg(i), QString("D%1= 00").arg(i),
                                16, 24 + 16 * i);
    GroupBox5 = make_group(FDC_tab, "GroupBox5", "FDC Status", 136, 16, 233, 121);
    Label1 = make_label(GroupBox5, "Label1", "Current command= ", 16, 24);
    // Right after its caption, whatever the font's width.
    label_current_command = make_label(GroupBox5, "label_current_command", "Restore",
                                       std::max(112, Label1->x() + Label1->width() + 2), 24);
    // The builders use the tab pages made above. debugChange is connected only after every page
    // exists, because it reaches widgets on several of them.
    build_breakpoint_page();
    build_view_pages();
    build_call_stack_page();
    connect(debug, &QTabWidget::currentChanged, this, &TZodidaz::debugChange);

    input = new QLineEdit(this);
    input->setObjectName("input");
    input->setGeometry(8, 376, 585, 21);
    // The filter sees the box's key presses before the line edit handles them.
    input->installEventFilter(this);
    connect(input, &QLineEdit::textChanged, this, &TZodidaz::inputChange);
    command_message = new QPlainTextEdit(this);
    command_message->setObjectName("command_message");
    command_message->setReadOnly(true);
    command_message->setFont(fixed);
    command_message->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Only a click gives the answer area focus, so the answer can be selected without pulling
    // focus from the input.
    command_message->setFocusPolicy(Qt::ClickFocus);
    command_message->setGeometry(8, 402, 585, 48);
}

void TZodidaz::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows, such as the window system restoring a minimised window, skip FormShow.
    // Pausing and the register snapshot therefore happen only when the program shows the window.
    if (!event->spontaneous()) FormShow();
}

void TZodidaz::closeEvent(QCloseEvent* event) {
    FormClose();
    QWidget::closeEvent(event);
}

void TZodidaz::FormShow() {
    // The machine is paused first, so everything after this reads a held machine.
    machine_.pause();
    set_call_stack_tracking(true);
    // refresh_debugger compares registers against this snapshot, so no register is red right after
    // opening.
    take_register_snapshot(state, *machine_.cpu);
    disassembly_start = listing_start(*machine_.cpu);
    sprite_list->clear();
    // One entry for each of the 32 sprite attribute slots, rebuilt on each show.
    for (int i = 0; i < 32; ++i) sprite_list->addItem(QString("Sprite %1").arg(i));
    sprite_list->setCurrentRow(0);
    // A command may have hidden the pages while the machine ran; opening shows them again.
    debug->show();
    show_sprite_attributes();
    refresh_debugger();
    input->setFocus();
}

void TZodidaz::FormClose() {
    // Following calls is a cost the machine pays only while the window is open.
    if (machine_.running()) machine_.pause();
    set_call_stack_tracking(false);
    machine_.resume();
}

void TZodidaz::breakpoint_stop() {
    // A closed window leaves the stop holding the machine; opening the window takes it over.
    if (!isVisible() || !machine_.take_stop || !machine_.take_stop()) return;
    debug->show();
    // Every stop lists from where the processor is now.
    disassembly_start = listing_start(*machine_.cpu);
    // The listing has moved, so an earlier Run to Cursor row would now point at a different line.
    cursor_row_.reset();
    // What a watchpoint saw; the answer of an earlier command is stale after any stop.
    command_message->setPlainText(
        last_stop == StopKind::watchpoint && last_watch_stop
            ? QString::fromStdString(describe_watch_hit(*last_watch_stop, debugger_symbols))
            : QString());
    refresh_debugger();
}

void TZodidaz::refresh_debugger() {
    // Only a machine the debugger holds is read: taking the hold waited for the tick to finish,
    // which also orders its writes before our reads.
    if (machine_.running()) return;

    // The registers shown as D0 to D4, in this order.
    const uint8_t fdc_values[5] = {fdc.fdc_command, fdc.fdc_track_written, fdc.fdc_sector,
                                   fdc.fdc_data, fdc.fdc_control};
    for (int i = 0; i < 5; ++i)
        D_value[i]->setText(QString("D%1= %2").arg(i).arg(hex2(fdc_values[i])));
    for (QLabel* label : D_value) label->adjustSize();
    label_current_command->setText(command_name(fdc.fdc_command_group));
    label_current_command->adjustSize();

    const CpuState& cpu = *machine_.cpu;
    const RegisterValues now = snapshot_registers(cpu);
    // Label r shows now[r], so this order must follow snapshot_registers' order. That order
    // differs from the screen's, with SP before IX and IY.
    QLabel* labels[8] = {label_regaf, label_regbc, label_regde, label_reghl,
                         label_regsp, label_regix, label_regiy, label_regpc};
    for (int r = 0; r < 8; ++r) {
        labels[r]->setText(hex4(now[r]));
        // Registers the last step changed stand out in red.
        QPalette palette = labels[r]->palette();
        // For example, if the snapshot held HL=0000 and HL is now 0001, HL turns red. A register
        // that matches takes the window's normal text colour.
        palette.setColor(QPalette::WindowText, now[r] != state.register_snapshot[r]
                                                   ? QColor(Qt::red)
                                                   : this->palette().color(QPalette::WindowText));
        labels[r]->setPalette(palette);
    }
    label_di->setText(cpu.interrupts_enabled ? "EI" : "DI");
    label_halt->setText(cpu.halted ? "HALT" : "");
    label_halt->adjustSize();

    refresh_listing();
    refresh_memory_page();
    refresh_breakpoints();
    refresh_call_stack();
    refresh_views();
    update();
}

void TZodidaz::symbols_changed() {
    if (!machine_.running() && isVisible()) refresh_debugger();
}

void TZodidaz::refresh_listing() {
    const AnnotatedListing rows = annotated_listing(debugger_symbols);
    const QColor normal = palette().color(QPalette::WindowText);
    for (int i = 0; i < listing_line_count; ++i) {
        // Rows are read for indices 0 to listing_line_count - 1.
        const ListingRow& row = rows[i];
        // Only instruction rows carry an address, so source and label rows can never be chosen for
        // Run to Cursor.
        row_addresses_[i] = row.kind == ListingRow::Kind::instruction
                                ? std::optional<uint16_t>(row.address)
                                : std::nullopt;
        QString text = QString::fromStdString(row.text);
        QColor colour = normal;
        // The colours are tried in order, so the breakpoint colour reaches only rows that are
        // neither source nor label.
        if (row.kind == ListingRow::Kind::source) {
            text = "; " + sources.line_text(*row.source);
            colour = QColor(0, 112, 0);
        } else if (row.kind == ListingRow::Kind::label) {
            colour = QColor(0, 0, 160);
        } else if (std::any_of(breakpoints.begin(), breakpoints.end(), [&row](const Breakpoint& b) {
                       return b.enabled && b.address == row.address;
                   })) {
            // Where an enabled breakpoint of the list waits.
            colour = QColor(176, 0, 0);
        }
        // A long C line or operand ends in an ellipsis rather than under the registers.
        disasm[i]->setText(
            disasm[i]->fontMetrics().elidedText(text, Qt::ElideRight, disasm[i]->width()));
        // The full text goes in a tooltip only when the row was cut short.
        disasm[i]->setToolTip(disasm[i]->text() == text ? QString() : text);
        QPalette palette = disasm[i]->palette();
        palette.setColor(QPalette::WindowText, colour);
        disasm[i]->setPalette(palette);
        // The instruction the processor is about to run stands out.
        QFont font = disasm[i]->font();
        font.setBold(row.kind == ListingRow::Kind::instruction && row.address == machine_.cpu->pc);
        disasm[i]->setFont(font);
        // The row chosen for Run to Cursor is the only one drawn on its own background.
        palette.setColor(QPalette::Window, QColor(200, 220, 255));
        disasm[i]->setPalette(palette);
        disasm[i]->setAutoFillBackground(cursor_row_ == i);
    }
    // Enabled only when a chosen row has an address.
    run_to_cursor_button->setEnabled(cursor_row_ && row_addresses_[*cursor_row_]);
}

void TZodidaz::choose_listing_row(int row) {
    if (machine_.running()) return;
    // Clicking a source or label row clears the choice instead of choosing it.
    cursor_row_ = row_addresses_[row] ? std::optional<int>(row) : std::nullopt;
    refresh_listing();
}

void TZodidaz::run_to_cursor() {
    if (machine_.running() || !cursor_row_ || !row_addresses_[*cursor_row_]) return;
    // This arg pads to four lower-case hex digits, so address 0xC0A0 gives "T c0a0". The choice is
    // dropped before running, because the next stop relists.
    const QString line = QString("T %1").arg(*row_addresses_[*cursor_row_], 4, 16, QChar('0'));
    cursor_row_.reset();
    apply(execute_command_line(line.toStdString(), machine_));
}

void TZodidaz::refresh_memory_page() {
    if (machine_.running()) return;
    const bool video = memory_vram->isChecked();
    const uint32_t size = video ? 0x4000 : 0x10000;
    // For example, in VRAM mode a start of C123 becomes 0123 after the size mask and 0120 after
    // the 16-byte alignment. Without memory_start_, the processor view follows disassembly_start.
    const uint32_t start =
        memory_start_.value_or(static_cast<uint32_t>(disassembly_start)) & (size - 1) & ~0xFu;
    QString text;
    for (int row = 0; row < 16; ++row) {
        // Rows wrap at the end of the space: starting from FFA0, the seventh row is 0000.
        const uint32_t address = (start + row * 16) & (size - 1);
        QString hex, ascii;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t a = (address + i) & (size - 1);
            // peek_byte reads through the processor's current map, while VRAM bytes come straight
            // from vdp.vram.
            const uint8_t b = video ? vdp.vram[a] : peek_byte(a);
            hex += hex2(b) + ' ';
            // Only bytes 32 to 126 show as characters; every other byte shows as '.'.
            ascii += (b >= 32 && b < 127) ? QChar(b) : QChar('.');
        }
        text += hex4(static_cast<uint16_t>(address)) + "  " + hex + ' ' + ascii + '\n';
    }
    memory_view->setPlainText(text);
}

void TZodidaz::show_sprite_attributes() {
    const int item = sprite_list->currentRow();
    if (item < 0 || item > 31 || machine_.running()) return;
    // Each sprite has four attribute bytes: Y, X, pattern and colour. Each index is masked to 14
    // bits so it stays inside 16 KB of VRAM.
    const int base = sprite_attribute_address(vdp) + 4 * item;
    const uint8_t y = vdp.vram[base & 0x3FFF], x = vdp.vram[(base + 1) & 0x3FFF];
    const uint8_t pattern = vdp.vram[(base + 2) & 0x3FFF], colour = vdp.vram[(base + 3) & 0x3FFF];
    // For example, x = 10 with the early-clock bit set shows as -22. Below, y = 0 shows as 255,
    // and pattern 7 shows as 4.
    sprite_x->setText(QString("X= %1").arg((colour & sprite_early_clock) ? x - 32 : x));
    sprite_y->setText(QString("Y= %1").arg((y - 1) & 0xFF));
    sprite_pattern->setText(QString("Pattern= %1").arg(pattern & 0xFC));
    sprite_color->setText(QString("Color= %1").arg(colour & sprite_colour_bits));
    for (QLabel* label : {sprite_x, sprite_y, sprite_pattern, sprite_color}) label->adjustSize();
    // The mask drops the top byte of the palette entry, leaving red, green and blue for QColor.
    const uint32_t rgb = static_cast<uint32_t>(palette32[colour & sprite_colour_bits]) & 0xFFFFFF;
    QPixmap sample(14, 14);
    sample.fill(QColor::fromRgb(rgb));
    color_sample->setPixmap(sample);
    const bool large = vdp.vdp_register[1] & vdp_r1_large_sprites;
    const bool magnified = vdp.vdp_register[1] & vdp_r1_magnified;
    sprite_size->setText(
        QString("%1 x %1%2").arg(large ? 16 : 8).arg(magnified ? ", magnified" : ""));
    // Shown four host pixels to each of its pixels, magnification included, within 128.
    sprite_view->setPixmap(QPixmap::fromImage(sprite_picture(vdp, item, 4)));
}

void TZodidaz::debugChange(int index) {
    if (index == static_cast<int>(DebuggerPage::sprites)) show_sprite_attributes();
    if (index == static_cast<int>(DebuggerPage::breakpoints)) refresh_breakpoints();
    // With the tabs in their constructor order, this covers VRAM, Sound and Slots: every index
    // from vram up except the call stack.
    if (index >= static_cast<int>(DebuggerPage::vram) &&
        index != static_cast<int>(DebuggerPage::call_stack))
        refresh_views();
    if (index == static_cast<int>(DebuggerPage::call_stack)) refresh_call_stack();
}

bool TZodidaz::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        // The pressed object is looked up among the listing labels. A press on any other watched
        // object is passed on.
        const auto line = std::find(std::begin(disasm), std::end(disasm), watched);
        if (line != std::end(disasm)) choose_listing_row(static_cast<int>(line - disasm));
    }
    if (watched == input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int vk = virtual_key(key);
        // Every key press in the box reaches inputKeyDown, with 0 for any key virtual_key does not
        // know.
        inputKeyDown(vk);
        // Enter has done its work; the box has nothing more to do with it.
        if (vk == vk_return) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TZodidaz::inputKeyDown(int key) {
    const CommandResult result = input_key_down(state, key, input->text().toStdString(), machine_);
    // A command line's answer replaces the last one; a line without one clears it.
    if (key == vk_return) command_message->setPlainText(QString::fromStdString(result.message));
    apply(result);
}

void TZodidaz::inputChange() {
    // clear() emits textChanged, which calls this method again with an empty box. The isEmpty test
    // ends that second call without clearing again.
    if (input_change(state) && !input->text().isEmpty()) input->clear();
}

void TZodidaz::apply(const CommandResult& result) {
    // The steps run in order: the pages are shown or hidden, then the page is chosen, and the
    // repaint comes last so it draws the final state.
    if (result.empty_input) input->clear();
    if (result.pages == CommandResult::Pages::hide) debug->hide();
    if (result.pages == CommandResult::Pages::show) debug->show();
    if (result.activate_page) debug->setCurrentIndex(static_cast<int>(*result.activate_page));
    if (result.repaint) refresh_debugger();
}

}  // namespace kelvo
