// The desktop's debug adapter (--dap-port PORT): an editor attaches to the running window over
// TCP on 127.0.0.1, one client at a time, and only a client of this user (its socket's owner, as
// the system's connection table gives it). While an editor is attached the adapter holds the
// machine and runs its frames itself, every 16 ms on the GUI thread while the program runs, so
// the window shows the program as it goes and stops it where the editor says.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <string>

#include "control/control.h"
#include "shell/control_socket.h"

class QTcpSocket;

namespace kelvo {

class Tmain_window;

class DapServer : public QObject {
    Q_OBJECT

public:
    explicit DapServer(Tmain_window& window);
    ~DapServer() override;

    // Listens on 127.0.0.1:`port` (0: any free port); false with `error` set.
    bool listen(int port, std::string& error);
    // The port listened on.
    int port() const;

private:
    void take_client();
    void read_messages();
    void run_frame();
    void end_session();
    static void send(const std::string& body, void* self);

    Tmain_window& window_;
    DesktopControlHost host_;
    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    DapFrames frames_;
    std::unique_ptr<DapSession> session_;
    QTimer frame_timer_;
    bool held_ = false;
};

// Whether the TCP connection from 127.0.0.1:`peer_port` to 127.0.0.1:`local_port` belongs to
// this user, by the system's connection table (/proc/net/tcp).
bool local_peer_is_this_user(int peer_port, int local_port);

}  // namespace kelvo
