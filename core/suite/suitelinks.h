#pragma once
// What the main program hands the other programs of the suite and the
// provider's web pages: the messenger's group-tree file toim.bin and its skin
// keys, the program starts (messenger, prize draw, data program, updater)
// and the page addresses with the account's serial. No windows here.
#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// ---- the messenger ----

// The titles the messenger's main window may carry, in the order they are
// looked for: with the branding's ShortCompany that text, then it followed by
// "即时通讯"; without it the messenger's built-in title "Morvik即时通讯".
QStringList MessengerWindowTitles();
// The messenger's link window.
inline QString MessengerLinkTitle() { return QStringLiteral("FormVQP2P"); }
// The main program's link window, which the messenger sends its blocks to.
inline QString MainLinkTitle() { return QStringLiteral("FormVQ"); }

// The account password does not travel on the messenger's command line,
// which every local user can read: the second argument is this marker and
// the password goes in the environment variable below, which only the same
// user can read. The messenger takes the password with
// MessengerPasswordFromArguments.
inline QString PasswordInEnvironmentMarker() { return QStringLiteral("-password-in-environment-"); }
constexpr const char *AccountPasswordVariable = "PV_ACCOUNT_PASSWORD";
// (serial, password) from the messenger's arguments (without the program name)
// and its environment; empty strings when fewer than two arguments are given.
QPair<QString, QString> MessengerAccountFromArguments(const QStringList &arguments,
                                                      const QProcessEnvironment &environment);

// One record of toim.bin: a node of the navigation tree.
struct ImGroupRecord {
    int groupId = 0;
    int parentId = -1; // -1 at the top level
    QString caption;
    bool operator==(const ImGroupRecord &o) const = default;
};
constexpr int ImGroupRecordSize = 76;
constexpr int ImGroupCaptionBytes = 60;

// The fixed view nodes of the navigation tree, which toim.bin leaves out.
bool IsFixedViewNode(int data);
// The file's bytes: Int32 count, then one 76-byte record each (little-endian
// ids, a length byte, 60 bytes of GBK caption, 7 zero bytes). A caption longer
// than 60 bytes is cut before a two-byte character that would not fit whole.
QByteArray EncodeImGroups(const QList<ImGroupRecord> &records);
// The records of a file's bytes; false for a short or damaged file.
bool DecodeImGroups(const QByteArray &bytes, QList<ImGroupRecord> *records);
// Rewrites AppDir + "toim.bin" in one step; false (and *error) when it cannot.
bool WriteImGroupFile(const QList<ImGroupRecord> &records, QString *error = nullptr);

// The skin file stored for a skin choice of memo SkinSet ("1".."7", "22";
// "" for "0" and any other value).
QString StoredSkinFile(const QString &choice);
// Writes Set.ini [Set] IMSkinFile and IMSkinIndex from the current skin.
void HandSkinToMessenger();

// ---- programs of the suite ----

enum class LaunchResult { Started, NotInstalled, Failed };

// Starts program (a file of the program folder) detached with the arguments
// and extra environment. NotInstalled when the file is missing or cannot run.
LaunchResult LaunchSuiteProgram(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &extraEnvironment = {});
// The start routine (tests record the starts here instead).
using ProgramStarter = std::function<bool(const QString &path, const QStringList &arguments,
                                          const QProcessEnvironment &environment)>;
ProgramStarter &SuiteProgramStarter();

// What the user reads when a program of the suite is not in the program folder.
QString NotInstalledText(const QString &what);

// The login window's title as the updater gets it: ShortName + "-[登录]", or
// "Linqora-[登录]".
QString LoginWindowTitle();
// The updater's arguments: bShowExe, cTitle1 and cTitle2 (the main window's
// title), and bAlwaysUpdate for the feature upgrade.
QStringList UpdaterArguments(bool alwaysUpdate, const QString &mainWindowTitle);

// ---- the provider's web pages ----

// The provider's site (branding [Setting] ProviderSite); the host is
// configuration, the paths and query keys are fixed.
QString ProviderSite();
// Whether the branding names the provider's site; without it ProviderSite()
// is a placeholder that never answers.
bool ProviderSiteConfigured();
// MD5 of the account password as 32 upper-case hex digits.
QString PasswordDigest(const QString &password);
QUrl FaqPageUrl();                  // [Setting] AnswerURL, else site + "/help/"
QUrl FeedbackPageUrl();             // EditURL + "?sn=&pwd=", else site + "/guestbook.aspx?sn="
QUrl SelfServicePageUrl();          // site + "/netlogin.aspx?name=&pass="
QUrl HomePageUrl();                 // [Setting] Link; empty when not set
// Opens a page in the desktop's browser (tests record the pages here).
std::function<bool(const QUrl &)> &PageOpener();
