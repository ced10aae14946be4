// The settings file read and written through the opener: a named pipe in its place neither
// hangs the start nor the end, a damaged file is set aside whole as kelvo.conf.bad, and the
// controllers' button maps come back under their names.
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "../pipe_rescue.h"
#include "shell/settings.h"

using namespace kelvo;

// initTestCase points XDG_CONFIG_HOME at a temporary directory before any settings path is built.
// cleanup deletes both the settings file and its .bad copy after each test, so every test starts
// with neither.
class SettingsFileTest : public QObject {
    Q_OBJECT

private:
    // This member lives as long as the test object, so the configuration directory outlasts every
    // test.
    QTemporaryDir config;

private slots:
    void initTestCase() {
        QVERIFY(config.isValid());
        // This must happen before settings_folder() is first called. encodeName converts the path
        // to the local file-name encoding that the environment variable expects.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        QVERIFY(QDir().mkpath(settings_folder()));
    }
    void cleanup() {
        QFile::remove(settings_file());
        QFile::remove(settings_file() + ".bad");
    }

    void namedPipeInPlaceOfTheFileIsNeitherReadNorWritten() {
        const QByteArray pipe = QFile::encodeName(settings_file());
        // The FIFO takes the settings file's own name. The call must return 0, meaning it was
        // created.
        QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
        kelvo::testing::pipe_rescue rescue(pipe.toStdString());
        QString problem;
        const kept_settings read = read_settings(problem);
        QString write_problem;
        const bool written = write_settings(read, write_problem);
        // The failure message treats a true result from finish() as the pipe having blocked a read
        // or a write.
        QVERIFY2(!rescue.finish(), "the settings file's named pipe blocked the program");
        QVERIFY2(problem.contains(settings_file()) && problem.contains("not a regular file") &&
                     problem.contains("defaults"),
                 qPrintable(problem));
        QCOMPARE(read.bright, kept_settings{}.bright);
        // A pipe is reported and skipped, not renamed aside as a damaged file would be.
        QVERIFY(!QFile::exists(settings_file() + ".bad"));
        QVERIFY(!written);
        QVERIFY2(write_problem.contains(settings_file()), qPrintable(write_problem));
        struct stat info {};
        // The pipe is still a FIFO after the failed write, so nothing replaced it.
        QVERIFY(stat(pipe.constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    }

    void damagedFileIsSetAsideWhole() {
        // The explicit length keeps the leading NUL byte in the array. The data holds a readable
        // bright=7, yet the whole file is rejected and bright keeps its default.
        const QByteArray damaged("\x00\xFF\x13[[[\x01=\n\xFE[video]\nbright=7\n", 26);
        {
            QFile file(settings_file());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(damaged), qint64{damaged.size()});
        }
        QString problem;
        const kept_settings read = read_settings(problem);
        QVERIFY2(problem.contains(settings_file() + ".bad"), qPrintable(problem));
        QCOMPARE(read.bright, kept_settings{}.bright);
        QFile aside(settings_file() + ".bad");
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The set-aside copy matches the damaged bytes exactly.
        QCOMPARE(aside.readAll(), damaged);
        // A good file takes its place.
        QString write_problem;
        // Writing the defaults back creates a fresh file, and reading it again reports no problem.
        QVERIFY2(write_settings(read, write_problem), qPrintable(write_problem));
        QString again;
        read_settings(again);
        QVERIFY2(again.isEmpty(), qPrintable(again));
    }

    // Names containing spaces, a slash, '=', ';' and double quotes must come back as the same keys
    // with the same maps.
    void buttonMapsAreKeptPerControllerName() {
        kept_settings kept;
        // Names as controllers give them: spaces, and the INI file's own marks.
        kept.button_maps = {{"Xbox 360 Controller", "START=F2 A=SPACE"},
                            {"8BitDo/Pro=2; \"Plus\"", "BACK=ESC"}};
        QString problem;
        QVERIFY2(write_settings(kept, problem), qPrintable(problem));
        const kept_settings read = read_settings(problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(read.button_maps, kept.button_maps);
    }
};

QTEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
