// Hand-over of marked contacts to the senders: what each sender finds in
// tempMobileAll, the messages and the unattended greeting mode (sent through
// the gateway peer), the sender window that opens and what it shows, and the
// all-or-nothing staging.
#include "pravik/contacts/handover.h"
#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "pravik/contacts/contactlistpanel.h"
#include "core/contacts/contactservices.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "messagebox.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "senderwatch.h"
#include "send/recordwriter.h"
#include "widgets/modalwindows.h"
#include "widgets/progresswindows.h"

#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// tempMobileAll as "phone|name|id|iType", by phone.
QStringList staged()
{
    QStringList rows;
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec("select phone, contactname, contactid, iType from tempMobileAll order by phone");
    while (query.next())
        rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString()}
                    .join('|');
    return rows;
}

// Contacts (marked unless said otherwise), groups 101 and 102, and the
// column txtUserDef1 shown as "手机2" in the general view.
const QStringList Fixture = {
    "insert into TableContacts (ContactID, ContactName, ContactMobil1, Email, CoFax, txtUserDef1, selected) values "
    "(1,'Zhao','13800000001','z@a.cn','0101234567','13900000001',1),"
    "(2,'Adam','13800000001','',  '00861234567',' 13800000001 ',1),"   // same mobile as 1; its second number equals it
    "(3,'Qian','02112345678',null,'',null,1),"                        // a fixed line
    "(4,'Sun', ' ',           'sun@a.cn',null,'',1),"                 // blank mobile
    "(5,'Li',  null,          'li@a.cn','0207654321',null,1),"
    "(6,'Zhou','14700000006', null,null,null,1),"                     // a mobile outside the MMS ranges
    "(7,'Wu',  '13800000007', 'wu@a.cn','0301111111','13900000007',0)", // not marked
    "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101,'A',8),(102,'B',8)",
    "insert into GrpConRelation (GroupID, ContactID) values (101,1),(101,3),(101,7),(102,2),(102,5)",
    "insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition, visible)"
    " values (66,'txtUserDef1','手机2',20,1)",
};

// The numbers of the sent records, delivered or not, in number order.
QStringList recordedNumbers()
{
    QStringList numbers;
    QSqlQuery query(DataModule1->ADOConnection1());
    query.exec("select c.phone, ifnull(c.errorCode,'') from tSMSListsChild c join tSMSLists l on l.SMSId=c.smsId"
               " where l.SMSType=1 order by c.phone");
    while (query.next())
        numbers << query.value(0).toString() + (query.value(1).toString().isEmpty() ? "" : " failed");
    return numbers;
}

} // namespace

class TestHandOver : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_peer.start(0)); }
    void init()
    {
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->ok());
        QVERIFY(execAll(Fixture));
        // The senders ask the gateway (the peer) for the channel when they
        // open; the unattended greeting sends through it, signed "[Shop]".
        UseGatewayPeer(m_peer);
        UseTestDefaults();
        CompanySignature = "Shop";
        AutoSendContent.clear();
        ModalStandIn::clear();
        ModalStandIn::setStrict(true);
        WatchSenders(&m_seen);
        m_seen.clear();
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        ModalStandIn::clear();
        FreeNewProcessForm();
        m_folder.reset();
    }

    void stagedRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("sTel1");
        QTest::addColumn<QStringList>("rows");

        // Shared numbers once, with the larger name and id; blank and null numbers left out; iType 1 for "0...".
        QTest::newRow("sms") << int(SenderKind::Sms) << 8 << QString()
                             << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|2|0", "14700000006|Zhou|6|0"};
        // The second number column: a number already staged from the first column is not staged again.
        QTest::newRow("sms with sTel1") << int(SenderKind::Sms) << 8 << QString("手机2")
                                        << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|2|0",
                                                       "13900000001|Zhao|1|0", "14700000006|Zhou|6|0"};
        QTest::newRow("sms, sTel1 names no column") << int(SenderKind::Sms) << 8 << QString("没有")
                                                    << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|2|0",
                                                                   "14700000006|Zhou|6|0"};
        QTest::newRow("sms, group A only") << int(SenderKind::Sms) << 101 << QString()
                                           << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|1|0"};
        QTest::newRow("mail skips empty addresses") << int(SenderKind::Mail) << 8 << QString()
                                                    << QStringList{"li@a.cn|Li|5|", "sun@a.cn|Sun|4|",
                                                                   "z@a.cn|Zhao|1|"};
        QTest::newRow("mms keeps mobiles 13/15/18") << int(SenderKind::Mms) << 8 << QString()
                                                    << QStringList{"13800000001|Zhao|2|0"};
        QTest::newRow("voice keeps fixed lines") << int(SenderKind::Voice) << 8 << QString()
                                                 << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|2|0",
                                                                "14700000006|Zhou|6|0"};
        QTest::newRow("fax skips empty and 00") << int(SenderKind::Fax) << 8 << QString()
                                                << QStringList{"0101234567|Zhao|1|", "0207654321|Li|5|"};
        QTest::newRow("fax, group B") << int(SenderKind::Fax) << 102 << QString()
                                      << QStringList{"0207654321|Li|5|"};
    }
    void stagedRows()
    {
        QFETCH(int, kind);
        QFETCH(int, group);
        QFETCH(QString, sTel1);
        QFETCH(QStringList, rows);
        if (!sTel1.isEmpty())
            AddParamRows({"sTel1|" + sTel1 + "|SysSet"});
        QVERIFY(execAll({"insert into tempMobileAll (phone) values ('13311111111')"}));
        QCOMPARE(StageMarkedForSender(SenderKind(kind), group), int(rows.size()));
        QCOMPARE(staged(), rows);
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    // The right sender opens once, modally, owned by the contact list, on
    // the rows just staged, and the progress window told the number of
    // distinct rows.
    void opensTheSender_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<QStringList>("rows");
        const QStringList phones{"02112345678|Qian", "13800000001|Zhao", "14700000006|Zhou"};
        QTest::newRow("sms") << int(SenderKind::Sms) << "TSendSMSForm" << "号码列表 共3条记录" << phones;
        QTest::newRow("mail") << int(SenderKind::Mail) << "TSendMail" << "邮件地址列表 共3条记录"
                              << QStringList{"li@a.cn|Li", "sun@a.cn|Sun", "z@a.cn|Zhao"};
        QTest::newRow("mms") << int(SenderKind::Mms) << "TSendSMS2Form" << "手机号码列表 共1条记录"
                             << QStringList{"13800000001|Zhao"};
        QTest::newRow("voice") << int(SenderKind::Voice) << "TSendMail voice" << "手机号列表 共3条记录" << phones;
        QTest::newRow("fax") << int(SenderKind::Fax) << "TSendFax" << "号码列表 共2条记录"
                             << QStringList{"0101234567|Zhao", "0207654321|Li"};
    }
    void opensTheSender()
    {
        QFETCH(int, kind);
        QFETCH(QString, window);
        QFETCH(QString, countText);
        QFETCH(QStringList, rows);
        QWidget list;
        const HandOverResult result = HandOverMarkedContacts(SenderKind(kind), &list, 8);
        QCOMPARE(result.marked, 6);
        QCOMPARE(result.staged, int(rows.size()));
        QCOMPARE(result.countText, QString("共%1条不重复记录").arg(rows.size()));
        QVERIFY(result.opened);
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].window, window);
        QCOMPARE(m_seen[0].owner, &list);
        QVERIFY(m_seen[0].visible);
        QCOMPARE(m_seen[0].countText, countText);
        QCOMPARE(m_seen[0].rows, rows);
        // The window is gone again; nothing was sent.
        QVERIFY(list.findChildren<QDialog *>().isEmpty());
        QVERIFY(SentSmsNumbers(m_peer).isEmpty());
        QVERIFY(newprocessForm && !newprocessForm->isVisible());
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    // The contact list's own button and menu entries open their senders over
    // the list, on the contacts marked there.
    void listEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("window");
        QTest::newRow("发送短信 button") << "SpeedButton1" << "TSendSMSForm";
        QTest::newRow("发送短信") << "SendSms" << "TSendSMSForm";
        QTest::newRow("发送邮件") << "SendMail" << "TSendMail";
        QTest::newRow("发送传真") << "SendFax" << "TSendFax";
        QTest::newRow("发送彩信") << "SendMms" << "TSendSMS2Form";
        QTest::newRow("发送语音") << "SendVoice" << "TSendMail voice";
    }
    void listEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, window);
        TContactListsForm list;
        list.ShownGroupId = 8;
        list.getfield(ContactViewId());
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list, WaitLimitMs));
        // The list opens with nothing marked: "全选" marks every contact shown.
        auto *selectAll = list.findChild<QPushButton *>("SelectAll");
        QVERIFY(selectAll && selectAll->isVisible());
        QTest::mouseClick(selectAll, Qt::LeftButton);
        if (auto *button = list.findChild<QPushButton *>(entry)) {
            QVERIFY(button->isVisible());
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            QAction *action = list.PopupMenu1->findChild<QAction *>(entry);
            QVERIFY(action && action->isVisible() && action->isEnabled());
            action->trigger();
        }
        QCOMPARE(m_seen.size(), 1);
        QCOMPARE(m_seen[0].window, window);
        QCOMPARE(m_seen[0].owner, static_cast<QWidget *>(&list));
        QVERIFY(!m_seen[0].rows.isEmpty());
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    void nothingMarked()
    {
        QVERIFY(execAll({"update TableContacts set selected=0"}));
        const HandOverResult result = HandOverMarkedContacts(SenderKind::Sms, nullptr, 8);
        QCOMPARE(result.staged, -1);
        QVERIFY(!result.opened);
        QVERIFY(ModalStandIn::opened().isEmpty());
        QCOMPARE(m_folder->takeMessages(), QStringList{"您没有选择数据，无法进行操作"});
    }

    // The greeting timer's unattended send: silent when there is nothing to
    // send; otherwise the SMS window, never shown, sends the text through the
    // gateway to the marked numbers and the send is recorded.
    void autoSend_data()
    {
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("no mark") << "update TableContacts set selected=0" << QStringList();
        QTest::newRow("marked, no number") << "update TableContacts set selected=(ContactID=4)" << QStringList();
        QTest::newRow("marked") << "update TableContacts set selected=(ContactID=1)" << QStringList{"13800000001"};
        QTest::newRow("marked, shared and fixed-line numbers")
            << "update TableContacts set selected=(ContactID in (1,2,3))" << QStringList{"02112345678", "13800000001"};
    }
    void autoSend()
    {
        QFETCH(QString, marks);
        QFETCH(QStringList, sent);
        QVERIFY(execAll({marks}));
        AutoSendMode = true;
        AutoSendContent = "生日快乐";
        QWidget list;
        const HandOverResult result = HandOverMarkedContacts(SenderKind::Sms, &list, 8);
        QCOMPARE(result.opened, !sent.isEmpty());
        // No window showed itself or asked anything, and the mode is over.
        QVERIFY(ModalStandIn::opened().isEmpty());
        QVERIFY(m_seen.isEmpty());
        QVERIFY(!AutoSendMode);
        QVERIFY(list.findChildren<QDialog *>().isEmpty());
        QStringList numbers = SentSmsNumbers(m_peer);
        numbers.sort();
        QCOMPARE(numbers, sent);
        for (const GatewayPeer::Request &r : m_peer.transcript())
            if (r.word == "SENDSMS")
                QCOMPARE(r.fields.value(2), QString("生日快乐[Shop]"));
        // Each number sent is recorded once as delivered; nothing else is recorded.
        QCOMPARE(recordedNumbers(), sent);
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    // A failure half-way leaves the earlier recipients in place and opens no sender.
    void failedStagingChangesNothing()
    {
        QVERIFY(execAll({"insert into tempMobileAll (phone, contactname, contactid, iType) values ('13311111111','old',9,0)",
                         "create trigger refuse before insert on tempMobileAll when new.phone='14700000006'"
                         " begin select raise(abort, 'refused'); end"}));
        const HandOverResult result = HandOverMarkedContacts(SenderKind::Sms, nullptr, 8);
        QCOMPARE(result.staged, -1);
        QVERIFY(!result.opened);
        QVERIFY(ModalStandIn::opened().isEmpty());
        QCOMPARE(staged(), QStringList{"13311111111|old|9|0"});
        QCOMPARE(m_folder->takeMessages(), QStringList{"操作失败"});
    }

    // 50,000 marked contacts are staged in one go, each number once.
    void manyContacts()
    {
        QSqlDatabase db = DataModule1->ADOConnection1();
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        insert.prepare("insert into TableContacts (ContactName, ContactMobil1, selected) values (?,?,1)");
        for (int i = 0; i < 50000; ++i) {
            insert.addBindValue(QString("c%1").arg(i));
            insert.addBindValue(QString("1590%1").arg(i % 40000, 7, 10, QChar('0')));
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
        QCOMPARE(StageMarkedForSender(SenderKind::Sms, 8), 40000 + 3);
        QCOMPARE(QueryInteger("select count(distinct phone) from tempMobileAll"), 40003);
    }

private:
    GatewayPeer m_peer;
    std::unique_ptr<ProgramFolder> m_folder;
    QList<SenderSeen> m_seen;
};

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
