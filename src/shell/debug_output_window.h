// "Debug Output": the text a program writes to the debug output ports 0x2E/0x2F, and the switch
// that wires them. Unwired (the default), the ports are unconnected, as on a real MSX. The text
// keeps arriving while the window is closed, and is there when it opens again.
#pragma once

#include <QWidget>

#include "machine/machine.h"
#include "shell/window_parts.h"

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace kelvo {

class TDebugOutput : public QWidget {
    Q_OBJECT
public:
    // A window of its own, owned by the window of `parts`.
    explicit TDebugOutput(window_parts parts);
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
    window_parts parts_;
    DebugTextQueue queue_;
};

}  // namespace kelvo
