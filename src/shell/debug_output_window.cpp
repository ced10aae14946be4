/*
 * Wires the machine's debug output ports to a DebugTextQueue and shows what arrives. Text written
 * on the tick's thread goes into queue_, whose callback schedule_take only posts take_text to the
 * window's thread, where the queued text is drained and appended to the log. The check box wires
 * or unwires the ports under a machine_pause. The destructor unwires them if the box is still
 * checked.
 */
#include "shell/debug_output_window.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shell/machine_pause.h"
#include "shell/pictures.h"

namespace kelvo {

namespace {

// Called on the tick's thread: the text is taken later on the window's thread.
void schedule_take(void* window) {
    // A queued call returns at once on the tick's thread; take_text runs later from the window's
    // event loop, the only thread that may touch the widgets.
    QMetaObject::invokeMethod(static_cast<TDebugOutput*>(window), &TDebugOutput::take_text,
                              Qt::QueuedConnection);
}

}  // namespace

TDebugOutput::TDebugOutput(window_parts parts)
    : QWidget(parts.window, Qt::Window), parts_(std::move(parts)), queue_(schedule_take, this) {
    setObjectName("DebugOutput");
    setWindowTitle("Debug Output");
    use_form_font(*this);
    close_with_keys(*this);

    ports_check = new QCheckBox("Connect the debug ports (0x2E, 0x2F)", this);
    ports_check->setObjectName("ports_check");
    log_memo = new QPlainTextEdit(this);
    log_memo->setObjectName("log_memo");
    log_memo->setReadOnly(true);
    log_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Past 20000 blocks the oldest lines are dropped, so a program that prints without end cannot
    // grow the log without bound.
    log_memo->setMaximumBlockCount(20000);
    log_memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Width of one digit in the fixed font: the log opens at least 64 columns by 16 lines.
    const int column = log_memo->fontMetrics().horizontalAdvance('0');
    log_memo->setMinimumSize(column * 64, log_memo->fontMetrics().lineSpacing() * 16);
    clear_button = new QPushButton("Clear", this);
    clear_button->setObjectName("clear_button");
    Button1 = new QPushButton("Close", this);
    Button1->setObjectName("Button1");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ports_check, 1);
    buttons->addWidget(clear_button);
    buttons->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(log_memo, 1);
    layout->addLayout(buttons);

    connect(ports_check, &QCheckBox::toggled, this, &TDebugOutput::ports_checkClick);
    connect(clear_button, &QPushButton::clicked, this, &TDebugOutput::clear_buttonClick);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
}

TDebugOutput::~TDebugOutput() {
    // Unwires only when this window wired the ports, so a window that never did leaves the ports
    // as they are.
    if (ports_check->isChecked()) disable_debug_port();
}

void TDebugOutput::ports_checkClick() {
    // The pause lasts for this whole scope, so the machine does not tick while the ports are
    // rewired.
    machine_pause pause(parts_.keyboard, *parts_.window);
    if (ports_check->isChecked()) {
        // The queue's sink and &queue_ as its context: each byte the program writes lands in
        // queue_.
        enable_debug_port(DebugTextQueue::sink, &queue_);
    } else {
        disable_debug_port();
    }
}

void TDebugOutput::clear_buttonClick() { log_memo->clear(); }

void TDebugOutput::take_text() {
    // Takes all the text queued since the last call; it is empty when an earlier queued call has
    // already drained it.
    const std::string text = queue_.take();
    if (text.empty()) return;
    // Follow the end only when the user has not scrolled back.
    QScrollBar* bar = log_memo->verticalScrollBar();
    // Checked before inserting, because the insertion moves the maximum: otherwise the view would
    // never be found at the end.
    const bool at_end = bar->value() == bar->maximum();
    QTextCursor cursor(log_memo->document());
    cursor.movePosition(QTextCursor::End);
    // The ports render plain ASCII.
    cursor.insertText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    if (at_end) bar->setValue(bar->maximum());
}

}  // namespace kelvo
