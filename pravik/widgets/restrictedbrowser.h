#pragma once
// TRestrictedWebBrowser: the browser that shows the provider's pages and the
// MMS preview inside the program's windows. It shows no context menu, swallows
// F5 (the page is never refreshed by the user), shows no scroll bars, and
// opens only pages of the hosts it is given, local files and pages the
// program writes itself. A link the user clicks to any other host goes to the
// desktop's browser; any other way to another host (a redirect, a script, a
// form, a frame) is refused.
//
// The page engine starts with the first page, so a window that never shows a
// page costs nothing. Pages keep no history, cache or cookies on disk: the
// provider's addresses carry the account's login.
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QWebEngineView;

class TRestrictedWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit TRestrictedWebBrowser(QWidget *parent = nullptr);
    ~TRestrictedWebBrowser() override;

    // Hosts whose pages may open here (compared without regard to case).
    void setAllowedHosts(const QStringList &hosts);
    QStringList allowedHosts() const { return m_hosts; }
    // Whether a page at url may open here.
    bool isAllowed(const QUrl &url) const;

    // Opens url; a url that may not open here is refused (see Refused).
    void navigate(const QUrl &url);
    // Shows html written by the program itself, with no origin of a site.
    void setHtml(const QString &html);
    // Shows a page the program read itself from address (a page that may
    // open here), as if it had come from there: its links and pictures are
    // found beside it, and url() is address; refused (see Refused) otherwise.
    void showPage(const QString &html, const QUrl &address);
    // Shows a line of the program's own instead of a page (no page engine).
    void showNote(const QString &text);
    QString note() const;
    // Stops loading and shows nothing.
    void stop();
    // The body of the shown page as HTML (empty without a document).
    void bodyHtml(const std::function<void(const QString &)> &result);
    QUrl url() const;
    // The view, once a page has been asked for; null before.
    QWebEngineView *view() const { return m_view; }

    // Opens a link in the desktop's browser; tests replace it.
    static std::function<void(const QUrl &)> &ExternalOpener();

signals:
    void loadFinished(bool ok);
    // A page of another host was kept out (and, for a user's click, handed to
    // the desktop's browser: openedExternally).
    void refused(const QUrl &url);
    void openedExternally(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWebEngineView *ensureView();
    friend class RestrictedPage;
    QWebEngineView *m_view = nullptr;
    class QLabel *m_note = nullptr;
    QStringList m_hosts;
};
