/*
 * Uploads one send batch in file mode over the kept gateway connection. SENDFILE1 announces the
 * batch and the gateway replies with a file name, which is checked before use. The comma-joined
 * numbers are then zipped in memory as "<name>.txt" and sent with SENDFILE2 in chunks of
 * FileChunkBytes. The gateway reply to each chunk is turned into one SENDSMS-style result that the
 * send engine judges. BeforeChunks and BetweenChunks are the caller's hooks, called before the
 * first chunk and between chunks.
 */
#include "send/fileupload.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "send/sendengine.h"
#include "data/textroutines.h"

#include <QDir>

#include <algorithm>

#include <sys/stat.h>
#include <zip.h>

namespace {

// Returned when SENDFILE1 is refused, is malformed, or names an unsafe file.
const QString BareError = QStringLiteral("#ERR#<EOF>");

// The bytes of an archive made into a buffer source; empty on an error.
QByteArray ReadSource(zip_source_t *source)
{
    QByteArray bytes;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // An empty source, one without a known size, or one over 1 GiB (1 << 30) gives an empty
    // buffer, just as a failed open does.
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size == 0 ||
        stat.size > zip_uint64_t(1) << 30 || zip_source_open(source) != 0)
        return bytes;
    bytes.resize(qsizetype(stat.size));
    const zip_int64_t read = zip_source_read(source, bytes.data(), stat.size);
    zip_source_close(source);
    // A short read is treated as failure rather than returning a truncated archive.
    if (read != zip_int64_t(stat.size))
        bytes.clear();
    return bytes;
}

// The upload folder an earlier program made its numbers file and archive
// in, with what a batch killed mid-way left there (customers' numbers).
void RemoveOldUploadFolder()
{
    // This runs on every upload, so leftovers from an interrupted batch never outlive the next
    // one.
    QDir folder(AppFile(QStringLiteral("upload")));
    if (folder.exists())
        folder.removeRecursively();
}

} // namespace

QByteArray ZipOneMember(const QString &name, const QByteArray &content)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!out)
        return QByteArray();
    // The archive is written into `out`, which outlives it.
    zip_source_keep(out);
    zip_error_init(&error);
    zip_t *archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    QByteArray bytes;
    if (archive) {
        zip_source_t *member = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        const zip_int64_t index =
            member ? zip_file_add(archive, name.toUtf8().constData(), member, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        // A source that zip_file_add refused is still ours and must be freed here.
        if (member && index < 0)
            zip_source_free(member);
        // A numbers file written with the usual umask: rw-r--r--.
        const bool ok = index >= 0 &&
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFREG | 0644) << 16) == 0;
        // zip_close is what writes the archive into `out`; on any earlier failure the archive is
        // discarded and the result stays empty.
        if (ok && zip_close(archive) == 0)
            bytes = ReadSource(out);
        else
            zip_discard(archive);
    }
    zip_source_free(out);
    return bytes;
}

QString FileBatchMarker(int batchNumber)
{
    return BatchMarker() + QLatin1Char('_') + QString::number(batchNumber);
}

bool IsSafeUploadName(const QString &name)
{
    // The leading-dot rule also rejects "." and "..".
    if (name.isEmpty() || name.size() > 255 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                           u == '-' || u == '.';
        if (!plain)
            return false;
    }
    return true;
}

int FileChunkCount(qint64 size)
{
    if (size <= 0)
        return 0;
    // Ceiling division: 1901 bytes give (1901 + 899) / 900 = 3 chunks of 900, 900 and 101 bytes.
    return int((size + FileChunkBytes - 1) / FileChunkBytes);
}

QString UploadFileBatch(const TFileBatch &batch)
{
    RemoveOldUploadFolder();
    const QByteArray &list = batch.List;
    // One more number than commas: "a,b,c" counts 3; an empty list counts 0.
    const int count = list.isEmpty() ? 0 : int(std::count(list.cbegin(), list.cend(), ',')) + 1;
    const QString marker = batch.Marker.isEmpty() ? FileBatchMarker(batch.BatchNumber) : batch.Marker;
    const QString lead = QStringLiteral("#args#");
    // The gateway field takes the schedule without its leading "#args#", matched
    // case-insensitively.
    const QString schedule = batch.ScheduleArgs.startsWith(lead, Qt::CaseInsensitive)
                                 ? batch.ScheduleArgs.mid(lead.size())
                                 : batch.ScheduleArgs;

    // The announcement gives the file's name.
    const QString announce = BuildGatewayCommand(
        QStringLiteral("SENDFILE1"),
        {AccountSerial, batch.PartText, QString::number(ToGbk(batch.PartText).size()), QString::number(count),
         batch.SecondPass ? QStringLiteral("3") : QStringLiteral("1"), schedule, marker});
    if (SaveExchangeLog)
        WriteDailyLog(batch.PartText + (batch.ScheduleArgs.isEmpty() ? lead : batch.ScheduleArgs));
    QString reply;
    if (!announce.isEmpty())
        GatewayRequest(announce, true, false, true, false, 0, nullptr, reply);
    if (SaveExchangeLog)
        WriteDailyLogPlain(reply);
    const QString prefix = QStringLiteral("#SENDFILE1#SUC#");
    if (!reply.startsWith(prefix) || !reply.endsWith(GatewayMark::Eof))
        return BareError;
    // The name is the text between the success prefix and the EOF mark, capped at 255 characters
    // before the safety check.
    const QString name = reply.mid(prefix.size(), reply.size() - prefix.size() - GatewayMark::Eof.size()).left(255);
    if (!IsSafeUploadName(name))
        return BareError;
    // Nothing has been charged yet, so a stop here leaves the kept connection open.
    if (batch.BeforeChunks && !batch.BeforeChunks())
        return UploadStopped;

    // The archive, in chunks: "#SENDFILE2#args#" serial, name, chunks, the
    // chunk's number and length, "#args#", then the chunk and "<EOF>" as the
    // raw block.
    const QByteArray data = ZipOneMember(name + QStringLiteral(".txt"), list + "\r\n");
    const int chunks = FileChunkCount(data.size());
    const QString head = BuildGatewayCommand(QStringLiteral("SENDFILE2"), {AccountSerial, name, QString::number(chunks)});
    const QByteArray args("#args#");
    // Each chunk repeats this header: the SENDFILE2 command without its EOF mark, in GBK, followed
    // by a separator for the chunk fields.
    const QByteArray chunkHead = head.isEmpty() ? QByteArray() : ToGbk(head.chopped(GatewayMark::Eof.size())) + args;
    // If the archive could not be made, chunks is 0, so no chunk is sent and the result becomes
    // the ERR reply, because answered stays true.
    bool accepted = chunks > 0 && !chunkHead.isEmpty();
    bool answered = true;
    QByteArray request;
    // The loop stops at the first chunk that is not accepted exactly.
    for (int number = 1; accepted && number <= chunks; ++number) {
        const qsizetype from = qsizetype(number - 1) * FileChunkBytes;
        // For chunk 3 of a 1901-byte archive, from = 1800 and length = min(900, 101) = 101.
        const qsizetype length = qMin<qsizetype>(FileChunkBytes, data.size() - from);
        request = chunkHead;
        request += QByteArray::number(number) + args + QByteArray::number(length) + args;
        request.append(data.constData() + from, length).append("<EOF>");
        reply.clear();
        if (GatewaySendKept(request, false))
            GatewayAwaitKept(false, reply);
        // An empty reply means no answer came; a failed send leaves reply cleared, so it counts
        // the same way.
        answered = !reply.isEmpty();
        accepted = reply == QLatin1String("#SENDFILE2#SUC#<EOF>");
        if (accepted && number < chunks && batch.BetweenChunks)
            batch.BetweenChunks(number, chunks);
    }
    QString result;
    if (accepted) {
        result = QStringLiteral("#SENDSMS#SUC#<EOF>");
    } else {
        // After any failure the kept connection is closed.
        GatewayClose();
        // An empty result is returned only when the last chunk attempted got no reply; an explicit
        // refusal gives the ERR reply.
        result = answered ? QStringLiteral("#SENDSMS#ERR#<EOF>") : QString();
    }

    // The log. An unanswered upload is judged by the send, which names it in
    // the recovery files when nothing tells whether the gateway took it.
    if (SaveExchangeLog) {
        // The log line is "I0|" followed by the messages sent before this batch and this batch's
        // number count, then the numbers themselves.
        WriteDailyLogWire(QStringLiteral("I0|") + QString::number(batch.SentSoFar) + QLatin1Char('|') +
                              QString::number(count) + QLatin1Char('|'),
                          list);
        WriteDailyLogPlain(result);
    }
    return result;
}
