// "Debug Output": the text a program writes to the debug output ports 0x2E/0x2F, and the switch
// that wires them. Unwired (the default), the ports are unconnected, as on a real MSX. The text
// keeps arriving while the window is closed, and is there when it opens again.
#pragma once

#include <QWidget>

#include "machine/machine.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kelvo {

class Tmain_window;

class TDebugOutput : public QWidget {
    Q_OBJECT
public:
    TDebugOutput(QWidget* parent, Tmain_window& main);
    // Unwires the ports it wired; the machine's ticks have stopped by then.
    ~TDebugOutput() override;

    QCheckBox* ports_check;
    QPlainTextEdit* log_memo;
    QPushButton* clear_button;
    QPushButton* Button1;

public slots:
    void ports_checkClick();
    void clear_buttonClick();
    // Appends the text that arrived since the last call.
    void take_text();

private:
    Tmain_window& main_;
    DebugTextQueue queue_;
};

}  // namespace kelvo
