// The pictures of the program, drawn at run time: the two tool-button pictures and the product
// picture of the About window; and what every small form shares (its font, its closing keys).
#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QPixmap>

class QWidget;

namespace kelvo {

// The forms' font: the system's family at 8 points.
void use_form_font(QWidget& form);
// Makes `keys` (Esc; Enter too where Ok is the only button) close `form`, a window that is not a
// dialog, while it is the active window.
void close_with_keys(QWidget& form, const QList<QKeySequence>& keys = {Qt::Key_Escape});

// A cartridge, for the button that loads one.
QIcon cartridge_icon();
// A floppy disk, for the button that loads a disk image.
QIcon disk_icon();
// The product picture: the machine with a cartridge in its slot, 195 x 129 pixels.
QPixmap product_picture();

}  // namespace kelvo
