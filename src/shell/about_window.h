// "About": the product picture, name and version, the credit line and when the program was built.
#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

namespace kelvo {

// The build date and time as the compiler writes them: "Dec  5 2003 05:43:30".
QString build_stamp();

class TAbout : public QWidget {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent);

    QLabel* Image1;
    QFrame* Bevel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* date_label;
    QPushButton* Button1;

public slots:
    void Button1Click();
};

}  // namespace kelvo
