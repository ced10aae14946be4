#include "shell/mount_window.h"

#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeView>

#include "disk/disk.h"
#include "shell/qt_host.h"

namespace kelvo {

TMount* Mount = nullptr;

TMount::TMount(QWidget* parent) : QDialog(parent) {
    setObjectName("Mount");
    setWindowTitle("Mount Directory");
    // Room to find a folder in a deep tree: larger than the form was drawn, in its proportions.
    setFixedSize(600, 440);

    top_label = new QLabel("Select a directory to mount as MSX drive A:", this);
    top_label->setObjectName("top_label");
    top_label->setGeometry(26, 16, 548, 17);

    // The chosen folder, whole; a folder typed here (Enter) is chosen, and mounted by Ok.
    path_edit = new QLineEdit(this);
    path_edit->setObjectName("path_edit");
    path_edit->setGeometry(26, 40, 548, 24);
    completer_ = new QCompleter(this);
    path_edit->setCompleter(completer_);

    drivebox = new QComboBox(this);
    drivebox->setObjectName("drivebox");
    drivebox->setGeometry(26, 76, 290, 24);

    dirlist = new QTreeView(this);
    dirlist->setObjectName("dirlist");
    dirlist->setGeometry(26, 108, 290, 264);
    dirlist->setHeaderHidden(true);

    filelist = new QListView(this);
    filelist->setObjectName("filelist");
    filelist->setGeometry(330, 76, 244, 296);
    filelist->setSelectionMode(QAbstractItemView::NoSelection);

    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(206, 392, 88, 28);
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(306, 392, 88, 28);

    fill_drives();
    connect(drivebox, &QComboBox::currentIndexChanged, this, &TMount::drivebox_Change);
    connect(Button1, &QPushButton::clicked, this, &TMount::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMount::Button2Click);
    connect(path_edit, &QLineEdit::returnPressed, this, &TMount::path_editReturn);
    set_current_directory(QDir::homePath());
}

void TMount::showEvent(QShowEvent* event) {
    if (!directories_) build_models();
    QDialog::showEvent(event);
}

void TMount::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    drop_models();
}

void TMount::build_models() {
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders_->setRootPath(QDir::rootPath());
    completer_->setModel(folders_);

    directories_ = new QFileSystemModel(this);
    directories_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    directories_->setRootPath(QDir::rootPath());
    dirlist->setModel(directories_);
    for (int column = 1; column < directories_->columnCount(); ++column)
        dirlist->hideColumn(column);
    connect(dirlist->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TMount::dirlist_Change);
    // The tree fills in as folders are read: the chosen one is brought into view once it is there.
    connect(directories_, &QFileSystemModel::directoryLoaded, this, [this] {
        dirlist->scrollTo(dirlist->currentIndex(), QAbstractItemView::PositionAtCenter);
    });

    // Only what the mount takes: regular files that are not hidden.
    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::Files | QDir::NoDotAndDotDot);
    filelist->setModel(files_);
    show_directory();
}

void TMount::drop_models() {
    completer_->setModel(nullptr);
    dirlist->setModel(nullptr);
    filelist->setModel(nullptr);
    delete folders_;
    delete directories_;
    delete files_;
    folders_ = directories_ = files_ = nullptr;
}

void TMount::fill_drives() {
    drivebox->clear();
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        drivebox->addItem(volume.rootPath(), volume.rootPath());
}

QString TMount::current_directory() const { return directory_; }

void TMount::select_drive_of_directory() {
    const QSignalBlocker block(drivebox);
    const int index = drivebox->findData(QStorageInfo(directory_).rootPath());
    if (index >= 0) drivebox->setCurrentIndex(index);
}

void TMount::set_current_directory(const QString& path) {
    directory_ = QDir(path).absolutePath();
    select_drive_of_directory();
    path_edit->setText(QDir::toNativeSeparators(directory_));
    if (directories_) show_directory();
}

void TMount::show_directory() {
    const QModelIndex index = directories_->index(directory_);
    {
        const QSignalBlocker block(dirlist->selectionModel());
        dirlist->setCurrentIndex(index);
    }
    dirlist->scrollTo(index);
    filelist->setRootIndex(files_->setRootPath(directory_));
}

void TMount::path_editReturn() {
    const QString typed = QDir::fromNativeSeparators(path_edit->text().trimmed());
    if (QFileInfo(typed).isDir()) set_current_directory(typed);
    else path_edit->setText(QDir::toNativeSeparators(directory_));
}

void TMount::drivebox_Change() {
    const QString root = drivebox->currentData().toString();
    const QStorageInfo volume(root);
    // A volume without its medium: the box goes back to the drive of the chosen directory, so
    // the dialog stays as it was and usable.
    if (!volume.isValid() || !volume.isReady()) {
        select_drive_of_directory();
        show_message_box(message_kind::warning, "No media in drive.");
        return;
    }
    set_current_directory(root);
}

void TMount::dirlist_Change() {
    const QModelIndex index = dirlist->currentIndex();
    if (!directories_ || !index.isValid()) return;
    directory_ = directories_->filePath(index);
    filelist->setRootIndex(files_->setRootPath(directory_));
    path_edit->setText(QDir::toNativeSeparators(directory_));
}

void TMount::Button1Click() {
    // The host's own encoding of the name, so that any directory the tree shows can be opened.
    const disk_result result = mount_directory(QFile::encodeName(directory_).toStdString());
    // A mount that left files out succeeds and still says which.
    if (!result.message.empty())
        show_message_box(result.kind, QFile::decodeName(result.message.c_str()));
    if (result.ok) accept();
}

void TMount::Button2Click() { reject(); }

}  // namespace kelvo
