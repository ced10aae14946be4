// The "Mount Directory" dialog: pick a host directory and mount its regular files as drive A:.
//
// `path_edit` shows the chosen directory and takes a typed one; `drivebox` lists the host's mounted volumes, `dirlist` is the directory tree of the chosen
// volume, `filelist` shows the files of the chosen directory. "Ok" builds the image of the
// directory and installs it; warnings ("Directory is too big.", "Directory has too many files.",
// an unreadable file, a drive without media) keep the dialog open and the disk in use. "Cancel"
// changes nothing.
// The folder models (which watch every folder they read) exist only while the dialog is shown.
// The caller pauses the machine around `exec()`.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QCompleter;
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

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dirlist_Change();
    void fill_drives();
    void select_drive_of_directory();
    void build_models();
    void drop_models();
    // The chosen directory in the tree and the file list.
    void show_directory();

    QCompleter* completer_;
    QFileSystemModel* folders_ = nullptr;
    QFileSystemModel* directories_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    QString directory_;
};

// The dialog, created at start-up by the main window; null before that.
extern TMount* Mount;

}  // namespace kelvo
