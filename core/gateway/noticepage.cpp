/*
 * Decides which fetched notice page becomes the kept notice and stores and reads it in tPlacard.
 * NoticeFetch issues one GET at a time with time, size and redirect limits. Its finished handler
 * either records why the fetch failed or passes the bytes and Content-Type to NoticeCache::Read,
 * then emits finished with the resulting Page. A caller stores page.notice with Store only when
 * keep is set, and falls back to Cached otherwise. Only the reply held in m_reply ever reaches
 * finished; stop and a new start cut off the previous one.
 */
#include "gateway/noticepage.h"

#include "data/datamodule.h"
#include "gbk.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>

#include <utility>

namespace NoticeCache {

Page Read(const QByteArray &bytes, const QByteArray &contentType)
{
    Page page;
    // Checked before decoding, because a page that is too large is refused whatever its content.
    if (bytes.size() > PageMaxBytes) {
        page.refusal = QStringLiteral("公告页面有 %1 字节，超过 %2 字节").arg(bytes.size()).arg(PageMaxBytes);
        return page;
    }
    bool readable = false;
    page.html = DecodeHtmlPage(bytes, contentType, &readable);
    if (!readable) {
        // Bytes that are not text in the page's charset: the kept notice
        // stays rather than one with holes in it.
        page.refusal = QStringLiteral("公告页面含有无法读取的字符");
        return page;
    }
    // The greedy capture runs from the first "<body…>" to the last "</body>"; a page without a
    // body element is kept whole as the notice.
    static const QRegularExpression bodyForm(QStringLiteral("<body[^>]*>(.*)</body\\s*>"),
                                             QRegularExpression::CaseInsensitiveOption
                                                 | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = bodyForm.match(page.html);
    page.notice = m.hasMatch() ? m.captured(1) : page.html;
    page.notice.replace(QStringLiteral("||"), QStringLiteral("\r\n"));
    // Both texts are checked. For example, "<html><body> </body></html>" leaves only blanks in the
    // body and is refused, even though the html itself is not empty.
    if (IsFailedPage(page.notice) || IsFailedPage(page.html)) {
        page.refusal = QStringLiteral("公告页面是空白页或无法连接的提示");
        return page;
    }
    // keep is set only when every check has passed, so each early return leaves it false.
    page.keep = true;
    return page;
}

bool IsFailedPage(const QString &html)
{
    return html.trimmed().isEmpty() || html.contains(QLatin1String("<span id=\"errorText\">")) ||
           html.contains(QStringLiteral("Internet Explorer 不能链接到您请求的网页。此页可能暂时不可用"));
}

bool Store(const QString &notice)
{
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    if (!db.isOpen() || !db.transaction())
        return false;
    QSqlQuery query(db);
    // Delete and insert share one transaction; on any failure the rollback leaves the previous
    // notice in place.
    bool ok = query.exec(QStringLiteral("delete from tPlacard where type='1'"));
    ok = ok && query.prepare(QStringLiteral("insert into tPlacard (type,cont) values('1',?)"));
    if (ok) {
        query.addBindValue(notice);
        ok = query.exec();
    }
    // The query's active state is released before commit.
    query.finish();
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

QString Cached(bool *found)
{
    *found = false;
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    QSqlQuery query(db);
    // found stays false for a closed database, a failed query or no row. When several rows exist,
    // the first one returned is used.
    if (!db.isOpen() || !query.exec(QStringLiteral("select cont from tPlacard where type='1'")) || !query.next())
        return QString();
    *found = true;
    return query.value(0).toString();
}

} // namespace NoticeCache

// The manager is parented to this object, so it is deleted along with it.
NoticeFetch::NoticeFetch(QObject *parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

NoticeFetch::~NoticeFetch()
{
    stop();
}

void NoticeFetch::stop()
{
    // m_reply is cleared first, then every connection made with this object as context is cut, so
    // read and finished never run for the dropped reply.
    if (QNetworkReply *older = std::exchange(m_reply, nullptr)) {
        older->disconnect(this);
        older->abort();
        older->deleteLater();
    }
}

void NoticeFetch::setProxy(const QNetworkProxy &proxy)
{
    m_network->setProxy(proxy);
}

void NoticeFetch::start(const QUrl &url)
{
    stop();
    QNetworkRequest request(url);
    // The transfer timeout catches a stall with no bytes; the single-shot timer below limits the
    // whole fetch.
    request.setTransferTimeout(NoticeCache::PageTimeoutMs);
    // With this policy each redirect waits for redirectAllowed, so every hop goes through the
    // check below.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::redirected, this, [this, reply, url](const QUrl &target) {
        // The default rule compares each hop with the host first asked for (the captured url), not
        // with the previous hop.
        const bool allowed = mayRedirectTo ? mayRedirectTo(target)
                                           : target.host().compare(url.host(), Qt::CaseInsensitive) == 0;
        if (allowed) {
            emit reply->redirectAllowed();
        } else {
            reply->setProperty("refusal", QStringLiteral("公告页面转向了不允许的网址：") + target.host());
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
        // total is the announced size, so an over-large page can be refused before its bytes
        // arrive.
        if (received > NoticeCache::PageMaxBytes || total > NoticeCache::PageMaxBytes) {
            reply->setProperty("refusal", QStringLiteral("公告页面有 %1 字节，超过 %2 字节")
                                              .arg(qMax(received, total))
                                              .arg(NoticeCache::PageMaxBytes));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { read(reply); });
    // A page that comes a byte now and then is cut too: the whole page comes
    // within the limit, or none of it is kept.
    QTimer::singleShot(NoticeCache::PageTimeoutMs, reply, [reply] {
        if (reply->isRunning()) {
            reply->setProperty("refusal",
                               QStringLiteral("公告页面 %1 秒内未能取得").arg(NoticeCache::PageTimeoutMs / 1000));
            reply->abort();
        }
    });
}

void NoticeFetch::read(QNetworkReply *reply)
{
    // Scheduled first, so a stale reply is freed as well.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    const QUrl url = reply->request().url();
    const QByteArray bytes = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    NoticeCache::Page page;
    if (reply->error() != QNetworkReply::NoError || status / 100 != 2) {
        const QString refusal = reply->property("refusal").toString();
        // A refusal recorded by the handlers above comes first; otherwise the message says whether
        // the failure was a non-2xx status reported without an error or a network error.
        page.refusal = !refusal.isEmpty() ? refusal
            : reply->error() == QNetworkReply::NoError ? QStringLiteral("公告页面未能取得：HTTP %1").arg(status)
                                                       : QStringLiteral("公告页面未能取得：") + reply->errorString();
    } else {
        page = NoticeCache::Read(bytes, reply->rawHeader("Content-Type"));
    }
    emit finished(url, page);
}
