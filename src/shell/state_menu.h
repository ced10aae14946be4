// File menu entries for save states and input recordings: Save State... and Load State...
// (.kst files), nine quick slots (Ctrl+1..9 load, Ctrl+Shift+1..9 save) that show the time and a
// small picture of their state, and Record Input... / Replay Input... (.kir files).
//
// Slots live in $XDG_DATA_HOME/kelvo/states (default ~/.local/share/kelvo/states) as slot-N.kst
// with a slot-N.png picture beside it. Every failure names the file and the reason and leaves
// the machine, and any earlier file, as it was.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "machine/machine.h"
#include "shell/window_parts.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

namespace kelvo {

class InputPlayer;
class InputRecorder;

class TStateMenu : public QObject {
    Q_OBJECT
public:
    // Adds the entries to `file` before `before`; the window of `parts` holds their shortcuts.
    TStateMenu(window_parts parts, QMenu* file, QAction* before);
    ~TStateMenu() override;

    static constexpr int slot_count = 9;
    // The folder of the quick slots, and a slot's state file and picture (n = 1-9).
    static QString slot_folder();
    static QString slot_file(int n);
    static QString slot_picture(int n);

    // The menu's work, also for tests: true on success; a failure is shown in a message box.
    bool save_slot(int n);
    bool load_slot(int n);
    bool save_state_to(const QString& path);
    bool load_state_from(const QString& path);
    bool start_recording(const QString& path);
    bool stop_recording();
    bool start_replay(const QString& path);
    bool replaying() const;
    bool recording() const { return recorder_ != nullptr; }
    // Shows each slot's time and picture, or that it is empty.
    void refresh_slots();

    QAction* SaveState1;
    QAction* LoadState1;
    QMenu* QuickLoad1;
    QMenu* QuickSave1;
    QAction* load_slot_actions[slot_count];
    QAction* save_slot_actions[slot_count];
    QAction* RecordInput1;  // checked while recording; the status bar then shows its length
    QAction* ReplayInput1;  // checked while replaying

public slots:
    void SaveState1Click();
    void LoadState1Click();
    void RecordInput1Click();
    void ReplayInput1Click();

private:
    // Loads the state (the machine paused) and tells a recording under way.
    state_result load_state_paused(const QString& path);
    // A fresh dialog with the action's own caption; remembers the folder of the file chosen.
    QString choose_file(const char* name, const char* caption, bool save, const QString& filter,
                        const QString& suffix);
    void end_replay_when_done();
    // The machine ran outside whole frames: the recording is written as far as it goes.
    void end_recording_when_broken();
    void set_tap();
    // "Recording 1:05" in the status bar while a recording runs.
    void show_recording_length();

    window_parts parts_;
    std::unique_ptr<InputRecorder> recorder_;
    std::unique_ptr<InputPlayer> player_;
    QString recording_path_;
    QString folder_;
    QTimer* replay_watch_;
    QTimer* record_watch_;
    QLabel* recording_label_;
};

}  // namespace kelvo
