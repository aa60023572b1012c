#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tide {

// SIGINT (Ctrl+C in the terminal) and SIGTERM (a session manager's end) as
// quit requests on the main thread. The handler only writes the signal's
// number into a pipe; the event loop reads it and emits received(). One
// object per program; while it exists the two signals no longer end the
// process by themselves.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override; // the default actions come back

signals:
    void received(int signal);

private:
    void readPipe();

    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tide
