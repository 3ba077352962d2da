// The online updater's steps.
#include "update/engine/onlineupdate.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "inifile.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "gateway/noticepage.h"
#include "data/settings.h"
#include "suite/suitelinks.h"
#include "suite/updatepackages.h"
#include "windowlink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QtDebug>

#include <chrono>
#include <cstdio>
#include <future>

namespace {

const QString SetSection = QStringLiteral("Set");
const QString UpdateSection = QStringLiteral("update");
// Key in the [update] section whose value readServers turns into the soft id; the server URL
// itself comes from whichever key is listed first in that section.
const QString ServerKey = QStringLiteral("服务器");
const QString Crlf = QStringLiteral("\r\n");

// Parse passes the length of the "name=" prefix plus one, so "cTitle1=Main" with from 9 yields
// "Main"; a value longer than 100 characters is cut.
QString ArgumentTail(const QString &argument, qsizetype from)
{
    // Characters from..from+99 (1-based from).
    return argument.mid(from - 1, 100);
}

bool EndsWithNoCase(const QString &text, const QString &tail)
{
    return text.endsWith(tail, Qt::CaseInsensitive);
}

// A version text as a number: "." or "," as the decimal separator.
bool VersionNumber(const QString &text, double *value)
{
    QString t = text.trimmed();
    // With a comma turned into a point, "3,5" parses under the C locale as 3.5. ok is false for
    // empty or partly numeric text such as "3.5a", and DecideUpdate then falls back to comparing
    // the texts.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    *value = QLocale::c().toDouble(t, &ok);
    return ok;
}

// Pauses with the window alive.
void Wait(int ms)
{
    // A nested event loop, so sockets, timers and painting go on during the pause; slots of this
    // object can also run before Wait returns.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Copies source over target through a temporary file beside it, keeping the
// source's time; the target is replaced in one step.
bool CopyReplacing(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // The temporary file sits in the target's own folder so the final rename stays on one file
    // system; a failure at any step leaves the target untouched, and the temporary file is removed
    // when it goes out of scope.
    QTemporaryFile temp(QFileInfo(target).absolutePath() + QStringLiteral("/.upd-XXXXXX"));
    if (!temp.open())
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        // An empty chunk before atEnd is taken as a read error, not as the end of the file.
        if (chunk.isEmpty() || temp.write(chunk) != chunk.size())
            return false;
    }
    if (!temp.flush())
        return false;
    // Time and permissions are set on the copy before the rename, so the target never appears
    // without them.
    temp.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    temp.setPermissions(QFile::permissions(source));
    temp.close();
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    // After a successful rename the temporary name no longer exists, so automatic removal is
    // turned off; on failure it stays on and the stray copy is deleted.
    temp.setAutoRemove(false);
    return true;
}

bool RenameOver(const QString &source, const QString &target)
{
    // std::rename does not create folders, so callers run mkpath on the target's folder first.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

QString CanonicalAppDir()
{
    QString dir = AppDir();
    // Trailing slashes are stripped, but a lone "/" is kept; canonicalFilePath resolves symbolic
    // links and yields an empty string if the folder does not exist.
    while (dir.size() > 1 && dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return QFileInfo(dir).canonicalFilePath();
}

// The installed file of a clean name, inside the program folder.
QString InstalledPath(const QString &clean)
{
    return ResolveFile(AppDir(), clean);
}

} // namespace

// ---- command line and names ----------------------------------------------------

UpdateCommandLine UpdateCommandLine::Parse(const QStringList &arguments)
{
    UpdateCommandLine c;
    // True for any argument at all, even when none of them is recognised.
    c.hasArguments = !arguments.isEmpty();
    for (const QString &a : arguments) {
        // Unknown arguments are ignored and a later cTitle1 or cTitle2 overrides an earlier one;
        // bShowExe keeps the first non-empty value.
        if (a == QLatin1String("bNoShowMessage"))
            c.showMessages = false;
        else if (a == QLatin1String("bAlwaysUpdate"))
            c.alwaysUpdate = true;
        else if (a.startsWith(QLatin1String("cTitle1=")))
            c.title1 = ArgumentTail(a, 9);
        else if (a.startsWith(QLatin1String("cTitle2=")))
            c.title2 = ArgumentTail(a, 9);
        else if (a.startsWith(QLatin1String("bShowExe=")) && c.showExe.isEmpty())
            c.showExe = ArgumentTail(a, 10);
    }
    return c;
}

QString UpdaterShortName()
{
    // The key is read under the name "Tilte" as written, first from the OEM settings, then from
    // Set.ini, and the built-in name is used only when both are empty.
    QString name = ReadOemSetting(QStringLiteral("ShortName"), QStringLiteral("Tilte"));
    if (name.isEmpty())
        name = ReadIniValue(QStringLiteral("ShortName"), QStringLiteral("Tilte"), AppFile(QStringLiteral("Set.ini")));
    return name.isEmpty() ? QStringLiteral("Linqora") : name;
}

QString TwinSerial(const QString &serial)
{
    // Positions 8 to 10 become "010" and at most 10 characters after them are kept:
    // "AAAABBBBCCCDDDDDDDDDDEE" gives "AAAABBBB010DDDDDDDDDD", dropping "EE".
    return serial.left(8) + QStringLiteral("010") + serial.mid(11, 10);
}

QString SerialAgentCode(const QString &serial)
{
    return serial.size() < 8 ? QStringLiteral("???") : serial.mid(4, 3);
}

VersionChoice ResolveVersion(const QByteArray &reply, const QString &serial)
{
    // Lookup order: the serial's own section, then its twin (skipped when the serial already has
    // "010" at 8..10, where the twin is itself), then the agent-code section, then [ver].
    auto key = [&reply](const QString &section, const char *name) {
        return IniFile::ReadFromText(reply, section, QString::fromLatin1(name));
    };
    VersionChoice v;
    v.verNo = key(serial, "VerNo");
    v.path = key(serial, "Path");
    v.notes = key(serial, "Update");
    // Notes beginning with '@' name a key in [public], whose value replaces them.
    if (v.notes.startsWith(QLatin1Char('@')))
        v.notes = IniFile::ReadFromText(reply, QStringLiteral("public"), v.notes);
    if (v.verNo.isEmpty()) {
        if (serial.mid(8, 3) != QLatin1String("010")) {
            const QString twin = TwinSerial(serial);
            v.verNo = key(twin, "VerNo");
            v.path = key(twin, "Path");
            v.notes = key(twin, "Update");
        }
        if (v.verNo.isEmpty()) {
            const QString agent = SerialAgentCode(serial);
            v.verNo = key(agent, "VerNo");
            v.path = key(agent, "Path");
            v.notes = key(agent, "Update");
        }
        if (v.notes.startsWith(QLatin1Char('@')))
            v.notes = IniFile::ReadFromText(reply, QStringLiteral("public"), v.notes);
    }
    if (v.verNo.isEmpty()) {
        // [ver] supplies no Path, so path keeps what the agent-code lookup returned.
        v.verNo = key(QStringLiteral("ver"), "VerNo");
        v.notes = key(QStringLiteral("ver"), "Update");
    }
    if (!v.notes.isEmpty())
        v.notes = Crlf + QString(v.notes).replace(QStringLiteral("\\n"), Crlf);
    return v;
}

UpdateDecision DecideUpdate(const QString &installed, const QString &newVersion, bool alwaysUpdate)
{
    // An empty offered version means the query failed or named nothing.
    if (newVersion.isEmpty())
        return UpdateDecision::NetworkFailed;
    double have = 0;
    double offered = 0;
    const bool numbers = VersionNumber(installed, &have) && VersionNumber(newVersion, &offered);
    // Sameness is numeric when both versions parse, so "3,5" and "3.5" count as the same;
    // otherwise the texts are compared.
    if (!installed.isEmpty() && !alwaysUpdate && (numbers ? have == offered : installed == newVersion))
        return UpdateDecision::AlreadyNewest;
    // Numbers compare as decimals: installed "3.10" is 3.1, so an offered "3.9" is accepted. An
    // empty installed version, unparsable versions that differ, or a lower offer all end as
    // NoUpdate unless the update is forced.
    if (alwaysUpdate || (!installed.isEmpty() && numbers && offered > have))
        return UpdateDecision::Accept;
    return UpdateDecision::NoUpdate;
}

QString SoftIdFrom(const QString &server)
{
    QString id = server;
    id.remove(QLatin1Char(':')).remove(QLatin1Char('.')).remove(QLatin1Char('/'));
    return id;
}

QString UpdateQuerySite()
{
    QString site = ReadOemSetting(QStringLiteral("UpdateSite"), QStringLiteral("Setting"));
    if (site.isEmpty())
        return ProviderSite();
    // Trailing slashes are dropped because callers append "/update.aspx" directly.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

QString UpdateEntry::target() const
{
    // "bin/x.dll.zip" installs as "bin/x.dll"; the ".zip" test ignores case.
    return packed() ? clean.left(clean.size() - 4) : clean;
}

bool UpdateEntry::packed() const
{
    return EndsWithNoCase(clean, QStringLiteral(".zip"));
}

bool UpdateEntry::script() const
{
    // Judged on the target, so "update_sql.txt.zip" is both packed and a script.
    return EndsWithNoCase(target(), QStringLiteral("_sql.txt"));
}

bool IsRefusedUpdateName(const QString &clean)
{
    if (clean.isEmpty() || IsProtectedMember(clean))
        return true;
    // These are names the updater itself uses (its working folders, DB.upt and test.sql); all
    // comparisons ignore case.
    static const QStringList files{QStringLiteral("DB.upt"), QStringLiteral("test.sql"), QStringLiteral("update"),
                                   QStringLiteral("backup")};
    if (files.contains(clean, Qt::CaseInsensitive))
        return true;
    return clean.startsWith(QLatin1String("update/"), Qt::CaseInsensitive)
        || clean.startsWith(QLatin1String("backup/"), Qt::CaseInsensitive);
}

QDateTime ParseListedTime(const QString &text)
{
    // Accepts a year-month-day date, optionally followed by hours and minutes with optional
    // seconds; missing time parts capture empty and count as 0.
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // Out-of-range parts such as month 13 or hour 25 give an invalid time; DownloadStep then skips
    // the file when an installed copy exists.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

bool ParseFileList(const QByteArray &text, QList<UpdateEntry> *entries, QString *refused)
{
    entries->clear();
    // The section names in file order, read from the text itself.
    QStringList names;
    // Section names are found in the GBK-decoded text, while the values are read from the raw
    // bytes through IniFile using those names.
    const QString plain = FromGbk(text);
    for (const QString &raw : plain.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString line = raw.trimmed();
        // A bare "[]" is ignored by the size check.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')) && line.size() > 2)
            names << line.mid(1, line.size() - 2);
    }
    for (const QString &name : std::as_const(names)) {
        UpdateEntry e;
        e.name = name;
        e.clean = CleanRelativeName(name);
        // Both the listed name and its unpacked target are checked, so "update.zip" is refused
        // because its target is "update". A single refused name rejects the whole list, leaves
        // entries empty and reports the name as listed.
        if (e.clean.isEmpty() || IsRefusedUpdateName(e.clean) || IsRefusedUpdateName(e.target())) {
            *refused = name;
            entries->clear();
            return false;
        }
        e.timeText = IniFile::ReadFromText(text, name, QStringLiteral("datetime"));
        e.time = ParseListedTime(e.timeText);
        // Trimmed and lowercased before DownloadStep compares it as text with the file's digest;
        // empty means no digest check.
        e.sha256 = IniFile::ReadFromText(text, name, QStringLiteral("sha256")).trimmed().toLower();
        bool sized = false;
        const qint64 size = IniFile::ReadFromText(text, name, QStringLiteral("size")).trimmed().toLongLong(&sized);
        // -1 marks a size that is missing, unparsable or negative; DownloadStep skips the size
        // check then.
        e.size = sized && size >= 0 ? size : -1;
        entries->append(e);
    }
    return true;
}

namespace {

// Delphi's FormatFloat "#,##": empty for zero.
QString Thousands(qint64 value)
{
    if (value == 0)
        return QString();
    QString digits = QString::number(value < 0 ? -value : value);
    // Commas are inserted from the right: "1234567" gets one at index 4 ("1234,567") and then at
    // index 1 ("1,234,567").
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return value < 0 ? QLatin1Char('-') + digits : digits;
}

// FormatFloat "#,##.#": one optional decimal.
QString ThousandsOneDecimal(double value)
{
    // Rounded to tenths first: 12.34 becomes 123, giving "12" and ".3", so "12.3"; 12.96 becomes
    // 130 and shows as "13".
    const qint64 tenths = qRound64(value * 10);
    const QString whole = Thousands(tenths / 10);
    const qint64 decimal = tenths % 10;
    return decimal == 0 ? whole : whole + QLatin1Char('.') + QString::number(decimal);
}

// A size for the progress label: whole KB, or bytes below 1 KB (where the KB
// figure would be empty).
QString SizeText(qint64 bytes)
{
    // Integer KB: 1500 bytes shows in bytes, and 2047 bytes shows as "1 KB".
    return bytes < 1024 ? QString::number(qMax<qint64>(bytes, 0)) + QStringLiteral(" 字节")
                        : Thousands(bytes / 1024) + QStringLiteral(" KB");
}

QString SpeedText(double bytesPerSecond)
{
    // 1536 bytes per second gives 1.5 and so "1.5 KB/秒".
    return bytesPerSecond < 1024 ? QString::number(qRound64(bytesPerSecond)) + QStringLiteral(" 字节/秒")
                                 : ThousandsOneDecimal(bytesPerSecond / 1024.0) + QStringLiteral(" KB/秒");
}

} // namespace

QString ProgressLabel(qint64 total, qint64 received, qint64 elapsedSeconds, qint64 from)
{
    // Clamped to at least one second, so the first second does not divide by zero.
    if (elapsedSeconds <= 0)
        elapsedSeconds = 1;
    const QString done = QStringLiteral("已下载 ") + SizeText(received) + QStringLiteral("   ")
        + SpeedText(double(qMax<qint64>(received - from, 0)) / double(elapsedSeconds));
    // A negative total marks an unknown length, and the "共" part is left out.
    return total < 0 ? done : QStringLiteral("共 ") + SizeText(total) + QStringLiteral("，") + done;
}

// ---- the session -------------------------------------------------------------------

OnlineUpdate::OnlineUpdate(const UpdateCommandLine &commandLine, QObject *parent)
    : QObject(parent), m_commandLine(commandLine), m_notice(new NoticeFetch(this))
{
    connect(m_notice, &NoticeFetch::finished, this, &OnlineUpdate::keepNotice);
    // The hooks are plain members, so callers can replace window lookup, closing and program
    // start.
    hooks.windowExists = [](const QString &title) { return FindWindowByTitle(title); };
    // The request waits on a thread of its own: the main program may ask its
    // user first (the backup question), and this window meanwhile goes on
    // painting and answering, so that it never lies over that question as a
    // frozen, unpainted window that swallows the user's clicks.
    hooks.closeWindow = [](const QString &title) {
        // SendClose may block until the main program answers; polling with Wait(20) keeps this
        // window's event loop running meanwhile.
        std::future<bool> closed = std::async(std::launch::async, [title] { return SendClose(title, 10000); });
        while (closed.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            Wait(20);
        return closed.get();
    };
    hooks.startProgram = [](const QString &program) {
        return LaunchSuiteProgram(program, {}) == LaunchResult::Started;
    };
    shortName = UpdaterShortName();
    // from is the length already on disk when a download resumes; the gauge starts there.
    m_http.workBegin = [this](qint64 total, qint64 from) {
        m_total = total;
        m_from = from;
        m_started = QDateTime::currentDateTime();
        emit progressChanged(ProgressLabel(total, from, 1, from), total, from);
    };
    m_http.work = [this](qint64 received) {
        // Whole seconds only, so during the first second elapsed is 0 and ProgressLabel raises it
        // to 1.
        const qint64 elapsed = m_started.isValid() ? m_started.secsTo(QDateTime::currentDateTime()) : 1;
        emit progressChanged(ProgressLabel(m_total, received, elapsed, m_from), m_total, received);
    };
}

OnlineUpdate::~OnlineUpdate() = default;

void OnlineUpdate::setCaption(const QString &caption)
{
    // The caption doubles as state: Install proceeds only when it reads "完成升级", which DownloadStep
    // sets after every file succeeds.
    m_caption = caption;
    emit captionChanged(caption);
}

QString OnlineUpdate::updateFolder() const
{
    // AppDir() is joined without a separator here and in AppFile-style paths, so it is taken to
    // end with one.
    return AppDir() + QStringLiteral("update/");
}

QString OnlineUpdate::lengthRecord(const UpdateEntry &e) const
{
    // Kept under update/update/<clean>, beside the downloads, with the same layout as
    // KeepPartLength in the test fixture.
    return updateFolder() + QStringLiteral("update/") + e.clean;
}

void OnlineUpdate::removeDownload(const UpdateEntry &e) const
{
    // For unpacked files clean and target are the same name, and the second remove just finds
    // nothing.
    QFile::remove(updateFolder() + e.clean);
    QFile::remove(updateFolder() + e.target());
    QFile::remove(lengthRecord(e));
}

void OnlineUpdate::StartUp()
{
    // The proxy goes first so that the notice fetch and every later request use it.
    readProxy();
    readAccount();
    // The notice fetch and test.sql both need an account; without one neither runs.
    if (hasAccount) {
        startNotice();
        runTestScript();
    }
    subSys = ReadIniValue(QStringLiteral("SubSys"), SetSection, UpdateIniPath());
    readServers();
}

void OnlineUpdate::readProxy()
{
    // Only the first networkset row counts, and only the exact value "proxy" turns a proxy on.
    if (QueryString(QStringLiteral("select value from tParamSet where name='networkset' order by id limit 1")) !=
        QLatin1String("proxy"))
        return;
    auto proxyValue = [](const char *memo) {
        return QueryString(QStringLiteral("select value from tParamSet where name='proxy' and memo=? order by id limit 1"),
                           {QString::fromLatin1(memo)});
    };
    const QString server = proxyValue("server");
    QString port = proxyValue("httpport");
    // An empty port means 8090; text that does not parse as a number gives port 0.
    if (port.isEmpty())
        port = QStringLiteral("8090");
    // Without a server name no proxy is set, and requests go direct.
    if (server.isEmpty())
        return;
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, server, quint16(port.toUInt()));
    // The user and password are handed to the proxy whenever they are set.
    const QString user = proxyValue("username");
    if (!user.isEmpty()) {
        proxy.setUser(user);
        proxy.setPassword(proxyValue("userpsd"));
    }
    m_http.setProxy(proxy);
    m_notice->setProxy(proxy);
}

void OnlineUpdate::readAccount()
{
    hasAccount = QueryInteger(QStringLiteral("select count(*) from Account")) > 0;
    if (!hasAccount)
        return;
    GatewayAccount account;
    // regedit.ini is preferred only when it exists and reads; otherwise the first Account row's
    // RegSerial is used.
    if (QFileInfo(AppFile(QStringLiteral("regedit.ini"))).isFile() && ReadAccountFile(&account))
        accountSerial = account.serial;
    else
        accountSerial = QueryString(QStringLiteral("select RegSerial from Account order by rowid limit 1"));
}

void OnlineUpdate::startNotice()
{
    QUrl url(ProviderSite() + QStringLiteral("/list.aspx"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sn"), accountSerial);
    url.setQuery(query);
    // It comes in while the version query and the downloads run; the
    // updater ends only once it has come (see noticePending).
    m_notice->start(url);
}

void OnlineUpdate::keepNotice(const QUrl &url, const NoticeCache::Page &page)
{
    // Whether or not the page is kept, noticeSettled is emitted, so whatever waits for the notice
    // always ends.
    if (!page.keep) {
        // A page the main window's pane would refuse too: the kept notice stays.
        qWarning().noquote() << "notice page" << url.toString() << "not kept:" << page.refusal;
        emit logLine(page.refusal + QStringLiteral("，保留原有公告") + Crlf);
    } else if (!NoticeCache::Store(page.notice)) {
        qWarning().noquote() << "notice page" << url.toString() << "could not be kept in tPlacard";
        emit logLine(QStringLiteral("公告未能保存，保留原有公告") + Crlf);
    }
    emit noticeSettled();
}

void OnlineUpdate::runTestScript()
{
    const QString script = AppFile(QStringLiteral("test.sql"));
    if (!QFileInfo(script).isFile())
        return;
    // A script runs once per content: running it at every start would apply
    // its inserts again and again.
    const QString digest = FileDigest(script);
    // An empty digest (an unreadable file) skips the script; editing test.sql changes the digest
    // and runs it once more.
    if (digest.isEmpty() || GetParam(QStringLiteral("TestSqlDigest"), QStringLiteral("UpdateSet")) == digest)
        return;
    RunSqlBatchScript(script);
    SetParam(QStringLiteral("TestSqlDigest"), digest, QStringLiteral("UpdateSet"));
}

void OnlineUpdate::readServers()
{
    const IniFile ini(UpdateIniPath());
    const QStringList keys = ini.ReadSection(UpdateSection);
    serverNames = keys;
    serverUrl = keys.isEmpty() ? QStringLiteral("http://") : ini.ReadString(UpdateSection, keys.first());
    softId = SoftIdFrom(ini.ReadString(UpdateSection, ServerKey));
}

bool OnlineUpdate::CheckForUpdate()
{
    // Reset at each check, so a declined or failed check leaves updateStarted false.
    updateStarted = false;
    downloadedVersion.clear();
    if (!serverUrl.endsWith(QLatin1Char('/')))
        serverUrl += QLatin1Char('/');

    // The version query.
    const QString replyFile = AppFile(subSys + QStringLiteral("ini.htm"));
    // Removed before the query so that a failed query leaves no stale reply behind.
    QFile::remove(replyFile);
    QUrl url(UpdateQuerySite() + QStringLiteral("/update.aspx"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("sn"), accountSerial);
    query.addQueryItem(QStringLiteral("sysid"), subSys);
    query.addQueryItem(QStringLiteral("soft"), softId);
    url.setQuery(query);
    QByteArray reply;
    const bool answered = m_http.get(url, &reply).ok;
    if (answered) {
        QFile saved(replyFile);
        if (saved.open(QIODevice::WriteOnly | QIODevice::Truncate))
            saved.write(reply);
    }
    emit progressChanged(QStringLiteral("下载数据量："), 100, 0);

    // An unanswered query yields an empty version, which DecideUpdate reports as NetworkFailed.
    const VersionChoice choice = answered ? ResolveVersion(reply, accountSerial) : VersionChoice();
    newVersion = choice.verNo;
    updatePath = choice.path;
    updateNotes = choice.notes;
    // The option file is replaced only by an answer that names a version:
    // a failed query or an error page keeps the options the program has.
    if (!newVersion.isEmpty())
        WritePackedFile(AppFile(QStringLiteral("option.vq")), reply);

    installedVersion = ReadIniValue(QStringLiteral("VerNo"), SetSection, UpdateIniPath());
    downloadedVersion = ReadIniValue(QStringLiteral("DownLoadVerNo"), SetSection, UpdateIniPath());

    // A database script handed on by an earlier installation.
    if (DatabaseScriptPending(installedVersion, UpdaterScriptKey()))
        RunDatabaseScript(installedVersion, UpdaterScriptKey());

    switch (DecideUpdate(installedVersion, newVersion, m_commandLine.alwaysUpdate)) {
    case UpdateDecision::NetworkFailed:
        if (m_commandLine.showMessages)
            MsgBox::Show(QStringLiteral("网络连接失败，无法完成升级！"), promptCaption(), MsgBox::Ok, MsgBox::Warning);
        return false;
    case UpdateDecision::AlreadyNewest:
        if (m_commandLine.showMessages)
            MsgBox::Show(QStringLiteral("当前版本") + newVersion + QStringLiteral("已是最新版本！"), promptCaption());
        return false;
    case UpdateDecision::NoUpdate:
        return false;
    case UpdateDecision::Accept:
        break;
    }

    // These titles are the windows that closeMainWindows and Install ask to close.
    if (m_commandLine.title1.isEmpty())
        m_commandLine.title1 = shortName + QStringLiteral("-[登录]");
    if (m_commandLine.title2.isEmpty())
        m_commandLine.title2 = DefaultAppTitle();
    if (hooks.showWindow)
        hooks.showWindow();
    // A forced update skips the question; Cancel returns false with updateStarted still false.
    if (!m_commandLine.alwaysUpdate
        && MsgBox::Show(QStringLiteral("系统发现最新版本") + newVersion + QStringLiteral(",旧版本为") + installedVersion
                            + QStringLiteral(",确认升级吗？") + updateNotes,
                        shortName + QStringLiteral(" - 询问"), MsgBox::OkCancel, MsgBox::Question)
            != MsgBox::IdOk)
        return false;
    updateStarted = true;
    closeMainWindows();
    return true;
}

void OnlineUpdate::closeMainWindows()
{
    // Rounds of close requests until neither window is there; a main program
    // that will not close (a call is up) is not waited for beyond the limit:
    // files are replaced by renaming, which a running program survives.
    QElapsedTimer waited;
    // At least one round always runs, since the time limit is checked only after each round.
    waited.start();
    const QStringList titles{m_commandLine.title1, m_commandLine.title2};
    for (;;) {
        bool found = false;
        for (const QString &title : titles) {
            if (!title.isEmpty() && hooks.windowExists && hooks.windowExists(title)) {
                found = true;
                if (hooks.closeWindow)
                    hooks.closeWindow(title);
            }
        }
        // Each round asks every window still present to close; with closeWaitMs reached, the loop
        // gives up even if a window remains.
        if (!found || waited.elapsed() >= hooks.closeWaitMs)
            return;
        // Half a second passes between rounds, so the windows can go before the next check.
        Wait(400);
        Wait(100);
    }
}

bool OnlineUpdate::fetchFileList()
{
    fileList.clear();
    if (!serverUrl.endsWith(QLatin1Char('/')))
        serverUrl += QLatin1Char('/');
    const QUrl url(serverUrl + updatePath + subSys + QStringLiteral(".htm"));
    QByteArray text;
    const UpdateHttpClient::Result result = m_http.get(url, &text);
    QString problem = result.ok ? QString() : result.error;
    if (problem.isEmpty()) {
        QDir().mkpath(updateFolder());
        QFile saved(updateFolder() + QStringLiteral("update.ini"));
        // The list is saved under update/update.ini before it is parsed; a failed write fails the
        // step with the file's error.
        if (!saved.open(QIODevice::WriteOnly | QIODevice::Truncate) || saved.write(text + "\r\n") < 0)
            problem = QStringLiteral("无法保存升级文件列表：") + saved.errorString();
    }
    QString refused;
    if (problem.isEmpty() && !ParseFileList(text, &fileList, &refused)) {
        qWarning().noquote() << "update file list refused, it names" << refused;
        problem = QStringLiteral("升级文件列表含有不允许的文件名：") + refused;
    }
    if (problem.isEmpty())
        return true;
    // Cleared on every failure, so nothing later works from a partial list.
    fileList.clear();
    emit logLine(problem + Crlf);
    // The row that waited for the list fails with the reason, which the label
    // shows in place of the list's bytes (a full bar would read as done).
    emit rowChanged(0, 2, QString(), QString(), problem);
    emit progressChanged(QStringLiteral("取得升级信息出错：") + problem, 100, 0);
    MsgBox::Show(QStringLiteral("取得升级信息出错！"), promptCaption(), MsgBox::Ok, MsgBox::Critical);
    return false;
}

bool OnlineUpdate::DownloadStep()
{
    setCaption(QStringLiteral("继续下载"));
    // A stop left over from an earlier run must not end this one at once.
    m_http.abortRequested = false;
    emit progressChanged(QStringLiteral("下载数据量："), 100, 0);
    emit listReset(QStringLiteral("分析文件升级信息..."));
    if (!fetchFileList())
        return false;

    QStringList names;
    for (const UpdateEntry &e : std::as_const(fileList))
        names << e.name;
    emit rowsFilled(names);
    setCaption(QStringLiteral("正下载文件.."));
    emit nextEnabledChanged(false);
    emit abortEnabledChanged(true);

    // What update/ holds of another version is not resumed: it is fetched again.
    if (downloadedVersion != newVersion) {
        for (const UpdateEntry &e : std::as_const(fileList))
            removeDownload(e);
        downloadedVersion = newVersion;
    }
    // Written before any download, so a run cut short resumes this same version the next time.
    WriteIniValue(QStringLiteral("DownLoadVerNo"), SetSection, newVersion, UpdateIniPath());

    bool failed = false;
    // The loop ends at a user stop or at the first failed file.
    for (int row = 0; row < fileList.size() && !m_http.abortRequested && !failed; ++row) {
        const UpdateEntry &e = fileList.at(row);
        emit rowChanged(row, 0, QString(), e.timeText);
        const QUrl url(serverUrl + updatePath + e.clean);
        const QString local = updateFolder() + e.clean;
        emit logLine(QStringLiteral("连接远程文件：") + url.toString() + Crlf);
        const QString target = InstalledPath(e.target());
        QDateTime installed;
        QString state;
        if (GetFileDateTime(target, &installed)) {
            // Milliseconds are dropped because listed times have whole seconds: an installed file
            // at 10:00:00.700 and a listed 10:00:00 count as equal and are skipped. An invalid
            // listed time also skips an existing file.
            const QDateTime have = installed.addMSecs(-installed.time().msec());
            if (e.time.isValid() && e.time > have) {
                state = QStringLiteral("需要升级");
            } else {
                emit rowChanged(row, 3, QStringLiteral("不需更新"), e.timeText);
                emit logLine(e.name + QStringLiteral("文件不需要更新，跳过下载") + Crlf);
                continue;
            }
        } else {
            // A missing installed file is always fetched.
            state = QStringLiteral("需要创建");
        }
        emit rowChanged(row, 0, state, e.timeText);
        QDir().mkpath(QFileInfo(local).absolutePath());
        QString error;
        bool ok = m_http.downloadResume(url, local, lengthRecord(e), e.time, true, &error);
        // What the list says of the file holds over what the server said of
        // its parts: a file of another length or digest is fetched from the
        // start next time.
        if (ok && e.size >= 0 && QFileInfo(local).size() != e.size) {
            error = QStringLiteral("文件大小为 %1 字节，升级列表为 %2 字节").arg(QFileInfo(local).size()).arg(e.size);
            removeDownload(e);
            ok = false;
        } else if (ok && !e.sha256.isEmpty() && FileDigest(local) != e.sha256) {
            removeDownload(e);
            ok = false;
            error = QStringLiteral("文件的 SHA-256 校验值与升级列表不符");
        }
        // The row takes state -1, and failed stays false, so the stop is not logged as a failure.
        if (!ok && m_http.abortRequested) {
            // Cut by the user: nothing failed, the part stays for "继续下载".
            emit rowChanged(row, -1, state, e.timeText, DownloadInterruptedText());
            showKept(DownloadInterruptedText(), e);
            break;
        }
        if (!ok) {
            emit logLine(e.name + QStringLiteral(": ") + error + Crlf);
            // The reason stands where the user looks, in place of a progress.
            showKept(e.name + QStringLiteral("下载失败：") + error, e);
        }
        emit rowChanged(row, ok ? 1 : 2, state, e.timeText, ok ? QString() : error);
        failed = !ok;
    }
    emit abortEnabledChanged(false);
    // The connection is dropped on every path out of the loop.
    m_http.disconnect();
    emit nextEnabledChanged(true);
    if (m_http.abortRequested || failed) {
        setCaption(QStringLiteral("继续下载"));
        // Written again, so "继续下载" resumes the same version.
        WriteIniValue(QStringLiteral("DownLoadVerNo"), SetSection, newVersion, UpdateIniPath());
        return false;
    }
    // This caption is what lets Install run.
    setCaption(QStringLiteral("完成升级"));
    return true;
}

void OnlineUpdate::showKept(const QString &label, const UpdateEntry &e)
{
    // The gauge shows what update/ keeps of the file, which "继续下载"
    // resumes: a part cut short stays on it, one that is dropped shows none.
    qint64 whole = -1;
    const qint64 kept = KeptPart(updateFolder() + e.clean, lengthRecord(e), &whole);
    // When no whole length above zero is reported, the gauge falls back to a maximum of 100.
    emit progressChanged(label, whole > 0 ? whole : 100, kept);
}

void OnlineUpdate::rollBack(const QList<QPair<QString, QString>> &replaced)
{
    // Last replaced first: the new file goes back to update/, the old one
    // comes back from its backup (or the new file simply goes when there was none).
    for (auto it = replaced.crbegin(); it != replaced.crend(); ++it) {
        const QString &target = it->first;
        const QString &backup = it->second;
        // The path relative to the program folder puts the new file back at update/<clean>, so a
        // later Install can place it again.
        const QString clean = QDir(AppDir()).relativeFilePath(target);
        RenameOver(target, updateFolder() + clean);
        // Without a backup the new file is only moved away, so a file the update created
        // disappears again.
        if (!backup.isEmpty())
            CopyReplacing(backup, target);
    }
}

OnlineUpdate::InstallResult OnlineUpdate::refuseOutside(const QString &name,
                                                        const QList<QPair<QString, QString>> &replaced)
{
    // In step 3 nothing has been replaced yet and the list is empty; in step 4 it holds every file
    // already placed.
    rollBack(replaced);
    MsgBox::Show(name + QStringLiteral("经符号链接指向程序文件夹以外，不能安装！\r\n升级已撤销，请检查程序文件夹中的符号链接。"),
                 promptCaption(), MsgBox::Ok, MsgBox::Critical);
    // The ready caption is restored, so Install can be tried again.
    setCaption(QStringLiteral("完成升级"));
    emit nextEnabledChanged(true);
    return InstallResult::OutsideFolder;
}

bool OnlineUpdate::RestartMainProgram()
{
    // The exe key in update.ini wins over bShowExe, and the name is cleaned to a relative one
    // before start.
    QString program = ReadIniValue(QStringLiteral("exe"), SetSection, UpdateIniPath());
    if (program.isEmpty())
        program = m_commandLine.showExe;
    const QString clean = CleanRelativeName(program);
    if (clean.isEmpty() || !hooks.startProgram)
        return false;
    return hooks.startProgram(clean);
}

OnlineUpdate::InstallResult OnlineUpdate::Install()
{
    // Refused unless DownloadStep finished every file.
    if (m_caption != QStringLiteral("完成升级"))
        return InstallResult::NotReady;
    // 1.
    {
        const int wait = hooks.closeWaitMs;
        // This round of closing waits at most 2 seconds; the caller's limit is restored
        // afterwards.
        hooks.closeWaitMs = qMin(wait, 2000);
        closeMainWindows();
        hooks.closeWaitMs = wait;
        Wait(200);
    }
    // 2.
    setCaption(QStringLiteral("复制新文件.."));
    emit nextEnabledChanged(false);
    emit abortEnabledChanged(false);
    {
        // Opening with Truncate empties the error log for this run.
        QFile log(AppFile(QStringLiteral("updateErrLog.txt")));
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.close();
    }

    const QString root = CanonicalAppDir();
    auto inUpdate = [this](const QString &clean) { return QFileInfo(updateFolder() + clean).isFile(); };

    // 3. Unpack the packed files, note the scripts, back up the rest.
    QStringList scripts;
    QHash<QString, QString> backups; // clean -> backup file, for files that will be replaced
    for (const UpdateEntry &e : std::as_const(fileList)) {
        // Skipped files have no archive in update/, so only downloaded ones are unpacked.
        if (e.packed() && inUpdate(e.clean)) {
            QByteArray plain;
            const QString archive = updateFolder() + e.clean;
            const bool unpacked = ReadPackedFile(archive, &plain)
                && [&] {
                       // QSaveFile commits only a complete write, so a failed unpack leaves no
                       // half-written target.
                       QSaveFile out(updateFolder() + e.target());
                       return out.open(QIODevice::WriteOnly) && out.write(plain) == plain.size() && out.commit();
                   }();
            // The archive is removed so DownloadStep fetches it again; UnpackFailed is returned
            // whatever that download does.
            if (!unpacked) {
                setCaption(QStringLiteral("下一步"));
                QFile::remove(archive);
                MsgBox::Show(QStringLiteral("文件") + e.name + QStringLiteral("解压出错，现在开始重新升级！"), promptCaption());
                emit nextEnabledChanged(true);
                DownloadStep();
                return InstallResult::UnpackFailed;
            }
            QFile::remove(archive);
            // The unpacked file takes the listed time, which the next DownloadStep compares with
            // the listed time.
            if (e.time.isValid())
                SetFileDateTime(updateFolder() + e.target(), e.time);
        }
        const QString name = e.target();
        if (e.script()) {
            // Only downloaded scripts whose file name starts with "update" (any case) are passed
            // on; the continue keeps every script out of the backup and replacement steps.
            if (inUpdate(name) && QFileInfo(name).fileName().startsWith(QLatin1String("update"), Qt::CaseInsensitive))
                scripts << name;
            continue;
        }
        const QString installed = InstalledPath(name);
        // The backup mirrors the file's path under backup/ with ".bak" added.
        const QString backup = AppDir() + QStringLiteral("backup/") + name + QStringLiteral(".bak");
        // A symbolic link on the way that leads out of the program folder:
        // no try can succeed, so nothing is replaced.
        if (inUpdate(name) && (!TargetStaysInside(installed, root) || !TargetStaysInside(backup, root)))
            return refuseOutside(name, {});
        if (!QFileInfo(installed).isFile())
            continue;
        // Every existing installed file is backed up, but a failed backup stops the install only
        // for a file that is about to be replaced.
        const bool saved = TargetStaysInside(backup, root) && CopyReplacing(installed, backup);
        if (inUpdate(name)) {
            if (!saved) {
                // Without its backup the file could not be put back: nothing is replaced.
                MsgBox::Show(QStringLiteral("备份文件") + name + QStringLiteral("失败，没有更新文件！"), promptCaption(),
                             MsgBox::Ok, MsgBox::Warning);
                setCaption(QStringLiteral("完成升级"));
                emit nextEnabledChanged(true);
                return InstallResult::BackupFailed;
            }
            backups.insert(name, backup);
        }
    }

    // 4. Put the new files in place; all or nothing.
    QList<QPair<QString, QString>> replaced; // target, backup ("" when there was no file)
    for (const UpdateEntry &e : std::as_const(fileList)) {
        const QString name = e.target();
        if (e.script() || !inUpdate(name))
            continue;
        const QString target = InstalledPath(name);
        const QString source = updateFolder() + name;
        const bool existed = QFileInfo(target).isFile();
        // The new file takes the old file's permissions, so an executable stays executable.
        if (existed)
            QFile::setPermissions(source, QFile::permissions(target)); // a program stays runnable
        for (;;) {
            // Checked again on every try, since the path can change while the user is asked to
            // retry.
            if (!TargetStaysInside(target, root))
                return refuseOutside(name, replaced);
            // The new file is moved rather than copied, so update/ no longer holds it once it is
            // placed.
            const bool ok = QDir().mkpath(QFileInfo(target).absolutePath()) && RenameOver(source, target);
            if (ok)
                break;
            // OK tries again, Cancel gives up.
            if (MsgBox::Show(name + QStringLiteral("正在使用，请退出应用程序再重试！"), promptCaption(),
                             MsgBox::OkCancel, MsgBox::Warning)
                != MsgBox::IdOk) {
                rollBack(replaced);
                setCaption(QStringLiteral("完成升级"));
                emit nextEnabledChanged(true);
                return InstallResult::Cancelled;
            }
        }
        // An empty backup tells rollBack that there was no old file to restore.
        replaced.append({target, existed ? backups.value(name) : QString()});
    }

    // 5. Database scripts go on as DB.upt; the main program applies them.
    for (const QString &script : std::as_const(scripts)) {
        // Each script copy replaces DB.upt; the version is recorded under the script key only when
        // the copy succeeds.
        if (CopyReplacing(updateFolder() + script, AppFile(QStringLiteral("DB.upt"))))
            SetParam(UpdaterScriptKey(), newVersion, QStringLiteral("UpdateSet"));
    }
    // Every listed download goes, including scripts that were not passed on.
    for (const UpdateEntry &e : std::as_const(fileList))
        removeDownload(e);

    // 6. The version first, then the restart, so the main program reads the new one.
    WriteIniValue(QStringLiteral("VerNo"), SetSection, newVersion, UpdateIniPath());
    // Clearing DownLoadVerNo means the next check starts its downloads from nothing.
    WriteIniValue(QStringLiteral("DownLoadVerNo"), SetSection, QString(), UpdateIniPath());
    // The restart's result is not checked; Installed is returned either way.
    RestartMainProgram();
    return InstallResult::Installed;
}
