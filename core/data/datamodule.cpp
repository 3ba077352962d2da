#include "data/datamodule.h"
#include "data/textroutines.h"

#include "appfiles.h"
#include "inifile.h"
#include "messagebox.h"
#include "ownerfiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

TDataModule1 *DataModule1 = nullptr;

// The schema is a resource of this static library and must be registered by hand.
static void initSchemaResource()
{
    Q_INIT_RESOURCE(db);
}

namespace {

const QString ReadFailed = QStringLiteral("读表失败");
const QString StatementFailed = QStringLiteral("操作失败");

// Jet's Now(): the local date and time as the database keeps dates.
void sqlNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    const QByteArray now = NowText().toUtf8();
    sqlite3_result_text(ctx, now.constData(), int(now.size()), SQLITE_TRANSIENT);
}

// Jet's Mid(text, start[, length]), start counted from 1.
void sqlMid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(argv[0])));
    const int start = qMax(1, sqlite3_value_int(argv[1]));
    const int length = argc > 2 ? qMax(0, sqlite3_value_int(argv[2])) : int(text.size());
    const QByteArray part = text.mid(start - 1, length).toUtf8();
    sqlite3_result_text(ctx, part.constData(), int(part.size()), SQLITE_TRANSIENT);
}

void registerFunctions(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    auto *sqlite = *static_cast<sqlite3 *const *>(handle.data());
    if (!sqlite)
        return;
    sqlite3_create_function(sqlite, "now", 0, SQLITE_UTF8, nullptr, sqlNow, nullptr, nullptr);
    sqlite3_create_function(sqlite, "mid", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlMid, nullptr, nullptr);
    sqlite3_create_function(sqlite, "mid", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlMid, nullptr, nullptr);
}

// Runs a select and hands its first field to convert; the neutral result
// stays when there is no row, the field is null, or anything fails.
template <typename Convert>
bool queryFirstField(const QString &sql, const QVariantList &params, Convert convert)
{
    QSqlDatabase db = DataConnection();
    bool ok = db.isOpen();
    if (ok) {
        QSqlQuery query(db);
        ok = query.prepare(sql);
        for (const QVariant &v : params)
            query.addBindValue(v);
        ok = ok && query.exec();
        if (ok && query.next()) {
            const QVariant value = query.value(0);
            if (!value.isNull())
                ok = convert(value);
        }
    }
    if (!ok)
        MsgBox::Show(ReadFailed);
    return ok;
}

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

} // namespace

TDataModule1::TDataModule1(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DataModule1"));
}

TDataModule1::~TDataModule1()
{
    {
        QSqlDatabase db = DataConnection();
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
}

QString TDataModule1::DatabasePassword()
{
    return IniFile(AppFile(QStringLiteral("Database.ini"))).ReadString(QStringLiteral("Database"), QStringLiteral("Password"));
}

bool RunSqlScript(QSqlDatabase db, const QString &script, QString *error)
{
    QStringList statements;
    QString current;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("--")))
            continue;
        current += raw + QLatin1Char('\n');
        if (line.endsWith(QLatin1Char(';'))) {
            statements << current;
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current;

    db.transaction();
    QSqlQuery query(db);
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text() + QStringLiteral("\n") + statement;
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// A database made by an earlier build gets the indexes the built-in schema
// has gained since (each statement does nothing when its index is there; one
// that fails, e.g. on a table the file lacks, is skipped), and the trigger
// that removes a contact's memberships with the contact: as it comes in, the
// memberships that contacts deleted before left go, in the same transaction,
// so that no membership is without its contact.
static void ensureSchemaAdditions(QSqlDatabase db)
{
    initSchemaResource();
    QFile schemaFile(QStringLiteral(":/db/schema.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly))
        return;
    QSqlQuery query(db);
    QString membershipTrigger;
    const QStringList lines = QString::fromUtf8(schemaFile.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("CREATE INDEX IF NOT EXISTS ")))
            query.exec(line);
        else if (line.startsWith(QLatin1String("CREATE TRIGGER IF NOT EXISTS tr_TableContacts_memberships ")))
            membershipTrigger = line;
    }
    const bool present =
        query.exec(QStringLiteral("select 1 from sqlite_master where type='trigger' and name='tr_TableContacts_memberships'")) &&
        query.next();
    query.finish();
    if (present || membershipTrigger.isEmpty())
        return;
    const bool ok = db.transaction() &&
                    query.exec(QStringLiteral("delete from GrpConRelation where not exists (select 1 from TableContacts "
                                              "where TableContacts.ContactID=GrpConRelation.ContactID)")) &&
                    query.exec(membershipTrigger);
    if (!(ok && db.commit()))
        db.rollback();
}

// SQLite keeps memory statistics under one lock for the whole process
// unless told not to before it starts; then a count on a thread of its own
// (the contact grid's) and the window's reads queue on that lock at every
// allocation. Nothing reads the statistics. Too late once SQLite runs (the
// call is then refused, and nothing changes).
static void configureSqlite()
{
    static const bool configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(configured);
}

bool TDataModule1::DataModuleCreate()
{
    configureSqlite();
    {
        QSqlDatabase old = DataConnection();
        if (old.isValid() && old.isOpen())
            old.close();
    }
    QSqlDatabase::removeDatabase(connectionName());

    m_path = AppFile(QStringLiteral("pravik.db"));
    QString error;
    bool ok = true;

    const bool created = !QFile::exists(m_path);
    if (created) {
        // A new program folder gets a fresh database from the built-in schema,
        // built beside it and moved in place only when complete.
        initSchemaResource();
        QFile schemaFile(QStringLiteral(":/db/schema.sql"));
        const QString fresh = m_path + QStringLiteral(".new");
        QFile::remove(fresh);
        ok = schemaFile.open(QIODevice::ReadOnly);
        if (ok) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName() + QStringLiteral("-create"));
            db.setDatabaseName(fresh);
            ok = db.open() && RunSqlScript(db, QString::fromUtf8(schemaFile.readAll()), &error);
            if (!ok && error.isEmpty())
                error = db.lastError().text();
            db.close();
        } else {
            error = schemaFile.errorString();
        }
        QSqlDatabase::removeDatabase(connectionName() + QStringLiteral("-create"));
        // The database holds the account and proxy passwords: owner only.
        ok = ok && OwnerOnly::Restrict(fresh);
        ok = ok && QFile::rename(fresh, m_path);
        if (!ok)
            QFile::remove(fresh);
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    db.setDatabaseName(m_path);
    db.setUserName(QStringLiteral("Admin"));
    db.setPassword(DatabasePassword());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (ok) {
        // Open the existing file only: a missing file must not become an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READWRITE_NOCREATE"));
        ok = QFile::exists(m_path) && db.open();
        if (ok) {
            // A file that is not a database opens, but fails its first read.
            QSqlQuery probe(db);
            ok = probe.exec(QStringLiteral("select count(*) from sqlite_master"));
            if (!ok) {
                error = probe.lastError().text();
            } else if (!probe.next() || probe.value(0).toInt() == 0) {
                // A file of 0 bytes (or one without a single table) opens as
                // an empty database, and every action would then fail: it is
                // as damaged as a corrupt file.
                ok = false;
                error = QStringLiteral("数据库文件是空的（0字节或没有任何表），已损坏");
            }
        } else if (error.isEmpty()) {
            error = db.lastError().text();
        }
    }
    if (ok) {
        // A database that an older version or a copy left readable by others
        // is narrowed (a file of another user's stays as it is).
        OwnerOnly::Restrict(m_path);
        registerFunctions(db);
        if (!created)
            ensureSchemaAdditions(db);
        return true;
    }
    db.close();
    MsgBox::Show(QStringLiteral("数据库打开失败：") + m_path + (error.isEmpty() ? QString() : QStringLiteral("\n") + error),
                 QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical);
    return false;
}

QSqlDatabase DataConnection()
{
    return QSqlDatabase::database(TDataModule1::connectionName(), false);
}

QSqlDatabase TDataModule1::ADOConnection1() const
{
    return DataConnection();
}

bool TDataModule1::isOpen() const
{
    return DataConnection().isOpen();
}

QString FieldToString(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

bool FieldToInteger(const QVariant &value, int *out)
{
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Double:
        *out = int(qRound64(value.toDouble()));
        return true;
    case QMetaType::Bool:
        *out = value.toBool() ? 1 : 0;
        return true;
    default: {
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            *out = int(n);
        return ok;
    }
    }
}

bool FieldToBoolean(const QVariant &value, bool *out)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        *out = value.toBool();
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        *out = value.toDouble() != 0;
        return true;
    default: {
        const QString text = value.toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            *out = true;
            return true;
        }
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            *out = false;
            return true;
        }
        bool ok = false;
        const double n = text.toDouble(&ok);
        if (ok)
            *out = n != 0;
        return ok;
    }
    }
}

QString QueryString(const QString &sql, const QVariantList &params, bool *ok)
{
    QString result;
    setOk(ok, queryFirstField(sql, params, [&](const QVariant &v) {
        result = FieldToString(v);
        return true;
    }));
    return result;
}

int QueryInteger(const QString &sql, const QVariantList &params, bool *ok)
{
    int result = 0;
    setOk(ok, queryFirstField(sql, params, [&](const QVariant &v) {
        int n = 0;
        if (!FieldToInteger(v, &n))
            return false;
        result = n;
        return true;
    }));
    return result;
}

bool QueryBoolean(const QString &sql, const QVariantList &params, bool *ok)
{
    bool result = false;
    setOk(ok, queryFirstField(sql, params, [&](const QVariant &v) {
        bool b = false;
        if (!FieldToBoolean(v, &b))
            return false;
        result = b;
        return true;
    }));
    return result;
}

QString StorageFailureText(const QSqlError &error)
{
    if (error.type() == QSqlError::NoError)
        return QString();
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return QString();
    switch (code) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满，数据库无法写入");
    case SQLITE_READONLY:
        return QStringLiteral("数据库只读，无法写入");
    case SQLITE_CANTOPEN:
        return QStringLiteral("数据库的文件无法打开（磁盘已满或没有写入权限）");
    case SQLITE_IOERR:
        return QStringLiteral("写入数据库时磁盘出错（") + error.databaseText() + QStringLiteral("）");
    default:
        return QString();
    }
}

bool ExecSqlStatement(const QString &sql, bool silent, const QVariantList &params)
{
    QSqlDatabase db = DataConnection();
    bool ok = db.isOpen();
    if (ok) {
        QSqlQuery query(db);
        ok = query.prepare(sql);
        for (const QVariant &v : params)
            query.addBindValue(v);
        ok = ok && query.exec();
    }
    if (!ok && !silent)
        MsgBox::Show(StatementFailed);
    return ok;
}

bool MarkSentRecords(QSqlDatabase db, qint64 fromId)
{
    // A record is successful when one of its recipients was delivered (empty
    // error code), and open to a new send of its failures when one of them
    // carries an error code. Each record not marked yet is looked up by its
    // own rows (the first delivered one, or one of the failed rows, which an
    // index of their own holds): a record of a million delivered numbers
    // costs no walk over its rows.
    static const char *const marks[] = {
        "UPDATE tSMSLists SET ISsuccess = 1 WHERE (ISsuccess = 0 OR ISsuccess IS NULL) AND SMSId >= ? "
        "AND EXISTS (SELECT 1 FROM tSMSListsChild c WHERE c.smsId = tSMSLists.SMSId "
        "AND (c.errorCode IS NULL OR c.errorCode = ''))",
        "UPDATE tSMSLists SET Alterable = '1' WHERE (Alterable <> '1' OR Alterable IS NULL) AND SMSId >= ? "
        "AND EXISTS (SELECT 1 FROM tSMSListsChild c WHERE c.smsId = tSMSLists.SMSId AND c.errorCode <> '')"};
    bool ok = db.isOpen();
    for (const char *sql : marks) {
        QSqlQuery query(db);
        ok = ok && query.prepare(QString::fromLatin1(sql));
        if (ok) {
            query.addBindValue(qMax<qint64>(0, fromId));
            ok = query.exec();
        }
    }
    return ok;
}

void MarkSentSuccessful()
{
    if (!MarkSentRecords(DataConnection()))
        MsgBox::Show(StatementFailed);
    SentRecordsChanged();
}

std::function<void()> &SentRecordsChangedHook()
{
    static std::function<void()> hook;
    return hook;
}

void SentRecordsChanged()
{
    if (SentRecordsChangedHook())
        SentRecordsChangedHook()();
}
