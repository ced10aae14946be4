// The video settings dialog's handlers and their effect on the settings, and the About window.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

#include "machine/machine.h"
#include "shell/shell.h"
#include "shell_test_support.h"

using namespace kelvo;
using namespace kelvo::testing;

namespace {

using odd_flags = OddRows;
// Short names for the four OddRows states that the tables and checks use.
constexpr OddRows drawn = OddRows::drawn, requested = OddRows::blank_requested,
                  pending = OddRows::blank_pending, skipped = OddRows::skipped;

// Reads the shared odd_rows state the video handlers write.
odd_flags flags() { return odd_rows.load(); }

void set_flags(odd_flags f) { odd_rows = f; }

// Indexes the names by the enum's integer value, so their order must follow OddRows; used only in
// failure messages.
QString describe(odd_flags f) {
    const char* names[] = {"drawn", "blank requested", "blank pending", "skipped"};
    return names[static_cast<int>(f)];
}

}  // namespace

// Each test gets its own main window from init, which cleanup drops, so no dialog state carries
// over through the window.
class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { window.reset(); }
    void video_is_one_modeless_window_beside_the_running_machine();
    void first_show_after_slow_runs_the_change_handlers();
    void first_show_at_the_defaults_changes_nothing();
    void intensity_slider();
    void bright_slider();
    void tv_border_check_box();
    void about_window();

private:
    TScanline* open_video();
    void hold_frames();
    std::unique_ptr<Tmain_window> window;
};

// Built without options, so the window uses its default tick and settings handling; the machine is
// reset first and left running.
void DialogsTest::init() {
    reset_machine();
    window = std::make_unique<Tmain_window>();
    QVERIFY(window->started());
    window->show();
    resume_emulation();
}

// The handlers' writes are checked as they leave them: no frame may step the odd rows on
// meanwhile. The dialog's own pause around its creation leaves this one in place.
void DialogsTest::hold_frames() { pause_emulation(); }

// Scanlines1 shows the dialog; Scanline is the shared pointer to it, so reopening returns the same
// form.
TScanline* DialogsTest::open_video() {
    window->Scanlines1->trigger();
    return Scanline;
}

void DialogsTest::video_is_one_modeless_window_beside_the_running_machine() {
    // Null before the first open, since the dialog only exists once Scanlines1 has been triggered.
    QVERIFY(Scanline == nullptr);
    TScanline* first = open_video();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), QString("Video Settings"));
    QCOMPARE(first->size(), QSize(233, 266));
    QVERIFY(!first->isModal());
    QCOMPARE(emulation_running.load(), 1u);

    // Button1 hides the form; the next open shows the same object again.
    first->Button1->click();
    QVERIFY(!first->isVisible());
    QCOMPARE(open_video(), first);
    QVERIFY(first->isVisible());
    // The window's close box hides it as well; the next "Video" shows the same form.
    first->close();
    QVERIFY(!first->isVisible());
    QCOMPARE(open_video(), first);
}

void DialogsTest::first_show_after_slow_runs_the_change_handlers() {
    hold_frames();
    apply_slow_setting();
    // Two frames later the request has become skipping.
    set_flags(skipped);
    TScanline* dialog = open_video();
    QCOMPARE(dialog->intensity_slider->value(), 0);
    QCOMPARE(dialog->percent->text(), QString("0%"));
    QVERIFY(!dialog->enable_tvborder->isChecked());
    QCOMPARE(tv_border.load(), 0u);
    QCOMPARE(scanline_intensity.load(), 0u);
    // Clearing the border at intensity 0 turns skipped into requested, one repaint of the odd
    // rows.
    QVERIFY2(flags() == requested, qPrintable(describe(flags())));
}

void DialogsTest::first_show_at_the_defaults_changes_nothing() {
    hold_frames();
    set_flags(pending);
    TScanline* dialog = open_video();
    // The default intensity 64 of a 128 maximum shows as 50%.
    QCOMPARE(dialog->percent->text(), QString("50%"));
    QCOMPARE(dialog->intensity_slider->value(), 64);
    QCOMPARE(dialog->bright_slider->value(), 100);
    QVERIFY(dialog->enable_tvborder->isChecked());
    QVERIFY2(flags() == pending, qPrintable(describe(flags())));
}

void DialogsTest::intensity_slider() {
    hold_frames();
    TScanline* dialog = open_video();
    struct row {
        int position;
        const char* label;
        odd_flags after;
    };
    // Labels are the position times 100 over 128, rounded down: 100 gives 78.125, so 78%, and 1
    // gives 0%. Moving to 0 requests one repaint of the odd rows; any other position leaves them
    // drawn.
    const row rows[] = {
        // clang-format off
        {0, "0%", requested},    {1, "0%", drawn},     {64, "50%", drawn},
        {100, "78%", drawn}, {128, "100%", drawn}, {0, "0%", requested},
        // clang-format on
    };
    for (const row& r : rows) {
        // Set to pending before each step so that the state left afterwards comes from that step's
        // handler alone.
        set_flags(pending);
        dialog->intensity_slider->setValue(r.position);
        const QString name = QString("position %1").arg(r.position);
        QVERIFY2(dialog->percent->text() == r.label, qPrintable(name));
        QVERIFY2(scanline_intensity.load() == uint32_t(r.position), qPrintable(name));
        QVERIFY2(flags() == r.after, qPrintable(name + ": " + describe(flags())));
    }
    QCOMPARE(dialog->intensity_slider->maximum(), 128);
    // A click in the trough moves the slider; the caption keeps one space before the value.
    dialog->intensity_slider->setValue(64);
    // A click near the right end of the trough, 24 pixels in from it, 8 pixels down.
    QTest::mouseClick(dialog->intensity_slider, Qt::LeftButton, {},
                      QPoint(dialog->intensity_slider->width() - 24, 8));
    QVERIFY(dialog->intensity_slider->value() > 64);
    // Space between the caption's right edge and the value label, allowing one pixel of rounding.
    const int gap = dialog->percent->x() - (dialog->Label1->x() + dialog->Label1->width());
    QVERIFY2(gap >= dialog->Label1->fontMetrics().horizontalAdvance(' ') - 1,
             qPrintable(QString::number(gap)));
    // Esc closes the window, keeping the settings.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

void DialogsTest::bright_slider() {
    TScanline* dialog = open_video();
    for (int position : {0, 199, 57}) {
        dialog->bright_slider->setValue(position);
        QCOMPARE(bright.load(), uint32_t(position));
    }
    QCOMPARE(dialog->bright_slider->maximum(), 199);
    // 250 is beyond the maximum, so the slider holds 199 and that is what reaches bright.
    dialog->bright_slider->setValue(250);
    QCOMPARE(bright.load(), 199u);
}

void DialogsTest::tv_border_check_box() {
    hold_frames();
    TScanline* dialog = open_video();
    struct row {
        const char* name;
        int intensity;
        bool checked;
        uint32_t border;
        odd_flags before, after;
    };
    // Each click toggles the check box, so the rows alternate cleared and set; only clearing it at
    // intensity 0 changes the odd rows, from skipped to requested.
    const row rows[] = {
        {"cleared at 64", 64, false, 0, drawn, drawn},
        {"set at 64", 64, true, 1, drawn, drawn},
        {"cleared at 0 repaints the odd rows once", 0, false, 0, skipped, requested},
        {"set at 0 keeps skipping", 0, true, 1, skipped, skipped},
    };
    for (const row& r : rows) {
        dialog->intensity_slider->setValue(r.intensity);
        set_flags(r.before);
        QTest::mouseClick(dialog->enable_tvborder, Qt::LeftButton);
        QVERIFY2(dialog->enable_tvborder->isChecked() == r.checked, r.name);
        QVERIFY2(tv_border.load() == r.border, r.name);
        QVERIFY2(flags() == r.after, qPrintable(QString(r.name) + ": " + describe(flags())));
    }
}

void DialogsTest::about_window() {
    QVERIFY(About == nullptr);
    window->About1->trigger();
    TAbout* about = About;
    QVERIFY(about && about->isVisible());
    QVERIFY(!about->isModal());
    QCOMPARE(emulation_running.load(), 1u);
    QCOMPARE(about->windowTitle(), QString("About"));
    QCOMPARE(about->size(), QSize(242, 302));
    QCOMPARE(about->Label1->text(), QString("Kelvo 3.0"));
    QCOMPARE(about->Label2->text(), QString("Presented by the Kelvo developers"));
    QVERIFY(about->Label1->font().bold());
    // The compiler's own format: "Dec  5 2003 05:43:30".
    const QRegularExpression stamp(
        "^Last compiling: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] "
        "[0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$");
    QVERIFY2(stamp.match(about->date_label->text()).hasMatch(),
             qPrintable(about->date_label->text()));
    QCOMPARE(about->Image1->pixmap().size(), QSize(195, 129));
    QCOMPARE(about->Image1->geometry(), QRect(24, 16, 195, 129));

    // Kept to show that reopening the window does not change the date.
    const QString date = about->date_label->text();
    about->Button1->click();
    QVERIFY(!about->isVisible());
    window->About1->trigger();
    QCOMPARE(About, about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->date_label->text(), date);
}

// A main written out by hand: creates the QApplication that the widgets need, then runs the test
// object's slots through qExec.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DialogsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "dialogs_test.moc"
