/*
 * Builds the Sound dialog over one shared AudioOutput, which is the only state it reads and
 * changes. The slider and the mute box write straight through to the output, and the device box
 * reopens it. The constructor fills the controls from the output's current values. Each show
 * requested by the program then rebuilds the device list and reads volume and mute again, so
 * changes made elsewhere appear. show_state turns the output's open state and latency, or the
 * message of a failed open, into the line under the form.
 */
#include "shell/sound_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "shell/audio_output.h"
#include "shell/pictures.h"

namespace kelvo {

namespace {

// The first entry of the device box. Index 0 stands for the empty device name, so this text is
// never passed to the output as a name.
const char* const default_device = "System default";

}  // namespace

TSound::TSound(QWidget* parent, AudioOutput& audio) : QWidget(parent, Qt::Dialog), audio_(audio) {
    setObjectName("Sound");
    setWindowTitle("Sound");
    use_form_font(*this);
    close_with_keys(*this);

    volume_slider = new QSlider(Qt::Horizontal, this);
    volume_slider->setObjectName("volume_slider");
    volume_slider->setRange(0, 100);
    volume_slider->setValue(audio_.volume());
    volume_label = new QLabel(this);
    volume_label->setObjectName("volume_label");
    // Room for the widest text, "100%", so the label keeps its width and the slider does not shift
    // as the value changes.
    volume_label->setMinimumWidth(volume_label->fontMetrics().horizontalAdvance("100%"));
    mute_check = new QCheckBox("Mute", this);
    mute_check->setObjectName("mute_check");
    mute_check->setChecked(audio_.muted());
    device_combo = new QComboBox(this);
    device_combo->setObjectName("device_combo");
    state_label = new QLabel(this);
    state_label->setObjectName("state_label");
    state_label->setWordWrap(true);
    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");

    auto* volume_row = new QHBoxLayout;
    volume_row->addWidget(volume_slider, 1);
    volume_row->addWidget(volume_label);
    auto* form = new QFormLayout;
    form->addRow("Volume:", volume_row);
    form->addRow("", mute_check);
    form->addRow("Output device:", device_combo);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(state_label);
    layout->addWidget(Button1, 0, Qt::AlignHCenter);
    // The dialog follows its contents, e.g. it grows when state_label wraps a long message onto
    // more lines.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Set here because the slider's value was set before valueChanged was connected, so the slot
    // could not fill the label.
    volume_label->setText(QString("%1%").arg(audio_.volume()));

    connect(volume_slider, &QSlider::valueChanged, this, &TSound::volume_sliderChange);
    connect(mute_check, &QCheckBox::toggled, this, &TSound::mute_checkClick);
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
}

void TSound::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, e.g. when a minimised dialog is
    // restored; only a show requested by the program rebuilds the list.
    if (!event->spontaneous()) FormShow();
}

void TSound::FormShow() {
    // The device list is taken afresh: devices come and go while the program runs.
    disconnect(device_combo, nullptr, this, nullptr);
    // The device in use (a kept one after a restart), not what the list showed last time.
    const QString current = QString::fromStdString(audio_.chosen_device());
    // The slot was disconnected above because clearing, refilling and selecting change the box's
    // index, and each change would otherwise reopen the output.
    device_combo->clear();
    device_combo->addItem(default_device);
    for (const std::string& name : audio_.devices())
        device_combo->addItem(QString::fromStdString(name));
    // findText gives -1 for a device no longer listed, and the next line then shows the default
    // entry; the output itself is not reopened here.
    const int index = current.isEmpty() ? 0 : device_combo->findText(current);
    device_combo->setCurrentIndex(index < 0 ? 0 : index);
    // Connected only after the index is set, so filling the box never reaches device_comboChange.
    connect(device_combo, &QComboBox::currentIndexChanged, this, &TSound::device_comboChange);
    // setValue emits valueChanged only when the value differs, and then volume_sliderChange writes
    // it back to the output and updates the label.
    volume_slider->setValue(audio_.volume());
    mute_check->setChecked(audio_.muted());
    show_state();
}

void TSound::volume_sliderChange() {
    audio_.set_volume(volume_slider->value());
    volume_label->setText(QString("%1%").arg(volume_slider->value()));
}

void TSound::mute_checkClick() { audio_.set_muted(mute_check->isChecked()); }

void TSound::device_comboChange() {
    // Index 0 (the default entry) and -1 (an empty box) both give the empty name, which the output
    // takes as the system's default.
    const std::string device = device_combo->currentIndex() <= 0
                                   ? std::string()
                                   : device_combo->currentText().toStdString();
    std::string message;
    // Success or failure only decides whether a message is passed on; show_state reads is_open for
    // what it shows.
    if (audio_.open(device, message)) {
        show_state();
    } else {
        show_state(QString::fromStdString(message));
    }
}

void TSound::show_state(const QString& problem) {
    if (audio_.is_open()) {
        // Latency rounded to the nearest millisecond: 12.5 ms plus 0.5 truncates to 13, and 12.4
        // to 12.
        state_label->setText(QString("Sound is on; about %1 ms from the machine to the speaker.")
                                 .arg(static_cast<int>(audio_.latency_ms() + 0.5)));
    } else {
        // Without a problem, e.g. when FormShow finds the output closed, the generic text is
        // shown.
        state_label->setText(problem.isEmpty() ? QString("Sound is off: no audio device.")
                                               : QString("Sound is off: %1").arg(problem));
    }
}

}  // namespace kelvo
