// The command line, the pixel format test and start-up failures.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "disk/disk.h"

#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/command_line.h"
#include "shell/shell.h"
#include "shell_test_support.h"

using namespace kelvo;
using namespace kelvo::testing;

// Qt Test runs each private slot as a test case and calls init before every one, so each case
// starts from a freshly reset machine.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void init() { reset_machine(); }
    void command_lines();
    void files_go_by_what_they_are();
    void pixel_formats();
    void refused_display_format_ends_the_start();
    void missing_main_rom_ends_the_start();
    void file_names_keep_their_bytes();
    void a_named_disk_rom_that_cannot_be_used_warns();
    void a_good_start_powers_on_and_leaves_the_machine_stopped();
    void the_machine_starts_once_every_medium_named_is_in();
};

// Table-driven: each row gives the arguments and every field parse_command_line should fill.
// Switches may start with '-', '--' or '/' in any case, and a bare word is a file. For example,
// {"slow"} yields cartridge "slow", while {"/SLOW"} sets slow.
void StartupTest::command_lines() {
    struct row {
        const char* name;
        std::vector<std::string> args;
        bool slow;
        std::string main_rom, disk_rom, cartridge, error;
        // Left empty by default, so rows that name no mapper expect got.mapper to hold no value at
        // all.
        std::optional<mapper_type> mapper = {};
    };
    const row rows[] = {
        // clang-format off
        {"nothing", {}, false, "", "", "", ""},
        {"-slow", {"-slow"}, true, "", "", "", ""},
        {"/SLOW in any case", {"/SLOW"}, true, "", "", "", ""},
        {"-Slow with a cartridge", {"-Slow", "game.rom"}, true, "", "", "game.rom", ""},
        {"slow without a switch character is a file", {"slow"}, false, "", "", "slow", ""},
        {"firmware files",
         {"--main-rom", "m.rom", "--disk-rom=d.rom"},
         false,
         "m.rom",
         "d.rom",
         "",
         ""},
        {"-rom0 from the file associations",
         {"-rom0", "/games/x.rom"},
         false,
         "",
         "",
         "/games/x.rom",
         ""},
        {"an absolute path is not a switch", {"/games/y.rom"}, false, "", "", "/games/y.rom", ""},
        {"an unknown switch is an error", {"-fullscreen", "z.rom"}, false, "", "", "", "unknown option '-fullscreen'"},
        {"an unknown long option is an error", {"z.rom", "--frob"}, false, "", "", "z.rom", "unknown option '--frob'"},
        {"the toolkit's own options pass", {"-platform", "xcb", "-reverse", "z.rom"}, false, "", "", "z.rom", ""},
        {"option without its file",
         {"--main-rom"},
         false,
         "",
         "",
         "",
         "--main-rom needs a file name"},
        {"a mapper type",
         {"--mapper", "ASCII8", "mega.rom"},
         false,
         "",
         "",
         "mega.rom",
         "",
         mapper_type::ascii8},
        {"an unknown mapper type",
         {"--mapper=ascii32", "mega.rom"},
         false,
         "",
         "",
         "",
         "--mapper: unknown type \"ascii32\"; the types are plain, ascii8, ascii16, konami, "
         "konami-scc"},
        {"mapper without its type",
         {"--mapper"},
         false,
         "",
         "",
         "",
         "--mapper needs a type: plain, ascii8, ascii16, konami, konami-scc"},
        // clang-format on
    };
    for (const row& r : rows) {
        // Parsing takes a vector of strings without the program name, unlike the argc/argv
        // overload used for the Latin-1 names.
        const command_line got = parse_command_line(r.args);
        QVERIFY2(got.slow == r.slow, r.name);
        QVERIFY2(got.mapper == r.mapper, r.name);
        QVERIFY2(got.main_rom == r.main_rom, r.name);
        QVERIFY2(got.disk_rom == r.disk_rom, r.name);
        QVERIFY2(got.cartridge == r.cartridge, r.name);
        // Error rows still check the other fields: "z.rom --frob" keeps z.rom as the cartridge,
        // while "-fullscreen z.rom" leaves it empty.
        QVERIFY2(got.error == r.error, r.name);
    }

    // --help and --version, and every form the setup program registers.
    struct form {
        const char* name;
        std::vector<std::string> args;
        bool help, version;
        std::string cartridge, disk, unsupported;
    };
    // Switches such as -tape and -image are not errors. Their files are reported through
    // unsupported with a sentence naming the file, and -preview in front changes nothing.
    const form forms[] = {
        // clang-format off
        {"--help", {"--help"}, true, false, "", "", ""},
        {"--version", {"--version"}, false, true, "", "", ""},
        {"-diskA", {"-diskA", "/d/game.dsk"}, false, false, "", "/d/game.dsk", ""},
        {"-rom0", {"-rom0", "/r/game.rom"}, false, false, "/r/game.rom", "", ""},
        {"-tape", {"-tape", "/t/game.cas"}, false, false, "", "",
         "Cassette tapes are not supported by this machine, so \"/t/game.cas\" was not loaded."},
        {"-image", {"-image", "/m/state.img"}, false, false, "", "",
         "Memory images are not supported by this machine, so \"/m/state.img\" was not loaded."},
        {"-preview -image", {"-preview", "-image", "/m/state.img"}, false, false, "", "",
         "Memory images are not supported by this machine, so \"/m/state.img\" was not loaded."},
        // clang-format on
    };
    for (const form& f : forms) {
        const command_line got = parse_command_line(f.args);
        // Every form here must parse cleanly, so an unsupported medium never sets error.
        QVERIFY2(got.error.empty(), f.name);
        QVERIFY2(got.help == f.help && got.version == f.version, f.name);
        QVERIFY2(got.cartridge == f.cartridge, f.name);
        QVERIFY2(got.disk == f.disk, f.name);
        QVERIFY2(got.unsupported == f.unsupported, f.name);
    }
}

// Checks that bare file names are sorted into cartridge or disk by what the file is rather than by
// their place on the line. A folder counts as a disk, and naming two of one kind is an error.
void StartupTest::files_go_by_what_they_are() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.filePath("games").toStdString();
    // The folder must exist on disk, since the parser looks at the file system to tell a folder
    // from a file.
    QVERIFY(QDir(dir.path()).mkdir("games"));
    // Without a known extension a file of a disk's size is a disk, anything else a cartridge.
    const std::string sized_disk = dir.filePath("floppy").toStdString();
    const std::string bare_cartridge = dir.filePath("game.bin").toStdString();
    QFile disk_file(QString::fromStdString(sized_disk));
    // 737280 bytes is the size the "by size" row below expects the parser to take for a disk,
    // since floppy has no extension.
    QVERIFY(disk_file.open(QIODevice::WriteOnly) && disk_file.resize(737280));
    disk_file.close();
    QFile cartridge_file(QString::fromStdString(bare_cartridge));
    // 16384 bytes is not a disk's size, so game.bin falls to the cartridge.
    QVERIFY(cartridge_file.open(QIODevice::WriteOnly) && cartridge_file.resize(16384));
    cartridge_file.close();

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string cartridge, disk, error;
    } rows[] = {
        // clang-format off
        {"a game and a folder", {"game.rom", folder}, "game.rom", folder, ""},
        {"a folder and a game", {folder, "game.rom"}, "game.rom", folder, ""},
        {"by size", {sized_disk, bare_cartridge}, bare_cartridge, sized_disk, ""},
        {"a switch and a word", {"-diskA", "a.dsk", "game.rom"}, "game.rom", "a.dsk", ""},
        {"two cartridges", {"a.rom", "b.rom"}, "", "",
         "two cartridges given, \"a.rom\" and \"b.rom\"; the machine takes one"},
        {"two disks", {"a.dsk", folder}, "", "",
         "two disks given, \"a.dsk\" and \"" + folder + "\"; the machine takes one"},
        {"a switch and a word of one kind", {"-rom0", "a.rom", bare_cartridge}, "", "",
         "two cartridges given, \"a.rom\" and \"" + bare_cartridge + "\"; the machine takes one"},
        // clang-format on
    };
    for (const auto& r : rows) {
        const command_line got = parse_command_line(r.args);
        // The parser's own error is put in the failure message, so a wrong wording shows what was
        // actually produced.
        QVERIFY2(got.error == r.error, (std::string(r.name) + ": " + got.error).c_str());
        // When an error is expected, cartridge and disk are left unchecked, since the rows give
        // them empty.
        if (!r.error.empty()) continue;
        QVERIFY2(got.cartridge == r.cartridge, r.name);
        QVERIFY2(got.disk == r.disk, r.name);
    }
}

// pixel_format_test returns the accepted depth, 16 or 32, or 0 with a message. The message lists
// the red, green and blue masks as eight upper-case hex digits each, so 0x7C00 is printed as
// 00007C00.
void StartupTest::pixel_formats() {
    struct row {
        const char* name;
        pixel_format format;
        int depth;
        std::string message;
    };
    const row rows[] = {
        {"16-bit 5-6-5", {16, 0xF800, 0x07E0, 0x001F}, 16, ""},
        {"32-bit", {32, 0xFF0000, 0xFF00, 0xFF}, 32, ""},
        {"15-bit 5-5-5",
         {16, 0x7C00, 0x03E0, 0x001F},
         0,
         "Color depth not supported\nR:00007C00 G:000003E0 B:0000001F"},
        {"24-bit packed",
         {24, 0xFF0000, 0xFF00, 0xFF},
         0,
         "Color depth not supported\nR:00FF0000 G:0000FF00 B:000000FF"},
        {"32-bit BGR",
         {32, 0xFF, 0xFF00, 0xFF0000},
         0,
         "Color depth not supported\nR:000000FF G:0000FF00 B:00FF0000"},
    };
    for (const row& r : rows) {
        // A fresh string for each row means accepted formats must leave the message empty, not
        // just the refused ones.
        std::string message;
        QVERIFY2(pixel_format_test(r.format, message) == r.depth, r.name);
        QVERIFY2(message == r.message, r.name);
    }
}

// A display format that pixel_format_test refuses stops the window from starting. The same text is
// shown in exactly one box with caption "Kelvo".
void StartupTest::refused_display_format_ends_the_start() {
    // Catches each message box the window would show, keeping its caption, text and icon in seen,
    // so nothing waits on a user.
    MessageBoxCatcher boxes;
    shell_options options;
    options.display_format = pixel_format{16, 0x7C00, 0x03E0, 0x001F};
    Tmain_window window(options);
    QVERIFY(!window.started());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].caption, QString("Kelvo"));
    QCOMPARE(boxes.seen[0].text,
             QString("Color depth not supported\nR:00007C00 G:000003E0 B:0000001F"));
}

// A main ROM that cannot be read is fatal. The box names the path, and the machine is never
// started.
void StartupTest::missing_main_rom_ends_the_start() {
    MessageBoxCatcher boxes;
    shell_options options;
    options.firmware.main_rom_path = "/nonexistent/kelvo/main.rom";
    Tmain_window window(options);
    QVERIFY(!window.started());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].caption, QString("Kelvo"));
    QVERIFY2(boxes.seen[0].text.contains("/nonexistent/kelvo/main.rom"),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(emulation_running.load(), 0u);
}

// The argc/argv overload must copy argument bytes unchanged: converting through a text encoding
// would mangle \xE9 and \xFC, and the names would no longer open the files.
void StartupTest::file_names_keep_their_bytes() {
    // Latin-1 names, as an older file system holds them: not valid UTF-8.
    char program[] = "kelvo";
    char cartridge[] = "caf\xE9.rom";
    char disk[] = "/tmp/d\xFCsk.dsk";
    char* argv[] = {program, cartridge, disk};
    // argv[0] is the program name and is not taken as a file; the cartridge comes from argv[1].
    const command_line parsed = parse_command_line(3, argv);
    QCOMPARE(parsed.cartridge, std::string("caf\xE9.rom"));
    QCOMPARE(parsed.disk, std::string("/tmp/d\xFCsk.dsk"));
}

// Unlike the main ROM, an unusable disk ROM only warns. The window still starts, with a "Kelvo
// Warning" box of Warning icon quoting the path, and the machine runs without a disk ROM.
void StartupTest::a_named_disk_rom_that_cannot_be_used_warns() {
    MessageBoxCatcher boxes;
    shell_options options;
    options.firmware.disk_rom_path = "/nonexistent/kelvo/disk.rom";
    Tmain_window window(options);
    QVERIFY(window.started());
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].caption, QString("Kelvo Warning"));
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QVERIFY2(boxes.seen[0].text.contains("\"/nonexistent/kelvo/disk.rom\""),
             qPrintable(boxes.seen[0].text));
    QVERIFY(!disk_rom_present());
}

namespace {

// Atomic so the test can read the count whatever thread the window's ticks run on.
std::atomic<int> ticks_called{0};

// Counts each call and then does the normal tick, so the test sees that ticks arrive without
// changing what they do.
void counted_tick() {
    ticks_called.fetch_add(1);
    timer_tick();
}

}  // namespace

void StartupTest::a_good_start_powers_on_and_leaves_the_machine_stopped() {
    MessageBoxCatcher boxes;
    shell_options options;
    options.tick = counted_tick;
    Tmain_window window(options);
    QVERIFY(window.started());
    QVERIFY(boxes.seen.isEmpty());
    // A successful start publishes the window through the main_window global.
    QCOMPARE(main_window, &window);
    QVERIFY(pixel_depth == 16 || pixel_depth == 32);
    // Power-on entered the firmware into slot 0; nothing runs until the entry starts it.
    QCOMPARE(slot_table[0][0].data, main_rom);
    // Ticks come and find the machine stopped.
    const int called = ticks_called.load();
    // Waits up to 60 seconds for at least three ticks beyond those already counted, so ticks have
    // really run before the machine's state is checked.
    QTRY_VERIFY_WITH_TIMEOUT(ticks_called.load() >= called + 3, 60000);
    QCOMPARE(emulation_running.load(), 0u);
    // tick_count still at 0 shows the ticks did no emulation work while the machine was stopped.
    QCOMPARE(timing.tick_count, 0u);
}

// Starting with both a cartridge and a disk must insert both before the machine runs. If it ran
// after the cartridge alone, the watcher would see the running flag rise twice.
void StartupTest::the_machine_starts_once_every_medium_named_is_in() {
    QTemporaryDir dir;
    const QString cartridge = dir.filePath("game.rom");
    const QString disk = dir.filePath("game.dsk");
    QVERIFY(write_file(cartridge, looping_cartridge(16384)));
    // A blank image of exactly disk_image_size bytes, every byte 0xE5.
    QVERIFY(write_file(disk, std::vector<uint8_t>(disk_image_size, 0xE5)));
    shell_options options;
    // idle_tick keeps the window's timer from driving the machine, so only start_with_media
    // changes emulation_running during the loop.
    options.tick = idle_tick;
    Tmain_window window(options);
    QVERIFY(window.started());
    command_line media;
    // encodeName gives the file-system bytes of the path, the same form the command line delivers.
    media.cartridge = QFile::encodeName(cartridge).toStdString();
    media.disk = QFile::encodeName(disk).toStdString();

    // Watched from another thread: the machine must not run between the cartridge and the
    // disk, so the running flag rises once, at the end. The window between them is short, so
    // the start is made many times.
    for (int start = 0; start < 40; ++start) {
        // Each round starts from a cleared pause state, so the next start can raise the running
        // flag again.
        reset_pause_state();
        std::atomic<bool> watching{true};
        std::atomic<int> rises{0};
        // Busy-polls the flag and counts only false-to-true changes. A start that stops and
        // restarts the machine between the media would count two.
        std::thread watcher([&] {
            // Starting from the flag's current value means a machine already running when the
            // watcher starts is not counted as a rise.
            bool was = emulation_running.load() != 0;
            while (watching.load()) {
                const bool now = emulation_running.load() != 0;
                if (now && !was) rises.fetch_add(1);
                was = now;
            }
        });
        window.start_with_media(media);
        QVERIFY(disk_image != nullptr);
        QCOMPARE(emulation_running.load(), 1u);
        // The watcher is stopped and joined before rises is read, so the count is final.
        watching.store(false);
        watcher.join();
        // At most one rise is allowed, not exactly one: the watcher may miss a brief change, but
        // never sees one that did not happen.
        QVERIFY2(rises.load() <= 1,
                 qPrintable(QString("start %1: the machine ran between the media").arg(start)));
    }
}

// QApplication rather than a core application, because the window and its message boxes are
// widgets. qExec runs the slots in declaration order.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
