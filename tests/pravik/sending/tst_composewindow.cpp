// The compose window: the signed text and its counter, the checks before a
// send, the hand-over to the send entry (against the gateway peer), the
// draft, the number filters and the channel change.
#include <QSqlQueryModel>
#include "appfiles.h"
#include "data/appglobals.h"
#include "sending/senderopeners.h"
#include "sending/composewindow.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "gatewayfixture.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "programfolder.h"
#include "testdefaults.h"
#include "send/sendengine.h"
#include "send/sendentry.h"
#include "send/sendjournal.h"
#include "send/sendstate.h"
#include "send/sendstop.h"
#include "smalldisk.h"
#include "stopclick.h"
#include "userclick.h"
#include "widgets/modalwindows.h"
#include "widgets/progresswindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlField>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <limits>
#include <memory>

namespace {

// Inserts each phone into tempMobileAll through one prepared statement, binding four values per
// row: the name 客户 followed by the index, contactid index + 1, and iType 1 for a number starting
// with '0' or 0 otherwise. For example, {"01088886666", "13900000001"} gives (01088886666, 客户0, 1,
// 1) and (13900000001, 客户1, 2, 0). A failed insert stops the helper at that row through QVERIFY,
// so later phones are not staged.
void stage(const QStringList &phones)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    q.prepare("insert into tempMobileAll (phone, contactname, contactid, iType) values (?, ?, ?, ?)");
    for (int i = 0; i < phones.size(); ++i) {
        q.addBindValue(phones.at(i));
        q.addBindValue(QStringLiteral("客户%1").arg(i));
        q.addBindValue(i + 1);
        q.addBindValue(phones.at(i).startsWith('0') ? 1 : 0);
        QVERIFY(q.exec());
    }
}

// The numbers of the SMS batches the peer received (SENDSMS and SENDC), in order.
QStringList batchNumbers(const GatewayPeer &peer)
{
    // Requests are read in transcript order and duplicates are kept, so callers can check both the
    // order of delivery and that no number went out twice.
    QStringList numbers;
    for (const GatewayPeer::Request &r : peer.transcript()) {
        // The numbers travel in field 1 of a SENDSMS request and in field 6 of a SENDC request,
        // comma-joined; SkipEmptyParts drops the empty piece that a trailing or doubled comma
        // would leave.
        if (r.word == "SENDSMS")
            numbers << r.fields.value(1).split(',', Qt::SkipEmptyParts);
        else if (r.word == "SENDC")
            numbers << r.fields.value(6).split(',', Qt::SkipEmptyParts);
    }
    return numbers;
}

// Builds n ascending eleven-digit numbers: "139" followed by i padded with zeros to eight digits,
// so i = 42 gives "13900000042". The ascending order lets a test compare a batch with a plain
// phones.mid() slice.
QStringList numbers(int n)
{
    QStringList list;
    for (int i = 0; i < n; ++i)
        list << QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0'));
    return list;
}

// Keeps only the text of each recorded box, so comparisons ignore the other members of
// MsgBox::Shown.
QStringList texts(const QList<MsgBox::Shown> &boxes)
{
    QStringList list;
    for (const MsgBox::Shown &b : boxes)
        list << b.text;
    return list;
}

} // namespace

// The gateway peer lives for the whole run, while init and cleanup build and drop a program folder
// and a compose window for every test function and data row.
class TestComposeWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The peer has to be running before init calls FolderOnPeer on it; a failed start fails
        // initTestCase, and with it the whole run.
        QVERIFY(peer.start(0));
        InstallSenderOpeners();
    }
    void init();
    void cleanup();

    void counter_data();
    void counter();
    void signatureChangeReplacesEveryBlock();
    void emptySignatureRefilledOnLeaving();
    void unsignedTextOpensInChosenBox();
    void partMarks_data();
    void partMarks();
    void badInput_data();
    void badInput();
    void sendNowReachesGatewayAndRecord();
    void stopButtonStopsTheSend();
    void stoppedSendPressedAgain_data();
    void stoppedSendPressedAgain();
    void keptNumbersSentElsewhere();
    void channelTestLeavesKeptNumbers();
    void draftSave();
    void numberFilters_data();
    void numberFilters();
    void joinCut255_data();
    void joinCut255();
    void channelChange_data();
    void channelChange();
    void replyPrompt_data();
    void replyPrompt();
    void validMinutes_data();
    void validMinutes();
    void backspaceSkipsBlocksAndMarks_data();
    void backspaceSkipsBlocksAndMarks();
    void mergeFields();
    void saveAsContact_data();
    void saveAsContact();
    void numberListOnASmallScreen();

private:
    // The window shown with "hello" for phones, sent in batches of ten.
    void showToSend(const QStringList &phones)
    {
        // Stages the numbers before the window is shown, then calls SetStatus so its counters
        // reflect the list. BatchSize 10 makes the batches come in tens: with 100 numbers the
        // third batch carries numbers 20 to 29.
        stage(phones);
        BatchSize = 10;
        form->Edit1->setText("Shop");
        form->Memo1->setPlainText("hello");
        form->show();
        // ClickAsUser is used on this window later, so the helper waits for it to be exposed
        // first; on a timeout QVERIFY leaves the helper and the test fails.
        QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
        form->SetStatus();
    }

    // The window shown to send "hello" to phones, stopped by the loss of
    // the send journal while the gateway works on batch `batch` (which it
    // takes); the window keeps the numbers after it. *stopped: the record.
    void stopByLostJournal(const QStringList &phones, int batch, int *stopped)
    {
        // With 70 or more numbers the send goes out as SENDC requests, with fewer as SENDSMS.
        // keptNumbersSentElsewhere passes 100 numbers and so waits on SENDC, while
        // channelTestLeavesKeptNumbers passes 30 and waits on SENDSMS.
        showToSend(phones);
        // Bulk batches from 70 messages, single commands below.
        const char *word = phones.size() >= 70 ? "SENDC" : "SENDSMS";
        // The late reply keeps the gateway busy on a batch long enough for the journal to be
        // removed while that batch is in flight; stoppedSendPressedAgain makes the same call with
        // 2 for its third batch.
        peer.setFault(word, GatewayPeer::Fault::Late, 300, 1, batch - 1);
        {
            // The hook deletes the send journal when the batch-th request of that word arrives. It
            // sits in its own block, so it is gone before clearFaults and before the caller
            // presses the button again.
            WhenReceived lost(peer, word, batch, [] { QFile::remove(AppFile(SendJournalFile())); });
            ClickAsUser(form->Button8);
        }
        peer.clearFaults();
        *stopped = QueryInteger("select max(SMSId) from tSMSLists");
        // Each batch holds ten numbers and the gateway takes the batch in flight, so with batch 3
        // the staged list is left with phones 30 to 99, that is 70 numbers.
        QCOMPARE(StagedPhones(), phones.mid(batch * 10));
    }

    GatewayPeer peer;
    // Recreated for each test by init; the window reads and writes this folder's database.
    std::unique_ptr<ProgramFolder> folder;
    // Destroyed before the folder in cleanup, the reverse of the order init builds them in.
    std::unique_ptr<TSendSMSForm> form;
};

void TestComposeWindow::init()
{
    // A null result fails init, and Qt Test then skips the test function.
    folder = FolderOnPeer(peer);
    QVERIFY(folder);
    CompanySignature = "Shop";
    form = std::make_unique<TSendSMSForm>();
    // Boxes recorded while the window was being built are dropped, so each test sees only the
    // boxes its own steps produce.
    MsgBox::clearRecorded();
}

void TestComposeWindow::cleanup()
{
    // The window goes before the folder it was built on.
    form.reset();
    folder.reset();
    // Drops answers registered with ModalStandIn::answer, as saveAsContact does, so they cannot
    // answer a dialog in a later test.
    ModalStandIn::clear();
}

void TestComposeWindow::counter_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("signedText");
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<QString>("shown");     // signed box after the rebuild (empty: not checked)
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("fixedLineParts");
    QTest::addColumn<int>("total");

    // Worked limits from the rows below. A part of signed text holds 70 double-byte characters
    // including the block: 64 + "[Shop]" (6) = 70. Single-byte text fits 140: 132 + "[ABCDEF]" (8)
    // = 140, while 133 gives 141 and two parts. A fixed-line part holds 56: 52 + "[Sh]" = 56,
    // while 53 needs two. One double-byte character puts the whole text on the 70 limit, so 70
    // mixed characters make one part and 71 make two.
    const QString cjk70(70, QChar(0x4e2d));
    const QStringList one{"13900000001"};
    QTest::newRow("single-byte with block") << "abc" << "Shop" << true << one << "abc[Shop]" << 1 << 1 << 1;
    QTest::newRow("double-byte 64+6") << cjk70 << "Shop" << true << one
                                      << QString(64, QChar(0x4e2d)) + "[Shop]" + QString(6, QChar(0x4e2d)) + "[Shop]"
                                      << 2 << 2 << 2;
    QTest::newRow("132 single-byte fit one part") << QString(132, 'a') << "ABCDEF" << true << one << "" << 1 << 3 << 1;
    QTest::newRow("133 single-byte need two") << QString(133, 'a') << "ABCDEF" << true << one << "" << 2 << 3 << 2;
    QTest::newRow("mixed text counts 70") << QString(69, 'a') + QChar(0x4e2d) << "" << false << one << "" << 1 << 2 << 1;
    QTest::newRow("mixed text 71") << QString(70, 'a') + QChar(0x4e2d) << "" << false << one << "" << 2 << 2 << 2;
    QTest::newRow("fixed line 52 with 4-character block") << QString(52, 'a') << "Sh" << true
                                                          << QStringList{"01088886666"} << "" << 1 << 1 << 1;
    QTest::newRow("fixed line 53 with 4-character block") << QString(53, 'a') << "Sh" << true
                                                          << QStringList{"01088886666"} << "" << 1 << 2 << 2;
    // total adds the parts of each recipient kind: with one fixed-line number and one mobile
    // number, 56 characters give 1 + 1 = 2 and 57 give 2 + 1 = 3.
    QTest::newRow("unsigned fixed line 56") << QString(56, 'a') << "Shop" << false
                                            << QStringList{"01088886666", "13900000001"} << "" << 1 << 1 << 2;
    QTest::newRow("unsigned fixed line 57") << QString(57, 'a') << "Shop" << false
                                            << QStringList{"01088886666", "13900000001"} << "" << 1 << 2 << 3;
}

void TestComposeWindow::counter()
{
    QFETCH(QString, content);
    QFETCH(QString, signature);
    QFETCH(bool, signedText);
    QFETCH(QStringList, phones);
    QFETCH(QString, shown);
    QFETCH(int, parts);
    QFETCH(int, fixedLineParts);
    QFETCH(int, total);

    stage(phones);
    form->Edit1->setText(signature);
    // The box is chosen before the text is set, so the signed box adds its blocks while the text
    // is being entered and the unsigned box stays free of them.
    if (signedText) {
        form->RadioButton1Click();
        form->Memo1->setPlainText(content);
    } else {
        form->RadioButton2Click();
        form->MemoNoSign->setPlainText(content);
    }
    // CountRecipientKinds has to run before SetStatus, or the part totals would not take in the
    // fixed-line numbers staged for this row.
    form->CountRecipientKinds();
    form->SetStatus();
    if (!shown.isEmpty())
        QCOMPARE(form->Memo1->toPlainText(), shown);
    // Whatever the box shows, GetContent returns the typed text with the signature blocks taken
    // out.
    QCOMPARE(form->GetContent(), content);
    QCOMPARE(form->OrdinaryParts, parts);
    QCOMPARE(form->FixedLineParts, fixedLineParts);
    QCOMPARE(form->MessageTotal, total);
    QVERIFY2(form->Label2->text().endsWith(QStringLiteral("，总条数为%1条").arg(total)),
             qPrintable(form->Label2->text()));
}

void TestComposeWindow::signatureChangeReplacesEveryBlock()
{
    form->Edit1->setText("Shop");
    // 100 double-byte characters split into 64 + 36, so the box shows two "[Shop]" blocks, one
    // after each part; the change of signature has to rewrite both of them.
    form->Memo1->setPlainText(QString(100, QChar(0x4e2d)));
    QCOMPARE(form->Memo1->toPlainText().count("[Shop]"), 2);
    form->Edit1->setText("Mart");
    QCOMPARE(form->Memo1->toPlainText().count("[Shop]"), 0);
    QCOMPARE(form->Memo1->toPlainText().count("[Mart]"), 2);
    QCOMPARE(form->GetContent(), QString(100, QChar(0x4e2d)));
    // A pasted bracket never gets into the signature.
    form->Edit1->setText("Ma]rt");
    QCOMPARE(form->Edit1->text(), QStringLiteral("Mart"));
}

void TestComposeWindow::emptySignatureRefilledOnLeaving()
{
    form->show();
    // Focus changes take effect only in an active window, so the test waits for activation rather
    // than only for exposure.
    QVERIFY(QTest::qWaitForWindowActive(form.get(), WaitLimitMs));
    // Makes Edit1 editable so that clear() has an effect before the focus moves to Memo1.
    form->Edit1->setReadOnly(false);
    form->Edit1->setFocus();
    form->Edit1->clear();
    form->Memo1->setFocus();
    // Leaving the emptied field puts a signature back, and the next entry in Memo1 carries that
    // block.
    QCOMPARE(form->Edit1->text(), QStringLiteral("Tavrel"));
    form->Memo1->setPlainText("abc");
    QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("abc[Tavrel]"));
}

// A received text opened for a reply or forward has no signature block: it
// goes into the unsigned box, and that box is the chosen one.
void TestComposeWindow::unsignedTextOpensInChosenBox()
{
    // OpenRecordInSender shows its own window modally, so the fixture's window is dropped first
    // and only one window is open.
    form.reset();
    RecordToOpen open;
    open.Unsigned = true;
    open.Record.append(QSqlField("SMSContentAll", QMetaType(QMetaType::QString)));
    open.Record.setValue("SMSContentAll", QStringLiteral("明天见"));
    QString content, counter;
    bool unsignedChosen = false;
    // A timer runs once the sender waits for the user, not while it waits for the gateway.
    QTimer::singleShot(1, [&] {
        auto *shown = qobject_cast<TSendSMSForm *>(QApplication::activeModalWidget());
        if (!shown)
            return;
        content = shown->GetContent();
        counter = shown->Label2->text();
        unsignedChosen = shown->RadioButton2->isChecked() && shown->MemoNoSign->isEnabled();
        shown->reject();
    });
    OpenRecordInSender(open);
    QCOMPARE(content, QStringLiteral("明天见"));
    QVERIFY(unsignedChosen);
    // 明天见 is three characters, and the counter text begins with that count.
    QVERIFY2(counter.startsWith(QStringLiteral("您已输入3个字符")), qPrintable(counter));
}

void TestComposeWindow::partMarks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // A mark is "(n/m)" with n and m written in digits without a leading zero and with neither of
    // them zero. Marks are removed wherever they stand, also between double-byte characters;
    // anything else in brackets stays as typed.
    QTest::newRow("single digit") << "(1/3)abc(2/3)de" << "abcde";
    QTest::newRow("ten and more") << "(10/12)abc(11/12)d(12/12)" << "abcd";
    QTest::newRow("hundred") << "(100/120)x" << "x";
    QTest::newRow("zero kept") << "(0/3)x(1/0)" << "(0/3)x(1/0)";
    QTest::newRow("leading zero kept") << "(01/3)" << "(01/3)";
    QTest::newRow("not a mark") << "(a/3)(1/)(1-3)" << "(a/3)(1/)(1-3)";
    QTest::newRow("double-byte neighbours") << QString::fromUtf8("中(2/3)文") << QString::fromUtf8("中文");
}

void TestComposeWindow::partMarks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(TSendSMSForm::RemovePartMarks(text), expected);
}

void TestComposeWindow::badInput_data()
{
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<bool>("signedText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    // Each row breaks a single rule, so exactly one box is expected from a refused send.
    const QStringList one{"13900000001"};
    QTest::newRow("no recipients") << QStringList{} << "Shop" << true << "hello" << "请在左侧输入手机号";
    QTest::newRow("empty content") << one << "Shop" << true << "" << "请输入短信内容";
    QTest::newRow("blank content") << one << "Shop" << false << "   " << "请输入短信内容";
    QTest::newRow("unsigned ends in ]") << one << "Shop" << false << "hello]" << "不签名短信的内容尾部不能是“]”";
    QTest::newRow("one-letter signature") << one << "S" << true << "hello" << "企业签名的字数应为2-15个英文字符!";
    QTest::newRow("one-character signature") << one << QString(QChar(0x5e97)) << true << "hello"
                                             << "企业签名的字数应为2-10个汉字!";
}

void TestComposeWindow::badInput()
{
    QFETCH(QStringList, phones);
    QFETCH(QString, signature);
    QFETCH(bool, signedText);
    QFETCH(QString, text);
    QFETCH(QString, message);

    stage(phones);
    form->Edit1->setText(signature);
    if (signedText) {
        form->Memo1->setPlainText(text);
    } else {
        form->RadioButton2Click();
        form->MemoNoSign->setPlainText(text);
    }
    // Records both boxes before the click, so the final check proves that a refused send leaves
    // their text untouched.
    const QString shown = form->Memo1->toPlainText() + "|" + form->MemoNoSign->toPlainText();
    MsgBox::clearRecorded();
    // Button8Click returns false when a check refuses the send.
    QVERIFY(!form->Button8Click());
    QCOMPARE(texts(MsgBox::recorded()), QStringList{message});
    // The draft save makes the first two checks of a send.
    if (phones.isEmpty() || text.trimmed().isEmpty()) {
        MsgBox::clearRecorded();
        QVERIFY(!form->ButtonDraftClick());
        QCOMPARE(texts(MsgBox::recorded()), QStringList{message});
        QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 0);
    }
    QCOMPARE(form->Memo1->toPlainText() + "|" + form->MemoNoSign->toPlainText(), shown);
    // No refused input reaches the gateway.
    QVERIFY(SentSmsNumbers(peer).isEmpty());
}

void TestComposeWindow::sendNowReachesGatewayAndRecord()
{
    const QStringList phones{"13900000001", "13900000002", "15800000003"};
    stage(phones);
    form->Edit1->setText("Shop");
    form->Memo1->setPlainText("hello");
    form->SetStatus();
    QCOMPARE(form->MessageTotal, 3);
    MsgBox::clearRecorded();
    // Without showToSend, BatchSize is whatever earlier settings left; the three numbers are
    // sorted below, so the test does not depend on the order in which they were sent.
    QVERIFY(form->Button8Click());
    QVERIFY(texts(MsgBox::recorded()).contains(QStringLiteral("确定是否发送?")));

    QStringList sent = SentSmsNumbers(peer);
    sent.sort();
    QCOMPARE(sent, phones);
    // Each SENDSMS request overwrites the flag, so the result reflects the text field of the last
    // one, which must carry the signed text "hello[Shop]".
    bool withBlock = false;
    for (const GatewayPeer::Request &r : peer.transcript())
        if (r.word == "SENDSMS")
            withBlock = r.fields.value(2) == "hello[Shop]";
    QVERIFY(withBlock);
    // SMSType 1 marks a sent record here and SMSType 0 a draft (see draftSave); a child row with
    // an empty or null errorCode counts as delivered.
    const int id = QueryInteger("select max(SMSId) from tSMSLists where SMSType=1");
    QVERIFY(id > 0);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId=?", {id}), 3);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId=? and ifnull(errorCode,'')=''", {id}), 3);
    // The list stays, the text goes.
    QCOMPARE(StagedPhones().size(), 3);
    QVERIFY(form->Memo1->toPlainText().isEmpty());
    // A send made now leaves ScheduleArgs empty.
    QVERIFY(ScheduleArgs.isEmpty());
}

// "停止(&S)" clicked during a send from the compose window, which the send
// disables: the send stops at the next batch; the gateway took each number
// once, the record holds exactly those as sent and the others as failed for
// a resend; the window is back, its text emptied and its list kept.
void TestComposeWindow::stopButtonStopsTheSend()
{
    const QStringList phones = numbers(100);
    showToSend(phones);
    // The late replies slow every SENDC request, so the stop click, made when the third SENDC
    // arrives, lands while the send is still running.
    peer.setFault("SENDC", GatewayPeer::Fault::Late, 100);
    MsgBox::clearRecorded();
    StopClickWhenReceived stop(peer, "SENDC", 3);
    ClickAsUser(form->Button8);
    QVERIFY(stop.clicked());
    QVERIFY(stop.ownerDisabledAtClick());
    QVERIFY(stop.shownAfterClick());

    const QStringList sent = batchNumbers(peer);
    // At least three batches went out, and at most one more than had arrived at the click. For
    // example, with receivedAtClick 3 anything from 30 to 40 numbers passes.
    QVERIFY2(sent.size() >= 30 && sent.size() <= (stop.receivedAtClick() + 1) * 10,
             qPrintable(QString::number(sent.size())));
    // The set is as large as the list only when no number was delivered twice.
    QCOMPARE(QSet<QString>(sent.begin(), sent.end()).size(), sent.size());
    QCOMPARE(sent, phones.mid(0, sent.size()));
    const int id = QueryInteger("select max(SMSId) from tSMSLists where SMSType=1");
    QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 1);
    // Delivered rows have an empty errorCode and the rest are marked '0'. Together they account
    // for all 100 numbers under a single record.
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId=? and ifnull(errorCode,'')=''", {id}),
             int(sent.size()));
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId=? and errorCode='0'", {id}),
             100 - int(sent.size()));
    const QStringList boxes = texts(MsgBox::recorded());
    QCOMPARE(boxes.last(), QStringLiteral("成功发送%1条,失败%2条。\n您可以到“发送失败记录”中重发！")
                               .arg(sent.size())
                               .arg(100 - sent.size()));
    // The progress window is gone and the compose window is usable again after the stop.
    QVERIFY(!SendSMSProcessForm);
    QVERIFY(form->isEnabled());
    QVERIFY(form->Button8->isEnabled());
    QVERIFY(form->GetContent().isEmpty());
    QCOMPARE(StagedPhones(), phones);
}

// The disk stops a send part-way (it fills, the room left runs out, or the
// journal goes away): the window keeps its text and lists and counts only
// the numbers that did not go out as soon as the box closes, also while the
// full disk keeps them in the table; the box gives one instruction. Pressed again once there is room, the send records what
// waited and sends the others: the gateway takes each number once, and the
// stopped send's record gives up its failed rows to the new one, so that
// the failed records offer none of them again.
void TestComposeWindow::stoppedSendPressedAgain_data()
{
    QTest::addColumn<bool>("diskFills");
    QTest::addColumn<bool>("roomRunsOut");
    QTest::newRow("disk fills") << true << false;
    QTest::newRow("room runs out") << false << true;
    QTest::newRow("journal lost") << false << false;
}

void TestComposeWindow::stoppedSendPressedAgain()
{
    QFETCH(bool, diskFills);
    QFETCH(bool, roomRunsOut);
    // The full disk and the missing room both delay the writing of records, and the final box must
    // then say so; the lost journal does not.
    const bool recordsWait = diskFills || roomRunsOut;
    std::unique_ptr<SmallDisk> disk;
    if (diskFills) {
        // 2 << 20 gives 2 MiB of room. When such a disk cannot be made, the row is skipped instead
        // of failed.
        disk = std::make_unique<SmallDisk>(SmallDisk::Room, 2 << 20);
        if (!disk->ok())
            QSKIP(qPrintable(disk->why()));
        // The window is rebuilt after the small disk is in place, replacing the one init made.
        form = std::make_unique<TSendSMSForm>();
    }
    const QStringList phones = numbers(100);
    showToSend(phones);
    // The fault comes while the gateway works on the third batch, which it takes.
    peer.setFault("SENDC", GatewayPeer::Fault::Late, 300, 1, 2);
    MsgBox::clearRecorded();
    {
        WhenReceived fault(peer, "SENDC", 3, [&] {
            if (diskFills)
                disk->fill();
            else if (roomRunsOut)
                SendRoomFloor = std::numeric_limits<qint64>::max();
            else
                QFile::remove(AppFile(SendJournalFile()));
        });
        ClickAsUser(form->Button8);
    }
    // The fault strikes during the third batch, which the gateway takes, so exactly the first 30
    // numbers went out.
    QCOMPARE(batchNumbers(peer), phones.mid(0, 30));
    // (A batch whose confirmation the lost journal did not take is asked
    // about after the send: a box of its own follows.)
    QString shown;
    // The box that starts with the success count is picked out, because other boxes may follow it.
    for (const QString &box : texts(MsgBox::recorded()))
        if (box.startsWith(QStringLiteral("成功发送")))
            shown = box;
    QVERIFY2(shown.startsWith(QStringLiteral("成功发送30条,失败70条。\n发送已停止：")) &&
                 shown.endsWith(QStringLiteral("点击“立即发送”即可发送其余号码（已发送的号码不会再发）。")) &&
                 !shown.contains(QStringLiteral("发送失败记录")) && !shown.contains(QStringLiteral("请勿重发")),
             qPrintable(shown));
    QCOMPARE(shown.contains(QStringLiteral("发送记录暂未保存")), recordsWait);
    QCOMPARE(form->GetContent(), QStringLiteral("hello"));
    QVERIFY(form->isEnabled());
    // A full disk takes no change of the table yet, but the window shows
    // and counts what is left.
    QCOMPARE(StagedPhones(), diskFills ? phones : phones.mid(30));
    QCOMPARE(form->GroupBoxList->title(), QStringLiteral("号码列表 共70条记录"));
    QVERIFY2(form->Label2->text().endsWith(QStringLiteral("总条数为70条")), qPrintable(form->Label2->text()));
    QCOMPARE(form->ListModel->rowCount(), 70);
    QCOMPARE(form->ListModel->index(0, 0).data().toString(), phones.at(30));

    if (disk)
        disk->release();
    // Restores a floor of 64 KiB so that the second press finds enough room.
    SendRoomFloor = 64 * 1024;
    peer.clearFaults();
    MsgBox::clearRecorded();
    ClickAsUser(form->Button8);
    // The transcript keeps the first send's requests, so the full list now means that the 70 left
    // went out once each, after the first 30.
    QCOMPARE(batchNumbers(peer), phones);
    QCOMPARE(texts(MsgBox::recorded()).last(), QStringLiteral("成功发送70条。"));
    QCOMPARE(StagedPhones(), phones.mid(30));
    QCOMPARE(form->GroupBoxList->title(), QStringLiteral("号码列表 共70条记录"));
    QVERIFY(form->GetContent().isEmpty());
    // 100 are charged in all, one for each number, with no second charge for the 30 numbers that
    // were already sent.
    QCOMPARE(peer.balance(), 10000 - 100);
    // The stopped send's record keeps what it delivered, the second one
    // holds the others: nothing is left failed.
    QCOMPARE(QueryInteger("select count(*) from tSMSLists"), 2);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where ifnull(errorCode,'')=''"), 100);
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode='0'"), 0);
    // The stopped send has the lower id. "30|30|0|" reads as 30 numbers, 30 messages, 0 errors and
    // an empty Alterable once it has given up its failed rows.
    const int stopped = QueryInteger("select min(SMSId) from tSMSLists");
    QCOMPARE(QueryString("select MobileListcount || '|' || SMSCount || '|' || SMSErrCount || '|' || Alterable "
                         "from tSMSLists where SMSId = ?", {stopped}),
             QStringLiteral("30|30|0|"));
}

// Numbers the window kept that are no longer failed in the stopped send's
// record when it is pressed again (sent again from the failed records, which
// takes their failed rows): the window says how many it leaves out and
// sends only the others.
void TestComposeWindow::keptNumbersSentElsewhere()
{
    const QStringList phones = numbers(100);
    int stopped = 0;
    // With 100 numbers and a fault on batch 3, numbers 0 to 29 went out and 30 to 99 are kept as
    // failed rows of the stopped send's record.
    stopByLostJournal(phones, 3, &stopped);
    // The helper's QVERIFY and QCOMPARE only leave the helper, so the failure is checked here
    // before the test goes on.
    if (QTest::currentTestFailed())
        return;
    // Numbers 30 to 49 lose their failed rows, as if they had been sent again elsewhere; quoting
    // each number lets the list go into the SQL IN clause.
    QStringList elsewhere = phones.mid(30, 20);
    for (QString &phone : elsewhere)
        phone = QLatin1Char('\'') + phone + QLatin1Char('\'');
    QVERIFY(ExecSqlStatement(QStringLiteral("delete from tSMSListsChild where smsId = %1 and errorCode = '0' and phone in (%2)")
                                 .arg(stopped)
                                 .arg(elsewhere.join(QLatin1Char(',')))));

    MsgBox::clearRecorded();
    ClickAsUser(form->Button8);
    QCOMPARE(texts(MsgBox::recorded()).value(0), QStringLiteral("20个号码已不在“发送失败记录”中（已重发或已处理），不会再发，已从列表中删除。"));
    // Only numbers 50 to 99 follow the earlier 0 to 29; the 20 numbers left out are never sent.
    QCOMPARE(batchNumbers(peer), phones.mid(0, 30) + phones.mid(50));
    QCOMPARE(texts(MsgBox::recorded()).last(), QStringLiteral("成功发送50条。"));
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where errorCode='0'"), 0);
}

// A channel test between a send the disk stopped and the window's own send
// goes to the numbers the window kept with its test text: the stopped
// send's record keeps them failed (the real text has still to reach them),
// and the window's own send then takes them over.
void TestComposeWindow::channelTestLeavesKeptNumbers()
{
    const QStringList phones = numbers(30);
    int stopped = 0;
    // 30 numbers go out as SENDSMS in batches of ten: numbers 0 to 19 went out, and numbers 20 to
    // 29 are kept as 10 failed rows.
    stopByLostJournal(phones, 2, &stopped);
    if (QTest::currentTestFailed())
        return;
    const QString failed = QStringLiteral("select count(*) from tSMSListsChild where smsId = %1 and errorCode = '0'").arg(stopped);

    ClickAsUser(form->ButtonTest);
    // The channel test reaches the ten kept numbers, which together with the twenty sent before
    // make the whole list, yet the ten failed rows stay and the window's text is untouched.
    QCOMPARE(SentSmsNumbers(peer), phones);
    QCOMPARE(QueryInteger(failed), 10);
    QCOMPARE(form->GetContent(), QStringLiteral("hello"));

    ClickAsUser(form->Button8);
    // The window's own send goes to numbers 20 to 29 again and takes over their failed rows.
    QCOMPARE(SentSmsNumbers(peer), phones + phones.mid(20));
    QCOMPARE(QueryInteger(failed), 0);
}

void TestComposeWindow::draftSave()
{
    stage({"13900000001", "13900000002"});
    form->Edit1->setText("Shop");
    form->Memo1->setPlainText("draft text");
    QVERIFY(form->ButtonDraftClick());
    QCOMPARE(QueryInteger("select count(*) from tSMSLists where SMSType=0"), 1);
    // The draft stores the text with its block and the numbers joined by commas, writes one child
    // row per number and sends nothing.
    QCOMPARE(QueryString("select SMSContent from tSMSLists where SMSType=0"), QStringLiteral("draft text[Shop]"));
    QCOMPARE(QueryString("select MobilePhone from tSMSLists where SMSType=0"),
             QStringLiteral("13900000001,13900000002"));
    const int id = QueryInteger("select SMSId from tSMSLists where SMSType=0");
    QCOMPARE(QueryInteger("select count(*) from tSMSListsChild where smsId=?", {id}), 2);
    QVERIFY(SentSmsNumbers(peer).isEmpty());
}

void TestComposeWindow::numberFilters_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("kept");

    // Mode 4 keeps every all-digit entry of sensible length, including "12345". Modes 1, 2 and 3
    // narrow that to mobile plus fixed line, mobile only and fixed line only.
    QTest::newRow("numbers only") << 4 << QStringList{"13900000001", "010888866661", "12345"};
    QTest::newRow("mobile and fixed line") << 1 << QStringList{"13900000001", "010888866661"};
    QTest::newRow("mobile") << 2 << QStringList{"13900000001"};
    QTest::newRow("fixed line") << 3 << QStringList{"010888866661"};
}

void TestComposeWindow::numberFilters()
{
    QFETCH(int, mode);
    QFETCH(QStringList, kept);
    // Quotes, letters, dashes and a twenty-digit string are dropped in every mode; only
    // well-formed digit strings can be kept.
    stage({"13900000001", "1') or ('1'='1", "0108888'6666", "13800abc001", "139-0000-0002", "010888866661",
           "12345", "99999999999999999999"});
    // A negative result from FilterNumbers fails the test.
    QVERIFY(form->FilterNumbers(mode) >= 0);
    QCOMPARE(StagedPhones(), kept);
    // RecipientTotal follows the filtered table.
    QCOMPARE(form->RecipientTotal, kept.size());
}

void TestComposeWindow::joinCut255_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");
    const QString n11 = "13900000001";
    QStringList twenty;
    for (int i = 0; i < 20; ++i)
        twenty << n11;
    QStringList twentyOne = twenty;
    twentyOne << n11;
    QTest::newRow("empty") << QStringList{} << "";
    // 21 numbers of 11 bytes and 20 commas make 231 + 20 = 251 bytes, so all of them fit.
    QTest::newRow("fits: 21 numbers take 251 bytes") << twentyOne << twentyOne.join(',');
    QStringList over = twentyOne;
    over << "1234";
    // A comma and "1234" would take 251 to 256, so the list stops after the 21st number and "..."
    // is added.
    QTest::newRow("next would reach 256") << over << twentyOne.join(',') + "...";
    QStringList names{QString(126, QChar(0x4e2d)), QString(10, QChar(0x4e2d))};
    // Counting each double-byte character as two bytes, 126 of them take 252, and "..." brings
    // that to 255; the second name is left out whole.
    QTest::newRow("double-byte cut at a character") << names << QString(126, QChar(0x4e2d)) + "...";
}

void TestComposeWindow::joinCut255()
{
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(JoinCut255(values), expected);
}

void TestComposeWindow::channelChange_data()
{
    QTest::addColumn<QString>("failingWord");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("locked");
    QTest::newRow("taken") << "" << "修改通道设置成功\n注：扣费系数以服务器为准" << false;
    QTest::newRow("refused") << "SETGD" << "修改通道设置失败\n注：扣费系数以服务器为准" << true;
    QTest::newRow("taken, coefficient unreadable") << "GETGD" << "获取通道设置失败\n注：扣费系数以服务器为准" << true;
}

void TestComposeWindow::channelChange()
{
    QFETCH(QString, failingWord);
    QFETCH(QString, message);
    QFETCH(bool, locked);
    // The coefficient is set on the peer before a new window is built, so the window's own setup
    // reads 1.5.
    peer.setChargeCoefficient(1.5);
    form = std::make_unique<TSendSMSForm>();
    QVERIFY(form->PanelChannel->isVisibleTo(form.get()));
    QVERIFY(form->RadioButtonHigh->isChecked());
    QCOMPARE(form->LabelChannel->text(), QStringLiteral("(每条扣1.5条)"));
    QCOMPARE(ChargeCoefficient, 1.5);

    // Back to the normal channel, then the high-end one again.
    form->RadioButtonNormal->setChecked(true);
    form->ChannelClicked(true);
    QCOMPARE(ChargeCoefficient, 1.5); // the gateway reports one coefficient for both
    form->RadioButtonHigh->setChecked(true);
    MsgBox::clearRecorded();
    if (!failingWord.isEmpty())
        peer.setFault(failingWord, GatewayPeer::Fault::WordErr, 0, 1);
    form->ChannelClicked(false);
    QCOMPARE(texts(MsgBox::recorded()), QStringList{message});
    // After a failure the high-end button is disabled, the normal one is checked and the
    // coefficient falls back to 1.0; after a success it stays at 1.5.
    QCOMPARE(!form->RadioButtonHigh->isEnabled(), locked);
    // A failed change never leaves the high-end coefficient in force.
    QCOMPARE(ChargeCoefficient, locked ? 1.0 : 1.5);
    QCOMPARE(form->RadioButtonNormal->isChecked(), locked);
}

void TestComposeWindow::replyPrompt_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("signedText");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("newPrompt"); // empty: the prompt stays
    QTest::addColumn<bool>("uncheck");
    QTest::addColumn<QString>("content");

    // The prompt is added to content of kind 1 only; kind 0 never has it added or cut.
    const QString p = QStringLiteral("( 请输入Y或N )");
    const QString cjk60(60, QChar(0x4e2d));
    QTest::newRow("signed, on") << 1 << true << "hello" << true << "" << false << "hello" + p;
    QTest::newRow("unsigned, on") << 1 << false << "hello" << true << "" << false << "hello" + p;
    QTest::newRow("signed, off again") << 1 << true << "hello" << true << "" << true << "hello";
    QTest::newRow("unsigned, off again") << 1 << false << "hello" << true << "" << true << "hello";
    QTest::newRow("off cuts a typed prompt") << 1 << true << "hello" + p << false << "" << false << "hello";
    QTest::newRow("prompt changed") << 1 << true << "hello" << true << QStringLiteral("(回复1或2)") << false
                                    << QStringLiteral("hello(回复1或2)");
    QTest::newRow("unsigned prompt changed") << 1 << false << "hello" << true << QStringLiteral("(回复1或2)") << false
                                             << QStringLiteral("hello(回复1或2)");
    // Text typed behind the prompt is moved in front of it.
    QTest::newRow("typing behind the prompt") << 1 << true << "hello" + p + "x" << true << "" << false
                                              << "hellox" + p;
    // 60 double-byte characters plus the prompt run over one part, so the content gets part marks,
    // which RemovePartMarks takes out before the comparison.
    QTest::newRow("prompt split over two parts") << 1 << true << cjk60 << true << "" << false << cjk60 + p;
    QTest::newRow("ordinary SMS: never appended") << 0 << true << "hello" << true << "" << false << "hello";
    QTest::newRow("ordinary SMS: never cut") << 0 << false << "hello" + p << false << "" << false << "hello" + p;
}

void TestComposeWindow::replyPrompt()
{
    QFETCH(int, kind);
    QFETCH(bool, signedText);
    QFETCH(QString, typed);
    QFETCH(bool, checked);
    QFETCH(QString, newPrompt);
    QFETCH(bool, uncheck);
    QFETCH(QString, content);

    form->SmsKind = kind;
    form->Edit1->setText("Shop");
    if (signedText)
        form->RadioButton1Click();
    else
        form->RadioButton2Click();
    form->CheckBox1->setChecked(checked);
    (signedText ? form->Memo1 : form->MemoNoSign)->setPlainText(typed);
    if (!newPrompt.isEmpty())
        form->Edit3->setText(newPrompt);
    if (uncheck)
        form->CheckBox1->setChecked(false);
    // A rerun of SetStatus must neither add a second prompt nor remove the one already there.
    form->SetStatus(); // one more run of the handler changes nothing
    QCOMPARE(form->RemovePartMarks(form->GetContent()), content);
    if (signedText)
        QVERIFY(form->Memo1->toPlainText().endsWith("[Shop]"));
}

void TestComposeWindow::validMinutes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Valid values are whole numbers from 5 to 10000, both ends included; an empty field, a
    // fraction or letters each produce the range box.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("4") << "4" << false;
    QTest::newRow("5") << "5" << true;
    QTest::newRow("10000") << "10000" << true;
    QTest::newRow("10001") << "10001" << false;
    QTest::newRow("fraction") << "5.5" << false;
    QTest::newRow("pasted letters") << "6a" << false;
}

void TestComposeWindow::validMinutes()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    form->Edit2->setText(text);
    QCOMPARE(form->Edit2Exit(), valid);
    QCOMPARE(texts(MsgBox::recorded()),
             valid ? QStringList{} : QStringList{QStringLiteral("数值必须在5--10000之间")});
    // Typing lets only digits and "." through.
    form->Edit2->clear();
    // Letters, the minus sign and the space are dropped while typing, so "1a-2.5 " leaves "12.5",
    // a value that typing allows but Edit2Exit would refuse.
    QTest::keyClicks(form->Edit2, "1a-2.5 ");
    QCOMPARE(form->Edit2->text(), QStringLiteral("12.5"));
}

void TestComposeWindow::backspaceSkipsBlocksAndMarks_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("marks");
    QTest::addColumn<QString>("caretAfter"); // the caret stands after its first occurrence
    QTest::addColumn<QString>("left");       // the content after Backspace

    // 129 + 10 single-byte characters with part marks make two parts: the first ends in "a[Shop]"
    // and the second begins with "(2/2)".
    const QString a129(129, 'a');
    const QString b10(10, 'b');
    QTest::newRow("inside the content") << "abc" << false << "ab" << "ac";
    QTest::newRow("behind the last block") << "abc" << false << "abc[Shop]" << "ab";
    QTest::newRow("inside a block") << "abc" << false << "abc[Sh" << "ab";
    // Backspace just behind the second mark steps over the mark and the block and deletes the last
    // 'a' of the first part, leaving 128 of them.
    QTest::newRow("behind a mark and a block") << a129 + b10 << true << "(2/2)" << QString(128, 'a') + b10;
    QTest::newRow("behind a block between parts") << a129 + b10 << true << "a[Shop]" << QString(128, 'a') + b10;
    // Just behind the first mark there is no content to delete, so the content stays as it is.
    QTest::newRow("behind the first mark") << a129 + b10 << true << "(1/2)" << a129 + b10;
}

void TestComposeWindow::backspaceSkipsBlocksAndMarks()
{
    QFETCH(QString, content);
    QFETCH(bool, marks);
    QFETCH(QString, caretAfter);
    QFETCH(QString, left);

    form->Edit1->setText("Shop");
    form->CheckBox2->setChecked(marks);
    form->Memo1->setPlainText(content);
    const QString shown = form->Memo1->toPlainText();
    QVERIFY2(shown.contains(caretAfter), qPrintable(shown));
    QTextCursor cursor = form->Memo1->textCursor();
    // Places the caret just after the first occurrence of caretAfter in the shown text, including
    // its blocks and marks.
    cursor.setPosition(int(shown.indexOf(caretAfter) + caretAfter.size()));
    form->Memo1->setTextCursor(cursor);
    QTest::keyClick(form->Memo1, Qt::Key_Backspace);
    QCOMPARE(form->RemovePartMarks(form->GetContent()), left);
    QVERIFY(form->Memo1->toPlainText().endsWith("[Shop]"));
}

void TestComposeWindow::mergeFields()
{
    QVERIFY(ExecSqlStatement("delete from tGridViewSetFields"));
    // Only GridViewid 66 rows are listed, in colPosition order, so position 1 (手机) comes before
    // position 2 (姓名) and the GridViewid 3 row is left out.
    QVERIFY(ExecSqlStatement("insert into tGridViewSetFields (GridViewid, columnName, displayName, colPosition) "
                             "values (66,'ContactName','姓名',2), (66,'ContactMobil1','手机',1), (3,'CoName','公司',0)"));
    form->FillFieldList();
    QStringList items;
    for (int i = 0; i < form->ComboBox1->count(); ++i)
        items << form->ComboBox1->itemText(i);
    QCOMPARE(items, (QStringList{QStringLiteral("手机"), QStringLiteral("姓名")}));
    // No field is selected at first, and the selection is back at -1 after each insertion.
    QCOMPARE(form->ComboBox1->currentIndex(), -1);

    // Signed box, caret behind the block: the field goes into the content.
    form->Edit1->setText("Shop");
    form->Memo1->setPlainText("abc");
    form->Memo1->moveCursor(QTextCursor::End);
    // With the caret behind the block, the field goes in at the end of the content, in front of
    // "[Shop]".
    form->ComboBox1Select(1);
    QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("abc<%姓名%>[Shop]"));
    QCOMPARE(form->ComboBox1->currentIndex(), -1);
    // Unsigned box, caret at the start.
    form->RadioButton2Click();
    form->MemoNoSign->setPlainText("hi");
    form->MemoNoSign->moveCursor(QTextCursor::Start);
    form->ComboBox1Select(0);
    // In the unsigned box the field goes in at the caret; the signed box keeps its text.
    QCOMPARE(form->MemoNoSign->toPlainText(), QStringLiteral("<%手机%>hi"));
    QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("abc<%姓名%>[Shop]"));
}

void TestComposeWindow::saveAsContact_data()
{
    QTest::addColumn<QStringList>("phones");
    QTest::addColumn<int>("row"); // -1: no current row
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty list") << QStringList{} << -1 << "没有要保存的手机号码!" << "" << "";
    QTest::newRow("current row") << QStringList{"13900000001", "13900000002"} << 1 << "" << "13900000002"
                                 << QStringLiteral("客户1");
    QTest::newRow("no current row: the first") << QStringList{"13900000001", "13900000002"} << -1 << ""
                                               << "13900000001" << QStringLiteral("客户0");
}

void TestComposeWindow::saveAsContact()
{
    QFETCH(QStringList, phones);
    QFETCH(int, row);
    QFETCH(QString, message);
    QFETCH(QString, phone);
    QFETCH(QString, name);

    stage(phones);
    // Mode 4 keeps every staged number and re-reads the list model, so its rows match the staged
    // order.
    form->FilterNumbers(4); // re-reads the list
    if (row >= 0)
        form->DBGrid1->setCurrentIndex(form->ListModel->index(row, 0));
    int runs = 0;
    QString gotPhone, gotName;
    bool adding = false;
    ModalStandIn::answer<TContactinfoForm>([&](TContactinfoForm &editor) {
        ++runs;
        gotPhone = editor.Edit3->text();
        gotName = editor.Edit1->text();
        adding = editor.IsAdding();
        return int(QDialog::Rejected);
    });
    MsgBox::clearRecorded();
    form->ActionSaveContact->trigger();
    // An empty list gives the box and never opens the editor. Otherwise the current row is used,
    // or the first row when there is none; the names 客户1 and 客户0 come from stage.
    QCOMPARE(texts(MsgBox::recorded()), message.isEmpty() ? QStringList{} : QStringList{message});
    QCOMPARE(runs, message.isEmpty() ? 1 : 0);
    QCOMPARE(gotPhone, phone);
    QCOMPARE(gotName, name);
    QCOMPARE(adding, message.isEmpty());
}

// On a 1024x700 screen, with a list long enough for four-digit row numbers,
// every number shows whole and its contact beside it.
void TestComposeWindow::numberListOnASmallScreen()
{
    QStringList phones;
    for (int i = 0; i < 1200; ++i)
        phones << QString::number(13900000000LL + i);
    phones << "013800000000";
    // Staging 1201 rows within one begin and commit lets them go in as a single transaction.
    QVERIFY(execAll({"begin"}));
    stage(phones);
    QVERIFY(execAll({"commit"}));
    // The window is built after the rows are committed.
    form = std::make_unique<TSendSMSForm>();
    // The minimum size must fit within 1024x700, and the window is then sized within that screen.
    QVERIFY(form->minimumSizeHint().width() <= 1024 && form->minimumSizeHint().height() <= 700);
    form->resize(form->sizeHint().boundedTo(QSize(1024, 700)));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    QTableView *grid = form->DBGrid1;
    // At the bottom the four-digit row numbers are showing, and "013800000000", the longest number
    // in the list, has to fit column 0.
    grid->scrollToBottom();
    QTest::qWait(10);
    const QFontMetrics metrics = grid->fontMetrics();
    QVERIFY(grid->columnWidth(0) >= metrics.horizontalAdvance("013800000000"));
    QVERIFY(!grid->isColumnHidden(1));
    QVERIFY(grid->columnViewportPosition(0) >= 0);
    // Column 1 must end inside the viewport for a name as wide as "客户1199".
    QVERIFY2(grid->columnViewportPosition(1) + metrics.horizontalAdvance("客户1199") <= grid->viewport()->width(),
             qPrintable(QString::number(grid->columnViewportPosition(1))));
}

// The test class is declared in this .cpp file, so the moc output included below provides its
// meta-object code.
QTEST_MAIN(TestComposeWindow)
#include "tst_composewindow.moc"
