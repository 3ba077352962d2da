// The older template window and the older SMS sender (against lighttpd
// running a CGI script as the provider's HTTP interface) with its search
// window; the main window's commands that open them, the About box and the
// fee statistics window.
#include "data/appglobals.h"
#include "gbk.h"
#include "sending/legacysender.h"
#include "sending/legacytemplates.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "readback.h"
#include "visiblecontrols.h"
#include "quietmainwindow.h"
#include "gateway/sdkhttpclient.h"
#include "sending/specialsendwindow.h"
#include "widgets/modalwindows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include <memory>

namespace {

// Collects the text of one column from each top-level row, in display order, ignoring child rows;
// an empty tree gives an empty list.
QStringList Items(QTreeWidget *list, int column = 0)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(column);
    return out;
}

// Reads column 0 of the direct children only, so every level of a tree is checked with its own
// call.
QStringList Children(QTreeWidgetItem *node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

} // namespace

// Each test slot gets a fresh program folder, and with it its own database and message log, so
// rows and messages never carry over between slots.
class TestLegacyWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private slots:
    // Resets the shared state the windows read: the recorded message boxes, the own-protocol
    // switch (off unless a test turns it on) and any queued modal answers, so one test's answer
    // cannot serve another test's dialog.
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        MsgBox::clearRecorded();
        UseOwnProtocol = false;
        ModalStandIn::clear();
    }
    // Destroying the folder after each slot lets the next slot's init start from an empty one.
    void cleanup() { folder.reset(); }

    void templateWindow();
    void legacyNumbers_data();
    void legacyNumbers();
    void legacySenderLists();
    void legacySendOverHttp_data();
    void legacySendOverHttp();
    void legacySendWithoutOwnProtocol();
    void legacySearch();
    void mainWindowCommands();
};

void TestLegacyWindows::templateWindow()
{
    // Categories 201→202→203 form a three-level chain under A (parent 0), and 204 is B at the top;
    // 205 has parent 2, not 0, so it is not a top-level row. Templates sit in 201 and in the
    // deeper 203.
    QVERIFY(execAll({
        "insert into SMTemplateGrp (SMTEMPID, SMTEMPPARID, SMTEMPNAME) values (201, 0, 'A'), (202, 201, 'A1'), "
        "(203, 202, 'A1a'), (204, 0, 'B'), (205, 2, '常用')",
        "insert into SMTemplateCont (SMTMPGRPID, SMTMPCONT, CREATETIME) values (201, '模板一', '2024-01-02 03:04:05'), "
        "(203, '深层', '2024-01-02 03:04:05')",
    }));
    TForm7 form;
    form.show();
    VerifyVisible(&form, {"TreeView1", "ListView1", "Memo1", "ToolBar1", "Button1", "Button2", "Button3", "Button4",
                          "Button5"});
    QCOMPARE(Items(form.TreeView1), (QStringList{"A", "B"}));
    QTreeWidgetItem *a = form.TreeView1->topLevelItem(0);
    QCOMPARE(Children(a), QStringList{"A1"});
    QCOMPARE(Children(a->child(0)), QStringList{"A1a"});
    // A is selected on opening, and the list holds only A's own template, 模板一, not 深层 from
    // category 203 two levels down; the memo shows the listed template.
    QCOMPARE(form.TreeView1->currentItem(), a);
    QCOMPARE(Items(form.ListView1), QStringList{"模板一"});
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("模板一"));

    // Deleting a top-level category deletes every category below it, not their templates.
    form.N5->trigger();
    // After N5 on A, rows 201–203 are gone while 205 survives; both template rows remain,
    // including the one whose category was 203.
    QCOMPARE(rows("select SMTEMPNAME from SMTemplateGrp order by SMTEMPID"), (QStringList{"B", "常用"}));
    QCOMPARE(rows("select count(*) from SMTemplateCont"), QStringList{"2"});
    QCOMPARE(Items(form.TreeView1), QStringList{"B"});

    // New categories keep their names as typed, an empty one too.
    form.TreeView1->setCurrentItem(form.TreeView1->topLevelItem(0));
    QStringList names{"", " 子类 "};
    // Fills the dialog's edit, presses its OK button and returns the dialog's own result, as if a
    // user had typed the name.
    ModalStandIn::answer<TForm11>([&](TForm11 &ask) {
        ask.Edit1->setText(names.takeFirst());
        QTest::mouseClick(ask.Button1, Qt::LeftButton);
        return ask.result();
    });
    form.N3->trigger();
    form.N4->trigger();
    QCOMPARE(Items(form.TreeView1), (QStringList{"B", ""}));
    QCOMPARE(Children(form.TreeView1->topLevelItem(0)), QStringList{" 子类 "});
    // Ids above 205 are the two new rows: the empty name is stored with parent 0 (top level), and
    // " 子类 " with parent 204 (under B), spaces included.
    QCOMPARE(rows("select SMTEMPNAME || '/' || SMTEMPPARID from SMTemplateGrp where SMTEMPID > 205 order by SMTEMPID"),
             (QStringList{"/0", " 子类 /204"}));

    // Renaming in place stores the caption for the node's id.
    form.TreeView1->topLevelItem(0)->setText(0, "B'新");
    // Editing the caption in the tree writes straight to row 204; the embedded quote is stored
    // unchanged.
    QCOMPARE(rows("select SMTEMPNAME from SMTemplateGrp where SMTEMPID = 204"), QStringList{"B'新"});

    // Templates: added with the time the database stored, changed, deleted.
    form.TreeView1->setCurrentItem(form.TreeView1->topLevelItem(0));
    // The quote in the text checks that the insert stores it as typed.
    form.Memo1->setPlainText("新模板'");
    form.Button1->click();
    QCOMPARE(Items(form.ListView1), QStringList{"新模板'"});
    // Column 1 must equal CREATETIME as the database holds it, so the list shows the stored time
    // rather than one formatted separately.
    QCOMPARE(Items(form.ListView1, 1),
             rows("select CREATETIME from SMTemplateCont where SMTMPGRPID = 204"));
    QVERIFY(!form.ListView1->topLevelItem(0)->text(1).isEmpty());
    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(0));
    form.Memo1->setPlainText("改过");
    form.Button3->click();
    QCOMPARE(rows("select SMTMPCONT from SMTemplateCont where SMTMPGRPID = 204"), QStringList{"改过"});
    QCOMPARE(Items(form.ListView1), QStringList{"改过"});

    // "发送": the legacy sender with the text.
    QString handed;
    // Captures what the template window passes to the legacy sender, then rejects so no send
    // happens.
    ModalStandIn::answer<TForm5>([&](TForm5 &sender) {
        handed = sender.Memo1->toPlainText();
        return int(QDialog::Rejected);
    });
    form.Button5->click();
    QCOMPARE(handed, QStringLiteral("改过"));

    // Button2 deletes the selected template from both the table and the list.
    form.Button2->click();
    QCOMPARE(rows("select count(*) from SMTemplateCont where SMTMPGRPID = 204"), QStringList{"0"});
    QCOMPARE(form.ListView1->topLevelItemCount(), 0);
}

void TestLegacyWindows::legacyNumbers_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message"); // empty: added
    QTest::newRow("13, 11 digits") << "13812345678" << "";
    // Only 11-digit numbers starting with 13 are accepted; a 15 prefix, ten digits or a letter all
    // give the same message.
    QTest::newRow("15") << "15812345678" << "无效的手机号码";
    QTest::newRow("10 digits") << "1381234567" << "无效的手机号码";
    QTest::newRow("letters") << "1381234567a" << "无效的手机号码";
    QTest::newRow("already listed") << "13900000000" << "你输入的手机号码已经存在列表中！";
}

void TestLegacyWindows::legacyNumbers()
{
    QFETCH(QString, number);
    QFETCH(QString, message);
    TForm5 form;
    // A first number is added so that the list holds one row; the "already listed" case repeats
    // it.
    form.Edit1->setText("13900000000");
    QVERIFY(form.Button1Click());
    form.Edit1->setText(number);
    // Button1Click reports whether a row was added, so it is true exactly when no message is
    // expected.
    QCOMPARE(form.Button1Click(), message.isEmpty());
    QCOMPARE(folder->takeMessages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(form.ListView1->topLevelItemCount(), message.isEmpty() ? 2 : 1);
    // Row 0 is always the first number added, and numbers come in unchecked.
    QCOMPARE(form.ListView1->topLevelItem(0)->checkState(0), Qt::Unchecked);
}

void TestLegacyWindows::legacySenderLists()
{
    // Contacts 1 and 3 share the mobile 13800000001, and group 101 has parent 8.
    QVERIFY(execAll({
        "insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (101, '客户', 8), (102, 'VIP', 101)",
        "insert into TableContacts (ContactID, ContactName, ContactMobil1) values (1, '甲', '13800000001'), "
        "(2, '乙', '13800000002'), (3, '甲2', '13800000001')",
        "insert into GrpConRelation (GroupID, ContactID) values (101, 1), (101, 2), (101, 3), (102, 2)",
    }));
    TForm5 form;
    form.SetSMSContent("你好");
    form.show();
    VerifyVisible(&form, {"Memo1", "TreeView1", "ListView1", "Edit1", "Button1", "Button2", "Button3", "Button4",
                          "Button5", "Button6"});
    QCOMPARE(form.windowTitle(), QStringLiteral("发送短信"));
    QTreeWidgetItem *root = form.TreeView1->topLevelItem(0);
    QCOMPARE(root->text(0), QStringLiteral("联系人分组"));
    QCOMPARE(Children(root), QStringList{"客户"});
    QCOMPARE(Children(root->child(0)), QStringList{"VIP"});
    form.TreeView1->setCurrentItem(root->child(0));
    // The shared number appears once, under the name 甲.
    QCOMPARE(Items(form.ListView1), (QStringList{"13800000001", "13800000002"}));
    QCOMPARE(Items(form.ListView1, 1), (QStringList{"甲", "乙"}));

    // The traced states show Button2 checking every row, Button4 inverting each row (0
    // Unchecked→Checked, 1 Checked→Unchecked) and Button3 unchecking every row.
    form.Button2->click();
    QCOMPARE(form.ListView1->topLevelItem(1)->checkState(0), Qt::Checked);
    form.ListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    form.Button4->click();
    QCOMPARE(form.ListView1->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(form.ListView1->topLevelItem(1)->checkState(0), Qt::Unchecked);
    form.Button3->click();
    QCOMPARE(form.ListView1->topLevelItem(0)->checkState(0), Qt::Unchecked);

    // Nothing ticked, no text.
    QVERIFY(!form.Button5Click());
    form.Memo1->clear();
    QVERIFY(!form.Button5Click());
    QCOMPARE(folder->takeMessages(), (QStringList{"没有选择需要发送手机", "请输入短信内容"}));
}

void TestLegacyWindows::legacySendOverHttp_data()
{
    // Success needs a SeqNum tag and a Result of 0 or 1; an empty SeqNum still passes with Result
    // 0, while Result 2 or a missing tag fails.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("success");
    QTest::newRow("result 1") << QByteArray("<SeqNum>7</SeqNum><Result>1</Result>") << true;
    QTest::newRow("result 0") << QByteArray("<SeqNum></SeqNum><Result>0</Result>") << true;
    QTest::newRow("result 2") << QByteArray("<SeqNum>7</SeqNum><Result>2</Result>") << false;
    QTest::newRow("no sequence number") << QByteArray("<Result>1</Result>") << false;
    QTest::newRow("no result") << QByteArray("<SeqNum>7</SeqNum>") << false;
}

// The interface is a real HTTP server: lighttpd runs sdk.cgi, which keeps the
// body it got and answers with answer.txt.
void TestLegacyWindows::legacySendOverHttp()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, success);
    // Layout: www is the document root holding sdk.cgi; answer.txt and the body.txt the script
    // writes sit one level up, outside what the server serves.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("www"));
    const QString www = dir.filePath("www");
    {
        QFile script(www + "/sdk.cgi");
        QVERIFY(script.open(QIODevice::WriteOnly));
        // head -c $CONTENT_LENGTH saves exactly the request body, printf emits the CGI header and
        // its blank line, and cat returns the canned answer.
        script.write("head -c \"$CONTENT_LENGTH\" > \"$DOCUMENT_ROOT/../body.txt\"\n"
                     "printf 'Content-Type: text/html\\r\\n\\r\\n'\n"
                     "cat \"$DOCUMENT_ROOT/../answer.txt\"\n");
        QFile reply(dir.filePath("answer.txt"));
        QVERIFY(reply.open(QIODevice::WriteOnly));
        reply.write(answer);
    }
    LighttpdServer server(www);
    QVERIFY2(server.started, "lighttpd did not start");
    // The sender reads the interface address from this ini section; the port is whatever lighttpd
    // bound.
    folder->write("Option.ini", "[OwnProtocolSetting]\r\nIP=127.0.0.1:" + QByteArray::number(server.port) + "\r\n");
    AccountSerial = "SN9";
    UseOwnProtocol = true;

    TForm5 form;
    // The CRLF and the ",SMSMobile=1" inside the content check that message text cannot start or
    // fake a request field.
    form.SetSMSContent("你好\r\n世界,SMSMobile=1");
    for (const char *number : {"13800138000", "13900139000", "13700137000"}) {
        form.Edit1->setText(QString::fromUtf8(number));
        QVERIFY(form.Button1Click());
    }
    // Two of the three numbers are ticked, giving SMSCount=2 and the two comma-joined numbers in
    // SMSMobile.
    form.ListView1->topLevelItem(0)->setCheckState(0, Qt::Checked);
    form.ListView1->topLevelItem(1)->setCheckState(0, Qt::Checked);
    QCOMPARE(form.Button5Click(), success);
    QCOMPARE(folder->takeMessages(), QStringList{success ? "发送短信成功!" : "发送短信失败!"});

    QFile body(dir.filePath("body.txt"));
    QVERIFY(body.open(QIODevice::ReadOnly));
    // The body is GBK; the CRLF in the content became one space, and every field ends in CRLF.
    QCOMPARE(FromGbk(body.readAll()),
             QStringLiteral("CommandId=0x04\r\nSeqNum=0\r\nSerialCode=SN9\r\nPwd=\r\nAddiSerial=\r\n"
                            "SMSContent=你好 世界,SMSMobile=1\r\nIsSameBlock=1\r\nSMSTime=\r\nSMSCount=2\r\n"
                            "SMSMobile=13800138000,13900139000\r\n"));
    if (success) {
        // The stored content keeps the line break as a single \n, and both receiver rows point to
        // SMID 1.
        QCOMPARE(rows("select SMContent from SMSend"), QStringList{"你好\n世界,SMSMobile=1"});
        QCOMPARE(rows("select Mobile || '/' || SMID from SMReceivers order by ID"),
                 (QStringList{"13800138000/1", "13900139000/1"}));
    } else {
        QCOMPARE(rows("select count(*) from SMSend"), QStringList{"0"});
        QCOMPARE(rows("select count(*) from SMReceivers"), QStringList{"0"});
    }
}

void TestLegacyWindows::legacySendWithoutOwnProtocol()
{
    // UseOwnProtocol is off from init, so even a valid ticked number fails with the send-failure
    // message.
    TForm5 form;
    form.SetSMSContent("你好");
    form.Edit1->setText("13800138000");
    form.Button1Click();
    form.Button2->click();
    QVERIFY(!form.Button5Click());
    QCOMPARE(folder->takeMessages(), QStringList{"发送短信失败!"});
    // A tag holding only a space reads as 0, while an unclosed tag reads as -1.
    QCOMPARE(SdkHttpClient::TagValue("<SeqNum> </SeqNum>", "SeqNum"), 0);
    // A line break in a field never starts a field of its own.
    SdkHttpClient client;
    client.SerialCode = "S\r\nPwd=x";
    // Each CR and LF inside a field becomes a space, so "a\r\nSMSMobile=1" turns into "a
    // SMSMobile=1"; the body keeps exactly ten CRLF-ended fields.
    const QByteArray body = client.RequestBody("a\r\nSMSMobile=1", {"13800138000"}, true, QString());
    QCOMPARE(body.count("\r\n"), 10);
    QVERIFY(body.contains("SMSContent=a  SMSMobile=1\r\n"));
    QVERIFY(body.contains("SerialCode=S  Pwd=x\r\n"));
    QCOMPARE(SdkHttpClient::TagValue("<SeqNum>3", "SeqNum"), -1);
}

// The search binds what was typed: a quote in the text is just a character.
void TestLegacyWindows::legacySearch()
{
    // Quotes are doubled in the SQL literals so the stored texts hold a single quote; the tables
    // give three sent-receiver rows and two received rows.
    QVERIFY(execAll({
        "insert into SMSend (SMID, SMContent) values (1, '周末''特价'), (2, '普通')",
        "insert into SMReceivers (Mobile, Name, SMID) values ('13800000001', '甲', 1), ('13800000002', '乙', 1), "
        "('13800000001', '甲', 2)",
        "insert into SMRecv (Mobile, Name, Content) values ('13800000001', '甲', '回复''特价'), ('13900000000', '丙', '好')",
    }));
    TForm17 form;
    form.show();
    VerifyVisible(&form, {"CheckBox1", "Edit1", "CheckBox2", "Edit2", "Button1", "ListView1", "Memo1"});
    form.Button1->click();
    // With neither box ticked, no filter applies and all five rows are listed.
    QCOMPARE(form.ListView1->topLevelItemCount(), 5);
    form.CheckBox2->setChecked(true);
    form.Edit2->setText("'特价");
    form.Button1->click();
    // The leading-quote filter matches both receivers of SMID 1 and the received reply, but not 普通
    // or 好.
    QCOMPARE(Items(form.ListView1, 2), (QStringList{"周末'特价", "周末'特价", "回复'特价"}));
    form.CheckBox1->setChecked(true);
    form.Edit1->setText("13800000001\" or \"1\"=\"1");
    form.Button1->click();
    // Because the number is bound, this whole string is compared as one number and matches
    // nothing.
    QCOMPARE(form.ListView1->topLevelItemCount(), 0);
    form.Edit1->setText("13800000001");
    form.Button1->click();
    // Number and text filters combine: the sent row to SMID 1 and the received reply.
    QCOMPARE(Items(form.ListView1), (QStringList{"13800000001", "13800000001"}));
    form.ListView1->setCurrentItem(form.ListView1->topLevelItem(1));
    // Selecting a row shows its content, here the received reply.
    QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("回复'特价"));
    QVERIFY(folder->takeMessages().isEmpty());
}

// Each command opens its window, modally; the test closes it.
void TestLegacyWindows::mainWindowCommands()
{
    std::unique_ptr<TForm1> main = quietMainWindow();
    QVERIFY(main);
    // Each pair is an action name and the title of the modal window it must open; the search and
    // fee windows carry their object names as titles.
    const QList<QPair<QString, QString>> commands{
        {"MenuAbout", "关于"},        {"MenuPersonalSms", "个性短信"}, {"ToolPersonalSms", "个性短信"},
        {"MenuSMSTemplate", "短信模板"}, {"MenuSMSSearch", "Form17"},   {"MenuFeeStat", "Form14"},
        {"MenuForwardSMS", "发送短信"},
    };
    for (const auto &command : commands) {
        QAction *action = main->action(command.first);
        QVERIFY2(action, qPrintable(command.first));
        QString title;
        // trigger() blocks inside the modal loop, so this timer, polling every 10 ms within that
        // loop, records the active modal window's title and closes it, letting trigger() return.
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                title = modal->windowTitle();
                modal->close();
            }
        });
        closer.start();
        action->trigger();
        closer.stop();
        QCOMPARE(title, command.second);
    }
    // The tools menu stays hidden.
    QVERIFY(!main->action("MenuTools")->isVisible());
}

// Creates the application object the widgets need and runs every private slot.
QTEST_MAIN(TestLegacyWindows)
#include "tst_legacywindows.moc"
