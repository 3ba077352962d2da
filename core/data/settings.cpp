/*
 * Reads and writes program settings in three stores: the tParamSet table through DataModule1's
 * connection, ini files in the program folder, and the packed account file regedit.ini. Database
 * work runs only when DataModule1 exists and its connection is open. The account file is unpacked
 * into memory, parsed or edited there as ini text, and packed again when written. LoadAccount
 * prefers that file to the Account table.
 */
#include <QSqlError>
#include "data/settings.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "inifile.h"
#include "messagebox.h"
#include "data/packedfile.h"

#include <QFile>
#include <QSqlQuery>

namespace {
// The section and keys inside the unpacked regedit.ini text; reads and the password write must use
// the same names.
const QString AccountSection = QStringLiteral("regedit");
const QString AccountSerialKey = QStringLiteral("regeditKEY");
const QString AccountPasswordKey = QStringLiteral("regeditPWD");

QString accountFilePath()
{
    return AppFile(QStringLiteral("regedit.ini"));
}
} // namespace

bool SetParam(const QString &name, const QString &value, const QString &memo)
{
    // Without DataModule1 the default QSqlDatabase is not open, so ok stays false and the failure
    // box is shown.
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    bool ok = db.isOpen() && db.transaction();
    if (ok) {
        QSqlQuery query(db);
        // The delete matches the name alone, so rows of that name under any memo go before the
        // single new row is inserted.
        ok = query.prepare(QStringLiteral("delete from tParamSet where name=?"));
        query.addBindValue(name);
        ok = ok && query.exec();
        if (ok) {
            ok = query.prepare(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,?)"));
            query.addBindValue(name);
            query.addBindValue(value);
            query.addBindValue(memo);
            ok = ok && query.exec();
        }
        // A closed database or a failed transaction start also ends in the failure box below.
        ok = ok ? db.commit() : (db.rollback(), false);
    }
    if (!ok)
        MsgBox::Show(QStringLiteral("操作失败"));
    return ok;
}

QString GetParam(const QString &name, const QString &memo)
{
    return QueryString(QStringLiteral("select value from tParamSet where name=? and memo=?"), {name, memo});
}

QString NotificationSoundFile()
{
    // Only the exact text "1" turns sound on. Example: bPlayMedia "1" with sPlayMediaFile "  "
    // gives "notify.wav".
    if (GetParam(QStringLiteral("bPlayMedia"), QStringLiteral("SysSet")) != QLatin1String("1"))
        return QString();
    const QString file = GetParam(QStringLiteral("sPlayMediaFile"), QStringLiteral("SysSet")).trimmed();
    return file.isEmpty() ? QStringLiteral("notify.wav") : file;
}

QString ReadIniValue(const QString &key, const QString &section, const QString &path)
{
    if (path.isEmpty())
        return QString();
    return IniFile(path).ReadString(section, key);
}

void WriteIniValue(const QString &key, const QString &section, const QString &value, const QString &path)
{
    if (path.isEmpty())
        return;
    IniFile(path).WriteString(section, key, value);
}

QString OemIniPath()
{
    return AppFile(QStringLiteral("OEM.ini"));
}

QString UpdateIniPath()
{
    return AppFile(QStringLiteral("Update.ini"));
}

QString ReadOemSetting(const QString &key, const QString &section)
{
    return ReadIniValue(key, section, OemIniPath());
}

bool ReadAccountFile(GatewayAccount *account)
{
    *account = GatewayAccount();
    QByteArray plain;
    if (!ReadPackedFile(accountFilePath(), &plain))
        return false;
    account->serial = IniFile::ReadFromText(plain, AccountSection, AccountSerialKey);
    account->password = IniFile::ReadFromText(plain, AccountSection, AccountPasswordKey);
    return true;
}

bool WriteAccountPassword(const QString &newPassword)
{
    const QString path = accountFilePath();
    // The file is never created here, so without it the password stays in table Account, where
    // LoadAccount reads it.
    if (!QFile::exists(path))
        return false;
    QByteArray plain;
    if (!ReadPackedFile(path, &plain))
        return false;
    // Only the password key changes in the unpacked text; the whole text is packed and written
    // back.
    plain = IniFile::WriteToText(plain, AccountSection, AccountPasswordKey, newPassword);
    // The account file holds the password the gateway needs in clear.
    return WritePackedFile(path, plain, PackDefaultLevel, true);
}

GatewayAccount LoadAccount(bool *fromFile)
{
    GatewayAccount account;
    const bool haveFile = QFile::exists(accountFilePath());
    if (fromFile)
        *fromFile = haveFile;
    // Once the file exists the table is not read, even when reading the file fails; the account
    // then comes back empty with fromFile true.
    if (haveFile) {
        ReadAccountFile(&account);
        return account;
    }
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen())
        return account;
    QSqlQuery query(db);
    // Only the first row is read. An empty table gives an empty account without a message; the box
    // appears only when the query reports an error.
    if (query.exec(QStringLiteral("select RegSerial, passwd from Account")) && query.next()) {
        account.serial = FieldToString(query.value(0));
        account.password = FieldToString(query.value(1));
    } else if (query.lastError().isValid()) {
        MsgBox::Show(QStringLiteral("读表失败"));
    }
    return account;
}
