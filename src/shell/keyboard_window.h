// The "Keyboard Configuration" dialog: click an MSX key on the picture, press the host key that
// is to produce it; in the advanced view, choose the character each of the 48 character keys
// gives in its six shift states. Save and Load keep both in an 800-byte .key file.
//
// The dialog edits working copies; "Ok" applies them to the key map and to the BIOS character
// tables in the main ROM image (only where the firmware's tables were found), "Cancel" and
// losing the focus forget them. The caller pauses the machine around `exec()`.
#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "keyboard/keyboard.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace kelvo {

class KeyboardDevice;

// Draws the keyboard picture from the layout table (617 x 241, 32 bits per pixel).
QImage draw_keyboard_picture();
// Where a key's legend is written, and the largest font (up to 9 pixels) at which it fits there.
QRect legend_area(const layout_key& key);
QFont legend_font(const layout_key& key);

class TKeyboard : public QDialog {
    Q_OBJECT
public:
    explicit TKeyboard(QWidget* parent = nullptr);
    ~TKeyboard() override;

    enum class Mode { inactive = 0, wait_click = 1, wait_host_key = 2, advanced = 3 };

    QLabel* keyboard_image;
    QLabel* message;
    QPushButton* ok_button;
    QPushButton* cancel_button;
    QPushButton* advanced_button;
    QPushButton* Button4;
    QPushButton* Button5;
    QFrame* Bevel1;
    QLabel* Label[6];
    // In screen order: Normal, Shift, LGRA, RGRA, LGRA+Shift, RGRA+Shift.
    QComboBox* normal_box;
    QComboBox* shift_box;
    QComboBox* lgra_box;
    QComboBox* rgra_box;
    QComboBox* lgrashift_box;
    QComboBox* rgrashift_box;
    QTimer* Timer1;

    // Handlers, public so that tests can drive them as the events would.
    void keyboard_imageMouseDown(int x, int y);
    void ok_buttonClick();
    void cancel_buttonClick();
    void advanced_buttonClick();
    void Button4Click();
    void Button5Click();
    void Timer1Timer();
    void FormActivate();
    void FormDeactivate();
    // A list's selection: table t (0 Normal, 1 Shift, 2 LGRA, 3 LGRA+Shift, 4 RGRA, 5 RGRA+Shift).
    void list_select(int table, int item);

    // Save and Load without their file dialogs.
    bool save_to(const QString& path);
    bool load_from(const QString& path);

    Mode mode() const { return mode_; }
    const key_configuration& working() const { return working_; }
    const QImage& shown_picture() const { return shown_; }
    const QImage& clean_picture() const { return clean_; }
    uint8_t hit(int x, int y) const;
    // The device the dialog reads host keys from (its own, not the main window's).
    KeyboardDevice& device() { return *device_; }
    // Where the character tables were found in the main ROM image, if anywhere.
    std::optional<size_t> character_tables() const { return tables_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void clean_copy();
    void mark(uint8_t code, int how);
    void redraw();
    void set_normal_view(bool advanced);
    void set_lists(std::optional<uint8_t> key);
    QComboBox* list_for_table(int table) const;

    KeyboardDevice* device_;
    QImage clean_;
    QImage shown_;
    std::vector<uint8_t> hit_map_;
    Mode mode_ = Mode::inactive;
    key_configuration working_{};
    uint8_t selected_key_ = 0;
    uint8_t remembered_key_ = 255;
    bool highlighted_[256] = {};
    std::optional<size_t> tables_;
    // Set from a Save or Load until the window is active again; the file dialog is open.
    bool in_file_dialog_ = false;
    bool file_dialog_open_ = false;
    // Ok or Cancel chose how the dialog ends.
    bool closing_ = false;
    // Esc was down at the last read (or when the dialog opened).
    bool escape_down_ = true;
};

// The dialog, created on first use; null before that.
extern TKeyboard* Keyboard;

}  // namespace kelvo
