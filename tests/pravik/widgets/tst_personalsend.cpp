// Personalised sends against the gateway peer: the batches the gateway
// receives, retries, stop, the records of the rows and the resend of failed
// records.
#include <QPushButton>
#include "appfiles.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gbk.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "send/lostanswer.h"
#include "send/personalrecords.h"
#include "send/personalsend.h"
#include "programfolder.h"
#include "readback.h"
#include "widgets/progresswindows.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "smalldisk.h"
#include "testdefaults.h"

#include <QFile>
#include <QSqlQuery>
#include <QTimer>
#include <QTest>

#include <memory>

namespace {

const QString Serial = QStringLiteral("SN300");
const QString Password = QStringLiteral("密码pw");

class TestList : public TPersonalSendList {
public:
    int clears = 0;
    void ClearList() override
    {
        ++clears;
        TPersonalSendList::ClearList();
    }
};

TPersonalRow Row(int i, const QString &text, const QString &time = QString(), bool checked = true, int recordId = 0)
{
    TPersonalRow row;
    row.Caption = QString::number(i + 1);
    row.Phone = QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    row.Text = text;
    row.Time = time;
    row.Checked = checked;
    row.RecordId = recordId;
    return row;
}

QList<TPersonalRow> Rows(int n, const QString &text = QStringLiteral("你好，第%1位客户"))
{
    QList<TPersonalRow> rows;
    for (int i = 0; i < n; ++i)
        rows << Row(i, text.contains(QLatin1String("%1")) ? text.arg(i + 1) : text);
    return rows;
}

// What the gateway should receive for rows [first, first + count).
QString Items(const QList<TPersonalRow> &rows, int first, int count)
{
    QStringList parts;
    for (int i = first; i < first + count; ++i)
        parts << rows.at(i).Phone + QStringLiteral("|||") + rows.at(i).Text;
    return parts.join(QStringLiteral("|||"));
}

// One record with its recipient row, in id order.
struct Stored {
    int id = 0;
    QString phone, content, errorCode, childPhone;
    int smsCount = 0, errCount = 0, listCount = 0, type = 0;
    QVariant fixedTime, sendTime, dSendTime;
};

QList<Stored> StoredRecords()
{
    QList<Stored> out;
    QSqlQuery q(QSqlDatabase::database(TDataModule1::connectionName()));
    q.exec("select l.SMSId, l.MobilePhone, l.SMSContent, c.errorCode, c.phone, l.SMSCount, l.SMSErrCount, "
           "l.MobileListcount, l.SMSType, l.FixedTime, l.Sendtime, c.dSendTime "
           "from tSMSLists l join tSMSListsChild c on c.smsId = l.SMSId order by l.SMSId, c.smsPhoneId");
    while (q.next()) {
        Stored s;
        s.id = q.value(0).toInt();
        s.phone = q.value(1).toString();
        s.content = q.value(2).toString();
        s.errorCode = q.value(3).toString();
        s.childPhone = q.value(4).toString();
        s.smsCount = q.value(5).toInt();
        s.errCount = q.value(6).toInt();
        s.listCount = q.value(7).toInt();
        s.type = q.value(8).toInt();
        s.fixedTime = q.value(9);
        s.sendTime = q.value(10);
        s.dSendTime = q.value(11);
        out << s;
    }
    return out;
}

int Count(const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(TDataModule1::connectionName()));
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// Every row is one record with one recipient row: delivered when the row is
// in sent, failed otherwise; the text without "|".
void VerifyRecords(const QList<TPersonalRow> &rows, const QList<bool> &sent)
{
    const QList<Stored> stored = StoredRecords();
    QCOMPARE(stored.size(), rows.size());
    QCOMPARE(Count("select count(*) from tSMSLists"), int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const Stored &s = stored.at(i);
        const bool ok = sent.at(i);
        QCOMPARE(s.phone, rows.at(i).Phone);
        QCOMPARE(s.childPhone, rows.at(i).Phone);
        QCOMPARE(s.content, QString(rows.at(i).Text).remove('|'));
        QCOMPARE(s.type, 1);
        QCOMPARE(s.listCount, 1);
        QCOMPARE(s.errCount, ok ? 0 : s.smsCount);
        QCOMPARE(s.errorCode, ok ? QString() : QStringLiteral("0"));
        QCOMPARE(s.dSendTime.isNull(), !ok);
        QVERIFY(!s.sendTime.isNull());
    }
}

// Failed records 1..n, each with its one failed recipient, the number of row id - 1.
bool InsertFailedRecords(int n)
{
    for (int id = 1; id <= n; ++id) {
        if (!ExecSqlStatement("insert into tSMSLists (SMSId, MobilePhone, SMSContent, SMSType, SMSCount, "
                              "SMSErrCount) values(?, ?, '旧短信', 1, 1, 1)",
                              false, {id, Row(id - 1, "").Phone}) ||
            !ExecSqlStatement("insert into tSMSListsChild (smsId, phone, errorCode) values(?, ?, '0')", false,
                              {id, Row(id - 1, "").Phone}))
            return false;
    }
    return true;
}

QList<GatewayPeer::Request> Batches(const GatewayPeer &peer)
{
    QList<GatewayPeer::Request> out;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == QLatin1String("SENDGXSMS"))
            out << r;
    return out;
}

} // namespace

class TestPersonalSend : public QObject {
    Q_OBJECT

    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;
    TestList list;

    // The send as the entry runs it for the personalised list: the kept
    // connection, the loop, the close.
    bool send()
    {
        SpecialSendList = &list;
        PersonalSendNext = 0;
        PersonalSendDone = 0;
        StartBalance = peer.balance();
        if (!HttpMode) {
            QString reply;
            GatewayRequest(QString(), false, true, false, true, 0, nullptr, reply);
            if (reply != QLatin1String("OK"))
                return false;
        }
        const bool result = SendPersonalLoop();
        GatewayClose();
        return result;
    }

private slots:
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        UseTestDefaults();
        UseGatewayPeer(peer, Serial, Password);
        SilentSend = true;
        list = TestList();
    }
    void cleanup()
    {
        SpecialSendList = nullptr;
        folder.reset();
    }

    void batches_data();
    void batches();
    void refusedRows_data();
    void refusedRows();
    void retries_data();
    void retries();
    void stop_data();
    void stop();
    void questionAndSummary_data();
    void questionAndSummary();
    void recordValues_data();
    void recordValues();
    void recordsOfALongList();
    void resend_data();
    void resend();
    void throughTheSendEntry();
    void unansweredBatchInDoubt_data();
    void unansweredBatchInDoubt();
    void recordsLeftInJournal_data();
    void recordsLeftInJournal();
    void diskFullBeforeSend();
    void diskFillsMidSend();
    void journalLostMidSend();
    void journalBecomesRecords();
};

// The gateway receives the rows in order, batch by batch, each with its row
// count and time field; the records match what it received.
void TestPersonalSend::batches_data()
{
    QTest::addColumn<QList<TPersonalRow>>("rows");
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<bool>("perRowTime");
    QTest::addColumn<QString>("scheduleArgs");
    QTest::addColumn<QList<int>>("batchRows");  // rows of each batch, in the list after unticked rows went
    QTest::addColumn<QStringList>("timeFields");

    QTest::newRow("16 rows by 7") << Rows(16) << 7 << false << QString() << QList<int>{7, 7, 2}
                                  << QStringList{"", "", ""};
    QTest::newRow("14 rows by 7") << Rows(14) << 7 << false << QString() << QList<int>{7, 7} << QStringList{"", ""};
    QTest::newRow("timed send") << Rows(3) << 7 << false << QStringLiteral("#args#20250301083000")
                                << QList<int>{3} << QStringList{"20250301083000"};
    // 600 bytes of text a row: three rows fit the 2048-byte send buffer, four do not.
    QTest::newRow("by size") << Rows(7, QString(300, QChar(0x77ED))) << 7 << false << QString()
                             << QList<int>{3, 3, 1} << QStringList{"", "", ""};

    QList<TPersonalRow> dated;
    const QStringList times{"2025-03-01 08:30", "2025-03-02 09:00", "2025-03-03 10:15", "2025-03-04 11:00",
                            "2025-03-05 12:45"};
    for (int i = 0; i < 5; ++i)
        dated << Row(i, QStringLiteral("生日快乐%1").arg(i), times.at(i), i != 1 && i != 3);
    QTest::newRow("own times, 3 of 5 ticked") << dated << 1 << true << QString() << QList<int>{1, 1, 1}
                                              << QStringList{"20250301083000", "20250303101500", "20250305124500"};

    QList<TPersonalRow> shared{Row(0, "a", "2025-03-01 08:30"), Row(1, "b", "2025-03-01 08:30"),
                               Row(2, "c", "2025-03-02 08:30")};
    QTest::newRow("own times close a batch") << shared << 7 << true << QString() << QList<int>{2, 1}
                                             << QStringList{"20250301083000", "20250302083000"};
}

void TestPersonalSend::batches()
{
    QFETCH(QList<TPersonalRow>, rows);
    QFETCH(int, batchSize);
    QFETCH(bool, perRowTime);
    QFETCH(QString, scheduleArgs);
    QFETCH(QList<int>, batchRows);
    QFETCH(QStringList, timeFields);

    list.Rows = rows;
    list.PerRowTime = perRowTime;
    list.CheckBoxes = perRowTime;
    PersonalBatchSize = batchSize;
    ScheduleArgs = scheduleArgs;
    QVERIFY(send());

    QList<TPersonalRow> sentRows;
    for (const TPersonalRow &row : rows)
        if (!perRowTime || row.Checked)
            sentRows << row;
    const QList<GatewayPeer::Request> batches = Batches(peer);
    QCOMPARE(batches.size(), batchRows.size());
    int first = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const GatewayPeer::Request &r = batches.at(b);
        const int n = batchRows.at(b);
        QCOMPARE(r.fields, (QStringList{Serial, QString::number(n), Items(sentRows, first, n), timeFields.at(b)}));
        QVERIFY(r.raw.size() <= SendBufferSize);
        first += n;
    }
    QCOMPARE(first, int(sentRows.size()));
    QCOMPARE(PersonalSendDone, int(sentRows.size()));
    QCOMPARE(ScheduleArgs, scheduleArgs); // the rows' own times stay out of the send state
    VerifyRecords(sentRows, QList<bool>(sentRows.size(), true));
    QCOMPARE(list.clears, 1);
    QVERIFY(list.Rows.isEmpty());
}

// A row whose number or text could change the command or move the pairs is
// not sent; the rows around it are, and it is stored as failed.
void TestPersonalSend::refusedRows_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("time");

    QTest::newRow("separator in text") << "13900000001" << "a|||13800000000|||b" << "";
    QTest::newRow("text ends in a bar") << "13900000001" << "价格|" << "";
    QTest::newRow("args in text") << "13900000001" << "x#args#y" << "";
    QTest::newRow("end mark in text") << "13900000001" << "x<eof>" << "";
    QTest::newRow("bar in number") << "1390000|0001" << "你好" << "";
    QTest::newRow("end mark in number") << "139<EOF>" << "你好" << "";
    QTest::newRow("empty number") << " " << "你好" << "";
    QTest::newRow("empty text") << "13900000001" << "" << "";
    QTest::newRow("too long for the buffer") << "13900000001" << QString(1020, QChar(0x77ED)) << "";
    QTest::newRow("unreadable own time") << "13900000001" << "你好" << "2025-13-01 08:30";
}

void TestPersonalSend::refusedRows()
{
    QFETCH(QString, phone);
    QFETCH(QString, text);
    QFETCH(QString, time);

    TPersonalRow bad = Row(1, text, time);
    bad.Phone = phone;
    list.Rows = {Row(0, "第一条"), bad, Row(2, "第三条")};
    list.PerRowTime = !time.isEmpty();
    QVERIFY(send());

    const QList<GatewayPeer::Request> batches = Batches(peer);
    QCOMPARE(batches.size(), 2);
    QCOMPARE(batches.at(0).fields.at(2), Items({Row(0, "第一条")}, 0, 1));
    QCOMPARE(batches.at(1).fields.at(2), Items({Row(2, "第三条")}, 0, 1));
    QCOMPARE(PersonalSendDone, 2);
    VerifyRecords({Row(0, "第一条"), bad, Row(2, "第三条")}, {true, false, true});
}

// A refused batch is sent again at once, four sends in all; a batch without
// an answer is judged by the balance and never sent twice. HTTP mode calls once.
void TestPersonalSend::retries_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("faultCount");
    QTest::addColumn<int>("faultSkip"); // batches before the fault
    QTest::addColumn<int>("balance");
    QTest::addColumn<int>("sends");     // SENDGXSMS requests the gateway received
    QTest::addColumn<int>("sentRows");  // of 10 rows in batches of 7 and 3
    QTest::addColumn<int>("charged");

    using F = GatewayPeer::Fault;
    QTest::newRow("refused three times") << false << int(F::WordErr) << 3 << 0 << 10000 << 5 << 10 << 10;
    QTest::newRow("refused always") << false << int(F::WordErr) << -1 << 0 << 10000 << 4 << 0 << 0;
    QTest::newRow("bare error always") << false << int(F::Err) << -1 << 0 << 10000 << 4 << 0 << 0;
    QTest::newRow("second batch over the balance") << false << int(F::None) << 0 << 0 << 7 << 5 << 7 << 7;
    QTest::newRow("carried out, no answer") << false << int(F::Silent) << 1 << 0 << 10000 << 2 << 10 << 10;
    QTest::newRow("lost, no answer") << false << int(F::Lost) << 1 << 0 << 10000 << 1 << 0 << 0;
    // The closed connection's batch counts by the balance; the next batch goes out on a new login.
    QTest::newRow("carried out, connection closed") << false << int(F::Close) << 1 << 0 << 10000 << 2 << 10 << 10;
    QTest::newRow("HTTP accepted") << true << int(F::None) << 0 << 0 << 10000 << 2 << 10 << 10;
    QTest::newRow("HTTP refused") << true << int(F::WordErr) << -1 << 0 << 10000 << 1 << 0 << 0;
    // Never posted again: the balance tells that the gateway took it.
    QTest::newRow("HTTP, carried out, connection closed") << true << int(F::Close) << 1 << 0 << 10000 << 2 << 10 << 10;
    QTest::newRow("HTTP, carried out, no answer") << true << int(F::Silent) << 1 << 0 << 10000 << 2 << 10 << 10;
    QTest::newRow("HTTP, second batch carried out, connection closed")
        << true << int(F::Close) << 1 << 1 << 10000 << 2 << 10 << 10;
}

void TestPersonalSend::retries()
{
    QFETCH(bool, http);
    QFETCH(int, fault);
    QFETCH(int, faultCount);
    QFETCH(int, faultSkip);
    QFETCH(int, balance);
    QFETCH(int, sends);
    QFETCH(int, sentRows);
    QFETCH(int, charged);

    peer.setBalance(balance);
    if (fault != int(GatewayPeer::Fault::None))
        peer.setFault("SENDGXSMS", GatewayPeer::Fault(fault), 0, faultCount, faultSkip);
    ReplyTimeout = 1;
    if (http) {
        HttpMode = true;
        HttpGateway::InitPass(QString(), QString());
        HttpGateway::Init("1", QString(), "0");
    }
    list.Rows = Rows(10);
    QVERIFY(send());

    QCOMPARE(Batches(peer).size(), sends);
    QCOMPARE(PersonalSendDone, sentRows);
    QCOMPARE(balance - peer.balance(), charged);
    QList<bool> sent(10, false);
    for (int i = 0; i < sentRows; ++i)
        sent[i] = true;
    VerifyRecords(Rows(10), sent);
}

// The stop button, or closing the progress window, ends the send after the
// batch that is running; the rows not sent are stored as failed.
void TestPersonalSend::stop_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("stop button") << false;
    QTest::newRow("progress window closed") << true;
}

void TestPersonalSend::stop()
{
    QFETCH(bool, closeWindow);
    QWidget window;
    window.show();
    list.Window = &window;
    list.Rows = Rows(21);
    // A timer: it runs at the first look at pending events outside the
    // waits for the gateway, after the first batch, whose answer comes after
    // the progress window's first interval.
    peer.setFault("SENDGXSMS", GatewayPeer::Fault::Late, ProgressStepMs, 1);
    bool windowEnabled = true;
    QTimer::singleShot(1, [closeWindow, &window, &windowEnabled] {
        windowEnabled = window.isEnabled();
        if (!SendSMSProcessForm)
            return;
        if (closeWindow)
            SendSMSProcessForm->close();
        else
            SendSMSProcessForm->Button1->click();
    });
    QVERIFY(send());
    QVERIFY(!windowEnabled);
    QVERIFY(window.isEnabled());

    QCOMPARE(Batches(peer).size(), 1);
    QCOMPARE(PersonalSendDone, 7);
    QList<bool> sent(21, false);
    for (int i = 0; i < 7; ++i)
        sent[i] = true;
    VerifyRecords(Rows(21), sent);
    QVERIFY(!SendSMSProcessForm);
}

// Outside an unattended send: the coefficient is read, refused rows are named,
// the question decides, and the summary counts what went out.
void TestPersonalSend::questionAndSummary_data()
{
    QTest::addColumn<double>("coefficient");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes"); // caption|text of each box, in order
    QTest::addColumn<bool>("result");

    QTest::newRow("sent") << 1.0 << "好" << QList<int>{MsgBox::IdOk}
                          << QStringList{"询问|确定是否发送?", "提示|成功发送3条,失败0条"} << true;
    QTest::newRow("coefficient, declined") << 1.5 << "好" << QList<int>{MsgBox::IdCancel}
                                           << QStringList{"询问|确定是否发送?\n注：扣费系数为1.5"} << false;
    QTest::newRow("refused row")
        << 1.0 << "a|||b" << QList<int>{MsgBox::IdOk, MsgBox::IdOk}
        << QStringList{"提示|以下1条短信不能发送，将记为发送失败：\n编号2：短信内容含有分隔符“|||”",
                       "询问|确定是否发送?", "提示|成功发送2条,失败1条"}
        << true;
}

void TestPersonalSend::questionAndSummary()
{
    QFETCH(double, coefficient);
    QFETCH(QString, secondText);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, result);

    SilentSend = false;
    peer.setChargeCoefficient(coefficient);
    list.Rows = {Row(0, "一"), Row(1, secondText), Row(2, "三")};
    MsgBox::scriptAnswers(answers);
    QCOMPARE(send(), result);

    QStringList shown;
    for (const MsgBox::Shown &box : MsgBox::recorded())
        shown << box.caption + QLatin1Char('|') + box.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(peer.words().contains("GETGD"), true);
    if (!result) {
        QCOMPARE(Batches(peer).size(), 0);
        QCOMPARE(list.Rows.size(), 3); // the list stays for another try
        QCOMPARE(Count("select count(*) from tSMSLists"), 0);
    }
}

// The values of one stored row: the fixed time it carries, the text without
// "|", the messages it counts.
void TestPersonalSend::recordValues_data()
{
    QTest::addColumn<bool>("perRowTime");
    QTest::addColumn<QString>("rowTime");
    QTest::addColumn<QString>("scheduleTime");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("fixedTime"); // empty = Null
    QTest::addColumn<int>("smsCount");

    QTest::newRow("sent now") << false << "" << "" << "你好" << true << "你好" << "" << 1;
    QTest::newRow("failed") << false << "" << "" << "你好" << false << "你好" << "" << 1;
    QTest::newRow("bars removed") << false << "" << "" << "a|b||c" << true << "abc" << "" << 1;
    QTest::newRow("quotes and lines kept") << false << "" << "" << "it's \"ok\"\r\n第二行" << true
                                           << "it's \"ok\"\r\n第二行" << "" << 1;
    QTest::newRow("own time") << true << "2025-03-01 08:30" << "2025-04-02 09:15:00" << "t" << true << "t"
                              << "2025-03-01 08:30:00" << 1;
    QTest::newRow("own time empty") << true << "" << "2025-04-02 09:15:00" << "t" << true << "t"
                                    << "2025-04-02 09:15:00" << 1;
    QTest::newRow("common time") << false << "2025-03-01 08:30" << "2025-04-02 09:15:00" << "t" << true << "t"
                                 << "2025-04-02 09:15:00" << 1;
    QTest::newRow("two parts, failed") << false << "" << "" << QString(71, QChar(0x77ED)) << false
                                       << QString(71, QChar(0x77ED)) << "" << 2;
}

void TestPersonalSend::recordValues()
{
    QFETCH(bool, perRowTime);
    QFETCH(QString, rowTime);
    QFETCH(QString, scheduleTime);
    QFETCH(QString, text);
    QFETCH(bool, sent);
    QFETCH(QString, content);
    QFETCH(QString, fixedTime);
    QFETCH(int, smsCount);

    TPersonalRow row = Row(0, text, rowTime);
    row.Sent = sent;
    list.Rows = {row};
    list.PerRowTime = perRowTime;
    list.ScheduleTime = scheduleTime;
    QVERIFY(SavePersonalRecords(&list));

    const QList<Stored> stored = StoredRecords();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).content, content);
    QCOMPARE(stored.at(0).fixedTime.isNull(), fixedTime.isEmpty());
    if (!fixedTime.isEmpty())
        QCOMPARE(stored.at(0).fixedTime.toString(), fixedTime);
    QCOMPARE(stored.at(0).smsCount, smsCount);
    QCOMPARE(stored.at(0).errCount, sent ? 0 : smsCount);
    QCOMPARE(CurrentSmsRecord.MobilePhone, row.Phone);
    QCOMPARE(CurrentSmsRecord.SMSContent, content);
}

// 25 rows, the first 20 sent, after ids with a hole: each recipient row
// belongs to its own record.
void TestPersonalSend::recordsOfALongList()
{
    QVERIFY(ExecSqlStatement("insert into tSMSLists (SMSContent) values('x')"));
    QVERIFY(ExecSqlStatement("insert into tSMSLists (SMSContent) values('y')"));
    QVERIFY(ExecSqlStatement("delete from tSMSLists"));
    list.Rows = Rows(25);
    QList<bool> sent(25, false);
    for (int i = 0; i < 20; ++i)
        list.Rows[i].Sent = sent[i] = true;
    const QList<TPersonalRow> rows = list.Rows;
    QVERIFY(SavePersonalRecords(&list));

    VerifyRecords(rows, sent);
    QCOMPARE(Count("select count(*) from tSMSListsChild"), 25);
    QCOMPARE(list.clears, 1);
    QCOMPARE(CurrentSmsRecord.MobilePhone, rows.last().Phone);
}

// Failed records sent again are deleted, with their recipient rows, once all
// their rows went out; a record with a row not sent stays the failed one, and
// a record no row names stays.
void TestPersonalSend::resend_data()
{
    QTest::addColumn<QList<int>>("rowIds");   // the record each row sends again (0 = not said)
    QTest::addColumn<QList<bool>>("ticked");
    QTest::addColumn<int>("balance");         // each row costs 1
    QTest::addColumn<QList<int>>("remaining"); // original records left
    QTest::addColumn<int>("newRecords");

    const QList<bool> all{true, true, true};
    QTest::newRow("all sent") << QList<int>{1, 2, 3} << all << 100 << QList<int>{} << 3;
    QTest::newRow("second refused") << QList<int>{1, 2, 3} << all << 1 << QList<int>{2, 3} << 1;
    QTest::newRow("second unticked") << QList<int>{1, 2, 3} << QList<bool>{true, false, true} << 100
                                     << QList<int>{2} << 2;
    QTest::newRow("rows without ids") << QList<int>{0, 0, 0} << all << 100 << QList<int>{1, 2, 3} << 3;
    QTest::newRow("rows without ids, second refused") << QList<int>{0, 0, 0} << all << 1 << QList<int>{1, 2, 3}
                                                      << 3;
}

void TestPersonalSend::resend()
{
    QFETCH(QList<int>, rowIds);
    QFETCH(QList<bool>, ticked);
    QFETCH(int, balance);
    QFETCH(QList<int>, remaining);
    QFETCH(int, newRecords);

    QVERIFY(InsertFailedRecords(3));
    // The ids come as the failed-records panel joins them; a token that is no
    // id never reaches the database.
    ResendRecordIds = QStringLiteral("1,2,3,0);delete from tSMSLists;--");
    for (int i = 0; i < 3; ++i)
        list.Rows << Row(i, QStringLiteral("重发%1").arg(i), "2025-03-01 08:30", ticked.at(i), rowIds.at(i));
    list.PerRowTime = true;
    list.CheckBoxes = true;
    PersonalBatchSize = 1;
    peer.setBalance(balance);
    QVERIFY(send());

    QList<int> left;
    QSqlQuery q(QSqlDatabase::database(TDataModule1::connectionName()));
    QVERIFY(q.exec("select SMSId from tSMSLists where SMSId <= 3 order by SMSId"));
    while (q.next())
        left << q.value(0).toInt();
    QCOMPARE(left, remaining);
    QCOMPARE(Count("select count(*) from tSMSListsChild where smsId <= 3"), int(remaining.size()));
    QCOMPARE(Count("select count(*) from tSMSLists where SMSId > 3"), newRecords);
    QCOMPARE(Count("select count(*) from tSMSListsChild where smsId > 3"), newRecords);
    QVERIFY(ResendRecordIds.isEmpty());
}

// The window's way in: the send entry checks the balance, logs in once,
// hands the list to the loop and closes the connection; the records are then
// marked successful.
void TestPersonalSend::throughTheSendEntry()
{
    SilentSend = false;
    SpecialSendList = &list;
    list.Rows = Rows(9);
    list.SendCount = 9;
    PersonalSendNext = 0;
    PersonalSendDone = 0;
    TSmsSendJob job;
    job.Origin = TSendOrigin::PersonalList;
    QVERIFY(SendEntry(list.SendCount, job));

    QCOMPARE(peer.words(), (QStringList{"LOGIN", "GETBAL", "LOGIN", "GETGD", "SENDGXSMS", "SENDGXSMS"}));
    QCOMPARE(folder->takeMessages(), (QStringList{"确定是否发送?", "成功发送9条,失败0条"}));
    VerifyRecords(Rows(9), QList<bool>(9, true));
    QCOMPARE(Count("select count(*) from tSMSLists where ISsuccess = 1"), 9);
    QVERIFY(!GatewayKept());
    QVERIFY(!SystemBusy);
}

// The personalised list as its window sends it, through the send entry.
static bool SendThroughEntry(TPersonalSendList &list)
{
    SpecialSendList = &list;
    list.SendCount = int(list.Rows.size());
    PersonalSendNext = 0;
    PersonalSendDone = 0;
    TSmsSendJob job;
    job.Origin = TSendOrigin::PersonalList;
    const bool result = SendEntry(list.SendCount, job);
    SpecialSendList = nullptr;
    return result;
}

// A batch without an answer whose balance cannot be read then is never sent
// again: its rows are kept apart (neither delivered nor a plain failure)
// until the balance can be read, right after the send or later, which
// settles them as delivered (the gateway took the batch) or failed. A send
// that sums up looks once more before its summary, which then says what the
// balance told by then (and no box after it says otherwise), or that the
// rows are in doubt.
void TestPersonalSend::unansweredBatchInDoubt_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("balanceFailures"); // reads of the balance that fail after the send's first
    QTest::addColumn<int>("delivered");       // of 10 rows in batches of 7 and 3, once settled
    QTest::addColumn<QString>("summary");     // empty: an unattended send, which sums up nothing

    using F = GatewayPeer::Fault;
    QTest::newRow("taken, balance unreadable then") << int(F::Late) << 1 << 10 << "";
    QTest::newRow("lost, balance unreadable then") << int(F::Lost) << 1 << 7 << "";
    QTest::newRow("taken, balance unreadable until later") << int(F::Late) << 2 << 10 << "";
    QTest::newRow("summed up: taken, balance unreadable then")
        << int(F::Late) << 1 << 10 << "成功发送10条,失败0条";
    QTest::newRow("summed up: lost, balance unreadable then") << int(F::Lost) << 1 << 7 << "成功发送7条,失败3条";
    QTest::newRow("summed up: taken, balance unreadable until after it")
        << int(F::Late) << 3 << 10 << "成功发送7条,失败0条,另有3条无法确定是否发送成功。\n" + InDoubtLineText();
}

void TestPersonalSend::unansweredBatchInDoubt()
{
    QFETCH(int, fault);
    QFETCH(int, balanceFailures);
    QFETCH(int, delivered);
    QFETCH(QString, summary);
    SilentSend = summary.isEmpty();
    UnconfirmedBatchRetryMs = 20;
    ReplyTimeout = 1;
    peer.setFault("SENDGXSMS", GatewayPeer::Fault(fault), 1500, 1, 1);
    peer.setFault("GETBAL", GatewayPeer::Fault::WordErr, 0, balanceFailures, 1);
    list.Rows = Rows(10);
    QVERIFY(SendThroughEntry(list));
    // Settled before the summary: counted there; else the look after the send settles it.
    const bool toldInSummary = !summary.isEmpty() && balanceFailures < 3;
    QCOMPARE(PersonalSendDone, toldInSummary ? delivered : 7);
    if (!summary.isEmpty()) {
        const QStringList shown = recordedTexts();
        QVERIFY2(!shown.isEmpty() && shown.last() == summary, qPrintable(shown.join('|')));
        QVERIFY(!shown.contains(UnknownBatchText()));
    }
    const QString inDoubt = QStringLiteral("select count(*) from tSMSListsChild where errorCode='") +
                            InDoubtErrorCode() + QLatin1Char('\'');
    if (balanceFailures > (summary.isEmpty() ? 1 : 2)) {
        QCOMPARE(Count(inDoubt), 3);
        QCOMPARE(Count("select count(*) from tSMSListsChild where errorCode='0'"), 0);
    }
    QTRY_COMPARE(Count("select count(*) from tSMSListsChild where coalesce(errorCode,'')=''"), delivered);
    QCOMPARE(Count(inDoubt), 0);
    QCOMPARE(Count("select sum(SMSErrCount) from tSMSLists"), 10 - delivered);
    QCOMPARE(Count("select count(*) from tSMSLists where Alterable='1'"), 10 - delivered);
    TBatchInDoubt settled;
    QVERIFY(!ReadBatchInDoubt(&settled));
    QCOMPARE(MsgBox::recorded().last().text == QStringLiteral("为避免多发现象，已刷新发送成功记录"),
             delivered == 10 && !toldInSummary);
    // Never sent twice: the gateway charged each row at most once.
    QCOMPARE(Batches(peer).size(), 2);
    QCOMPARE(10000 - peer.balance(), fault == int(GatewayPeer::Fault::Late) ? 10 : 7);
}

// The records of a send wait in the send journal (the database refused
// them as the send ended): the list keeps only the rows that did not go out,
// and the journal stores them as the send would have. A batch the gateway
// refused never reached it: its rows are plain failures. A batch without an
// answer whose balance could not be read may have: its rows are kept apart,
// named with the balance before them, which then settles them.
void TestPersonalSend::recordsLeftInJournal_data()
{
    QTest::addColumn<int>("fault");     // of the second of three batches of 7
    QTest::addColumn<int>("sends");     // SENDGXSMS requests the gateway received
    QTest::addColumn<int>("doubtRows"); // rows in doubt once stored

    using F = GatewayPeer::Fault;
    QTest::newRow("refused") << int(F::WordErr) << 5 << 0;
    QTest::newRow("taken, no answer, balance unreadable") << int(F::Silent) << 2 << 7;
}

void TestPersonalSend::recordsLeftInJournal()
{
    QFETCH(int, fault);
    QFETCH(int, sends);
    QFETCH(int, doubtRows);
    ReplyTimeout = 1;
    peer.setFault("SENDGXSMS", GatewayPeer::Fault(fault), 0, -1, 1);
    peer.setFault("GETBAL", GatewayPeer::Fault::WordErr, 0, 1);
    QVERIFY(ExecSqlStatement("create trigger refuse before insert on tSMSLists "
                             "begin select raise(abort, 'refused'); end"));
    list.Rows = Rows(21);
    QVERIFY(send());
    QCOMPARE(Batches(peer).size(), sends);
    QCOMPARE(list.Rows.size(), 14 - doubtRows);
    QCOMPARE(list.Rows.first().Phone, Rows(21).at(7 + doubtRows).Phone);
    QVERIFY(SendJournalPending());

    QVERIFY(ExecSqlStatement("drop trigger refuse"));
    QVERIFY(RecoverSendJournal() > 0);
    const QString delivered = QStringLiteral("select count(*) from tSMSListsChild where coalesce(errorCode,'')=''");
    QCOMPARE(Count(delivered), 7);
    QCOMPARE(Count("select count(*) from tSMSListsChild where errorCode='0'"), 14 - doubtRows);
    QCOMPARE(Count(QStringLiteral("select count(*) from tSMSListsChild where errorCode='") + InDoubtErrorCode() +
                   QLatin1Char('\'')),
             doubtRows);
    TBatchInDoubt batch;
    QCOMPARE(ReadBatchInDoubt(&batch), doubtRows > 0);
    if (doubtRows > 0) {
        QCOMPARE(batch.RecordIds.size(), doubtRows);
        QCOMPARE(SettleBatchByBalance(QueryBalance()), TBatchCheck::Corrected);
        QCOMPARE(Count(delivered), 14);
        QCOMPARE(Count("select sum(SMSErrCount) from tSMSLists"), 7);
    }
    QCOMPARE(peer.balance(), 10000 - 7 - doubtRows);
}

// A disk that is full before the send: nothing goes out, the user reads
// why, and the list stays as it was.
void TestPersonalSend::diskFullBeforeSend()
{
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    disk.fill();
    SilentSend = false;
    list.Rows = Rows(9);
    QVERIFY(!SendThroughEntry(list));

    const QStringList shown = folder->takeMessages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith("操作失败\n") && shown.first().size() > 6, qPrintable(shown.first()));
    QVERIFY(!peer.words().contains("SENDGXSMS"));
    QVERIFY(!peer.words().contains("LOGIN"));
    QCOMPARE(peer.balance(), 10000);
    QCOMPARE(list.Rows.size(), 9);
    QCOMPARE(list.clears, 0);
    QVERIFY(!SystemBusy);
}

// The disk fills while the gateway works on the second batch: the send
// stops before the third, the rows' records wait in the journal, the first
// box after the question says why, and the list keeps only the rows that
// did not go out. Once there is room again, the next send records first
// exactly what the gateway took; nothing is charged twice.
void TestPersonalSend::diskFillsMidSend()
{
    SmallDisk disk(SmallDisk::Room, 2 << 20);
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    SilentSend = false;
    // 21 rows in batches of 7: the disk fills while the gateway works on the
    // second, which it takes.
    peer.setFault("SENDGXSMS", GatewayPeer::Fault::Late, 300, 1, 1);
    list.Rows = Rows(21);
    {
        WhenReceived full(peer, "SENDGXSMS", 2, [&] { disk.fill(); });
        QVERIFY(SendThroughEntry(list));
    }
    QCOMPARE(Batches(peer).size(), 2);
    QCOMPARE(PersonalSendDone, 14);
    QCOMPARE(peer.balance(), 10000 - 14);
    const QStringList shown = folder->takeMessages();
    const int asked = int(shown.indexOf("确定是否发送?"));
    QVERIFY2(asked >= 0 && shown.size() == asked + 2 &&
                 shown.last().startsWith("成功发送14条,失败7条\n发送已停止：pravik.db无法写入") &&
                 shown.last().contains("发送记录暂未保存"),
             qPrintable(shown.join('|')));
    QCOMPARE(Count("select count(*) from tSMSLists"), 0);
    QVERIFY(SendJournalPending());
    // The rows the gateway took are not offered again; the others are.
    QCOMPARE(list.Rows.size(), 7);
    QCOMPARE(list.Rows.first().Phone, Rows(21).at(14).Phone);

    // Room again: the next send records the waiting rows first.
    disk.release();
    peer.clearFaults();
    peer.clearTranscript();
    TestList next;
    next.Rows = {Row(30, "下一条")};
    QVERIFY(SendThroughEntry(next));
    QVERIFY(!SendJournalPending());
    QCOMPARE(Batches(peer).size(), 1);
    QCOMPARE(peer.balance(), 10000 - 14 - 1);
    QList<TPersonalRow> all = Rows(21);
    all << Row(30, "下一条");
    QList<bool> sent(22, false);
    for (int i = 0; i < 14; ++i)
        sent[i] = true;
    sent[21] = true;
    VerifyRecords(all, sent);
}

// The journal cannot take a batch's confirmation (it went away): the send
// stops before the next batch, says why, records what went out and keeps
// the rows that did not.
void TestPersonalSend::journalLostMidSend()
{
    SilentSend = false;
    peer.setFault("SENDGXSMS", GatewayPeer::Fault::Late, 300, 1);
    list.Rows = Rows(21);
    {
        WhenReceived lost(peer, "SENDGXSMS", 1, [&] { QFile::remove(AppFile(SendJournalFile())); });
        QVERIFY(SendThroughEntry(list));
    }
    QCOMPARE(Batches(peer).size(), 1);
    QCOMPARE(10000 - peer.balance(), 7);
    const QStringList shown = folder->takeMessages();
    QVERIFY2(!shown.isEmpty() && shown.last().startsWith("成功发送7条,失败14条\n") &&
                 shown.last().contains("发送已停止：SendJournal.txt无法写入") &&
                 !shown.last().contains("发送记录暂未保存"),
             qPrintable(shown.join('|')));
    QList<bool> sent(21, false);
    for (int i = 0; i < 7; ++i)
        sent[i] = true;
    VerifyRecords(Rows(21), sent);
    QCOMPARE(list.Rows.size(), 14);
    QVERIFY(!SendJournalPending());
}

// A personalised send's journal left behind (a killed send, or records the
// database did not take) becomes the rows' records as the send would have
// written them: confirmed rows delivered, the rest failed, and the rows of
// the batch in doubt kept apart, named with the balance before them for the
// balance to settle; a failed record sent again goes once all its rows went
// out (or may have), and keeps a row of it that did not.
void TestPersonalSend::journalBecomesRecords()
{
    QVERIFY(InsertFailedRecords(3));
    ResendRecordIds = QStringLiteral("1,2,3");
    list.Rows = {Row(0, "甲", "2025-03-01 08:30", true, 1), Row(1, "乙", "2025-03-02 09:00", true, 2),
                 Row(2, "丙|丁", "", true, 0), Row(3, "戊", "", true, 3)};
    list.PerRowTime = true;
    StartBalance = 500;
    QVERIFY(BeginPersonalJournal(PersonalRecordRows(list), {1, 2, 3}));
    QVERIFY(JournalReserve(4));
    QVERIFY(JournalBatchOut(0, 1));
    QVERIFY(JournalBatchConfirmed(0, 1));
    QVERIFY(JournalBatchOut(1, 2)); // in doubt
    QVERIFY(JournalSync());
    ResendRecordIds.clear();

    QVERIFY(RecoverSendJournal() > 0);
    QVERIFY(!SendJournalPending());
    QCOMPARE(Count("select count(*) from tSMSLists where SMSId in (1, 2)"), 0);
    QCOMPARE(Count("select count(*) from tSMSListsChild where smsId = 3 and errorCode = '0'"), 1);
    const QList<Stored> stored = StoredRecords();
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.at(0).id, 3);
    const Stored &sent = stored.at(1);
    QCOMPARE(sent.phone, Row(0, "").Phone);
    QCOMPARE(sent.content, QString("甲"));
    QCOMPARE(sent.errorCode, QString());
    QCOMPARE(sent.fixedTime.toString(), QString("2025-03-01 08:30:00"));
    QVERIFY(!sent.dSendTime.isNull());
    for (int i : {2, 3}) {
        const Stored &doubt = stored.at(i);
        QCOMPARE(doubt.phone, Row(i - 1, "").Phone);
        QCOMPARE(doubt.errorCode, InDoubtErrorCode());
        QCOMPARE(doubt.errCount, 1);
        QVERIFY(doubt.dSendTime.isNull());
    }
    QCOMPARE(stored.at(3).content, QString("丙丁"));
    QVERIFY(stored.at(3).fixedTime.isNull());
    TBatchInDoubt batch;
    QVERIFY(ReadBatchInDoubt(&batch));
    QCOMPARE(batch.RecordIds, (QList<int>{stored.at(2).id, stored.at(3).id}));
    QCOMPARE(batch.BalanceBefore, 499);
    QCOMPARE(batch.Cost, 2);
}

QTEST_MAIN(TestPersonalSend)
#include "tst_personalsend.moc"
