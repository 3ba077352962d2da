#pragma once
// The data module: the main program's only database connection and the SQL
// routines every window uses. The routines turn database errors into the
// fixed messages "读表失败" (reads) and "操作失败" (statements) and a neutral
// result, so that callers never see an exception.
//
// Values from outside go in as bound parameters: each routine takes the
// statement with "?" placeholders and the values in order.
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

class TDataModule1 : public QObject {
    Q_OBJECT
public:
    explicit TDataModule1(QObject *parent = nullptr);
    ~TDataModule1() override;

    // Opens AppDir + "pravik.db", creating it from the built-in schema when
    // the file is missing. Shows the failure once and returns false when the
    // database cannot be opened; every later call then fails quietly.
    bool DataModuleCreate();

    QSqlDatabase ADOConnection1() const;
    bool isOpen() const;
    QString databasePath() const { return m_path; }

    static QString connectionName() { return QStringLiteral("pravik"); }
    // The database password setting. SQLite keeps no password; the value is
    // read from AppDir + "Database.ini" and handed to the driver unchanged.
    static QString DatabasePassword();

private:
    QString m_path;
};

// The program's database connection; invalid until the data module has opened it.
QSqlDatabase DataConnection();

// The data module of the running program (created first at start).
extern TDataModule1 *DataModule1;

// Runs a file of ";"-terminated statements (the schema) in one transaction.
bool RunSqlScript(QSqlDatabase db, const QString &script, QString *error = nullptr);

// ok (when given) tells a failure apart from a missing row or a null field.
QString QueryString(const QString &sql, const QVariantList &params = {}, bool *ok = nullptr);
int QueryInteger(const QString &sql, const QVariantList &params = {}, bool *ok = nullptr);
bool QueryBoolean(const QString &sql, const QVariantList &params = {}, bool *ok = nullptr);
bool ExecSqlStatement(const QString &sql, bool silent = false, const QVariantList &params = {});

// The marks of the sent records, which the sent and failed record panels
// list by: ISsuccess on a record one of whose recipients was delivered (an
// empty error code), Alterable '1' on one that has a recipient with an error
// code (its failures may be sent again). No mark is taken away.
// MarkSentSuccessful marks every record ("操作失败" on a database error) and
// then tells the window side (SentRecordsChanged).
void MarkSentSuccessful();
// The same for the records from fromId on (those a save has just written),
// inside the caller's transaction; false on a database error.
bool MarkSentRecords(QSqlDatabase db, qint64 fromId = 0);
// The sent records changed (marks set, records stored later from a send
// journal): the hook, which the main window sets, reads the sent or failed
// records on show again. An empty hook does nothing.
std::function<void()> &SentRecordsChangedHook();
void SentRecordsChanged();

// The conversions the SQL routines apply to a field.
QString FieldToString(const QVariant &value);
bool FieldToInteger(const QVariant &value, int *out);
bool FieldToBoolean(const QVariant &value, bool *out);
