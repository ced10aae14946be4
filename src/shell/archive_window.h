// Cartridges and disk images opened from .zip and .gz archives in the desktop program, and the
// small list dialog that lets the user pick one when an archive holds several.
#pragma once

#include <QDialog>
#include <vector>

#include "host/host.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kelvo {

// A modal list of the images in one archive; the first is selected, a double click or Enter
// takes the selected one, Esc or Cancel takes none.
class TArchiveChoice : public QDialog {
    Q_OBJECT
public:
    TArchiveChoice(QWidget* parent, const QString& archive,
                   const std::vector<archive_member>& images);
    // The index of the image taken, or -1.
    int chosen() const;

    QLabel* Label1;
    QListWidget* FileList;
    QPushButton* OKButton;
    QPushButton* CancelButton;
};

// Loads an image of `wanted` (unknown: a cartridge or a disk, by its name) from `archive`,
// asking the user to pick when there are several. Every failure shows a message naming the file
// and the reason and leaves the cartridge and the disk in use. Call with the machine paused.
// True when an image was loaded; `loaded` (if given) then names the entry and its kind, and a
// cartridge is called by the entry's file name.
bool open_archive_image(QWidget* parent, const QString& archive, image_kind wanted,
                        archive_member* loaded = nullptr);

}  // namespace kelvo
