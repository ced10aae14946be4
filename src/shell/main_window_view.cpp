// The main window's View menu (scale, full screen, aspect ratio, sharp or smooth scaling) and
// File > Save Screenshot.
#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/main_window.h"
#include "shell/screen_view.h"

namespace kelvo {

namespace {

constexpr int tool_row_height = 32;

}  // namespace

void Tmain_window::build_view_menu() {
    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("View1");
    auto* scales = new QActionGroup(this);
    for (int s = 1; s <= 4; ++s) {
        QAction* action = view->addAction(QString("Scale &%1x").arg(s));
        action->setObjectName(QString("Scale%1x").arg(s));
        action->setCheckable(true);
        scales->addAction(action);
        connect(action, &QAction::triggered, this, [this, s] { set_scale(s); });
        ScaleItems[s - 1] = action;
    }
    ScaleItems[0]->setChecked(true);
    view->addSeparator();
    FullScreen1 = view->addAction("&Full Screen");
    FullScreen1->setObjectName("FullScreen1");
    FullScreen1->setCheckable(true);
    FullScreen1->setShortcut(Qt::Key_F11);
    KeepAspect1 = view->addAction("&Keep Aspect Ratio");
    KeepAspect1->setObjectName("KeepAspect1");
    KeepAspect1->setCheckable(true);
    KeepAspect1->setChecked(true);
    SmoothScaling1 = view->addAction("S&mooth Scaling");
    SmoothScaling1->setObjectName("SmoothScaling1");
    SmoothScaling1->setCheckable(true);
    connect(FullScreen1, &QAction::triggered, this, &Tmain_window::FullScreen1Click);
    auto options = [this] {
        Image1->set_picture_options(KeepAspect1->isChecked(), SmoothScaling1->isChecked());
    };
    connect(KeepAspect1, &QAction::triggered, this, options);
    connect(SmoothScaling1, &QAction::triggered, this, options);
}

void Tmain_window::set_scale(int scale) {
    scale_ = std::clamp(scale, 1, 4);
    ScaleItems[scale_ - 1]->setChecked(true);
    apply_view();
}

void Tmain_window::FullScreen1Click() { set_fullscreen(!fullscreen_); }

void Tmain_window::set_fullscreen(bool on) {
    // The window goes back where it was, whatever place the window manager gives it meanwhile.
    // The client's place: a full-screen window has no frame, so a frame position would be taken
    // for the client's on the way back.
    if (on && !fullscreen_ && isVisible()) place_before_fullscreen_ = geometry().topLeft();
    const bool leaving = fullscreen_ && !on;
    fullscreen_ = on;
    FullScreen1->setChecked(on);
    if (host_) host_->set_black_face(on);
    apply_view();
    if (on) showFullScreen();
    else showNormal();
    if (leaving && place_before_fullscreen_) setGeometry(QRect(*place_before_fullscreen_, size()));
    take_keyboard_back();
}

void Tmain_window::apply_view() {
    QWidget* client = centralWidget();
    menuBar()->setVisible(!fullscreen_);
    StatusBar1->setVisible(!fullscreen_);
    SpeedButton1->setVisible(!fullscreen_);
    SpeedButton3->setVisible(!fullscreen_);
    if (fullscreen_) {
        // The picture fills the screen; the window's own size follows it.
        const QSize whole =
            screen() ? screen()->geometry().size() : QSize(surface_width, surface_height);
        client->setFixedSize(whole);
        Image1->setGeometry(QRect(QPoint(0, 0), whole));
    } else {
        const QSize picture(surface_width * scale_, surface_height * scale_);
        client->setFixedSize(picture.width(), tool_row_height + picture.height() + 1);
        Image1->setGeometry(QRect(QPoint(0, tool_row_height), picture));
    }
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    if (fullscreen_ || !screen()) return;
    const QRect room = screen()->availableGeometry();
    // Scales too big for the screen are not offered; a grown window moves back onto it.
    for (int s = 1; s <= 4; ++s) ScaleItems[s - 1]->setEnabled(s == scale_ || scale_fits(s));
    if (isVisible()) {
        QRect frame = frameGeometry();
        if (frame.right() > room.right()) frame.moveRight(room.right());
        if (frame.bottom() > room.bottom()) frame.moveBottom(room.bottom());
        if (frame.left() < room.left()) frame.moveLeft(room.left());
        if (frame.top() < room.top()) frame.moveTop(room.top());
        move(frame.topLeft());
    }
}

bool Tmain_window::scale_fits(int scale) const {
    if (scale == 1 || !screen()) return true;
    const QRect room = screen()->availableGeometry();
    const QSize needed =
        QSize(surface_width * scale, tool_row_height + surface_height * scale + 1) +
        (size() - centralWidget()->size()) + (frameGeometry().size() - size());
    return needed.width() <= room.width() && needed.height() <= room.height();
}

void Tmain_window::lower_scale_to_fit() {
    int fitting = scale_;
    while (!scale_fits(fitting)) --fitting;
    if (fitting == scale_) return;
    const QString text = QString("Scale %1x does not fit on this screen: the window uses %2x")
                             .arg(scale_)
                             .arg(fitting);
    set_scale(fitting);
    // Said once the window is up, after what start-up says meanwhile.
    QTimer::singleShot(0, this, [this, text] { StatusBar1->showMessage(text, 10000); });
}

QString Tmain_window::screenshot_path() const {
    const std::string cartridge = published_media_status().cartridge_name;
    QString base = QFileInfo(QFile::decodeName(cartridge.c_str())).completeBaseName();
    if (base.isEmpty()) base = "kelvo";
    const QString name =
        base + "-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss") + ".png";
    // The folder the settings name, else the user's pictures, else home.
    QString folder = kept.screenshot_folder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

bool Tmain_window::save_screenshot(const QString& path) {
    if (Image1->shown_picture().save(path, "PNG")) {
        StatusBar1->showMessage(
            QString("Screenshot saved as %1").arg(QDir::toNativeSeparators(path)), 10000);
        return true;
    }
    show_message_box(message_kind::error,
                     QString("Cannot save the screenshot %1: the file cannot be written.")
                         .arg(QDir::toNativeSeparators(path)));
    return false;
}

void Tmain_window::SaveScreenshot1Click() {
    // The picture of this moment, without a dialog in between; the name says when.
    save_screenshot(screenshot_path());
}

}  // namespace kelvo
