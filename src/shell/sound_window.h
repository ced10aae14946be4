// "Sound": the output volume, mute and the output device. Changes apply at once, while the
// machine runs: they touch only the host's audio output, never the machine.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace kelvo {

class AudioOutput;

class TSound : public QWidget {
    Q_OBJECT
public:
    TSound(QWidget* parent, AudioOutput& audio);

    QSlider* volume_slider;
    QLabel* volume_label;
    QCheckBox* mute_check;
    QComboBox* device_combo;
    QLabel* state_label;
    QPushButton* Button1;

public slots:
    void FormShow();
    void volume_sliderChange();
    void mute_checkClick();
    void device_comboChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void show_state(const QString& problem = {});

    AudioOutput& audio_;
};

}  // namespace kelvo
