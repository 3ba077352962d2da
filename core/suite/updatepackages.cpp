// Update packages, the database script and the option file.
#include "suite/updatepackages.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "inifile.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "data/settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <QtEndian>
#include <QtDebug>

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int InflateChunk = 16534;
constexpr qsizetype HeaderSize = 9; // length byte, magic, version, index length
const QString UpdateFilesSection = QStringLiteral("updatefiles");
const QString SetSection = QStringLiteral("Set");

// ---- expanding members -------------------------------------------------

// Expands the zlib stream in member chunk by chunk into out. Bytes after the
// end of the stream are ignored (the stream's own checksum vouches for the
// contents); a stream that does not end within the member is damage.
bool InflateInto(QIODevice &out, const QByteArray &member, qint64 *written, QString *problem, bool *writeError)
{
    *writeError = false;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (member.isEmpty() || inflateInit(&zs) != Z_OK) {
        *problem = QStringLiteral("empty member");
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(member.constData()));
    zs.avail_in = static_cast<uInt>(member.size());

    char chunk[InflateChunk];
    qint64 total = 0;
    int rc = Z_OK;
    bool ok = true;
    while (ok && rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            *problem = rc == Z_BUF_ERROR ? QStringLiteral("member ends before its stream")
                                         : QStringLiteral("zlib: %1").arg(QString::fromLatin1(zs.msg ? zs.msg : "error"));
            ok = false;
            break;
        }
        const qint64 produced = qint64(sizeof chunk - zs.avail_out);
        if (produced > 0 && out.write(chunk, produced) != produced) {
            *problem = out.errorString();
            *writeError = true;
            ok = false;
        }
        total += produced;
    }
    inflateEnd(&zs);
    *written = total;
    return ok;
}

// The permissions a new or replacing file gets: those of the file it replaces,
// else read-write for the owner and readable for everyone.
QFileDevice::Permissions PermissionsFor(const QString &target)
{
    if (QFileInfo(target).isFile())
        return QFile::permissions(target);
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

// A member expanded into a temporary file beside its target, waiting to be renamed.
struct StagedFile {
    std::unique_ptr<QTemporaryFile> temp;
    QString target;
};

// Expands member into a temporary file in target's folder (which must exist).
bool Stage(const QString &target, const QByteArray &member, StagedFile *staged, qint64 *size, QString *problem,
           bool *writeFailed)
{
    const QString folder = QFileInfo(target).absolutePath();
    auto temp = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/.pkg-XXXXXX"));
    *writeFailed = true;
    if (!temp->open()) {
        *problem = QStringLiteral("cannot create a file in %1: %2").arg(folder, temp->errorString());
        return false;
    }
    if (!InflateInto(*temp, member, size, problem, writeFailed))
        return false;
    if (!temp->flush()) {
        *writeFailed = true;
        *problem = temp->errorString();
        return false;
    }
    temp->close();
    temp->setPermissions(PermissionsFor(target));
    staged->temp = std::move(temp);
    staged->target = target;
    return true;
}

// Renames the staged file over its target; rename() replaces the target in one step.
bool Install(StagedFile &staged)
{
    if (std::rename(QFile::encodeName(staged.temp->fileName()).constData(),
                    QFile::encodeName(staged.target).constData())
        != 0)
        return false;
    staged.temp->setAutoRemove(false);
    return true;
}

// Creates folder with its missing parents and notes the ones it created
// (deepest first), so that a failed package can take them away again.
bool MakeFolder(const QString &folder, QStringList *created)
{
    QStringList missing;
    for (QString f = folder; !QFileInfo(f).exists(); f = QFileInfo(f).path()) {
        missing << f;
        if (QFileInfo(f).path() == f)
            break;
    }
    const bool ok = QDir().mkpath(folder);
    for (const QString &f : std::as_const(missing)) {
        if (QFileInfo(f).isDir())
            created->append(f);
    }
    return ok;
}

// Takes away the folders a failed package created, deepest first; only empty ones go.
void RemoveFolders(QStringList created)
{
    std::sort(created.begin(), created.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &f : std::as_const(created))
        QDir().rmdir(f);
}

// ---- member names ------------------------------------------------------

// The member name as a clean relative path with "/" separators; empty when
// the name is absolute, has a drive letter, leaves the folder with "..", or
// names no file.
QString SafeRelativeNameImpl(const QString &raw)
{
    QString name = raw;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/')))
        return QString();
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        return QString();
    for (const QChar c : std::as_const(name)) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QString();
    }
    const QString clean = QDir::cleanPath(name);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String("..")
        || clean.startsWith(QLatin1String("../")) || clean.startsWith(QLatin1Char('/')))
        return QString();
    return clean;
}

bool IsInside(const QString &canonical, const QString &canonicalRoot)
{
    return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

// True when the folder that would hold target lies inside canonicalRoot once
// symbolic links are followed: the deepest existing folder on the way must
// resolve inside, and the first missing one must not be a dangling link.
bool FolderStaysInside(const QString &target, const QString &canonicalRoot)
{
    QString folder = QFileInfo(target).absolutePath();
    QString below; // the component under folder on the way to target
    while (!QFileInfo::exists(folder)) {
        below = folder;
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return false;
        folder = parent;
    }
    if (!below.isEmpty() && QFileInfo(below).isSymLink())
        return false; // a link to nowhere: creating through it could land anywhere
    const QFileInfo existing(folder);
    return existing.isDir() && IsInside(existing.canonicalFilePath(), canonicalRoot);
}

// ---- the package --------------------------------------------------------

struct IndexEntry {
    QString name;   // as written in the index
    QString clean;  // safe relative path; empty when refused
    qint64 size = 0;
};

// Lines of an index or a script as the Windows runtime reads them: CR LF, LF
// or CR end a line, and a line end at the very end adds no empty line.
QStringList TextLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << current;
            current.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines << current;
    return lines;
}

// A stored size: decimal digits only, at least 1.
bool ParseStoredSize(const QString &text, qint64 *size)
{
    if (text.isEmpty() || text.size() > 15)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    *size = text.toLongLong();
    return *size > 0;
}

PackageReport Fail(int result, const QString &problem)
{
    PackageReport report;
    report.result = result;
    report.problem = problem;
    return report;
}

QString UpdateFileKey(int n)
{
    return QStringLiteral("z%1.zzz").arg(n);
}

// ---- the database script -------------------------------------------------

sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

bool Exec(sqlite3 *db, const QByteArray &sql, QString *error)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return false;
}

// Runs every statement of the batch in one transaction: all of them apply or
// none. progress (SQL noting the batch as run) commits with the batch, or on
// its own when the batch failed or is empty.
bool RunBatch(sqlite3 *db, const QString &batch, const QByteArray &progress, QString *error)
{
    QString ignored;
    // The note's statements in a transaction of their own: a stop between
    // them must not lose what ran.
    const auto noteAlone = [&] {
        if (progress.isEmpty() || !Exec(db, "BEGIN", &ignored))
            return;
        if (!Exec(db, progress, &ignored) || !Exec(db, "COMMIT", &ignored))
            Exec(db, "ROLLBACK", &ignored);
    };
    if (batch.trimmed().isEmpty()) {
        noteAlone();
        return true;
    }
    if (!Exec(db, "BEGIN", error))
        return false;
    if (Exec(db, batch.toUtf8(), error) && (progress.isEmpty() || Exec(db, progress, error)) &&
        Exec(db, "COMMIT", error))
        return true;
    if (!sqlite3_get_autocommit(db))
        Exec(db, "ROLLBACK", &ignored);
    noteAlone();
    return false;
}

// The batches of a script: the text before each line that, lower-cased, is
// "go", each line with its CR LF; lines after the last "go" belong to none.
QStringList ScriptBatches(const QString &scriptFile, bool *read)
{
    QFile script(scriptFile);
    *read = script.open(QIODevice::ReadOnly);
    QStringList batches;
    if (!*read)
        return batches;
    QString batch;
    for (const QString &line : TextLines(FromGbk(script.readAll()))) {
        if (line.toLower() == QLatin1String("go")) {
            batches << batch;
            batch.clear();
        } else {
            batch += line + QStringLiteral("\r\n");
        }
    }
    return batches;
}

} // namespace

QString CleanRelativeName(const QString &raw)
{
    return SafeRelativeNameImpl(raw);
}

bool TargetStaysInside(const QString &target, const QString &canonicalRoot)
{
    return FolderStaysInside(target, canonicalRoot);
}

// ---- packages -----------------------------------------------------------

bool IsProtectedMember(const QString &cleanName)
{
    static const QStringList names{QStringLiteral("pravik.db"),         QStringLiteral("pravik.db-journal"),
                                   QStringLiteral("pravik.db-wal"),     QStringLiteral("pravik.db-shm"),
                                   QStringLiteral("regedit.ini"),       QStringLiteral("Update.ini"),
                                   QStringLiteral("Database.ini")};
    return names.contains(cleanName, Qt::CaseInsensitive);
}

qint64 ExtractMember(const QString &destinationPath, const QByteArray &member)
{
    const QString target = QFileInfo(destinationPath).absoluteFilePath();
    QStringList created;
    if (!MakeFolder(QFileInfo(target).absolutePath(), &created))
        return -1;
    StagedFile staged;
    qint64 size = 0;
    QString problem;
    bool writeFailed = false;
    if (!Stage(target, member, &staged, &size, &problem, &writeFailed) || !Install(staged)) {
        RemoveFolders(created);
        return -1;
    }
    return QFileInfo(target).size();
}

namespace {

// Reads the head and the index of an open package into entries, each name
// checked (clean, not a file the program holds); false with the failure in
// *report. The file is left at its first member.
bool ReadPackageIndex(QFile &file, std::vector<IndexEntry> *entries, PackageReport *report)
{
    const QByteArray head = file.read(5);
    int result = 0;
    if (head.size() < 5 || head.left(4) != QByteArray("\x03vqf", 4))
        result = PackBadMagic;
    if (head.size() < 5 || head[4] != 1)
        result = PackBadVersion;
    if (result != 0) {
        *report = Fail(result, result == PackBadMagic ? QStringLiteral("wrong magic") : QStringLiteral("wrong version"));
        return false;
    }

    const QByteArray lengthBytes = file.read(4);
    if (lengthBytes.size() < 4) {
        *report = Fail(PackDamaged, QStringLiteral("no index length"));
        return false;
    }
    const qint32 indexLength = qFromLittleEndian<qint32>(lengthBytes.constData());
    const qint64 afterHeader = file.size() - HeaderSize;
    if (indexLength < 0 || indexLength > afterHeader) {
        *report = Fail(PackDamaged, QStringLiteral("index length %1 runs past the end").arg(indexLength));
        return false;
    }
    const QByteArray indexBytes = file.read(indexLength);
    if (indexBytes.size() != indexLength) {
        *report = Fail(PackDamaged, QStringLiteral("index cut short"));
        return false;
    }

    // Each size is checked against what is left of the file, so that no sum
    // of sizes can overflow and no member is read past the end.
    qint64 left = afterHeader - indexLength;
    const QStringList lines = TextLines(FromGbk(indexBytes));
    for (const QString &line : lines) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        IndexEntry entry;
        if (bar < 0 || !ParseStoredSize(line.mid(bar + 1), &entry.size)) {
            *report = Fail(PackDamaged, QStringLiteral("malformed index line \"%1\"").arg(line));
            return false;
        }
        if (entry.size > left) {
            *report = Fail(PackDamaged, QStringLiteral("members run past the end of the file"));
            return false;
        }
        left -= entry.size;
        entry.name = line.left(bar);
        entries->push_back(entry);
    }
    for (IndexEntry &entry : *entries) {
        entry.clean = CleanRelativeName(entry.name);
        if (entry.clean.isEmpty()) {
            *report = Fail(PackUnsafeMember, QStringLiteral("refused member name \"%1\"").arg(entry.name));
            return false;
        }
        if (IsProtectedMember(entry.clean)) {
            *report = Fail(PackProtectedMember,
                           QStringLiteral("member \"%1\" would replace a file the program holds").arg(entry.name));
            return false;
        }
    }
    return true;
}

} // namespace

QStringList PackageMembers(const QString &packageFile)
{
    QFile file(packageFile);
    if (!QFileInfo(packageFile).isFile() || file.size() <= 4 || !file.open(QIODevice::ReadOnly))
        return QStringList();
    std::vector<IndexEntry> entries;
    PackageReport report;
    if (!ReadPackageIndex(file, &entries, &report))
        return QStringList();
    QStringList names;
    for (const IndexEntry &entry : entries)
        names << entry.clean;
    return names;
}

PackageReport ExtractPackage(const QString &destinationFolder, const QString &packageFile, const QSet<QString> &leave)
{
    QFile file(packageFile);
    if (!QFileInfo(packageFile).isFile())
        return Fail(PackMissing, QStringLiteral("no such file"));
    if (file.size() <= 4)
        return Fail(PackMissing, QStringLiteral("4 bytes or shorter"));
    if (!file.open(QIODevice::ReadOnly))
        return Fail(PackWriteFailed, QStringLiteral("cannot read: %1").arg(file.errorString()));
    std::vector<IndexEntry> entries;
    PackageReport refused;
    if (!ReadPackageIndex(file, &entries, &refused))
        return refused;

    // Expand every member beside its target; nothing is replaced yet.
    QString root = destinationFolder;
    while (root.size() > 1 && (root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'))))
        root.chop(1);
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty() || !QFileInfo(canonicalRoot).isDir())
        return Fail(PackWriteFailed, QStringLiteral("no destination folder %1").arg(root));

    std::vector<StagedFile> staged;
    QStringList createdFolders;
    auto failStaging = [&](int code, const QString &problem) {
        staged.clear(); // temporary files go with their owners
        RemoveFolders(createdFolders);
        return Fail(code, problem);
    };
    for (const IndexEntry &entry : entries) {
        const QByteArray member = file.read(entry.size);
        if (member.size() != entry.size)
            return failStaging(PackDamaged, QStringLiteral("member \"%1\" cut short").arg(entry.name));
        if (leave.contains(entry.clean.toLower()))
            continue; // a later package's newer copy is in place
        // Resolved now, so that a folder an earlier member created is found in any case.
        const QString target = ResolveFile(canonicalRoot, entry.clean);
        if (!TargetStaysInside(target, canonicalRoot))
            return failStaging(PackUnsafeMember, QStringLiteral("member \"%1\" leads outside").arg(entry.name));
        if (!MakeFolder(QFileInfo(target).absolutePath(), &createdFolders))
            return failStaging(PackWriteFailed, QStringLiteral("cannot create the folder of \"%1\"").arg(entry.name));
        StagedFile expanded;
        qint64 size = 0;
        QString problem;
        bool writeFailed = false;
        if (!Stage(target, member, &expanded, &size, &problem, &writeFailed))
            return failStaging(writeFailed ? PackWriteFailed : PackDamaged,
                               QStringLiteral("member \"%1\": %2").arg(entry.name, problem));
        staged.push_back(std::move(expanded));
    }

    // Every member expanded: put them in place.
    for (StagedFile &expanded : staged) {
        if (!Install(expanded))
            return failStaging(PackWriteFailed, QStringLiteral("cannot replace %1").arg(expanded.target));
    }
    PackageReport report;
    report.result = int(entries.size());
    report.applied = true;
    return report;
}

int PackExtract(const QString &destinationFolder, const QString &packageFile)
{
    return ExtractPackage(destinationFolder, packageFile).result;
}

namespace {

// update.ini [updatefiles] <package>: "1" once it is in place; RefusedMark
// for a package that will never be (not one of ours, damaged, or refused).
const QString AppliedMark = QStringLiteral("1");
const QString RefusedMark = QStringLiteral("refused");

// The members (lower case) of the packages after package n that are in
// place: newer than package n's copies.
QSet<QString> MembersPutInPlaceAfter(int n)
{
    QSet<QString> members;
    for (int later = n + 1;; ++later) {
        const QString name = UpdateFileKey(later);
        const QString package = AppFile(name);
        if (!QFileInfo(package).isFile())
            break;
        if (ReadIniValue(name, UpdateFilesSection, UpdateIniPath()) != AppliedMark)
            continue;
        for (const QString &member : PackageMembers(package))
            members.insert(member.toLower());
    }
    return members;
}

QString RefusalText(const QString &name, int result)
{
    switch (result) {
    case PackProtectedMember:
        return QStringLiteral("升级包") + name + QStringLiteral("含有不能替换的数据库或设置文件，未能安装");
    case PackUnsafeMember:
        return QStringLiteral("升级包") + name + QStringLiteral("含有程序文件夹以外的文件，未能安装");
    case PackWriteFailed:
        return QStringLiteral("升级包") + name + QStringLiteral("写入文件失败，未能安装，下次启动时再试");
    default:
        return QStringLiteral("升级包") + name + QStringLiteral("已损坏，未能安装");
    }
}

} // namespace

void RunUpdatePackages(const std::function<void(const QString &script)> &startScript)
{
    for (int n = 1;; ++n) {
        const QString name = UpdateFileKey(n);
        const QString package = AppFile(name);
        if (!QFileInfo(package).isFile())
            break;
        const QString mark = ReadIniValue(name, UpdateFilesSection, UpdateIniPath());
        if (mark == AppliedMark || mark == RefusedMark)
            continue;
        // A package tried again after later ones went in leaves their files as they are.
        const PackageReport report = ExtractPackage(AppDir(), package, MembersPutInPlaceAfter(n));
        if (report.result == PackMissing || report.result == PackBadMagic || report.result == PackBadVersion) {
            // Not a package of ours (too short, another format or version):
            // skipped for good, quietly. Its install script is not run: it
            // belongs to what was not installed.
            qWarning().noquote() << "update package" << name << "skipped:" << report.problem;
            WriteIniValue(name, UpdateFilesSection, RefusedMark, UpdateIniPath());
            continue;
        }
        if (!report.applied) {
            // Nothing of it is in place. One that could not be written (no
            // room, no right to write) is tried again at the next start;
            // one that is damaged or unsafe never will be, and is not tried
            // again. Either way the packages after it go on.
            qWarning().noquote() << "update package" << name << "not installed:" << report.problem;
            if (report.result != PackWriteFailed)
                WriteIniValue(name, UpdateFilesSection, RefusedMark, UpdateIniPath());
            MsgBox::Show(RefusalText(name, report.result), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning);
            continue;
        }
        WriteIniValue(name, UpdateFilesSection, AppliedMark, UpdateIniPath());
        const QString script = AppFile(QStringLiteral("install%1.bat").arg(n));
        if (QFileInfo(script).isFile() && startScript)
            startScript(script);
    }

    const QString ocx = AppFile(QStringLiteral("installocx.bat"));
    if (QFileInfo(ocx).isFile()
        && ReadIniValue(QStringLiteral("Isinstallocx"), SetSection, UpdateIniPath()) != QLatin1String("1")) {
        if (startScript)
            startScript(ocx);
        WriteIniValue(QStringLiteral("Isinstallocx"), SetSection, QStringLiteral("1"), UpdateIniPath());
    }
}

// ---- the database script ---------------------------------------------------

QString InstalledVersion()
{
    return ReadIniValue(QStringLiteral("VerNo"), SetSection, UpdateIniPath());
}

namespace {

const QString ScriptDigestKey = QStringLiteral("DBScriptDigest");
const QString UpdateSetMemo = QStringLiteral("UpdateSet");

} // namespace

QString FileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool DatabaseScriptPending(const QString &verNo, const QString &key)
{
    const QString script = AppFile(QStringLiteral("DB.upt"));
    if (!QFileInfo(script).isFile())
        return false;
    bool ok = false;
    const QString recorded = QueryString(
        QStringLiteral("select value from tParamSet where name=? and memo='UpdateSet' order by id limit 1"), {key},
        &ok);
    if (!ok || recorded == verNo)
        return false;
    const QString applied = QueryString(
        QStringLiteral("select value from tParamSet where name=? and memo='UpdateSet' order by id limit 1"),
        {ScriptDigestKey}, &ok);
    return !ok || applied.isEmpty() || applied != FileDigest(script);
}

int RunSqlBatchScript(const QString &scriptFile, const ScriptProgress &progress)
{
    // A script taken up again after a stop adds to the log of its first part.
    QFile log(AppFile(QStringLiteral("updateErrLog.txt")));
    const bool logOpen =
        log.open(progress.done > 0 ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate);

    sqlite3 *db = DataModule1 ? SqliteHandle(DataModule1->ADOConnection1()) : nullptr;
    bool read = false;
    const QStringList batches = ScriptBatches(scriptFile, &read);
    if (!db || !read)
        return -1;

    const QString crlf = QStringLiteral("\r\n");
    int failed = 0;
    for (qsizetype n = progress.done; n < batches.size(); ++n) {
        const QString &batch = batches.at(n);
        QString error;
        if (!RunBatch(db, batch, progress.Sql(int(n) + 1), &error)) {
            ++failed;
            if (logOpen) {
                log.write(ToGbk(batch + crlf + crlf));
                log.write(ToGbk(error + crlf + crlf));
                log.flush();
            }
        }
    }
    log.close();
    return failed;
}

namespace {

const QString ScriptProgressKey = QStringLiteral("DBScriptProgress");

// How many batches of the script with this digest have run (0 when none is noted).
int BatchesRun(const QString &digest)
{
    const QString noted = GetParam(ScriptProgressKey, UpdateSetMemo);
    const qsizetype colon = noted.lastIndexOf(QLatin1Char(':'));
    if (digest.isEmpty() || colon < 0 || noted.left(colon) != digest)
        return 0;
    return qMax(0, noted.mid(colon + 1).toInt());
}

// True when an earlier version ran the script through without noting it (it
// did so only when a batch failed): the error log, written after the script,
// holds one of its batches as a failing batch is logged, and not all of
// them (a run in which every batch failed applied nothing; it runs again).
bool RanWithoutNote(const QString &scriptFile)
{
    const QFileInfo logInfo(AppFile(QStringLiteral("updateErrLog.txt")));
    if (!logInfo.isFile() || logInfo.size() == 0 || logInfo.lastModified() < QFileInfo(scriptFile).lastModified())
        return false;
    QFile log(logInfo.filePath());
    bool read = false;
    const QStringList batches = ScriptBatches(scriptFile, &read);
    if (!read || !log.open(QIODevice::ReadOnly))
        return false;
    const QByteArray logged = log.readAll();
    bool failedOne = false, appliedOne = false;
    for (const QString &batch : batches) {
        if (batch.trimmed().isEmpty())
            continue;
        if (logged.contains(ToGbk(batch + QStringLiteral("\r\n\r\n"))))
            failedOne = true;
        else
            appliedOne = true;
    }
    return failedOne && appliedOne;
}

} // namespace

QByteArray ScriptProgress::Sql(int batchesRun) const
{
    if (digest.isEmpty())
        return QByteArray();
    // The digest is hexadecimal: nothing in the statement comes from outside.
    return QStringLiteral("delete from tParamSet where name='%1';"
                          "insert into tParamSet ([name],[value],[memo]) values('%1','%2:%3','%4')")
        .arg(ScriptProgressKey, digest, QString::number(batchesRun), UpdateSetMemo)
        .toUtf8();
}

bool RunDatabaseScript(const QString &verNo, const QString &key)
{
    const QString script = AppFile(QStringLiteral("DB.upt"));
    ScriptProgress progress;
    progress.digest = FileDigest(script);
    if (progress.digest.isEmpty())
        return false;
    progress.done = BatchesRun(progress.digest);
    const bool ranBefore = progress.done == 0 && RanWithoutNote(script);
    if (ranBefore)
        qWarning().noquote() << "DB.upt ran before without being recorded; recorded now without running it again";
    else if (RunSqlBatchScript(script, progress) < 0)
        return false;
    // Recorded whatever batches failed (they are in updateErrLog.txt): the
    // batches that applied must not run again.
    return SetParam(key, verNo, UpdateSetMemo) && SetParam(ScriptDigestKey, progress.digest, UpdateSetMemo);
}

// ---- the option file ---------------------------------------------------------

bool ReadOptionFile(QByteArray *plain)
{
    plain->clear();
    const QString path = AppFile(QStringLiteral("Option.vq"));
    if (!QFileInfo(path).isFile())
        return false;
    return ReadPackedFile(path, plain);
}

OptionKeys ParseOptionKeys(const QByteArray &plain, const QString &accountSerial)
{
    OptionKeys keys;
    keys.present = true;
    keys.buff = IniFile::ReadFromText(plain, accountSerial, QStringLiteral("Buff"));
    keys.bDis = IniFile::ReadFromText(plain, accountSerial, QStringLiteral("bDis"));
    keys.noSaveLog = IniFile::ReadFromText(plain, QStringLiteral("ALL"), QStringLiteral("NoSaveLog"));
    return keys;
}

OptionKeys ReadOptionKeys(const QString &accountSerial)
{
    QByteArray plain;
    if (!ReadOptionFile(&plain))
        return OptionKeys();
    return ParseOptionKeys(plain, accountSerial);
}
