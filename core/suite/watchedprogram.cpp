#include "suite/watchedprogram.h"

#include "appfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <cstdio>

namespace {

// How much of the end of the error output is read.
constexpr qint64 ErrorTailBytes = 16384;
constexpr int ErrorTailLines = 6;
// What opens a reason line in the error output.
const QString EndReasonMark = QStringLiteral("退出原因：");

} // namespace

QString ProgramEnd::describe() const
{
    QString text;
    if (crashed)
        text = QStringLiteral("（程序崩溃）");
    else if (exitCode != 0)
        text = QStringLiteral("（退出码 %1）").arg(exitCode);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

void WriteEndReason(const QString &reason)
{
    const QByteArray line = '\n' + (EndReasonMark + reason).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

WatchedProgram::WatchedProgram(QObject *parent) : QObject(parent) {}

WatchedProgram::~WatchedProgram()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // A QProcess kills its program when it goes: this one is left to run.
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        m_process = nullptr;
    }
}

LaunchResult WatchedProgram::start(const QString &program, const QStringList &arguments,
                                   const QProcessEnvironment &extraEnvironment)
{
    const QString path = AppFile(program);
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return LaunchResult::NotInstalled;
    if (isRunning())
        return LaunchResult::Started;
    delete m_process;
    m_process = new QProcess(this);
    m_process->setProgram(path);
    m_process->setArguments(arguments);
    m_process->setWorkingDirectory(AppDir());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extraEnvironment);
    m_process->setProcessEnvironment(environment);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::ForwardedOutputChannel);

    // The error output goes to a file that loses its name once the program
    // has it open; this object keeps it open to read it at the end.
    QTemporaryFile named(QDir::tempPath() + QStringLiteral("/pravik-errors-XXXXXX"));
    m_errors = std::make_unique<QFile>();
    if (named.open()) {
        m_errors->setFileName(named.fileName());
        if (m_errors->open(QIODevice::ReadOnly))
            m_process->setStandardErrorFile(named.fileName(), QIODevice::Append);
    }
    if (!m_errors->isOpen())
        m_errors.reset();
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        ended(exitCode, status == QProcess::CrashExit);
    });
    m_process->start();
    const bool started = m_process->waitForStarted(10000);
    // From here on only the open handles reach the file.
    named.remove();
    if (!started) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        m_errors.reset();
        return LaunchResult::Failed;
    }
    return LaunchResult::Started;
}

bool WatchedProgram::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void WatchedProgram::readErrors(ProgramEnd *end) const
{
    if (!m_errors)
        return;
    const qint64 size = m_errors->size();
    m_errors->seek(qMax<qint64>(0, size - ErrorTailBytes));
    QStringList lines = QString::fromUtf8(m_errors->readAll()).split(QLatin1Char('\n'));
    if (size > ErrorTailBytes && !lines.isEmpty())
        lines.removeFirst(); // a line cut at its start
    QStringList kept;
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(EndReasonMark))
            end->reason = trimmed.mid(EndReasonMark.size()).trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    end->errorOutput = kept.mid(qMax(0, int(kept.size()) - ErrorTailLines)).join(QLatin1Char('\n'));
}

void WatchedProgram::ended(int exitCode, bool crashed)
{
    ProgramEnd end;
    end.crashed = crashed;
    end.exitCode = crashed ? 0 : exitCode;
    readErrors(&end);
    m_errors.reset();
    if (onEnded)
        onEnded(end);
}
