#include "send/fileupload.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gbk.h"
#include "send/recordwriter.h"
#include "send/sendengine.h"
#include "data/textroutines.h"

#include <QDir>
#include <QFile>

#include <zip.h>

namespace {

const QString BareError = QStringLiteral("#ERR#<EOF>");

// "<name>.txt" holding the numbers as one line, zipped as the only member of
// the archive. False on any error (a half-written archive is removed).
bool WriteArchive(const QString &numbersPath, const QString &memberName, const QString &archivePath,
                  const QString &list)
{
    {
        QFile numbers(numbersPath);
        const QByteArray bytes = ToGbk(list + QStringLiteral("\r\n"));
        if (!numbers.open(QIODevice::WriteOnly | QIODevice::Truncate) || numbers.write(bytes) != bytes.size())
            return false;
    }
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    zip_source_t *source = zip_source_file(archive, QFile::encodeName(numbersPath).constData(), 0, -1);
    if (!source) {
        zip_discard(archive);
        return false;
    }
    if (zip_file_add(archive, memberName.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        QFile::remove(archivePath);
        return false;
    }
    return true;
}

// "#SENDFILE2#args#" ... + the length field + "#args#": the raw block follows.
QString ChunkHeader(const QString &name, int chunks, int number, int length)
{
    QString command = BuildGatewayCommand(QStringLiteral("SENDFILE2"),
                                          {AccountSerial, name, QString::number(chunks), QString::number(number),
                                           QString::number(length)});
    if (command.isEmpty())
        return command;
    command.chop(GatewayMark::Eof.size());
    return command + QStringLiteral("#args#");
}

} // namespace

QString UploadFolder()
{
    const QString folder = AppFile(QStringLiteral("upload"));
    // The numbers are the customers': the folder is its owner's alone from
    // its creation (an older one is narrowed).
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkdir(folder, mode))
        return QString();
    if ((QFile::permissions(folder) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser)) != mode)
        QFile::setPermissions(folder, mode);
    return folder + QLatin1Char('/');
}

QString FileBatchMarker(int batchNumber)
{
    return BatchMarker() + QLatin1Char('_') + QString::number(batchNumber);
}

bool IsSafeUploadName(const QString &name)
{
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
    return int((size + FileChunkBytes - 1) / FileChunkBytes);
}

QString UploadFileBatch(const TFileBatch &batch)
{
    const QString list = batch.Numbers.join(QLatin1Char(','));
    const int count = int(batch.Numbers.size());
    const QString marker = batch.Marker.isEmpty() ? FileBatchMarker(batch.BatchNumber) : batch.Marker;
    const QString lead = QStringLiteral("#args#");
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
    const QString name = reply.mid(prefix.size(), reply.size() - prefix.size() - GatewayMark::Eof.size()).left(255);
    if (!IsSafeUploadName(name))
        return BareError;

    // Numbers file, archive, chunks. They are made in a folder of their own:
    // the name comes from the gateway and may be that of a file the program
    // keeps ("2026-12-13", "updateErrLog"), which must not be overwritten.
    const QString folder = UploadFolder();
    if (folder.isEmpty())
        return BareError;
    const QString numbersPath = folder + name + QStringLiteral(".txt");
    const QString archivePath = folder + UploadArchiveName();
    bool accepted = false;
    bool answered = true;
    QByteArray data;
    if (WriteArchive(numbersPath, name + QStringLiteral(".txt"), archivePath, list)) {
        QFile archive(archivePath);
        if (archive.open(QIODevice::ReadOnly))
            data = archive.readAll();
        const int chunks = FileChunkCount(data.size());
        accepted = chunks > 0;
        for (int number = 1; accepted && number <= chunks; ++number) {
            const QByteArray chunk = data.mid(qsizetype(number - 1) * FileChunkBytes, FileChunkBytes);
            const QByteArray block = chunk + "<EOF>";
            const QString header = ChunkHeader(name, chunks, number, int(chunk.size()));
            reply.clear();
            if (!header.isEmpty())
                GatewayRequest(header, true, false, true, false, int(block.size()), block.constData(), reply);
            answered = !reply.isEmpty();
            accepted = reply == QLatin1String("#SENDFILE2#SUC#<EOF>");
        }
    }
    QString result;
    if (accepted) {
        result = QStringLiteral("#SENDSMS#SUC#<EOF>");
    } else {
        GatewayClose();
        result = answered ? QStringLiteral("#SENDSMS#ERR#<EOF>") : QString();
    }

    // The log, and the recovery files of an unanswered upload (written
    // whether or not the exchanges are logged: the next send needs them).
    if (SaveExchangeLog)
        WriteDailyLog(QStringLiteral("I0|") + QString::number(batch.SentSoFar) + QLatin1Char('|') +
                      QString::number(count) + QLatin1Char('|') + list);
    if (result.isEmpty())
        WriteUnconfirmedBatch(batch.Numbers, 1, marker, count);
    if (SaveExchangeLog)
        WriteDailyLogPlain(result);

    QFile::remove(numbersPath);
    QFile::remove(archivePath);
    return result;
}
