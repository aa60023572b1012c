#pragma once

#include "platform/qemu/QmpProtocol.h"

#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>

namespace tide {

// QEMU's machine protocol on a Unix socket: connects (retrying while QEMU is
// still creating the socket), enters command mode, sends commands with their
// own ids and hands each reply to the command that asked. Main thread only.
class QmpClient : public QObject {
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(const QmpReply&)>;

    explicit QmpClient(QObject* parent = nullptr);
    ~QmpClient() override;

    void connectTo(const std::filesystem::path& socket);
    // Every handler is called exactly once: with the reply, or with an error
    // when the connection ends first.
    void execute(const std::string& command, const QJsonObject& arguments, ReplyHandler handler);
    void close();
    // Reads what the socket still holds; for when QEMU has ended and its last
    // words (a reply, SHUTDOWN) must be heard before deciding what happened.
    void drain();

signals:
    void ready();                   // command mode entered
    void failed(QString message);   // could not reach command mode
    void eventArrived(tide::QmpEvent event); // not event(): it would hide QObject::event
    void lost();                    // the connection ended after ready()

private:
    void tryConnect();
    void readLines();
    void handle(const QmpMessage& message);
    void dropPending(const std::string& why);

    QLocalSocket socket_;
    QTimer retry_;
    std::filesystem::path path_;
    QmpLineBuffer buffer_;
    std::map<std::int64_t, ReplyHandler> pending_;
    std::int64_t nextId_ = 1;
    bool ready_ = false;
    bool closing_ = false;
};

} // namespace tide
