/*
 * Runs the program from the command line to the end of the event loop. Switches are parsed before
 * QApplication exists; help and version end there with 0, a wrong switch with 2. Then the machine
 * and debugger state are reset, and the main window is built, placed and shown. SIGTERM and SIGINT
 * are routed to closing the window, and the optional control socket and debug adapter are set
 * listening on it; failing to start the window or either listener ends with 1. After exec returns,
 * an environment variable can print the frame figures gathered by the window's host.
 */
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "debugger/debugger.h"
#include "shell/command_line.h"
#include "shell/control_socket.h"
#include "shell/dap_server.h"
#include "shell/shell.h"

namespace kelvo {

namespace {

// Self-pipe: the read end [0] is watched by the notifier, the write end [1] is written by the
// signal handler; both stay -1 until close_on_signals makes the pipe.
int signal_pipe[2] = {-1, -1};

// Runs in signal context, so it does no more than write one byte with write(), which is allowed
// there; the byte's value is never looked at.
void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

// SIGTERM and SIGINT close the main window, so the program ends through its ordinary teardown.
void close_on_signals(QWidget& window) {
    // Without a pipe the handlers are never installed, and the signals keep their default action.
    if (pipe(signal_pipe) != 0) return;
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &window);
    // The notifier is a child of the window and the window is also the connection's context, so
    // the captured reference is not used after the window is gone.
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte;
        // Takes one byte per signal out of the pipe, so the notifier does not fire again for a
        // byte already handled.
        [[maybe_unused]] const ssize_t got = read(signal_pipe[0], &byte, 1);
        window.close();
    });
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
}

void centre_on_screen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    QRect frame = window.frameGeometry();
    // The whole frame, title bar included, is centred, and availableGeometry leaves out the
    // desktop's panels.
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

}  // namespace

int kelvo_main(int argc, char** argv) {
    // Read before the toolkit starts, so that --help and a wrong switch need no display.
    const command_line options = parse_command_line(argc, argv);
    // Help wins when both switches are given.
    if (options.help || options.version) {
        std::fputs(options.help ? usage_text : version_text, stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "kelvo: %s\n%s", options.error.c_str(), usage_text);
        // Exit status 2 for a wrong switch, apart from 1 for a start-up that failed.
        return 2;
    }

    QApplication app(argc, argv);
    // No display name: Qt would append it to every window's caption.
    QApplication::setApplicationName("Kelvo");
    About = nullptr;
    Scanline = nullptr;
    // Program-start values of the whole machine and the debugger, and the port wiring.
    reset_machine_state();
    reset_debugger_state();

    shell_options shell;
    shell.use_settings = true;
    shell.slow = options.slow;
    shell.timing = options.timing;
    shell.firmware.main_rom_path = options.main_rom;
    shell.firmware.disk_rom_path = options.disk_rom;
    auto window = std::make_unique<Tmain_window>(shell);
    // A window that failed to start ends the program with 1 before anything is shown.
    if (!window->started()) return 1;

    // The size is settled first so the frame is known when centring; restore_placement returning
    // false falls back to centring.
    window->adjustSize();
    if (!window->restore_placement()) centre_on_screen(*window);
    window->show();
    close_on_signals(*window);
    if (!options.unsupported.empty())
        show_message_box(message_kind::warning, QString::fromStdString(options.unsupported));
    window->start_with_media(options);
    // Declared after the window, so the socket and the adapter are destroyed before it when the
    // function returns.
    std::unique_ptr<ControlSocket> control;
    if (!options.control_socket.empty()) {
        control = std::make_unique<ControlSocket>(*window);
        std::string error;
        if (!control->listen(options.control_socket, error)) {
            std::fprintf(stderr, "kelvo: %s\n", error.c_str());
            return 1;
        }
    }
    std::unique_ptr<DapServer> adapter;
    if (options.dap_port != 0) {
        adapter = std::make_unique<DapServer>(*window);
        std::string error;
        if (!adapter->listen(options.dap_port, error)) {
            std::fprintf(stderr, "kelvo: %s\n", error.c_str());
            return 1;
        }
    }

    // Timed around exec only, so start-up is left out of the rate.
    const auto begin = std::chrono::steady_clock::now();
    const int status = app.exec();
    // KELVO_FRAME_LOG reports the frame rate the program kept, for measuring it.
    if (const char* log = std::getenv("KELVO_FRAME_LOG"); log && *log) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const auto frames = window->host_services()->frames_presented();
        // frames / seconds, e.g. 625 frames in 10.0 s gives 62.5 per second.
        std::fprintf(
            stderr,
            "kelvo: %llu frames in %.3f s, %.3f per second, %llu of them shown directly "
            "from shared memory\n",
            static_cast<unsigned long long>(frames), seconds, frames / seconds,
            static_cast<unsigned long long>(window->host_services()->frames_shown_directly()));
        const QtHost::frame_intervals f = window->host_services()->frame_interval_figures();
        std::fprintf(stderr,
                     "kelvo: frames %.3f ms apart on average, standard deviation %.3f ms (%s "
                     "timing)\n",
                     f.mean_ms, f.deviation_ms, timing_name(machine_timing()));
    }
    return status;
}

}  // namespace kelvo
