/*
 * Derives, from the branding settings read through oem(), the window titles, the updater arguments
 * and the web page addresses the suite shares; the addresses carry the account's serial and a
 * password digest. It also packs the navigation tree's records into the fixed-size toim.bin layout
 * and unpacks them, writes the current skin into Set.ini, and starts suite programs detached.
 * Program starts and page opens go through replaceable std::function holders, SuiteProgramStarter
 * and PageOpener, so callers never start a process or a browser directly.
 */
#include "suite/suitelinks.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "gbk.h"
#include "data/settings.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QtEndian>

namespace {

QString oem(const QString &key, const QString &section)
{
    // Every branding lookup passes through here as (key, section); each caller treats an empty
    // result as unset and picks its own fallback.
    return ReadOemSetting(key, section);
}

QString setIniPath()
{
    return AppFile(QStringLiteral("Set.ini"));
}

} // namespace

QStringList MessengerWindowTitles()
{
    const QString shortCompany = oem(QStringLiteral("ShortCompany"), QStringLiteral("Tilte"));
    // Without ShortCompany only the built-in title is returned; with it, two titles come back in
    // the order they are looked for.
    if (shortCompany.isEmpty())
        return {QStringLiteral("Morvik即时通讯")};
    return {shortCompany, shortCompany + QStringLiteral("即时通讯")};
}

QPair<QString, QString> MessengerAccountFromArguments(const QStringList &arguments,
                                                      const QProcessEnvironment &environment)
{
    // Fewer than two arguments give a pair of empty strings; any argument past the second is
    // ignored.
    if (arguments.size() < 2)
        return {};
    QString password = arguments.at(1);
    if (password == PasswordInEnvironmentMarker())
        password = environment.value(QString::fromLatin1(AccountPasswordVariable));
    return {arguments.at(0), password};
}

bool IsFixedViewNode(int data)
{
    static const QList<int> fixed = {2,     3,     4,     5,     6,     7,     9,     21,    22,    23,
                                     24,    25,    27,    61000, 62000, 63000, 71000, 72000, 73000, 80000,
                                     81000, 82000, 83000, 91000, 92000, 93000, 100000};
    return fixed.contains(data);
}

QByteArray EncodeImGroups(const QList<ImGroupRecord> &records)
{
    // The buffer starts zero-filled, so caption bytes past the caption's length and each record's
    // trailing 7 bytes stay zero; 2 records take 4 + 2 × 76 = 156 bytes.
    QByteArray out(4 + ImGroupRecordSize * records.size(), '\0');
    qToLittleEndian<qint32>(qint32(records.size()), out.data());
    for (int i = 0; i < records.size(); ++i) {
        char *rec = out.data() + 4 + ImGroupRecordSize * i;
        qToLittleEndian<qint32>(records[i].groupId, rec);
        qToLittleEndian<qint32>(records[i].parentId, rec + 4);
        QByteArray caption = ToGbk(records[i].caption);
        if (caption.size() > ImGroupCaptionBytes) {
            // Cut at a character boundary: walk whole characters up to 60 bytes.
            int cut = 0;
            while (cut < ImGroupCaptionBytes) {
                // The width is judged from the lead byte alone. For example, a 61-byte caption
                // whose byte 59 opens a two-byte character is cut at 59, since 59 + 2 is more than
                // 60.
                const int width = IsGbkLeadByte(uchar(caption[cut])) ? 2 : 1;
                if (cut + width > ImGroupCaptionBytes)
                    break;
                cut += width;
            }
            caption.truncate(cut);
        }
        // After the cut the length is at most 60, so it fits in this one byte.
        rec[8] = char(caption.size());
        memcpy(rec + 9, caption.constData(), size_t(caption.size()));
    }
    return out;
}

bool DecodeImGroups(const QByteArray &bytes, QList<ImGroupRecord> *records)
{
    records->clear();
    if (bytes.size() < 4)
        return false;
    const qint32 count = qFromLittleEndian<qint32>(bytes.constData());
    // The size check runs in 64 bits so that a huge count cannot overflow. With 156 bytes a count
    // of 2 passes, while 3 (which needs 232 bytes) fails; bytes past the last record are ignored.
    if (count < 0 || qint64(bytes.size()) < 4 + qint64(ImGroupRecordSize) * count)
        return false;
    for (int i = 0; i < count; ++i) {
        const char *rec = bytes.constData() + 4 + ImGroupRecordSize * i;
        ImGroupRecord r;
        r.groupId = qFromLittleEndian<qint32>(rec);
        r.parentId = qFromLittleEndian<qint32>(rec + 4);
        // The length is clamped to 60 so that a damaged length byte never reads into the next
        // record.
        const int length = qMin(int(uchar(rec[8])), ImGroupCaptionBytes);
        r.caption = FromGbk(QByteArray(rec + 9, length));
        records->append(r);
    }
    return true;
}

bool WriteImGroupFile(const QList<ImGroupRecord> &records, QString *error)
{
    QSaveFile file(AppFile(QStringLiteral("toim.bin")));
    // QSaveFile writes to a temporary file and only commit() replaces toim.bin, so after any
    // failure the old file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(EncodeImGroups(records)) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString StoredSkinFile(const QString &choice)
{
    static const QStringList stored = {"1", "2", "3", "4", "5", "6", "7", "22"};
    // Choices outside the list, "0" among them, give an empty file name, which HandSkinToMessenger
    // then writes as IMSkinFile.
    if (!stored.contains(choice))
        return QString();
    return GetParam(QStringLiteral("Skin") + choice, QStringLiteral("SkinSet"));
}

void HandSkinToMessenger()
{
    const QString choice = GetParam(QStringLiteral("CurSkin"), QStringLiteral("SkinSet"));
    WriteIniValue(QStringLiteral("IMSkinFile"), QStringLiteral("Set"), StoredSkinFile(choice), setIniPath());
    WriteIniValue(QStringLiteral("IMSkinIndex"), QStringLiteral("Set"), choice, setIniPath());
}

ProgramStarter &SuiteProgramStarter()
{
    // The routine is built once, on the first call. Callers may assign another routine through the
    // returned reference, and every later launch uses it.
    static ProgramStarter starter = [](const QString &path, const QStringList &arguments,
                                       const QProcessEnvironment &environment) {
        QProcess process;
        process.setProgram(path);
        process.setArguments(arguments);
        // The program is started detached, in the program folder, so it outlives this process; the
        // result says only whether it started.
        process.setWorkingDirectory(AppDir());
        process.setProcessEnvironment(environment);
        return process.startDetached();
    };
    return starter;
}

LaunchResult LaunchSuiteProgram(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &extraEnvironment)
{
    const QString path = AppFile(program);
    const QFileInfo info(path);
    // This check runs before any start, so a missing or non-executable file never reaches the
    // starter.
    if (!info.isFile() || !info.isExecutable())
        return LaunchResult::NotInstalled;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Entries of extraEnvironment replace system variables of the same name.
    environment.insert(extraEnvironment);
    return SuiteProgramStarter()(path, arguments, environment) ? LaunchResult::Started : LaunchResult::Failed;
}

QString NotInstalledText(const QString &what)
{
    return what + QStringLiteral("尚未安装，程序目录中没有找到它。");
}

QString LoginWindowTitle()
{
    const QString shortName = oem(QStringLiteral("ShortName"), QStringLiteral("Tilte"));
    return shortName.isEmpty() ? QStringLiteral("Linqora-[登录]") : shortName + QStringLiteral("-[登录]");
}

QStringList UpdaterArguments(bool alwaysUpdate, const QString &mainWindowTitle)
{
    QString title = oem(QStringLiteral("SoftName"), QStringLiteral("Tilte"));
    // SoftName, when set, wins over the caller's main window title.
    if (title.isEmpty())
        title = mainWindowTitle;
    QStringList args = {QStringLiteral("bShowExe=pravik"), QStringLiteral("cTitle1=") + LoginWindowTitle(),
                        QStringLiteral("cTitle2=") + title};
    // The flag goes last, after the three fixed arguments.
    if (alwaysUpdate)
        args << QStringLiteral("bAlwaysUpdate");
    return args;
}

QString ProviderSite()
{
    QString site = oem(QStringLiteral("ProviderSite"), QStringLiteral("Setting"));
    if (site.isEmpty())
        site = QStringLiteral("http://www.linqora.invalid");
    // Trailing slashes are stripped because every page path added later begins with "/"; a site
    // ending in "//" loses both.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

bool ProviderSiteConfigured()
{
    // The value is trimmed before the test, so a value of only spaces or only slashes counts as
    // not configured.
    QString site = oem(QStringLiteral("ProviderSite"), QStringLiteral("Setting")).trimmed();
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return !site.isEmpty();
}

QString PasswordDigest(const QString &password)
{
    // The hash is taken over the GBK bytes, so a non-ASCII password gives the digest of its GBK
    // form rather than of its UTF-8 form.
    return QString::fromLatin1(
        QCryptographicHash::hash(ToGbk(password), QCryptographicHash::Md5).toHex().toUpper());
}

namespace {

// address + "?" + key=value pairs joined by "&", values percent-encoded.
QUrl withQuery(const QString &address, const QList<QPair<QString, QString>> &items)
{
    QStringList pairs;
    for (const auto &item : items)
        pairs << item.first + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(item.second));
    return QUrl(address + QLatin1Char('?') + pairs.join(QLatin1Char('&')));
}

} // namespace

QUrl FaqPageUrl()
{
    const QString answer = oem(QStringLiteral("AnswerURL"), QStringLiteral("Setting"));
    // A configured AnswerURL is used as it stands, with no query added.
    return QUrl(answer.isEmpty() ? ProviderSite() + QStringLiteral("/help/") : answer);
}

QUrl FeedbackPageUrl()
{
    const QString edit = oem(QStringLiteral("EditURL"), QStringLiteral("Setting"));
    // With EditURL the page gets the serial and the password digest; the fallback guestbook page
    // gets the serial only.
    if (!edit.isEmpty())
        return withQuery(edit, {{QStringLiteral("sn"), AccountSerial},
                                {QStringLiteral("pwd"), PasswordDigest(AccountPassword)}});
    return withQuery(ProviderSite() + QStringLiteral("/guestbook.aspx"), {{QStringLiteral("sn"), AccountSerial}});
}

QUrl SelfServicePageUrl()
{
    return withQuery(ProviderSite() + QStringLiteral("/netlogin.aspx"),
                     {{QStringLiteral("name"), AccountSerial},
                      {QStringLiteral("pass"), PasswordDigest(AccountPassword)}});
}

QUrl HomePageUrl()
{
    const QString link = oem(QStringLiteral("Link"), QStringLiteral("Setting"));
    // With no Link setting the result is an empty QUrl, which callers can test with isEmpty().
    return link.isEmpty() ? QUrl() : QUrl(link);
}

std::function<bool(const QUrl &)> &PageOpener()
{
    // The holder has no target until one is assigned; calling it while empty throws
    // std::bad_function_call, so it must be set first.
    static std::function<bool(const QUrl &)> opener;
    return opener;
}
