/*
 * Builds the fixed-size About window in code. It holds the product picture with a sunken frame
 * laid over it, two bold labels, a line giving when this file was compiled, and an Ok button that
 * only hides the window. Every widget sits at an absolute pixel rectangle rather than in a layout.
 */
#include "shell/about_window.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "shell/pictures.h"

namespace kelvo {

// __DATE__ and __TIME__ are fixed when this file is compiled, so the stamp moves only when
// about_window.cpp itself is rebuilt.
QString build_stamp() { return QString(__DATE__) + " " + __TIME__; }

namespace {

QLabel* bold_label(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setGeometry(place);
    return label;
}

}  // namespace

TAbout::TAbout(QWidget* parent) : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("About");
    setWindowTitle("About");
    setFixedSize(242, 302);
    use_form_font(*this);
    // Ok is the only button: Enter takes it too.
    close_with_keys(*this, {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter});

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(24, 16, 195, 129);
    Image1->setPixmap(product_picture());

    // The frame has Image1's exact rectangle (24, 16, 195 by 129) and is created after it, so it
    // is drawn on top and outlines the picture.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName("Bevel1");
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Bevel1->setGeometry(24, 16, 195, 129);

    Label1 = bold_label(this, "Label1", "Kelvo 3.0", QRect(85, 160, 71, 16));
    Label2 =
        bold_label(this, "Label2", "Presented by the Kelvo developers", QRect(7, 184, 229, 16));
    Label2->setAlignment(Qt::AlignCenter);

    date_label = new QLabel("Last compiling: " + build_stamp(), this);
    date_label->setObjectName("date_label");
    date_label->setAlignment(Qt::AlignCenter);
    date_label->setGeometry(11, 224, 220, 13);

    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(83, 256, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TAbout::Button1Click);
}

// hide() leaves the widget and its children in place, so the same window can be shown again.
void TAbout::Button1Click() { hide(); }

}  // namespace kelvo
