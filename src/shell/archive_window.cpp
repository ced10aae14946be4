/*
 * Opens a cartridge or disk image stored in an archive. It lists the archive's images and keeps
 * those of the wanted kind. If there is exactly one, that one is taken; if there are several, the
 * user picks through TArchiveChoice. The chosen entry is read with a size limit for its kind and
 * handed to the cartridge loader or the disk loader. Every failure path shows a message box and
 * returns false, and `loaded` is written only on success.
 */
#include "shell/archive_window.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "disk/disk.h"
#include "memory/memory.h"
#include "shell/qt_host.h"

namespace kelvo {

namespace {

// QFile::encodeName gives the name in the file system's own 8-bit encoding, so the path passed to
// the archive code has the bytes the system expects.
std::filesystem::path local_path(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The member and the archive it came from, added to a loader's message.
QString from_archive(const std::string& message, const archive_member& member,
                     const QString& archive, size_t size) {
    // For example, the message "Bad header" for entry "games/x.rom" in "/tmp/a.zip" of 16384 bytes
    // becomes "Bad header", a blank line, then "games/x.rom" in "/tmp/a.zip" (16384 bytes).
    return QString::fromStdString(message) + QString("\n\n\"%1\" in \"%2\" (%3 bytes)")
                                                 .arg(QString::fromStdString(member.name), archive)
                                                 .arg(static_cast<qulonglong>(size));
}

}  // namespace

TArchiveChoice::TArchiveChoice(QWidget* parent, const QString& archive,
                               const std::vector<archive_member>& images)
    : QDialog(parent) {
    setObjectName("ArchiveChoice");
    setWindowTitle("Open from Archive");
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(
        QString("\"%1\" holds several images. Choose one:").arg(QFileInfo(archive).fileName()),
        this);
    Label1->setObjectName("Label1");
    layout->addWidget(Label1);
    FileList = new QListWidget(this);
    FileList->setObjectName("FileList");
    // Rows are added in the order of `images`, so a row index is also an index into that vector;
    // open_archive_image relies on this when it maps chosen() back to an entry.
    for (const archive_member& member : images)
        FileList->addItem(QString::fromStdString(member_label(member)));
    // Preselecting row 0 means Enter or Ok without a click takes the first image.
    FileList->setCurrentRow(0);
    layout->addWidget(FileList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKButton = buttons->button(QDialogButtonBox::Ok);
    OKButton->setObjectName("OKButton");
    CancelButton = buttons->button(QDialogButtonBox::Cancel);
    CancelButton->setObjectName("CancelButton");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FileList, &QListWidget::itemActivated, this, &QDialog::accept);
    // Long paths inside an archive stay readable; a long list scrolls rather than growing.
    FileList->setMinimumWidth(std::min(FileList->sizeHintForColumn(0) + 40, 600));
    resize(sizeHint().width(), std::min(sizeHint().height(), 360));
}

int TArchiveChoice::chosen() const {
    // The selection counts only when the dialog was accepted; Cancel, Esc or closing the window
    // gives -1 whatever row is selected.
    return result() == QDialog::Accepted ? FileList->currentRow() : -1;
}

bool open_archive_image(QWidget* parent, const QString& archive, image_kind wanted,
                        archive_member* loaded) {
    const std::filesystem::path path = local_path(archive);
    const archive_listing listing = list_archive_images(path);
    if (!listing.ok) {
        show_message_box(message_kind::error, QString::fromStdString(listing.message));
        return false;
    }
    const std::vector<archive_member> images = images_of_kind(listing, wanted);
    archive_member member;
    // A single match is taken without showing the dialog.
    if (images.size() == 1) {
        member = images.front();
    } else if (images.empty()) {
        show_message_box(message_kind::error,
                         QString("\"%1\" holds no %2.")
                             .arg(archive, QString::fromStdString(image_kind_text(wanted))));
        return false;
    } else {
        TArchiveChoice choice(parent, archive, images);
        choice.exec();
        // A cancelled choice returns false without a message, because nothing went wrong.
        if (choice.chosen() < 0) return false;
        member = images[static_cast<size_t>(choice.chosen())];
    }
    // An entry whose kind is still unknown cannot go to either loader, so it is refused before any
    // bytes are read.
    if (member.kind == image_kind::unknown) {
        show_message_box(message_kind::error,
                         QString("Cannot tell whether \"%1\" in \"%2\" is a cartridge or a disk "
                                 "image: its name ends in neither .rom nor .dsk.")
                             .arg(QString::fromStdString(member.name), archive));
        return false;
    }

    // The read is bounded by largest_image_size for the entry's kind, so the byte vector never
    // holds more than a valid image of that kind could.
    const archive_image image =
        read_archive_member(path, member.name, largest_image_size(member.kind), member.occurrence);
    if (!image.ok) {
        show_message_box(message_kind::error, QString::fromStdString(image.message));
        return false;
    }
    if (member.kind == image_kind::cartridge) {
        const cartridge_load_result result =
            load_cartridge_bytes(image.bytes.data(), image.bytes.size(), std::nullopt,
                                 std::filesystem::path(member.name).filename().string());
        if (!result.ok)
            show_message_box(message_kind::error,
                             from_archive(result.message, member, archive, image.bytes.size()));
        if (result.ok && loaded) *loaded = member;
        return result.ok;
    }
    const disk_result result = load_disk_image_bytes(image.bytes.data(), image.bytes.size());
    if (!result.ok)
        show_message_box(result.kind,
                         from_archive(result.message, member, archive, image.bytes.size()));
    if (result.ok && loaded) *loaded = member;
    return result.ok;
}

}  // namespace kelvo
