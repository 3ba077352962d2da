#pragma once
// A program of the suite started as a child of this one and watched to its
// end. The main program starts the messenger this way: it learns whether the
// messenger still runs, and why it ended when it ends on its own. What the
// program writes to its error output goes to a file without a name that only
// this object reads, so the program never blocks on, or dies of, a pipe this
// program no longer reads. The program says why it ends, when it ends for a
// reason it knows, with WriteEndReason; the rest of its error output (Qt's
// and the libraries' notes, in English) is for the log, not for the user.
// When the object goes while the program runs, the program runs on. Main
// thread.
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
    QString reason;         // the last reason it wrote with WriteEndReason
    QString errorOutput;    // its last lines of error output, trimmed (for the log)
    bool normal() const { return !crashed && exitCode == 0; }
    // "（程序崩溃）" or "（退出码 n）" (empty for a normal end), then the
    // program's own reason on a line of its own; never the error output.
    QString describe() const;
};

// Writes why this program ends (a text for the user) to its error output as
// a line of its own, where the program that watches it finds it.
void WriteEndReason(const QString &reason);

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
    // The last lines of the error output and the last reason among them.
    void readErrors(ProgramEnd *end) const;

    QProcess *m_process = nullptr;
    std::unique_ptr<QFile> m_errors;
};
