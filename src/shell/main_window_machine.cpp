// The main window's Machine menu (pause, reset, power cycle, speed), ejecting the cartridge and
// the disk, File > Recent and the window title.
#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <chrono>

#include "disk/disk.h"
#include "host/host.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/main_window.h"
#include "sound/sound.h"

namespace kelvo {

namespace {

constexpr int recent_limit = 10;
// At maximum speed a tick runs frames for this long, leaving the rest of the 16 ms to the
// main thread and the X server.
constexpr auto maximum_speed_budget = std::chrono::milliseconds(14);

}  // namespace

void Tmain_window::build_machine_menu() {
    QMenu* machine = menuBar()->addMenu("&Machine");
    machine->setObjectName("Machine1");
    auto item = [machine](const char* name, const char* caption, QKeySequence key = {}) {
        QAction* action = machine->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(key);
        return action;
    };
    Pause1 = item("Pause1", "&Pause", QKeySequence(Qt::CTRL | Qt::Key_P));
    Pause1->setCheckable(true);
    Reset1 = item("Reset1", "&Reset", QKeySequence(Qt::CTRL | Qt::Key_R));
    PowerCycle1 =
        item("PowerCycle1", "Power &Cycle", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    QMenu* speed = machine->addMenu("&Speed");
    speed->setObjectName("Speed1");
    auto* speeds = new QActionGroup(this);
    auto speed_item = [&](const char* name, const char* caption, machine_speed value) {
        QAction* action = speed->addAction(caption);
        action->setObjectName(name);
        action->setCheckable(true);
        speeds->addAction(action);
        connect(action, &QAction::triggered, this, [this, value] { set_speed(value); });
        return action;
    };
    Speed100 = speed_item("Speed100", "&100 %", machine_speed::normal);
    Speed200 = speed_item("Speed200", "&200 %", machine_speed::double_speed);
    SpeedMax = speed_item("SpeedMax", "&Maximum", machine_speed::maximum);
    Speed100->setChecked(true);
    QMenu* timing = machine->addMenu("&Timing");
    timing->setObjectName("Timing1");
    auto* timings = new QActionGroup(this);
    const struct {
        const char* name;
        const char* caption;
        Timing value;
    } timing_items[] = {{"TimingSpec", "&Spec", Timing::spec},
                        {"TimingNtsc", "&NTSC", Timing::ntsc},
                        {"TimingPal", "&PAL", Timing::pal}};
    for (const auto& t : timing_items) {
        QAction* action = timing->addAction(t.caption);
        action->setObjectName(t.name);
        action->setCheckable(true);
        timings->addAction(action);
        connect(action, &QAction::triggered, this, [this, value = t.value] { set_timing(value); });
        TimingItems[static_cast<int>(t.value)] = action;
    }
    TimingItems[0]->setChecked(true);
    // A loaded state or a replay may have changed the timing since.
    connect(timing, &QMenu::aboutToShow, this,
            [this] { TimingItems[static_cast<int>(machine_timing())]->setChecked(true); });
    machine->addSeparator();
    // F9 is no MSX key, and a key bound to an action never reaches the machine.
    Rewind1 = item("Rewind1", "Re&wind", QKeySequence(Qt::Key_F9));
    Rewind1->setAutoRepeat(false);
    connect(Rewind1, &QAction::triggered, this, &Tmain_window::Rewind1Click);
    rewind_status_ = new QTimer(this);
    rewind_status_->setInterval(100);
    connect(rewind_status_, &QTimer::timeout, this, &Tmain_window::show_rewinding);
    connect(Pause1, &QAction::triggered, this, &Tmain_window::Pause1Click);
    connect(Reset1, &QAction::triggered, this, &Tmain_window::Reset1Click);
    connect(PowerCycle1, &QAction::triggered, this, &Tmain_window::PowerCycle1Click);
}

void Tmain_window::set_timing(Timing timing) {
    {
        // Between frames: a recording notes the change at the next one.
        machine_pause pause(keyboard_.get(), *this);
        select_timing(timing);
    }
    kept.timing = timing;
    TimingItems[static_cast<int>(timing)]->setChecked(true);
    refresh_title();
}

void Tmain_window::build_run_ahead_menu(QMenu* options) {
    QMenu* menu = options->addMenu("Run-&ahead");
    menu->setObjectName("RunAhead1");
    auto* group = new QActionGroup(this);
    const char* captions[] = {"&0 Frames (Off)", "&1 Frame", "&2 Frames"};
    for (int n = 0; n <= static_cast<int>(largest_run_ahead); ++n) {
        QAction* action = menu->addAction(captions[n]);
        action->setObjectName(QString("RunAhead%1Frames").arg(n));
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, n] { set_run_ahead(n); });
        RunAhead[n] = action;
    }
    RunAhead[0]->setChecked(true);
}

void Tmain_window::set_run_ahead(int frames) {
    // The tick reads the word once per frame; no hold needed.
    run_ahead_frames.store(static_cast<uint32_t>(frames));
    RunAhead[frames]->setChecked(true);
}

// Steps a click goes back: 16 snapshots of 4 frames, about a second.
constexpr int rewind_click_steps = 16;

void Tmain_window::Rewind1Click() {
    // Its key held, the key's release ends the rewind; from the menu it is one second.
    if (!rewind_held_.load()) rewind_steps_.store(rewind_click_steps);
    rewind_status_->start();
    show_rewinding();
}

void Tmain_window::show_rewinding() {
    if (!rewind_held_.load() && rewind_steps_.load() == 0) {
        rewind_status_->stop();
        StatusBar1->clearMessage();
        return;
    }
    StatusBar1->showMessage("Rewinding (release F9 to run on)");
}

bool Tmain_window::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The shortcut takes the press; its first sight is the override, its end the release.
        if (key->key() == Qt::Key_F9 && key->modifiers() == Qt::NoModifier &&
            !key->isAutoRepeat() && Rewind1->isEnabled())
            rewind_held_.store(type == QEvent::ShortcutOverride);
    } else if (type == QEvent::WindowDeactivate && watched == this) {
        // A release the window no longer sees must not leave the machine going back.
        rewind_held_.store(false);
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tmain_window::run_ticks(void (*tick)()) {
    // Frames come at the machine's own rate; a state or a replay can change it between ticks.
    if (const Timing timing = machine_timing(); timing != paced_timing_) {
        paced_timing_ = timing;
        host_->set_tick_period(frame_period(timing));
    }
    // Going back instead of running: one step of the ring per tick, its picture shown.
    if (rewind_held_.load() || rewind_steps_.load() > 0) {
        rewind_tick();
        if (rewind_steps_.load() > 0) rewind_steps_.fetch_sub(1);
        return;
    }
    // Only the first frame of each 16 ms is heard: the audio device plays 16 ms in 16 ms, and
    // the sound of the extra frames would overfill its ring, cut frames short and pile up delay.
    // The extra frames still run the sound chips, so the machine is the same.
    tick();
    switch (speed_.load()) {
        // Nothing written outside the tick: a frame run on another thread under a hold (a
        // debugger step) reads the switch.
        case machine_speed::normal: return;
        case machine_speed::double_speed:
            sound_output = false;
            tick();
            break;
        case machine_speed::maximum: {
            const auto end = std::chrono::steady_clock::now() + maximum_speed_budget;
            sound_output = false;
            while (emulation_running.load() && std::chrono::steady_clock::now() < end) tick();
            break;
        }
    }
    sound_output = true;
}

void Tmain_window::set_speed(machine_speed speed) {
    speed_.store(speed);
    QAction* chosen = speed == machine_speed::normal         ? Speed100
                      : speed == machine_speed::double_speed ? Speed200
                                                             : SpeedMax;
    chosen->setChecked(true);
}

void Tmain_window::Pause1Click() {
    // The user's pause is one more hold on the machine: a dialog that pauses and resumes
    // meanwhile leaves it paused.
    if (user_paused_) resume_emulation();
    else pause_emulation();
    user_paused_ = !user_paused_;
    Pause1->setChecked(user_paused_);
    if (user_paused_) StatusBar1->showMessage("Paused (Ctrl+P resumes)");
    else StatusBar1->clearMessage();
}

// The resets are edits between frames: the pause waits for the frame in progress, and a
// recording notes them at the frame that follows, where a replay makes them again.
void Tmain_window::Reset1Click() {
    machine_pause pause(keyboard_.get(), *this);
    make_machine_edit({machine_edit_kind::reset});
}

void Tmain_window::PowerCycle1Click() {
    machine_pause pause(keyboard_.get(), *this);
    make_machine_edit({machine_edit_kind::power_cycle});
}

void Tmain_window::EjectCartridge1Click() {
    machine_pause pause(keyboard_.get(), *this);
    // The machine starts again without it, as after inserting one.
    reset_cartridge_state();
    make_machine_edit({machine_edit_kind::reset});
    media_changed();
    cartridge_symbols({});
}

void Tmain_window::EjectDisk1Click() {
    machine_pause pause(keyboard_.get(), *this);
    install_disk_image(nullptr);
    media_changed();
}

void Tmain_window::refresh_title() {
    // The tick owns the machine (a replay changes the media as it runs): read the copy it
    // publishes.
    const media_status media = published_media_status();
    const std::string& name = media.cartridge_name;
    QString title = media.cartridge_size == 0 ? QString("Kelvo")
                    : name.empty()            ? QString("Kelvo - cartridge")
                                              : "Kelvo - " + QFile::decodeName(name.c_str());
    // Only a timing other than the usual one is named.
    if (const Timing timing = machine_timing(); timing != Timing::spec)
        title += QString(" (%1)").arg(timing_display_name(timing));
    setWindowTitle(title);
    EjectCartridge1->setEnabled(media.cartridge_size != 0);
    EjectDisk1->setEnabled(media.disk_in);
}

void Tmain_window::media_changed() {
    // Under the hold: a cartridge put in where the last one was freed could have its address,
    // so the ring is told rather than left to compare.
    if (rewind_) rewind_->clear();
    publish_media_status();
    refresh_title();
}

void Tmain_window::remember(QStringList& list, const QString& path) {
    const QString full = QFileInfo(path).absoluteFilePath();
    list.removeAll(full);
    list.prepend(full);
    while (list.size() > recent_limit) list.removeLast();
}

void Tmain_window::fill_recent_menu() {
    Recent1->clear();
    // A file that has gone is shown greyed; choosing it is not possible.
    auto add = [this](const QStringList& list, bool cartridge) {
        for (const QString& path : list) {
            QAction* action = Recent1->addAction(QFileInfo(path).fileName());
            action->setToolTip(path);
            action->setData(path);
            action->setEnabled(QFileInfo::exists(path));
            connect(action, &QAction::triggered, this, [this, path, cartridge] {
                if (is_archive_name(path.toStdString())) open_archive(path);
                else if (cartridge) insert_cartridge(path);
                else insert_disk(path);
                take_keyboard_back();
            });
        }
    };
    add(kept.recent_cartridges, true);
    if (!kept.recent_cartridges.isEmpty() && !kept.recent_disks.isEmpty()) Recent1->addSeparator();
    add(kept.recent_disks, false);
    if (kept.recent_cartridges.isEmpty() && kept.recent_disks.isEmpty()) {
        Recent1->addAction("(none)")->setEnabled(false);
        return;
    }
    Recent1->addSeparator();
    QAction* clear = Recent1->addAction("&Clear List");
    clear->setObjectName("ClearRecent1");
    connect(clear, &QAction::triggered, this, [this] {
        kept.recent_cartridges.clear();
        kept.recent_disks.clear();
    });
}

}  // namespace kelvo
