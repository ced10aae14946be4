// The debug adapter of the desktop program on a local TCP port.
#include "shell/dap_server.h"

#include <unistd.h>

#include <QHostAddress>
#include <QTcpSocket>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "machine/machine.h"
#include "shell/main_window.h"

namespace kelvo {

bool local_peer_is_this_user(int peer_port, int local_port) {
    // Each line: slot, local address:port, remote address:port (hex), state, queues, timers,
    // retransmits, uid, ... The client's end has the peer's port as its local one.
    std::ifstream table("/proc/net/tcp");
    char peer[32], local[32];
    std::snprintf(peer, sizeof peer, "0100007F:%04X", peer_port);
    std::snprintf(local, sizeof local, "0100007F:%04X", local_port);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues, timer, retransmits;
        long uid = -1;
        fields >> slot >> from >> to >> state >> queues >> timer >> retransmits >> uid;
        if (from == peer && to == local) return uid == static_cast<long>(getuid());
    }
    return false;
}

DapServer::DapServer(Tmain_window& window) : window_(window), host_(window) {
    connect(&server_, &QTcpServer::newConnection, this, &DapServer::take_client);
    frame_timer_.setInterval(16);
    connect(&frame_timer_, &QTimer::timeout, this, &DapServer::run_frame);
}

DapServer::~DapServer() {
    server_.close();
    end_session();
}

bool DapServer::listen(int port, std::string& error) {
    if (!server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        error = "--dap-port " + std::to_string(port) + ": " + server_.errorString().toStdString();
        return false;
    }
    return true;
}

int DapServer::port() const { return server_.serverPort(); }

void DapServer::send(const std::string& body, void* self) {
    auto* server = static_cast<DapServer*>(self);
    if (!server->client_) return;
    const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    server->client_->write(header.data(), static_cast<qint64>(header.size()));
    server->client_->write(body.data(), static_cast<qint64>(body.size()));
}

void DapServer::take_client() {
    while (QTcpSocket* incoming = server_.nextPendingConnection()) {
        connect(incoming, &QTcpSocket::disconnected, incoming, &QObject::deleteLater);
        if (client_ || !local_peer_is_this_user(incoming->peerPort(), incoming->localPort())) {
            incoming->disconnectFromHost();
            continue;
        }
        client_ = incoming;
        frames_ = DapFrames{};
        pause_emulation();
        held_ = true;
        session_ = std::make_unique<DapSession>(&DapServer::send, this, common_options{});
        session_->allow_attach(host_);
        connect(client_, &QTcpSocket::readyRead, this, &DapServer::read_messages);
        connect(client_, &QTcpSocket::disconnected, this, [this, incoming] {
            if (client_ == incoming) end_session();
        });
        frame_timer_.start();
    }
}

void DapServer::read_messages() {
    if (!client_ || !session_) return;
    const QByteArray bytes = client_->readAll();
    frames_.feed(bytes.constData(), static_cast<size_t>(bytes.size()));
    std::string body, problem;
    int result;
    while (session_ && (result = frames_.next(body, problem)) != 0) {
        if (result > 0) session_->handle_body(body);
        else session_->note(problem);
        if (session_->finished()) {
            client_->flush();
            client_->disconnectFromHost();
            end_session();
        }
    }
}

void DapServer::run_frame() {
    if (session_ && session_->running()) session_->run_frame();
}

void DapServer::end_session() {
    frame_timer_.stop();
    session_.reset();
    client_ = nullptr;
    if (held_) {
        held_ = false;
        resume_emulation();
    }
}

}  // namespace kelvo
