// The updater's HTTP client.
#include "updatedownload.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

// The manager is a child of this object and goes with it; it starts with no proxy at all, not the
// system's, until setProxy sets one.
UpdateHttpClient::UpdateHttpClient(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

UpdateHttpClient::~UpdateHttpClient() = default;

void UpdateHttpClient::setProxy(const QNetworkProxy &proxy)
{
    m_manager->setProxy(proxy);
}

// Aborting makes the reply finish, which quits the loop in run; run then reports the request as
// failed.
void UpdateHttpClient::disconnect()
{
    if (m_reply)
        m_reply->abort();
}

// Every request built here gets the read timeout as its transfer timeout, so a transfer that
// stalls for that long fails.
QNetworkRequest UpdateHttpClient::request(const QUrl &url) const
{
    QNetworkRequest req(url);
    req.setTransferTimeout(m_readTimeout);
    // The bytes as stored: a compressed answer would not match a range.
    req.setRawHeader("Accept-Encoding", "identity");
    // HTTP/2 is off and the cache is never consulted, so each answer comes from the server.
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return req;
}

// Shared by get, head and downloadResume: blocks in a local event loop until the reply finishes,
// calls workBegin once at the first report with a known total above 0, calls work at every report,
// and cuts the reply there when abortRequested is set. Success needs no network error, a 2xx
// status and no abort request.
UpdateHttpClient::Result UpdateHttpClient::run(QNetworkReply *reply, const std::function<void(QNetworkReply *)> &onData)
{
    Result result;
    m_reply = reply;
    bool begun = false;
    QEventLoop loop;
    // The connections use loop as their context, so they end with the loop when run returns,
    // before the captured locals go.
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (!begun && total > 0) {
            begun = true;
            if (workBegin)
                workBegin(total);
        }
        if (work)
            work(received);
        if (abortRequested)
            reply->abort();
    });
    if (onData)
        connect(reply, &QNetworkReply::readyRead, &loop, [&] { onData(reply); });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished emits finished no more, so the loop would never quit.
    if (!reply->isFinished())
        loop.exec();
    // Bytes that arrived after the last readyRead are handed over here; on an error they are not,
    // so a failed transfer delivers nothing more.
    if (onData && reply->bytesAvailable() > 0 && reply->error() == QNetworkReply::NoError)
        onData(reply);
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    result.contentLength = length.isValid() ? length.toLongLong() : -1;
    result.ok = reply->error() == QNetworkReply::NoError && result.status >= 200 && result.status < 300
        && !abortRequested;
    // An abort request gives "interrupted" even when the reply also carries a network error.
    if (!result.ok)
        result.error = abortRequested ? QStringLiteral("interrupted") : reply->errorString();
    m_reply = nullptr;
    reply->deleteLater();
    return result;
}

// The body is emptied first and each piece is appended, so on failure it holds only what arrived
// before the failure.
UpdateHttpClient::Result UpdateHttpClient::get(const QUrl &url, QByteArray *body)
{
    ++getCount;
    body->clear();
    QNetworkReply *reply = m_manager->get(request(url));
    return run(reply, [body](QNetworkReply *r) { body->append(r->readAll()); });
}

UpdateHttpClient::Result UpdateHttpClient::head(const QUrl &url, const QByteArray &range)
{
    ++headCount;
    QNetworkRequest req = request(url);
    if (!range.isEmpty())
        req.setRawHeader("Range", range);
    return run(m_manager->head(req), {});
}

namespace {

// The first byte position of a "bytes first-last/total" Content-Range; -1 when unreadable.
qint64 RangeStart(const QByteArray &contentRange)
{
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d+)-\\d+/(\\d+|\\*)\\s*$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(contentRange));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

bool UpdateHttpClient::downloadResume(const QUrl &url, const QString &path, const QDateTime &stamp, bool resume,
                                      QString *error)
{
    QFile file(path);
    const qint64 existing = QFileInfo(path).isFile() ? QFileInfo(path).size() : 0;
    qint64 from = 0;
    // With 1000 bytes held, from is 999 and the HEAD asks for "bytes=999-": a 206 with length 1
    // gives 999 + 1 = 1000, so the file is complete; a 206 with length 501 gives 1500, so byte 999
    // on is fetched; a 200 with length 800 gives 800 < 1000, so the file is fetched whole.
    if (resume && existing > 0) {
        from = existing - 1;
        const Result probe = head(url, "bytes=" + QByteArray::number(from) + '-');
        // An interrupted probe stops the download and reports the probe's error.
        if (abortRequested) {
            if (error)
                *error = probe.error;
            return false;
        }
        if (probe.ok && probe.contentLength >= 0) {
            // A 206 HEAD counts the bytes from the range start; a 200 HEAD the whole file.
            const qint64 total = probe.status == 206 ? from + probe.contentLength : probe.contentLength;
            if (total == existing)
                return true; // complete: nothing fetched, the time stays
            if (total < existing)
                from = 0; // the server's file is shorter: what we hold is not a part of it
        } else {
            from = 0;
        }
    }
    // ReadWrite keeps the bytes already held for a resume; a fresh download truncates the file at
    // once.
    if (!file.open(from > 0 ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }

    ++getCount;
    QNetworkRequest req = request(url);
    if (from > 0)
        req.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
    QNetworkReply *reply = m_manager->get(req);
    // Large files pass through in pieces instead of piling up in memory.
    reply->setReadBufferSize(256 * 1024);
    bool placed = false;
    bool writeFailed = false;
    const Result result = run(reply, [&](QNetworkReply *r) {
        // Where the bytes go is decided at the first piece, when the status and headers are known.
        if (!placed) {
            placed = true;
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            qint64 position = 0;
            // Splicing needs a 206 whose Content-Range starts exactly at the byte asked for.
            if (from > 0 && status == 206 && RangeStart(r->rawHeader("Content-Range")) == from)
                position = from;
            // Anything else (a 200 with the whole file) starts the file afresh.
            if (position == 0)
                file.resize(0);
            file.seek(position);
        }
        const QByteArray piece = r->readAll();
        // A short write aborts the reply, which fails the request; the error reported is then the
        // file's.
        if (file.write(piece) != piece.size()) {
            writeFailed = true;
            r->abort();
        }
    });
    bool ok = result.ok && !writeFailed;
    // An answer that succeeds without a single piece leaves an empty file, even when resuming.
    if (ok && !placed) // an empty body
        file.resize(0);
    // A 206 that carried no bytes counts as failed.
    if (ok && result.status == 206 && !placed)
        ok = false;
    file.close();
    if (!ok && error)
        *error = writeFailed ? file.errorString() : result.error;
    // The time is set only on success.
    if (ok && stamp.isValid())
        SetFileDateTime(path, stamp);
    return ok;
}

// The time is set through an open file, so it is opened for writing without creating it; false
// also when it cannot be opened or the time cannot be set.
bool SetFileDateTime(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(when, QFileDevice::FileModificationTime);
}

// On false, *when is left untouched.
bool GetFileDateTime(const QString &path, QDateTime *when)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    *when = info.lastModified();
    return true;
}
