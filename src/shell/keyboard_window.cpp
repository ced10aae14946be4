#include "shell/keyboard_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "shell/keyboard_device.h"
#include "shell/qt_host.h"

namespace kelvo {

TKeyboard* Keyboard = nullptr;

namespace {

constexpr const char* click_text = "Click on the key you want to configure, using the mouse";
// Heights of the client area: the form was drawn as 350 and 440 pixels high with its title bar
// and frame (27 pixels); in the normal view the lists below the bevel are out of sight.
constexpr int normal_height = 323;
constexpr int advanced_height = 413;

// The lists drop down as a list of eight items under the box, not as a menu the height of the
// screen, which some styles make of them.
class ListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};
enum mark_kind { tint_yellow, tint_cyan, darken, restore };

// A key cap: a darker rim with a light top face on it.
QColor face_colour(bool dark) { return dark ? QColor(120, 118, 112) : QColor(214, 210, 200); }
QColor rim_colour(bool dark) { return dark ? QColor(78, 76, 72) : QColor(150, 146, 138); }
void draw_key_rim(QPainter& painter, const QRect& r, bool dark) {
    painter.fillRect(r, rim_colour(dark));
}
void draw_key_face(QPainter& painter, const QRect& r, bool dark) {
    painter.fillRect(r.adjusted(2, 1, -2, -4), face_colour(dark));
}

}  // namespace

QRect legend_area(const layout_key& key) {
    // The key's first rectangle (the wide upper part of RETURN), inside its rim.
    const auto& r = key.rects[0];
    return QRect(r.x + 2, r.y + 1, r.w - 4, r.h - 5);
}

QFont legend_font(const layout_key& key) {
    // The largest size up to 9 pixels at which every line of the legend fits on the key.
    QFont font;
    font.setBold(true);
    const QRect area = legend_area(key);
    const QStringList lines = QString::fromUtf8(key.legend).split('\n');
    for (int size = 9; size >= 5; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        bool fits = metrics.height() * lines.size() <= area.height() + 2;
        for (const QString& line : lines)
            fits = fits && metrics.horizontalAdvance(line) <= area.width();
        if (fits) break;
    }
    return font;
}

QImage draw_keyboard_picture() {
    QImage picture(keyboard_picture_width, keyboard_picture_height, QImage::Format_RGB32);
    picture.fill(QColor(44, 42, 40));
    QPainter painter(&picture);
    for (const layout_key& key : keyboard_layout()) {
        // The rims of every part first, then the faces: the parts of an L-shaped key join
        // without a seam.
        for (const auto& r : key.rects)
            if (r.w != 0) draw_key_rim(painter, QRect(r.x, r.y, r.w, r.h), key.dark);
        for (const auto& r : key.rects)
            if (r.w != 0) draw_key_face(painter, QRect(r.x, r.y, r.w, r.h), key.dark);
        painter.setPen(key.dark ? QColor(240, 240, 236) : QColor(20, 20, 20));
        painter.setFont(legend_font(key));
        painter.drawText(legend_area(key), Qt::AlignCenter, QString::fromUtf8(key.legend));
    }
    painter.end();
    return picture;
}

TKeyboard::TKeyboard(QWidget* parent) : QDialog(parent) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setObjectName("Keyboard");
    setWindowTitle("Keyboard Configuration");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(617, normal_height);
    device_ = new KeyboardDevice(this);

    clean_ = draw_keyboard_picture();
    shown_ = clean_;
    hit_map_ = build_keyboard_hit_map();

    keyboard_image = new QLabel(this);
    keyboard_image->setObjectName("keyboard_image");
    keyboard_image->setGeometry(0, 0, keyboard_picture_width, keyboard_picture_height);
    keyboard_image->installEventFilter(this);
    message = new QLabel(click_text, this);
    message->setObjectName("message");
    message->setGeometry(16, 256, 401, 13);

    auto button = [this](const char* name, const char* text, int x, int y) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(x, y, 75, 25);
        b->setAutoDefault(false);
        return b;
    };
    ok_button = button("ok_button", "Ok", 456, 256);
    cancel_button = button("cancel_button", "Cancel", 536, 256);
    advanced_button = button("advanced_button", "Advanced >>", 16, 288);
    Button4 = button("Button4", "Save", 456, 288);
    Button5 = button("Button5", "Load", 536, 288);
    connect(ok_button, &QPushButton::clicked, this, &TKeyboard::ok_buttonClick);
    connect(cancel_button, &QPushButton::clicked, this, &TKeyboard::cancel_buttonClick);
    connect(advanced_button, &QPushButton::clicked, this, &TKeyboard::advanced_buttonClick);
    connect(Button4, &QPushButton::clicked, this, &TKeyboard::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TKeyboard::Button5Click);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 328, 601, 10);

    // Glyph icons from the firmware's 8 x 8 font, each pixel doubled.
    std::vector<QIcon> glyphs;
    const uint16_t font = font_address(main_rom);
    for (int c = 0; c < 256; ++c) {
        QImage icon(16, 16, QImage::Format_RGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const size_t at = static_cast<size_t>(font) + c * 8 + y / 2;
                const bool set = at < sizeof(main_rom) && (main_rom[at] >> (7 - x / 2)) & 1;
                icon.setPixel(x, y, set ? 0xFF000000u : 0xFFFFFFFFu);
            }
        glyphs.emplace_back(QPixmap::fromImage(icon));
    }
    auto* list_style = new ListPopupStyle;
    list_style->setParent(this);
    const char* captions[6] = {"Normal", "Shift", "LGRA", "RGRA", "LGRA+Shift", "RGRA+Shift"};
    const char* names[6] = {"normal_box", "shift_box",     "lgra_box",
                            "rgra_box",   "lgrashift_box", "rgrashift_box"};
    // Screen position i shows table screen_table[i].
    const int screen_table[6] = {0, 1, 2, 4, 3, 5};
    QComboBox** boxes[6] = {&normal_box, &shift_box,     &lgra_box,
                            &rgra_box,   &lgrashift_box, &rgrashift_box};
    for (int i = 0; i < 6; ++i) {
        const int x = 79 + 80 * i;
        Label[i] = new QLabel(captions[i], this);
        Label[i]->setObjectName(QString("Label%1").arg(i + 1));
        Label[i]->move(x, 344);
        auto* box = new QComboBox(this);
        box->setObjectName(names[i]);
        box->setStyle(list_style);
        box->setMaxVisibleItems(8);
        box->setIconSize(QSize(16, 16));
        for (int c = 0; c < 256; ++c)
            box->addItem(glyphs[c], QString("%1").arg(c, 2, 16, QChar('0')).toUpper());
        // Wide enough for the glyph and both hex digits in the host's font; the lists stand 80
        // pixels apart.
        box->setGeometry(x, 368, std::clamp(box->sizeHint().width(), 57, 78), 22);
        const int table = screen_table[i];
        connect(box, &QComboBox::activated, this,
                [this, table](int item) { list_select(table, item); });
        *boxes[i] = box;
    }

    Timer1 = new QTimer(this);
    Timer1->setInterval(19);
    connect(Timer1, &QTimer::timeout, this, &TKeyboard::Timer1Timer);
    tables_ = character_tables_offset();
    mode_ = Mode::inactive;
    QApplication::restoreOverrideCursor();
}

TKeyboard::~TKeyboard() {
    Timer1->stop();
    delete device_;
}

uint8_t TKeyboard::hit(int x, int y) const {
    if (x < 0 || y < 0 || x >= keyboard_picture_width || y >= keyboard_picture_height)
        return no_key;
    return hit_map_[static_cast<size_t>(y) * keyboard_picture_width + x];
}

QComboBox* TKeyboard::list_for_table(int table) const {
    QComboBox* by_table[6] = {normal_box,    shift_box, lgra_box,
                              lgrashift_box, rgra_box,  rgrashift_box};
    return by_table[table];
}

void TKeyboard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TKeyboard::hideEvent(QHideEvent* event) {
    Timer1->stop();
    device_->unacquire();
    QDialog::hideEvent(event);
}

void TKeyboard::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    // Save and Load take the activation away with their file dialogs: the window ignores that
    // loss until it is active again after the dialog has closed, however late the window
    // system reports either change.
    if (isActiveWindow()) {
        if (!file_dialog_open_) in_file_dialog_ = false;
        FormActivate();
    } else if (isVisible() && !in_file_dialog_) {
        FormDeactivate();
    }
}

bool TKeyboard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == keyboard_image && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        keyboard_imageMouseDown(mouse->position().toPoint().x(), mouse->position().toPoint().y());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TKeyboard::FormShow() {
    closing_ = false;
    escape_down_ = true;
    set_normal_view(false);
    std::memset(highlighted_, 0, sizeof(highlighted_));
    clean_copy();
    std::memcpy(working_.rows, dik_row, sizeof(working_.rows));
    std::memcpy(working_.masks, dik_mask, sizeof(working_.masks));
    // Once per show, not per activation: the window comes back active after its own Save and
    // Load dialogs, and the character edits (or the loaded ones) must survive that.
    if (tables_) std::memcpy(working_.characters, main_rom + *tables_, character_tables_size);
    Timer1->start();
    // A modal dialog is active once shown; take the keyboard and the tables now rather than wait
    // for an activation event the window system may never send (offscreen, some managers).
    FormActivate();
}

void TKeyboard::FormActivate() {
    device_->acquire();
    if (mode_ != Mode::advanced) mode_ = Mode::wait_click;
}

void TKeyboard::FormDeactivate() {
    mode_ = Mode::inactive;
    // Ok and Cancel hide the dialog, which takes the activation away: the choice stands.
    if (!closing_) reject();
}

void TKeyboard::set_normal_view(bool advanced) {
    setFixedSize(617, advanced ? advanced_height : normal_height);
    advanced_button->setText(advanced ? "<< Back" : "Advanced >>");
    // The caption whole in the host's font, which is wider than the one the form was drawn for.
    advanced_button->resize(std::max(75, advanced_button->sizeHint().width()), 25);
    message->setText(advanced ? "Select a key using the mouse" : click_text);
    if (advanced) set_lists(std::nullopt);
}

void TKeyboard::set_lists(std::optional<uint8_t> key) {
    for (int t = 0; t < 6; ++t) {
        QComboBox* box = list_for_table(t);
        const QSignalBlocker block(box);
        if (key)
            box->setCurrentIndex(
                working_.characters[t * character_table_size + (*key >> 4) * 8 + (*key & 7)]);
        else box->setCurrentIndex(0);
        box->setEnabled(key.has_value());
    }
}

void TKeyboard::clean_copy() {
    shown_ = clean_.copy();
    redraw();
}

void TKeyboard::redraw() { keyboard_image->setPixmap(QPixmap::fromImage(shown_)); }

void TKeyboard::mark(uint8_t code, int how) {
    for (int y = 0; y < keyboard_picture_height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(shown_.scanLine(y));
        const auto* clean_row = reinterpret_cast<const uint32_t*>(clean_.constScanLine(y));
        for (int x = 0; x < keyboard_picture_width; ++x) {
            if (hit_map_[static_cast<size_t>(y) * keyboard_picture_width + x] != code) continue;
            const uint32_t p = row[x];
            const uint32_t g = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
            switch (how) {
                case tint_yellow: row[x] = 0xFF000000u | (g << 16) | (g << 8); break;
                case tint_cyan: row[x] = 0xFF000000u | (g << 8) | g; break;
                case darken: row[x] = 0xFF000000u | ((p >> 1) & 0x7F7F7F7Fu); break;
                default: row[x] = clean_row[x]; break;
            }
        }
    }
    redraw();
}

void TKeyboard::keyboard_imageMouseDown(int x, int y) {
    const uint8_t c = hit(x, y);
    if (c == no_key) return;
    selected_key_ = c;
    switch (mode_) {
        case Mode::wait_click:
        case Mode::wait_host_key:
            mode_ = Mode::wait_host_key;
            clean_copy();
            std::memset(highlighted_, 0, sizeof(highlighted_));
            if (c == remembered_key_) {
                mode_ = Mode::wait_click;
                remembered_key_ = 255;
                message->setText(click_text);
            } else {
                mark(c, tint_yellow);
                remembered_key_ = c;
                message->setText("Use your keyboard to select a new key");
            }
            break;
        case Mode::advanced:
            clean_copy();
            std::memset(highlighted_, 0, sizeof(highlighted_));
            mark(c, tint_cyan);
            if (!tables_) {
                message->setText(
                    "This firmware's character tables are unknown; they cannot be changed");
                set_lists(std::nullopt);
            } else if ((c >> 4) <= 5) {
                message->setText("Change the key mapping below");
                set_lists(c);
            } else {
                message->setText("This key does not have extended information");
                set_lists(std::nullopt);
            }
            break;
        case Mode::inactive: break;
    }
}

void TKeyboard::advanced_buttonClick() {
    if (mode_ == Mode::advanced) {
        set_normal_view(false);
        mode_ = Mode::wait_click;
    } else {
        set_normal_view(true);
        mode_ = Mode::advanced;
        if (!tables_)
            message->setText(
                "This firmware's character tables are unknown; they cannot be changed");
    }
    std::memset(highlighted_, 0, sizeof(highlighted_));
    clean_copy();
}

void TKeyboard::list_select(int table, int item) {
    advanced_button->setFocus();
    if (!tables_ || item < 0 || item > 255) return;
    working_
        .characters[table * character_table_size + (selected_key_ >> 4) * 8 + (selected_key_ & 7)] =
        static_cast<uint8_t>(item);
}

void TKeyboard::Timer1Timer() {
    if (mode_ == Mode::inactive) return;
    uint8_t keys[256];
    if (!device_->read(keys)) {
        device_->acquire();
        return;
    }
    // Esc cancels, except as the key to bind; its press then is not taken for a second one.
    const bool escape = keys[DIK_ESCAPE] & 0x80;
    const bool escape_pressed = escape && !escape_down_;
    escape_down_ = escape;
    if (escape_pressed && mode_ != Mode::wait_host_key) {
        cancel_buttonClick();
        return;
    }
    for (int k = 0; k < 256; ++k) {
        const bool down = keys[k] & 0x80;
        if (mode_ == Mode::wait_host_key) {
            if (!down) continue;
            working_.rows[k] = (selected_key_ >> 4) & 0x0F;
            working_.masks[k] = static_cast<uint8_t>(1 << (selected_key_ & 7));
            mode_ = Mode::wait_click;
            clean_copy();
            message->setText(click_text);
            continue;
        }
        if (mode_ != Mode::wait_click) continue;
        const uint8_t m = working_.masks[k];
        if (m == 0) continue;
        int bit = 0;
        for (int v = 1; v <= 64; v <<= 1) bit += m > v;
        const uint8_t key_code = static_cast<uint8_t>(((working_.rows[k] & 0x0F) << 4) | bit);
        if (down && !highlighted_[k]) {
            highlighted_[k] = true;
            mark(key_code, darken);
        } else if (!down && highlighted_[k]) {
            highlighted_[k] = false;
            mark(key_code, restore);
        }
    }
}

void TKeyboard::ok_buttonClick() {
    // Rows name one of the sixteen matrix rows; a loaded file may hold more.
    for (int k = 0; k < 256; ++k) dik_row[k] = working_.rows[k] & 0x0F;
    std::memcpy(dik_mask, working_.masks, sizeof(dik_mask));
    if (tables_) std::memcpy(main_rom + *tables_, working_.characters, character_tables_size);
    closing_ = true;
    accept();
}

void TKeyboard::cancel_buttonClick() {
    closing_ = true;
    reject();
}

bool TKeyboard::save_to(const QString& path) {
    std::string error;
    if (save_key_file(QFile::encodeName(path).toStdString(), working_, error)) return true;
    show_message_box(message_kind::error, QString::fromStdString(error));
    return false;
}

bool TKeyboard::load_from(const QString& path) {
    std::string error;
    if (load_key_file(QFile::encodeName(path).toStdString(), working_, error)) {
        // The lists show the loaded characters of the key chosen in the advanced view.
        if (mode_ == Mode::advanced && tables_ && (selected_key_ >> 4) <= 5 &&
            normal_box->isEnabled())
            set_lists(selected_key_);
        return true;
    }
    show_message_box(message_kind::error, QString::fromStdString(error));
    return false;
}

void TKeyboard::Button4Click() {
    in_file_dialog_ = true;
    QFileDialog dialog(this, "Save", QString(), "Keyboard configuration (*.key)");
    dialog.setObjectName("save_key_dialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("key");
    file_dialog_open_ = true;
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    file_dialog_open_ = false;
    if (chosen) save_to(dialog.selectedFiles().first());
}

void TKeyboard::Button5Click() {
    in_file_dialog_ = true;
    QFileDialog dialog(this, "Load", QString(), "Keyboard configuration (*.key)");
    dialog.setObjectName("load_key_dialog");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix("key");
    file_dialog_open_ = true;
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    file_dialog_open_ = false;
    if (chosen) load_from(dialog.selectedFiles().first());
}

}  // namespace kelvo
