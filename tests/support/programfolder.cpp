/*
 * Sets up a temporary folder as the application's folder and opens its database through a data
 * module that the global DataModule1 points at while the object lives. The helpers here write
 * fixture rows and files into that folder and database. WornSkin copies the shipped skins into a
 * folder and activates one of them for as long as the WornSkin lives.
 */
#include "programfolder.h"

#include "appfiles.h"
#include "readback.h"
#include "skin.h"
#include "messagebox.h"
#include "testpaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

ProgramFolder::ProgramFolder()
{
    // Recording is turned on before the module is created, so any message box raised while the
    // database is created is recorded too.
    MsgBox::setRecording(true);
    SetAppDir(m_dir.path());
    m_module = std::make_unique<TDataModule1>();
    DataModule1 = m_module.get();
    m_ok = m_module->DataModuleCreate();
}

QStringList StagedPhones()
{
    QStringList list;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.exec(QStringLiteral("select phone from tempMobileAll order by rowid"));
    while (q.next())
        list << q.value(0).toString();
    return list;
}

ProgramFolder::~ProgramFolder()
{
    // The global is cleared before the module is destroyed, so nothing can reach the freed module
    // through it.
    DataModule1 = nullptr;
    m_module.reset();
}

QString ProgramFolder::path(const QString &name) const
{
    return m_dir.path() + QLatin1Char('/') + name;
}

void ProgramFolder::write(const QString &name, const QByteArray &bytes) const
{
    // Parent folders are created first, so names such as "sub/file" work. A failed open writes
    // nothing and reports nothing.
    QDir().mkpath(QFileInfo(path(name)).absolutePath());
    QFile f(path(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray ProgramFolder::read(const QString &name) const
{
    QFile f(path(name));
    // A missing or unreadable file reads as empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList ProgramFolder::takeMessages()
{
    return takeRecordedTexts();
}

void AddParamRows(const QStringList &rows)
{
    for (const QString &row : rows) {
        // A row with fewer than three fields gets empty strings for the missing ones through
        // value(); fields after the third are ignored.
        const QStringList f = row.split(QLatin1Char('|'));
        ExecSqlStatement("insert into tParamSet ([name],[value],[memo]) values(?,?,?)", false,
                         {f.value(0), f.value(1), f.value(2)});
    }
}

bool execAll(const QStringList &statements)
{
    QSqlQuery query(DataModule1->ADOConnection1());
    for (const QString &sql : statements) {
        if (!query.exec(sql)) {
            qWarning() << sql << query.lastError().text();
            return false;
        }
    }
    return true;
}

void CopyShippedSkins(const QString &folder)
{
    const QDir source(QStringLiteral(PV_SOURCE_DIR "/resources/files"));
    QDirIterator it(source.path(), {QStringLiteral("*.skn")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Each .skn file keeps its path relative to the source folder, so "skins/blue.skn" lands
        // in a "skins" subfolder of the target.
        const QString target = QDir(folder).filePath(source.relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(target);
        QFile::copy(file, target);
    }
}

WornSkin::WornSkin(const QString &folder, const QString &skin)
{
    CopyShippedSkins(folder);
    SkinData look;
    look.SkinFile = QDir(folder).filePath(skin);
    // An empty skin name keeps the plain look and counts as ok without calling Activate.
    ok = skin.isEmpty() || look.Activate();
}

WornSkin::~WornSkin()
{
    SkinData().Deactivate();
}
