#include "shell/screen_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "machine/machine.h"
#include "shell/qt_host.h"

namespace kelvo {

ScreenView::ScreenView(QtHost* host, QWidget* parent) : QWidget(parent), host_(host) {
    resize(surface_width, surface_height);
    setFocusPolicy(Qt::StrongFocus);
    // Every pixel is drawn by the frame or the bars: no background erase before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ScreenView::present_directly() {
    // The host draws the surface pixel for pixel: a scaled window needs Qt's painting.
    if (!host_ || !host_->can_present_directly() || devicePixelRatioF() != 1.0) return false;
    // Qt leaves a widget that paints on screen out of its own buffer, so what the host draws into
    // the widget's window is not painted over.
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NativeWindow);
    bound_ = direct_ = host_->present_directly(static_cast<uint32_t>(winId()));
    if (!direct_) setAttribute(Qt::WA_PaintOnScreen, false);
    else update_target();
    return direct_;
}

void ScreenView::stop_presenting_directly() {
    host_->stop_presenting_directly();
    bound_ = direct_ = false;
    setAttribute(Qt::WA_PaintOnScreen, false);
    update();
}

void ScreenView::set_picture_options(bool keep_aspect, bool smooth) {
    keep_aspect_ = keep_aspect;
    smooth_ = smooth;
    update_target();
    update();
}

QRect ScreenView::picture_rect() const {
    if (!keep_aspect_) return rect();
    // The largest rectangle of the surface's shape that fits, centred.
    const int w = width(), h = height();
    int pw = w, ph = w * surface_height / surface_width;
    if (ph > h) {
        ph = h;
        pw = h * surface_width / surface_height;
    }
    return QRect((w - pw) / 2, (h - ph) / 2, pw, ph);
}

QImage ScreenView::shown_picture() const {
    QImage picture(size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (!host_) return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    host_->draw_surface(painter, picture_rect());
    return picture;
}

void ScreenView::update_target() {
    if (!bound_) return;
    const bool was = direct_;
    direct_ = devicePixelRatioF() == 1.0 &&
              host_->set_presentation_target(picture_rect(), size(), smooth_);
    if (direct_ == was) return;
    // Between Qt's painting and the host's, the widget leaves or joins Qt's own buffer.
    setAttribute(Qt::WA_PaintOnScreen, direct_);
    update();
}

void ScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update_target();
}

bool ScreenView::event(QEvent* event) {
    // A new native window, or a screen with another scale: the bound window no longer fits.
    if (bound_ && (event->type() == QEvent::WinIdChange ||
                   (event->type() == QEvent::ScreenChangeInternal && devicePixelRatioF() != 1.0)))
        stop_presenting_directly();
    return QWidget::event(event);
}

QPaintEngine* ScreenView::paintEngine() const { return direct_ ? nullptr : QWidget::paintEngine(); }

void ScreenView::paintEvent(QPaintEvent*) {
    if (!host_) return;
    if (direct_) {
        // Scaled now: the update that stopping asks for paints through Qt.
        if (devicePixelRatioF() != 1.0) stop_presenting_directly();
        else host_->show_rows(0, surface_height);
        return;
    }
    QPainter painter(this);
    const QRect target = picture_rect();
    if (target != rect()) {
        QRegion bars(rect());
        painter.setClipRegion(bars.subtracted(target), Qt::IntersectClip);
        painter.fillRect(rect(), Qt::black);
        painter.setClipping(false);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    host_->draw_surface(painter, target);
}

void ScreenView::show_changed_rows() {
    if (!host_) return;
    const QRect changed = host_->take_changed_rect();
    if (changed.isEmpty()) return;
    // The widget rows those surface rows land on, with one more each side for filtering.
    const QRect target = picture_rect();
    const int top = target.y() + changed.top() * target.height() / surface_height - 1;
    const int bottom = target.y() + (changed.bottom() + 1) * target.height() / surface_height + 1;
    // Painted now, not queued: a queued update would wake the event loop a second time per frame.
    repaint(QRect(target.x(), top, target.width(), bottom - top + 1) & rect());
}

}  // namespace kelvo
