// The updater's HTTP client.
#include "update/engine/updatedownload.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {

// The Content-Encoding of a 2xx answer other than identity; empty for the
// bytes as stored (and for an error page, which is never kept).
QByteArray ForeignEncoding(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (status < 200 || status >= 300 || coding.isEmpty() || coding == "identity")
        return QByteArray();
    return coding;
}

} // namespace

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
                                               qint64 maxBytes, bool report)
{
    Result result;
    m_reply = reply;
    bool begun = false;
    QEventLoop loop;
    connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (report && !begun && total > 0) {
            begun = true;
            if (workBegin)
                workBegin(total, 0);
        }
        if (report && work)
            work(received);
        if (abortRequested)
            reply->abort();
    });
    // Cut at the headers, before any byte of the body reaches onData.
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        result.encoding = ForeignEncoding(reply);
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        result.tooLarge = maxBytes >= 0 && known && length > maxBytes;
        if (!result.encoding.isEmpty() || result.tooLarge)
            reply->abort();
    });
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
    result.contentType = reply->rawHeader("Content-Type");
    result.ok = reply->error() == QNetworkReply::NoError && result.status >= 200 && result.status < 300
        && !abortRequested && !result.tooLarge && result.encoding.isEmpty();
    if (!result.ok) {
        if (abortRequested)
            result.error = DownloadInterruptedText();
        else if (!result.encoding.isEmpty())
            result.error = QStringLiteral("服务器发来的是 %1 编码的数据，不是文件本身，未保存")
                               .arg(QString::fromLatin1(result.encoding));
        else if (result.tooLarge)
            result.error = QStringLiteral("回复超过 %1 字节").arg(maxBytes);
        else if (reply->error() == QNetworkReply::TooManyRedirectsError)
            result.error = QStringLiteral("服务器重定向的次数过多");
        else if (result.status >= 300)
            result.error = QStringLiteral("服务器回答 HTTP %1").arg(result.status);
        else
            result.error = QStringLiteral("网络错误：") + reply->errorString();
    }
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

// A record lost or cut short by a crash only costs a fresh download: a part
// whose record is missing or unreadable is fetched whole, one whose record
// names another length fails once and is fetched whole after. So the record
// is written in place, without waiting for the disk.
bool WriteLengthRecord(const QString &record, qint64 length)
{
    QDir().mkpath(QFileInfo(record).absolutePath());
    QFile out(record);
    const QByteArray text = QByteArray::number(length);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size();
}

// The length kept in a part's record; -1 when there is none or it is unreadable.
qint64 ReadLengthRecord(const QString &record)
{
    QFile in(record);
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 length = in.read(32).trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

} // namespace

UpdateHttpClient::FileAnswer UpdateHttpClient::fetchFile(QFile &file, const QUrl &url, qint64 from, qint64 whole,
                                                         bool takeWhole,
                                                         const std::function<void(qint64 length)> &onLength)
{
    FileAnswer answer;
    ++getCount;
    QNetworkRequest req = request(url);
    if (whole > 0)
        req.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
    QNetworkReply *reply = m_manager->get(req);
    // Large files pass through in pieces instead of piling up in memory.
    reply->setReadBufferSize(256 * 1024);
    bool placed = false;
    // Where the answer goes in the file; false for an error page, which is not written.
    auto place = [&](QNetworkReply *r) {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status >= 300 || !ForeignEncoding(r).isEmpty())
            return false;
        qint64 position = 0;
        if (status == 206) {
            // Only the rest that was asked for, up to the end of the file,
            // whose length the answer names: the length expected.
            const ContentRange range = ParseContentRange(r->rawHeader("Content-Range"));
            answer.rangeTotal = range.valid ? range.total : -1;
            if (whole <= 0 || !range.valid || range.first != from || range.total != whole || range.last != whole - 1) {
                answer.wrongRange = true;
                r->abort();
                return false;
            }
            position = from;
            answer.length = whole;
        } else if (!takeWhole) {
            answer.wrongRange = true;
            r->abort();
            return false;
        } else {
            // The whole file (a 200 to a range request too): written afresh from byte 0.
            bool known = false;
            const qint64 length = r->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            answer.length = known && length >= 0 ? length : -1;
            if (onLength)
                onLength(answer.length);
        }
        if (position == 0)
            file.resize(0);
        file.seek(position);
        if (workBegin)
            workBegin(answer.length, position);
        return true;
    };
    bool writing = false;
    answer.result = run(
        reply,
        [&](QNetworkReply *r) {
            if (!placed) {
                placed = true;
                writing = place(r);
            }
            if (!writing || answer.writeFailed) {
                if (r->isOpen())
                    r->readAll(); // an error page, not kept
                return;
            }
            const QByteArray piece = r->readAll();
            if (file.write(piece) != piece.size()) {
                answer.writeFailed = true;
                r->abort();
                return;
            }
            if (work)
                work(file.pos());
        },
        -1, false);
    if (answer.result.ok && !placed) {
        // An empty body: an empty whole file is placed now; no part is empty.
        if (answer.result.status == 206 || !place(reply))
            answer.result.ok = false;
    }
    return answer;
}

bool UpdateHttpClient::downloadResume(const QUrl &url, const QString &path, const QString &lengthRecord,
                                      const QDateTime &stamp, bool resume, QString *error)
{
    // A failure; drop: the part and its record go, and the next try fetches the file whole.
    auto fail = [&](const QString &problem, bool drop) {
        if (drop) {
            QFile::remove(path);
            QFile::remove(lengthRecord);
        }
        if (error)
            *error = problem;
        return false;
    };
    // The server's file is not the one the part was begun from.
    auto anotherLength = [](qint64 total, qint64 recorded) {
        return QStringLiteral("文件长度已变：原为 %1 字节，现为 %2 字节，需重新下载").arg(recorded).arg(total);
    };
    const QFileInfo info(path);
    const qint64 existing = info.isFile() ? info.size() : 0;
    const qint64 recorded = ReadLengthRecord(lengthRecord);
    qint64 from = 0;
    qint64 whole = -1; // the length the rest must name: the one the first answer gave
    if (resume && existing > 0 && recorded >= existing) {
        const qint64 start = existing - 1;
        const Result probe = head(url, "bytes=" + QByteArray::number(start) + '-');
        if (abortRequested)
            return fail(probe.error, false);
        const qint64 total = LengthFromHead(probe, start);
        if (total >= 0 && total != recorded)
            return fail(anotherLength(total, recorded), true);
        if (total >= 0) {
            // Also when nothing seems missing: the data request confirms it.
            from = start;
            whole = recorded;
        }
    }
    if (whole < 0)
        QFile::remove(lengthRecord); // the first answer of this fetch gives the length anew

    QFile file(path);
    if (!file.open(whole > 0 ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString(), false);
    const FileAnswer answer = fetchFile(file, url, from, whole, true, [&lengthRecord](qint64 length) {
        if (length >= 0)
            WriteLengthRecord(lengthRecord, length);
    });
    bool ok = answer.result.ok && !answer.writeFailed && !answer.wrongRange;
    QString problem = answer.writeFailed ? file.errorString()
        : answer.wrongRange && whole > 0 && answer.rangeTotal >= 0 && answer.rangeTotal != whole
        ? anotherLength(answer.rangeTotal, whole)
        : answer.wrongRange ? WrongRange
                            : answer.result.error;
    if (!file.flush()) {
        ok = false;
        problem = file.errorString();
    }
    const qint64 size = file.size();
    if (ok && answer.length >= 0 && size != answer.length) {
        ok = false;
        problem = QStringLiteral("文件不完整：收到 %1 字节，应为 %2 字节").arg(size).arg(answer.length);
    }
    bool drop = answer.wrongRange; // a server that answers the rest wrongly would do it again
    if (ok && answer.length < 0) {
        // A 200 without a length ends where the connection ended: whole only
        // when a ranged answer for the last byte names the size received.
        const FileAnswer check = size > 0 ? fetchFile(file, url, size - 1, size, false, {}) : FileAnswer();
        const bool confirmed = size > 0 && check.result.ok && !check.wrongRange && !check.writeFailed &&
                               file.flush();
        if (confirmed) {
            WriteLengthRecord(lengthRecord, size);
        } else {
            ok = false;
            drop = true;
            if (check.rangeTotal >= 0 && check.rangeTotal != size)
                problem = QStringLiteral("文件不完整：收到 %1 字节，服务器上为 %2 字节").arg(size).arg(check.rangeTotal);
            else if (abortRequested)
                problem = check.result.error;
            else
                problem = QStringLiteral("服务器未告知文件长度，无法确认 %1 字节是否完整").arg(size);
        }
    }
    file.close();
    // An answer that brought nothing (an error page, a refused encoding)
    // leaves no empty file behind.
    if (!ok)
        return fail(problem, drop || QFileInfo(path).size() == 0);
    if (stamp.isValid())
        SetFileDateTime(path, stamp);
    return true;
}

qint64 KeptPart(const QString &path, const QString &lengthRecord, qint64 *whole)
{
    const QFileInfo info(path);
    const qint64 existing = info.isFile() ? info.size() : 0;
    const qint64 recorded = ReadLengthRecord(lengthRecord);
    // As downloadResume takes a part on.
    if (existing <= 0 || recorded < existing) {
        *whole = -1;
        return 0;
    }
    *whole = recorded;
    return existing;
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
