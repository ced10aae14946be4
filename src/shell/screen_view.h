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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QtHost* host_;
};

}  // namespace kelvo
