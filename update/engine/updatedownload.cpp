// The updater's HTTP client.
#include "update/engine/updatedownload.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

UpdateHttpClient::UpdateHttpClient(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

UpdateHttpClient::~UpdateHttpClient() = default;

void UpdateHttpClient::setProxy(const QNetworkProxy &proxy)
{
    m_manager->setProxy(proxy);
}

void UpdateHttpClient::disconnect()
{
    if (m_reply)
        m_reply->abort();
}

QNetworkRequest UpdateHttpClient::request(const QUrl &url) const
{
    QNetworkRequest req(url);
    req.setTransferTimeout(m_readTimeout);
    // The bytes as stored: a compressed answer would not match a range.
    req.setRawHeader("Accept-Encoding", "identity");
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return req;
}

UpdateHttpClient::Result UpdateHttpClient::run(QNetworkReply *reply, const std::function<void(QNetworkReply *)> &onData,
                                               qint64 maxBytes)
{
    Result result;
    m_reply = reply;
    bool begun = false;
    QEventLoop loop;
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
    if (maxBytes >= 0) {
        connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            bool known = false;
            const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known && length > maxBytes) {
                result.tooLarge = true;
                reply->abort();
            }
        });
    }
    if (onData)
        connect(reply, &QNetworkReply::readyRead, &loop, [&] { onData(reply); });
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    if (onData && reply->bytesAvailable() > 0 && reply->error() == QNetworkReply::NoError)
        onData(reply);
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    result.contentLength = length.isValid() ? length.toLongLong() : -1;
    result.contentRange = reply->rawHeader("Content-Range");
    result.ok = reply->error() == QNetworkReply::NoError && result.status >= 200 && result.status < 300
        && !abortRequested && !result.tooLarge;
    if (!result.ok)
        result.error = abortRequested ? QStringLiteral("interrupted")
            : result.tooLarge         ? QStringLiteral("回复超过 %1 字节").arg(maxBytes)
                                      : reply->errorString();
    m_reply = nullptr;
    reply->deleteLater();
    return result;
}

UpdateHttpClient::Result UpdateHttpClient::get(const QUrl &url, QByteArray *body, qint64 maxBytes)
{
    ++getCount;
    body->clear();
    QNetworkReply *reply = m_manager->get(request(url));
    bool tooLarge = false;
    // The body is taken as it arrives and cut once it passes the limit.
    Result result = run(
        reply,
        [body, maxBytes, &tooLarge](QNetworkReply *r) {
            if (tooLarge)
                return;
            body->append(r->readAll());
            if (body->size() > maxBytes) {
                tooLarge = true;
                r->abort();
            }
        },
        maxBytes);
    if (tooLarge && !result.tooLarge) {
        result.tooLarge = true;
        result.ok = false;
        result.error = QStringLiteral("回复超过 %1 字节").arg(maxBytes);
    }
    if (!result.ok)
        body->clear();
    return result;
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

// "bytes first-last/total" of a Content-Range; total -1 for "*".
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
    bool valid = false;
};

ContentRange ParseContentRange(const QByteArray &value)
{
    static const QRegularExpression form(QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(value));
    ContentRange range;
    if (!m.hasMatch())
        return range;
    range.first = m.captured(1).toLongLong();
    range.last = m.captured(2).toLongLong();
    range.total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
    range.valid = range.first <= range.last && (range.total < 0 || range.last < range.total);
    return range;
}

// The length of the whole file as a HEAD for the bytes from `from` on tells
// it; -1 when the answer does not say it in a form that can be trusted.
qint64 LengthFromHead(const UpdateHttpClient::Result &probe, qint64 from)
{
    if (!probe.ok)
        return -1;
    if (probe.status == 200)
        return probe.contentLength;
    if (probe.status != 206)
        return -1;
    const ContentRange range = ParseContentRange(probe.contentRange);
    if (!range.valid || range.first != from)
        return -1;
    if (probe.contentLength >= 0 && probe.contentLength != range.last - range.first + 1)
        return -1;
    return range.total >= 0 ? range.total : range.last + 1;
}

const QString WrongRange = QStringLiteral("服务器返回的数据范围与请求不符");

} // namespace

bool UpdateHttpClient::downloadResume(const QUrl &url, const QString &path, const QDateTime &stamp, bool resume,
                                      QString *error)
{
    QFile file(path);
    const qint64 existing = QFileInfo(path).isFile() ? QFileInfo(path).size() : 0;
    qint64 from = 0;
    qint64 whole = -1; // the file's length as the HEAD gave it, when the rest is asked for
    if (resume && existing > 0) {
        from = existing - 1;
        const Result probe = head(url, "bytes=" + QByteArray::number(from) + '-');
        if (abortRequested) {
            if (error)
                *error = probe.error;
            return false;
        }
        const qint64 total = LengthFromHead(probe, from);
        if (total < existing)
            from = 0; // no usable answer, or the server's file is shorter: fetched whole
        else
            whole = total; // also when nothing seems missing: the data request confirms it
    }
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
    bool wrongRange = false;
    bool writeFailed = false;
    qint64 end = -1; // the length the file must have once the answer is in
    const Result result = run(reply, [&](QNetworkReply *r) {
        if (wrongRange || writeFailed)
            return;
        if (!placed) {
            placed = true;
            const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            qint64 position = 0;
            if (status == 206) {
                // Only the rest that was asked for, up to the end of the file,
                // whose length the answer names: the length the HEAD measured.
                const ContentRange range = ParseContentRange(r->rawHeader("Content-Range"));
                const bool fits = from > 0 && range.valid && range.first == from && range.total == whole &&
                                  range.last == whole - 1;
                if (!fits) {
                    wrongRange = true;
                    r->abort();
                    return;
                }
                position = from;
                end = whole;
            } else {
                // The whole file (a 200 to a range request too): written afresh from byte 0.
                bool known = false;
                const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                end = known ? length : -1;
            }
            if (position == 0)
                file.resize(0);
            file.seek(position);
        }
        const QByteArray piece = r->readAll();
        if (file.write(piece) != piece.size()) {
            writeFailed = true;
            r->abort();
        }
    });
    bool ok = result.ok && !writeFailed && !wrongRange;
    if (ok && !placed) { // an empty body
        if (result.status == 206)
            ok = false; // a part that holds nothing
        else
            file.resize(0);
    }
    if (!file.flush())
        ok = false;
    const qint64 size = file.size();
    file.close();
    QString problem = writeFailed ? file.errorString() : wrongRange ? WrongRange : result.error;
    if (ok && end >= 0 && size != end) {
        ok = false;
        problem = QStringLiteral("文件不完整：%1 字节，应为 %2 字节").arg(size).arg(end);
    }
    if (wrongRange) {
        // A server that answers the rest wrongly would do it again: the part
        // goes, and the next try asks for the whole file.
        QFile::remove(path);
    }
    if (!ok && error)
        *error = problem;
    if (ok && stamp.isValid())
        SetFileDateTime(path, stamp);
    return ok;
}

bool SetFileDateTime(const QString &path, const QDateTime &when)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    return file.setFileTime(when, QFileDevice::FileModificationTime);
}

bool GetFileDateTime(const QString &path, QDateTime *when)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    *when = info.lastModified();
    return true;
}
