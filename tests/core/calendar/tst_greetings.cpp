// Date greetings: the timer with an injected clock over a year's edge, once
// per contact and occasion (second tick, restart, skipped minutes), lead
// days, the one-pass merge with hostile values, the parts and the send to
// the gateway peer.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "calendar/greetings.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "programfolder.h"
#include "send/recordwriter.h"
#include "send/sendentry.h"
#include "send/sendstate.h"

#include <QSqlQuery>
#include <QTest>

namespace {

int Count(const QString &sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

void AddContact(const QString &name, const QString &mobile, const QString &birthday, const QString &sex = "男")
{
    ExecSqlStatement("insert into TableContacts (ContactName, ContactMobil1, Birthday, Sex) values (?,?,?,?)", false,
                     {name, mobile, birthday.isEmpty() ? QVariant() : QVariant(birthday), sex});
}

QDateTime At(const QString &text) { return QDateTime::fromString(text, "yyyy-MM-dd hh:mm"); }

} // namespace

class TestGreetings : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> folder;
    QDateTime now;
    QList<QList<TPersonalRow>> sends;
    bool sendStarts = true;

    TGreetingTimer timer()
    {
        TGreetingTimer t;
        t.Now = [this] { return now; };
        t.Send = [this](const QList<TPersonalRow> &rows) {
            if (sendStarts)
                sends.append(rows);
            return sendStarts;
        };
        return t;
    }
    QStringList sentPhones()
    {
        QStringList phones;
        for (const auto &rows : sends)
            for (const TPersonalRow &r : rows)
                phones << r.Phone;
        sends.clear();
        return phones;
    }

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        sends.clear();
        sendStarts = true;
        SystemBusy = false;
        SpecialSendList = nullptr;
        SignatureMode = false;
        AddParamRows({"birthdaysms|<%姓名%><%性别%>生日快乐|083000"});
        LoadGreetingKinds();
    }
    void cleanup()
    {
        folder.reset();
        SignatureMode = true;
        CompanySignature.clear();
    }

    void loadKinds();
    void overTheYearsEdge();
    void leadDays();
    void sendDidNotStart();
    void waitsWhileBusy();
    void merge_data();
    void merge();
    void parts_data();
    void parts();
    void toTheGateway_data();
    void toTheGateway();
    void doubtSettledOnTheWayIsTold();
};

void TestGreetings::loadKinds()
{
    QVERIFY(BirthdayGreetingOn);
    QVERIFY(!SpecialDateGreetingOn);
    AddParamRows({"SpecialDatesms|x|090000"});
    ExecSqlStatement("delete from tParamSet where name='birthdaysms'");
    LoadGreetingKinds();
    QVERIFY(!BirthdayGreetingOn);
    QVERIFY(SpecialDateGreetingOn);
}

// One timeline over the turn of the year: each tick names the contacts it greets.
void TestGreetings::overTheYearsEdge()
{
    AddContact("元旦生", "13800000001", "1990-01-01");
    AddContact("除夕生", "13800000002", "1985-12-31 00:00:00");
    AddContact("月末生", "13800000003", "1980-01-31");
    AddContact("闰日生", "13800000004", "1992-02-29");
    AddContact("无号码", "", "1992-12-31");
    AddContact("无生日", "13800000006", "");

    const QList<QPair<QString, QStringList>> ticks = {
        {"2026-12-31 08:29", {}},
        {"2026-12-31 08:30", {"13800000002"}},
        {"2026-12-31 08:30", {}},            // a second tick in the same minute
        {"restart 2026-12-31 08:30", {}},    // a new start in the same minute
        {"2026-12-31 23:59", {}},
        {"2027-01-01 00:00", {}},            // before the time of day
        {"2027-01-01 08:47", {"13800000001"}}, // the timer skipped minutes
        {"2027-01-01 08:48", {}},
        {"2027-01-31 08:30", {"13800000003"}},
        {"2027-02-01 08:30", {}},            // the 31st is not greeted again on the 1st
        {"2027-02-28 08:30", {"13800000004"}}, // 29 February in a common year
        {"2027-03-01 08:30", {}},
        {"2027-12-31 08:30", {"13800000002"}}, // next year's occasion
    };
    TGreetingTimer t = timer();
    for (const auto &tick : ticks) {
        QString when = tick.first;
        if (when.startsWith("restart ")) {
            when = when.mid(8);
            t = timer();
        }
        now = At(when);
        t.Tick();
        QCOMPARE(sentPhones(), tick.second);
    }
    QCOMPARE(Count("select count(*) from GreetingSent"), 5);
}

void TestGreetings::leadDays()
{
    AddParamRows({"Beforeday1|3|SysSet"});
    AddContact("三月十日", "13800000010", "1970-03-10", "女");
    AddContact("三月七日", "13800000007", "1970-03-07");
    now = At("2027-03-07 09:00");
    TGreetingTimer t = timer();
    t.Tick();
    QCOMPARE(sends.size(), 1);
    QCOMPARE(sends[0].size(), 1);
    QCOMPARE(sends[0][0].Phone, QStringLiteral("13800000010"));
    QCOMPARE(sends[0][0].Text, QStringLiteral("三月十日女士生日快乐"));
}

// A send that did not start (balance, login) leaves the greeting for the next tick.
void TestGreetings::sendDidNotStart()
{
    AddContact("甲", "13800000001", "1990-05-05");
    now = At("2027-05-05 08:30");
    TGreetingTimer t = timer();
    sendStarts = false;
    t.Tick();
    QCOMPARE(Count("select count(*) from GreetingSent"), 0);
    sendStarts = true;
    now = At("2027-05-05 08:31");
    t.Tick();
    QCOMPARE(sentPhones(), QStringList{"13800000001"});
}

void TestGreetings::waitsWhileBusy()
{
    AddContact("甲", "13800000001", "1990-05-05");
    now = At("2027-05-05 08:30");
    TGreetingTimer t = timer();
    SystemBusy = true;
    t.Tick();
    SystemBusy = false;
    t.Busy = true;
    t.Tick();
    t.Busy = false;
    TPersonalSendList open;
    SpecialSendList = &open;
    t.Tick();
    SpecialSendList = nullptr;
    QVERIFY(sends.isEmpty());
    t.Tick();
    QCOMPARE(sentPhones(), QStringList{"13800000001"});
}

void TestGreetings::merge_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("merged");
    QTest::newRow("fields") << "<%姓名%><%性别%>，生日快乐" << "王五" << "男" << "王五先生，生日快乐";
    QTest::newRow("woman") << "<%性别%>" << "王" << "女" << "女士";
    QTest::newRow("unknown field vanishes") << "a<%无此字段%>b" << "王" << "男" << "ab";
    QTest::newRow("value names itself") << "<%姓名%>!" << "<%姓名%>" << "男" << "<%姓名%>!";
    QTest::newRow("value opens a field") << "<%姓名%><%性别%>" << "x<%" << "女" << "x<%女士";
    QTest::newRow("value closes a field") << "<%姓名%>" << "%><%姓名%><%" << "女" << "%><%姓名%><%";
    QTest::newRow("unclosed stays") << "<%姓名" << "王" << "男" << "<%姓名";
}

void TestGreetings::merge()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, sex);
    AddContact(name, "13800000001", "1990-01-01", sex);
    const int id = Count("select max(ContactID) from TableContacts");
    const auto values = ContactMergeValues(id, MergeFieldColumns());
    QCOMPARE(values.value("生日"), QStringLiteral("1990-01-01"));
    QTEST(MergeTemplate(text, values), "merged");
}

void TestGreetings::parts_data()
{
    QTest::addColumn<int>("chars");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("signedText");
    QTest::addColumn<QList<int>>("lengths"); // of each part, block included
    QTest::newRow("100 unsigned to a mobile") << 100 << "13800000001" << false << QList<int>{70, 30};
    QTest::newRow("100 signed to a mobile") << 100 << "13800000001" << true << QList<int>{70, 38};
    QTest::newRow("100 signed to a 0 number") << 100 << "01012345678" << true << QList<int>{56, 52};
    QTest::newRow("100 unsigned to a 0 number") << 100 << "01012345678" << false << QList<int>{56, 44};
}

void TestGreetings::parts()
{
    QFETCH(int, chars);
    QFETCH(QString, phone);
    QFETCH(bool, signedText);
    const QStringList parts = GreetingParts(QString(chars, QChar(0x795D)), phone, signedText, "公司");
    QList<int> lengths;
    for (const QString &p : parts) {
        lengths << int(p.size());
        QCOMPARE(p.endsWith("[公司]"), signedText);
    }
    QTEST(lengths, "lengths");
}

// The whole way: the birthday contact gets its greeting from the gateway's
// point of view, once, signed as the program's SMS are, and the send is
// stored as a sent record.
void TestGreetings::toTheGateway_data()
{
    QTest::addColumn<bool>("signedText");
    QTest::addColumn<QString>("sent");
    QTest::newRow("unsigned") << false << "13800000009|||寿星先生生日快乐";
    QTest::newRow("signed") << true << "13800000009|||寿星先生生日快乐[Shop]";
}

void TestGreetings::toTheGateway()
{
    QFETCH(bool, signedText);
    QFETCH(QString, sent);
    SignatureMode = signedText;
    CompanySignature = "Shop";
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    UseGatewayPeer(peer, "SN300", "pw");
    ChargeCoefficient = 1.0;
    AddContact("寿星", "13800000009", "1990-06-15");
    now = At("2027-06-15 08:30");
    TGreetingTimer t;
    t.Now = [this] { return now; };
    t.Tick();
    now = At("2027-06-15 08:31");
    t.Tick();
    int greetings = 0;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "SENDGXSMS") {
            ++greetings;
            QVERIFY2(r.fields.contains(sent), qPrintable(r.fields.join("#")));
        }
    QCOMPARE(greetings, 1);
    QVERIFY(!SilentSend);
    QVERIFY(!SpecialSendList);
    QVERIFY(Count("select count(*) from tSMSLists") >= 1);
    QVERIFY(folder->takeMessages().isEmpty());
}

// A greeting is an unattended send, but a batch in doubt its balance
// settles before it charges anything is told all the same, as the start-up
// and the timed look tell it: here the look before it could not read the
// balance, the greeting's own balance then settles the batch as taken.
void TestGreetings::doubtSettledOnTheWayIsTold()
{
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    UseGatewayPeer(peer, "SN300", "pw");
    ChargeCoefficient = 1.0;
    // A send's record whose two rows a lost batch left in doubt; the gateway
    // took that batch (the balance fell by its 2 messages since).
    QVERIFY(ExecSqlStatement("insert into tSMSLists (SMSId, SMSType, SMSContent, MobileListcount, SMSCount, "
                             "SMSErrCount, Alterable) values (7, 1, 'x', 2, 2, 2, '1')"));
    for (const QString &phone : {"13700000001", "13700000002"})
        QVERIFY(ExecSqlStatement("insert into tSMSListsChild (smsId, phone, errorCode) values (7, ?, ?)", false,
                                 {phone, InDoubtErrorCode()}));
    QVERIFY(WriteBatchInDoubt(TBatchInDoubt{{7}, peer.balance() + 2, 2, {}, 0, false}));
    peer.setFault("GETBAL", GatewayPeer::Fault::WordErr, 0, 1);
    AddContact("寿星", "13800000009", "1990-06-15");
    now = At("2027-06-15 08:30");
    TGreetingTimer t;
    t.Now = [this] { return now; };
    t.Tick();
    QCOMPARE(Count("select count(*) from tSMSListsChild where smsId=7 and coalesce(errorCode,'')=''"), 2);
    QVERIFY(folder->takeMessages().contains("为避免多发现象，已刷新发送成功记录"));
    TBatchInDoubt settled;
    QVERIFY(!ReadBatchInDoubt(&settled));
}

QTEST_MAIN(TestGreetings)
#include "tst_greetings.moc"
