// The auto-reply engine against the gateway peer: rules over received and
// contact fields, card checks, templates, replies recorded as sent, survey
// answers, and that no message is answered twice.
#include "data/appglobals.h"
#include "receive/autoreply.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "messagebox.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "send/recordwriter.h"
#include "send/sendstate.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>

using Fault = GatewayPeer::Fault;

namespace {

// A received record as the receive engine stores it; its id joins NewRecordIds.
void receive(const QString &from, const QString &text)
{
    // The record is reset before it is filled, so no field carries over from the previous call.
    CurrentSmsRecord = TSMSLists();
    CurrentSmsRecord.MobilePhone = from;
    CurrentSmsRecord.SMSContent = text;
    // The send time is the current clock, which the survey ages in minutes are measured against.
    CurrentSmsRecord.SendTime = QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss");
    CurrentSmsRecord.RecordState = 2;
    CurrentSmsRecord.MobileCount = 1;
    SaveSmsRecord(1, true, QString(), false);
}

// A rule: name, template, conditions "connect|column|sign|text|term1|term2".
void addRule(const QString &name, const QString &text, const QStringList &terms)
{
    // The template goes into SelectSaveText, and each condition becomes a SelectTerm row under the
    // same name. Calling this twice with one name gives that rule more terms, which noRepeats
    // relies on.
    QSqlQuery q(DataModule1->ADOConnection1());
    q.prepare("insert into SelectSaveText (name, text) values (?, ?)");
    q.addBindValue(name);
    q.addBindValue(text);
    QVERIFY(q.exec());
    for (const QString &t : terms) {
        // A term splits on '|' into connector, column, sign, text, term1 and term2. f.value
        // returns an empty string for any missing field, so the empty quote fields of a numeric
        // term bind as empty strings.
        const QStringList f = t.split('|');
        q.prepare("insert into SelectTerm (name, ConnectSign, displayfields, sign, text, term1, term2) "
                  "values (?, ?, ?, ?, ?, ?, ?)");
        q.addBindValue(name);
        for (int i = 0; i < 6; ++i)
            q.addBindValue(f.value(i));
        QVERIFY(q.exec());
    }
}

// "number|text" of every SENDSMS the peer received.
QStringList sentReplies(const GatewayPeer &peer)
{
    // Each SENDSMS must carry exactly three fields, the second and third being the number and the
    // text. Any other count yields "BAD FIELDS", which makes the comparison fail.
    QStringList list;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "SENDSMS")
            list << (r.fields.size() == 3 ? r.fields.at(1) + '|' + r.fields.at(2) : QStringLiteral("BAD FIELDS"));
    return list;
}

// "number|text|errorCode" of the sent records.
QStringList sentRecords()
{
    QStringList list;
    QSqlQuery q(DataModule1->ADOConnection1());
    // Only rows with SMSType 1 and no Class are listed, so the survey rows that surveys inserts
    // with Class 1 are left out. Each child row, one per sent part, becomes an entry; ifnull turns
    // a missing error code into an empty string.
    q.exec("select tSMSLists.MobilePhone, tSMSLists.SMSContent, ifnull(tSMSListsChild.errorCode,'') from tSMSLists "
           "join tSMSListsChild on tSMSListsChild.smsId=tSMSLists.SMSId where SMSType=1 and Class is null "
           "order by tSMSLists.SMSId");
    while (q.next())
        list << q.value(0).toString() + '|' + q.value(1).toString() + '|' + q.value(2).toString();
    return list;
}

} // namespace

// One GatewayPeer serves the whole class and records every request it receives. Each test function
// gets a new ProgramFolder tied to that peer and drops it in cleanup.
class TestAutoReply : public QObject {
    Q_OBJECT
    GatewayPeer peer;
    std::unique_ptr<ProgramFolder> folder;

private slots:
    // The peer is started once, before the first test; if it cannot start, the whole class fails.
    void initTestCase() { QVERIFY(peer.start(0)); }
    void init()
    {
        // FolderOnPeer must return a folder; the checks that follow stop the test when it returns
        // none.
        folder = FolderOnPeer(peer);
        QVERIFY(folder);
        // Grid view 66 maps the bracketed names the templates use, such as [姓名] or [防伪码], to
        // contact columns. Contacts 1 to 3 have mobiles. Contact 4 holds card A777 with no mobile
        // and no count, and contact 5 holds card B888 with a count of 4.
        QVERIFY(execAll({
            "delete from tGridViewSetFields",
            "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition) values "
            "(66,'ContactName','姓名',1),(66,'Sex','性别',2),(66,'numUserDef1','验证次数',3),(66,'CoName','公司',4),"
            "(66,'Remark','备注',5),(66,'txtUserDef1','防伪码',6)",
            "insert into TableContacts (ContactID, ContactName, CoName, ContactMobil1, Sex, txtUserDef1) values "
            "(1,'张三','甲公司','13900000001','男','C100'),(2,'李四',null,'13900000002','女','C200'),"
            "(3,'王五','乙公司','13900000003','男','')",
            "insert into TableContacts (ContactID, ContactName, CoName, ContactMobil1, txtUserDef1, numUserDef1) "
            "values (4,'卡主','卡公司','','A777',null),(5,'卡主二','','13900000005','B888',4)",
        }));
    }
    void cleanup() { folder.reset(); }

    // Rules over received and contact fields, card checks and templates.
    void rules_data()
    {
        QTest::addColumn<QStringList>("messages"); // "from|text", received in this order
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QStringList>("replies"); // "number|text" in order

        // Only the male contact among the senders matches. His [性别] becomes 先生, and the unknown
        // [未知] is left in the reply as written.
        QTest::newRow("contact field, placeholders")
            << QStringList{"13900000001|", "13900000002|", "13700000000|"}
            << QStringList{" and |Sex|=|男|'|'"} << "[姓名][性别]您好,[公司][未知]"
            << QStringList{"13900000001|张三先生您好,甲公司[未知]"};
        // Two female senders are not needed here: the female contact is addressed as 女士, and the
        // sender with no contact does not match the 1390 prefix.
        QTest::newRow("gender of others, unknown sender")
            << QStringList{"13900000002|", "13700000000|"} << QStringList{" and |phone| like |1390|'|'"}
            << "[姓名][性别]" << QStringList{"13900000002|李四女士"};
        QTest::newRow("contact without card: filled all the same")
            << QStringList{"13900000003|"} << QStringList{" and |phone|=|13900000003|'|'"} << "[姓名]!"
            << QStringList{"13900000003|王五!"};
        // An ordinary keyword rule answers with its template; the text is no card.
        QTest::newRow("keyword rule answers its template")
            << QStringList{"13900000003|测试一下", "13900000001|你好"} << QStringList{" and |smscontent| like |测试|'|'"}
            << "[姓名]您好" << QStringList{"13900000003|王五您好"};
        // All three conditions join with "and" into one query, so the sender who meets all of them
        // gets one reply, not three.
        QTest::newRow("three conditions answer once")
            << QStringList{"13900000001|", "13900000002|"}
            << QStringList{" and |ContactMobil1|=|13900000001|'|'", " and |Sex|=|男|'|'", " and |coname| like |甲|'|'"}
            << "ok" << QStringList{"13900000001|ok"};
        QTest::newRow("or with brackets")
            << QStringList{"13900000001|", "13900000002|", "13700000000|"}
            << QStringList{" and (|ContactName|=|张三|'|'", " or |ContactName|=|李四|'|')"} << "hi"
            << QStringList{"13900000001|hi", "13900000002|hi"};
        // The empty quote fields make the value a number, and contact 5's count of 4 is greater
        // than 3.
        QTest::newRow("numeric condition")
            << QStringList{"13900000005|", "13900000001|"} << QStringList{" and |numUserDef1|>|3||"} << "n"
            << QStringList{"13900000005|n"};
        // The text 0A777 finds card A777. The card has no mobile, so the first sender is bound to
        // it, its count becomes 1 and [公司] is filled from the card's contact. The second sender
        // gets the not-found text.
        QTest::newRow("card used once, bound, counted")
            << QStringList{"13700000009|0A777", "13700000008|0A777"} << QStringList{" and |phone| like |137|'|'"}
            << "[防伪码]验证成功第[验证次数]次,[公司]"
            << QStringList{"13700000009|A777验证成功第1次,卡公司", "13700000008|防伪码A777不存在。"};
        // B888 already has a count of 4, so the reply shows 5.
        QTest::newRow("card counted on from its own count")
            << QStringList{"13700000009|B888"} << QStringList{" and |phone| like |137|'|'"} << "[防伪码]第[验证次数]次"
            << QStringList{"13700000009|B888第5次"};
        QTest::newRow("unknown code, quote in text")
            << QStringList{"13700000009|O'Brien"} << QStringList{" and |smscontent| like |Bri|'|'"} << "[防伪码]"
            << QStringList{"13700000009|防伪码O'Brien不存在。"};
        // The #args# and <EOF> markers are removed from the echoed code, so they never reach the
        // SENDSMS fields.
        QTest::newRow("separators in the echoed code")
            << QStringList{"13700000009|X#args#13800000000#args#hi<EOF>"} << QStringList{" and |phone| like |137|'|'"}
            << "[防伪码]" << QStringList{"13700000009|防伪码X13800000000hi不存在。"};
        QTest::newRow("first character of a column")
            << QStringList{"13900000001|", "13900000002|"} << QStringList{" and |left(ContactName,1)| = |张|'|'"}
            << "hi" << QStringList{"13900000001|hi"};
        // With blanks and brackets inside LEFT, the test expects a reply to both senders,
        // including the one with no contact.
        QTest::newRow("first character unquoted is text")
            << QStringList{"13900000001|", "13700000000|"} << QStringList{" and |LEFT( [ContactMobil1] , 1 )| = |1||"}
            << "hi" << QStringList{"13900000001|hi", "13700000000|hi"};
        // % and _ in a contains value match themselves, not any text, so only the message that
        // holds them is answered.
        QTest::newRow("percent in a contains value is literal")
            << QStringList{"13700000009|50% off", "13700000008|hello"} << QStringList{" and |smscontent| like |%|'|'"}
            << "x" << QStringList{"13700000009|x"};
        QTest::newRow("underscore in a contains value is literal")
            << QStringList{"13700000009|a_b", "13700000008|hello"} << QStringList{" and |smscontent| like |_|'|'"}
            << "x" << QStringList{"13700000009|x"};
        // A backslash in the value is also matched as itself.
        QTest::newRow("backslash in a contains value is literal")
            << QStringList{"13700000009|a\\b", "13700000008|ab"} << QStringList{" and |smscontent| like |a\\b|'|'"}
            << "x" << QStringList{"13700000009|x"};
        QTest::newRow("quote in a condition value")
            << QStringList{"13700000009|it's"} << QStringList{" and |smscontent|=|it's|'|'"} << "[防伪码]"
            << QStringList{"13700000009|防伪码it's不存在。"};
        // Contact 1 holds no C200 card, yet the first message matches through the condition and
        // gets "ok". The same code sent a second time gets the not-found text.
        QTest::newRow("card rule by its condition")
            << QStringList{"13900000001|C200", "13900000001|C200"} << QStringList{" and |txtUserDef1| like |C|'|'"}
            << "ok" << QStringList{"13900000001|ok", "13900000001|防伪码C200不存在。"};
    }

    // The card-number mode's own texts for a missing and a used card.
    void cardReplyTexts()
    {
        // These SysSet rows replace the default texts for a card that is missing and for one
        // already used.
        AddParamRows({"KahaoBuCunZai|没有这张卡|SysSet", "MiMaoBuGou|这张卡已用过|SysSet"});
        addRule("r", "[防伪码]验证成功", {" and |phone| like |137|'|'"});
        // m is a C string here, so it is wrapped in a QString before section splits it at the '|'.
        for (const QString &m : {"13700000009|A777", "13700000008|A777", "13700000007|ZZZ"})
            receive(QString(m).section('|', 0, 0), QString(m).section('|', 1));
        AutoReplyEngine();
        QCOMPARE(sentReplies(peer), (QStringList{"13700000009|A777验证成功", "13700000008|这张卡已用过",
                                                 "13700000007|没有这张卡"}));
    }
    // Only a plain column or the first character of one is taken as the column.
    void ruleColumns_data()
    {
        // AppendRuleCondition must refuse every column form except a plain column and the first
        // character of one. The refused forms are marked with an empty tested string.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("tested"); // empty: refused
        QTest::newRow("plain") << "Sex" << " [Sex] ";
        // left(Sex,1) is expected to become substr([Sex],1,1) in the where text.
        QTest::newRow("first character") << "left(Sex,1)" << " substr([Sex],1,1) ";
        QTest::newRow("two characters") << "left(Sex,2)" << "";
        QTest::newRow("expression inside") << "left(Sex||'x',1)" << "";
        QTest::newRow("other function") << "right(Sex,1)" << "";
    }
    void ruleColumns()
    {
        QFETCH(QString, column);
        QFETCH(QString, tested);
        QString where;
        QList<QVariant> params;
        // The return value must match whether the column is accepted. Only the where text is
        // inspected afterwards, not params.
        QCOMPARE(AppendRuleCondition(" and ", column, "=", "1", "", "", &where, &params), !tested.isEmpty());
        if (!tested.isEmpty())
            QVERIFY2(where.contains(tested), qPrintable(where));
    }

    void rules()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, terms);
        QFETCH(QString, templ);
        QFETCH(QStringList, replies);
        // Every table row uses one rule named "r", built from its terms and template.
        addRule("r", templ, terms);
        for (const QString &m : messages)
            receive(m.section('|', 0, 0), m.section('|', 1));
        const TAutoReplyRun run = AutoReplyEngine();
        // None of the rules in the table may fail to query.
        QCOMPARE(run.FailedRules, 0);
        QCOMPARE(sentReplies(peer), replies);
        QStringList records;
        // Every reply must also be stored as a sent record with an empty error code, which is why
        // '|' is appended to each one.
        for (const QString &r : replies)
            records << r + '|';
        QCOMPARE(sentRecords(), records);
        // The engine must leave no new record ids behind, so a later run finds nothing to answer.
        QVERIFY(NewRecordIds.isEmpty());
        // Only for this row, contact 4 is checked: it is bound to the first sender, its flag is
        // set and its count is 1.
        if (QTest::currentDataTag() == QByteArray("card used once, bound, counted")) {
            QSqlQuery q(DataModule1->ADOConnection1());
            QVERIFY(q.exec("select ContactMobil1, boolUserDef1, numUserDef1 from TableContacts where ContactID=4"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("13700000009"));
            QCOMPARE(q.value(1).toInt(), 1);
            QCOMPARE(q.value(2).toInt(), 1);
        }
    }

    // Replies are split by the number's kind and stored as sent or failed.
    void sending_data()
    {
        // The reply is length copies of one CJK character. parts gives the expected length of each
        // stored part, and errorCode the code every part is stored with.
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("fault"); // -1 none
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<QString>("errorCode");
        // A mobile number splits 80 characters into 70 + 10, while a fixed line splits them into
        // 56 + 24.
        QTest::newRow("mobile, 80 wide") << "13900000001" << 80 << -1 << QList<int>{70, 10} << "";
        QTest::newRow("fixed line, 80 wide") << "01088888888" << 80 << -1 << QList<int>{56, 24} << "";
        // A refused, erroring or silent SENDSMS leaves one record with error code "0".
        QTest::newRow("refused") << "13900000001" << 10 << int(Fault::WordErr) << QList<int>{10} << "0";
        QTest::newRow("bare error") << "13900000001" << 10 << int(Fault::Err) << QList<int>{10} << "0";
        QTest::newRow("no answer") << "13900000001" << 10 << int(Fault::Silent) << QList<int>{10} << "0";
    }
    void sending()
    {
        QFETCH(QString, number);
        QFETCH(int, length);
        QFETCH(int, fault);
        QFETCH(QList<int>, parts);
        QFETCH(QString, errorCode);
        if (fault >= 0)
            peer.setFault("SENDSMS", Fault(fault));
        if (fault == int(Fault::Silent))
            ReplyTimeout = 1; // the silence is waited out
        // The rule matches only the number under test, so exactly one reply is sent.
        addRule("r", QString(length, QChar(0x4E2D)), {" and |phone|=|" + number + "|'|'"});
        receive(number, QString());
        AutoReplyEngine();
        // Message boxes recorded during the failing rows are dropped before the records are read.
        MsgBox::clearRecorded();
        const QStringList records = sentRecords();
        QCOMPARE(records.size(), parts.size());
        for (int i = 0; i < parts.size(); ++i)
            QCOMPARE(records.at(i), number + '|' + QString(parts.at(i), QChar(0x4E2D)) + '|' + errorCode);
    }

    // A rule that cannot be queried is skipped; no later run answers the
    // same messages again, and each message gets one reply per rule.
    void noRepeats()
    {
        // The "broken" rule names an unknown column, and the "bad operator" rule carries a
        // malformed sign. Both are counted in FailedRules and skipped. The two calls for "a" join
        // into one rule whose terms both apply, so it answers 13900000001 once with "first". Rule
        // "c" answers it with "third".
        addRule("a", "first", {" and |phone|=|13900000001|'|'"});
        addRule("broken", "never", {" and |nosuchcolumn|=|1|'|'"});
        addRule("bad operator", "never", {" and |phone|; drop table tSMSLists; --|1|'|'"});
        addRule("a", "duplicate row of the same rule", {" and |phone| like |139|'|'"});
        addRule("c", "third", {" and |phone| like |139|'|'"});
        receive("13900000001", "");
        TAutoReplyRun run = AutoReplyEngine();
        QCOMPARE(run.FailedRules, 2);
        QCOMPARE(sentReplies(peer), (QStringList{"13900000001|first", "13900000001|third"}));
        QVERIFY(NewRecordIds.isEmpty());

        // A second run over the same records must send nothing more.
        run = AutoReplyEngine(); // nothing new
        QCOMPARE(sentReplies(peer).size(), 2);
        receive("13900000002", "");
        AutoReplyEngine();
        // The new sender fails the first condition of rule "a", so only "c" answers.
        QCOMPARE(sentReplies(peer).mid(2), QStringList{"13900000002|third"});
        // Five records: the two received messages and the three replies.
        QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 5);
    }

    // Survey answers go into the latest open survey of the sender.
    void surveys_data()
    {
        // An answer goes to the latest survey of the sender that is still open. The inserted
        // surveys are open for 60 minutes (EffectTime 60), so 59 minutes is inside and 61 is
        // outside.
        QTest::addColumn<int>("olderAge");  // minutes since the earlier survey
        QTest::addColumn<int>("laterAge");  // minutes since the later one
        QTest::addColumn<QString>("answered"); // "older", "later" or ""
        QTest::newRow("later one wins") << 30 << 10 << "later";
        QTest::newRow("59 minutes") << 100 << 59 << "later";
        QTest::newRow("61 minutes") << 100 << 61 << "";
        QTest::newRow("later one run out") << 30 << 61 << "older";
    }
    void surveys()
    {
        QFETCH(int, olderAge);
        QFETCH(int, laterAge);
        QFETCH(QString, answered);
        // Each survey is a tSMSLists row with SMSType 1 and Class 1, sent age minutes ago. It has
        // one child row to 13900000001 whose id equals the survey's id.
        auto survey = [](int id, int age) {
            const QString when = QDateTime::currentDateTime().addSecs(-60 * age).toString("yyyy-MM-dd hh:mm:ss");
            QVERIFY(execAll({QString("insert into tSMSLists (SMSId, SMSType, Class, EffectTime, Sendtime, SMSContent, "
                                     "SMSCount, SMSErrCount) values (%1, 1, 1, 60, '%2', 'q', 1, 0)")
                                 .arg(id)
                                 .arg(when),
                             QString("insert into tSMSListsChild (smsPhoneId, smsId, phone) values (%1, %1, "
                                     "'13900000001')")
                                 .arg(id)}));
        };
        survey(100, olderAge);
        survey(101, laterAge);
        // The answer contains both kinds of quote, and the check expects it stored exactly as
        // received.
        receive("13900000001", "I'd say \"yes\"");
        const TAutoReplyRun run = AutoReplyEngine();
        QCOMPARE(run.SurveyAnswers, answered.isEmpty() ? 0 : 1);
        QSqlQuery q(DataModule1->ADOConnection1());
        QVERIFY(q.exec("select smsPhoneId, Reply, ContactName, Company from tSMSListsChild where Reply is not null"));
        if (answered.isEmpty()) {
            QVERIFY(!q.next());
            return;
        }
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), answered == "later" ? 101 : 100);
        QCOMPARE(q.value(1).toString(), QStringLiteral("I'd say \"yes\""));
        // The sender's contact name and company are copied into the answered child row.
        QCOMPARE(q.value(2).toString(), QStringLiteral("张三"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("甲公司"));
        QVERIFY(!q.next());
    }

    // Nothing new: nothing happens.
    void nothingNew()
    {
        // The rule would match any number starting with 1, yet with no received records the engine
        // must send nothing to the peer.
        addRule("r", "x", {" and |phone| like |1|'|'"});
        AutoReplyEngine();
        QVERIFY(peer.transcript().isEmpty());
    }
};

QTEST_MAIN(TestAutoReply)
#include "tst_autoreply.moc"
