/*
 * Reads back, for test checks, what the code under test left behind. That covers query results on
 * the database DataModule1 holds, tParamSet rows, staged recipients, stored other servers, cells
 * of an .xlsx workbook and recorded message-box texts. For workbooks, zipEntry pulls one member
 * out of the archive with libzip and QXmlStreamReader parses it.
 */
#include "readback.h"

#include "data/datamodule.h"
#include "gateway/networksettings.h"
#include "messagebox.h"

#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QXmlStreamReader>

#include <zip.h>

namespace {

// Returns the named member's bytes. The result is empty when the archive cannot be opened or the
// member is absent or cannot be opened. The buffer is sized from zip_stat and then cut to what
// zip_fread actually read, so a read error (-1) leaves it empty.
QByteArray zipEntry(const QString &path, const char *name)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) == 0) {
        if (zip_file_t *file = zip_fopen(archive, name, 0)) {
            bytes.resize(qsizetype(st.size));
            bytes.resize(qsizetype(qMax<zip_int64_t>(0, zip_fread(file, bytes.data(), st.size))));
            zip_fclose(file);
        }
    }
    zip_close(archive);
    return bytes;
}

} // namespace

QStringList rows(const QString &sql, QChar separator)
{
    QStringList out;
    QSqlQuery query(DataModule1->ADOConnection1());
    if (!query.exec(sql)) {
        qWarning() << sql << query.lastError().text();
        return {QStringLiteral("error: ") + sql};
    }
    while (query.next()) {
        QStringList fields;
        // Every column is turned into text and joined; for "select 1, 'a'" with the default
        // separator the row reads "1:a".
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        out << fields.join(separator);
    }
    return out;
}

QList<int> ids(const QString &sql)
{
    QList<int> out;
    QSqlQuery query(DataModule1->ADOConnection1());
    // A failing statement is only logged here and gives an empty list, unlike rows(), which
    // returns an error row.
    if (!query.exec(sql))
        qWarning() << sql << query.lastError().text();
    while (query.next())
        out << query.value(0).toInt();
    return out;
}

QStringList paramRows(const QString &name)
{
    QStringList rows;
    QSqlQuery q(DataModule1->ADOConnection1());
    q.prepare("select value, memo from tParamSet where name=? order by id");
    q.addBindValue(name);
    q.exec();
    while (q.next())
        rows << q.value(0).toString() + "|" + q.value(1).toString();
    return rows;
}

QStringList otherServerValues()
{
    QStringList values;
    for (const OtherServer &s : ReadOtherServers())
        values << QString::number(s.number) + "=" + s.value;
    return values;
}

QStringList stagedRows()
{
    QStringList rows;
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec("select phone, contactname, contactid, iType from tempMobileAll order by rowid");
    while (query.next())
        rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString()}
                    .join('|');
    return rows;
}

QList<QStringList> readSheet(const QString &path)
{
    QList<QStringList> rows;
    QXmlStreamReader xml(zipEntry(path, "xl/worksheets/sheet1.xml"));
    int column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"row") {
            rows << QStringList();
        } else if (xml.name() == u"c") {
            const QString ref = xml.attributes().value("r").toString();
            // Only the first letter of the cell reference counts: "C5" gives column 2.
            column = ref.at(0).unicode() - 'A';
        } else if (xml.name() == u"t" && !rows.isEmpty()) {
            QStringList &row = rows.last();
            while (row.size() <= column)
                row << QString();
            row[column] = xml.readElementText();
        }
    }
    return rows;
}

QString sheetName(const QString &path)
{
    QXmlStreamReader xml(zipEntry(path, "xl/workbook.xml"));
    while (!xml.atEnd()) {
        // The first sheet element in workbook.xml names the result; it is empty when there is none
        // or the workbook cannot be read.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet")
            return xml.attributes().value("name").toString();
    }
    return QString();
}

QStringList recordedTexts()
{
    QStringList texts;
    for (const MsgBox::Shown &shown : MsgBox::recorded())
        texts << shown.text;
    return texts;
}

QStringList takeRecordedTexts()
{
    // The texts are copied out before the record is cleared.
    const QStringList texts = recordedTexts();
    MsgBox::clearRecorded();
    return texts;
}
