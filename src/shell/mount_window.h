// The "Mount Directory" dialog: pick a host directory and mount its regular files as drive A:.
//
// `path_edit` shows the chosen directory and takes a typed one; `drivebox` lists the host's mounted volumes, `dirlist` is the directory tree of the chosen
// volume, `filelist` shows the files of the chosen directory. "Ok" builds the image of the
// directory and installs it; warnings ("Directory is too big.", "Directory has too many files.",
// an unreadable file, a drive without media) keep the dialog open and the disk in use. "Cancel"
// changes nothing.
// The caller pauses the machine around `exec()`.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTreeView;

namespace kelvo {

class TMount : public QDialog {
    Q_OBJECT
public:
    explicit TMount(QWidget* parent = nullptr);

    // The directory "Ok" would mount.
    QString current_directory() const;
    // Makes `path` the chosen directory (and its volume the chosen drive).
    void set_current_directory(const QString& path);

    QLabel* top_label;
    QLineEdit* path_edit;
    QComboBox* drivebox;
    QTreeView* dirlist;
    QListView* filelist;
    QPushButton* Button1;
    QPushButton* Button2;

    void drivebox_Change();
    void path_editReturn();
    void Button1Click();
    void Button2Click();

private:
    void dirlist_Change();
    void fill_drives();
    void select_drive_of_directory();

    QFileSystemModel* directories_;
    QFileSystemModel* files_;
    QString directory_;
};

// The dialog, created at start-up by the main window; null before that.
extern TMount* Mount;

}  // namespace kelvo
