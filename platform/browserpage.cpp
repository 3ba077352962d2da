/*
 * Opens an address in the desktop's browser, using xdg-open when it is found and QDesktopServices
 * otherwise. An address with a query or user info is not opened directly. Instead it is written
 * into a forwarding page in an owner-only folder under the runtime directory, and that page's file
 * address is opened. The page redirects three ways: meta refresh, script and link, all without a
 * referrer. Each page is removed by a timer after ForwardingPageLifetimeMs, by a post routine at
 * exit, or by a sweep for older pages on the next write; g_ownPages lists the pages this process
 * still owns.
 */
#include "browserpage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimer>

namespace {

// The forwarding pages this process made that are still there.
QStringList g_ownPages;

// Registered once with qAddPostRoutine, so it runs when the application object is destroyed.
void removeOwnPages()
{
    for (const QString &page : std::as_const(g_ownPages))
        QFile::remove(page);
    g_ownPages.clear();
}

void removePage(const QString &page)
{
    QFile::remove(page);
    g_ownPages.removeAll(page);
}

// Pages older than their lifetime, left by a program that did not live to
// remove them (also one of another program of the suite).
void removeStalePages(const QString &folder)
{
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-ForwardingPageLifetimeMs());
    // The pattern matches only the names writeForwardingPage creates.
    const QFileInfoList pages =
        QDir(folder).entryInfoList({QStringLiteral("page-*.html")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &page : pages) {
        if (page.lastModified() < before)
            QFile::remove(page.filePath());
    }
}

// Escapes the five characters that matter inside a quoted HTML attribute.
QByteArray htmlAttribute(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// A script's string literal of the (ASCII) address: whatever could end the
// literal or the script is written as an escape.
QByteArray scriptString(const QByteArray &text)
{
    static const QByteArray plain = QByteArrayLiteral(":/?#@!$&()*+,;=._~%-");
    QByteArray out = "\"";
    for (const char c : text) {
        const uchar u = uchar(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || plain.contains(c))
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return out + '"';
}

QByteArray forwardingHtml(const QUrl &url)
{
    // toEncoded percent-encodes the address, so what is embedded is ASCII.
    const QByteArray address = url.toEncoded();
    const QByteArray attribute = htmlAttribute(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + attribute + "\">\n"
           "<title>" + QStringLiteral("正在打开网页").toUtf8() + "</title>\n"
           "<script>window.location.replace(" + scriptString(address) + ");</script>\n"
           "</head><body><p><a href=\"" + attribute + "\">" + QStringLiteral("正在打开网页……").toUtf8() +
           "</a></p></body></html>\n";
}

// Writes the forwarding page for url; its path, or empty when it cannot be made.
QString writeForwardingPage(const QUrl &url)
{
    const QString folder = ForwardingPageFolder();
    // The permissions are reapplied on every call, so even a folder that already existed becomes
    // owner-only.
    if (folder.isEmpty() || !QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    // Each new page first sweeps away pages that outlived their lifetime.
    removeStalePages(folder);
    // A temporary file is made for its owner only.
    QTemporaryFile page(folder + QStringLiteral("/page-XXXXXX.html"));
    // Keeps the file after the QTemporaryFile object goes out of scope; removal is left to the
    // timer, the exit routine and the sweep.
    page.setAutoRemove(false);
    if (!page.open())
        return QString();
    const QByteArray html = forwardingHtml(url);
    // A short or unflushed write deletes the page rather than leaving a partial one.
    if (page.write(html) != html.size() || !page.flush()) {
        page.remove();
        return QString();
    }
    page.close();
    const QString path = page.fileName();
    // The static initializer runs only once, so the exit routine is registered a single time.
    static const bool removedAtExit = [] {
        qAddPostRoutine(removeOwnPages);
        return true;
    }();
    Q_UNUSED(removedAtExit);
    g_ownPages << path;
    QTimer::singleShot(ForwardingPageLifetimeMs(), QCoreApplication::instance(), [path] { removePage(path); });
    return path;
}

bool openInBrowser(const QUrl &url)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        return QDesktopServices::openUrl(url);
    QProcess opener;
    opener.setProgram(xdgOpen);
    // The encoded address is passed as a single argument, with no shell involved.
    opener.setArguments({QString::fromLatin1(url.toEncoded())});
    opener.setStandardOutputFile(QProcess::nullDevice());
    opener.setStandardErrorFile(QProcess::nullDevice());
    // Runs detached with its output discarded, so the caller never waits for the browser.
    return opener.startDetached();
}

} // namespace

QString ForwardingPageFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Empty when there is no runtime location, and writeForwardingPage then fails.
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/pravik-pages");
}

// Returns a reference: assigning through it changes the lifetime for later pages and sweeps.
int &ForwardingPageLifetimeMs()
{
    static int lifetime = 60000;
    return lifetime;
}

bool OpenPageInBrowser(const QUrl &url)
{
    // Addresses with no query and no user info are opened directly.
    if (!url.hasQuery() && url.userInfo().isEmpty())
        return openInBrowser(url);
    const QString page = writeForwardingPage(url);
    if (page.isEmpty())
        return false;
    if (openInBrowser(QUrl::fromLocalFile(page)))
        return true;
    // If the browser could not be started, the page is removed at once instead of waiting for its
    // timer.
    removePage(page);
    return false;
}
