// The keyboard configuration dialog, driven offscreen as the user would drive it.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/keyboard_device.h"
#include "shell/keyboard_window.h"
#include "shell_test_support.h"
#include "z80/z80.h"

using namespace kelvo;
using kelvo::testing::when_modal_dialog_opens;

namespace {

// Each machine key code is its row in the high nibble and its bit in the low nibble. For example
// 0x26 is row 2 with mask 1 << 6 = 0x40, the row and mask the tests expect a binding to A to
// produce.
constexpr uint8_t key_a = 0x26;       // row 2 bit 6
constexpr uint8_t key_b = 0x27;       // row 2 bit 7
constexpr uint8_t key_return = 0x77;  // row 7 bit 7
constexpr uint8_t key_shift = 0x60;   // row 6 bit 0

// Every pixel of the picture that shows `code`.
QList<QPoint> pixels_of(const TKeyboard& dialog, uint8_t code) {
    QList<QPoint> points;
    for (int y = 0; y < keyboard_picture_height; ++y)
        for (int x = 0; x < keyboard_picture_width; ++x)
            if (dialog.hit(x, y) == code) points.append({x, y});
    return points;
}

QPoint centre_of(const TKeyboard& dialog, uint8_t code) {
    const QList<QPoint> points = pixels_of(dialog, code);
    // Takes the middle entry of the row-major list, which falls inside the key. Returns (-1, -1)
    // when no pixel shows the code.
    return points.isEmpty() ? QPoint(-1, -1) : points[points.size() / 2];
}

// Compares the shown picture with the clean one over the key's pixels only; a code with no pixels
// counts as untouched.
bool untouched(const TKeyboard& dialog, uint8_t code) {
    for (const QPoint& p : pixels_of(dialog, code))
        if (dialog.shown_picture().pixel(p) != dialog.clean_picture().pixel(p)) return false;
    return true;
}

// Samples only the key's middle pixel. The selection tint must leave it with no blue and with
// equal red and green.
bool tinted_yellow(const TKeyboard& dialog, uint8_t code) {
    const QPoint p = centre_of(dialog, code);
    const QRgb c = dialog.shown_picture().pixel(p);
    return qBlue(c) == 0 && qRed(c) == qGreen(c);
}

}  // namespace

class KeyboardWindowTest : public QObject {
    Q_OBJECT

private:
    // Created in init and deleted in cleanup, so every test starts with a new dialog.
    TKeyboard* dialog = nullptr;
    // Sets the host key in the dialog's device, then runs the timer handler once by hand. Each
    // call is therefore one poll, and the tests count polls through it.
    void press_host_key(uint8_t dik, bool down) {
        dialog->device().set_key(dik, down);
        dialog->Timer1Timer();
    }

private slots:
    void init() {
        // init runs before every test. It boots on the C-BIOS MSX1 main ROM at that path, so the
        // live tables exist before the dialog copies them.
        QVERIFY(boot_machine({.firmware = {"/usr/share/cbios/cbios_main_msx1.rom", ""}}).ok);
        dialog = new TKeyboard;
        dialog->show();
        QCOMPARE(dialog->mode(), TKeyboard::Mode::wait_click);
    }
    void cleanup() {
        delete dialog;
        dialog = nullptr;
    }

    // The click selects A and tints it. F12 binds to A's row 2 and mask 0x40 in the working copy,
    // and the selection ends.
    void clickThenHostKeyAssignsAndOkApplies() {
        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        QCOMPARE(dialog->mode(), TKeyboard::Mode::wait_host_key);
        QCOMPARE(dialog->message->text(), QString("Use your keyboard to select a new key"));
        QVERIFY(tinted_yellow(*dialog, key_a));
        press_host_key(DIK_F12, true);
        QCOMPARE(dialog->working().rows[DIK_F12], uint8_t{2});
        QCOMPARE(dialog->working().masks[DIK_F12], uint8_t{0x40});
        QCOMPARE(dialog->mode(), TKeyboard::Mode::wait_click);
        QVERIFY(untouched(*dialog, key_a));
        // The live dik_mask table stays unchanged until OK applies the working copy.
        QCOMPARE(dik_mask[DIK_F12], uint8_t{0});  // nothing applied yet
        dialog->ok_buttonClick();
        QCOMPARE(dik_row[DIK_F12], uint8_t{2});
        QCOMPARE(dik_mask[DIK_F12], uint8_t{0x40});
    }

    // Cancel leaves the live tables unchanged and hides the dialog.
    void cancelForgets() {
        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        press_host_key(DIK_F12, true);
        dialog->cancel_buttonClick();
        QCOMPARE(dik_mask[DIK_F12], uint8_t{0});
        QVERIFY(!dialog->isVisible());
    }

    void okKeepsItsChoiceWhenHidingTakesTheActivation() {
        // The window system takes the activation away while the dialog hides, as X11 does.
        struct deactivate_on_hide : QObject {
            // Returning false lets the Hide event carry on to the dialog after the deactivation
            // has run.
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::Hide)
                    static_cast<TKeyboard*>(watched)->FormDeactivate();
                return false;
            }
        } deactivate;
        // The dialog is hidden before exec shows it again, so that each exec's own Hide triggers
        // the filter.
        dialog->hide();
        dialog->installEventFilter(&deactivate);
        // Ok must still return Accepted even though hiding the dialog deactivates it during the
        // close.
        for (const bool ok : {true, false}) {
            when_modal_dialog_opens([this, ok](QWidget*) {
                if (ok) dialog->ok_buttonClick();
                else dialog->cancel_buttonClick();
            });
            const int result = dialog->exec();
            QVERIFY2(result == (ok ? QDialog::Accepted : QDialog::Rejected), ok ? "Ok" : "Cancel");
        }
        // Losing the activation to another window while shown still cancels.
        when_modal_dialog_opens([this](QWidget*) { dialog->FormDeactivate(); });
        QCOMPARE(dialog->exec(), int(QDialog::Rejected));
        dialog->removeEventFilter(&deactivate);
    }

    void escapeCancelsUnlessItIsTheKeyToBind() {
        // Esc as the key to bind: taken, and its press does not close the dialog afterwards.
        const QPoint a = centre_of(*dialog, key_a);
        const uint8_t row_before = dik_row[DIK_ESCAPE], mask_before = dik_mask[DIK_ESCAPE];
        // Starts with Esc up, so the next Esc press is a fresh one.
        press_host_key(DIK_ESCAPE, false);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        press_host_key(DIK_ESCAPE, true);
        QCOMPARE(dialog->working().masks[DIK_ESCAPE], uint8_t{0x40});
        // Eight polls with Esc up take it well past any tap hold; the press that was used for
        // binding must not close the dialog later.
        for (int read = 0; read < 8; ++read) press_host_key(DIK_ESCAPE, false);
        QVERIFY(dialog->isVisible());
        // Otherwise Esc is Cancel: nothing applied.
        press_host_key(DIK_ESCAPE, true);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QCOMPARE(dik_row[DIK_ESCAPE], row_before);
        QCOMPARE(dik_mask[DIK_ESCAPE], mask_before);
    }

    // Clicking the selected key again deselects it and restores the clean picture. Clicking a
    // different key moves the tint to that key.
    void secondClickCancelsAndAnotherKeyMovesTheMark() {
        const QPoint a = centre_of(*dialog, key_a), b = centre_of(*dialog, key_b);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        QCOMPARE(dialog->mode(), TKeyboard::Mode::wait_click);
        QCOMPARE(dialog->shown_picture(), dialog->clean_picture());

        dialog->keyboard_imageMouseDown(a.x(), a.y());
        dialog->keyboard_imageMouseDown(b.x(), b.y());
        QVERIFY(untouched(*dialog, key_a));
        QVERIFY(tinted_yellow(*dialog, key_b));
        // A click outside every key keeps B selected: F12 then takes B.
        dialog->keyboard_imageMouseDown(0, 0);
        press_host_key(DIK_F12, true);
        QCOMPARE(dialog->working().rows[DIK_F12], uint8_t{2});
        QCOMPARE(dialog->working().masks[DIK_F12], uint8_t{0x80});
    }

    void heldHostKeysDarkenTheirMsxKeys() {
        const QList<QPoint> shift = pixels_of(*dialog, key_shift);
        // More than 100 pixels shows that the picture really draws the key, so the darkening check
        // below covers both SHIFT keys.
        QVERIFY(shift.size() > 100);
        press_host_key(DIK_RSHIFT, true);
        // Both SHIFT keys of the picture share the code, so both darken.
        int darkened = 0;
        for (const QPoint& p : shift)
            darkened += dialog->shown_picture().pixel(p) != dialog->clean_picture().pixel(p);
        QCOMPARE(darkened, int(shift.size()));
        press_host_key(DIK_RSHIFT, false);
        // The device holds a tap for a few reads so that short presses are never lost.
        for (int i = 0; i < 4; ++i) dialog->Timer1Timer();
        QVERIFY(untouched(*dialog, key_shift));
    }

    void advancedViewListsAndMessages() {
        dialog->advanced_buttonClick();
        QCOMPARE(dialog->mode(), TKeyboard::Mode::advanced);
        QCOMPARE(dialog->advanced_button->text(), QString("<< Back"));
        // The advanced view makes the dialog 413 tall; the normal view is 323.
        QCOMPARE(dialog->height(), 413);
        QVERIFY(!dialog->normal_box->isEnabled());

        const QPoint ret = centre_of(*dialog, key_return);
        dialog->keyboard_imageMouseDown(ret.x(), ret.y());
        QCOMPARE(dialog->message->text(), QString("This key does not have extended information"));
        QVERIFY(!dialog->shift_box->isEnabled());

        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        QCOMPARE(dialog->message->text(), QString("Change the key mapping below"));
        QVERIFY(dialog->normal_box->isEnabled());
        // The lists are indexed by character code: A gives 'a' unshifted and 'A' shifted, and
        // entry 0x41 is labelled with its hex value.
        QCOMPARE(dialog->normal_box->currentIndex(), int('a'));
        QCOMPARE(dialog->shift_box->currentIndex(), int('A'));
        QCOMPARE(dialog->normal_box->itemText(0x41), QString("41"));

        dialog->advanced_buttonClick();
        QCOMPARE(dialog->height(), 323);
        QCOMPARE(dialog->mode(), TKeyboard::Mode::wait_click);
    }

    void everythingFitsInTheHostFont() {
        // Heights are the client area's: the normal view ends above the bevel, the advanced
        // view shows the labels and lists whole.
        QVERIFY(dialog->Bevel1->y() >= dialog->height());
        dialog->advanced_buttonClick();
        QVERIFY(dialog->advanced_button->width() >= dialog->advanced_button->sizeHint().width());
        QComboBox* boxes[6] = {dialog->normal_box, dialog->shift_box,     dialog->lgra_box,
                               dialog->rgra_box,   dialog->lgrashift_box, dialog->rgrashift_box};
        // In each box the label sits above it, its bottom is inside the dialog, and the boxes run
        // left to right without overlapping.
        for (int i = 0; i < 6; ++i) {
            QComboBox* box = boxes[i];
            QVERIFY(box->geometry().bottom() < dialog->height());
            QVERIFY(dialog->Label[i]->geometry().bottom() < box->y());
            if (i < 5) QVERIFY(box->geometry().right() < boxes[i + 1]->x());
            // The closed box shows the glyph and both hex digits ("6:" was all of "61").
            QStyleOptionComboBox option;
            option.initFrom(box);
            const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                             QStyle::SC_ComboBoxEditField, box);
            // The edit field must fit the icon, a 4-pixel gap and two hex digits.
            QVERIFY2(field.width() >=
                         box->iconSize().width() + 4 + box->fontMetrics().horizontalAdvance("DD"),
                     qPrintable(box->objectName()));
        }
        dialog->advanced_buttonClick();
        QVERIFY(dialog->advanced_button->width() >= dialog->advanced_button->sizeHint().width());

        // Every legend fits its key; RETURN's two parts join without a seam.
        for (const layout_key& key : keyboard_layout()) {
            const QFontMetrics metrics(legend_font(key));
            const QRect area = legend_area(key);
            for (const QString& line : QString::fromUtf8(key.legend).split('\n'))
                QVERIFY2(metrics.horizontalAdvance(line) <= area.width(), key.legend);
            // Only keys drawn as two rectangles, such as RETURN, have a join to check.
            if (key.rects[1].w == 0) continue;
            const auto& upper = key.rects[0];
            const auto& lower = key.rects[1];
            const QRgb face = dialog->clean_picture().pixel(upper.x + 3, upper.y + 3);
            // Above and below the legend, where the lower part's rim once crossed the face.
            for (int y : {upper.y + 2, upper.y + 4, upper.y + upper.h - 6})
                QCOMPARE(dialog->clean_picture().pixel(lower.x + 1, y), face);
        }
    }

    void listsDropDownEightItems() {
        dialog->advanced_buttonClick();
        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        dialog->normal_box->showPopup();
        QAbstractItemView* list = dialog->normal_box->view();
        QTRY_VERIFY(list->isVisible());
        const int row = list->sizeHintForRow(0);
        // The number of whole rows visible is the viewport height divided by the height of one
        // row.
        const int shown = list->viewport()->height() / row;
        dialog->normal_box->hidePopup();
        QCOMPARE(shown, 8);
    }

    void newCharacterReachesWhatTheMachineTypes() {
        dialog->advanced_buttonClick();
        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        // Entry 0 of the lists is the unshifted table, so the A key now types 'q'.
        dialog->list_select(0, 'q');  // Normal table: the A key now gives 'q'
        dialog->ok_buttonClick();

        // Run the key echo cartridge on C-BIOS and type A.
        HeadlessHost screen(32);
        set_host(&screen);
        power_on();
        QVERIFY(load_cartridge_file(KELVO_Z80_DIR "/keyecho.rom").ok);
        emulation_running = 1;
        // These 300 ticks let C-BIOS start and run the cartridge before any key is pressed.
        for (int i = 0; i < 300; ++i) timer_tick();
        for (int phase = 0; phase < 2; ++phase) {
            // A is down for three ticks and then up for three, which is long enough for the
            // machine to scan it.
            screen.set_key(DIK_A, phase == 0);
            for (int i = 0; i < 3; ++i) timer_tick();
        }
        // The cartridge is expected to leave a count of one at 0xE000 and the typed character at
        // 0xE001.
        QCOMPARE(int(ram[0xE000]), 1);
        QCOMPARE(char(ram[0xE001]), 'q');
        // Clears the flag so emulation does not carry into the next test.
        emulation_running = 0;
    }

    void saveAndLoadRoundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath("my.key");
        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        press_host_key(DIK_F12, true);
        QVERIFY(dialog->save_to(path));
        // A full file is 800 bytes: rows from offset 0, masks from 256, and character entries from
        // 512.
        QCOMPARE(QFileInfo(path).size(), qint64(800));

        const key_configuration saved = dialog->working();
        dialog->cancel_buttonClick();
        // Showing the dialog again copies the live tables back into the working copy, which drops
        // the unapplied F12 binding.
        dialog->show();  // working tables back to the live ones
        QCOMPARE(dialog->working().masks[DIK_F12], uint8_t{0});
        QVERIFY(dialog->load_from(path));
        QCOMPARE(std::memcmp(&dialog->working(), &saved, sizeof(saved)), 0);

        // A 512-byte file replaces rows and masks, and keeps the character tables.
        std::vector<uint8_t> half(512, 0);
        half[256 + DIK_A] = 0x01;
        QVERIFY(kelvo::testing::write_file(dir.filePath("half.key"), half));
        QVERIFY(dialog->load_from(dir.filePath("half.key")));
        QCOMPARE(dialog->working().masks[DIK_A], uint8_t{1});
        QCOMPARE(dialog->working().masks[DIK_F12], uint8_t{0});
        QCOMPARE(
            std::memcmp(dialog->working().characters, saved.characters, sizeof(saved.characters)),
            0);
    }

    // Save and Load through their file dialogs; the window is activated again when they close,
    // which must not bring the firmware's character tables back over the edits.
    void fileDialogsKeepTheCharacterEdits() {
        QTemporaryDir dir;
        // An entry's index is row * 8 + bit. For A, 0x26 gives 2 * 8 + 6 = 22.
        const int a_entry = (key_a >> 4) * 8 + (key_a & 7);
        // Delivers ActivationChange straight to the dialog, so its activation handling runs
        // whether or not the platform sends the event.
        auto reactivate = [this] {
            dialog->activateWindow();
            QEvent activation(QEvent::ActivationChange);
            QApplication::sendEvent(dialog, &activation);
        };
        dialog->advanced_buttonClick();
        const QPoint a = centre_of(*dialog, key_a);
        dialog->keyboard_imageMouseDown(a.x(), a.y());
        dialog->list_select(0, 'q');
        const QString saved = dir.filePath("edited.key");
        kelvo::testing::when_modal_dialog_opens([&](QWidget* modal) {
            kelvo::testing::choose_file(qobject_cast<QFileDialog*>(modal), saved);
        });
        // Button4 saves: afterwards the file holds 'q' at offset 512 plus A's entry.
        dialog->Button4->click();
        reactivate();
        QCOMPARE(int(dialog->working().characters[a_entry]), int('q'));
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(int(file.readAll().at(512 + a_entry)), int('q'));

        // Copies the current rows and masks into the new file, so only A's character entry
        // differs.
        std::vector<uint8_t> other(800, 0);
        std::memcpy(other.data(), dialog->working().rows, 256);
        std::memcpy(other.data() + 256, dialog->working().masks, 256);
        other[512 + a_entry] = 'z';
        QVERIFY(kelvo::testing::write_file(dir.filePath("other.key"), other));
        kelvo::testing::when_modal_dialog_opens([&](QWidget* modal) {
            kelvo::testing::choose_file(qobject_cast<QFileDialog*>(modal),
                                        dir.filePath("other.key"));
        });
        // Button5 loads the other file, and the character list follows the loaded 'z'.
        dialog->Button5->click();
        reactivate();
        QVERIFY(dialog->isVisible());
        QCOMPARE(int(dialog->working().characters[a_entry]), int('z'));
        QCOMPARE(dialog->normal_box->currentIndex(), int('z'));
        dialog->ok_buttonClick();
        // OK writes the characters into main_rom at the offset that character_tables() returns.
        QCOMPARE(int(main_rom[*dialog->character_tables() + a_entry]), int('z'));
    }

    void rowsAboveFifteenAreMaskedWhenApplied() {
        QTemporaryDir dir;
        std::vector<uint8_t> bytes(800, 0);
        // Only the low four bits of a row are kept when applied: 0x38 & 0x0F = 0x08.
        bytes[DIK_F12] = 0x38;        // row 56 in the file
        bytes[256 + DIK_F12] = 0x04;  // bit 2
        QVERIFY(kelvo::testing::write_file(dir.filePath("wide.key"), bytes));
        QVERIFY(dialog->load_from(dir.filePath("wide.key")));
        dialog->ok_buttonClick();
        QCOMPARE(dik_row[DIK_F12], uint8_t{0x08});
    }

    void fileErrorsAreReported() {
        // The catcher records every message box shown while it exists.
        kelvo::testing::MessageBoxCatcher catcher;
        QVERIFY(!dialog->save_to("/nonexistent-dir/x.key"));
        QVERIFY(!dialog->load_from("/nonexistent-dir/y.key"));
        // Both failures are reported, each with the application caption and the file's name in the
        // text.
        QCOMPARE(catcher.seen.size(), 2);
        QCOMPARE(catcher.seen[0].caption, QString("Kelvo"));
        QVERIFY(catcher.seen[0].text.contains("x.key"));
        QVERIFY(catcher.seen[1].text.contains("y.key"));
    }
};

QTEST_MAIN(KeyboardWindowTest)
#include "keyboard_window_test.moc"
