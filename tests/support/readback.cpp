#include "readback.h"

#include "data/datamodule.h"
#include "messagebox.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

QStringList rows(const QString &sql)
{
    QStringList out;
    QSqlQuery query(DataModule1->ADOConnection1());
    if (!query.exec(sql))
        qWarning() << sql << query.lastError().text();
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < query.record().count(); ++i)
            fields << query.value(i).toString();
        out << fields.join(':');
    }
    return out;
}

QList<int> ids(const QString &sql)
{
    QList<int> out;
    QSqlQuery query(DataModule1->ADOConnection1());
    if (!query.exec(sql))
        qWarning() << sql << query.lastError().text();
    while (query.next())
        out << query.value(0).toInt();
    return out;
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

QStringList recordedTexts()
{
    QStringList texts;
    for (const MsgBox::Shown &shown : MsgBox::recorded())
        texts << shown.text;
    return texts;
}

QStringList takeRecordedTexts()
{
    const QStringList texts = recordedTexts();
    MsgBox::clearRecorded();
    return texts;
}
