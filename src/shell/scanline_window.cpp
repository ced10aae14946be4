#include "shell/scanline_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>

#include "machine/machine.h"
#include "shell/pictures.h"

namespace kelvo {

namespace {

QScrollBar* slider(QWidget* parent, const char* name, int x, int y, int maximum, int position) {
    auto* bar = new QScrollBar(Qt::Horizontal, parent);
    bar->setObjectName(name);
    bar->setGeometry(x, y, 169, 16);
    bar->setRange(0, maximum);
    // A click in the trough moves by a page, as users expect of a slider.
    bar->setPageStep(16);
    bar->setValue(position);
    return bar;
}

QLabel* label(QWidget* parent, const char* name, const char* text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

}  // namespace

TScanline::TScanline(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setObjectName("Scanline");
    setWindowTitle("Video Settings");
    setFixedSize(233, 266);
    use_form_font(*this);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(16, 16, 201, 193);

    enable_tvborder = new QCheckBox("Enable TV border", this);
    enable_tvborder->setObjectName("enable_tvborder");
    enable_tvborder->setGeometry(32, 40, 121, 17);
    enable_tvborder->setChecked(true);

    Label1 = label(this, "Label1", "Intensity of scanlines:", 32, 72);
    // One space after the caption, whatever the font's width.
    percent = label(
        this, "percent", "50%",
        std::max(152, Label1->x() + Label1->width() + Label1->fontMetrics().horizontalAdvance(' ')),
        72);
    intensity_slider = slider(this, "intensity_slider", 32, 96, 128, 64);
    Label3 = label(this, "Label3", "Bright", 32, 128);
    bright_slider = slider(this, "bright_slider", 32, 152, 199, 100);

    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(79, 224, 75, 25);

    // Connected after the initial values are set: only later changes run the handlers.
    connect(intensity_slider, &QScrollBar::valueChanged, this, &TScanline::intensity_sliderChange);
    connect(bright_slider, &QScrollBar::valueChanged, this, &TScanline::bright_sliderChange);
    // A check box runs its click handler whenever its state changes, by the user or by code.
    connect(enable_tvborder, &QCheckBox::toggled, this, &TScanline::enable_tvborderClick);
    connect(Button1, &QPushButton::clicked, this, &TScanline::Button1Click);
}

void TScanline::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TScanline::FormShow() {
    intensity_slider->setValue(static_cast<int>(scanline_intensity));
    bright_slider->setValue(static_cast<int>(bright));
    enable_tvborder->setChecked(tv_border != 0);
    show_percent();
}

void TScanline::show_percent() {
    percent->setText(QString::number(intensity_slider->value() * 100 / 128) + "%");
    percent->adjustSize();
}

void TScanline::intensity_sliderChange() {
    show_percent();
    const int position = intensity_slider->value();
    scanline_intensity = static_cast<uint32_t>(position);
    odd_rows = position == 0 ? OddRows::blank_requested : OddRows::drawn;
}

void TScanline::bright_sliderChange() { bright = static_cast<uint32_t>(bright_slider->value()); }

void TScanline::enable_tvborderClick() {
    tv_border = enable_tvborder->isChecked() ? 1 : 0;
    // The border had painted into the odd rows; with skipping on they would keep those pixels.
    if (!enable_tvborder->isChecked() && scanline_intensity == 0)
        odd_rows = OddRows::blank_requested;
}

void TScanline::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window, as it closes any dialog.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TScanline::Button1Click() { hide(); }

}  // namespace kelvo
