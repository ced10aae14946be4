#include "shell_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "debugger/debugger.h"
#include "machine/machine.h"

namespace kelvo::testing {

MessageBoxCatcher::MessageBoxCatcher() {
    connect(&timer_, &QTimer::timeout, this, &MessageBoxCatcher::poll);
    timer_.start(10);
}

void MessageBoxCatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    seen.append({box->windowTitle(), box->text(), box->icon()});
    box->button(QMessageBox::Ok)->click();
}

bool let_queued_calls_run() {
    // Posted calls run in the order they were queued: once this one has run, so have the
    // earlier ones, though a message box one of them opened may still wait for its answer.
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        if (reached && !QApplication::activeModalWidget()) return true;
        QTest::qWait(10);
    }
    return false;
}

void when_modal_dialog_opens(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start(10);
}

void choose_file(QFileDialog* dialog, const QString& path) {
    // The name field ignores selectFile while it has the focus, so the name is typed into it.
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
}

void idle_tick() {
    tick_busy.store(1);
    tick_busy.store(0);
}

void reset_machine() {
    reset_machine_state();
    reset_debugger_state();
}

std::vector<uint8_t> looping_cartridge(size_t size) {
    std::vector<uint8_t> image(size, 0);
    image[0] = 'A';
    image[1] = 'B';
    image[2] = 0x10;  // INIT 0x4010
    image[3] = 0x40;
    image[0x10] = 0x18;  // JR $
    image[0x11] = 0xFE;
    return image;
}

bool write_file(const QString& path, const std::vector<uint8_t>& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto size = static_cast<qint64>(bytes.size());
    return file.write(reinterpret_cast<const char*>(bytes.data()), size) == size;
}

}  // namespace kelvo::testing
