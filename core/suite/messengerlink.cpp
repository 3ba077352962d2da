/*
 * Converts between the messenger's zero-terminated GBK payloads and text, and takes the files that
 * the messenger and the command line leave in the program folder. The command file and the SMS
 * file are each read once and deleted on reading. The staging file is read through
 * StagingFileNumbers: its constructor finds the phone column from the header, then next() walks
 * the rows, and ReadStagingNumbers drains it into a list without repeats. ParseCommandLineHandOver
 * pulls Mobile= and Content= out of the raw argument list.
 */
#include "suite/messengerlink.h"

#include "appfiles.h"
#include "gbk.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QSet>

QString LinkPayloadText(const QByteArray &payload)
{
    // Bytes after the first zero are dropped, so "ab\0cd" gives "ab"; with no zero byte the whole
    // payload is converted.
    const int end = payload.indexOf('\0');
    return FromGbk(end < 0 ? payload : payload.left(end));
}

QByteArray LinkPayload(const QString &text)
{
    QByteArray bytes = ToGbk(text);
    bytes.append('\0');
    return bytes;
}

QString CommandFilePath()
{
    return AppFile(QStringLiteral("toYQB.txt"));
}

bool NamesCommandFile(const QString &text)
{
    // A case-sensitive test on the last 9 characters only, so any folder or prefix passes; a text
    // shorter than 9 characters gives false.
    return text.right(9) == QLatin1String("toYQB.txt");
}

bool TakeCommandFile(const QString &path, QStringList *lines, QString *error)
{
    lines->clear();
    const QFileInfo given(path);
    // The messenger writes the file into the program folder; a path anywhere
    // else is not a command file of ours.
    if (given.fileName().compare(QLatin1String("toYQB.txt"), Qt::CaseInsensitive) != 0 ||
        given.absoluteDir().canonicalPath() != QDir(AppDir()).canonicalPath() || given.isSymLink()) {
        if (error)
            *error = QStringLiteral("命令文件不在程序目录中");
        return false;
    }
    // The file is opened through the folder and file name the test above checked, not through the
    // given text.
    QFile file(given.absoluteDir().filePath(given.fileName()));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QString text = FromGbk(file.readAll());
    file.close();
    // The file is deleted after reading so that each command file is handled once; the removal's
    // outcome does not change the result.
    file.remove();
    // Windows line ends become LF and one final line end is dropped, so "a\r\nb\r\n" gives
    // {"a","b"}; an empty file gives one empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    *lines = text.split(QLatin1Char('\n'));
    return true;
}

QString SmsContentPath()
{
    return AppFile(QStringLiteral("smsContent.txt"));
}

bool TakeSmsContent(QString *text, QString *error)
{
    text->clear();
    QFile file(SmsContentPath());
    // No file means no SMS text: the result is success, with *text left empty.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // The read error is kept before close() and remove(), because remove() sets the file's error
    // state itself when it fails.
    const QString readError = file.error() == QFileDevice::NoError ? QString() : file.errorString();
    file.close();
    // A text left behind would come with the next block, which carries none.
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!readError.isEmpty()) {
        if (error)
            *error = readError;
        return false;
    }
    *text = FromGbk(bytes);
    return true;
}

bool IsKnownLinkCommand(const QString &word)
{
    // An exact, case-sensitive match against this fixed list.
    static const QStringList known = {"s", "opengroup", "c", "1", "2", "3", "4", "5", "6", "7", "8"};
    return known.contains(word);
}

QString HandOverStagingFile()
{
    return AppFile(QStringLiteral("ExcelMobile.txt"));
}

namespace {

QStringList StagingFileCells(const QString &line)
{
    QStringList out = line.split(QLatin1Char(','));
    for (QString &cell : out) {
        cell = cell.trimmed();
        // The cell is trimmed first, then one pair of enclosing quotes is removed: ' "138" '
        // becomes 138, while a lone '"' is kept.
        if (cell.size() >= 2 && cell.startsWith(QLatin1Char('"')) && cell.endsWith(QLatin1Char('"')))
            cell = cell.mid(1, cell.size() - 2);
    }
    return out;
}

} // namespace

StagingFileNumbers::StagingFileNumbers(const QString &path) : StagingFileNumbers(std::make_unique<QFile>(path)) {}

StagingFileNumbers::StagingFileNumbers(std::unique_ptr<QIODevice> device) : m_lines(std::move(device))
{
    QString header;
    // With no header line m_column stays -1, so ok() is false and next() gives nothing.
    if (!m_lines.next(&header))
        return;
    // The header is compared without regard to case, as the text driver did.
    const QStringList cells = StagingFileCells(header);
    // The first column named phone wins; any later one is ignored.
    for (int i = 0; i < cells.size() && m_column < 0; ++i)
        if (cells[i].compare(QLatin1String("phone"), Qt::CaseInsensitive) == 0)
            m_column = i;
}

bool StagingFileNumbers::next(QString *phone)
{
    if (m_column < 0)
        return false;
    QString line;
    while (m_lines.next(&line)) {
        const QStringList row = StagingFileCells(line);
        // Rows too short to reach the column, or with the cell empty, are skipped and the walk
        // goes on.
        if (m_column < row.size() && !row[m_column].isEmpty()) {
            *phone = row[m_column];
            return true;
        }
    }
    return false;
}

bool ReadStagingNumbers(const QString &path, QStringList *numbers)
{
    StagingFileNumbers file(path);
    return ReadStagingNumbers(file, numbers);
}

bool ReadStagingNumbers(StagingFileNumbers &file, QStringList *numbers)
{
    numbers->clear();
    if (!file.ok())
        return false;
    QSet<QString> seen;
    QString phone;
    // The first occurrence of each number is kept, so 1, 2, 1 gives 1, 2.
    while (file.next(&phone)) {
        if (seen.contains(phone))
            continue;
        seen.insert(phone);
        numbers->append(phone);
    }
    // Part of a list is no list: a read error keeps nothing.
    if (file.failed()) {
        numbers->clear();
        return false;
    }
    return true;
}

CommandLineArguments ParseCommandLineHandOver(const QStringList &arguments)
{
    CommandLineArguments out;
    for (const QString &arg : arguments) {
        if (arg.startsWith(QLatin1String("Mobile="))) {
            // The text after the 7 characters of "Mobile=", taken from the first such argument
            // only.
            out.mobile = arg.mid(7);
            break;
        }
    }
    // Content= is searched for in the arguments joined by spaces, so a text split over several
    // arguments comes back whole: {"Mobile=1","Content=hi","there"} gives "hi there", cut to 255
    // characters. It is taken only when some argument itself starts with Content=.
    const QString raw = arguments.join(QLatin1Char(' '));
    const int at = raw.indexOf(QLatin1String("Content="));
    if (at >= 0 && std::any_of(arguments.begin(), arguments.end(),
                               [](const QString &a) { return a.startsWith(QLatin1String("Content=")); }))
        out.content = raw.mid(at + 8).left(255);
    return out;
}
