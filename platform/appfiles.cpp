// The program folder and the case-insensitive resolution of file names under it.
#include "appfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_appDirMutex;
QString g_appDir; // empty: the folder of the running executable

QString WithTrailingSlash(QString dir)
{
    dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

// The entry of folder whose name equals component without regard to case;
// empty when there is none. An exact match costs one stat; otherwise the folder
// is listed once.
QString MatchEntry(const QString &folder, const QString &component)
{
    if (QFileInfo::exists(folder + component))
        return component;
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        if (entry.compare(component, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return QString();
}

} // namespace

QString AppDir()
{
    {
        QMutexLocker lock(&g_appDirMutex);
        if (!g_appDir.isEmpty())
            return g_appDir;
    }
    // Without an application object (a tool, an early call) the current folder stands in.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QDir::currentPath();
    return WithTrailingSlash(dir);
}

void SetAppDir(const QString &dir)
{
    QMutexLocker lock(&g_appDirMutex);
    // An empty folder restores the folder of the running executable.
    g_appDir = dir.isEmpty() ? QString() : WithTrailingSlash(dir);
}

QByteArray ProgramFolderKey()
{
    const QString dir = AppDir();
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return (canonical.isEmpty() ? dir : canonical).toUtf8();
}

QString AppFile(const QString &name)
{
    return ResolveFile(AppDir(), name);
}

QString ResolveFile(const QString &dir, const QString &name)
{
    QString path = dir.isEmpty() ? QString() : WithTrailingSlash(dir);
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The name is always taken below dir: "\Option.vq" is "Option.vq" there.
    const QStringList components = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);

    bool onDisk = true; // false once a component is missing: the rest is new
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components[i];
        QString resolved = component;
        if (onDisk && component != QLatin1String(".") && component != QLatin1String("..")) {
            resolved = MatchEntry(path, component);
            if (resolved.isEmpty()) {
                onDisk = false;
                resolved = component;
            }
        }
        path += resolved;
        if (i + 1 < components.size())
            path += QLatin1Char('/');
    }
    if (relative.endsWith(QLatin1Char('/')) && !components.isEmpty())
        path += QLatin1Char('/');
    return path;
}
