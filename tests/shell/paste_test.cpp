// Edit > Paste: the clipboard's text typed into the machine, into a cartridge of our own that
// logs every character the BIOS delivers (keyecho.asm), on C-BIOS.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QStatusBar>
#include <QtTest>

#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/shell.h"
#include "shell_test_support.h"
#include "video/video.h"

using namespace kelvo;
using namespace kelvo::testing;

class PasteTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Tmain_window> window;

    // The cartridge's log, read under a hold so that the tick does not write it meanwhile.
    static QByteArray key_log() {
        pause_emulation();
        const QByteArray log(reinterpret_cast<const char*>(ram + 0xE001), ram[0xE000]);
        resume_emulation();
        return log;
    }

    static bool banner_shown() {
        pause_emulation();
        const QByteArray screen(reinterpret_cast<const char*>(vdp.vram), sizeof(vdp.vram));
        resume_emulation();
        return screen.contains("KEYECHO>");
    }

private slots:
    void cleanup() { window.reset(); }

    void pasted_lines_reach_the_program() {
        reset_machine();
        window = std::make_unique<Tmain_window>();
        QVERIFY(window->started());
        window->show();
        resume_emulation();
        QVERIFY(window->insert_cartridge(KELVO_Z80_DIR "/keyecho.rom"));
        // The firmware's logo, then the cartridge's banner.
        QTRY_VERIFY_WITH_TIMEOUT(banner_shown(), 30000);

        QGuiApplication::clipboard()->setText("Hi, you!\r\nA=1;b:2\n");
        window->Paste1->trigger();
        QCOMPARE(window->StatusBar1->currentMessage(), QString("Typing 18 characters"));
        // Pasted at once: C-BIOS scans no keys in its first 256 interrupts, and the text waits
        // for the scans instead of being typed into none.
        QTRY_COMPARE_WITH_TIMEOUT(key_log(), QByteArray("Hi, you!\rA=1;b:2\r"), 10000);

        // A character the MSX has no key for: nothing of the text is typed.
        QGuiApplication::clipboard()->setText("more\xe2\x82\xac");
        window->Paste1->trigger();
        QCOMPARE(window->StatusBar1->currentMessage(),
                 QString("Cannot paste: the MSX has no key for '\u20ac'"));
        QTest::qWait(500);
        QCOMPARE(key_log(), QByteArray("Hi, you!\rA=1;b:2\r"));
    }
};

QTEST_MAIN(PasteTest)
#include "paste_test.moc"
