#pragma once
// What the updater leaves in the program folder for the main program's start:
// the update packages z<n>.zzz with their install scripts, the database script
// DB.upt and the per-account option file Option.vq.
//
// Update package: the byte 3, "vqf", the version byte 1, a 32-bit little-endian
// index length L, L bytes of GBK index text (CR LF lines "name|stored size"),
// then the members back to back in index order, each one zlib stream of its
// stored size. Member names may use "\" as folder separator.
//
// A package is applied whole or not at all: every member is expanded into a
// temporary file beside its target, and only when all of them expanded are
// they renamed over their targets. Nothing is ever written outside the
// destination folder: names with "..", absolute names, drive letters and
// folders that are symbolic links leading elsewhere are refused.
#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <QString>
#include <functional>

// Results of PackExtract: the number of members unpacked, or one of these.
enum PackExtractResult : int {
    PackMissing = 0,       // no such file, or 4 bytes or shorter
    PackBadMagic = -1,     // does not start with the byte 3 and "vqf"
    PackBadVersion = -2,   // version other than 1 (tested after the magic, so it wins)
    PackDamaged = -3,      // malformed index, a size running past the end, a member that does not expand
    PackUnsafeMember = -4, // a member would land outside the destination folder
    PackWriteFailed = -5,  // a folder or file could not be written
    PackProtectedMember = -6, // a member would replace the database or a settings file the program holds
};

// True for a member (a clean relative name) that no package may replace:
// the database "pravik.db" with its journal files, and the settings files
// the running program keeps open or rewrites: "regedit.ini" (the account),
// "Update.ini" (the package marks), "Database.ini" (the database password);
// compared without regard to case, in the program folder itself.
bool IsProtectedMember(const QString &cleanName);

struct PackageReport {
    int result = PackMissing;
    bool applied = false; // every member is in place (a package without members counts)
    QString problem;      // what went wrong, for the log
};

// Unpacks packageFile into destinationFolder; see PackExtractResult. When the
// result is not a member count, none of the package's files was changed.
// Members named in leave (clean names, lower case) are checked as the others
// but not put in place: the files already there are newer.
PackageReport ExtractPackage(const QString &destinationFolder, const QString &packageFile,
                             const QSet<QString> &leave = {});
// The clean names of a package's members; empty when its head or index is
// not one ExtractPackage would take.
QStringList PackageMembers(const QString &packageFile);
int PackExtract(const QString &destinationFolder, const QString &packageFile);

// Expands one member (a zlib stream) into destinationPath, creating its folder;
// the file is replaced only once the member expanded completely. Returns the
// file's size, or -1 when the member is damaged or the file cannot be written.
qint64 ExtractMember(const QString &destinationPath, const QByteArray &member);

// The start's package loop: z1.zzz, z2.zzz, ... up to the first missing number.
// A package not yet marked in update.ini [updatefiles] is unpacked into the
// program folder; when it applied, it is marked "1" and its install<n>.bat
// (when present) is handed to startScript. A package that does not apply is
// reported in a box and the loop goes on with the next one. One that could
// not be written (no room, no right to write) stays unmarked and is tried
// again at the next start, leaving the files of the later packages already
// in place as they are (they are newer); one that never can apply (damaged,
// unsafe, a file the program holds, not a package of ours) is marked
// "refused" and never tried again. A package that did not apply has its
// install script not run. Then installocx.bat is handed over once per
// installation (update.ini [Set] Isinstallocx).
void RunUpdatePackages(const std::function<void(const QString &script)> &startScript);

// The database script DB.upt is applied by whichever program comes to it
// first: the main program keeps its level in tParamSet DBVer2, the updater in
// DBVer (both memo UpdateSet). Each program compares its own key with the
// installed version; a script whose content has run (its SHA-256 digest is
// recorded in DBScriptDigest) is not run again by either, so one script runs
// once, also when a later version brings no new script.
inline QString MainProgramScriptKey() { return QStringLiteral("DBVer2"); }
inline QString UpdaterScriptKey() { return QStringLiteral("DBVer"); }
// True when DB.upt exists, the key differs from verNo, the installed version
// (update.ini [Set] VerNo, see InstalledVersion), and the script's content has
// not run yet.
bool DatabaseScriptPending(const QString &verNo, const QString &key = MainProgramScriptKey());
QString InstalledVersion();
// Runs DB.upt batch by batch on the shared connection (RunSqlBatchScript),
// then records key := verNo and the script's digest, also when batches
// failed (they are in updateErrLog.txt): a script runs once. Each batch notes
// itself as run in its own transaction (tParamSet DBScriptProgress), so that
// a script stopped half-way goes on after its last batch at the next start.
// A script that an earlier version ran through without recording it (the
// error log, newer than the script, holds one of its batches) is recorded
// without running again. Returns whether the version was recorded; false
// when the script or the database cannot be read (it runs at the next start).
bool RunDatabaseScript(const QString &verNo, const QString &key = MainProgramScriptKey());

// How far a script has run, for RunSqlBatchScript.
struct ScriptProgress {
    QString digest; // the script's (FileDigest); empty: nothing is noted
    int done = 0;   // batches run already: they are skipped
    // The statements that note batchesRun batches of this script as run; empty without a digest.
    QByteArray Sql(int batchesRun) const;
};

// A script of "go"-separated batches: a line whose whole text, lower-cased, is
// "go" ends a batch; lines after the last "go" do not run. Each batch runs in
// its own transaction (it may hold several ";"-separated statements) on the
// shared connection. updateErrLog.txt is rewritten (added to when batches
// are skipped as done); each failing batch is written to it with the error,
// and the next batch runs. Returns the number of failing batches; -1 when the
// file or the database cannot be opened.
int RunSqlBatchScript(const QString &scriptFile, const ScriptProgress &progress = {});
// SHA-256 of a file's bytes as hex; empty when it cannot be read.
QString FileDigest(const QString &path);

// A file name from outside (a package index, the updater's file list) as a
// clean relative path with "/" separators; empty when the name is absolute,
// has a drive letter or control characters, leaves the folder with "..", or
// names no file.
QString CleanRelativeName(const QString &raw);
// True when the folder that would hold target (an absolute path) lies inside
// canonicalRoot once symbolic links are followed.
bool TargetStaysInside(const QString &target, const QString &canonicalRoot);

// The option file's keys the main program reads.
struct OptionKeys {
    bool present = false; // Option.vq exists and expands
    QString buff;         // [<account serial>] Buff
    QString bDis;         // [<account serial>] bDis
    QString noSaveLog;    // [ALL] NoSaveLog
};

// The expanded text of Option.vq (any case of the name); false and an empty
// text when the file is missing or damaged. The text stays in memory only.
bool ReadOptionFile(QByteArray *plain);
OptionKeys ParseOptionKeys(const QByteArray &plain, const QString &accountSerial);
// ReadOptionFile and ParseOptionKeys together; absent keys when unreadable.
OptionKeys ReadOptionKeys(const QString &accountSerial);
