// "Video Settings": the scanline intensity, the overall brightness and the television border,
// changed while the machine runs. Its controls show and write the video settings directly; the
// tick reads them as plain words, so no pause is needed.
#pragma once

#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollBar;

namespace kelvo {

class TScanline : public QWidget {
    Q_OBJECT
public:
    explicit TScanline(QWidget* parent);

    QFrame* Bevel1;
    QCheckBox* enable_tvborder;
    QLabel* Label1;
    QLabel* percent;
    QScrollBar* intensity_slider;
    QLabel* Label3;
    QScrollBar* bright_slider;
    QPushButton* Button1;

public slots:
    void FormShow();
    void intensity_sliderChange();
    void bright_sliderChange();
    void enable_tvborderClick();
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show_percent();
};

}  // namespace kelvo
