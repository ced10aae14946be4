// Draws the program's icon at each size the hicolor theme lists: a monitor showing the MSX
// blue screen with a block "K" and the cursor, over a wedge keyboard. Drawn at build time so
// that no picture is committed. Usage: make_icons OUTPUT_DIR SIZE...; writes
// OUTPUT_DIR/SIZExSIZE/apps/kelvo.png.
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>

namespace {

// The letter K on a 5 x 7 grid, row by row, most significant bit on the left.
constexpr unsigned letter_k[7] = {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001};

// Everything is laid out on a 64 x 64 grid and scaled to the size asked for.
QImage draw_icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    const bool small = size < 32;

    // Monitor: a grey bezel with the screen.
    QLinearGradient bezel(0, 4, 0, 44);
    bezel.setColorAt(0, QColor(222, 222, 216));
    bezel.setColorAt(1, QColor(170, 170, 164));
    p.setPen(QPen(QColor(60, 60, 64), small ? 2.0 : 1.5));
    p.setBrush(bezel);
    p.drawRoundedRect(QRectF(6, 3, 52, 42), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(84, 85, 237));  // the machine's dark blue backdrop
    p.drawRoundedRect(QRectF(11, 8, 42, 32), 2.5, 2.5);

    // The block letter and the cursor in white, as one shape so that no seams show between cells.
    const double cell = small ? 4.0 : 3.2;
    const double width = small ? 5 * cell : 9 * cell;
    // At 16 px a cell is one pixel: the letter keeps to whole pixels there.
    const double left = small ? 20 : 32 - width / 2;
    const double top = small ? 12 : 24 - 3.5 * cell;
    QPainterPath glyphs;
    for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
            if (letter_k[row] & (1u << (4 - col)))
                glyphs.addRect(QRectF(left + col * cell, top + row * cell, cell, cell));
    if (!small) glyphs.addRect(QRectF(left + 6 * cell, top, 3 * cell, 7 * cell));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(glyphs.simplified());

    // Keyboard: a wedge under the monitor with rows of keys.
    QPainterPath wedge;
    wedge.moveTo(8, 47);
    wedge.lineTo(56, 47);
    wedge.lineTo(61, 60);
    wedge.lineTo(3, 60);
    wedge.closeSubpath();
    QLinearGradient body(0, 47, 0, 60);
    body.setColorAt(0, QColor(70, 70, 78));
    body.setColorAt(1, QColor(36, 36, 42));
    p.setPen(QPen(QColor(20, 20, 24), small ? 2.0 : 1.0));
    p.setBrush(body);
    p.drawPath(wedge);
    if (!small) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 200, 196));
        for (int row = 0; row < 3; ++row) {
            const double y = 49.5 + row * 3.4;
            const double inset = 9 - row * 1.6;
            const int keys = 11 + row;
            const double width = (64 - 2 * inset) / keys;
            for (int k = 0; k < keys; ++k)
                p.drawRect(QRectF(inset + k * width + 0.4, y, width - 0.8, 2.2));
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_DIR SIZE...\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < 8 || size > 1024) {
            std::fprintf(stderr, "make_icons: bad size '%s'\n", argv[i]);
            return 2;
        }
        const QString folder = QString("%1/%2x%2/apps").arg(argv[1]).arg(size);
        const QString file = folder + "/kelvo.png";
        if (!QDir().mkpath(folder) || !draw_icon(size).save(file, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
