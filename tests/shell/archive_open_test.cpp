// Cartridges and disk images opened from archives in the desktop program: one image loads, the
// user picks one of several, a bad archive or entry leaves the cartridge and disk in use.
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstring>
#include <span>

#include "disk/disk.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/archive_window.h"
#include "shell/command_line.h"
#include "shell/shell.h"
#include "shell_test_support.h"
#include "test_archives.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

// Builds a full image of disk_image_size bytes, every byte `fill`, so each test can tell which
// image is loaded by its fill value alone.
std::vector<uint8_t> disk_with(uint8_t fill) { return std::vector<uint8_t>(disk_image_size, fill); }

// False when no image is loaded; otherwise only the first and last byte are compared, which is
// enough because every image here is one value throughout and each test uses a different fill
// (0x11, 0x22, 0x44 and so on).
bool disk_holds(uint8_t fill) {
    return disk_image && disk_image[0] == fill && disk_image[disk_image_size - 1] == fill;
}

// Answers the next modal dialog: the archive choice gets the row `row` taken (-1: cancelled);
// a file dialog gets `file`. What the choice offered lands in `offered`.
void answer_dialogs(int row, QStringList* offered, const QString& file = {}) {
    // When the file dialog opens first, the handler picks `file` and arms itself again without a
    // file, so the archive choice that follows the pick is answered too; any other dialog that is
    // not a TArchiveChoice is rejected.
    when_modal_dialog_opens([=](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            choose_file(dialog, file);
            answer_dialogs(row, offered);
            return;
        }
        auto* choice = qobject_cast<TArchiveChoice*>(modal);
        if (!choice) return static_cast<QDialog*>(modal)->reject();
        // Every listed entry is collected before the choice is made, so the test can compare what
        // was offered even when the choice is cancelled.
        for (int i = 0; i < choice->FileList->count(); ++i)
            offered->append(choice->FileList->item(i)->text());
        // Any negative row presses Cancel, so no image is taken.
        if (row < 0) return choice->CancelButton->click();
        choice->FileList->setCurrentRow(row);
        choice->OKButton->click();
    });
}

}  // namespace

class ArchiveOpenTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { window.reset(); }
    void one_image_loads_and_several_are_offered();
    void bad_archives_and_entries_keep_what_is_in_use();
    void drops_and_the_disk_menu_take_archives();
    void command_line_archives();
    void entries_are_named_and_a_drive_without_disk_rom_says_so();

private:
    QString zip(const char* name, const std::vector<archive_file>& files);
    std::unique_ptr<Tmain_window> window;
    QTemporaryDir dir;
};

// Each test starts from a reset machine and a started, shown window with emulation resumed,
// because the tests check that emulation_running is back at 1 after each load.
void ArchiveOpenTest::init() {
    reset_machine();
    QVERIFY(dir.isValid());
    window = std::make_unique<Tmain_window>();
    QVERIFY(window->started());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    resume_emulation();
}

// The archive is written into the temporary directory; a failed write only warns, so the load that
// follows fails on the missing file and the test's own checks report it.
QString ArchiveOpenTest::zip(const char* name, const std::vector<archive_file>& files) {
    const QString path = dir.filePath(name);
    if (!write_zip(path.toStdString(), files)) qWarning("cannot write %s", name);
    return path;
}

void ArchiveOpenTest::one_image_loads_and_several_are_offered() {
    const QString one =
        zip("one.zip", {{"README.TXT", {1, 2, 3}}, {"games/GAME.ROM", looping_cartridge(16384)}});
    const QString two = zip("two.zip", {{"A.ROM", looping_cartridge(8192)},
                                        {"B.ROM", looping_cartridge(32768)},
                                        {"BOOT.DSK", disk_with(0x11)}});
    struct row {
        const char* name;
        QString archive;
        // -2 is never handed to answer_dialogs: it means no handler is armed at all.
        int pick;  // the row taken in the choice; -1 cancels it; -2: no choice is asked for
        QStringList offered;
        size_t size_after;
    };
    const row rows[] = {
        // clang-format off
        {"the only cartridge loads without asking", one, -2, {}, 16384},
        {"several: the cartridges are offered, the second taken", two, 1, {"A.ROM", "B.ROM"}, 32768},
        {"several: cancelled, the cartridge stays", two, -1, {"A.ROM", "B.ROM"}, 32768},
        {"several: the first taken", two, 0, {"A.ROM", "B.ROM"}, 8192},
        // clang-format on
    };
    // All rows run against the same window in order, so the cancelled row finds the 32768-byte
    // cartridge from the row before still in place, and the last row replaces it with the
    // 8192-byte one.
    for (const row& r : rows) {
        QStringList offered;
        MessageBoxCatcher boxes;
        // Only rows that expect a choice arm a handler; for a single cartridge the archive is
        // loaded without any dialog.
        if (r.pick > -2) answer_dialogs(r.pick, &offered);
        const bool loaded = window->insert_cartridge(r.archive);
        // The load reports success unless the choice was cancelled; a cancel returns false yet
        // leaves the earlier cartridge (32768) loaded.
        QVERIFY2(loaded == (r.pick != -1), r.name);
        QVERIFY2(offered == r.offered, r.name);
        QVERIFY2(cartridge_size() == r.size_after, r.name);
        QVERIFY2(boxes.seen.isEmpty(), r.name);
        // A load stops the emulation while it works, and it must be running again (count 1)
        // afterwards.
        QCOMPARE(emulation_running.load(), 1u);
    }
}

// A good cartridge (16384 bytes) and a good disk (fill 0x22) are loaded first; every failing row
// below must leave both of them in use.
void ArchiveOpenTest::bad_archives_and_entries_keep_what_is_in_use() {
    QVERIFY(window->insert_cartridge(zip("good.zip", {{"GOOD.ROM", looping_cartridge(16384)}})));
    QVERIFY(window->insert_disk(zip("disk.zip", {{"GOOD.DSK", disk_with(0x22)}})));
    const QString garbage = dir.filePath("garbage.zip");
    // 4000 bytes of 'x' are not a zip archive at all, which gives the damaged-archive row.
    QVERIFY(write_file(garbage, std::vector<uint8_t>(4000, 'x')));
    struct row {
        const char* name;
        QString archive;
        bool disk;
        QString starts, contains;
    };
    // The bomb entry gives no bytes and a size of 32 << 20 = 33554432; its load must fail with a
    // message naming the 737280-byte bound.
    const row rows[] = {
        // clang-format off
        {"wrong-size cartridge", zip("bad.zip", {{"BAD.ROM", std::vector<uint8_t>(12000, 0x55)}}),
         false, "Not a valid ROM file", "\"BAD.ROM\" in \"" + dir.filePath("bad.zip") + "\" (12000 bytes)"},
        {"wrong-size disk", zip("short.zip", {{"SHORT.DSK", std::vector<uint8_t>(1000, 0x33)}}),
         true, "Not a valid DSK file", "\"SHORT.DSK\""},
        {"damaged archive", garbage, false, "Cannot read", garbage},
        {"no cartridge inside", zip("text.zip", {{"README.TXT", {1}}}), false, "\"" + dir.filePath("text.zip"),
         "holds no cartridge (.rom)"},
        {"a member that inflates without end", zip("bomb.zip", {{"BOMB.DSK", {}, size_t{32} << 20}}),
         true, "Cannot load \"BOMB.DSK\"", "larger than 737280 bytes"},
        // clang-format on
    };
    for (const row& r : rows) {
        MessageBoxCatcher boxes;
        const bool loaded =
            r.disk ? window->insert_disk(r.archive) : window->insert_cartridge(r.archive);
        QVERIFY2(!loaded, r.name);
        // Each failure shows exactly one message box, and its text must start with the row's
        // `starts` and contain its `contains`.
        QVERIFY2(boxes.seen.size() == 1, r.name);
        const QString text = boxes.seen[0].text;
        QVERIFY2(text.startsWith(r.starts), qPrintable(QString(r.name) + ": " + text));
        QVERIFY2(text.contains(r.contains), qPrintable(QString(r.name) + ": " + text));
        // Both checks confirm that the earlier cartridge and disk survived the failed load.
        QVERIFY2(cartridge_size() == 16384, r.name);
        QVERIFY2(disk_holds(0x22), r.name);
        QCOMPARE(emulation_running.load(), 1u);
    }
}

void ArchiveOpenTest::entries_are_named_and_a_drive_without_disk_rom_says_so() {
    const QString cartridge = zip("pack.zip", {{"games/GAME.ROM", looping_cartridge(16384)}});
    const QString packed_disk = zip("disks.zip", {{"BOOT.DSK", disk_with(0x12)}});
    const QString plain_disk = dir.filePath("plain.dsk");
    QVERIFY(write_file(plain_disk, disk_with(0x13)));
    const QString not_connected =
        "Drive A: is not connected: there is no disk ROM. Start Kelvo with --disk-rom FILE.";
    struct row {
        const char* name;
        QString file;
        bool disk, disk_rom;
        QString status;
    };
    const row rows[] = {
        // clang-format off
        {"cartridge from an archive", cartridge, false, false, "Loaded GAME.ROM (Plain, 16 KB) from pack.zip"},
        {"disk from an archive", packed_disk, true, true, "Loaded BOOT.DSK from disks.zip as drive A:"},
        {"plain disk", plain_disk, true, true, "Loaded " + QDir::toNativeSeparators(plain_disk) + " as drive A:"},
        {"disk from an archive, no disk ROM", packed_disk, true, false, not_connected},
        {"plain disk, no disk ROM", plain_disk, true, false, not_connected},
        // clang-format on
    };
    // Sized as disk_rom so that the span below has the fixed extent that install_disk_rom takes.
    static const std::vector<uint8_t> some_disk_rom(sizeof(disk_rom), 0xC9);
    for (const row& r : rows) {
        // Each row sets the disk ROM itself, because the rows without one expect the not-connected
        // text even though the disk still loads.
        if (r.disk_rom) install_disk_rom(std::span<const uint8_t, sizeof(disk_rom)>(some_disk_rom));
        else reset_disk_rom();
        // Cleared so that each row reads only the status its own load set.
        window->StatusBar1->clearMessage();
        MessageBoxCatcher boxes;
        // Every load here succeeds, including the ones with no disk ROM; only the status text
        // differs.
        QVERIFY2(r.disk ? window->insert_disk(r.file) : window->insert_cartridge(r.file), r.name);
        QVERIFY2(boxes.seen.isEmpty(), r.name);
        const QString said = window->StatusBar1->currentMessage();
        QVERIFY2(said == r.status, qPrintable(QString(r.name) + ": " + said));
    }
    // The title uses the entry name without its "games/" folder, taken from the only cartridge
    // row.
    QCOMPARE(window->windowTitle(), QString("Kelvo - GAME.ROM"));
    reset_disk_rom();
}

void ArchiveOpenTest::drops_and_the_disk_menu_take_archives() {
    const QString gz = dir.filePath("boot.dsk.gz");
    QVERIFY(write_gz(gz.toStdString(), {"", disk_with(0x44)}));
    const QString both =
        zip("both.zip", {{"GAME.ROM", looping_cartridge(8192)}, {"GAME.DSK", disk_with(0x55)}});

    // Sends a drag-enter and then a drop to the window, and returns whether the drag-enter was
    // accepted.
    auto drop = [&](const QString& file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &event);
        return enter.isAccepted();
    };
    // A .gz holds one image, so dropping it loads the disk directly without offering a choice.
    QVERIFY(drop(gz));
    QVERIFY(disk_holds(0x44));

    // A dropped archive offers every image, whatever its kind.
    QStringList offered;
    // Row 1 is GAME.DSK, so only the disk loads and no cartridge is inserted (size 0).
    answer_dialogs(1, &offered);
    QVERIFY(drop(both));
    QCOMPARE(offered, (QStringList{"GAME.ROM", "GAME.DSK"}));
    QVERIFY(disk_holds(0x55));
    QCOMPARE(cartridge_size(), size_t{0});

    // The disk menu lists archives beside disk images and offers only the disks inside.
    offered.clear();
    QStringList filters;
    when_modal_dialog_opens([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) filters = dialog->nameFilters();
    });
    // The file dialog is given disks.zip; the choice lists only the two .DSK entries and row 0
    // takes ONE.DSK (fill 0x66).
    answer_dialogs(0, &offered,
                   zip("disks.zip", {{"ONE.DSK", disk_with(0x66)},
                                     {"TWO.DSK", disk_with(0x77)},
                                     {"GAME.ROM", looping_cartridge(8192)}}));
    window->LoadDiskImage1->trigger();
    QCOMPARE(filters, (QStringList{"Disk Image (*.dsk)", "Archive (*.zip *.gz)"}));
    QCOMPARE(offered, (QStringList{"ONE.DSK", "TWO.DSK"}));
    QVERIFY(disk_holds(0x66));
    QCOMPARE(emulation_running.load(), 1u);
}

// A lone archive argument goes to `archive`, whatever the case of its extension; after -rom0 or
// -diskA it is taken as the cartridge or the disk, and plain .rom and .dsk files go straight to
// their slots.
void ArchiveOpenTest::command_line_archives() {
    const struct {
        std::vector<std::string> args;
        std::string cartridge, disk, archive;
    } rows[] = {
        {{"game.zip"}, "", "", "game.zip"},
        {{"Game.DSK.GZ"}, "", "", "Game.DSK.GZ"},
        {{"-rom0", "game.zip"}, "game.zip", "", ""},
        {{"-diskA", "disks.zip"}, "", "disks.zip", ""},
        {{"game.rom", "disk.dsk"}, "game.rom", "disk.dsk", ""},
    };
    for (const auto& r : rows) {
        const command_line got = parse_command_line(r.args);
        QCOMPARE(got.cartridge, r.cartridge);
        QCOMPARE(got.disk, r.disk);
        QCOMPARE(got.archive, r.archive);
    }
}

QTEST_MAIN(ArchiveOpenTest)
#include "archive_open_test.moc"
