#include "shell/screen_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "machine/host.h"
#include "shell/qt_host.h"

namespace kelvo {

ScreenView::ScreenView(QtHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    setFixedSize(surface_width, surface_height);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is drawn by the frame: no background erase before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ScreenView::present_directly() {
    // The host draws the surface pixel for pixel: a scaled window needs Qt's painting.
    if (!host_ || !host_->can_present_directly() || devicePixelRatioF() != 1.0) return false;
    // Qt leaves a widget that paints on screen out of its own buffer, so what the host draws into
    // the widget's window is not painted over.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NativeWindow);
    direct_ = host_->present_directly(static_cast<uint32_t>(winId()));
    if (!direct_) setAttribute(Qt::WA_PaintOnScreen, false);
    return direct_;
}

void ScreenView::stop_presenting_directly() {
    host_->stop_presenting_directly();
    direct_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

bool ScreenView::event(QEvent* event) {
    // A new native window, or a screen with another scale: the bound window no longer fits.
    if (direct_ && (event->type() == QEvent::WinIdChange ||
                    (event->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != 1.0)))
        stop_presenting_directly();
    return QWidget::event(event);
}

QPaintEngine* ScreenView::paintEngine() const {
    return direct_ ? nullptr : QWidget::paintEngine();
}

void ScreenView::paintEvent(QPaintEvent* event) {
    if (!host_) return;
    if (direct_) {
        // Scaled now: the update that stopping asks for paints through Qt.
        if (devicePixelRatioF() != 1.0)
            stop_presenting_directly();
        else
            host_->show_rows(event->rect().top(), event->rect().height());
        return;
    }
    QPainter painter(this);
    host_->draw_surface(painter, QPoint(0, 0));
}

void ScreenView::show_changed_rows() {
    if (!host_) return;
    const QRect changed = host_->take_changed_rect();
    // Painted now, not queued: a queued update would wake the event loop a second time per frame.
    if (!changed.isEmpty()) repaint(changed);
}

}  // namespace kelvo
