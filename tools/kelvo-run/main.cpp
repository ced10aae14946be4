// kelvo-run: the machine without a window. Boots the firmware, inserts a cartridge, runs frames
// back to back (or paced at 16 ms), presses and types keys on given frames, and writes the
// picture as a PNG and the sound as a WAV file.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <sndfile.h>

#include "control_run.h"
#include "dap_run.h"
#include "disk/disk.h"
#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "options.h"
#include "sound/sound.h"
#include "state_run.h"
#include "z80/z80.h"

using namespace kelvo;
using kelvo_run::options;

namespace {

// The host keys and joystick pins held during frame `frame` by the --press and --type schedules.
void set_keys_for_frame(HeadlessHost& screen, const options& opt, TextTyper& typer, int frame) {
    screen.release_all_keys();
    uint8_t joystick[2] = {};
    uint8_t matrix[16] = {};
    for (const auto& press : opt.presses) {
        if (frame >= press.frame && frame < press.frame + press.count) {
            for (uint8_t code : press.codes) screen.set_key(code, true);
            joystick[0] |= press.joystick[0];
            joystick[1] |= press.joystick[1];
            for (int row = 0; row < 16; ++row) matrix[row] |= press.matrix[row];
        }
    }
    for (int row = 0; row < 16; ++row) held_matrix_keys[row] = matrix[row];
    if (!opt.mouse.empty()) {
        const int port = opt.mouse_port - 1;
        int buttons = 0, latest = -1;
        for (const auto& step : opt.mouse) {
            if (step.frame == frame) {
                host_mouse_motion[0] += step.dx;
                host_mouse_motion[1] += step.dy;
            }
            if (step.frame <= frame && step.frame >= latest) {
                latest = step.frame;
                buttons = step.buttons;
            }
        }
        if (buttons & 1) joystick[port] |= joy_trigger_a;
        if (buttons & 2) joystick[port] |= joy_trigger_b;
        host_mouse_port = static_cast<uint8_t>(opt.mouse_port);
    }
    host_joystick_pins[0] = joystick[0];
    host_joystick_pins[1] = joystick[1];
    std::string unused;
    for (const auto& typing : opt.typing)
        if (frame == typing.frame) typer.type(utf32_of(typing.text), unused);
    uint8_t typed[16] = {};
    typer.frame(typed, take_matrix_rows_read());
    for (int row = 0; row < 16; ++row) typed_matrix_keys[row] = typed[row];
}

// Empty when the firmware's key tables type every --type text; otherwise the message for the
// first character they cannot.
std::string untypeable_text(const options& opt) {
    for (const auto& typing : opt.typing) {
        TextTyper check;
        std::string shown;
        if (!check.type(utf32_of(typing.text), shown))
            return "--type: the MSX cannot type " + shown +
                   "; it types what the firmware's key tables hold, and \\n for RETURN";
    }
    return {};
}

// A file that could not be loaded or written ends the run with its own status, so that a broken
// set-up is not taken for a failing program.
int fail(const std::string& message) {
    std::fprintf(stderr, "kelvo-run: %s\n", message.c_str());
    return kelvo_run::exit_file_error;
}

void warn(const std::string& message) { std::fprintf(stderr, "kelvo-run: %s\n", message.c_str()); }

// The image an argument names inside an archive ("game.zip" or "game.zip:GAME.ROM"); false
// when the argument is a plain file (or folder).
bool archive_argument(const std::string& argument, image_kind kind, archive_image& image) {
    const archive_path split = split_archive_path(argument);
    if (!is_archive_name(split.file)) return false;
    image = read_archive_image(split.file, split.member, kind);
    return true;
}

struct wav_closer {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using wav_file = std::unique_ptr<SNDFILE, wav_closer>;

// A 16-bit PCM mono WAV file at the machine's sound rate.
wav_file open_wav(const std::string& path, std::string& error) {
    SF_INFO info{};
    info.samplerate = sound_rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    wav_file file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) error = path + ": " + sf_strerror(nullptr);
    return file;
}

// Where the debug output ports' text goes: standard output or a file. A write that fails is
// remembered and reported at the end of the run.
class debug_output {
public:
    bool open(const std::string& path, std::string& error) {
        if (!path.empty()) {
            file_.reset(std::fopen(path.c_str(), "wb"));
            if (!file_) {
                error = "Cannot write " + path + ": " + std::strerror(errno);
                return false;
            }
            path_ = path;
        }
        enable_debug_port(&debug_output::write, this);
        return true;
    }
    // Ends an unfinished line on standard output, so that the run's own lines start on their own;
    // false with `error` set when the text could not all be written.
    bool finish(std::string& error) {
        if (!file_ && open_line_) std::fputc('\n', stdout);
        std::FILE* out = file_ ? file_.get() : stdout;
        if (std::fflush(out) != 0 && !failure_) failure_ = errno;
        if (file_ && std::fclose(file_.release()) != 0 && !failure_) failure_ = errno;
        if (!failure_) return true;
        error = "Cannot write " + (path_.empty() ? std::string("the debug output") : path_) + ": " +
                std::strerror(failure_);
        return false;
    }

private:
    static void write(std::string_view text, void* context) {
        auto* self = static_cast<debug_output*>(context);
        std::FILE* out = self->file_ ? self->file_.get() : stdout;
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() && !self->failure_)
            self->failure_ = errno ? errno : EIO;
        self->open_line_ = text.back() != '\n';
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    std::string path_;
    bool open_line_ = false;
    int failure_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    options opt;
    std::string error;
    if (!kelvo_run::parse_options(argc, argv, opt, error)) {
        if (error == "help") {
            std::fputs(kelvo_run::usage_text, stdout);
            std::fputs(kelvo_run::checks_usage_text, stdout);
            std::fputs(kelvo_run::debug_usage_text, stdout);
            return 0;
        }
        std::fprintf(stderr, "kelvo-run: %s\n%s%s%s", error.c_str(), kelvo_run::usage_text,
                     kelvo_run::checks_usage_text, kelvo_run::debug_usage_text);
        return kelvo_run::exit_usage;
    }
    // The adapter starts the machine when the client launches a program.
    if (opt.dap) return kelvo_run::run_dap(opt);
    kelvo_run::debug_run debugging;
    if (!debugging.prepare(opt.debug, opt.checks, error, stderr)) {
        std::fprintf(stderr, "kelvo-run: %s\n", error.c_str());
        return kelvo_run::exit_usage;
    }
    kelvo_run::check_runner checks(opt.checks, opt.frames, !opt.screenshot.empty());
    if (!checks.load_pictures(error)) return fail(error);

    HeadlessHost screen(opt.depth);
    const firmware_result firmware = boot_machine({.firmware = {opt.main_rom, opt.disk_rom},
                                                   .host = &screen,
                                                   .depth = opt.depth,
                                                   .slow = opt.slow,
                                                   .timing = opt.timing});
    if (!firmware.ok) return fail(firmware.error);
    if (!firmware.warning.empty())
        std::fprintf(stderr, "kelvo-run: %s\n", firmware.warning.c_str());
    if (const std::string untypeable = untypeable_text(opt); !untypeable.empty()) {
        std::fprintf(stderr, "kelvo-run: %s\n", untypeable.c_str());
        return kelvo_run::exit_usage;
    }
    TextTyper typer;

    archive_image packed;
    if (!opt.cartridge.empty()) {
        const bool in_archive = archive_argument(opt.cartridge, image_kind::cartridge, packed);
        if (in_archive && !packed.ok) return fail(packed.message);
        const cartridge_load_result loaded =
            in_archive
                ? load_cartridge_bytes(packed.bytes.data(), packed.bytes.size(), opt.mapper,
                                       std::filesystem::path(packed.name).filename().string())
                : load_cartridge_file(opt.cartridge, opt.mapper);
        if (!loaded.ok) return fail(opt.cartridge + ": " + loaded.message);
        std::string line = "cartridge " + cartridge_description();
        if (loaded.type_guessed)
            line += "; the type is a guess: --mapper TYPE chooses another (" +
                    mapper_option_names() + ")";
        // Standard output is the protocol's in --control and --dap.
        std::fprintf(opt.control || opt.dap ? stderr : stdout, "%s\n", line.c_str());
    }
    if (!opt.disk.empty()) {
        // The drive works only with a disk ROM; say so, but still insert the disk.
        if (!disk_rom_present() && firmware.warning.empty())
            std::fprintf(stderr, "kelvo-run: %s\n", firmware.notice.c_str());
        const bool in_archive = archive_argument(opt.disk, image_kind::disk, packed);
        if (in_archive && !packed.ok) return fail(packed.message);
        const disk_result inserted =
            in_archive ? load_disk_image_bytes(packed.bytes.data(), packed.bytes.size())
                       : open_disk(opt.disk);
        if (!inserted.ok) return fail(opt.disk + ": " + inserted.message);
        // A mount that left files out says which, as the desktop does.
        if (!inserted.message.empty()) warn(inserted.message);
    }

    if (opt.control) return kelvo_run::run_control(opt, screen);

    kelvo_run::StateRun states(opt.states);
    bool frames_given = false;
    for (int i = 1; i < argc; ++i) frames_given |= std::string(argv[i]) == "--frames";
    if (!states.start(opt.frames, frames_given, error)) return fail(error);
    if (!states.start_warning().empty()) warn(states.start_warning());
    checks.set_frames(opt.frames);
    debug_output debug;
    if (opt.checks.debug_port && !debug.open(opt.checks.debug_out, error)) return fail(error);
    shown_indices = checks.indices();

    wav_file wav;
    // The samples are made only for a WAV file.
    sound_output = !opt.wav.empty();
    if (!opt.wav.empty()) {
        wav = open_wav(opt.wav, error);
        if (!wav) return fail(error);
        screen.record_sound = true;
    }
    bool wav_failed = false;

    run_ahead_frames = static_cast<uint32_t>(opt.run_ahead);
    emulation_running = 1;
    const int32_t balance_before = cpu_state.cycle_balance;
    uint64_t granted = 0;
    std::atomic<int> frame{0};
    const auto started = std::chrono::steady_clock::now();

    bool states_failed = false;
    // Written by the tick and read by the realtime wait on the main thread.
    std::atomic<bool> until_met = checks.after_frame(0);
    auto one_tick = [&] {
        if (!states.before_frame(frame, error)) {
            states_failed = true;
            emulation_running = 0;
            return;
        }
        set_keys_for_frame(screen, opt, typer, frame);
        draw_frames = opt.checks.render_all || opt.realtime || checks.picture_needed(frame + 1);
        granted += static_cast<uint64_t>(frame_tstates());
        timer_tick();
        if (wav) {
            const std::vector<int16_t> samples = screen.take_sound();
            const auto count = static_cast<sf_count_t>(samples.size());
            if (sf_write_short(wav.get(), samples.data(), count) != count) wav_failed = true;
        }
        ++frame;
        until_met = checks.after_frame(frame);
    };
    auto more = [&] { return frame < opt.frames && emulation_running && !until_met; };

    if (opt.realtime) {
        std::mutex mutex;
        std::condition_variable done;
        TickThread timer;
        timer.start(
            [&] {
                if (!more()) return;
                one_tick();
                // A replay or a loaded state may have changed the timing, and its frame rate.
                timer.set_period(frame_period(machine_timing()));
                if (!more()) {
                    std::lock_guard lock(mutex);
                    done.notify_all();
                }
            },
            frame_period(machine_timing()));
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return !more(); });
        lock.unlock();
        timer.stop();
    } else {
        while (more()) one_tick();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (states_failed) return fail(error);
    if (debugging.stopped()) debugging.print_stop(stdout);
    else if (!emulation_running && frame < opt.frames)
        std::printf("stopped at the breakpoint, pc %04X\n", cpu_state.pc);
    std::string warning;
    if (!states.before_frame(frame, error) || !states.finish(error, warning)) return fail(error);
    if (!warning.empty()) warn(warning);

    checks.finish(frame);
    if (!debug.finish(error)) return fail(error);
    if (!opt.screenshot.empty() && !screen.write_png(opt.screenshot, error)) return fail(error);
    if (!opt.checks.screenshot_raw.empty() &&
        !checks.write_raw_screenshot(opt.checks.screenshot_raw, error))
        return fail(error);
    if (wav) {
        if (wav_failed) return fail(opt.wav + ": " + sf_strerror(wav.get()));
        if (sf_close(wav.release()) != 0)
            return fail(opt.wav + ": the file could not be completed");
    }

    const uint64_t tstates = granted + balance_before - cpu_state.cycle_balance;
    // The machine's own pace is one frame per frame period of its timing.
    const double frame_length = frame_seconds(machine_timing());
    const double realtime_multiple = seconds > 0 ? frame * frame_length / seconds : 0;
    if (debugging.stop_set() && !debugging.stopped())
        checks.set_missed_stop(debugging.timeout_line(frame));
    checks.print_outcome(stdout);
    std::printf("frames %d, T-states %llu, host seconds %.3f, %.1fx real time\n", frame.load(),
                static_cast<unsigned long long>(tstates), seconds, realtime_multiple);
    if (!opt.checks.report.empty() &&
        !checks.write_report(opt.checks.report, {frame, tstates, seconds, frame_length}, error))
        return fail(error);
    return checks.exit_status();
}
