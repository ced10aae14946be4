/*
 * Adds the state and input-recording entries to the File menu and runs them. States go to chosen
 * files or to numbered slots under the data folder, each slot a .kst file with an optional small
 * picture beside it; every load and save runs inside a machine_pause. Recording and replay each
 * own a recorder or a player, and set_tap points the global frame_input_tap at whichever exists,
 * the player first. Two timers poll them every 100 ms to show the recording's length and to end a
 * broken recording or a finished replay. The slot items are rebuilt before each menu opens and
 * after each slot save.
 */
#include "shell/state_menu.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include "files/files.h"
#include "machine/machine.h"
#include "shell/keyboard_device.h"
#include "shell/machine_pause.h"
#include "shell/qt_host.h"

namespace kelvo {

namespace {

const QString state_filter = "Kelvo state (*.kst)";
const QString recording_filter = "Kelvo input recording (*.kir)";
// The picture beside a slot: a quarter of the 592 x 480 surface.
constexpr int thumbnail_width = 148;

// The slot menus show their pictures larger than menu icons usually are.
class SlotMenuStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Icons in menus with this style get 60 pixels instead of the small icon size; a 148 x 120
        // thumbnail is drawn scaled within that. Every other metric is left to the base style.
        if (metric == PM_SmallIconSize) return 60;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

std::filesystem::path file_path(const QString& path) {
    // encodeName gives the name in the file system's local 8-bit encoding, so the file functions
    // get the bytes the system uses.
    return QFile::encodeName(path).toStdString();
}

void show_failure(const std::string& message) {
    show_message_box(message_kind::error, QString::fromStdString(message));
}

// A slot's picture, read through the opener; a missing or unusable one leaves the slot without.
QIcon slot_icon(const QString& path) {
    constexpr size_t largest_slot_picture = 1u << 20;
    const file_read_result file =
        read_host_file(file_path(path).native(), largest_slot_picture, "slot picture");
    if (!file.ok) return {};
    // fromData detects the format from the bytes; data that is not an image gives a null image and
    // so no icon.
    const QImage picture = QImage::fromData(file.bytes.data(), static_cast<int>(file.bytes.size()));
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

}  // namespace

// Parented to the window, so this object and its timers are destroyed with it.
TStateMenu::TStateMenu(window_parts parts, QMenu* file, QAction* before)
    : QObject(parts.window),
      parts_(std::move(parts)),
      replay_watch_(new QTimer(this)),
      record_watch_(new QTimer(this)) {
    setObjectName("StateMenu");
    // Each action is inserted before `before`, so the entries appear in creation order just above
    // it.
    auto item = [&](QMenu* menu, const char* name, const QString& caption) {
        auto* action = new QAction(caption, menu);
        action->setObjectName(name);
        menu->insertAction(before, action);
        return action;
    };
    file->insertSeparator(before);
    SaveState1 = item(file, "SaveState1", "Sa&ve State...");
    LoadState1 = item(file, "LoadState1", "L&oad State...");
    QuickSave1 = new QMenu("&Quick Save", file);
    QuickSave1->setObjectName("QuickSave1");
    QuickLoad1 = new QMenu("Quic&k Load", file);
    QuickLoad1->setObjectName("QuickLoad1");
    file->insertMenu(before, QuickSave1);
    file->insertMenu(before, QuickLoad1);
    RecordInput1 = item(file, "RecordInput1", "Record &Input...");
    ReplayInput1 = item(file, "ReplayInput1", "Re&play Input...");
    RecordInput1->setCheckable(true);
    ReplayInput1->setCheckable(true);
    file->insertSeparator(before);

    // Qt's digit keys are consecutive, so Key_0 + 3 is Key_3: slot n gets Ctrl+n to load and
    // Ctrl+Shift+n to save.
    for (int n = 1; n <= slot_count; ++n) {
        QAction* load = QuickLoad1->addAction(QString());
        load->setObjectName(QString("LoadSlot%1").arg(n));
        load->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_0 + n)));
        connect(load, &QAction::triggered, this, [this, n] { load_slot(n); });
        // The arrays count from 0: slot n is at n - 1.
        load_slot_actions[n - 1] = load;
        QAction* save = QuickSave1->addAction(QString());
        save->setObjectName(QString("SaveSlot%1").arg(n));
        save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | static_cast<Qt::Key>(Qt::Key_0 + n)));
        connect(save, &QAction::triggered, this, [this, n] { save_slot(n); });
        save_slot_actions[n - 1] = save;
        // The shortcuts work while the menus are closed: the window holds the actions too.
        parts_.window->addAction(load);
        parts_.window->addAction(save);
    }
    // Room for the pictures.
    for (QMenu* menu : {QuickLoad1, QuickSave1}) {
        // Parented to the menu so it is deleted with it, since setStyle does not take ownership of
        // the style.
        auto* style = new SlotMenuStyle;
        style->setParent(menu);
        menu->setStyle(style);
    }
    // Read again before either menu opens, so slot files changed outside the program show their
    // current state.
    connect(QuickLoad1, &QMenu::aboutToShow, this, &TStateMenu::refresh_slots);
    connect(QuickSave1, &QMenu::aboutToShow, this, &TStateMenu::refresh_slots);
    connect(SaveState1, &QAction::triggered, this, &TStateMenu::SaveState1Click);
    connect(LoadState1, &QAction::triggered, this, &TStateMenu::LoadState1Click);
    connect(RecordInput1, &QAction::triggered, this, &TStateMenu::RecordInput1Click);
    connect(ReplayInput1, &QAction::triggered, this, &TStateMenu::ReplayInput1Click);
    connect(replay_watch_, &QTimer::timeout, this, &TStateMenu::end_replay_when_done);
    connect(record_watch_, &QTimer::timeout, this, &TStateMenu::end_recording_when_broken);
    // Shown only while a recording runs.
    recording_label_ = new QLabel(parts_.status_bar);
    recording_label_->setObjectName("recording_label");
    recording_label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    parts_.status_bar->addPermanentWidget(recording_label_);
    recording_label_->hide();
    refresh_slots();
}

TStateMenu::~TStateMenu() {
    // A recorder or player still set means frame_input_tap points into an object destroyed with
    // this one, so it is cleared while the machine is paused; an unfinished recording is not
    // written.
    if (recorder_ || player_) {
        pause_emulation();
        frame_input_tap = nullptr;
        resume_emulation();
    }
}

QString TStateMenu::slot_folder() {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    // XDG_DATA_HOME when set and not empty, else ~/.local/share; with it unset, slots live in
    // ~/.local/share/kelvo/states.
    const QString base =
        !xdg.isEmpty() ? QFile::decodeName(xdg) : QDir::homePath() + "/.local/share";
    return base + "/kelvo/states";
}

QString TStateMenu::slot_file(int n) { return slot_folder() + QString("/slot-%1.kst").arg(n); }

QString TStateMenu::slot_picture(int n) { return slot_folder() + QString("/slot-%1.png").arg(n); }

void TStateMenu::refresh_slots() {
    for (int n = 1; n <= slot_count; ++n) {
        const QFileInfo state(slot_file(n));
        // The time shown is the .kst file's modification time.
        const QString when = state.exists() ? state.lastModified().toString("yyyy-MM-dd  hh:mm:ss")
                                            : QString("empty");
        // "&%1" makes the slot number the item's mnemonic.
        const QString text = QString("Slot &%1   %2").arg(n).arg(when);
        // A picture is only read when its state exists, so a picture left without a state is not
        // shown.
        const QIcon picture = state.exists() ? slot_icon(slot_picture(n)) : QIcon();
        for (QAction* action : {load_slot_actions[n - 1], save_slot_actions[n - 1]}) {
            action->setText(text);
            action->setIcon(picture);
        }
    }
}

bool TStateMenu::save_state_to(const QString& path) {
    state_result saved;
    {
        // The pause covers only the save; a failure is reported after the machine runs again.
        machine_pause pause(parts_.keyboard, *parts_.window);
        saved = save_state_file(file_path(path));
    }
    if (!saved.ok) show_failure(saved.message);
    return saved.ok;
}

// Expects the caller to hold a machine_pause; load_state_from and LoadState1Click both do.
state_result TStateMenu::load_state_paused(const QString& path) {
    const state_result loaded = load_state_file(file_path(path));
    // A recording under way notes the machine as loaded, and a replay of it loads that again.
    if (loaded.ok && frame_input_tap) {
        // What gets noted is the machine's whole state after the load, as an edit of kind state.
        const std::vector<uint8_t> state = save_machine_state();
        frame_input_tap->machine_edited({machine_edit_kind::state, 0, state});
    }
    // A paused machine shows what was loaded now, not at its next frame.
    if (loaded.ok) draw_still_frame();
    return loaded;
}

bool TStateMenu::load_state_from(const QString& path) {
    state_result loaded;
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        loaded = load_state_paused(path);
    }
    if (!loaded.ok) show_failure(loaded.message);
    return loaded.ok;
}

bool TStateMenu::save_slot(int n) {
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(slot_folder())) {
        show_failure("Cannot save the state: cannot make the folder \"" +
                     slot_folder().toStdString() + "\".");
        return false;
    }
    QImage picture;
    // Without a host the slot gets no picture.
    if (parts_.host)
        picture =
            parts_.host->surface_image().scaledToWidth(thumbnail_width, Qt::SmoothTransformation);
    // The picture is taken before the save, but written only after it succeeds, so a failed save
    // leaves the old state and its old picture together.
    if (!save_state_to(slot_file(n))) return false;
    // The picture only helps to recognise the slot; a state without one still loads.
    if (!picture.isNull()) picture.save(slot_picture(n), "PNG");
    refresh_slots();
    parts_.status_bar->showMessage(QString("Saved to slot %1").arg(n), 3000);
    return true;
}

bool TStateMenu::load_slot(int n) {
    // An empty slot is reported only in the status bar, not in a message box.
    if (!QFileInfo::exists(slot_file(n))) {
        parts_.status_bar->showMessage(QString("Slot %1 is empty").arg(n), 3000);
        return false;
    }
    if (!load_state_from(slot_file(n))) return false;
    parts_.status_bar->showMessage(QString("Loaded slot %1").arg(n), 3000);
    return true;
}

QString TStateMenu::choose_file(const char* name, const char* caption, bool save,
                                const QString& filter, const QString& suffix) {
    QFileDialog dialog(parts_.window, caption);
    dialog.setObjectName(name);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a new name, opening only an existing file; with suffix "kst", a typed
    // "level2" becomes "level2.kst".
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    if (!folder_.isEmpty()) dialog.setDirectory(folder_);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    const QString path = chosen ? dialog.selectedFiles().first() : QString();
    // The chosen file's folder is kept for the next dialog of any of the four actions, for as long
    // as this object lives.
    if (chosen) folder_ = QFileInfo(path).absolutePath();
    return path;
}

void TStateMenu::SaveState1Click() {
    {
        // The pause spans the dialog, so the machine stands still while a file is chosen.
        machine_pause pause(parts_.keyboard, *parts_.window);
        const QString path =
            choose_file("save_state_dialog", "Save State", true, state_filter, "kst");
        if (!path.isEmpty()) {
            const state_result saved = save_state_file(file_path(path));
            if (!saved.ok) show_failure(saved.message);
            else
                parts_.status_bar->showMessage(
                    QString("State saved as %1").arg(QDir::toNativeSeparators(path)), 10000);
        }
    }
    // Runs after the pause has ended, on every path, including a cancelled dialog.
    parts_.take_keyboard_back();
}

void TStateMenu::LoadState1Click() {
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        const QString path =
            choose_file("load_state_dialog", "Load State", false, state_filter, "kst");
        if (!path.isEmpty()) {
            const state_result loaded = load_state_paused(path);
            if (!loaded.ok) show_failure(loaded.message);
        }
    }
    parts_.take_keyboard_back();
}

void TStateMenu::set_tap() {
    // The player wins when both exist; the cast gives the two branches one pointer type.
    frame_input_tap = player_ ? static_cast<FrameInputTap*>(player_.get()) : recorder_.get();
}

bool TStateMenu::start_recording(const QString& path) {
    // The file is written only when the recording stops; this always returns true.
    machine_pause pause(parts_.keyboard, *parts_.window);
    recorder_ = std::make_unique<InputRecorder>();
    recording_path_ = path;
    set_tap();
    RecordInput1->setChecked(true);
    RecordInput1->setText("Stop Record&ing");
    record_watch_->start(100);
    show_recording_length();
    recording_label_->show();
    return true;
}

void TStateMenu::show_recording_length() {
    // Frames come 62.5 a second (one per 16 ms tick).
    const int seconds = recorder_ ? recorder_->frames_so_far() * 16 / 1000 : 0;
    recording_label_->setText(
        QString("Recording %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0')));
}

void TStateMenu::end_recording_when_broken() {
    if (!recorder_) return;
    if (!recorder_->ended()) {
        show_recording_length();
        return;
    }
    // Read before stop_recording, which destroys the recorder.
    const QString reason = QString::fromStdString(recorder_->end_reason());
    const int frames = recorder_->frames();
    // The message appears only when the recording was written; otherwise stop_recording has
    // already shown an error box.
    if (stop_recording())
        parts_.status_bar->showMessage(
            QString("Recording ended after %1 frames: %2").arg(frames).arg(reason));
}

bool TStateMenu::stop_recording() {
    if (!recorder_) return false;
    record_watch_->stop();
    std::string error;
    bool written = false;
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        // Cleared inside the pause, before the recorder is written and destroyed, so no frame
        // reaches it meanwhile; set_tap then points the tap at a running player, if any.
        frame_input_tap = nullptr;
        written = write_file_atomically(file_path(recording_path_), recorder_->recording(), error);
        recorder_.reset();
        set_tap();
    }
    RecordInput1->setChecked(false);
    RecordInput1->setText("Record &Input...");
    recording_label_->hide();
    if (!written) show_failure("Cannot write the recording: " + error + ".");
    return written;
}

bool TStateMenu::start_replay(const QString& path) {
    // The whole file is read before the machine is paused; a failed read ends here with nothing
    // changed.
    const file_read_result file =
        read_host_file(file_path(path).native(), largest_recording_file, "recording");
    if (!file.ok) {
        show_failure(file.message);
        return false;
    }
    auto player = std::make_unique<InputPlayer>();
    state_result started;
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        started = player->start(file.bytes, path.toStdString());
        if (started.ok) {
            // A recording under way goes on recording what the replay gives.
            if (recorder_) stop_recording();
            // Replaces any earlier player.
            player_ = std::move(player);
            set_tap();
        }
    }
    if (!started.ok) {
        show_failure(started.message);
        return false;
    }
    ReplayInput1->setChecked(true);
    replay_watch_->start(100);
    return true;
}

// False both without a player and with one that is done but not yet cleared by the timer.
bool TStateMenu::replaying() const { return player_ && !player_->done(); }

void TStateMenu::end_replay_when_done() {
    if (!player_ || !player_->done()) return;
    replay_watch_->stop();
    std::string problem;
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        // Read before the player is destroyed.
        problem = player_->problem();
        player_.reset();
        set_tap();
    }
    ReplayInput1->setChecked(false);
    if (!problem.empty()) show_failure("The replay stopped early: " + problem);
    else parts_.status_bar->showMessage("Replay finished", 3000);
}

void TStateMenu::RecordInput1Click() {
    if (recorder_) {
        stop_recording();
        return;
    }
    // The click has already toggled the check; it stays clear until start_recording sets it, so a
    // cancelled dialog leaves it clear.
    RecordInput1->setChecked(false);
    QString path;
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        path = choose_file("record_input_dialog", "Record Input", true, recording_filter, "kir");
    }
    if (!path.isEmpty()) start_recording(path);
    parts_.take_keyboard_back();
}

void TStateMenu::ReplayInput1Click() {
    // The click toggled the check, so it is set back to whether a replay runs; start_replay checks
    // it only on success.
    ReplayInput1->setChecked(replaying());
    QString path;
    {
        machine_pause pause(parts_.keyboard, *parts_.window);
        path = choose_file("replay_input_dialog", "Replay Input", false, recording_filter, "kir");
    }
    // A replay started while another runs replaces it.
    if (!path.isEmpty()) start_replay(path);
    parts_.take_keyboard_back();
}

}  // namespace kelvo
