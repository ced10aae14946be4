// Helpers for the shell's Qt tests: message boxes answered as they appear, a small cartridge
// image, and a fresh machine.
#pragma once

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace kelvo::testing {

struct seen_message {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};

// While it lives, every message box that opens is recorded and closed with OK.
class MessageBoxCatcher : public QObject {
    Q_OBJECT
public:
    MessageBoxCatcher();
    QList<seen_message> seen;

private:
    void poll();
    QTimer timer_;
};

// Processes events until every call queued to the main thread before it has run and no modal
// dialog is open (a message box such a call showed has been answered), within a generous limit;
// false if that never happened. For checks that something did not arrive.
bool let_queued_calls_run();

// Runs `action` once the next modal dialog is open (inside its event loop).
void when_modal_dialog_opens(std::function<void(QWidget*)> action);

// Picks `path` in an open file dialog and confirms it, as the user does.
void choose_file(QFileDialog* dialog, const QString& path);

// Program-start state of the machine and the video settings.
void reset_machine();

// A tick that keeps to the pause protocol and leaves the machine alone, so its state changes
// only by the window (or by a test calling `timer_tick` itself).
void idle_tick();

// A cartridge of `size` bytes whose header starts it at 0x4010 with a jump to itself.
std::vector<uint8_t> looping_cartridge(size_t size);
// Writes `bytes` to `path`; false if the file cannot be written.
bool write_file(const QString& path, const std::vector<uint8_t>& bytes);

}  // namespace kelvo::testing
