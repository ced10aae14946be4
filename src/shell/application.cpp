#include "shell/application.h"

#include <cerrno>
#include <system_error>

#include "shell/qt_host.h"

namespace kelvo {

namespace {

// The host's device-not-ready error: a removable drive was read with no medium in it.
bool is_no_media(const std::exception& error) {
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    return system && system->code().value() == ENOMEDIUM &&
           (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category());
}

}  // namespace

KelvoApplication::KelvoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KelvoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ApplicationEvents1Exception(error);
    }
    return false;
}

void KelvoApplication::ApplicationEvents1Exception(const std::exception& error) {
    if (is_no_media(error)) {
        show_message_box(message_kind::warning, "No media in drive.");
        return;
    }
    // Anything else is reported and the program goes on, as the framework would.
    show_message_box(message_kind::error, QString::fromLocal8Bit(error.what()));
}

}  // namespace kelvo
