/*
 * Turns host pointer input on the picture into MSX mouse input through an event filter installed
 * on the picture. A left click captures the pointer when some port has the mouse. While the
 * pointer is captured, each move is scaled to MSX pixels with the fraction carried over, and the
 * pointer is put back at the centre. Left and right buttons become triggers A and B. Losing the
 * focus, hiding, or no port having the mouse releases the pointer and clears the buttons.
 */
#include "shell/mouse_capture.h"

#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>

#include "shell/game_controllers.h"
#include "shell/screen_view.h"
#include "sound/sound.h"

namespace kelvo {

MouseCapture::MouseCapture(ScreenView* picture, GameControllers& controllers)
    : QObject(picture), picture_(picture), controllers_(controllers) {
    picture_->installEventFilter(this);
    // A port's source changing away from the mouse lets the pointer go at once.
    connect(&controllers_, &GameControllers::controllers_changed, this, [this] {
        if (captured_ && controllers_.mouse_port() < 0) release();
    });
}

MouseCapture::~MouseCapture() {
    // Releases the grab so the pointer is not left held once the filter is gone.
    if (captured_) picture_->releaseMouse();
}

QPoint MouseCapture::centre() const { return picture_->rect().center(); }

void MouseCapture::capture() {
    // Repeated calls change nothing, and without a mouse port the pointer is not taken.
    if (captured_ || controllers_.mouse_port() < 0) return;
    captured_ = true;
    buttons_ = 0;
    rest_x_ = rest_y_ = 0;
    picture_->setMouseTracking(true);
    picture_->grabMouse(Qt::BlankCursor);
    QCursor::setPos(picture_->mapToGlobal(centre()));
    emit capture_changed(true);
}

void MouseCapture::release() {
    if (!captured_) return;
    captured_ = false;
    picture_->releaseMouse();
    picture_->setMouseTracking(false);
    buttons_ = 0;
    controllers_.set_mouse_buttons(0);
    emit capture_changed(false);
}

void MouseCapture::follow(QPoint at) {
    const QPoint moved = at - centre();
    // A move that lands on the centre itself adds nothing.
    if (moved.isNull()) return;
    // One MSX pixel is the picture's width over 256 screen pixels.
    const int width = std::max(1, picture_->picture_rect().width());
    // For example, at a picture width of 512, a 3-pixel move adds 3*65536/512 = 384. That gives dx
    // 1, and 128 is kept. Division truncates toward zero, so -3 gives dx -1 with -128 kept.
    rest_x_ += moved.x() * 256 * 256 / width;
    rest_y_ += moved.y() * 256 * 256 / width;
    const int dx = rest_x_ / 256, dy = rest_y_ / 256;
    rest_x_ -= dx * 256;
    rest_y_ -= dy * 256;
    if (dx != 0 || dy != 0) controllers_.move_mouse(dx, dy);
    QCursor::setPos(picture_->mapToGlobal(centre()));
}

bool MouseCapture::eventFilter(QObject* watched, QEvent* event) {
    if (watched != picture_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto* mouse_event = static_cast<QMouseEvent*>(event);
            if (!captured_) {
                // When nothing is captured, only a left press captures, and that press is
                // consumed. Everything else passes through.
                if (event->type() != QEvent::MouseButtonPress ||
                    mouse_event->button() != Qt::LeftButton || controllers_.mouse_port() < 0)
                    return false;
                capture();
                return true;
            }
            // buttons() holds every button still down, so releasing one keeps the other's trigger.
            const Qt::MouseButtons held = mouse_event->buttons();
            buttons_ = static_cast<uint8_t>(((held & Qt::LeftButton) ? joy_trigger_a : 0) |
                                            ((held & Qt::RightButton) ? joy_trigger_b : 0));
            controllers_.set_mouse_buttons(buttons_);
            return true;
        }
        case QEvent::MouseMove:
            if (!captured_) return false;
            follow(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        case QEvent::FocusOut:
        // Returning false lets the picture still handle its own focus and hide events.
        case QEvent::Hide: release(); return false;
        default: return false;
    }
}

}  // namespace kelvo
