#pragma once
// A program of the suite started as a child of this one and watched to its
// end. The main program starts the messenger this way: it learns whether the
// messenger still runs, and why it ended when it ends on its own. What the
// program writes to its error output goes to a file without a name that only
// this object reads (its last lines say why the program ended), so the program
// never blocks on, or dies of, a pipe this program no longer reads. When the
// object goes while the program runs, the program runs on. Main thread.
#include "suite/suitelinks.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QFile;
class QProcess;

// How a watched program ended.
struct ProgramEnd {
    bool crashed = false;   // killed by a signal
    int exitCode = 0;
    QString errorOutput;    // its last lines of error output, trimmed
    bool normal() const { return !crashed && exitCode == 0; }
    // "（程序崩溃）" or "（退出码 n）" (empty for a normal end), then the
    // error output on a line of its own.
    QString describe() const;
};

class WatchedProgram : public QObject {
public:
    explicit WatchedProgram(QObject *parent = nullptr);
    ~WatchedProgram() override;

    // Starts program (a file of the program folder) with the arguments and
    // the extra environment, as LaunchSuiteProgram does.
    LaunchResult start(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &extraEnvironment = {});
    bool isRunning() const;
    // Called once, when the program has ended.
    std::function<void(const ProgramEnd &end)> onEnded;

private:
    void ended(int exitCode, bool crashed);
    QString errorTail() const;

    QProcess *m_process = nullptr;
    std::unique_ptr<QFile> m_errors;
};
