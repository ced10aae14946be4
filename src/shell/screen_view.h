// The 592 x 480 screen area of the main window: shows the frame surface and has the keyboard
// focus while the window is active.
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

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QPaintEngine* paintEngine() const override;

private:
    QtHost* host_;
    // Qt paints the widget from now on.
    void stop_presenting_directly();

    bool direct_ = false;
};

}  // namespace kelvo
