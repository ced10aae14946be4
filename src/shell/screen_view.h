// The screen area of the main window: shows the frame surface, scaled to the window's scale or
// fitted into the whole screen, and has the keyboard focus while the window is active.
#pragma once

#include <QWidget>

namespace kelvo {

class QtHost;

class ScreenView : public QWidget {
    Q_OBJECT
public:
    ScreenView(QtHost* host, QWidget* parent);

    // Repaints the rows that frames drawn since the last call changed; nothing when none did.
    void show_changed_rows();
    // Lets the host draw frames straight into this widget's own window when the platform
    // allows it; Qt then no longer paints the widget. True when it does.
    bool present_directly();
    bool presents_directly() const { return direct_; }

    // How the picture fills the widget: `keep_aspect` fits the surface's shape into it (black
    // bars beside), otherwise it is stretched to the whole widget; `smooth` filters, otherwise
    // each pixel is a sharp block.
    void set_picture_options(bool keep_aspect, bool smooth);
    // Where the picture lands in the widget.
    QRect picture_rect() const;
    // The picture as shown: the surface at the size and with the filtering of the screen.
    QImage shown_picture() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QPaintEngine* paintEngine() const override;

private:
    // Qt paints the widget from now on.
    void stop_presenting_directly();
    // Tells the host where the picture goes now; Qt paints while the host cannot show it.
    void update_target();

    QtHost* host_;
    bool bound_ = false;   // the host draws into this widget's window when it can
    bool direct_ = false;  // ... and does so now
    bool keep_aspect_ = true;
    bool smooth_ = false;
};

}  // namespace kelvo
