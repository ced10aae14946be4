#include "shell/screen_view.h"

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

void ScreenView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (host_) host_->draw_surface(painter, QPoint(0, 0));
}

void ScreenView::show_changed_rows() {
    if (!host_) return;
    const QRect changed = host_->take_changed_rect();
    // Painted now, not queued: a queued update would wake the event loop a second time per frame.
    if (!changed.isEmpty()) repaint(changed);
}

}  // namespace kelvo
