// Plays QEMU's monitor for the machine's event handling: serves QMP on the
// socket named by "-chardev socket,id=qmp,path=...", answers the start-up
// commands, then acts out FAKE_QEMU_SCRIPT after "cont":
//   poweroff  the guest shuts down: SHUTDOWN guest, exit 0
//   reboot    the guest resets (with -no-reboot): SHUTDOWN guest-reset, exit 0
//   panic     GUEST_PANICKED, then waits for "quit"
//   io-error  STOP, and query-status says "io-error"; waits for "quit"
//   run       keeps running until "quit"
//   refuse    "cont" fails with an error
// With FAKE_QEMU_KVM=fault, "-accel kvm" ends it at once with QEMU's message
// for a KVM that cannot start; any other accelerator runs the script.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int peer = -1;

void send(const std::string& line)
{
    const std::string text = line + "\r\n";
    if (::write(peer, text.data(), text.size()) < 0)
        std::exit(3);
}

void event(const std::string& name, const std::string& data = "{}")
{
    send(R"({"timestamp": {"seconds": 1, "microseconds": 0}, "event": ")" + name + R"(", "data": )" + data + "}");
}

std::string socketPath(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        std::string value = argv[i + 1];
        if (std::string(argv[i]) != "-chardev" || value.rfind("socket,id=qmp,path=", 0) != 0)
            continue;
        std::string path;
        for (std::size_t at = 19; at < value.size(); ++at) {
            if (value[at] == ',' && at + 1 < value.size() && value[at + 1] == ',')
                path += value[at++];
            else if (value[at] == ',')
                break;
            else
                path += value[at];
        }
        return path;
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    const std::string script = std::getenv("FAKE_QEMU_SCRIPT") ? std::getenv("FAKE_QEMU_SCRIPT") : "run";
    const char* kvm = std::getenv("FAKE_QEMU_KVM");
    for (int i = 1; i + 1 < argc; ++i)
        if (kvm && std::string(kvm) == "fault" && std::string(argv[i]) == "-accel" && std::string(argv[i + 1]) == "kvm") {
            std::fprintf(stderr, "qemu-system-x86_64: failed to initialize kvm: Operation not permitted\n");
            return 1;
        }
    const std::string path = socketPath(argc, argv);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (path.empty() || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 1) != 0) {
        std::fprintf(stderr, "fake-qemu: cannot serve QMP on '%s'\n", path.c_str());
        return 1;
    }
    peer = ::accept(server, nullptr, nullptr);
    send(R"({"QMP": {"version": {"qemu": {"micro": 0, "minor": 2, "major": 7}, "package": ""}, "capabilities": []}})");

    std::string buffer, status = "prelaunch";
    char chunk[4096];
    for (ssize_t n; (n = ::read(peer, chunk, sizeof chunk)) > 0;) {
        buffer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
            const QJsonObject command = QJsonDocument::fromJson(QByteArray::fromStdString(buffer.substr(0, end))).object();
            const std::string execute = command["execute"].toString().toStdString();
            const std::string id = std::to_string(command["id"].toInteger());
            const std::string ok = R"({"return": {}, "id": )" + id + "}";
            if (execute == "human-monitor-command") {
                send(R"({"return": "  TCP[HOST_FORWARD]  12  127.0.0.1 40443  10.0.2.15  443  0  0\r\n)"
                     R"(  TCP[HOST_FORWARD]  13  127.0.0.1 40080  10.0.2.15  80  0  0\r\n", "id": )" + id + "}");
            } else if (execute == "query-status") {
                send(R"({"return": {"status": ")" + status + R"(", "running": false}, "id": )" + id + "}");
            } else if (execute == "quit") {
                event("SHUTDOWN", R"({"guest": false, "reason": "host-qmp-quit"})");
                send(ok);
                return 0;
            } else if (execute == "cont" && script == "refuse") {
                send(R"({"id": )" + id + R"(, "error": {"class": "GenericError", "desc": "fake refusal"}})");
            } else if (execute == "cont") {
                status = "running";
                event("RESUME");
                send(ok);
                if (script == "poweroff" || script == "reboot") {
                    event("SHUTDOWN", std::string(R"({"guest": true, "reason": ")") +
                                          (script == "poweroff" ? "guest-shutdown" : "guest-reset") + "\"}");
                    return 0;
                }
                if (script == "panic")
                    event("GUEST_PANICKED", R"({"action": "pause", "info": {"type": "hyper-v"}})");
                if (script == "io-error") {
                    status = "io-error";
                    event("STOP");
                }
            } else {
                send(ok);
            }
        }
    }
    return 0;
}
