#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <vector>

namespace tide::bench {

struct ChildProcess {
    qint64 pid = 0;
    QList<QByteArray> arguments; // the command line, program first
};

// The processes a process has started and that still run, from whichever of
// its threads started them (/proc/<pid>/task/*/children), with their command
// lines.
inline std::vector<ChildProcess> childProcesses(qint64 pid)
{
    std::vector<ChildProcess> result;
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + "/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : children.readAll().split(' ')) {
            QFile cmdline(QString("/proc/%1/cmdline").arg(QString::fromLatin1(child.trimmed())));
            if (!child.trimmed().isEmpty() && cmdline.open(QIODevice::ReadOnly))
                result.push_back({child.trimmed().toLongLong(), cmdline.readAll().split('\0')});
        }
    }
    return result;
}

} // namespace tide::bench
