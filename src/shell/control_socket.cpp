// The control channel on a Unix socket of the desktop program.
#include "shell/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "control/control.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "shell/machine_pause.h"
#include "shell/main_window.h"
#include "shell/qt_host.h"
#include "sound/sound.h"

namespace kelvo {

namespace {

// The longest request line taken; a longer one is answered as bad and dropped.
constexpr qsizetype longest_request = 4 * 1024 * 1024;

}  // namespace

// Only a reference is kept, so the window must outlive this host.
DesktopControlHost::DesktopControlHost(Tmain_window& window) : window_(window) {}

void DesktopControlHost::set_inputs(const std::vector<uint8_t>& codes, const uint8_t joystick[2]) {
    // The codes and joystick bits are stored and applied again on every run_frame until set_inputs
    // replaces them.
    codes_ = codes;
    joystick_[0] = joystick[0];
    joystick_[1] = joystick[1];
}

bool DesktopControlHost::run_frame() {
    uint8_t keys[256] = {};
    // If the host's keyboard cannot be read, the frame starts with every key up.
    if (!host().read_key_state(keys)) std::memset(keys, 0, sizeof keys);
    // Each requested code is forced down (0x80) on top of the user's real keys, so a client can
    // press keys but cannot release keys the user is holding.
    for (uint8_t code : codes_) keys[code] = 0x80;
    set_key_rows(keys);
    // Text being typed and a controller's keys, as the tick adds them.
    add_held_matrix_keys();
    // The client's bits are ORed in only while latch_joystick_pins copies the pins, and then the
    // user's values are put back. For example, user 0x01 and client 0x04 latch as 0x05, and the
    // pins hold 0x01 again afterwards.
    const uint8_t user[2] = {host_joystick_pins[0], host_joystick_pins[1]};
    host_joystick_pins[0] = user[0] | joystick_[0];
    host_joystick_pins[1] = user[1] | joystick_[1];
    latch_joystick_pins();
    host_joystick_pins[0] = user[0];
    host_joystick_pins[1] = user[1];
    if (frame_input_tap) frame_input_tap->frame_inputs();
    kelvo::run_frame(timing.z80_time, timing.vdp_time, timing.border_time);
    present_frame();
    return !release_breakpoint_hold();
}

bool DesktopControlHost::write_screenshot(const std::string& path, std::string& error) {
    const QImage image = window_.host_services()->surface_image();
    // The image is always written as PNG, whatever extension the path has.
    if (image.save(QString::fromStdString(path), "PNG")) return true;
    error = "Cannot write " + path;
    return false;
}

ControlSocket::ControlSocket(Tmain_window& window)
    : window_(window), host_(std::make_unique<DesktopControlHost>(window)) {
    connect(&server_, &QLocalServer::newConnection, this, &ControlSocket::take_client);
}

void ControlSocket::give_stop_back() {
    // Resumes only a pause that this object made after a break, so a pause made elsewhere stays.
    // The flag is cleared first, so a second call does nothing.
    if (!stop_held_) return;
    stop_held_ = false;
    resume_emulation();
}

ControlSocket::~ControlSocket() {
    // Stops accepting connections first, then releases any pause held after a break, and destroys
    // the controller while the machine is paused.
    server_.close();
    give_stop_back();
    if (controller_) {
        machine_pause hold(window_.keyboard_device(), window_);
        controller_.reset();
    }
    // Only the socket made here is removed, not whatever may have taken its name since.
    struct stat now {};
    if (!path_.empty() && lstat(path_.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) &&
        now.st_ino == inode_)
        unlink(path_.c_str());
}

bool ControlSocket::listen(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero, hence the limit of its size minus 1; memcpy
    // copies that zero too.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "--control-socket: the path must have 1 to " +
                std::to_string(sizeof address.sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // SOCK_CLOEXEC keeps the descriptor out of any program started later.
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        error = std::string("--control-socket: ") + std::strerror(errno);
        return false;
    }
    // A socket is made with 0777 less the umask.
    const mode_t mask = umask(0177);
    const int bound = bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bind_error = errno;
    umask(mask);
    struct stat made {};
    if (bound != 0) {
        close(descriptor);
        error = "--control-socket " + path + ": " +
                (bind_error == EADDRINUSE ? std::string("something has that name already (a "
                                                        "Kelvo that ended badly leaves its "
                                                        "socket: remove it)")
                                          : std::string(std::strerror(bind_error)));
        return false;
    }
    // After binding, the path is checked to be a socket owned by this user with no group or other
    // permission bits. Only then does the code listen with a backlog of 4 and hand the descriptor
    // to QLocalServer. Any failure closes the descriptor, but the file made by bind stays.
    if (lstat(path.c_str(), &made) != 0 || !S_ISSOCK(made.st_mode) || made.st_uid != getuid() ||
        (made.st_mode & 077) != 0 || ::listen(descriptor, 4) != 0 ||
        !server_.listen(static_cast<qintptr>(descriptor))) {
        close(descriptor);
        error = "--control-socket " + path + ": the socket could not be set up";
        return false;
    }
    path_ = path;
    inode_ = made.st_ino;
    // The controller is created while the machine is paused, as every later controller change in
    // this class is.
    machine_pause hold(window_.keyboard_device(), window_);
    // The Debug Output window keeps the debug ports.
    controller_ = std::make_unique<Controller>(*host_, false);
    return true;
}

void ControlSocket::take_client() {
    // Takes every pending connection in one call, so connections queued together are all answered.
    while (QLocalSocket* incoming = server_.nextPendingConnection()) {
        ucred peer{};
        socklen_t size = sizeof peer;
        // SO_PEERCRED gives the connecting process's user id; if the lookup fails, the client is
        // treated as another user.
        const bool same_user = getsockopt(static_cast<int>(incoming->socketDescriptor()),
                                          SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                               peer.uid == getuid();
        // A refused client gets one JSON error line and is deleted once it disconnects; the
        // current client_ is not touched.
        if (client_ || !same_user) {
            incoming->write(same_user
                                ? R"({"id":null,"ok":false,"error":"another client is connected"})"
                                  "\n"
                                : R"({"id":null,"ok":false,"error":"not this user's socket"})"
                                  "\n");
            incoming->disconnectFromServer();
            connect(incoming, &QLocalSocket::disconnected, incoming, &QObject::deleteLater);
            continue;
        }
        client_ = incoming;
        // Bytes left over from an earlier client must not be prefixed to the new client's first
        // request.
        pending_.clear();
        connect(client_, &QLocalSocket::readyRead, this, &ControlSocket::read_requests);
        connect(client_, &QLocalSocket::disconnected, this, [this, incoming] {
            // Only the current client clears client_ and releases a pause held after a break.
            if (client_ == incoming) {
                client_ = nullptr;
                give_stop_back();
            }
            incoming->deleteLater();
        });
    }
}

void ControlSocket::read_requests() {
    if (!client_) return;
    QLocalSocket* client = client_;
    // Bytes collect in pending_ until a newline ends a request; an unfinished line waits for the
    // next readyRead.
    pending_ += client->readAll();
    qsizetype end;
    // Checking client_ again stops the loop once this socket is no longer the current client.
    while (client_ == client && (end = pending_.indexOf('\n')) >= 0) {
        QByteArray line = pending_.left(end);
        pending_.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
        // Parsing without exceptions turns invalid JSON into a discarded value. The raw text still
        // goes to answer_line, which produces the reply.
        const nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
        const bool run = request.is_object() && request.value("cmd", nlohmann::json()) == "run";
        std::string answer;
        bool stopped = false;
        {
            machine_pause hold(window_.keyboard_device(), window_);
            // A "run" request first releases any pause held from an earlier break, so the machine
            // can run.
            if (run) give_stop_back();
            answer = controller_->answer_line(text);
            // A run that ends at a breakpoint is detected by the text "stopped":"break" in the
            // answer. After this block's pause ends, the machine is paused again and stop_held_
            // records that this socket holds that pause.
            stopped = run && answer.find(R"("stopped":"break")") != std::string::npos;
        }
        if (stopped) {
            pause_emulation();
            stop_held_ = true;
        }
        client->write(answer.data(), static_cast<qint64>(answer.size()));
        client->write("\n", 1);
        if (controller_->finished()) {
            // "quit" ends the connection; the window stays.
            {
                machine_pause hold(window_.keyboard_device(), window_);
                // After "quit" a fresh Controller replaces the finished one, so the next client
                // starts without the old session's state.
                controller_ = std::make_unique<Controller>(*host_, false);
            }
            // Flushing sends the answer before the connection is closed.
            client->flush();
            give_stop_back();
            client->disconnectFromServer();
            return;
        }
    }
    // This check runs after every complete line has been handled, so only an unfinished line over
    // 4 MiB (4 × 1024 × 1024 bytes) is dropped, and the client stays connected.
    if (pending_.size() > longest_request) {
        pending_.clear();
        const char* answer = R"({"id":null,"ok":false,"error":"the line is longer than 4 MB"})"
                             "\n";
        client->write(answer);
    }
}

}  // namespace kelvo
