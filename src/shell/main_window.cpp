#include "shell/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <filesystem>

#include "disk/disk.h"
#include "keyboard/keyboard.h"
#include "memory/memory.h"
#include "shell/archive_window.h"
#include "shell/audio_output.h"
#include "shell/debug_output_window.h"
#include "shell/keyboard_device.h"
#include "shell/keyboard_window.h"
#include "shell/mount_window.h"
#include "shell/pictures.h"
#include "shell/screen_view.h"
#include "shell/shell.h"
#include "shell/state_menu.h"
#include "shell/zodidaz_window.h"

namespace kelvo {

Tmain_window* main_window = nullptr;
TScanline* Scanline = nullptr;
TAbout* About = nullptr;

namespace {

constexpr int tool_row_height = 32;
constexpr int status_bar_top = 513;
constexpr int status_bar_height = 19;
constexpr int panel_widths[5] = {40, 120, 120, 120, 50};
// The second filter of the load dialogs: images packed in an archive.
const QString archive_filter = "Archive (*.zip *.gz)";

enum class dropped { nothing, cartridge, disk, archive };

// What a drop brings: a .rom file is a cartridge; a .dsk file or a folder is a disk; what a
// .zip or .gz file holds decides for itself. The path
// comes as the bytes of the URL, so a name that is not valid UTF-8 survives.
dropped kind_of_drop(const QMimeData* data, std::string& path) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return dropped::nothing;
    const QUrl url = data->urls().first();
    if (!url.isLocalFile()) return dropped::nothing;
    path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    const QString name = QString::fromLatin1(path).toLower();
    if (name.endsWith(".rom")) return dropped::cartridge;
    std::error_code ignored;
    if (name.endsWith(".dsk") || std::filesystem::is_directory(path, ignored)) return dropped::disk;
    if (is_archive_name(path)) return dropped::archive;
    return dropped::nothing;
}

// A message that may carry a host path: the path's bytes are shown as the host names them.
QString message_text(const std::string& message) { return QFile::decodeName(message.c_str()); }

// A flat 30 x 32 button of the tool row; it never takes the focus from the screen.
QToolButton* tool_button(QWidget* parent, const char* name, int x, const QIcon& icon,
                         const char* tip) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setGeometry(x, 0, 30, tool_row_height);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    return button;
}

}  // namespace

Tmain_window::Tmain_window(const shell_options& options) {
    main_window = this;
    // The objects exist from the start; they hold no host resources until created below.
    keyboard_ = std::make_unique<KeyboardDevice>(this);
    keyboard_->set_machine_running([] { return emulation_running.load() != 0; });
    host_ = std::make_unique<QtHost>(keyboard_.get());
    use_settings_ = options.use_settings;
    if (use_settings_) kept = read_settings(settings_problem_);
    build_window();
    build_menus();
    if (!create_host_services(options)) return;

    // The host ticks already, so the program resets the machine before it builds the window.
    const firmware_result firmware = boot_machine({.firmware = options.firmware, .reset = false});
    if (!firmware.ok) {
        fail(firmware.error);
        return;
    }
    if (!firmware.warning.empty())
        show_message_box(message_kind::warning, message_text(firmware.warning));
    // Nothing runs yet (the first resume starts the machine), so the ring goes in unpaused.
    rewind_ = std::make_unique<RewindRing>();
    rewind_ring = rewind_.get();
    qApp->installEventFilter(this);
    apply_settings();
    const Timing timing = options.timing.value_or(kept.timing);
    select_timing(timing);
    TimingItems[static_cast<int>(timing)]->setChecked(true);
    slow_ = options.slow;
    if (slow_) apply_slow_setting();
    start_sound_and_joysticks();
    // The debugger and the mount dialog exist from start-up; the debugger repaints when the
    // frame driver stops at its breakpoint.
    Zodidaz = new TZodidaz(this);
    Mount = new TMount(this);
    connect(host_.get(), &QtHost::debugger_repaint_requested, this, [] {
        if (Zodidaz) Zodidaz->breakpoint_stop();
    });
    started_ = true;
    // Said once the window is up; the defaults are in use meanwhile.
    if (!settings_problem_.isEmpty())
        QTimer::singleShot(
            0, this, [text = settings_problem_] { show_message_box(message_kind::warning, text); });
}

Tmain_window::~Tmain_window() {
    // Whatever ended the program, no tick may be running once the host services go.
    pause_emulation();
    if (host_) host_->stop_timer();
    if (rewind_ring == rewind_.get()) rewind_ring = nullptr;
    audio_.reset();
    delete Scanline;
    Scanline = nullptr;
    delete About;
    About = nullptr;
    // Children of this window: Qt deletes them with it; forget them now.
    Zodidaz = nullptr;
    Mount = nullptr;
    Keyboard = nullptr;
    if (host_) set_host(nullptr);
    host_.reset();
    if (keyboard_) keyboard_->unacquire();
    keyboard_.reset();
    if (main_window == this) main_window = nullptr;
}

bool Tmain_window::fail(const std::string& message) {
    show_message_box(message_kind::error, QString::fromStdString(message));
    started_ = false;
    return false;
}

void Tmain_window::build_window() {
    setObjectName("main_window");
    setWindowTitle("Kelvo");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    use_form_font(*this);

    auto* client = new QWidget(this);
    client->setFixedSize(surface_width, status_bar_top);
    setCentralWidget(client);

    SpeedButton1 = tool_button(client, "SpeedButton1", 0, cartridge_icon(), "Load Cartridge");
    connect(SpeedButton1, &QToolButton::clicked, this, &Tmain_window::SpeedButton1Click);
    SpeedButton3 = tool_button(client, "SpeedButton3", 32, disk_icon(), "Load Disk Image");
    connect(SpeedButton3, &QToolButton::clicked, this, &Tmain_window::SpeedButton3Click);

    Image1 = new ScreenView(host_.get(), client);
    Image1->setObjectName("Image1");
    Image1->move(0, tool_row_height);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setFixedHeight(status_bar_height);
    for (int i = 0; i < 5; ++i) {
        status_panels[i] = new QLabel(StatusBar1);
        status_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // The last panel takes the rest of the bar.
        if (i < 4) status_panels[i]->setFixedWidth(panel_widths[i]);
        else status_panels[i]->setMinimumWidth(panel_widths[i]);
        StatusBar1->addWidget(status_panels[i], i < 4 ? 0 : 1);
    }
    setStatusBar(StatusBar1);

    // The client area is laid out by hand; the window keeps the size it has.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString Tmain_window::choose_file_to_open(const char* name, const char* caption,
                                          const QString& filter, QString& folder) {
    // A fresh dialog each time: no name typed for another action is left in it, and its name
    // field's completer goes with it, so no popup is left holding the keyboard.
    QFileDialog dialog(this, caption);
    dialog.setObjectName(name);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog behaves the same under every desktop and takes the filter as written.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({filter, archive_filter});
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    folder = dialog.directory().absolutePath();
    const QString path = chosen ? dialog.selectedFiles().first() : QString();
    if (chosen) folder = QFileInfo(path).absolutePath();
    return path;
}

void Tmain_window::take_keyboard_back() {
    // However the dialog closed, the machine gets the keys again once this window is active.
    activateWindow();
    if (isActiveWindow() && keyboard_) keyboard_->acquire();
    Image1->setFocus();
}

window_parts Tmain_window::parts() {
    return {this, StatusBar1, keyboard_.get(), host_.get(), [this] { take_keyboard_back(); }};
}

void Tmain_window::build_menus() {
    auto item = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");
    QMenu* file = bar->addMenu("&File");
    LoadCartridge1 = item(file, "LoadCartridge1", "&Load Cartridge");
    LoadCartridgeAs1 = item(file, "LoadCartridgeAs1", "Load Cartridge &As...");
    EjectCartridge1 = item(file, "EjectCartridge1", "&Eject Cartridge");
    LoadSymbols1 = item(file, "LoadSymbols1", "Load S&ymbols...");
    file->addSeparator();
    LoadDiskImage1 = item(file, "LoadDiskImage1", "Load &Disk Image");
    MountDirectory1 = item(file, "MountDirectory1", "&Mount Directory");
    EjectDisk1 = item(file, "EjectDisk1", "E&ject Disk");
    file->addSeparator();
    // What can be ejected is known when the menu opens, however it was inserted.
    connect(file, &QMenu::aboutToShow, this, &Tmain_window::refresh_title);
    Recent1 = file->addMenu("&Recent");
    Recent1->setObjectName("Recent1");
    connect(Recent1, &QMenu::aboutToShow, this, &Tmain_window::fill_recent_menu);
    SaveScreenshot1 = item(file, "SaveScreenshot1", "Save &Screenshot");
    SaveScreenshot1->setShortcut(Qt::Key_F12);
    file->addSeparator();
    Exit1 = item(file, "Exit1", "E&xit");
    state_menu_ = new TStateMenu(parts(), file, Exit1);
    QMenu* edit = bar->addMenu("&Edit");
    Paste1 = item(edit, "Paste1", "&Paste");
    Paste1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    connect(Paste1, &QAction::triggered, this, &Tmain_window::Paste1Click);
    build_machine_menu();
    build_view_menu();
    QMenu* options = bar->addMenu("&Options");
    Scanlines1 = item(options, "Scanlines1", "&Video");
    Keyboard1 = item(options, "Keyboard1", "&Keyboard");
    Sound1 = item(options, "Sound1", "&Sound");
    Joystick1 = item(options, "Joystick1", "&Joystick");
    build_run_ahead_menu(options);
    QMenu* tools = bar->addMenu("&Tools");
    ZoDidaz1 = item(tools, "ZoDidaz1", "&Debug");
    DebugOutput1 = item(tools, "DebugOutput1", "Debug &Output");
    connect(DebugOutput1, &QAction::triggered, this, &Tmain_window::DebugOutput1Click);
    QMenu* help = bar->addMenu("&Help");
    About1 = item(help, "About1", "&About");
    // Not in a menu: F10 opens the first menu, whose underlined letters then choose.
    MenuKey1 = new QAction(this);
    MenuKey1->setObjectName("MenuKey1");
    MenuKey1->setShortcut(Qt::Key_F10);
    addAction(MenuKey1);
    connect(MenuKey1, &QAction::triggered, this, [bar] {
        if (!bar->actions().isEmpty()) bar->setActiveAction(bar->actions().first());
    });

    // The window carries every shortcut itself, so they work while the menu bar is hidden
    // (full screen) too.
    for (QAction* action : findChildren<QAction*>())
        if (!action->shortcut().isEmpty() && action != MenuKey1) addAction(action);
    refresh_title();
    connect(EjectCartridge1, &QAction::triggered, this, &Tmain_window::EjectCartridge1Click);
    connect(LoadSymbols1, &QAction::triggered, this, &Tmain_window::LoadSymbols1Click);
    connect(EjectDisk1, &QAction::triggered, this, &Tmain_window::EjectDisk1Click);
    connect(SaveScreenshot1, &QAction::triggered, this, &Tmain_window::SaveScreenshot1Click);

    connect(Sound1, &QAction::triggered, this, &Tmain_window::Sound1Click);
    connect(Joystick1, &QAction::triggered, this, &Tmain_window::Joystick1Click);
    connect(LoadDiskImage1, &QAction::enabledChanged, SpeedButton3, &QToolButton::setEnabled);
    connect(LoadDiskImage1, &QAction::triggered, this, &Tmain_window::LoadDiskImage1Click);
    connect(MountDirectory1, &QAction::triggered, this, &Tmain_window::MountDirectory1Click);
    connect(Keyboard1, &QAction::triggered, this, &Tmain_window::Keyboard1Click);
    connect(ZoDidaz1, &QAction::triggered, this, &Tmain_window::ZoDidaz1Click);

    connect(LoadCartridge1, &QAction::triggered, this, &Tmain_window::LoadCartridge1Click);
    connect(LoadCartridgeAs1, &QAction::triggered, this, &Tmain_window::LoadCartridgeAs1Click);
    connect(Exit1, &QAction::triggered, this, &Tmain_window::Exit1Click);
    connect(Scanlines1, &QAction::triggered, this, &Tmain_window::Scanlines1Click);
    connect(About1, &QAction::triggered, this, &Tmain_window::About1Click);
}

bool Tmain_window::create_host_services(const shell_options& options) {
    if (!QGuiApplication::primaryScreen() && !options.display_format)
        return fail("Cannot get primary surface");
    std::string message;
    const int depth =
        pixel_format_test(options.display_format.value_or(screen_pixel_format()), message);
    if (depth == 0) return fail(message);
    pixel_depth = depth;

    if (!host_->create_surface(depth)) return fail("Cannot create offscreen buffer");
    Image1->present_directly();
    connect(host_.get(), &QtHost::frame_ready, Image1, &ScreenView::show_changed_rows);
    connect(host_.get(), &QtHost::status_text, this, &Tmain_window::set_status_text);
    connect(host_.get(), &QtHost::keyboard_acquire_requested, this, [this] {
        if (isActiveWindow()) keyboard_->acquire();
    });
    setFocusProxy(Image1);
    Image1->setFocus();

    set_host(host_.get());
    void (*tick)() = options.tick;
    if (!host_->start_timer([this, tick] { run_ticks(tick); })) return fail("Cannot create timer");
    return true;
}

void Tmain_window::Paste1Click() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) {
        StatusBar1->showMessage("Nothing to paste: the clipboard holds no text", 10000);
        return;
    }
    std::string error;
    const std::u32string characters = text.toStdU32String();
    if (!host_->typer().type(characters, error)) {
        StatusBar1->showMessage(
            QString("Cannot paste: the MSX has no key for %1").arg(QString::fromStdString(error)),
            10000);
        return;
    }
    StatusBar1->showMessage(QString("Typing %1 characters").arg(characters.size()), 10000);
}

void Tmain_window::set_status_text(int panel, const QString& text) {
    if (panel >= 0 && panel < 5) status_panels[panel]->setText(text);
    if (panel != 0) return;
    // Once a second: a state or a replay may have changed the timing the title names, and the
    // sound may have run dry since.
    refresh_title();
    const uint64_t underruns = audio_ ? audio_->underruns() : 0;
    if (underruns != underruns_shown_) {
        underruns_shown_ = underruns;
        StatusBar1->showMessage(
            QString("Sound underruns: %1 (the host fell behind)").arg(underruns), 5000);
    }
}

bool Tmain_window::load_cartridge_paused(const std::string& path, std::optional<mapper_type> type) {
    const QString name = QFile::decodeName(path.c_str());
    if (is_archive_name(path)) return load_from_archive(name, image_kind::cartridge);
    const cartridge_load_result result = load_cartridge_file(path, type);
    if (!result.ok) {
        show_message_box(message_kind::error, message_text(result.message));
        return false;
    }
    remember(kept.recent_cartridges, name);
    media_changed();
    cartridge_symbols(name);
    // The type and size the image was taken for, where the title has no room for them.
    QString loaded = "Loaded " + QFile::decodeName(cartridge_description().c_str());
    if (result.type_guessed)
        loaded += "; the type is a guess: File > Load Cartridge As... chooses another";
    StatusBar1->showMessage(loaded, 10000);
    return true;
}

bool Tmain_window::insert_cartridge(const QString& path, std::optional<mapper_type> type) {
    return insert_cartridge_file(QFile::encodeName(path).toStdString(), type);
}

bool Tmain_window::insert_cartridge_file(const std::string& path, std::optional<mapper_type> type) {
    machine_pause pause(keyboard_.get(), *this);
    return load_cartridge_paused(path, type);
}

bool Tmain_window::insert_disk(const QString& path) {
    return insert_disk_file(QFile::encodeName(path).toStdString());
}

bool Tmain_window::insert_disk_file(const std::string& path) {
    machine_pause pause(keyboard_.get(), *this);
    return load_disk_paused(path);
}

bool Tmain_window::open_archive(const QString& path) {
    machine_pause pause(keyboard_.get(), *this);
    return load_from_archive(path, image_kind::unknown);
}

bool Tmain_window::load_from_archive(const QString& path, image_kind wanted) {
    archive_member member;
    const bool loaded = open_archive_image(this, path, wanted, &member);
    media_changed();
    if (!loaded) return false;
    // Whichever kind it held goes to its own list; the status bar names the entry and the archive.
    const QString archive = QFileInfo(path).fileName();
    if (member.kind == image_kind::cartridge) {
        remember(kept.recent_cartridges, path);
        cartridge_symbols(path);
        StatusBar1->showMessage(
            QString("Loaded %1 from %2")
                .arg(QFile::decodeName(cartridge_description().c_str()), archive),
            10000);
    } else {
        remember(kept.recent_disks, path);
        disk_inserted(
            QString("Loaded %1 from %2").arg(QString::fromStdString(member.name), archive));
    }
    return true;
}

void Tmain_window::disk_inserted(const QString& what) {
    // Without the disk ROM in slot 3 the machine has no drive to read the disk with.
    if (!disk_rom_present())
        StatusBar1->showMessage(
            "Drive A: is not connected: there is no disk ROM. "
            "Start Kelvo with --disk-rom FILE.",
            30000);
    else StatusBar1->showMessage(what + " as drive A:", 10000);
}

void Tmain_window::start_with_media(const command_line& media) {
    pause_emulation();
    if (!media.cartridge.empty()) insert_cartridge_file(media.cartridge, media.mapper);
    if (!media.disk.empty()) insert_disk_file(media.disk);
    if (!media.archive.empty()) open_archive(QFile::decodeName(media.archive.c_str()));
    resume_emulation();
}

bool Tmain_window::load_disk_paused(const std::string& path) {
    const QString name = QFile::decodeName(path.c_str());
    std::error_code ignored;
    if (is_archive_name(path) && !std::filesystem::is_directory(path, ignored))
        return load_from_archive(name, image_kind::disk);
    const disk_result result = open_disk(path);
    // A mount that left files out succeeds and still says which.
    if (!result.message.empty()) show_message_box(result.kind, message_text(result.message));
    if (result.ok) {
        remember(kept.recent_disks, name);
        disk_inserted(QString("Loaded %1").arg(QDir::toNativeSeparators(name)));
    }
    return result.ok;
}

void Tmain_window::LoadDiskImage1Click() {
    {
        machine_pause pause(keyboard_.get(), *this);
        const QString path = choose_file_to_open("load_disk_dialog", "Load Disk Image",
                                                 "Disk Image (*.dsk)", kept.disk_folder);
        if (!path.isEmpty() && is_archive_name(path.toStdString())) {
            load_from_archive(path, image_kind::disk);
        } else if (!path.isEmpty()) {
            // A directory picked here is not a disk image; only the mount takes directories.
            const disk_result result = load_disk_image_file(QFile::encodeName(path).toStdString());
            if (!result.ok) {
                show_message_box(result.kind, message_text(result.message));
            } else {
                remember(kept.recent_disks, path);
                disk_inserted(QString("Loaded %1").arg(QDir::toNativeSeparators(path)));
            }
        }
    }
    take_keyboard_back();
}

void Tmain_window::MountDirectory1Click() {
    {
        machine_pause pause(keyboard_.get(), *this);
        if (!Mount) Mount = new TMount(this);
        // The folder mounted last, else the home folder.
        Mount->set_current_directory(!kept.mount_folder.isEmpty() &&
                                             QFileInfo(kept.mount_folder).isDir()
                                         ? kept.mount_folder
                                         : QDir::homePath());
        if (Mount->exec() == QDialog::Accepted) {
            kept.mount_folder = Mount->current_directory();
            remember(kept.recent_disks, kept.mount_folder);
            disk_inserted(QString("Mounted %1").arg(QDir::toNativeSeparators(kept.mount_folder)));
        }
    }
    take_keyboard_back();
}

void Tmain_window::Keyboard1Click() {
    machine_pause pause(keyboard_.get(), *this);
    if (!Keyboard) Keyboard = new TKeyboard(this);
    if (Keyboard->exec() == QDialog::Accepted) save_key_map();
}

void Tmain_window::ZoDidaz1Click() {
    // The debugger window pauses the machine when it shows and resumes it when it closes.
    if (!Zodidaz) Zodidaz = new TZodidaz(this);
    Zodidaz->show();
    Zodidaz->raise();
    Zodidaz->activateWindow();
}

void Tmain_window::DebugOutput1Click() {
    if (!debug_output_window_) debug_output_window_ = new TDebugOutput(parts());
    debug_output_window_->show();
    debug_output_window_->raise();
    debug_output_window_->activateWindow();
}

void Tmain_window::load_cartridge() {
    {
        machine_pause pause(keyboard_.get(), *this);
        const QString path = choose_file_to_open("load_cartridge_dialog", "Load Cartridge",
                                                 "Cartridge (*.rom)", kept.cartridge_folder);
        if (!path.isEmpty()) load_cartridge_paused(QFile::encodeName(path).toStdString());
    }
    take_keyboard_back();
}

void Tmain_window::LoadCartridge1Click() { load_cartridge(); }

void Tmain_window::LoadCartridgeAs1Click() {
    machine_pause pause(keyboard_.get(), *this);
    const QString file = choose_file_to_open("load_cartridge_dialog", "Load Cartridge As",
                                             "Cartridge (*.rom)", kept.cartridge_folder);
    if (file.isEmpty()) return;
    constexpr mapper_type types[] = {mapper_type::plain, mapper_type::ascii8, mapper_type::ascii16,
                                     mapper_type::konami, mapper_type::konami_scc};
    if (!mapper_dialog) {
        mapper_dialog = new QInputDialog(this);
        mapper_dialog->setObjectName("mapper_dialog");
        mapper_dialog->setWindowTitle("Load Cartridge As");
        mapper_dialog->setLabelText("Cartridge type:");
        QStringList items{"Detect from the image"};
        for (mapper_type t : types) items << mapper_display_name(t);
        mapper_dialog->setComboBoxItems(items);
        mapper_dialog->setComboBoxEditable(false);
        // Wide enough for its title beside the window buttons.
        if (auto* choice = mapper_dialog->findChild<QComboBox*>()) choice->setMinimumWidth(280);
    }
    mapper_dialog->setTextValue("Detect from the image");
    if (mapper_dialog->exec() != QDialog::Accepted) return;
    load_cartridge_paused(QFile::encodeName(file).toStdString(),
                          parse_mapper_type(mapper_dialog->textValue().toStdString()));
}

void Tmain_window::SpeedButton1Click() { load_cartridge(); }

void Tmain_window::SpeedButton3Click() {
    if (LoadDiskImage1->isEnabled()) LoadDiskImage1->trigger();
}

void Tmain_window::Exit1Click() { close(); }

void Tmain_window::Scanlines1Click() {
    {
        machine_pause pause(keyboard_.get(), *this);
        if (!Scanline) Scanline = new TScanline(this);
    }
    Scanline->show();
    Scanline->raise();
    Scanline->activateWindow();
}

void Tmain_window::About1Click() {
    {
        machine_pause pause(keyboard_.get(), *this);
        if (!About) About = new TAbout(this);
    }
    About->show();
    About->raise();
    About->activateWindow();
}

void Tmain_window::FormActivate() {
    if (host_) host_->set_window_active(true);
    if (keyboard_) keyboard_->acquire();
    Image1->setFocus();
}

void Tmain_window::FormDeactivate() {
    if (host_) host_->set_window_active(false);
    if (keyboard_) keyboard_->unacquire();
}

bool Tmain_window::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    else if (event->type() == QEvent::WindowDeactivate) FormDeactivate();
    return QMainWindow::event(event);
}

void Tmain_window::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && host_) host_->refresh_face_colour();
    QMainWindow::changeEvent(event);
}

void Tmain_window::closeEvent(QCloseEvent* event) {
    // A recording under way is written before the program ends.
    if (state_menu_ && state_menu_->recording()) state_menu_->stop_recording();
    // Stop the ticks for good: clear `emulation_running` and wait for a tick in progress.
    pause_emulation();
    save_settings();
    event->accept();
}

void Tmain_window::dragEnterEvent(QDragEnterEvent* event) {
    std::string path;
    if (kind_of_drop(event->mimeData(), path) != dropped::nothing) event->acceptProposedAction();
}

void Tmain_window::dropEvent(QDropEvent* event) {
    std::string path;
    const dropped kind = kind_of_drop(event->mimeData(), path);
    if (kind == dropped::nothing) return;
    event->acceptProposedAction();
    if (kind == dropped::cartridge) insert_cartridge_file(path);
    else if (kind == dropped::disk) insert_disk_file(path);
    else open_archive(QFile::decodeName(path.c_str()));
}

}  // namespace kelvo
