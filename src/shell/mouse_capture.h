// The host pointer as the MSX mouse: while a joystick port's source is the mouse, a click on the
// picture captures the pointer (hidden and held in the picture); its movement, scaled from
// screen pixels to MSX pixels, and its left and right buttons go to the mouse until F8, the
// window losing the focus or the port's source changing lets it go.
//
// Use: create it with the picture and the controllers once both exist, and connect its
// `capture_changed` signal to whatever tells the user how to get the pointer back.
#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

namespace kelvo {

class GameControllers;
class ScreenView;

class MouseCapture : public QObject {
    Q_OBJECT
public:
    MouseCapture(ScreenView* picture, GameControllers& controllers);
    ~MouseCapture() override;

    bool captured() const { return captured_; }
    // Takes the pointer (when a port has the mouse) or lets it go.
    void capture();
    void release();

    // What the status bar says while the pointer is held.
    static QString captured_text() { return "Mouse captured: F8 releases the pointer"; }

signals:
    void capture_changed(bool captured);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The middle of the picture, where the hidden pointer is kept.
    QPoint centre() const;
    void follow(QPoint at);

    ScreenView* picture_;
    GameControllers& controllers_;
    bool captured_ = false;
    uint8_t buttons_ = 0;
    // Screen pixels not yet worth a whole MSX pixel, times 256.
    int rest_x_ = 0, rest_y_ = 0;
};

}  // namespace kelvo
