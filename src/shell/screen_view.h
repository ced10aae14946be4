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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QtHost* host_;
};

}  // namespace kelvo
