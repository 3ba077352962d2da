#include "databasemaintenance.h"

#include "appfiles.h"
#include "datamodule.h"
#include "ownerfiles.h"
#include "packedfile.h"
#include "settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

namespace DbMaintenance {

namespace {

QString databaseFile(TDataModule1 *module)
{
    return module && !module->databasePath().isEmpty() ? module->databasePath() : AppFile(QStringLiteral("pravik.db"));
}

// rename(2): the new file replaces the old one in one step.
bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A consistent copy of the database at path (which must not exist): VACUUM
// INTO on a connection of its own reads one snapshot of what was committed,
// whatever the program's connection is in the middle of. The copy holds what
// the database holds, so it is owner-only: SQLite fills the empty owner-only
// file made for it and keeps its mode.
bool vacuumInto(TDataModule1 *module, const QString &path, QString *error)
{
    if (!module || !module->isOpen()) {
        *error = QStringLiteral("数据库没有打开");
        return false;
    }
    if (!OwnerOnly::CreateEmpty(path)) {
        *error = QStringLiteral("无法写入文件 ") + path;
        return false;
    }
    const QString name = QStringLiteral("pravik-copy");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(module->databasePath());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *error = db.lastError().text();
        } else {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("VACUUM INTO ?"));
            query.addBindValue(path);
            ok = query.exec();
            if (!ok)
                *error = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (ok && !OwnerOnly::Restrict(path)) {
        *error = QStringLiteral("无法写入文件 ") + path;
        ok = false;
    }
    if (!ok)
        QFile::remove(path);
    return ok;
}

// The journal files SQLite keeps beside a database; none is left by a
// connection that was closed in order, but a stale one must not be applied
// to the file that replaces it.
void removeJournals(const QString &path)
{
    for (const char *suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool reopen(TDataModule1 *module, QString *error)
{
    if (module && !module->DataModuleCreate()) {
        if (error && error->isEmpty())
            *error = QStringLiteral("数据库打开失败");
        return false;
    }
    return true;
}

} // namespace

QString CompactionCopy()
{
    return AppFile(QStringLiteral("pravik.compact"));
}

QString RestoreSafetyCopy()
{
    return AppFile(QStringLiteral("pravik.db.before-restore"));
}

QString DefaultBackupName(const QDate &date)
{
    return date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("pravik.db");
}

bool BackupDatabase(TDataModule1 *module, const QString &target, QString *error)
{
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    if (!vacuumInto(module, partial, error))
        return false;
    if (!replaceFile(partial, target)) {
        *error = QStringLiteral("无法写入文件 ") + target;
        QFile::remove(partial);
        return false;
    }
    return true;
}

bool IsUsableDatabase(const QString &path, QString *error)
{
    const QString name = QStringLiteral("pravik-check");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!QFileInfo(path).isFile() || !db.open()) {
            *error = QStringLiteral("无法打开数据库文件");
        } else {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
                *error = QStringLiteral("不是有效的数据库文件");
            } else if (query.value(0).toString() != QLatin1String("ok")) {
                *error = QStringLiteral("数据库文件已损坏: ") + query.value(0).toString();
            } else if (!query.exec(QStringLiteral("select count(*) from sqlite_master where type='table' and "
                                                  "name in ('tParamSet','tSMSLists','tSMSListsChild')")) ||
                       !query.next() || query.value(0).toInt() != 3) {
                *error = QStringLiteral("不是本软件的数据库文件");
            } else {
                ok = true;
            }
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool CompactDatabase(TDataModule1 *module, QString *error)
{
    const QString copy = CompactionCopy();
    const QString path = databaseFile(module);
    QFile::remove(copy);
    if (!vacuumInto(module, copy, error))
        return false;
    if (!IsUsableDatabase(copy, error)) {
        QFile::remove(copy);
        return false;
    }
    module->ADOConnection1().close();
    const bool replaced = replaceFile(copy, path);
    if (!replaced) {
        *error = QStringLiteral("无法替换数据库文件");
        QFile::remove(copy);
    } else {
        removeJournals(path);
    }
    return reopen(module, error) && replaced;
}

bool RestoreDatabase(TDataModule1 *module, const QString &source, QString *error)
{
    const QString path = databaseFile(module);
    const QString staged = AppFile(QStringLiteral("pravik.restore"));
    QFile::remove(staged);

    // 1. The new database beside the old one, as plain file.
    if (source.endsWith(QLatin1String(".bak"), Qt::CaseInsensitive)) {
        QByteArray plain;
        if (!ReadPackedFile(source, &plain)) {
            *error = QStringLiteral("备份文件已损坏或不是压缩的数据库");
            return false;
        }
        QFile out(staged);
        if (!OwnerOnly::Open(out, QIODevice::WriteOnly | QIODevice::Truncate) || out.write(plain) != plain.size() ||
            !out.flush()) {
            *error = out.errorString();
            out.close();
            QFile::remove(staged);
            return false;
        }
    } else if (!OwnerOnly::Copy(source, staged)) {
        *error = QStringLiteral("无法读取文件 ") + source;
        QFile::remove(staged);
        return false;
    }
    // 2. It must be a sound database of ours before anything is touched.
    if (!IsUsableDatabase(staged, error)) {
        QFile::remove(staged);
        return false;
    }
    // 3. Keep the current database, then put the new one in place.
    if (module)
        module->ADOConnection1().close();
    QFile::remove(RestoreSafetyCopy());
    if (QFileInfo::exists(path) && !OwnerOnly::Copy(path, RestoreSafetyCopy())) {
        *error = QStringLiteral("无法保留原数据库的副本");
        QFile::remove(staged);
        reopen(module, error);
        return false;
    }
    if (!replaceFile(staged, path)) {
        *error = QStringLiteral("无法替换数据库文件");
        QFile::remove(staged);
        reopen(module, error);
        return false;
    }
    removeJournals(path);
    return reopen(module, error);
}

QString RestartProgramAfterRestore()
{
    const QString subSys = ReadIniValue(QStringLiteral("SubSys"), QStringLiteral("Set"), UpdateIniPath());
    if (!subSys.isEmpty()) {
        const QString name = subSys.left(qMax(0, subSys.size() - 3)) + QStringLiteral("pravik");
        // Only a program of the program folder, never a path the ini file points elsewhere.
        const bool plainName = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                               !name.contains(QLatin1String(".."));
        const QString program = AppFile(name);
        if (plainName && QFileInfo(program).isExecutable())
            return program;
    }
    return QCoreApplication::applicationFilePath();
}

namespace {
QString &programAtExit()
{
    static QString program;
    return program;
}
} // namespace

void StartAtExit(const QString &program)
{
    programAtExit() = program;
}

QString ProgramToStartAtExit()
{
    return programAtExit();
}

} // namespace DbMaintenance
