#include "skin.h"

#include "appfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

bool SkinData::Activate()
{
    m_active = true;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    QFile f(SkinFile);
    const bool read = f.open(QIODevice::ReadOnly);
    if (app)
        app->setStyleSheet(read ? QString::fromUtf8(f.readAll()) : QString());
    return read;
}

void SkinData::Deactivate()
{
    m_active = false;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(QString());
}

namespace {

// A path of this system or of Windows ("C:\..." or "\\server\...").
bool IsFullPath(const QString &path)
{
    return QDir::isAbsolutePath(path) || (path.size() > 2 && path[1] == QLatin1Char(':')) ||
           path.startsWith(QLatin1String("\\\\"));
}

} // namespace

QString StoredSkinPath(const QString &file)
{
    if (file.isEmpty())
        return file;
    const QString folder = QFileInfo(AppDir()).canonicalFilePath();
    const QFileInfo info(file);
    const QString full = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QString relative = QDir(folder).relativeFilePath(full);
    if (folder.isEmpty() || relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ||
        QDir::isAbsolutePath(relative))
        return file;
    return relative;
}

QString SkinFileOf(const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    if (!IsFullPath(stored))
        return AppFile(stored);
    if (QFileInfo::exists(stored))
        return stored;
    const QString name = QString(stored).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    for (const QString &candidate : {AppFile(name), AppFile(QStringLiteral("skins/") + name)})
        if (!name.isEmpty() && QFileInfo(candidate).isFile())
            return candidate;
    return stored;
}
