#pragma once
// The online updater's steps, without windows: the command line, the start-up
// reads (short name, proxy, account, agent notice, test script, servers), the
// version query with the per-account option file, the file list and the
// resumable downloads into update/, and the installation with backups, the
// database script hand-over, the version record and the restart of the main
// program. The window (update/) shows what the signals report and calls the
// steps from its buttons.
//
// Files from the server are checked before anything is installed: every name
// of the file list must be a clean relative name inside the program folder
// (no absolute names, drive letters, ".." or symbolic links leading out), and
// may not name the database, the settings files, the updater's own folders
// update/ and backup/, DB.upt or test.sql; a list with such a name is refused
// whole. A packed file must expand completely (zlib's own checksum), and a file
// whose list section carries a "size" key (bytes) or a "sha256" key must have
// that length and match that digest; a download answered with the wrong part
// of a file never counts as the file, nor does one whose length no answer
// confirmed (see UpdateHttpClient::downloadResume), nor one the server sent
// in another Content-Encoding than identity. A file, or the file list, that
// fails shows its reason in its row and in the progress label, and leaves no
// empty file in update/. The updater runs no downloaded program except the
// main program it restarts.
// The installation is all or nothing: replaced files are put back from their
// backups when a file cannot be replaced.
#include "gateway/noticepage.h"
#include "update/engine/updatedownload.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

struct UpdateCommandLine {
    bool showMessages = true;  // "bNoShowMessage" turns it off
    bool alwaysUpdate = false; // "bAlwaysUpdate"
    QString title1;            // "cTitle1=": characters 9 to 108
    QString title2;            // "cTitle2="
    QString showExe;           // "bShowExe=": characters 10 to 109
    bool hasArguments = false;
    // arguments without the program name
    static UpdateCommandLine Parse(const QStringList &arguments);
};

// OEM.ini [Tilte] ShortName, else Set.ini [Tilte] ShortName, else "Linqora".
QString UpdaterShortName();
inline QString UpdaterWindowTitle() { return QStringLiteral("在线升级"); }

// The section names the version reply is searched in.
QString TwinSerial(const QString &serial);       // characters 9-11 replaced by "010"
QString SerialAgentCode(const QString &serial);  // characters 5-7, or "???" below 8 characters

struct VersionChoice {
    QString verNo;
    QString path;
    QString notes; // "\n" pairs made line breaks, with one in front
};
VersionChoice ResolveVersion(const QByteArray &reply, const QString &serial);

enum class UpdateDecision { NetworkFailed, AlreadyNewest, Accept, NoUpdate };
UpdateDecision DecideUpdate(const QString &installed, const QString &newVersion, bool alwaysUpdate);

// The "服务器" address with ":", "." and "/" removed.
QString SoftIdFrom(const QString &server);
// The host of the version query: OEM.ini [Setting] UpdateSite, else the provider's site.
QString UpdateQuerySite();

// One file of the server's list.
struct UpdateEntry {
    QString name;      // the section name as listed
    QString clean;     // clean relative path ("/" separators)
    QString timeText;  // datetime as listed
    QDateTime time;    // invalid when missing or unreadable
    QString sha256;    // lower-case hex, empty when not listed
    qint64 size = -1;  // the listed file's length in bytes, -1 when not listed
    // The installed file: the name without ".zip".
    QString target() const;
    bool packed() const;
    bool script() const; // target ends in "_sql.txt"
};
// Reads the file list; false and the refused name when a name is not allowed.
bool ParseFileList(const QByteArray &text, QList<UpdateEntry> *entries, QString *refused);
// True for a name (clean, relative) that no update may write.
bool IsRefusedUpdateName(const QString &clean);
QDateTime ParseListedTime(const QString &text);

// "共 x KB，已下载 y KB   z KB/秒"; sizes and speeds below 1 KB in bytes
// ("共 500 字节，已下载 0 字节   0 字节/秒"). total is the whole file's length
// (without "共 x KB，" when it is not known, below 0); received counts from the
// file's start, the speed from byte `from` on, where a resumed transfer began.
QString ProgressLabel(qint64 total, qint64 received, qint64 elapsedSeconds, qint64 from = 0);

class OnlineUpdate : public QObject {
    Q_OBJECT
public:
    explicit OnlineUpdate(const UpdateCommandLine &commandLine, QObject *parent = nullptr);
    ~OnlineUpdate() override;

    UpdateHttpClient &http() { return m_http; }
    const UpdateCommandLine &commandLine() const { return m_commandLine; }

    // Start-up on the open database: proxy, account serial, agent notice,
    // test script, SubSys, SoftId and the server list. The agent notice
    // comes in meanwhile (the one fetch and rule of gateway/noticepage.h):
    // the program ends only once it is no longer pending.
    void StartUp();
    bool noticePending() const { return m_notice->running(); }
    // The version query and the decision; true when the update was accepted
    // (and the main program's windows closed).
    bool CheckForUpdate();
    // The download step: true when every listed file is in update/.
    bool DownloadStep();
    // Installed: the main program is started again. Cancelled: a file could
    // not be replaced and the user gave up; OutsideFolder: a file would land
    // outside the program folder through a symbolic link. In both the
    // installation was undone and the program ends; the caller starts the
    // main program again (RestartMainProgram) once its window is gone, so
    // that nothing of the updater is left behind the main program's windows.
    // BackupFailed: nothing was replaced and the window stays.
    enum class InstallResult { Installed, UnpackFailed, Cancelled, OutsideFolder, BackupFailed, NotReady };
    InstallResult Install();
    // Starts the main program: update.ini [Set] exe, else the program of
    // "bShowExe="; false when there is none or it did not start.
    bool RestartMainProgram();

    void requestAbort() { m_http.abortRequested = true; }
    bool abortRequested() const { return m_http.abortRequested; }
    QString nextCaption() const { return m_caption; }

    // What the windows side (or a test) may replace.
    struct Hooks {
        std::function<void()> showWindow;
        std::function<bool(const QString &title)> windowExists;
        std::function<bool(const QString &title)> closeWindow;
        std::function<bool(const QString &program)> startProgram;
        int closeWaitMs = 15000; // how long the main program's windows are waited for
    } hooks;

    // State, readable by the window and the tests.
    QString shortName;
    QString accountSerial;
    bool hasAccount = false;
    QString subSys;
    QString softId;
    QString serverUrl; // Edt_url
    QStringList serverNames;
    QString newVersion;
    QString updatePath;
    QString updateNotes;
    QString installedVersion;
    QString downloadedVersion;
    bool updateStarted = false;
    QList<UpdateEntry> fileList;

    QString promptCaption() const { return shortName + QStringLiteral(" - 提示"); }

signals:
    void logLine(const QString &text);
    void captionChanged(const QString &caption);
    void nextEnabledChanged(bool enabled);
    void abortEnabledChanged(bool enabled);
    void listReset(const QString &firstRow);
    void rowsFilled(const QStringList &names);
    // picture: 0 working, 1 downloaded, 2 failed, 3 not needed, -1 none (the
    // user interrupted the file); reason: why the file failed, or that it
    // was interrupted; empty otherwise.
    void rowChanged(int row, int picture, const QString &state, const QString &date, const QString &reason = QString());
    void progressChanged(const QString &label, qint64 maximum, qint64 value);
    // The agent notice came, kept or not.
    void noticeSettled();

private:
    void setCaption(const QString &caption);
    void readProxy();
    void readAccount();
    void startNotice();
    void keepNotice(const QUrl &url, const NoticeCache::Page &page);
    void runTestScript();
    void readServers();
    bool fetchFileList();
    void closeMainWindows();
    QString updateFolder() const;
    // The record of the length the first answer gave for a part in update/:
    // update/update/<name>, where no listed file can land (names under
    // update/ are refused).
    QString lengthRecord(const UpdateEntry &e) const;
    // Removes what update/ holds of an entry: the download, its unpacked
    // file and the part's length record.
    void removeDownload(const UpdateEntry &e) const;
    // The label, and on the gauge the part of e that update/ keeps for the next try.
    void showKept(const QString &label, const UpdateEntry &e);
    void rollBack(const QList<QPair<QString, QString>> &replaced);
    InstallResult refuseOutside(const QString &name, const QList<QPair<QString, QString>> &replaced);

    UpdateCommandLine m_commandLine;
    UpdateHttpClient m_http;
    NoticeFetch *m_notice;
    QString m_caption;
    qint64 m_total = 0;
    qint64 m_from = 0;
    QDateTime m_started;
};
