#pragma once
// The settings table tParamSet (id, name, value, memo), the ini files beside
// the program and the gateway account.
#include <QString>

// Replaces the key: every row of the name is deleted and one row inserted,
// both in one transaction, so a failed insert keeps the old row.
bool SetParam(const QString &name, const QString &value, const QString &memo);
// The key's value under that memo; '' when absent.
QString GetParam(const QString &name, const QString &memo);
// The sound a notification plays (a received message, a due task reminder):
// when bPlayMedia is "1", the file sPlayMediaFile (trimmed; "notify.wav" when
// empty); '' when the settings ask for no sound.
QString NotificationSoundFile();

// '' when the path is empty, the file does not exist, or the key is absent.
QString ReadIniValue(const QString &key, const QString &section, const QString &path);
// Creates the file when missing; nothing when the path is empty.
void WriteIniValue(const QString &key, const QString &section, const QString &value, const QString &path);
// A key of the branding file OEM.ini.
QString ReadOemSetting(const QString &key, const QString &section);

// Files of the program folder that the core reads and writes.
QString OemIniPath();
QString UpdateIniPath();

// The gateway account.
struct GatewayAccount {
    QString serial;
    QString password;
};

// Reads the account file regedit.ini (a packed ini file, section "regedit",
// keys "regeditKEY" and "regeditPWD"); false and an empty account when the
// file is missing or damaged. The plain text is parsed in memory only.
bool ReadAccountFile(GatewayAccount *account);
// Rewrites "regeditPWD" in regedit.ini when that file exists; the file is
// replaced in one step and always stays packed.
bool WriteAccountPassword(const QString &newPassword);
// The account as the start loads it: regedit.ini when it exists, else the
// first row of table Account (RegSerial, passwd).
GatewayAccount LoadAccount(bool *fromFile = nullptr);
