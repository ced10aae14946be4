// The desktop's channels for tools: the control socket (made for this user alone, never through a
// planted name, one client at a time, its commands carried out on the window's machine) and the
// debug adapter's port, where an editor attaches and stops the window's program.
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <nlohmann/json.hpp>

#include "debugger/debugger.h"
#include "keyboard/keyboard.h"
#include "machine/machine.h"
#include "memory/memory.h"
#include "shell/control_socket.h"
#include "shell/dap_server.h"
#include "shell/main_window.h"
#include "shell/shell.h"
#include "shell_test_support.h"
#include "z80/z80.h"

using namespace kelvo;
using namespace kelvo::testing;
using nlohmann::json;

namespace {

// Sends one line and waits (generously) for the answer line.
json ask(QLocalSocket& socket, const std::string& line) {
    // Writes one newline-ended line, then pumps the event loop in 20 ms steps so the window can
    // answer, until a newline arrives or 30 s pass.
    socket.write((line + "\n").c_str());
    socket.flush();
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (!answer.contains('\n') && waited.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        socket.waitForReadyRead(20);
        answer += socket.readAll();
    }
    // Only the text before the first newline is parsed; with exceptions off, bad or empty text
    // yields a discarded value instead of throwing.
    return json::parse(answer.left(answer.indexOf('\n')).toStdString(), nullptr, false);
}

// A client of the debug adapter: framed requests out, messages in.
class Editor {
public:
    // Connects to the loopback address only; each test waits for the connection itself.
    explicit Editor(int port) { socket.connectToHost("127.0.0.1", static_cast<quint16>(port)); }
    QTcpSocket socket;

    // Each request carries a seq that counts up from 1 and is framed with a Content-Length header
    // and a blank line, as the debug adapter protocol requires.
    void send(const std::string& command, const json& arguments = json::object()) {
        const std::string body = json{
            {"seq", seq++},
            {"type", "request"},
            {"command", command},
            {"arguments", arguments}}.dump();
        socket.write(
            ("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body).c_str());
        socket.flush();
    }
    // The next message that `wanted` accepts, waited for generously; null when none came.
    template <class Test>
    json wait(Test wanted) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            std::string body, problem;
            // Every complete frame already buffered is examined before more bytes are read, so a
            // message that arrived together with an earlier one is not missed; messages the test
            // rejects are dropped for good.
            while (frames.next(body, problem) > 0) {
                json message = json::parse(body, nullptr, false);
                if (wanted(message)) return message;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            socket.waitForReadyRead(20);
            const QByteArray bytes = socket.readAll();
            frames.feed(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
        return nullptr;
    }
    // Matches the response by command name, not by the request's seq, so only one request of each
    // command may be outstanding.
    json answer(const std::string& command, const json& arguments = json::object()) {
        send(command, arguments);
        return wait(
            [&](const json& m) { return m["type"] == "response" && m["command"] == command; });
    }
    json event(const std::string& name) {
        return wait([&](const json& m) { return m["type"] == "event" && m["event"] == name; });
    }

private:
    int seq = 1;
    // Collects the bytes read from the socket and splits them into message bodies.
    DapFrames frames;
};

}  // namespace

class ControlSocketTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<Tmain_window> window;

    // A path inside the per-test temporary directory.
    std::string at(const char* name) const { return dir.filePath(name).toStdString(); }

private slots:
    void init() {
        reset_machine();
        shell_options options;
        options.tick = idle_tick;
        window = std::make_unique<Tmain_window>(options);
        QVERIFY(window->started());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        resume_emulation();
    }
    void cleanup() {
        window.reset();
        reset_machine();
    }

    void the_socket_is_the_users_alone() {
        const std::string path = at("kelvo.sock");
        {
            ControlSocket control(*window);
            std::string error;
            QVERIFY2(control.listen(path, error), error.c_str());
            // lstat examines the path itself, so it must be a socket whose permission bits are
            // exactly owner read and write.
            struct stat made {};
            QCOMPARE(lstat(path.c_str(), &made), 0);
            QVERIFY(S_ISSOCK(made.st_mode));
            QCOMPARE(made.st_mode & 0777, 0600u);
        }
        // The socket goes with the channel.
        struct stat gone {};
        // The channel has been destroyed at the end of the block above, so lstat on its path must
        // fail.
        QCOMPARE(lstat(path.c_str(), &gone), -1);
    }

    void a_planted_name_is_refused_not_followed() {
        const std::string target = at("target");
        const std::string link = at("planted.sock");
        // A dangling link placed at the socket's path before listen is called.
        QCOMPARE(symlink(target.c_str(), link.c_str()), 0);
        ControlSocket control(*window);
        std::string error;
        // listen must fail and name the existing entry, neither replacing the link nor binding
        // through it.
        QVERIFY(!control.listen(link, error));
        QVERIFY2(error.find("something has that name already") != std::string::npos, error.c_str());
        struct stat none {};
        QCOMPARE(stat(target.c_str(), &none), -1);  // nothing made where the link points
    }

    void commands_reach_the_windows_machine() {
        const std::string path = at("run.sock");
        ControlSocket control(*window);
        std::string error;
        QVERIFY2(control.listen(path, error), error.c_str());
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(path));
        QVERIFY(client.waitForConnected(30000));

        // The second client still connects, but it receives a refusal text while the first client
        // holds the channel.
        QLocalSocket second;
        second.connectToServer(QString::fromStdString(path));
        QVERIFY(second.waitForConnected(30000));
        QTRY_VERIFY_WITH_TIMEOUT(second.bytesAvailable() > 0 || second.waitForReadyRead(10), 30000);
        QVERIFY(second.readAll().contains("another client is connected"));

        // Text that is not JSON gets ok false and a null id, since no id could be read from it.
        json answer = ask(client, "not json");
        QCOMPARE(answer["ok"], false);
        QVERIFY(answer["id"].is_null());
        answer =
            ask(client,
                json{{"id", 1}, {"cmd", "write"}, {"address", 0xC000}, {"data", {7, 8}}}.dump());
        QCOMPARE(answer["ok"], true);
        QCOMPARE(ram[0xC000], 7);
        // A read gives what the processor sees: the machine has not run, so page 0 is the ROM.
        answer = ask(client, json{{"id", 2}, {"cmd", "read"}, {"address", 0}, {"count", 2}}.dump());
        // Compared against peek_byte rather than ram, so the check follows whatever is paged in at
        // address 0.
        QCOMPARE(answer["data"], json::array({peek_byte(0), peek_byte(1)}));
        answer = ask(
            client,
            json{{"id", 3}, {"cmd", "set_register"}, {"register", "BC"}, {"value", 0x1234}}.dump());
        QCOMPARE(cpu_state.bc, 0x1234);
        // A changed instruction count shows that the three frames really ran.
        const uint32_t before = cpu_state.instruction_count;
        answer = ask(client, json{{"id", 4}, {"cmd", "run"}, {"frames", 3}}.dump());
        QCOMPARE(answer["frames"], 3);
        QVERIFY(cpu_state.instruction_count != before);
        // Keys a paste or a controller holds reach the frames a client runs, as the tick's do.
        std::string type_error;
        // The typed space and the held row-4 bit 0x02 both stay set only for the run with id 11,
        // and are cleared right after it so that later runs do not see them.
        QVERIFY(window->host_services()->typer().type(U" ", type_error));
        held_matrix_keys[4].store(0x02);
        answer = ask(client, json{{"id", 11}, {"cmd", "run"}, {"frames", 1}}.dump());
        held_matrix_keys[4].store(0);
        window->host_services()->typer().clear();
        QCOMPARE(answer["ok"], true);
        // Key rows read a pressed key as a cleared bit.
        QCOMPARE(keyboard.key_rows[8] & 0x01, 0);  // SPACE, typed
        QCOMPARE(keyboard.key_rows[4] & 0x02, 0);  // a controller's key
        answer = ask(client, json{{"id", 5}, {"cmd", "debug_output"}}.dump());
        QCOMPARE(answer["ok"], false);
        answer =
            ask(client, json{{"id", 6}, {"cmd", "screenshot"}, {"file", at("shot.png")}}.dump());
        QCOMPARE(answer["ok"], true);
        // A width above 256 shows the PNG was written and can be read back.
        QVERIFY(QImage(QString::fromStdString(at("shot.png"))).width() > 256);
        // The machine is handed back after each request.
        QCOMPARE(pause_holds(), 0);
        // A stop at a breakpoint keeps the machine there until the next run.
        QVERIFY(write_file(dir.filePath("loop.rom"), looping_cartridge(16384)));
        answer = ask(client, json{{"id", 8}, {"cmd", "load"}, {"rom", at("loop.rom")}}.dump());
        QCOMPARE(answer["ok"], true);
        // The break address is given as a hex string.
        answer = ask(client, json{{"id", 9}, {"cmd", "run"}, {"until_break", "0x4010"}}.dump());
        QCOMPARE(answer["stopped"], "break");
        QCOMPARE(cpu_state.pc, 0x4010);
        // The stop keeps one hold on the machine; the next frames run releases it, and pause_holds
        // drops back to 0.
        QCOMPARE(pause_holds(), 1);
        answer = ask(client, json{{"id", 10}, {"cmd", "run"}, {"frames", 1}}.dump());
        QCOMPARE(answer["stopped"], "frames");
        QCOMPARE(pause_holds(), 0);
        // quit ends only the client's connection: the socket disconnects while the window stays
        // visible.
        answer = ask(client, json{{"id", 7}, {"cmd", "quit"}}.dump());
        QCOMPARE(answer["ok"], true);
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, 30000);
        QVERIFY(window->isVisible());
    }

    void an_editor_attaches_and_stops_the_windows_program() {
        const std::vector<uint8_t> cartridge = looping_cartridge(16384);
        // The cartridge is loaded while the machine is paused, and emulation resumes afterwards.
        pause_emulation();
        QVERIFY(load_cartridge_bytes(cartridge.data(), cartridge.size()).ok);
        resume_emulation();
        // The user's own entries from the debugger window: the adapter leaves them alone.
        pause_emulation();
        Breakpoint user_break;
        user_break.address = 0x7F00;
        user_break.enabled = false;
        add_breakpoint(user_break);
        Watchpoint user_watch;
        user_watch.first = user_watch.last = 0x7F90;
        add_watchpoint(user_watch);
        resume_emulation();
        DapServer adapter(*window);
        std::string error;
        // Port 0 lets the system pick a free port, which port() then reports.
        QVERIFY2(adapter.listen(0, error), error.c_str());
        Editor editor(adapter.port());
        QVERIFY(editor.socket.waitForConnected(30000));
        QCOMPARE(editor.answer("initialize")["success"], true);
        QCOMPARE(editor.answer("launch")["success"], false);  // the window runs already
        QCOMPARE(editor.answer("attach")["success"], true);
        QVERIFY(!editor.event("initialized").is_null());
        QCOMPARE(pause_holds(), 1);  // the adapter holds the machine and runs it itself

        // The adapter takes one editor at a time, so a second one is disconnected.
        Editor second(adapter.port());
        QVERIFY(second.socket.waitForConnected(30000));
        QTRY_COMPARE_WITH_TIMEOUT(second.socket.state(), QAbstractSocket::UnconnectedState, 30000);

        const json marks = editor.answer("setInstructionBreakpoints",
                                         {{"breakpoints", {{{"instructionReference", "0x4010"}}}}});
        QCOMPARE(marks["body"]["breakpoints"][0]["verified"], true);
        // The data id names address 0x7F80 with a length of 1, watched for reads.
        QCOMPARE(
            editor.answer("setDataBreakpoints",
                          {{"breakpoints",
                            {{{"dataId", "0x7F80:1"},
                              {"accessType", "read"}}}}})["body"]["breakpoints"][0]["verified"],
            true);
        // The adapter's entries sit beside the user's: two breakpoints and two watchpoints, with
        // the user's breakpoint still first.
        QCOMPARE(breakpoints.size(), 2u);
        QCOMPARE(watchpoints.size(), 2u);
        QCOMPARE(breakpoints[0].address, 0x7F00);  // the user's, untouched
        QCOMPARE(editor.answer("configurationDone")["success"], true);
        // C-BIOS starts the cartridge at 0x4010 after its boot.
        const json stop = editor.event("stopped");
        QVERIFY2(stop["body"]["reason"] == "instruction breakpoint", stop.dump().c_str());
        QCOMPARE(cpu_state.pc, 0x4010);
        const json trace = editor.answer("stackTrace", {{"threadId", 1}});
        QCOMPARE(trace["body"]["stackFrames"][0]["instructionPointerReference"], "0x4010");
        QCOMPARE(editor.answer("disconnect")["success"], true);
        // Disconnect gives the machine back asynchronously, so the test waits until no hold is
        // left.
        QTRY_COMPARE_WITH_TIMEOUT(pause_holds(), 0, 30000);
        // Paused to inspect: only the user's entries remain, its breakpoint still disabled, and
        // call-stack tracking is off again.
        pause_emulation();
        QCOMPARE(breakpoints.size(), 1u);
        QCOMPARE(breakpoints[0].address, 0x7F00);
        QVERIFY(!breakpoints[0].enabled);
        QCOMPARE(watchpoints.size(), 1u);
        QCOMPARE(watchpoints[0].first, 0x7F90);
        QVERIFY(!call_stack_tracking());
        // Cleared before resuming so the run goes on without the user's entries.
        clear_breakpoints();
        clear_watchpoints();
        resume_emulation();
    }
};

QTEST_MAIN(ControlSocketTest)
#include "control_socket_test.moc"
