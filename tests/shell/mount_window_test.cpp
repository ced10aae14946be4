// The mount dialog: "Ok" mounts the chosen directory, warnings keep the dialog and the disk.
#include <QComboBox>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "disk/disk.h"
#include "machine/machine.h"
#include "shell/mount_window.h"
#include "shell/qt_host.h"
#include "shell_test_support.h"

using namespace kelvo;

// Each test builds its own TMount dialog over a fresh QTemporaryDir and then checks the global
// disk_image that the dialog leaves behind. The null check in cancelChangesNothing depends on init
// resetting that state before every slot.
class MountWindowTest : public QObject {
    Q_OBJECT

private:
    // Every byte of the file is 0x42. A failing QVERIFY here returns only from this helper: the
    // test is marked failed, but the calling slot keeps running.
    static void write(const QString& path, int size) {
        QVERIFY(kelvo::testing::write_file(path, std::vector<uint8_t>(size, 0x42)));
    }

private slots:
    // Qt Test calls init before each test slot, so no slot sees a disk mounted by an earlier one.
    void init() { reset_fdc_state(); }

    void okMountsTheDirectory() {
        QTemporaryDir dir;
        write(dir.filePath("game.bas"), 1500);
        TMount dialog;
        dialog.set_current_directory(dir.path());
        // The dialog reports its directory in absolute form, so the comparison goes through
        // QDir::absolutePath.
        QCOMPARE(dialog.current_directory(), QDir(dir.path()).absolutePath());
        dialog.show();
        // Button1Click is the "Ok" path, which mounts the directory and accepts the dialog.
        dialog.Button1Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(disk_image != nullptr);
        // The root directory's first entry is the file, upper-cased.
        const mount_geometry g = read_mount_geometry(disk_image);
        // The 11 bytes are the 8.3 short name with no dot. For example, "game.bas" becomes "GAME"
        // padded with spaces to 8, followed by "BAS".
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(disk_image + g.root_offset), 11),
                 QByteArray("GAME    BAS"));
    }

    // Before the first show, no QFileSystemModel child exists. The loop runs twice to prove that a
    // second show builds the models again after cancel has removed them.
    void foldersAreWatchedOnlyWhileShown() {
        QTemporaryDir dir;
        write(dir.filePath("game.bas"), 10);
        TMount dialog;
        dialog.set_current_directory(dir.path());
        QVERIFY(dialog.findChildren<QFileSystemModel*>().isEmpty());
        for (int shown = 0; shown < 2; ++shown) {
            dialog.show();
            QVERIFY(!dialog.findChildren<QFileSystemModel*>().isEmpty());
            auto* tree = qobject_cast<QFileSystemModel*>(dialog.dirlist->model());
            QVERIFY(tree != nullptr);
            QCOMPARE(tree->filePath(dialog.dirlist->currentIndex()),
                     QDir(dir.path()).absolutePath());
            auto* files = qobject_cast<QFileSystemModel*>(dialog.filelist->model());
            // QFileSystemModel fills its rows in the background, so the count is polled until the
            // one file, game.bas, appears.
            QTRY_COMPARE(files->rowCount(dialog.filelist->rootIndex()), 1);
            dialog.Button2Click();
            QVERIFY2(dialog.findChildren<QFileSystemModel*>().isEmpty(), "still watching folders");
        }
    }

    void warningsKeepTheDialogAndTheDisk() {
        QTemporaryDir good, crowded;
        write(good.filePath("a.txt"), 10);
        // These are enough one-byte files that "Ok" answers with the "too many files" warning
        // instead of mounting.
        for (int i = 0; i < 113; ++i) write(crowded.filePath(QString("f%1.txt").arg(i)), 1);
        TMount dialog;
        dialog.set_current_directory(good.path());
        dialog.show();
        dialog.Button1Click();
        // The pointer is kept so that the final check can confirm the warning left the same image
        // mounted.
        const uint8_t* mounted = disk_image;
        QVERIFY(mounted != nullptr);

        // The first "Ok" accepted and hid the dialog, so it is shown again before the second
        // attempt.
        dialog.show();
        dialog.set_current_directory(crowded.path());
        // The catcher is created before the click, so its 10 ms poll is already running when the
        // warning opens, and it answers the warning with OK.
        kelvo::testing::MessageBoxCatcher catcher;
        dialog.Button1Click();
        QTRY_COMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen[0].caption, QString("Kelvo Warning"));
        QVERIFY(catcher.seen[0].text.startsWith("Directory has too many files.\n"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(disk_image, mounted);
    }

    // Cancelling rejects the dialog, and disk_image stays null as init left it.
    void cancelChangesNothing() {
        QTemporaryDir dir;
        write(dir.filePath("x.bin"), 5);
        TMount dialog;
        dialog.set_current_directory(dir.path());
        dialog.show();
        dialog.Button2Click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(disk_image == nullptr);
    }

    // A drive whose medium is missing: the warning, the drive box back on the chosen
    // directory's drive, and the dialog still mounts.
    void driveWithoutMediaWarnsAndGoesOn() {
        QTemporaryDir dir;
        write(dir.filePath("a.txt"), 10);
        TMount dialog;
        dialog.set_current_directory(dir.path());
        dialog.show();
        const int before = dialog.drivebox->currentIndex();
        // The item's label and its data differ, and the data names a path that does not exist.
        dialog.drivebox->addItem("/media/floppy", "/nonexistent/media/floppy");
        kelvo::testing::MessageBoxCatcher catcher;
        dialog.drivebox->setCurrentIndex(dialog.drivebox->count() - 1);
        QTRY_COMPARE(catcher.seen.size(), 1);
        QCOMPARE(catcher.seen[0].caption, QString("Kelvo Warning"));
        QCOMPARE(catcher.seen[0].text, QString("No media in drive."));
        QCOMPARE(catcher.seen[0].icon, QMessageBox::Warning);
        // After the warning, the drive box is back on the drive it showed before the bad choice.
        QCOMPARE(dialog.drivebox->currentIndex(), before);
        QCOMPARE(dialog.current_directory(), QDir(dir.path()).absolutePath());
        QVERIFY(dialog.isVisible());
        dialog.Button1Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(disk_image != nullptr);
    }
};

// QTEST_MAIN creates the application and runs every private slot in declaration order.
QTEST_MAIN(MountWindowTest)
#include "mount_window_test.moc"
