/*
 * Draws the program's icons and its About picture with QPainter at run time, and gives small forms
 * a shared font and closing keys. Each icon is drawn on a transparent 24-pixel pixmap, while the
 * product picture is drawn over a full gradient background. All shapes use fixed pixel coordinates
 * within their pixmap, so the pictures do not depend on screen or style.
 */
#include "shell/pictures.h"

#include <QAction>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace kelvo {

namespace {

constexpr int icon_size = 24;

QPixmap blank(int width, int height) {
    QPixmap pixmap(width, height);
    // The pixmap starts fully transparent, so only the drawn shapes show on the button.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

void use_form_font(QWidget& form) {
    QFont font = form.font();
    // Only the size is changed; the family the form already has is kept.
    font.setPointSize(8);
    form.setFont(font);
}

void close_with_keys(QWidget& form, const QList<QKeySequence>& keys) {
    auto* close = new QAction(&form);
    close->setObjectName("close_keys");
    close->setShortcuts(keys);
    // The shortcut fires only while the form's own window is active, because the action is added
    // to the form.
    close->setShortcutContext(Qt::WindowShortcut);
    form.addAction(close);
    QObject::connect(close, &QAction::triggered, &form, &QWidget::close);
}

QIcon cartridge_icon() {
    QPixmap pixmap = blank(icon_size, icon_size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shell with its label, and the contact edge at the bottom.
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(70, 70, 78));
    // Half-pixel coordinates put the 1-pixel outlines on pixel centres, so antialiasing keeps them
    // sharp.
    p.drawRoundedRect(QRectF(3.5, 2.5, 17, 16), 2, 2);
    p.setBrush(QColor(230, 190, 60));
    p.drawRect(QRectF(6.5, 5.5, 11, 7));
    p.setBrush(QColor(60, 140, 60));
    p.drawRect(QRectF(5.5, 18.5, 13, 3));
    p.setPen(QPen(QColor(220, 200, 90), 1));
    // Six contact lines are drawn, at x = 7, 9, 11, 13, 15 and 17.
    for (int x = 7; x <= 17; x += 2) p.drawLine(QPointF(x, 19), QPointF(x, 21));
    return QIcon(pixmap);
}

QIcon disk_icon() {
    QPixmap pixmap = blank(icon_size, icon_size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(3.5, 3.5);
    body.lineTo(18.5, 3.5);
    // The top-right corner is cut diagonally, from (18.5, 3.5) to (20.5, 5.5).
    body.lineTo(20.5, 5.5);
    body.lineTo(20.5, 20.5);
    body.lineTo(3.5, 20.5);
    body.closeSubpath();
    p.setPen(QPen(QColor(20, 30, 60), 1));
    p.setBrush(QColor(50, 80, 160));
    p.drawPath(body);
    // Metal shutter and the label.
    p.setBrush(QColor(190, 195, 205));
    p.drawRect(QRectF(7.5, 3.5, 9, 6));
    p.setBrush(QColor(40, 60, 120));
    p.drawRect(QRectF(13.5, 4.5, 2, 4));
    p.setBrush(QColor(245, 245, 240));
    p.drawRect(QRectF(6.5, 12.5, 11, 8));
    return QIcon(pixmap);
}

QPixmap product_picture() {
    // The pixmap is not cleared, because the gradient fills all of it.
    QPixmap pixmap(195, 129);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 129);
    sky.setColorAt(0, QColor(24, 32, 72));
    sky.setColorAt(1, QColor(70, 90, 150));
    p.fillRect(pixmap.rect(), sky);

    // The computer: a wedge with the keyboard on its slope.
    QPainterPath wedge;
    // The bottom edge runs from 18 to 177 at y 112, and the top edge from 27 to 168 at y 66, so
    // the wedge narrows toward the back.
    wedge.moveTo(18, 112);
    wedge.lineTo(177, 112);
    wedge.lineTo(168, 66);
    wedge.lineTo(27, 66);
    wedge.closeSubpath();
    p.setPen(QPen(QColor(10, 10, 14), 1.5));
    p.setBrush(QColor(44, 44, 50));
    p.drawPath(wedge);
    p.setBrush(QColor(30, 30, 34));
    p.drawRect(QRectF(18, 112, 159, 8));

    // Five rows of keys, narrowing towards the back.
    p.setPen(Qt::NoPen);
    for (int row = 0; row < 5; ++row) {
        // Row 0 is the back row: y 71, inset 30, width 195-60-26 = 109, with a key step of about
        // 8.4. Row 4 is the front: y 103, inset 22, width 125. Each key is drawn 2 pixels narrower
        // than its step to leave gaps.
        const double y = 71 + row * 8;
        const double inset = 30 - row * 2;
        const double width = 195 - 2 * inset - 26;
        const int keys = 13;
        const double step = width / keys;
        for (int k = 0; k < keys; ++k) {
            // The first five keys of the back row are drawn blue.
            p.setBrush(row == 0 && k < 5 ? QColor(120, 150, 200) : QColor(205, 205, 210));
            p.drawRoundedRect(QRectF(inset + k * step + 1, y, step - 2, 6), 1, 1);
        }
    }
    // Space bar.
    p.setBrush(QColor(205, 205, 210));
    p.drawRoundedRect(QRectF(66, 110, 62, 5), 1, 1);

    // A cartridge standing in the slot at the back.
    p.setPen(QPen(QColor(10, 10, 14), 1));
    p.setBrush(QColor(150, 40, 40));
    // The cartridge spans y 44 to 68, reaching just past the wedge's top edge at 66, so it appears
    // to stand in the slot.
    p.drawRect(QRectF(120, 44, 34, 24));
    p.setBrush(QColor(240, 200, 70));
    p.drawRect(QRectF(125, 48, 24, 10));

    // The name.
    QFont font("Sans", 20, QFont::Bold);
    font.setItalic(true);
    p.setFont(font);
    p.setPen(QColor(250, 250, 250));
    // The name is centred across the whole width, in the top band above the machine.
    p.drawText(QRectF(0, 6, 195, 36), Qt::AlignCenter, "Kelvo");
    p.setPen(QColor(240, 200, 70));
    p.setFont(QFont("Sans", 8));
    p.drawText(QRectF(10, 38, 100, 14), Qt::AlignLeft | Qt::AlignVCenter, "MSX1");
    return pixmap;
}

}  // namespace kelvo
