#pragma once
// The provider's notice page, as both programs read and keep it: the main
// window shows it in the pane under the tree, the updater fetches it at its
// start, and each keeps it as the cached notice (tPlacard type '1') that the
// pane shows when the page does not come. One fetch (NoticeFetch: its time
// limit, its size limit, the redirects it follows) and one rule for what is
// kept (NoticeCache::Read), so that a page one of them refuses is never kept
// by the other, and the kept notice is always one the pane can show.
#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace NoticeCache {

// A notice page comes whole within this time (and may go no longer without
// a byte), and is at most this large: a notice is a few kilobytes, and the
// pane takes a page of this size whole.
constexpr int PageTimeoutMs = 30000;
constexpr qint64 PageMaxBytes = 256 * 1024;

// What came of a notice page.
struct Page {
    bool keep = false; // a notice: shown, and kept as the cached notice
    QString html;      // the page as text, in its charset (what the pane shows)
    QString notice;    // what is kept: the body's content, each "||" a line break
    QString refusal;   // why the page is no notice (for the log)
};

// The rule: a page that came whole (its bytes and its Content-Type header)
// is a notice when it is at most PageMaxBytes, is text in its charset
// (DecodeHtmlPage) and is no failure page (IsFailedPage).
Page Read(const QByteArray &bytes, const QByteArray &contentType);

// Whether a page is a failure: a body of nothing but blanks (a line break),
// or one of the browsers' cannot-connect pages. Such a page is never kept.
bool IsFailedPage(const QString &html);
// Replaces the cached notice in one transaction.
bool Store(const QString &notice);
// The cached notice; found false when there is none.
QString Cached(bool *found);

} // namespace NoticeCache

// The one fetch of the notice page: a GET that fails when the page has not
// come whole within PageTimeoutMs, when it is (announced or found) larger
// than PageMaxBytes, when the answer is no 2xx, and at a redirect that
// mayRedirectTo refuses. Runs in the caller's event loop; finished tells
// what came of it (NoticeCache::Read for a page that came).
class NoticeFetch : public QObject {
    Q_OBJECT
public:
    explicit NoticeFetch(QObject *parent = nullptr);
    ~NoticeFetch() override;

    void setProxy(const QNetworkProxy &proxy);
    // The redirects followed; without it, those to the asked page's host.
    std::function<bool(const QUrl &target)> mayRedirectTo;

    // Starts the fetch; one still running is dropped (its finished never comes).
    void start(const QUrl &url);
    // Drops the fetch still running, if any (its finished never comes).
    void stop();
    bool running() const { return m_reply != nullptr; }

signals:
    void finished(const QUrl &url, const NoticeCache::Page &page);

private:
    void read(QNetworkReply *reply);

    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr;
};
