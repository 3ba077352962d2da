// The record writer: message records, their recipient rows, the MMS frames
// and the recovery files of an unconfirmed batch.
#include <QProgressBar>
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "data/packedfile.h"
#include "send/fileupload.h"
#include "ownerfilewatch.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "send/personalrecords.h"
#include "send/sendengine.h"
#include "data/textroutines.h"
#include "widgets/progresswindows.h"
#include "send/recordwriter.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTest>
#include <QTimer>

#include <memory>
#include <sqlite3.h>

namespace {

struct Recipient {
    QString phone;
    QString name;
    QVariant contactId;
    QVariant iType;
};

QSqlDatabase db()
{
    return DataModule1->ADOConnection1();
}

void exec(const QString &sql, const QVariantList &params = {})
{
    QSqlQuery q(db());
    QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
    for (const QVariant &v : params)
        q.addBindValue(v);
    QVERIFY2(q.exec(), qPrintable(sql + ": " + q.lastError().text()));
}

// count recipients "139000000nn", names "名nn", contact ids nn; iType 1 for
// the numbers listed in fixedLine.
void fillRecipients(int count, const QSet<int> &fixedLine = {}, const QSet<int> &nullType = {})
{
    db().transaction();
    QSqlQuery q(db());
    q.prepare("INSERT INTO tempMobileAll (phone, contactname, contactid, iType) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < count; ++i) {
        q.addBindValue(fixedLine.contains(i) ? QStringLiteral("0108%1").arg(i, 7, 10, QLatin1Char('0'))
                                             : QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
        q.addBindValue(QStringLiteral("名%1").arg(i));
        q.addBindValue(i + 1);
        q.addBindValue(nullType.contains(i) ? QVariant(QMetaType(QMetaType::Int)) : QVariant(fixedLine.contains(i) ? 1 : 0));
        q.exec();
    }
    db().commit();
}

QVariantMap recordRow(int id)
{
    QSqlQuery q(db());
    q.prepare("SELECT * FROM tSMSLists WHERE SMSId = ?");
    q.addBindValue(id);
    QVariantMap map;
    if (q.exec() && q.next())
        for (int i = 0; i < q.record().count(); ++i)
            map.insert(q.record().fieldName(i), q.value(i));
    return map;
}

// Child rows of a record in insertion order: "phone|contactId|contactName|errorCode|dSendTime",
// Null shown as "~".
QStringList childRows(int id)
{
    QSqlQuery q(db());
    q.prepare("SELECT phone, contactId, contactName, errorCode, dSendTime FROM tSMSListsChild WHERE smsId = ? ORDER BY smsPhoneId");
    q.addBindValue(id);
    q.exec();
    QStringList rows;
    while (q.next()) {
        QStringList f;
        for (int i = 0; i < 5; ++i)
            f << (q.value(i).isNull() ? QStringLiteral("~") : q.value(i).toString());
        rows << f.join('|');
    }
    return rows;
}

int count(const QString &sql)
{
    return QueryInteger(sql);
}

// Expected column values: an invalid QVariant stands for Null.
void compareColumns(const QVariantMap &row, const QVariantMap &expected)
{
    QVERIFY(!row.isEmpty());
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        const QVariant actual = row.value(it.key());
        if (!it.value().isValid())
            QVERIFY2(actual.isNull(), qPrintable(it.key() + " should be Null, is " + actual.toString()));
        else
            QVERIFY2(actual.toString() == it.value().toString(),
                     qPrintable(it.key() + ": " + actual.toString() + " != " + it.value().toString()));
    }
}

QString fileLines(const ProgramFolder &folder, const QString &name)
{
    return QStringDecoder("GBK")(folder.read(name));
}

const QVariant Null;

} // namespace

class TestRecordWriter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordLayout_data();
    void recordLayout();
    void recipientRows_data();
    void recipientRows();
    void mmsFrames();
    void receivedMessageLooksUpFirstContact();
    void linksByRealId();
    void replacing_data();
    void replacing();
    void singleRowResend_data();
    void singleRowResend();
    void failureLeavesNothing();
    void cancelledDraftLeavesNothing();
    void saveProgress();
    void recoveryFiles();
    void journalBecomesRecord_data();
    void journalBecomesRecord();
    void wholeSendJournalBecomesRecords_data();
    void wholeSendJournalBecomesRecords();
    void markSentSuccessful_data();
    void markSentSuccessful();
    void partCount_data();
    void partCount();
    void largeSendInOneTransaction();
    void filesOwnerOnlyFromCreation_data();
    void filesOwnerOnlyFromCreation();
    void olderRecoveryFilesNarrowed();

private:
    std::unique_ptr<ProgramFolder> folder;
};

void TestRecordWriter::init()
{
    folder = std::make_unique<ProgramFolder>();
    QVERIFY(folder->ok());
    folder->takeMessages();
    UseTestDefaults();
    CompanySignature = QStringLiteral("ab");
    ChargeCoefficient = 1.5;
}

void TestRecordWriter::cleanup()
{
    FreeSendProgressForm();
    ResetRecordWriter();
    ScheduleTime.clear();
    TaskScheduleArgs.clear();
    folder.reset();
}

// One record per kind of caller, 5 recipients of which the first 3 were sent
// (prepared records: one recipient).
void TestRecordWriter::recordLayout_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantMap>("expected");
    QTest::addColumn<QStringList>("errorCodes");

    const QString now = "~now";
    const QStringList sent3{"", "", "", "0", "0"};
    QTest::newRow("sms part of a send") << "sms" << QVariantMap{
        {"ServiceNo", ""}, {"ServiecNoExt", ""}, {"MobileListcount", 5}, {"MobilePhone", "13900000000,13900000001"},
        {"ContactName", "名0,名1"}, {"SMSContent", "hello[ab]"}, {"Sendtime", now}, {"SMSType", 1}, {"FixedTime", Null},
        {"Read", 0}, {"ShowColor", ""}, {"Alterable", "1"}, {"Priority", "普通级"}, {"Save", 1}, {"ISsuccess", 1},
        {"PrepareField1", "1.5"}, {"PrepareField2", Null}, {"SMSCount", 5}, {"SMSErrCount", 2}, {"EffectTime", Null},
        {"Class", Null}, {"MailContent", Null}, {"Type", Null}, {"Price", Null}} << sent3;
    QTest::newRow("timed sms") << "timed" << QVariantMap{{"FixedTime", "2031-05-06 07:08:00"}, {"SMSType", 1}, {"Class", Null}} << sent3;
    QTest::newRow("task sms") << "task" << QVariantMap{{"FixedTime", Null}, {"SMSType", 1}, {"SMSCount", 5}} << sent3;
    QTest::newRow("survey sms") << "survey" << QVariantMap{{"Class", 1}, {"EffectTime", 30}, {"PrepareField1", "1.5"}} << sent3;
    // 150 single-byte characters: 2 parts; unsent recipients counted in parts.
    QTest::newRow("sms saved without part text") << "smsWhole" << QVariantMap{
        {"MobileListcount", 5}, {"SMSCount", 10}, {"SMSErrCount", 4}, {"SMSContent", QString(150, 'x')}} << sent3;
    QTest::newRow("fax") << "fax" << QVariantMap{
        {"Class", 2}, {"SMSContent", "/home/u/doc.pdf"}, {"MobilePhone", ""}, {"ContactName", ""}, {"SMSCount", 5},
        {"SMSErrCount", 2}, {"PrepareField1", Null}, {"Priority", "普通级"}} << sent3;
    QTest::newRow("e-mail") << "mail" << QVariantMap{
        {"Class", 3}, {"SMSContent", "主题"}, {"Priority", "高"}, {"PrepareField1", "纯文本"},
        {"PrepareField2", "/home/u/a.doc"}, {"MailContent", "正文"}, {"SMSCount", 5}, {"SMSErrCount", 2}} << sent3;
    QTest::newRow("voice") << "voice" << QVariantMap{{"Class", 4}, {"SMSCount", 5}, {"MobileListcount", 5}} << sent3;
    QTest::newRow("mms") << "mms" << QVariantMap{{"Class", 5}, {"SMSCount", 5}, {"SMSErrCount", 2}} << sent3;
    // A draft keeps what its caller set and has no failures and no send time.
    QTest::newRow("draft") << "draft" << QVariantMap{
        {"SMSType", 0}, {"MobilePhone", "13900000000"}, {"SMSContent", "草稿"}, {"Sendtime", "2030-01-02 03:04:05"},
        {"FixedTime", Null}, {"SMSErrCount", 0}, {"SMSCount", 5}} << QStringList(5, "");
    // 80 double-byte characters: 2 parts.
    QTest::newRow("received") << "received" << QVariantMap{
        {"ServiceNo", "1066"}, {"SMSType", 2}, {"MobileListcount", 1}, {"SMSCount", 2}, {"SMSErrCount", 0},
        {"Class", Null}, {"MobilePhone", "13800000000"}, {"Sendtime", "2030-01-02 03:04:05"}, {"FixedTime", Null},
        {"PrepareField1", Null}} << QStringList{""};
    QTest::newRow("auto reply not accepted") << "reply" << QVariantMap{
        {"SMSType", 1}, {"SMSCount", 1}, {"SMSErrCount", 1}} << QStringList{"0"};
    QTest::newRow("charge-on-behalf") << "charge" << QVariantMap{
        {"SMSType", 3}, {"ServiecNoExt", "LINK9"}, {"Type", 1}, {"Price", 2.5}, {"SMSCount", 1}} << QStringList{""};
    QTest::newRow("received keeps no link id") << "receivedExt" << QVariantMap{{"ServiecNoExt", ""}, {"Type", Null}}
                                               << QStringList{""};
}

void TestRecordWriter::recordLayout()
{
    QFETCH(QString, kind);
    QFETCH(QVariantMap, expected);
    QFETCH(QStringList, errorCodes);

    fillRecipients(5);
    TSMSLists &r = CurrentSmsRecord;
    TRecordSender &s = RecordSender;
    r.RecordState = 1;
    r.SmsId = -1;
    r.SmsPhoneId = -1;
    r.MobilePhone = "13800000000";
    r.SendTime = "2030-01-02 03:04:05";
    s.Kind = TSenderKind::SMS;
    s.Phone255 = "13900000000,13900000001";
    s.Name255 = "名0,名1";
    s.RecipientTotal = 5;
    QString content = "hello[ab]";
    int sent = 3;
    bool prepared = false;
    if (kind == "timed")
        ScheduleTime = "2031-05-06 07:08:00";
    if (kind == "task")
        TaskScheduleArgs = "#args#1#args#2";
    if (kind == "survey") {
        s.SmsKind = 1;
        s.Validity = 30;
    }
    if (kind == "smsWhole") {
        content.clear();
        s.Content = QString(150, 'x');
    }
    if (kind == "fax") {
        s.Kind = TSenderKind::Fax;
        content = "/home/u/doc.pdf";
    }
    if (kind == "mail" || kind == "voice") {
        s.Kind = TSenderKind::Mail;
        s.VoiceMode = kind == "voice";
        s.MailPriority = "高";
        s.MailFormat = "纯文本";
        s.FirstAttachment = "/home/u/a.doc";
        s.MailBody = "正文";
        content = "主题";
    }
    if (kind == "mms") {
        s.Kind = TSenderKind::MMS;
        content = "彩信";
    }
    if (kind == "draft") {
        ScheduleTime = "2031-05-06 07:08:00";
        r.RecordState = 0;
        r.SMSContent = "草稿";
        r.MobilePhone = "13900000000";
        content.clear();
        sent = 5;
    }
    if (kind == "received" || kind == "reply" || kind == "charge" || kind == "receivedExt") {
        prepared = true;
        s.Kind = TSenderKind::MMS; // an open sender is not read for a prepared record
        r.MobileCount = 1;
        r.RecordState = kind == "charge" ? 3 : kind == "reply" ? 1 : 2;
        r.ServiceNo = "1066";
        r.ServiceNoExt = "LINK9";
        r.RecordType = 1;
        r.Price = 2.5;
        r.Priority = "普通级";
        r.SMSContent = kind == "received" ? QString(80, QChar(0x4e2d)) : QStringLiteral("好");
        content.clear();
        sent = kind == "reply" ? 0 : 1;
    }

    SaveSmsRecord(sent, prepared, content, false);

    QCOMPARE(folder->takeMessages(), QStringList());
    const int id = LastSavedRecordId;
    QVERIFY(id > 0);
    QVariantMap row = recordRow(id);
    if (expected.value("Sendtime") == "~now") {
        QCOMPARE(row.value("Sendtime").toString(), r.SendTime);
        QVERIFY(QDateTime::fromString(r.SendTime, "yyyy-MM-dd hh:mm:ss").secsTo(QDateTime::currentDateTime()) < 60);
        expected.remove("Sendtime");
    }
    compareColumns(row, expected);
    QCOMPARE(count(QString("SELECT COUNT(*) FROM tSMScxLists WHERE SMSId = %1").arg(id)), kind == "mms" ? 1 : 0);

    QStringList codes;
    for (const QString &line : childRows(id))
        codes << line.section('|', 3, 3);
    QCOMPARE(codes, errorCodes);
    QCOMPARE(NewRecordIds, prepared ? QString::number(id) + "," : QString());
}

// Which numbers are stored as delivered and which as failed.
void TestRecordWriter::recipientRows_data()
{
    QTest::addColumn<int>("recipients");
    QTest::addColumn<QList<int>>("fixedLine"); // rows with iType 1
    QTest::addColumn<QList<int>>("nullType");  // rows with iType Null
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("partText");
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<QVariantMap>("failed"); // number -> code; empty map = none given
    QTest::addColumn<QString>("expectedCodes"); // one character per row in row order: '.' delivered, else the code
    QTest::addColumn<int>("errCount");
    QTest::addColumn<bool>("sparse"); // rowids far apart, the second half's a trillion on

    const QString part = "hi[ab]";
    QTest::newRow("120 recipients, 100 sent") << 120 << QList<int>{} << QList<int>{} << "" << part << 100 << QVariantMap{}
                                              << QString(100, '.') + QString(20, '0') << 20 << false;
    QTest::newRow("failed numbers given: in the middle, own codes")
        << 6 << QList<int>{} << QList<int>{} << "" << part << 6
        << QVariantMap{{"13900000001", "7"}, {"13900000004", ""}} << ".7..0." << 2 << false;
    QTest::newRow("failed numbers given outweigh the sent count")
        << 4 << QList<int>{} << QList<int>{} << "" << part << 4 << QVariantMap{{"13900000003", "5"}} << "...5" << 1 << false;
    QTest::newRow("nothing sent") << 3 << QList<int>{} << QList<int>{} << "" << part << 0 << QVariantMap{} << "000" << 3 << false;
    // The engine's fixed-line pass: only the rows its filter shows.
    QTest::newRow("fixed-line part record") << 5 << QList<int>{1, 3} << QList<int>{} << "iType=1" << part << 1
                                            << QVariantMap{} << ".0" << 1 << false;
    QTest::newRow("mobile part record with a Null iType")
        << 5 << QList<int>{1} << QList<int>{4} << "iType<>1 OR iType IS NULL" << part << 4 << QVariantMap{} << "...." << 0 << false;
    // Saved without part text while filtered: the filtered rows, then the rest.
    // Fixed-line parts count 3 (FixedLineParts), mobile ones 1.
    QTest::newRow("two passes, first pass sent whole") << 5 << QList<int>{1, 3} << QList<int>{4} << "iType=1" << "" << 2
                                                       << QVariantMap{} << "....." << 0 << false;
    QTest::newRow("two passes, first pass partly sent") << 5 << QList<int>{1, 3} << QList<int>{4} << "iType=1" << "" << 1
                                                        << QVariantMap{} << ".0000" << 3 + 3 << false;
    QTest::newRow("two passes, failed numbers given")
        << 5 << QList<int>{1, 3} << QList<int>{4} << "iType=1" << "" << 0
        << QVariantMap{{"01080000003", ""}, {"13900000004", "9"}} << ".0..9" << 3 + 1 << false;
    // Saved with a progress of its own, a range of rowids at a time: a range
    // that finds no row of its pass goes on from the next row there is.
    QTest::newRow("120 saved alone, 100 sent, sparse rowids")
        << 120 << QList<int>{} << QList<int>{} << "" << "" << 100 << QVariantMap{}
        << QString(100, '.') + QString(20, '0') << 20 << true;
    QTest::newRow("two passes, first pass partly sent, sparse rowids")
        << 120 << QList<int>{1, 3, 70, 119} << QList<int>{4} << "iType=1" << "" << 3 << QVariantMap{}
        << "...0" + QString(116, '0') << 1 * 3 + 116 << true;
    QTest::newRow("two passes, failed numbers given, sparse rowids")
        << 120 << QList<int>{1, 3, 70, 119} << QList<int>{4} << "iType=1" << "" << 0
        << QVariantMap{{"01080000003", ""}, {"13900000100", "9"}}
        << ".0.." + QString(97, '.') + "9" + QString(18, '.') << 3 + 1 << true;
}

void TestRecordWriter::recipientRows()
{
    QFETCH(int, recipients);
    QFETCH(QList<int>, fixedLine);
    QFETCH(QList<int>, nullType);
    QFETCH(QString, filter);
    QFETCH(QString, partText);
    QFETCH(int, sentCount);
    QFETCH(QVariantMap, failed);
    QFETCH(QString, expectedCodes);
    QFETCH(int, errCount);
    QFETCH(bool, sparse);

    fillRecipients(recipients, QSet<int>(fixedLine.begin(), fixedLine.end()), QSet<int>(nullType.begin(), nullType.end()));
    if (sparse) {
        QVERIFY(QSqlQuery(db()).exec("UPDATE tempMobileAll SET rowid = rowid * 1000"));
        QVERIFY(QSqlQuery(db()).exec("UPDATE tempMobileAll SET rowid = rowid + 1000000000000 WHERE rowid > 60000"));
    }
    CurrentSmsRecord.RecordState = 1;
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.RecipientFilter = filter;
    RecordSender.RecipientTotal = recipients;
    RecordSender.Content = "hi";
    RecordSender.FixedLineCount = int(fixedLine.size());
    RecordSender.FixedLineParts = 3;
    QHash<QString, QString> failedPhones;
    for (auto it = failed.begin(); it != failed.end(); ++it)
        failedPhones.insert(it.key(), it.value().toString());

    SaveSmsRecord(sentCount, false, partText, true, failed.isEmpty() ? nullptr : &failedPhones);

    QCOMPARE(folder->takeMessages(), QStringList());
    const int id = LastSavedRecordId;
    const QStringList rows = childRows(id);
    QString codes;
    for (const QString &row : rows) {
        const QStringList f = row.split('|');
        const bool delivered = f[3].isEmpty();
        codes += delivered ? QStringLiteral(".") : f[3];
        // A delivered row carries the send time, a failed one none; contacts
        // come along from the recipient table.
        QCOMPARE(f[4], delivered ? CurrentSmsRecord.SendTime : QStringLiteral("~"));
        QCOMPARE(f[2], QStringLiteral("名%1").arg(f[1].toInt() - 1));
    }
    // Rows keep the recipient table's order within each pass.
    QCOMPARE(codes, expectedCodes);
    QCOMPARE(recordRow(id).value("SMSErrCount").toInt(), errCount);
    QCOMPARE(recordRow(id).value("MobileListcount").toInt(),
             partText.isEmpty() ? recipients : int(filter.isEmpty() ? recipients : rows.size()));
    // A record saved over both passes takes the filter off the table.
    QCOMPARE(RecordSender.RecipientFilter, partText.isEmpty() ? QString() : filter);
}

void TestRecordWriter::mmsFrames()
{
    fillRecipients(2);
    CurrentSmsRecord.RecordState = 1;
    RecordSender.Kind = TSenderKind::MMS;
    RecordSender.Frames[0] = {true, "/p/a.jpg", "/p/a.mid", "第一帧", "5"};
    RecordSender.Frames[1] = {false, "/p/hidden.jpg", "", "隐藏", "9"};
    RecordSender.Frames[2] = {true, "", "", "第三帧", ""};
    SaveSmsRecord(2, false, "主题", true);

    QSqlQuery q(db());
    QVERIFY(q.exec(QString("SELECT * FROM tSMScxLists WHERE SMSId = %1").arg(LastSavedRecordId)));
    QVERIFY(q.next());
    QVariantMap row;
    for (int i = 0; i < q.record().count(); ++i)
        row.insert(q.record().fieldName(i), q.value(i));
    compareColumns(row, {{"fcount", 2}, {"t1", 5}, {"pic1", "/p/a.jpg"}, {"mid1", "/p/a.mid"}, {"txt1", "第一帧"},
                         {"t2", Null}, {"pic2", ""}, {"txt2", ""}, {"t3", Null}, {"pic3", ""}, {"mid3", ""},
                         {"txt3", "第三帧"}, {"t4", Null}, {"t5", Null}});
}

void TestRecordWriter::receivedMessageLooksUpFirstContact()
{
    const QString number = "1380'0001";
    exec("INSERT INTO TableContacts (ContactID, ContactName, ContactMobil1) VALUES (7, '第二', ?)", {number});
    exec("INSERT INTO TableContacts (ContactID, ContactName, ContactMobil1) VALUES (3, '第一', ?)", {number});
    exec("INSERT INTO TableContacts (ContactID, ContactName, ContactMobil1) VALUES (2, '别人', '13800000000')");
    TSMSLists &r = CurrentSmsRecord;
    r.RecordState = 2;
    r.MobileCount = 1;
    r.MobilePhone = number;
    r.SMSContent = "来信";
    r.SendTime = "2030-01-02 03:04:05";
    SaveSmsRecord(1, true, QString(), false);
    QCOMPARE(childRows(LastSavedRecordId), QStringList{number + "|3|第一||2030-01-02 03:04:05"});

    // An unknown number gets no contact.
    r.MobilePhone = "13700000000";
    SaveSmsRecord(1, true, QString(), false);
    QCOMPARE(childRows(LastSavedRecordId), QStringList{"13700000000|~|||2030-01-02 03:04:05"});
    QCOMPARE(NewRecordIds.count(','), 2);
}

// Ids with gaps (deleted records), a higher sequence, and a trigger that adds
// another record with a higher id during the insert: the rows still go to the
// record that was inserted.
void TestRecordWriter::linksByRealId()
{
    for (int i = 0; i < 5; ++i)
        exec("INSERT INTO tSMSLists (SMSType, SMSContent) VALUES (1, 'old')");
    exec("DELETE FROM tSMSLists WHERE SMSId IN (2, 4, 5)");
    exec("UPDATE sqlite_sequence SET seq = 40 WHERE name = 'tSMSLists'");
    exec("CREATE TRIGGER decoy AFTER INSERT ON tSMSLists WHEN NEW.SMSContent <> 'decoy' "
         "BEGIN INSERT INTO tSMSLists (SMSType, SMSContent) VALUES (9, 'decoy'); END");

    fillRecipients(3);
    CurrentSmsRecord.RecordState = 1;
    RecordSender.Kind = TSenderKind::SMS;
    SaveSmsRecord(3, false, "part", true);

    const int id = LastSavedRecordId;
    QCOMPARE(id, 41);
    QCOMPARE(recordRow(id).value("SMSContent").toString(), QString("part"));
    QCOMPARE(childRows(id).size(), 3);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSListsChild WHERE smsId <> 41"), 0);
    QCOMPARE(count("SELECT MAX(SMSId) FROM tSMSLists"), 42);
}

// Saving over an earlier record (SmsId). The earlier record has four rows:
// delivered with '' , delivered with Null, failed "0", failed "5".
void TestRecordWriter::replacing_data()
{
    QTest::addColumn<int>("earlierType");
    QTest::addColumn<int>("state");      // RecordState of the new record
    QTest::addColumn<bool>("keepSentRows");
    QTest::addColumn<bool>("allFailed"); // the earlier record has failed rows only
    QTest::addColumn<bool>("earlierStays");
    QTest::addColumn<QStringList>("earlierRows"); // error codes left, "~" = Null
    QTest::addColumn<bool>("framesStay");

    QTest::newRow("draft saved again") << 0 << 0 << false << false << false << QStringList{} << false;
    QTest::newRow("draft sent") << 0 << 1 << true << false << false << QStringList{} << false;
    QTest::newRow("resend keeps delivered rows") << 1 << 1 << true << false << true << QStringList{"", "~"} << true;
    QTest::newRow("resend of a wholly failed record") << 1 << 1 << true << true << false << QStringList{} << false;
    QTest::newRow("later part removes nothing") << 1 << 1 << false << false << true << QStringList{"", "~", "0", "5"} << true;
}

void TestRecordWriter::replacing()
{
    QFETCH(int, earlierType);
    QFETCH(int, state);
    QFETCH(bool, keepSentRows);
    QFETCH(bool, allFailed);
    QFETCH(bool, earlierStays);
    QFETCH(QStringList, earlierRows);
    QFETCH(bool, framesStay);

    exec("INSERT INTO tSMSLists (SMSId, SMSType, SMSErrCount, Alterable) VALUES (10, ?, 2, '1')", {earlierType});
    exec("INSERT INTO tSMScxLists (SMSId, fcount) VALUES (10, 1)");
    const QVariant nullText{QMetaType(QMetaType::QString)};
    const QVariantList codes = allFailed ? QVariantList{"0", "0"} : QVariantList{"", nullText, "0", "5"};
    for (const QVariant &code : codes)
        exec("INSERT INTO tSMSListsChild (smsId, phone, errorCode) VALUES (10, '13900000009', ?)", {code});

    fillRecipients(2);
    CurrentSmsRecord.RecordState = state;
    CurrentSmsRecord.SmsId = 10;
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.RecipientTotal = 2;
    SaveSmsRecord(2, false, state == 0 ? QString() : QStringLiteral("again"), keepSentRows);

    QCOMPARE(folder->takeMessages(), QStringList());
    QVERIFY(LastSavedRecordId > 10);
    QCOMPARE(childRows(LastSavedRecordId).size(), 2);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSLists WHERE SMSId = 10"), earlierStays ? 1 : 0);
    QStringList left;
    for (const QString &row : childRows(10))
        left << row.section('|', 3, 3);
    QCOMPARE(left, earlierRows);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMScxLists WHERE SMSId = 10"), framesStay ? 1 : 0);
    // No recipient row without its record.
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSListsChild WHERE smsId NOT IN (SELECT SMSId FROM tSMSLists)"), 0);
    if (earlierStays && keepSentRows) {
        // Its failures went to the new record.
        compareColumns(recordRow(10), {{"SMSErrCount", 0}, {"Alterable", ""}});
    }
}

void TestRecordWriter::singleRowResend_data()
{
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<QVariantMap>("failed");
    QTest::addColumn<bool>("updated");
    QTest::newRow("sent") << 1 << QVariantMap{} << true;
    QTest::newRow("not sent") << 0 << QVariantMap{} << false;
    QTest::newRow("number given as failed") << 1 << QVariantMap{{"13900000001", "0"}} << false;
}

void TestRecordWriter::singleRowResend()
{
    QFETCH(int, sentCount);
    QFETCH(QVariantMap, failed);
    QFETCH(bool, updated);
    exec("INSERT INTO tSMSLists (SMSId, SMSType) VALUES (10, 1)");
    exec("INSERT INTO tSMSListsChild (smsPhoneId, smsId, phone, errorCode) VALUES (77, 10, '13900000001', '0')");
    fillRecipients(1);
    CurrentSmsRecord.RecordState = 1;
    CurrentSmsRecord.SmsId = 10;
    CurrentSmsRecord.SmsPhoneId = 77;
    RecordSender.Kind = TSenderKind::SMS;
    QHash<QString, QString> failedPhones;
    for (auto it = failed.begin(); it != failed.end(); ++it)
        failedPhones.insert(it.key(), it.value().toString());
    SaveSmsRecord(sentCount, false, "again", true, failed.isEmpty() ? nullptr : &failedPhones);

    QCOMPARE(count("SELECT COUNT(*) FROM tSMSLists"), 1);
    QCOMPARE(childRows(10), QStringList{updated ? "13900000001|~|~||" + CurrentSmsRecord.SendTime : "13900000001|~|~|0|~"});
}

// A database failure in the middle of the rows: neither the record, nor any
// row, nor the removal of the replaced draft is left; one message.
void TestRecordWriter::failureLeavesNothing()
{
    exec("INSERT INTO tSMSLists (SMSId, SMSType) VALUES (10, 0)");
    exec("INSERT INTO tSMSListsChild (smsId, phone, errorCode) VALUES (10, '13900000009', '')");
    exec("CREATE TRIGGER refuse BEFORE INSERT ON tSMSListsChild WHEN NEW.phone = '13900000500' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    fillRecipients(1000);
    CurrentSmsRecord.RecordState = 1;
    CurrentSmsRecord.SmsId = 10;
    RecordSender.Kind = TSenderKind::SMS;
    WriteUnconfirmedBatch({"13900000001"}, 1, "0102030405000", 1);

    SaveSmsRecord(1000, false, "part", true);

    QCOMPARE(folder->takeMessages(), QStringList{"操作失败"});
    QCOMPARE(LastSavedRecordId, 0);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSLists"), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSListsChild"), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSListsChild WHERE smsId = 10"), 1);
    // The recovery files name no record that does not exist, nor a later one.
    QVERIFY(!QFile::exists(folder->path("ErrMobileID.txt")));

    // The connection is usable afterwards.
    exec("DROP TRIGGER refuse");
    SaveSmsRecord(1000, false, "part", true);
    QCOMPARE(folder->takeMessages(), QStringList());
    QCOMPARE(childRows(LastSavedRecordId).size(), 1000);
    QVERIFY(!QFile::exists(folder->path("ErrMobileID.txt")));
}

void TestRecordWriter::cancelledDraftLeavesNothing()
{
    exec("INSERT INTO tSMSLists (SMSId, SMSType, SMSContent) VALUES (10, 0, 'old draft')");
    exec("INSERT INTO tSMSListsChild (smsId, phone, errorCode) VALUES (10, '13900000009', '')");
    fillRecipients(500);
    QWidget senderWindow;
    CurrentSmsRecord.RecordState = 0;
    CurrentSmsRecord.SmsId = 10;
    RecordSender.Kind = TSenderKind::MMS;
    RecordSender.Window = &senderWindow;
    RecordSender.Frames[0].Visible = true;

    // The user closes the progress window as soon as it lets events run.
    int checkedAt = -1;
    QTimer::singleShot(0, [&]() {
        if (SendSMSProcessForm) {
            QVERIFY(!senderWindow.isEnabled());
            checkedAt = SendSMSProcessForm->ProgressBar1->value();
            SendSMSProcessForm->close();
        }
    });
    SaveSmsRecord(500, false, QString(), false);

    QCOMPARE(checkedAt, 0);
    QVERIFY(RecordSender.SaveCancelled);
    QCOMPARE(LastSavedRecordId, 0);
    QCOMPARE(folder->takeMessages(), QStringList());
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSLists"), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSListsChild"), 1);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMScxLists"), 0);
    QVERIFY(!SendSMSProcessForm);
    QVERIFY(senderWindow.isEnabled());

    // Saved again without closing: the draft is replaced.
    SaveSmsRecord(500, false, QString(), false);
    QVERIFY(!RecordSender.SaveCancelled);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMSLists"), 1);
    QCOMPARE(childRows(LastSavedRecordId).size(), 500);
    QCOMPARE(count("SELECT COUNT(*) FROM tSMScxLists"), 1);
}

// The progress texts: a save of its own, and a part record of a running send.
void TestRecordWriter::saveProgress()
{
    fillRecipients(120);
    QWidget senderWindow;
    RecordSender.Window = &senderWindow;
    RecordSender.Kind = TSenderKind::Mail;
    CurrentSmsRecord.RecordState = 1;

    QStringList seen;
    const auto watch = [&]() {
        QTimer *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [&]() {
            if (SendSMSProcessForm && (seen.isEmpty() || seen.last() != SendSMSProcessForm->Label1->text()))
                seen << SendSMSProcessForm->windowTitle() + "|" + SendSMSProcessForm->Label1->text();
        });
        timer->start(0);
        return timer;
    };

    // An e-mail send with its subject: the sender's own progress window stays.
    TSendSMSProcessForm *form = EnsureSendProgressForm();
    form->ProgressDone = 7;
    form->ProgressTotal = 9;
    QTimer *timer = watch();
    SaveSmsRecord(120, false, "主题", true);
    QVERIFY(SendSMSProcessForm);
    QCOMPARE(seen.first(), QString("数据保存|发送进度: 7/9  保存进度:1/120"));
    QCOMPARE(seen.last(), QString("数据保存|发送进度: 7/9  保存进度:120/120"));
    QCOMPARE(SendSMSProcessForm->ProgressBar1->maximum(), 119);
    QVERIFY(!senderWindow.isEnabled());

    // An SMS saved without a part text: its own texts, and afterwards the
    // window goes and the sender is enabled.
    seen.clear();
    RecordSender.Kind = TSenderKind::SMS;
    RecordSender.RecipientTotal = 120;
    SaveSmsRecord(120, false, QString(), false);
    delete timer;
    QVERIFY(seen.contains("数据保存|数据保存进度:51/120"));
    QCOMPARE(seen.last(), QString("数据保存|数据保存进度:120/120"));
    QVERIFY(!SendSMSProcessForm);
    QVERIFY(senderWindow.isEnabled());

    // Two passes, the filtered one of the first ten rows: its progress ends
    // at its own last row, though its ranges go on over the other pass's.
    QVERIFY(QSqlQuery(db()).exec("UPDATE tempMobileAll SET iType = 1 WHERE rowid <= 10"));
    RecordSender.RecipientFilter = "iType=1";
    RecordSender.FixedLineCount = 10;
    seen.clear();
    timer = watch();
    SaveSmsRecord(120, false, QString(), false);
    delete timer;
    QCOMPARE(childRows(LastSavedRecordId).size(), 120);
    QStringList firstPass;
    for (const QString &text : seen) {
        const int done = text.section(':', 1).section('/', 0, 0).toInt();
        if (!firstPass.isEmpty() && done < firstPass.last().section(':', 1).section('/', 0, 0).toInt())
            break; // the second pass starts again from its first row
        firstPass << text;
    }
    QCOMPARE(firstPass.last(), QString("数据保存|数据保存进度:10/120"));
}

void TestRecordWriter::recoveryFiles()
{
    fillRecipients(3);
    CurrentSmsRecord.RecordState = 1;
    RecordSender.Kind = TSenderKind::SMS;
    folder->write("ErrMobileID.txt", "999\r\n");

    // Part 1 of a send: a batch without reply, which the balance counted as sent.
    WriteUnconfirmedBatch({"13900000000", "13900000001"}, 3, "0506070809123", 2);
    QCOMPARE(fileLines(*folder, "ErrMobile.txt"), QString("13900000000,13900000001\r\n"));
    QCOMPARE(fileLines(*folder, "ErrMobileCount.txt"), QString("3,0506070809123\r\n2\r\n"));
    QVERIFY(!QFile::exists(folder->path("ErrMobileID.txt")));
    SaveSmsRecord(3, false, "part one", true);
    const int part1 = LastSavedRecordId;
    QCOMPARE(fileLines(*folder, "ErrMobileID.txt"), QString::number(part1) + "\r\n");

    // Part 2 not sent: it has failures but holds no batch.
    SaveSmsRecord(0, false, "part two", false);
    QVERIFY(LastSavedRecordId > part1);
    QCOMPARE(fileLines(*folder, "ErrMobileID.txt"), QString::number(part1) + "\r\n");

    // A received message or a draft never takes the batch.
    WriteUnconfirmedBatch({"13900000002"}, 1, "", 1);
    CurrentSmsRecord.RecordState = 2;
    CurrentSmsRecord.MobileCount = 1;
    SaveSmsRecord(1, true, QString(), false);
    CurrentSmsRecord.RecordState = 0;
    SaveSmsRecord(3, false, QString(), false);
    QVERIFY(!QFile::exists(folder->path("ErrMobileID.txt")));
    CurrentSmsRecord.RecordState = 1;
    SaveSmsRecord(2, false, "part", true);
    const int holder = LastSavedRecordId;

    TUnconfirmedBatch batch;
    QVERIFY(ReadUnconfirmedBatch(&batch));
    QCOMPARE(batch.Identification, QString("1,"));
    QCOMPARE(batch.MessageCount, 1);
    QCOMPARE(batch.Numbers, QString("13900000002"));
    QCOMPARE(batch.RecordId, holder);
    ClearUnconfirmedBatch();
    QVERIFY(!ReadUnconfirmedBatch(&batch));
    QVERIFY(!QFile::exists(folder->path("ErrMobile.txt")));
    QVERIFY(!QFile::exists(folder->path("ErrMobileID.txt")));
}

// A send journal left behind (a killed send, or a record the disk did not
// take) becomes the part's record: confirmed numbers delivered, the batch
// in doubt and the rest failed; a resend's journal also takes the earlier
// record's failed rows, and a single-row resend's only that row. The
// records carry their marks. Left again as it was (a kill before it went),
// the journal is not stored twice. A journal that an earlier program wrote
// (without a key) is stored too, and so is one into a database that an
// earlier program made.
void TestRecordWriter::journalBecomesRecord_data()
{
    QTest::addColumn<bool>("resend");    // the part replaces record 10 (a resend of its failed rows)
    QTest::addColumn<bool>("singleRow"); // the resend of one row of record 10
    QTest::addColumn<int>("earlier");    // 1: the journal, 2: the database of an earlier program
    QTest::addColumn<QString>("newCodes"); // the new record's rows: '.' delivered, '0' failed; "" = none
    QTest::addColumn<QStringList>("earlierRows"); // record 10's error codes afterwards
    QTest::addColumn<int>("earlierCount");        // and its SMSCount

    QTest::newRow("a send") << false << false << 0 << "..0" << QStringList{"", "~", "0", "5"} << 4;
    QTest::newRow("a resend of failed rows") << true << false << 0 << "..0" << QStringList{"", "~"} << 2;
    QTest::newRow("a resend of one row") << false << true << 0 << "" << QStringList{"", "~", "", "5"} << 4;
    QTest::newRow("a resend, journal of an earlier program")
        << true << false << 1 << "..0" << QStringList{"", "~"} << 2;
    QTest::newRow("a resend, database of an earlier program")
        << true << false << 2 << "..0" << QStringList{"", "~"} << 2;
}

void TestRecordWriter::journalBecomesRecord()
{
    QFETCH(bool, resend);
    QFETCH(bool, singleRow);
    QFETCH(int, earlier);
    QFETCH(QString, newCodes);
    QFETCH(QStringList, earlierRows);
    QFETCH(int, earlierCount);
    exec("INSERT INTO tSMSLists (SMSId, SMSType, SMSCount, SMSErrCount, MobileListcount, Alterable) "
         "VALUES (10, 1, 4, 2, 4, '1')");
    const QVariant nullText{QMetaType(QMetaType::QString)};
    int id = 76;
    for (const QVariant &code : QVariantList{"", nullText, "0", "5"})
        exec("INSERT INTO tSMSListsChild (smsPhoneId, smsId, phone, errorCode) VALUES (?, 10, '13900000009', ?)",
             {++id, code});
    RecordSender.Kind = TSenderKind::SMS;
    CurrentSmsRecord.SmsPhoneId = singleRow ? 79 : -1;
    const QStringList numbers = singleRow ? QStringList{"13900000009"}
                                          : QStringList{"13900000001", "13900000002", "13900000003"};
    QVERIFY(BeginSendJournal("again", numbers, resend ? 10 : 0));
    QVERIFY(JournalReserve(2));
    // The lines go into the room reserved for them.
    const qint64 reserved = QFileInfo(folder->path(SendJournalFile())).size();
    QVERIFY(JournalBatchOut(0, singleRow ? 1 : 2));
    QVERIFY(JournalBatchConfirmed(0, singleRow ? 1 : 2));
    if (!singleRow)
        QVERIFY(JournalBatchOut(2, 1)); // in doubt
    QVERIFY(JournalSync());
    QCOMPARE(QFileInfo(folder->path(SendJournalFile())).size(), reserved);
    QVERIFY(SendJournalPending());
    QByteArray journal = folder->read(SendJournalFile());
    if (earlier == 1) {
        const qsizetype end = journal.indexOf('\n');
        QJsonObject header = QJsonDocument::fromJson(journal.left(end)).object();
        QVERIFY(header.contains("key"));
        header.remove("key");
        journal.replace(0, end, QJsonDocument(header).toJson(QJsonDocument::Compact));
        folder->write(SendJournalFile(), journal);
    } else if (earlier == 2) {
        exec("DROP TABLE tStoredJournal");
    }

    const int recovered = RecoverSendJournal();
    QVERIFY(!SendJournalPending());
    if (earlier != 1) {
        // Killed before the journal went: stored once all the same.
        const int records = QueryInteger("SELECT count(*) FROM tSMSLists");
        const int rows = QueryInteger("SELECT count(*) FROM tSMSListsChild");
        folder->write(SendJournalFile(), journal);
        QCOMPARE(RecoverSendJournal(), 0);
        QVERIFY(!SendJournalPending());
        QCOMPARE(QueryInteger("SELECT count(*) FROM tSMSLists"), records);
        QCOMPARE(QueryInteger("SELECT count(*) FROM tSMSListsChild"), rows);
    }
    QCOMPARE(recovered > 0, !newCodes.isEmpty());
    QString codes;
    for (const QString &row : childRows(recovered))
        codes += row.section('|', 3, 3).isEmpty() ? QStringLiteral(".") : row.section('|', 3, 3);
    QCOMPARE(codes, newCodes);
    // Marked as a send's records are, so that the sent and failed records list it.
    if (recovered > 0)
        compareColumns(recordRow(recovered), {{"SMSCount", 3}, {"SMSErrCount", 1}, {"SMSContent", "again"},
                                              {"ISsuccess", 1}, {"Alterable", "1"}});
    if (singleRow)
        compareColumns(recordRow(10), {{"ISsuccess", 1}});
    QStringList left;
    for (const QString &row : childRows(10))
        left << row.section('|', 3, 3);
    QCOMPARE(left, earlierRows);
    QCOMPARE(recordRow(10).value("SMSCount").toInt(), earlierCount);
    if (resend)
        compareColumns(recordRow(10), {{"SMSErrCount", 0}, {"MobileListcount", 2}});
}

// The journal of a whole SMS send holds every part of it: each part whose
// record is not stored becomes its record over the numbers of its pass,
// confirmed numbers delivered, the others failed (a part the send never
// reached: all of them), so that the failed records can send the missing
// parts; a part stored already is not stored again, neither when the
// journal is left again after its recovery. A record the send takes over
// gives up its failed rows of the send's numbers.
void TestRecordWriter::wholeSendJournalBecomesRecords_data()
{
    QTest::addColumn<QStringList>("lines");  // "P part batches", "B first count", "C first count"
    QTest::addColumn<int>("storedPart");     // a part whose record the send stored (-1: none)
    QTest::addColumn<QStringList>("codes");  // the records made, in order: '.' delivered, '0' failed

    QTest::newRow("stopped in the first part")
        << QStringList{"P 0 2", "B 0 2", "C 0 2", "B 2 1"} << -1 << QStringList{"..0", "000", "0"};
    QTest::newRow("the first part stored, stopped in the second")
        << QStringList{"P 0 1", "B 0 3", "C 0 3", "P 1 2", "B 0 2", "C 0 2"} << 0 << QStringList{"..0", "0"};
    QTest::newRow("stopped before anything went") << QStringList{} << -1 << QStringList{"000", "000", "0"};
}

void TestRecordWriter::wholeSendJournalBecomesRecords()
{
    QFETCH(QStringList, lines);
    QFETCH(int, storedPart);
    QFETCH(QStringList, codes);
    // Record 10 of an earlier send, which this one takes over.
    exec("INSERT INTO tSMSLists (SMSId, SMSType, SMSCount, SMSErrCount, MobileListcount, Alterable) "
         "VALUES (10, 1, 3, 2, 3, '1')");
    exec("INSERT INTO tSMSListsChild (smsId, phone, errorCode) VALUES (10, '13900000001', '0'), "
         "(10, '13900000009', '0'), (10, '13900000002', '')");
    RecordSender.Kind = TSenderKind::SMS;
    ResumedRecords = {10};
    const auto given = [](const QStringList &numbers) {
        auto done = std::make_shared<bool>(false);
        return NumberPieces([numbers, done] {
            const bool first = !*done;
            *done = true;
            return first ? numbers.join(',').toUtf8() : QByteArray();
        });
    };
    QVERIFY(BeginSendJournal({{"A", 0}, {"B", 0}, {"F", 1}},
                             {given({"13900000001", "13900000002", "13900000003"}), given({"01088886666"})}));
    ResumedRecords.clear();
    for (const QString &line : std::as_const(lines)) {
        const QStringList f = line.split(' ');
        if (f.at(0) == "P")
            QVERIFY(JournalPartBegins(f.at(1).toInt(), f.at(2).toInt()));
        else if (f.at(0) == "B")
            QVERIFY(JournalBatchOut(f.at(1).toInt(), f.at(2).toInt()));
        else
            QVERIFY(JournalBatchConfirmed(f.at(1).toInt(), f.at(2).toInt()));
    }
    QVERIFY(JournalSync());
    const QByteArray journal = folder->read(SendJournalFile());
    if (storedPart >= 0) {
        const QString key = QJsonDocument::fromJson(journal.left(journal.indexOf('\n'))).object().value("key").toString();
        exec("INSERT INTO tSMSLists (SMSId, SMSType, SMSContent) VALUES (20, 1, 'A')");
        exec("INSERT INTO tStoredJournal (JournalKey, SMSId) VALUES (?, 20)", {key + "#" + QString::number(storedPart)});
    }

    const int first = RecoverSendJournal();
    QVERIFY(!SendJournalPending());
    QStringList made;
    for (int id = first; first > 0 && made.size() < codes.size(); ++id) {
        QString rows;
        for (const QString &row : childRows(id))
            rows += row.section('|', 3, 3).isEmpty() ? QStringLiteral(".") : row.section('|', 3, 3);
        made << rows;
    }
    QCOMPARE(made, codes);
    QCOMPARE(QueryInteger("SELECT count(*) FROM tSMSLists"), 1 + (storedPart >= 0) + int(codes.size()));
    QCOMPARE(recordRow(first + int(codes.size()) - 1).value("SMSContent").toString(), QString("F"));
    // Record 10 gave up its failed row of 13900000001 and kept the others.
    QStringList left;
    for (const QString &row : childRows(10))
        left << row.section('|', 0, 0) + "|" + row.section('|', 3, 3);
    QCOMPARE(left, (QStringList{"13900000009|0", "13900000002|"}));
    compareColumns(recordRow(10), {{"SMSCount", 2}, {"SMSErrCount", 1}, {"MobileListcount", 2}, {"Alterable", "1"}});

    // Left again as it was: nothing is stored twice.
    folder->write(SendJournalFile(), journal);
    QCOMPARE(RecoverSendJournal(), 0);
    QVERIFY(!SendJournalPending());
    QCOMPARE(QueryInteger("SELECT count(*) FROM tSMSLists"), 1 + (storedPart >= 0) + int(codes.size()));
}

// Files of customers' numbers and texts are readable by their owner alone
// from the moment they exist: created so, never narrowed afterwards.
void TestRecordWriter::filesOwnerOnlyFromCreation_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("send journal") << 0 << QStringList{SendJournalFile()};
    QTest::newRow("personalised send journal") << 1 << QStringList{SendJournalFile()};
    QTest::newRow("recovery files") << 2 << QStringList{"ErrMobile.txt", "ErrMobileCount.txt"};
    QTest::newRow("daily log") << 3 << QStringList{"daily"};
    QTest::newRow("send exchange log") << 4 << QStringList{"daily"};
    QTest::newRow("journal probe") << 5 << QStringList{};
    QTest::newRow("account file (packed)") << 6 << QStringList{"regedit.ini"};
}

void TestRecordWriter::filesOwnerOnlyFromCreation()
{
    QFETCH(int, writer);
    QFETCH(QStringList, files);
    const QString daily = QFileInfo(DailyLogFileName(QDateTime::currentDateTime())).fileName();
    files.replaceInStrings(QRegularExpression("^daily$"), daily);
    OwnerFileWatch watch(folder->path());
    QVERIFY(watch.ok());
    RecordSender.Kind = TSenderKind::SMS;
    switch (writer) {
    case 0:
        QVERIFY(BeginSendJournal("t", QStringList{"13900000001", "13900000002"}));
        QVERIFY(JournalReserve(2));
        QVERIFY(JournalBatchOut(0, 2));
        break;
    case 1: {
        TPersonalRecordRow row;
        row.Phone = "13900000001";
        row.Text = "您好";
        QVERIFY(BeginPersonalJournal({row}, {}));
        QVERIFY(JournalReserve(1));
        break;
    }
    case 2: QVERIFY(WriteUnconfirmedBatch({"13900000001"}, 1, "m", 1)); break;
    case 3: WriteDailyLog("13900000001|||您好"); break;
    case 4: WriteDailyLogPlain("13900000001|||您好"); break;
    case 5: QVERIFY(CanWriteSendJournal()); break;
    case 6: QVERIFY(WritePackedFile(folder->path("regedit.ini"), "[regedit]\r\nregeditPWD=pw\r\n", PackDefaultLevel, true)); break;
    }
    for (const QString &name : std::as_const(files))
        QVERIFY2(OwnerFileWatch::isOwnerOnly(folder->path(name)), qPrintable(name));
    // No mode of a file of the folder changed (the database's own files aside).
    const QStringList changed = watch.changed().filter(QRegularExpression("^(?!pravik\\.db)"));
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(',')));
    EndSendJournal();
}

// Recovery files an older program left readable by everyone are rewritten
// in place and narrowed to their owner.
void TestRecordWriter::olderRecoveryFilesNarrowed()
{
    for (const char *name : {"ErrMobile.txt", "ErrMobileCount.txt"}) {
        folder->write(name, "13900000009,13900000008,13900000007\r\n");
        QVERIFY(QFile::setPermissions(folder->path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
    }
    QVERIFY(WriteUnconfirmedBatch({"13900000001"}, 1, "m", 1));
    QCOMPARE(fileLines(*folder, "ErrMobile.txt"), QString("13900000001\r\n"));
    QCOMPARE(fileLines(*folder, "ErrMobileCount.txt"), QString("1,m\r\n1\r\n"));
    for (const char *name : {"ErrMobile.txt", "ErrMobileCount.txt"})
        QVERIFY2(OwnerFileWatch::isOwnerOnly(folder->path(name)), name);
}

void TestRecordWriter::markSentSuccessful_data()
{
    QTest::addColumn<int>("sentCount");
    QTest::addColumn<int>("success");
    QTest::addColumn<QString>("alterable");
    QTest::newRow("all delivered") << 3 << 1 << "";
    QTest::newRow("some failed") << 1 << 1 << "1";
    QTest::newRow("all failed") << 0 << 0 << "1";
}

void TestRecordWriter::markSentSuccessful()
{
    QFETCH(int, sentCount);
    QFETCH(int, success);
    QFETCH(QString, alterable);
    fillRecipients(3);
    CurrentSmsRecord.RecordState = 1;
    RecordSender.Kind = TSenderKind::SMS;
    SaveSmsRecord(sentCount, false, "part", true);
    // Stored with its marks: a stop before the marking after the send
    // leaves none unset, and the marking has nothing left to do.
    compareColumns(recordRow(LastSavedRecordId), {{"ISsuccess", success}, {"Alterable", alterable}});
    MarkSentSuccessful();
    compareColumns(recordRow(LastSavedRecordId), {{"ISsuccess", success}, {"Alterable", alterable}});
}

void TestRecordWriter::partCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("signedContent");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<int>("parts");
    const QString zh = QString(QChar(0x4e2d));
    QTest::newRow("140 single-byte, signed, S=4") << QString(140, 'a') << true << "ab" << 2;
    QTest::newRow("136 single-byte, signed, S=4") << QString(136, 'a') << true << "ab" << 1;
    QTest::newRow("140 single-byte, unsigned") << QString(140, 'a') << false << "ab" << 1;
    QTest::newRow("141 single-byte, unsigned") << QString(141, 'a') << false << "ab" << 2;
    QTest::newRow("single-byte text, double-byte signature") << QString(70, 'a') << true << zh + zh << 2;
    QTest::newRow("70 double-byte, unsigned") << zh.repeated(70) << false << "ab" << 1;
    QTest::newRow("71 double-byte, unsigned") << zh.repeated(71) << false << "ab" << 2;
    QTest::newRow("66 double-byte, signed") << zh.repeated(66) << true << "ab" << 1;
    QTest::newRow("67 double-byte, signed") << zh.repeated(67) << true << "ab" << 2;
}

void TestRecordWriter::partCount()
{
    QFETCH(QString, text);
    QFETCH(bool, signedContent);
    QFETCH(QString, signature);
    QFETCH(int, parts);
    CompanySignature = signature;
    QCOMPARE(SmsPartCount(text, signedContent), parts);
    SignatureMode = false;
    QCOMPARE(SmsPartCount(text, signedContent), SmsPartCount(text, false));
}

// 100,000 recipients in one save, against a bare insert of the same rows in
// one transaction on the same connection.
void TestRecordWriter::largeSendInOneTransaction()
{
    const int n = 100000;
    fillRecipients(n);
    CurrentSmsRecord.RecordState = 1;
    RecordSender.Kind = TSenderKind::SMS;
    QHash<QString, QString> failed{{"13900050000", "0"}};

    QElapsedTimer clock;
    clock.start();
    SaveSmsRecord(n, false, "part", true, &failed);
    const qint64 writer = clock.nsecsElapsed();
    QCOMPARE(folder->takeMessages(), QStringList());
    const int id = LastSavedRecordId;
    QCOMPARE(count(QString("SELECT COUNT(*) FROM tSMSListsChild WHERE smsId = %1").arg(id)), n);
    QCOMPARE(count(QString("SELECT COUNT(*) FROM tSMSListsChild WHERE smsId = %1 AND errorCode = '0'").arg(id)), 1);
    QCOMPARE(recordRow(id).value("SMSErrCount").toInt(), 1);

    // The same rows inserted bare: read first (timed apart), then one
    // statement on the raw handle in one transaction.
    struct Row {
        QByteArray phone, name;
        qint64 contactId;
    };
    std::vector<Row> rows;
    clock.restart();
    QSqlQuery read(db());
    read.setForwardOnly(true);
    QVERIFY(read.exec("SELECT phone, contactname, contactid FROM tempMobileAll ORDER BY rowid"));
    while (read.next())
        rows.push_back({read.value(0).toString().toUtf8(), read.value(1).toString().toUtf8(), read.value(2).toLongLong()});
    read.finish();
    const qint64 reading = clock.nsecsElapsed();

    sqlite3 *handle = *static_cast<sqlite3 *const *>(db().driver()->handle().data());
    const QByteArray time = CurrentSmsRecord.SendTime.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    clock.restart();
    QCOMPARE(sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    QCOMPARE(sqlite3_prepare_v2(handle, "INSERT INTO tSMSListsChild (smsId, contactId, contactName, phone, errorCode, dSendTime) "
                                        "VALUES (?, ?, ?, ?, ?, ?)", -1, &stmt, nullptr), SQLITE_OK);
    int done = 0;
    for (const Row &row : rows) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, id + 1);
        sqlite3_bind_int64(stmt, 2, row.contactId);
        sqlite3_bind_text(stmt, 3, row.name.constData(), int(row.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 4, row.phone.constData(), int(row.phone.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 5, "", 0, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 6, time.constData(), int(time.size()), SQLITE_TRANSIENT);
        done += sqlite3_step(stmt) == SQLITE_DONE;
    }
    sqlite3_finalize(stmt);
    const int committed = sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
    const qint64 bare = clock.nsecsElapsed();
    QCOMPARE(done, n);
    QCOMPARE(committed, SQLITE_OK);

    const double ratio = double(writer) / double(bare);
    qInfo("record writer %.1f ms; bare insert %.1f ms (ratio %.2f); bare read + insert %.1f ms (ratio %.2f)",
          writer / 1e6, bare / 1e6, ratio, (reading + bare) / 1e6, double(writer) / double(reading + bare));
    // A loose bound: a save that went row by row outside one transaction
    // would be far beyond it.
    QVERIFY2(ratio < 5.0, qPrintable(QString::number(ratio)));
}

QTEST_MAIN(TestRecordWriter)
#include "tst_recordwriter.moc"
