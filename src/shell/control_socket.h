// The desktop's control channel (--control-socket PATH): the control commands of kelvo-run
// --control on a Unix socket, one client at a time, each request line carried out under a pause
// hold on the GUI thread. Frames a request runs are run by the GUI thread itself while it holds
// the machine, as fast as it can; the window shows them as they come. Between requests the
// machine runs on as usual, except after a run that stopped at a breakpoint: it stays there.
//
// The socket is made by `bind` under a umask that leaves it to the user alone (0600), so it never
// exists with wider rights, and `bind` refuses any name already there (a planted symlink among
// them) instead of following it. A client of another user is turned away by its credentials.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "control/control.h"

namespace kelvo {

class Tmain_window;
class Controller;

// Frames of a tool's requests (the control socket's, the debug adapter's), run on the GUI thread
// while it holds the machine: what the tick does, with the requested keys held over the user's.
class DesktopControlHost : public ControlHost {
public:
    explicit DesktopControlHost(Tmain_window& window);
    void set_inputs(const std::vector<uint8_t>& codes, const uint8_t joystick[2]) override;
    bool run_frame() override;
    bool write_screenshot(const std::string& path, std::string& error) override;

private:
    Tmain_window& window_;
    std::vector<uint8_t> codes_;
    uint8_t joystick_[2] = {};
};

class ControlSocket : public QObject {
    Q_OBJECT

public:
    explicit ControlSocket(Tmain_window& window);
    ~ControlSocket() override;

    // Creates the socket at `path` and listens; false with `error` set.
    bool listen(const std::string& path, std::string& error);

private:
    void take_client();
    void read_requests();

    Tmain_window& window_;
    std::unique_ptr<DesktopControlHost> host_;
    std::unique_ptr<Controller> controller_;
    QLocalServer server_;
    QLocalSocket* client_ = nullptr;
    QByteArray pending_;
    std::string path_;
    unsigned long long inode_ = 0;
    // A run that stopped at a breakpoint leaves the machine held there until the next run or
    // the client's leaving, as a tool that reads after the stop expects.
    bool stop_held_ = false;
    void give_stop_back();
};

}  // namespace kelvo
