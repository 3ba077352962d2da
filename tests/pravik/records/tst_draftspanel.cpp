// The drafts box: the drafts of each kind, the date query, deleting drafts
// with their recipients and pages, and opening a draft in its sender.
#include <QSqlQueryModel>
#include "data/appglobals.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "sending/composewindow.h"
#include "records/draftspanel.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "senderwatch.h"
#include "widgets/modalwindows.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <QTest>

namespace {

// Returns the single integer that the SQL yields, through QueryInteger. The tests use it to count
// the draft, recipient and page rows left after a panel acts.
int count(const QString &sql) { return QueryInteger(sql); }

// Drafts: SMS 1 (newest), 2, 3, 4; fax 10; e-mail 11; voice 12 and 13; MMS 14
// (with pages) and 15 (without); a sent SMS 20 and a sent fax 21 are no drafts.
const QStringList Drafts = {
    "insert into tSMSLists (SMSId, SMSType, Class, SMSContent, Sendtime, SMSCount, MailContent, PrepareField2) values "
    "(1,0,null,'短信一','2024-03-05 10:00:00',2,null,null),"
    "(2,0,null,'短信二','2024-03-04 23:59:59',1,null,null),"
    "(3,0,null,'短信三','2024-03-04 00:00:00',1,null,null),"
    "(4,0,null,'短信四','2024-03-03 12:00:00',1,null,null),"
    "(10,0,2,'/tmp/a.tif','2024-03-05 09:00:00',1,null,null),"
    "(11,0,3,'邮件主题','2024-03-05 09:00:00',1,'邮件正文',null),"
    "(12,0,4,'语音主题','2024-03-05 09:00:00',1,'语音正文','/tmp/v.wav'),"
    "(13,0,4,'语音二','2024-03-04 09:00:00',1,'','/tmp/w.wav'),"
    "(14,0,5,'彩信一','2024-03-05 09:00:00',1,null,null),"
    "(15,0,5,'彩信二','2024-03-04 09:00:00',1,null,null),"
    "(20,1,null,'已发','2024-03-05 11:00:00',1,null,null),"
    "(21,1,2,'已发传真','2024-03-05 11:00:00',1,null,null)",
    "insert into tSMSListsChild (smsId, contactId, contactName, phone) values "
    "(1,7,'张三','13900000001'),(1,8,'李四','02166660000'),(1,0,'',''),(1,9,'张三','13900000001'),"
    "(2,7,'张三','13900000001'),(3,7,'张三','13900000002'),(4,7,'张三','13900000003'),"
    "(10,0,'','01088880000'),(11,0,'','a@b.c'),(12,0,'','13900000004'),(14,0,'','13900000005'),"
    "(15,0,'','13900000006'),(20,0,'','13900000007')",
    "insert into tSMScxLists (SMSId, fcount, pic1, txt1) values (14,1,'/tmp/p.jpg','第一帧')",
};

// Walks every item of the main window's tree and returns the text of the first View node whose
// data equals the given code. It returns an empty string when none matches, so a comparison with
// the expected caption then fails instead of crashing.
QString nodeCaption(TForm1 &form, int data)
{
    for (QTreeWidgetItemIterator it(form.TreeView1); *it; ++it) {
        if (NodeKindOf(*it) == NodeKind::View && NodeData(*it) == data)
            return (*it)->text(0);
    }
    return QString();
}

// Builds a drafts panel for one tree node, runs its show handler and then refreshes its counts.
// The list, the record count and the recipient count are therefore all set before a test reads
// them. The caller owns the returned panel.
std::unique_ptr<TsenddraftForm> shownPanel(int node)
{
    auto panel = std::make_unique<TsenddraftForm>();
    panel->NodeCode = node;
    panel->FormShow();
    panel->ShowRecordCounts();
    return panel;
}

// Collects the horizontal header titles of the grid's shown columns in model order, so hidden
// columns such as the ids stay out of the comparison with the expected titles.
QStringList visibleHeaders(QTableView *grid)
{
    QStringList titles;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (!grid->isColumnHidden(c))
            titles << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    return titles;
}

// Reads the smsid field of every row the panel's model holds, in model order. The tests compare it
// with the expected newest-first order.
QList<int> listedIds(TsenddraftForm &panel)
{
    QList<int> ids;
    for (int r = 0; r < panel.ADOQuery1->rowCount(); ++r)
        ids << panel.ADOQuery1->record(r).value("smsid").toInt();
    return ids;
}

// Replaces the grid's selection with whole rows at the given model rows. Column 1 is only the
// anchor cell, and the Rows flag widens it to the full row. An empty list leaves nothing selected,
// which the "nothing selected" case relies on.
void selectRows(TsenddraftForm &panel, const QList<int> &rows)
{
    panel.DBGrid3->clearSelection();
    for (int r : rows)
        panel.DBGrid3->selectionModel()->select(panel.ADOQuery1->index(r, 1),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// Each case builds its own ProgramFolder and inserts the Drafts rows again, so no case sees
// another's deletions.
class TestDraftsPanel : public QObject {
    Q_OBJECT

private slots:
    // Resets the operator flag to 0 before each case, since deleteDrafts sets it to 1 for one row.
    // It also clears the scripted modal answers and turns strict mode on for every case.
    void init()
    {
        IsOperator = 0;
        ModalStandIn::clear();
        ModalStandIn::setStrict(true);
    }
    // Scripted modal answers are dropped after each case so that they cannot answer a window of
    // the next one.
    void cleanup() { ModalStandIn::clear(); }
    void listPerKind_data();
    void listPerKind();
    void memoText_data();
    void memoText();
    void dateQuery_data();
    void dateQuery();
    void deleteDrafts_data();
    void deleteDrafts();
    void openInSender_data();
    void openInSender();
    void openWithoutRecipients();
    void sentDraftLeavesThePanel();
    void contentColumn();
};

// One row per draft kind gives the node shown and the expected ids, newest first. It also gives
// the titles of the draft grid and the recipient grid, the recipient count of the first draft, and
// the class clause the panel publishes in RecordListClass.
void TestDraftsPanel::listPerKind_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QList<int>>("ids"); // newest first
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QString>("recipientTitle");
    QTest::addColumn<int>("recipients"); // of the first draft
    QTest::addColumn<QString>("listClass");

    // Draft 1 counts 4 recipients because all four of its child rows count: one of them has
    // contact 0 with an empty name and phone, and another repeats the first phone under contact 9.
    QTest::newRow("SMS") << 21 << QList<int>{1, 2, 3, 4} << QStringList{"短信内容", "发送时间", "发送条数"} << "手机" << 4
                         << "and(class is null)";
    // Only fax draft 10 is listed. The sent fax 21 has SMSType 1 and stays out, as the
    // "(smstype=0)" filter checked below requires.
    QTest::newRow("fax") << 61000 << QList<int>{10} << QStringList{"传真文件", "发送时间"} << "传真号码" << 1
                         << "and(class=2)";
    QTest::newRow("e-mail") << 71000 << QList<int>{11} << QStringList{"主题", "发送时间"} << "邮件地址" << 1
                            << "and(class=3)";
    // Drafts 12 and 13 come newest first by Sendtime: the one on the 5th before the one on the
    // 4th.
    QTest::newRow("voice") << 81000 << QList<int>{12, 13} << QStringList{"主题", "发送时间"} << "手机" << 1
                           << "and(class=4)";
    // A draft without pages is listed too, so that it can be deleted.
    QTest::newRow("MMS") << 91000 << QList<int>{14, 15} << QStringList{"主题", "发送时间"} << "手机" << 1
                         << "and(class=5)";
}

// Checks the list, the grid titles and both counts of a freshly shown panel. It then checks the
// globals the panel sets for the record list: kind "draft", the smstype=0 filter and the class
// clause of each kind.
void TestDraftsPanel::listPerKind()
{
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, headers);
    QFETCH(int, recipients);
    QFETCH(QString, recipientTitle);
    QFETCH(QString, listClass);
    QFETCH(int, node);
    // The folder must be ready before the Drafts inserts run; execAll runs all three inserts in
    // order.
    ProgramFolder folder;
    QVERIFY(folder.ok());
    QVERIFY(execAll(Drafts));
    auto panel = shownPanel(node);
    QCOMPARE(listedIds(*panel), ids);
    QCOMPARE(visibleHeaders(panel->DBGrid3), headers);
    // The record count label shows the number of listed drafts, for example 4 for SMS and 2 for
    // voice.
    QCOMPARE(panel->RecordCountLabel->text(), QString::number(ids.size()));
    QCOMPARE(panel->RecipientCountLabel->text(), QString::number(recipients));
    QCOMPARE(visibleHeaders(panel->DBGrid1), (QStringList{"姓名", recipientTitle}));
    QCOMPARE(RecordListKind, QString("draft"));
    QCOMPARE(RecordListFilter, QString("(smstype=0)"));
    QCOMPARE(RecordListClass, listClass);
    QVERIFY(panel->Panel1->objectName() == "Panel1");

    // Moving to another draft shows its recipients.
    if (ids.size() > 1) {
        // Moves to the second row and refreshes the counts by hand. The expected recipient count
        // is read back from tSMSListsChild for that draft, for example 1 for SMS draft 2.
        panel->DBGrid3->setCurrentIndex(panel->ADOQuery1->index(1, 1));
        panel->ShowRecordCounts();
        QCOMPARE(panel->RecipientCountLabel->text(),
                 QString::number(count(QString("select count(*) from tSMSListsChild where smsId=%1").arg(ids[1]))));
    }
}

// The memo shows the content for SMS, the subject for e-mail and the body for voice. When the
// voice body is the empty string, as for draft 13, it shows the file path from PrepareField2
// instead.
void TestDraftsPanel::memoText_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("SMS") << 21 << 0 << "短信一";
    QTest::newRow("e-mail: the subject") << 71000 << 0 << "邮件主题";
    QTest::newRow("voice: the body") << 81000 << 0 << "语音正文";
    QTest::newRow("voice without body: the file") << 81000 << 1 << "/tmp/w.wav";
}

// The date query runs with whatever dates the panel starts with, so the row is then chosen from
// the list the query rebuilt. The cell click handler fills Memo1 from the current row.
void TestDraftsPanel::memoText()
{
    QFETCH(int, node);
    QFETCH(int, row);
    QFETCH(QString, text);
    ProgramFolder folder;
    QVERIFY(execAll(Drafts));
    auto panel = shownPanel(node);
    // Also after a date query.
    panel->ButtonQueryClick();
    // The current index at column 1 of the wanted row is what the click handler reads. For voice,
    // row 1 is draft 13.
    panel->DBGrid3->setCurrentIndex(panel->ADOQuery1->index(row, 1));
    panel->DBGrid3CellClick();
    QCOMPARE(panel->Memo1->toPlainText(), text);
}

// Only SMS drafts 1 to 4 take part, through node 21. Draft 1 is at 10:00 on the 5th, 2 at 23:59:59
// on the 4th, 3 at 00:00:00 on the 4th and 4 on the 3rd. A "to" of the 4th keeps draft 2, so the
// end covers the whole day. A "from" of the 4th keeps draft 3, so the start counts from midnight.
void TestDraftsPanel::dateQuery_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QStringList>("messages");
    const QDate d4(2024, 3, 4), d5(2024, 3, 5);
    // A null QDate leaves that bound out, so with both null all four drafts are listed.
    QTest::newRow("neither") << QDate() << QDate() << QList<int>{1, 2, 3, 4} << QStringList();
    QTest::newRow("only from") << d4 << QDate() << QList<int>{1, 2, 3} << QStringList();
    QTest::newRow("only to: the whole day") << QDate() << d4 << QList<int>{2, 3, 4} << QStringList();
    QTest::newRow("both, one day") << d4 << d4 << QList<int>{2, 3} << QStringList();
    // A reversed range shows the warning and leaves the full list in place rather than an empty
    // one.
    QTest::newRow("reversed") << d5 << d4 << QList<int>{1, 2, 3, 4} << QStringList{"前面时间应小于后面时间！"};
}

// Messages from showing the panel are taken first, so only those of the query itself are compared.
void TestDraftsPanel::dateQuery()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QList<int>, ids);
    QFETCH(QStringList, messages);
    ProgramFolder folder;
    QVERIFY(execAll(Drafts));
    auto panel = shownPanel(21);
    folder.takeMessages();
    panel->SetFromDate(from);
    panel->SetToDate(to);
    panel->ButtonQueryClick();
    QCOMPARE(listedIds(*panel), ids);
    QCOMPARE(folder.takeMessages(), messages);
    // The record count is only checked when the query ran; after a warning the list is the
    // unchanged one.
    if (messages.isEmpty())
        QCOMPARE(panel->RecordCountLabel->text(), QString::number(ids.size()));
}

// Each row gives the node, the operator flag, the selected model rows, the scripted answer to the
// confirmation, the expected messages, the drafts of that kind left and the tree caption
// afterwards. The caption carries the draft count in parentheses and drops them when none are
// left.
void TestDraftsPanel::deleteDrafts_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("isOperator");
    QTest::addColumn<QList<int>>("rows");   // selected
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QList<int>>("left");   // drafts of the kind left
    QTest::addColumn<QString>("caption");

    // Rows 0, 1 and 3 of the SMS list are drafts 1, 2 and 4, which leaves draft 3. The
    // confirmation names the 3 selected.
    QTest::newRow("three SMS drafts") << 21 << 0 << QList<int>{0, 1, 3} << int(MsgBox::IdOk)
                                      << QStringList{"已选中3条,确定是否删除?"} << QList<int>{3} << "草稿箱(1)";
    QTest::newRow("cancelled") << 21 << 0 << QList<int>{0} << int(MsgBox::IdCancel)
                               << QStringList{"已选中1条,确定是否删除?"} << QList<int>{1, 2, 3, 4} << "草稿箱(4)";
    // With the operator flag set, the deletion is refused before any confirmation, whatever the
    // scripted answer.
    QTest::newRow("operator") << 21 << 1 << QList<int>{0} << int(MsgBox::IdOk)
                              << QStringList{"只有系统管理员才能进行此操作！"} << QList<int>{1, 2, 3, 4} << "草稿箱(4)";
    QTest::newRow("nothing selected") << 21 << 0 << QList<int>{} << int(MsgBox::IdOk)
                                      << QStringList{"没有选择数据,不能进行删除!"} << QList<int>{1, 2, 3, 4}
                                      << "草稿箱(4)";
    // Both MMS drafts go, 15 without pages included. Draft 14 also takes its page row in
    // tSMScxLists with it.
    QTest::newRow("the MMS drafts") << 91000 << 0 << QList<int>{0, 1} << int(MsgBox::IdOk)
                                    << QStringList{"已选中2条,确定是否删除?"} << QList<int>{} << "草稿箱";
    // The test body removes the fax node's only draft, so the empty-list message comes instead of
    // the nothing-selected one.
    QTest::newRow("empty list") << 61000 << 0 << QList<int>{} << int(MsgBox::IdOk)
                                << QStringList{"没有任何数据,不能进行删除!"} << QList<int>{} << "草稿箱";
}

void TestDraftsPanel::deleteDrafts()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(QString, caption);
    QFETCH(int, node);
    QFETCH(QList<int>, left);
    ProgramFolder folder;
    QVERIFY(execAll(Drafts));
    // Only the "empty list" row removes fax draft 10 and its recipient, and it does so before the
    // panel is shown.
    if (QTest::currentDataTag() == QByteArray("empty list"))
        QVERIFY(execAll({"delete from tSMSLists where SMSId=10", "delete from tSMSListsChild where smsId=10"}));
    // The main window provides the tree whose caption is compared at the end.
    auto form = quietMainWindow();
    auto panel = shownPanel(node);
    // The ids listed before the delete, so that every draft that could have been removed is
    // checked afterwards.
    QList<int> before = listedIds(*panel);
    selectRows(*panel, rows);
    QFETCH(int, isOperator);
    // The operator flag is set only after the panel is shown, just before the delete runs.
    IsOperator = isOperator;
    folder.takeMessages();
    // One answer is scripted for the confirmation; rows that never ask for one leave it unused.
    MsgBox::scriptAnswers({answer});
    panel->Button1Click();

    QCOMPARE(folder.takeMessages(), messages);
    QCOMPARE(listedIds(*panel), left);
    QCOMPARE(panel->RecordCountLabel->text(), QString::number(left.size()));
    // A deleted draft leaves neither recipients nor pages behind; the others keep theirs.
    for (int id : before) {
        // A kept draft must still have recipients; draft 15 is the one id let through without any.
        const int children = count(QString("select count(*) from tSMSListsChild where smsId=%1").arg(id));
        if (left.contains(id))
            QVERIFY2(children > 0 || id == 15, qPrintable(QString::number(id)));
        else {
            // A removed draft leaves no recipient row, no page row and no draft row.
            QCOMPARE(children, 0);
            QCOMPARE(count(QString("select count(*) from tSMScxLists where SMSId=%1").arg(id)), 0);
            QCOMPARE(count(QString("select count(*) from tSMSLists where SMSId=%1").arg(id)), 0);
        }
    }
    // Records that are no drafts stay.
    QCOMPARE(count("select count(*) from tSMSLists where SMSType=1"), 2);
    // Sent SMS 20 keeps its single recipient row, so the delete only touches the child rows of the
    // removed drafts.
    QCOMPARE(count("select count(*) from tSMSListsChild where smsId=20"), 1);
    // The caption is compared only for the two rows whose drafts were actually removed.
    if (QTest::currentDataTag() == QByteArray("three SMS drafts") ||
        QTest::currentDataTag() == QByteArray("the MMS drafts"))
        QCOMPARE(nodeCaption(*form, node), caption);
}

// A draft opens in the sender of its kind: "重发" with its recipients and
// replaced when saved, "转发" with the content only as a new message.
void TestDraftsPanel::openInSender_data()
{
    // kind is the value SenderKind reports for the node, compared as a plain number.
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("rows");   // the sender's list: number|name
    QTest::addColumn<QStringList>("staged"); // phone|iType
    QTest::addColumn<QString>("text");       // the content, document or subject
    QTest::addColumn<QString>("body");       // the mail body or the first MMS frame
    // Draft 1 has four recipient rows, but its sender lists two: the row with the empty phone and
    // the repeated 13900000001 are not listed. The two numbers are staged with iType 0 and 1.
    QTest::newRow("SMS") << 21 << 0 << 1 << "TSendSMSForm" << QStringList{"13900000001|张三", "02166660000|李四"}
                         << QStringList{"13900000001|0", "02166660000|1"} << "短信一" << "";
    // The fax and e-mail recipients have no contact name, hence the empty part after the bar. The
    // fax number is staged with iType 1.
    QTest::newRow("fax") << 61000 << 1 << 10 << "TSendFax" << QStringList{"01088880000|"}
                         << QStringList{"01088880000|1"} << "/tmp/a.tif" << "";
    QTest::newRow("e-mail") << 71000 << 2 << 11 << "TSendMail" << QStringList{"a@b.c|"} << QStringList{"a@b.c|0"}
                            << "邮件主题" << "邮件正文";
    // The voice draft opens a window named "TSendMail voice" with the subject as its text and an
    // empty body.
    QTest::newRow("voice") << 81000 << 3 << 12 << "TSendMail voice" << QStringList{"13900000004|"}
                           << QStringList{"13900000004|0"} << "语音主题" << "";
    QTest::newRow("MMS") << 91000 << 4 << 14 << "TSendSMS2Form" << QStringList{"13900000005|"}
                         << QStringList{"13900000005|0"} << "彩信一" << "第一帧";
}

// Opens the same draft twice, first through DBGrid3DblClick and then through Button14Click. After
// each it checks what the watcher recorded and what tempMobileAll holds.
void TestDraftsPanel::openInSender()
{
    QFETCH(int, node);
    QFETCH(int, kind);
    QFETCH(int, id);
    QFETCH(QString, window);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, staged);
    QFETCH(QString, text);
    QFETCH(QString, body);
    ProgramFolder folder;
    QVERIFY(execAll(Drafts));
    // The voice draft's file is there.
    folder.write("v.wav", "RIFF");
    // Points draft 12 at the file just written and puts an unrelated number in tempMobileAll. The
    // staged checks then show that both openings replace that table rather than add to it.
    QVERIFY(execAll({"update tSMSLists set PrepareField2='" + folder.path("v.wav") + "' where SMSId=12",
                     "insert into tempMobileAll (phone) values ('13800000000')"}));
    // Reads tempMobileAll in insertion order as phone|iType strings.
    auto stagedRows = [] {
        QStringList rows;
        QSqlQuery q("select phone, iType from tempMobileAll order by rowid", DataModule1->ADOConnection1());
        while (q.next())
            rows << q.value(0).toString() + "|" + q.value(1).toString();
        return rows;
    };
    QList<SenderSeen> seen;
    // From here on, every sender window that opens is recorded in seen.
    WatchSenders(&seen);
    auto panel = shownPanel(node);
    QCOMPARE(panel->SenderKind(), kind);

    panel->DBGrid3DblClick(); // "重发"
    QCOMPARE(stagedRows(), staged);
    panel->Button14Click(); // "转发"
    // Forwarding leaves tempMobileAll empty: the content goes to the sender, but the recipients
    // don't.
    QCOMPARE(stagedRows(), QStringList());
    QCOMPARE(seen.size(), 2);
    // The first window carries the draft's smsid; the second carries -1, with no listed rows.
    QCOMPARE(seen[0].draftSmsId, id);
    QCOMPARE(seen[0].rows, rows);
    QCOMPARE(seen[1].draftSmsId, -1);
    QCOMPARE(seen[1].rows, QStringList());
    // Both windows share the window name, visibility, text and body, and draftPhoneId stays -1 in
    // each.
    for (const SenderSeen &s : seen) {
        QCOMPARE(s.window, window);
        QVERIFY(s.visible);
        QCOMPARE(s.draftPhoneId, -1);
        QCOMPARE(s.text, text);
        QCOMPARE(s.body, body);
    }
    // No message was shown at any step.
    QCOMPARE(folder.takeMessages(), QStringList());
}

// Covers a current draft that lost its recipients after the panel was shown, and a list with no
// drafts. No sender window opens in either case.
void TestDraftsPanel::openWithoutRecipients()
{
    // A draft without recipients, and an empty list: nothing to open.
    ProgramFolder folder;
    QVERIFY(execAll(Drafts));
    QList<SenderSeen> seen;
    WatchSenders(&seen);
    auto mms = shownPanel(91000);
    mms->DBGrid3->setCurrentIndex(mms->ADOQuery1->index(1, 1)); // draft 15 has no pages but a recipient
    // The recipients are deleted after the row is chosen, so the panel's list still shows draft
    // 15.
    QVERIFY(execAll({"delete from tSMSListsChild where smsId=15"}));
    mms->DBGrid3DblClick();
    // Fax draft 10 is deleted before its panel is built, so that list is empty when Button14Click
    // runs.
    QVERIFY(execAll({"delete from tSMSLists where SMSId=10"}));
    auto fax = shownPanel(61000);
    fax->Button14Click();
    QCOMPARE(seen.size(), 0);
    // One message per attempt, in call order: MMS first, then fax.
    QCOMPARE(folder.takeMessages(), (QStringList{"没有要重发或转发的彩信!", "没有要重发或转发的传真!"}));
}

// A draft sent from the drafts box of the main window: the box counts the
// drafts left and the recipients of the one now chosen, and no longer shows
// the sent draft's text.
void TestDraftsPanel::sentDraftLeavesThePanel()
{
    // Starts a gateway peer and a program folder bound to it before the Drafts rows go in.
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    auto folder = FolderOnPeer(peer);
    QVERIFY(folder);
    QVERIFY(execAll(Drafts));
    auto main = quietMainWindow();
    UseGatewayPeer(peer); // the main window's start bound the gateway from its settings
    main->show();
    // Selecting the SMS drafts node makes the main window show the panel, which the test then
    // takes from it.
    main->SelectNodeByData(NodeCode::SmsDrafts);
    auto *panel = main->ShownPanel<TsenddraftForm>();
    QVERIFY(panel);
    QCOMPARE(listedIds(*panel).value(0), 1);
    // The click fills the memo from the first row, draft 1.
    panel->DBGrid3CellClick();
    QCOMPARE(panel->Memo1->toPlainText(), QStringLiteral("短信一"));
    QCOMPARE(panel->RecordCountLabel->text(), QStringLiteral("4"));
    // Draft 1 counts 4 recipients, the same count listPerKind expects.
    QCOMPARE(panel->RecipientCountLabel->text(), QStringLiteral("4"));

    bool sent = false;
    // The sender window that the resend opens is answered by clicking its Button8. An empty memo
    // afterwards is taken as the sign that it sent, and the window is then rejected.
    ModalStandIn::answer<TSendSMSForm>([&](TSendSMSForm &w) {
        QTest::mouseClick(w.Button8, Qt::LeftButton);
        sent = w.Memo1->toPlainText().isEmpty();
        w.reject();
        return w.result();
    });
    QTest::mouseClick(panel->ButtonResend, Qt::LeftButton);
    QVERIFY(sent);
    // The confirmation comes first, then the result naming 2 messages, which matches the two rows
    // the sender lists for draft 1 in openInSender.
    QCOMPARE(folder->takeMessages(), (QStringList{"确定是否发送?", "成功发送2条。"}));
    // Draft 1 no longer exists as a draft with SMSType 0.
    QCOMPARE(count("select count(*) from tSMSLists where SMSId=1 and SMSType=0"), 0);
    QCOMPARE(listedIds(*panel), (QList<int>{2, 3, 4}));
    QCOMPARE(panel->RecordCountLabel->text(), QStringLiteral("3"));
    // The recipient count now belongs to draft 2, the new first row, which has one recipient row.
    QCOMPARE(panel->RecipientCountLabel->text(), QStringLiteral("1"));
    QCOMPARE(panel->Memo1->toPlainText(), QString());
}

// The content column takes the width the other columns leave, and a draft
// longer than the column shows whole as the cell's tool tip.
void TestDraftsPanel::contentColumn()
{
    // 300 copies of one CJK character make a text far wider than any column at this window size.
    ProgramFolder folder;
    const QString text(300, QChar(0x4F60));
    QVERIFY(execAll({"insert into tSMSLists (SMSId, SMSType, SMSContent, Sendtime, SMSCount) values "
                     "(1,0,'" + text + "','2024-03-05 10:00:00',5)"}));
    // As the user opens it from the tree.
    auto form = quietMainWindow();
    // A fixed window size gives the grid a definite viewport width to share out.
    form->resize(1000, 700);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    form->SelectNodeByData(NodeCode::SmsDrafts);
    auto *panel = qobject_cast<TsenddraftForm *>(form->PanelForm);
    QVERIFY(panel);
    // A short wait lets the pending layout events run before the widths are read.
    QTest::qWait(10);
    QTableView *grid = panel->DBGrid3;
    // The content column is looked up by field name rather than assumed.
    const int content = panel->ADOQuery1->record().indexOf("SMSContent");
    QCOMPARE(grid->horizontalHeader()->sectionResizeMode(content), QHeaderView::Stretch);
    // Sums the widths of the shown columns other than content. With content in Stretch mode, the
    // two together must equal the viewport width exactly.
    int others = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        others += c == content || grid->isColumnHidden(c) ? 0 : grid->columnWidth(c);
    QCOMPARE(grid->columnWidth(content) + others, grid->viewport()->width());
    const QRect cell = grid->visualRect(panel->ADOQuery1->index(0, content));
    // A tool tip event at the cell's centre, given in viewport and in global coordinates, as the
    // view would receive it on hover.
    QHelpEvent tip(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->viewport(), &tip);
    // QTRY_COMPARE keeps polling, because the tip appears through the event loop.
    QTRY_COMPARE(QToolTip::text(), text);
}

// Builds the application object and runs every private slot in order. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDraftsPanel)
#include "tst_draftspanel.moc"
