// The debugger window's views: the memory editor, the sprite as shown, the VRAM tables, the
// sound chips' registers and the slot map. They read the machine only while the window holds
// it; the memory editor writes through the machine's edit, which input recordings note.
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <vector>

#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/debugger_views.h"
#include "shell/zodidaz_window.h"
#include "video/video.h"

namespace kelvo {

namespace {

// A system fixed-pitch font at 8 points, so the columns of the hex and register views line up.
QFont fixed_font() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(8);
    return font;
}

// Builds a read-only, unwrapped, fixed-pitch text page that fills a tab; the sound and slot views
// are made with it, and refresh_views replaces their whole text each time.
QPlainTextEdit* text_view(QWidget* parent, const char* name) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setFont(fixed_font());
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setGeometry(8, 8, 481, 316);
    return view;
}

// Hexadecimal bytes separated by spaces or commas; none when one is not a byte.
std::optional<std::vector<uint8_t>> parse_bytes(const QString& text) {
    // For example, "3E, 01" gives {0x3E, 0x01}. "100" fails at its only word because 0x100 is
    // above a byte. Text made only of separators fails at the empty check below, so a write always
    // has at least one byte.
    std::vector<uint8_t> bytes;
    // Any run of whitespace or commas splits the words, and SkipEmptyParts drops the empty words
    // that leading or trailing separators would leave.
    for (const QString& word : text.split(QRegularExpression("[\\s,]+"), Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint value = word.toUInt(&ok, 16);
        if (!ok || value > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

// Whether the processor sees RAM at every byte from `address` on: an edit of the processor's
// view goes into the RAM it sees, not into a ROM.
bool processor_sees_ram(uint16_t address, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The address wraps at 16 bits like the write itself: address FFFF with count 2 checks
        // FFFF and then 0000.
        const auto a = static_cast<uint16_t>(address + i);
        // a >> 13 picks one of the eight 8 KB pages of the processor's map. The page must be
        // marked writable, and its data must be the RAM block at the same 8 KB offset. For
        // example, C123 needs the page of C000 to point at ram + C000.
        const page_entry& page = current_pages[a >> 13];
        if (page.read_only != page_writable || page.data != ram + (a & 0xE000)) return false;
    }
    return true;
}

}  // namespace

// Builds the widgets of the Memory, Sprites, VRAM, Sound and Slots pages into tab pages that must
// already exist. Return in the bytes field writes, just as the button does. Return in the address
// field only moves the view.
void TZodidaz::build_view_pages() {
    auto* address_caption = new QLabel("Address:", Memory_tab);
    address_caption->move(80, 292);
    address_caption->adjustSize();
    memory_address = new QLineEdit(Memory_tab);
    memory_address->setObjectName("memory_address");
    memory_address->setPlaceholderText("C000 or name");
    memory_address->setGeometry(136, 288, 100, 22);
    auto* bytes_caption = new QLabel("Bytes:", Memory_tab);
    bytes_caption->move(244, 292);
    bytes_caption->adjustSize();
    memory_bytes = new QLineEdit(Memory_tab);
    memory_bytes->setObjectName("memory_bytes");
    memory_bytes->setPlaceholderText("3E 01");
    memory_bytes->setGeometry(288, 288, 130, 22);
    memory_write = new QPushButton("Write", Memory_tab);
    memory_write->setObjectName("memory_write");
    memory_write->setGeometry(424, 287, 65, 24);
    memory_problem = new QLabel(Memory_tab);
    memory_problem->setObjectName("memory_problem");
    memory_problem->setGeometry(80, 314, 409, 16);
    // Problems show in red, in one label that each attempt clears first.
    QPalette warning = memory_problem->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    memory_problem->setPalette(warning);
    connect(memory_write, &QPushButton::clicked, this, &TZodidaz::write_memory_from_fields);
    connect(memory_bytes, &QLineEdit::returnPressed, this, &TZodidaz::write_memory_from_fields);
    connect(memory_address, &QLineEdit::returnPressed, this, &TZodidaz::memory_address_entered);

    sprite_view = new QLabel(Sprites_tab);
    sprite_view->setObjectName("sprite_view");
    sprite_view->setGeometry(136, 128, 132, 132);
    sprite_view->setFrameStyle(QFrame::Box | QFrame::Plain);
    sprite_view->setAlignment(Qt::AlignCenter);
    sprite_size = new QLabel(Sprites_tab);
    sprite_size->setObjectName("sprite_size");
    sprite_size->setGeometry(136, 106, 240, 16);

    vram_choice = new QComboBox(VRAM_tab);
    vram_choice->setObjectName("vram_choice");
    vram_choice->addItems({"Pattern table", "Name table", "Colour table", "Sprite patterns"});
    vram_choice->setGeometry(8, 8, 150, 24);
    vram_view = new QLabel(VRAM_tab);
    vram_view->setObjectName("vram_view");
    vram_view->setGeometry(8, 40, 256, 192);
    vram_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vram_info = new QLabel(VRAM_tab);
    vram_info->setObjectName("vram_info");
    vram_info->setFont(fixed_font());
    vram_info->setGeometry(276, 40, 213, 192);
    vram_info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Changing the table redraws only the VRAM page, not the other views.
    connect(vram_choice, &QComboBox::currentIndexChanged, this, [this] { refresh_vram_page(); });

    sound_view = text_view(Sound_tab, "sound_view");
    slot_view = text_view(Slots_tab, "slot_view");
}

void TZodidaz::refresh_views() {
    // While the machine runs nothing is read, and the views keep their last contents until a
    // refresh comes with the machine held.
    if (machine_.running()) return;
    refresh_vram_page();
    sound_view->setPlainText(sound_registers_text());
    slot_view->setPlainText(slot_map_text());
}

void TZodidaz::refresh_vram_page() {
    if (machine_.running()) return;
    // currentIndex is -1 when the box has no current item, and it is clamped to the first table.
    // The order of the combo's items must follow vram_table's values.
    const auto table = static_cast<vram_table>(std::max(0, vram_choice->currentIndex()));
    const QImage picture = vram_picture(vdp, table);
    // A null picture means the chosen table has no place in the current mode. setText then puts
    // the notice in place of the cleared pixmap.
    if (picture.isNull()) {
        vram_view->setPixmap(QPixmap());
        vram_view->setText("No colour table in this mode");
    } else {
        vram_view->setPixmap(QPixmap::fromImage(picture));
    }
    // Indexed by screen_mode's value, so this list must keep that enum's order.
    const char* modes[] = {"Graphic 1 (SCREEN 1)", "Graphic 2 (SCREEN 2)", "Multicolour (SCREEN 3)",
                           "Text (SCREEN 0)"};
    const screen_mode mode = screen_mode_of(vdp);
    // In Graphic 2, the colour and pattern tables are found by their own functions rather than the
    // general ones.
    const bool graphic2 = mode == screen_mode::graphic2;
    auto hex4 = [](unsigned v) { return QString("%1").arg(v, 4, 16, QChar('0')).toUpper(); };
    vram_info->setText(
        QString(
            "%1\n\nNames     %2\nColours   %3\nPatterns  %4\nSprites   %5\nSprite\npatterns  %6")
            .arg(modes[static_cast<int>(mode)])
            .arg(hex4(name_table_address(vdp)))
            .arg(hex4(graphic2 ? graphic2_colour_address(vdp) : colour_table_address(vdp)))
            .arg(hex4(graphic2 ? graphic2_pattern_address(vdp) : pattern_table_address(vdp)))
            .arg(hex4(sprite_attribute_address(vdp)))
            .arg(hex4(sprite_pattern_address(vdp))));
}

void TZodidaz::memory_address_entered() {
    // This only moves the view and writes nothing. memory_start_ is stored even while the machine
    // runs, but refresh_memory_page then returns until the machine is held.
    memory_problem->clear();
    const std::string text = memory_address->text().trimmed().toStdString();
    // The text is read as base-16 digits such as C000, or as a name from debugger_symbols.
    const auto address = parse_address(text, debugger_symbols, 16);
    if (!address) {
        memory_problem->setText(
            QString("Not an address or symbol: %1").arg(QString::fromStdString(text)));
        return;
    }
    memory_start_ = *address;
    refresh_memory_page();
}

void TZodidaz::write_memory_from_fields() {
    if (machine_.running()) return;
    memory_problem->clear();
    const std::string text = memory_address->text().trimmed().toStdString();
    const auto address = parse_address(text, debugger_symbols, 16);
    if (!address) {
        memory_problem->setText(
            QString("Not an address or symbol: %1").arg(QString::fromStdString(text)));
        return;
    }
    const auto bytes = parse_bytes(memory_bytes->text());
    if (!bytes) {
        memory_problem->setText("The bytes are hexadecimal, with spaces between: 3E 01");
        return;
    }
    const bool video = memory_vram->isChecked();
    // VRAM is 16 KB, so a typed C000 writes VRAM at 0000. Processor addresses are kept whole.
    const uint16_t start = video ? static_cast<uint16_t>(*address & 0x3FFF) : *address;
    // Every byte of the span is checked before anything is written, so a write that would run from
    // RAM into ROM is refused as a whole.
    if (!video && !processor_sees_ram(start, bytes->size())) {
        memory_problem->setText("Only RAM can be written: the processor sees ROM there");
        return;
    }
    // The write goes through make_machine_edit rather than straight into memory. The view then
    // starts at the written address, and the whole debugger is redrawn because the bytes may lie
    // under the listing.
    make_machine_edit({video ? machine_edit_kind::vram : machine_edit_kind::ram, start, *bytes});
    memory_start_ = start;
    refresh_debugger();
}

}  // namespace kelvo
