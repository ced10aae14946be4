// The application object: routes exceptions that escape an event handler on the main thread to
// the program's handler instead of letting them end the program.
#pragma once

#include <QApplication>
#include <exception>

namespace kelvo {

class KelvoApplication : public QApplication {
    Q_OBJECT
public:
    KelvoApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // An exception left unhandled by an event handler. A drive without media warns "No media in
    // drive." and the program goes on; any other error is reported with its text.
    static void ApplicationEvents1Exception(const std::exception& error);
};

}  // namespace kelvo
