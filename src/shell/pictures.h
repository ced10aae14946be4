// The pictures of the program, drawn at run time: the two tool-button pictures and the product
// picture of the About window.
#pragma once

#include <QIcon>
#include <QPixmap>

class QWidget;

namespace kelvo {

// The forms' font: the system's family at 8 points.
void use_form_font(QWidget& form);

// A cartridge, for the button that loads one.
QIcon cartridge_icon();
// A floppy disk, for the button that loads a disk image.
QIcon disk_icon();
// The product picture: the machine with a cartridge in its slot, 195 x 129 pixels.
QPixmap product_picture();

}  // namespace kelvo
