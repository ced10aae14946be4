// The debugger window "Zodidaz": registers and a twelve-line listing, a memory view and editor,
// the sprite attributes and picture, the floppy controller's registers, the breakpoint list, the
// VRAM tables as pictures, the sound chips' registers, the slot map and the call stack, with the
// command box and its answer at its foot. With symbols loaded the listing's twelve rows also
// carry labels and C lines; a click on a row chooses it for Run to Cursor.
//
// While it is shown the window holds one pause on the machine (other windows pausing and
// resuming around it leave it paused); F8 and B give the hold up while the machine runs toward
// the breakpoint. The window reads machine state only while it holds the machine; while the
// machine runs it keeps showing what it last read. The frame driver's repaint request on a
// breakpoint, watchpoint or step stop arrives through `breakpoint_stop`, on the GUI thread.
// While the window is open the core follows calls for the call stack page.
#pragma once

#include <QWidget>
#include <array>
#include <optional>

#include "debugger/debugger.h"
#include "shell/symbol_files.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace kelvo {

class TZodidaz : public QWidget {
    Q_OBJECT
public:
    explicit TZodidaz(QWidget* parent = nullptr, DebugTarget machine = machine_debug_target());

    // The frame driver stopped at the breakpoint: bring the pages back and refresh.
    void breakpoint_stop();
    // Fills every page from the paused machine (the form's paint).
    void refresh_debugger();
    void show_sprite_attributes();
    // The debugger's symbols changed: the listing shows them from now on.
    void symbols_changed();
    // Fills the breakpoint page from the core's list.
    void refresh_breakpoints();
    void refresh_call_stack();
    // The listing row chosen for Run to Cursor (a click on it); none: no row.
    std::optional<int> cursor_row() const { return cursor_row_; }

    QTabWidget* debug;
    QWidget* CPU_tab;
    QWidget* Memory_tab;
    QWidget* Sprites_tab;
    QWidget* FDC_tab;
    QWidget* Breakpoints_tab;
    QWidget* VRAM_tab;
    QWidget* Sound_tab;
    QWidget* Slots_tab;
    QWidget* Call_stack_tab;
    QLabel* waiting_label;
    QLineEdit* input;
    // Under the command box: what the last command answered (a list, or what is wrong), or what
    // the last watchpoint stop saw.
    QPlainTextEdit* command_message;
    // The CPU page's steps: over the instruction at pc, out of the routine, to the chosen line.
    QPushButton* step_over_button;
    QPushButton* step_out_button;
    QPushButton* run_to_cursor_button;

    QGroupBox* GroupBox1;
    QLabel* disasm[listing_line_count];
    QGroupBox* GroupBox2;
    QLabel* label_regaf;
    QLabel* label_regbc;
    QLabel* label_regde;
    QLabel* label_reghl;
    QLabel* label_regix;
    QLabel* label_regiy;
    QLabel* label_regsp;
    QLabel* label_regpc;
    QLabel* label_di;
    QLabel* label_halt;  // "HALT" while the processor waits in its halted state

    QPlainTextEdit* memory_view;
    QCheckBox* memory_vram;
    // The memory editor: where the view starts (and the bytes go), and the bytes to write.
    QLineEdit* memory_address;
    QLineEdit* memory_bytes;
    QPushButton* memory_write;
    QLabel* memory_problem;

    QListWidget* sprite_list;
    QGroupBox* GroupBox3;
    QLabel* sprite_x;
    QLabel* sprite_y;
    QLabel* sprite_pattern;
    QLabel* sprite_color;
    QLabel* color_sample;
    QLabel* sprite_view;  // the sprite as the chip shows it, four host pixels to its pixel
    QLabel* sprite_size;

    // The VRAM page: a table of the current mode as a picture.
    QComboBox* vram_choice;
    QLabel* vram_view;
    QLabel* vram_info;
    QPlainTextEdit* sound_view;
    QPlainTextEdit* slot_view;

    QGroupBox* GroupBox4;
    QLabel* D_value[5];
    QGroupBox* GroupBox5;
    QLabel* Label1;
    QLabel* label_current_command;

    // The breakpoint page: the core's list, and the fields that add to it or change an entry.
    QTableWidget* breakpoint_table;
    QLineEdit* breakpoint_address;
    QLineEdit* breakpoint_condition;
    QSpinBox* breakpoint_hit_count;
    QPushButton* breakpoint_add;
    QPushButton* breakpoint_change;
    QPushButton* breakpoint_remove;
    QLabel* breakpoint_problem;
    // What the fields add: a breakpoint ("execute") or a watchpoint of the kind chosen.
    QComboBox* breakpoint_kind;
    // The core's watchpoint list beside the breakpoints; Remove acts on the list last chosen.
    QTableWidget* watchpoint_table;

    // The routines entered and not left, innermost first, while the window is open.
    QListWidget* call_stack_list;

    ZodidazState state;
    // The C lines the listing shows above their code.
    SourceTexts sources;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormClose();
    void debugChange(int index);
    void inputChange();
    void inputKeyDown(int key);
    void apply(const CommandResult& result);
    void refresh_memory_page();
    void refresh_listing();
    void build_breakpoint_page();
    void build_view_pages();
    void refresh_views();
    void refresh_vram_page();
    void write_memory_from_fields();
    void memory_address_entered();
    // Where the memory page starts; none: at the listing's start.
    std::optional<uint32_t> memory_start_;
    // The entry the fields describe, or a message in `breakpoint_problem`; none when bad.
    std::optional<Breakpoint> breakpoint_from_fields();
    void add_breakpoint_from_fields();
    void change_selected_breakpoint();
    void remove_selected_breakpoint();
    void breakpoint_selected();
    void breakpoint_item_changed(int row, int column);
    bool filling_breakpoints_ = false;
    bool watch_list_chosen_ = false;
    void add_watchpoint_from_fields();
    void watchpoint_item_changed(int row, int column);
    void build_call_stack_page();
    void run_to_cursor();
    void choose_listing_row(int row);
    std::optional<int> cursor_row_;
    // The instruction address of each listed row; none for a label or C line.
    std::array<std::optional<uint16_t>, listing_line_count> row_addresses_{};

    DebugTarget machine_;
};

// The window, created at start-up after the main window; null before that.
extern TZodidaz* Zodidaz;

}  // namespace kelvo
