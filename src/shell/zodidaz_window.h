// The debugger window "Zodidaz": registers and a twelve-line listing, a memory view, the sprite
// attributes and the floppy controller's registers, with the command box at its foot.
//
// While it is shown the window holds one pause on the machine (other windows pausing and
// resuming around it leave it paused); F8 and B give the hold up while the machine runs toward
// the breakpoint. The window reads machine state only while it holds the machine; while the
// machine runs it keeps showing what it last read. The frame driver's repaint request on a
// breakpoint stop arrives through `breakpoint_stop`, on the GUI thread.
#pragma once

#include <QWidget>

#include "debugger/debugger.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QTabWidget;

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

    QTabWidget* debug;
    QWidget* CPU_tab;
    QWidget* Memory_tab;
    QWidget* Sprites_tab;
    QWidget* FDC_tab;
    QLabel* waiting_label;
    QLineEdit* input;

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

    QListWidget* sprite_list;
    QGroupBox* GroupBox3;
    QLabel* sprite_x;
    QLabel* sprite_y;
    QLabel* sprite_pattern;
    QLabel* sprite_color;
    QLabel* color_sample;

    QGroupBox* GroupBox4;
    QLabel* D_value[5];
    QGroupBox* GroupBox5;
    QLabel* Label1;
    QLabel* label_current_command;

    ZodidazState state;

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

    DebugTarget machine_;
};

// The window, created at start-up after the main window; null before that.
extern TZodidaz* Zodidaz;

}  // namespace kelvo
