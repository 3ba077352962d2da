#pragma once
// Database maintenance: backup, compaction and restore of pravik.db.
//
// A backup is a consistent copy of the open database, taken inside one read
// transaction (VACUUM INTO), so a write of another program in the middle of
// it cannot tear it. Compaction and restore build the new file beside the
// database, check it, and only then put it in place in one step (rename), so
// a failure at any point leaves the database as it was. A restore keeps the
// database it replaces as RestoreSafetyCopy. The database holds the account
// password and the customers' numbers: every file made here (backups, the
// compacted and the restored database, the safety copy) is owner-only.
#include <QDate>
#include <QString>

class TDataModule1;

namespace DbMaintenance {

// The file the database is compacted into while compaction runs.
QString CompactionCopy();
// Where a restore keeps the database it replaced.
QString RestoreSafetyCopy();

// The backup name offered by default: the date as "yyyyMMdd" + "pravik.db".
QString DefaultBackupName(const QDate &date);

// Copies the open database of module to target (replacing it). False with
// error set when it failed; target is then as it was.
bool BackupDatabase(TDataModule1 *module, const QString &target, QString *error);

// Compacts the database: a compacted copy is made and checked, the
// connection closed, the copy put in place and the connection opened again.
bool CompactDatabase(TDataModule1 *module, QString *error);

// Whether path holds a sound database of this suite; error says why not.
bool IsUsableDatabase(const QString &path, QString *error);

// Replaces the database by source: a file whose name ends in ".bak" (any
// case) is a packed file holding the database, any other is the database
// itself. The source is checked before anything is touched; the current
// database is kept as RestoreSafetyCopy(); the connection is opened again on
// the result (the restored database, or the old one after a failure).
bool RestoreDatabase(TDataModule1 *module, const QString &source, QString *error);

// The program a restore starts again: AppDir + (SubSys less its last three
// characters) + "pravik" when update.ini [Set] SubSys names such a program
// in the program folder, else the running program.
QString RestartProgramAfterRestore();

// The program to start when this one has ended (set by a restart after a
// compaction or a restore); empty for none.
void StartAtExit(const QString &program);
QString ProgramToStartAtExit();

} // namespace DbMaintenance
