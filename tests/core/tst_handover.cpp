// Hand-over of marked contacts to the senders: what each sender finds in
// tempMobileAll, the messages and the unattended greeting mode, the sender
// opened, and the all-or-nothing staging.
#include "contacts/handover.h"
#include "messagebox.h"
#include "programfolder.h"
#include "widgets/progresswindows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace {

// tempMobileAll as "phone|name|id|iType", by phone.
QStringList staged()
{
    // Reads back through the same connection the hand-over writes to. Rows are sorted by phone, so
    // expected lists are compared in phone order rather than insertion order. A null iType, as in
    // the mail and fax rows, turns into an empty last field.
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

} // namespace

// Each test starts from a fresh program folder and the fixture. The sender hooks and auto-send
// globals are cleared, so a test only sees sender openings that it installs a hook for itself.
class TestHandOver : public QObject {
    Q_OBJECT

private slots:
    // The folder is created and checked before the fixture is run, and the fixture is inserted
    // into its database. The globals below outlive a test: autoSend leaves AutoSendMode true, and
    // the hooks capture other tests' locals.
    void init()
    {
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->ok());
        QVERIFY(execAll(Fixture));
        AutoSendMode = false;
        AutoSendContent.clear();
        // All five hooks are cleared. A lambda left over from opensTheSender holds references to
        // that test's finished locals and must not run in the next test.
        for (SenderKind kind : {SenderKind::Fax, SenderKind::Mail, SenderKind::Mms, SenderKind::Voice, SenderKind::Sms})
            SenderHook(kind) = nullptr;
        MsgBox::clearRecorded();
    }
    void cleanup()
    {
        // Releases the progress window left by HandOverMarkedContacts. opensTheSender checks that
        // newprocessForm still exists, hidden, after the call returns.
        FreeNewProcessForm();
        m_folder.reset();
    }

    // With group 8 the expected rows include contacts 4 and 6, which belong to no group, so 8 does
    // not narrow the list here. 101 and 102 restrict it to their members. Contact 7 is never
    // staged because it is not marked.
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
        // sTel1 is matched against the display names in tGridViewSetFields, where txtUserDef1 is
        // shown as "手机2". A name found there adds that column, and contact 2's ' 13800000001 ' is
        // not staged twice. A name with no match, as here, gives the same rows as plain sms.
        QTest::newRow("sms, sTel1 names no column") << int(SenderKind::Sms) << 8 << QString("没有")
                                                    << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|2|0",
                                                                   "14700000006|Zhou|6|0"};
        // Group 101 holds contacts 1, 3 and 7. 7 is unmarked, and contact 2 sits in group 102, so
        // 13800000001 keeps Zhao's own id 1 instead of the merged id 2.
        QTest::newRow("sms, group A only") << int(SenderKind::Sms) << 101 << QString()
                                           << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|1|0"};
        QTest::newRow("mail skips empty addresses") << int(SenderKind::Mail) << 8 << QString()
                                                    << QStringList{"li@a.cn|Li|5|", "sun@a.cn|Sun|4|",
                                                                   "z@a.cn|Zhao|1|"};
        // Of the marked numbers, 02112345678 is a fixed line and 14700000006 starts with 147, so
        // only the shared 13800000001 is staged.
        QTest::newRow("mms keeps mobiles 13/15/18") << int(SenderKind::Mms) << 8 << QString()
                                                    << QStringList{"13800000001|Zhao|2|0"};
        // The voice rows match the sms rows: fixed lines are kept with iType 1, and so is the 147
        // mobile.
        QTest::newRow("voice keeps fixed lines") << int(SenderKind::Voice) << 8 << QString()
                                                 << QStringList{"02112345678|Qian|3|1", "13800000001|Zhao|2|0",
                                                                "14700000006|Zhou|6|0"};
        // The CoFax values are 0101234567, '00861234567', '', null, 0207654321 and null. The
        // empty, null and "00" ones are dropped, leaving two rows.
        QTest::newRow("fax skips empty and 00") << int(SenderKind::Fax) << 8 << QString()
                                                << QStringList{"0101234567|Zhao|1|", "0207654321|Li|5|"};
        // Group 102 holds contacts 2 and 5. Contact 2's fax starts with 00, so only Li remains.
        QTest::newRow("fax, group B") << int(SenderKind::Fax) << 102 << QString()
                                      << QStringList{"0207654321|Li|5|"};
    }
    void stagedRows()
    {
        QFETCH(int, kind);
        QFETCH(int, group);
        QFETCH(QString, sTel1);
        QFETCH(QStringList, rows);
        // The setting row uses the "name|value|section" form and is added only for rows that give
        // a column name.
        if (!sTel1.isEmpty())
            AddParamRows({"sTel1|" + sTel1 + "|SysSet"});
        // This pre-existing row is in no expected list, so staging must replace the table's
        // contents rather than append to it.
        QVERIFY(execAll({"insert into tempMobileAll (phone) values ('13311111111')"}));
        // The returned count equals the number of distinct rows staged, for example 3 for sms.
        QCOMPARE(StageMarkedForSender(SenderKind(kind), group), int(rows.size()));
        QCOMPARE(staged(), rows);
        // A successful staging shows no message box.
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    // The opener of the right sender runs once, after the rows are staged,
    // and the progress window told the number of distinct rows.
    void opensTheSender_data()
    {
        // Each row count is the number of rows that stagedRows expects for that kind with group 8.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rows");
        QTest::newRow("sms") << int(SenderKind::Sms) << 3;
        QTest::newRow("mail") << int(SenderKind::Mail) << 3;
        QTest::newRow("mms") << int(SenderKind::Mms) << 1;
        QTest::newRow("voice") << int(SenderKind::Voice) << 3;
        QTest::newRow("fax") << int(SenderKind::Fax) << 2;
    }
    void opensTheSender()
    {
        QFETCH(int, kind);
        QFETCH(int, rows);
        // Every kind gets the same recording hook, so opening the wrong sender would still be
        // caught, by the kind check further down.
        QList<SenderOpening> calls;
        QStringList seen;
        for (SenderKind k : {SenderKind::Fax, SenderKind::Mail, SenderKind::Mms, SenderKind::Voice, SenderKind::Sms})
            SenderHook(k) = [&](const SenderOpening &opening) {
                calls << opening;
                // Reading the table inside the hook shows what the sender finds at the moment it
                // opens. That proves the rows were staged before the opening, not after it.
                seen = staged();
            };
        QWidget list;
        const HandOverResult result = HandOverMarkedContacts(SenderKind(kind), &list, 8);
        // marked counts the six marked contacts whatever this kind stages from them. For mms, 6
        // are marked but only 1 row is staged.
        QCOMPARE(result.marked, 6);
        QCOMPARE(result.staged, rows);
        // The text holds the distinct count, for example "共3条不重复记录" for sms.
        QCOMPARE(result.countText, QString("共%1条不重复记录").arg(rows));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(int(calls[0].kind), kind);
        QCOMPARE(calls[0].staged, rows);
        QCOMPARE(calls[0].owner, &list);
        QVERIFY(!calls[0].autoSend);
        QCOMPARE(seen.size(), rows);
        // The progress window is created during the hand-over and is hidden again by the time it
        // returns.
        QVERIFY(newprocessForm && !newprocessForm->isVisible());
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    void nothingMarked()
    {
        // With no contact marked the hand-over refuses. It returns -1, opens no sender and shows
        // exactly one message.
        QVERIFY(execAll({"update TableContacts set selected=0"}));
        bool called = false;
        SenderHook(SenderKind::Sms) = [&](const SenderOpening &) { called = true; };
        const HandOverResult result = HandOverMarkedContacts(SenderKind::Sms, nullptr, 8);
        QCOMPARE(result.staged, -1);
        QVERIFY(!called);
        QCOMPARE(m_folder->takeMessages(), QStringList{"您没有选择数据，无法进行操作"});
    }

    // The greeting timer's unattended send: silent when there is nothing to
    // send, and the sender is asked to send the text without showing itself.
    void autoSend_data()
    {
        // marks is an SQL update that decides which contacts are marked before the unattended
        // send.
        QTest::addColumn<QString>("marks");
        QTest::addColumn<bool>("opened");
        QTest::newRow("no mark") << "update TableContacts set selected=0" << false;
        // Contact 4's mobile is a single space, so it is marked but gives nothing to stage for
        // sms.
        QTest::newRow("marked, no number") << "update TableContacts set selected=(ContactID=4)" << false;
        QTest::newRow("marked") << "update TableContacts set selected=(ContactID=1)" << true;
    }
    void autoSend()
    {
        QFETCH(QString, marks);
        QFETCH(bool, opened);
        QVERIFY(execAll({marks}));
        // AutoSendMode and AutoSendContent are set before the call. The hand-over passes them to
        // the sender as autoSend and autoContent.
        AutoSendMode = true;
        AutoSendContent = "生日快乐";
        QList<SenderOpening> calls;
        SenderHook(SenderKind::Sms) = [&](const SenderOpening &opening) { calls << opening; };
        HandOverMarkedContacts(SenderKind::Sms, nullptr, 8);
        QCOMPARE(calls.size(), opened ? 1 : 0);
        // AutoSendMode stays true only when a sender was opened. When there was nothing to send,
        // the hand-over turns it off again.
        QCOMPARE(AutoSendMode, opened);
        if (opened) {
            QVERIFY(calls[0].autoSend);
            QCOMPARE(calls[0].autoContent, QString("生日快乐"));
        }
        // Unlike nothingMarked, the unattended mode shows no message even when no contact is
        // marked.
        QCOMPARE(m_folder->takeMessages(), QStringList());
    }

    // A failure half-way leaves the earlier recipients in place and opens no sender.
    void failedStagingChangesNothing()
    {
        // The trigger aborts the insert of Zhou's number 14700000006, which is one of the three
        // sms rows. The whole staging must then be undone, leaving only the old row.
        QVERIFY(execAll({"insert into tempMobileAll (phone, contactname, contactid, iType) values ('13311111111','old',9,0)",
                         "create trigger refuse before insert on tempMobileAll when new.phone='14700000006'"
                         " begin select raise(abort, 'refused'); end"}));
        bool called = false;
        SenderHook(SenderKind::Sms) = [&](const SenderOpening &) { called = true; };
        const HandOverResult result = HandOverMarkedContacts(SenderKind::Sms, nullptr, 8);
        // The failure is reported as -1 with the message "操作失败", and no sender is opened.
        QCOMPARE(result.staged, -1);
        QVERIFY(!called);
        QCOMPARE(staged(), QStringList{"13311111111|old|9|0"});
        QCOMPARE(m_folder->takeMessages(), QStringList{"操作失败"});
    }

    // 50,000 marked contacts are staged in one go, each number once.
    void manyContacts()
    {
        // The 50,000 inserts run in one transaction, so they are committed together.
        QSqlDatabase db = DataModule1->ADOConnection1();
        QVERIFY(db.transaction());
        QSqlQuery insert(db);
        insert.prepare("insert into TableContacts (ContactName, ContactMobil1, selected) values (?,?,1)");
        for (int i = 0; i < 50000; ++i) {
            insert.addBindValue(QString("c%1").arg(i));
            // The mobile is "1590" followed by i % 40000 padded to seven digits. For example, i =
            // 40001 gives 15900000001, the same as i = 1, so there are exactly 40,000 distinct
            // numbers.
            insert.addBindValue(QString("1590%1").arg(i % 40000, 7, 10, QChar('0')));
            QVERIFY(insert.exec());
        }
        QVERIFY(db.commit());
        // The fixture adds three more distinct sms numbers: 13800000001, 02112345678 and
        // 14700000006. That gives 40,003.
        QCOMPARE(StageMarkedForSender(SenderKind::Sms, 8), 40000 + 3);
        QCOMPARE(QueryInteger("select count(distinct phone) from tempMobileAll"), 40003);
    }

private:
    // Created in init and released in cleanup, so each test gets its own folder.
    std::unique_ptr<ProgramFolder> m_folder;
};

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
