/*
 * Maps each key path to a section of one ini file and reads or writes its named values there,
 * opening the file afresh on every call so several stores see each other's writes. The file's
 * location is chosen by setPath or else derived from the user's config folder, and a shared mutex
 * guards that choice.
 */
#include "messenger/engine/messengerstore.h"

#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex g_pathMutex;
// Empty means no override: path() then rebuilds the default location on each call.
QString g_path;

// Example: "/alice/Init/" becomes "alice\Init", so a leading slash and either separator name the
// same section.
QString normalKey(QString key)
{
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    while (key.endsWith(QLatin1Char('\\')))
        key.chop(1);
    return key;
}

} // namespace

QString MessengerStore::path()
{
    QMutexLocker lock(&g_pathMutex);
    if (!g_path.isEmpty())
        return g_path;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.config");
    return dir + QStringLiteral("/holvane.Net/im.ini");
}

void MessengerStore::setPath(const QString &path)
{
    QMutexLocker lock(&g_pathMutex);
    g_path = path;
}

MessengerStore::MessengerStore(const QString &key) : m_key(normalKey(key)) {}

QString MessengerStore::read(const QString &name) const
{
    return IniFile(path()).ReadString(m_key, name);
}

void MessengerStore::write(const QString &name, const QString &value)
{
    // Saved passwords lie in this file: the user's alone, from its creation.
    IniFile(path(), true).WriteString(m_key, name, value);
}

QString MessengerStore::readDefault(const QString &name, const QString &def)
{
    const QString value = read(name);
    // A value of only spaces counts as blank, so it is replaced by def.
    if (!value.trimmed().isEmpty())
        return value;
    write(name, def);
    return def;
}

bool MessengerStore::exists() const
{
    // The trailing "\" keeps key "Log" from matching section "Login\X" while still matching
    // "Log\X".
    const QString prefix = m_key + QLatin1Char('\\');
    for (const QString &section : IniFile(path()).ReadSections()) {
        if (section.compare(m_key, Qt::CaseInsensitive) == 0 || section.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void MessengerStore::create()
{
    if (exists())
        return;
    // A key without values is a section without lines: writing a value and
    // removing it again leaves the section's header in the file.
    const QString probe = QStringLiteral("~created");
    write(probe, QStringLiteral("1"));
    IniFile(path(), true).DeleteKey(m_key, probe);
}

QStringList MessengerStore::subKeys() const
{
    QStringList keys;
    const QString prefix = m_key + QLatin1Char('\\');
    for (const QString &section : IniFile(path()).ReadSections()) {
        if (!section.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        // Example: key "alice" and section "alice\Group\本部门" yield "Group". Deeper sections give
        // the same first level, so each name is kept once, in its first spelling, ignoring case.
        const QString name = section.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
        bool known = false;
        for (const QString &k : keys)
            known = known || k.compare(name, Qt::CaseInsensitive) == 0;
        if (!known && !name.isEmpty())
            keys.append(name);
    }
    return keys;
}

QStringList MessengerStore::valueNames() const
{
    return IniFile(path()).ReadSection(m_key);
}
