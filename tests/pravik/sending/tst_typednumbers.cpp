// Typed-in recipients: what each sender's lines stage into tempMobileAll and
// what comes back as junk, the staging file, the all-or-nothing import, and
// the two dialogs around it.
#include "appfiles.h"
#include "failingdevice.h"
#include "gbk.h"
#include "messagebox.h"
#include "programfolder.h"
#include "widgets/progresswindows.h"
#include "sending/typednumbers.h"
#include "widgets/modalwindows.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

namespace {

// tempMobileAll as "phone|name|id|iType", by phone.
QStringList stagedRows()
{
    QStringList rows;
    QSqlQuery query(DataModule1->ADOConnection1());
    // Ordering by phone lets the caller compare the rows with a sorted expected list; null columns
    // come back as empty fields.
    query.exec("select phone, contactname, contactid, iType from tempMobileAll order by phone");
    while (query.next())
        rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                            query.value(3).toString()}
                    .join('|');
    return rows;
}

// Contacts: 13800000001 belongs to two contacts (the larger name and the
// larger id win, each on its own: Zhao and 7),
// 01088880000 to one; 13900000009 is staged before the import.
void addFixture()
{
    ExecSqlStatement("insert into TableContacts (ContactID, ContactName, ContactMobil1) values "
                     "(5,'Zhao','13800000001'),(7,'Li','13800000001'),(9,'Desk','01088880000')");
    // A row staged before the import, to show that the import adds to tempMobileAll instead of
    // replacing it, and that typing this number again stages no second row.
    ExecSqlStatement("insert into tempMobileAll (phone, contactname, contactid, iType) values ('13900000009','kept',3,0)");
}

// The pre-staged row in the same form that stagedRows gives.
const QString Kept = "13900000009|kept|3|0";

} // namespace

// Registers the enum so that it can be used as a QTest data column.
Q_DECLARE_METATYPE(TypedInKind)

class TestTypedNumbers : public QObject {
    Q_OBJECT

private slots:
    void init() { ModalStandIn::clear(); }

    void import_data();
    void import();
    void listFile();
    void largeListFile();
    void failedImportKeepsStaging();
    void dialogWording_data();
    void dialogWording();
    void typing_data();
    void typing();
    void okButton();
    void runDialog();
};

void TestTypedNumbers::import_data()
{
    QTest::addColumn<TypedInKind>("kind");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("staged"); // added to the fixture's row
    QTest::addColumn<QStringList>("junk");
    QTest::addColumn<QStringList>("dropped");

    // Blank lines are skipped, spaces are trimmed, quotes, inner spaces and \r are removed, and
    // duplicates are staged once. So "0108888 0000\r" becomes 01088880000, which matches the
    // contact Desk (id 9), and 13900000009 is skipped because it is already staged.
    const QString mobiles = "13800000001\n\n  13800000001  \n\"13700000002\"\n0108888 0000\r\n0012345\n13900000009\n   \n";
    // In these rows, the numbers that begin with 0 get iType 1 and the others get iType 0.
    const QStringList mobileRows{"0012345||0|1",           "01088880000|Desk|9|1", "13700000002||0|0",
                                 "13800000001|Zhao|7|0"};
    QTest::newRow("compose window") << TypedInKind::Sms << mobiles << mobileRows << QStringList() << QStringList();
    QTest::newRow("task wizard") << TypedInKind::Task << mobiles << mobileRows << QStringList() << QStringList();
    QTest::newRow("voice keeps 00") << TypedInKind::Voice << mobiles << mobileRows << QStringList() << QStringList();
    // For MMS, 0012345 goes to dropped rather than junk, and nothing is staged for it.
    QTest::newRow("MMS drops 00") << TypedInKind::Mms << mobiles
                                  << QStringList{"01088880000|Desk|9|1", "13700000002||0|0", "13800000001|Zhao|7|0"}
                                  << QStringList() << QStringList{"0012345"};
    // Hyphens, letters, a leading +, quote marks and full-width digits all make a line junk,
    // listed in input order. The repeated 13800000004 is staged once.
    QTest::newRow("junk for mobiles")
        << TypedInKind::Sms << "138-0000-0003\n13800000004\nabc\n+8613800000005\n1') or ('1'='1\n１３８\n13800000004"
        << QStringList{"13800000004||0|0"}
        << QStringList{"138-0000-0003", "abc", "+8613800000005", "1') or ('1'='1", "１３８"} << QStringList();
    // For fax, hyphens are kept and the space in "0755 2345678" is removed. "00852-1234" is
    // dropped, not counted as junk.
    QTest::newRow("fax numbers")
        << TypedInKind::Fax << "010-88880000-801\n00852-1234\n0755 2345678\n---\nfax me\n010-88880000-801"
        << QStringList{"010-88880000-801||0|1", "07552345678||0|1"} << QStringList{"---", "fax me"}
        << QStringList{"00852-1234"};
    // Addresses that differ only in case are both staged, and surrounding quotes are stripped.
    // Junk includes a line without @, a domain without a dot, a double @, an empty local part, an
    // empty domain label and a comma-joined pair.
    QTest::newRow("e-mail addresses")
        << TypedInKind::Email
        << "a.b@example.com\nA.B@example.com\n\"c@d.cn\"\nno-at.example.com\ne@f\ng@@h.com\n@h.com\ni@j..com\n"
           "k@l.com,m@n.com\n00@x.org\na.b@example.com"
        << QStringList{"00@x.org||0|1", "A.B@example.com||0|0", "a.b@example.com||0|0", "c@d.cn||0|0"}
        << QStringList{"no-at.example.com", "e@f", "g@@h.com", "@h.com", "i@j..com", "k@l.com,m@n.com"}
        << QStringList();
    // What mail takes in a local part goes in, quotes included, as a bound value.
    QTest::newRow("e-mail local parts")
        << TypedInKind::Email
        << "o'brien@example.com\nfirst+tag@mail.example.cn\n~x_y#z!{}@x-y.cn\n.lead@x.cn\ntrail.@x.cn\n"
           "a..b@x.cn\nx@-bad.cn\nx@bad-.cn\nx@bad_.cn\nx'); delete from tempMobileAll;--@x.cn\n张三@例子.中国"
        << QStringList{"first+tag@mail.example.cn||0|0", "o'brien@example.com||0|0", "~x_y#z!{}@x-y.cn||0|0",
                       "张三@例子.中国||0|0"}
        << QStringList{".lead@x.cn", "trail.@x.cn", "a..b@x.cn", "x@-bad.cn", "x@bad-.cn", "x@bad_.cn",
                       "x'); delete from tempMobileAll;--@x.cn"}
        << QStringList();
    // Input of only blanks and empty quotes stages nothing and reports no junk.
    QTest::newRow("only blanks and quotes") << TypedInKind::Sms << " \n\"\"\n\t\n" << QStringList() << QStringList()
                                            << QStringList();
}

void TestTypedNumbers::import()
{
    QFETCH(TypedInKind, kind);
    QFETCH(QString, input);
    QFETCH(QStringList, staged);
    QFETCH(QStringList, junk);
    QFETCH(QStringList, dropped);
    ProgramFolder folder;
    addFixture();

    const TypedInResult result = ImportTypedLines(input, kind);
    QVERIFY(result.ok);
    QCOMPARE(result.junk, junk);
    QCOMPARE(result.dropped, dropped);
    // staged counts only the rows this import added, not the row that was staged before.
    QCOMPARE(result.staged, int(staged.size()));
    // The rows give iType as the SMS list has it; the fax, MMS, mail and
    // voice lists leave it empty.
    const bool typed = kind == TypedInKind::Sms || kind == TypedInKind::Task;
    QStringList expected;
    for (const QString &row : staged)
        expected << (typed ? row : row.section('|', 0, 2) + '|');
    // The pre-staged row is expected too, and sorting matches stagedRows' order by phone.
    expected << Kept;
    expected.sort();
    QCOMPARE(stagedRows(), expected);
    // A successful import puts up no message.
    QVERIFY(folder.takeMessages().isEmpty());
}

void TestTypedNumbers::listFile()
{
    ProgramFolder folder;
    // The inner quote in "0108888\"0000" is removed, giving 01088880000. The repeat of 13800000001
    // is kept once, in first-seen order.
    const TypedInResult result = ImportTypedLines("13800000001\n0108888\"0000\n13800000001\n中文\n", TypedInKind::Sms);
    QVERIFY(result.ok);
    QCOMPARE(result.numbers, QStringList({"13800000001", "01088880000"}));
    // The staging file has a header, then one line per number with the number quoted and the name
    // and id fields empty, each line ending in CRLF.
    QCOMPARE(folder.read("listview.txt"),
             QByteArray("phone,contactName,contactId\r\n\"13800000001\",,\r\n\"01088880000\",,\r\n"));
    QCOMPARE(QueryInteger("select count(*) from tempMobile"), 2);

    // The next import rewrites the file and the scratch table.
    QVERIFY(ImportTypedLines("13700000002", TypedInKind::Sms).ok);
    QCOMPARE(folder.read("listview.txt"), QByteArray("phone,contactName,contactId\r\n\"13700000002\",,\r\n"));
    QCOMPARE(QueryString("select group_concat(phone) from tempMobile"), "13700000002");
}

// A list that fills the staging file several times over the piece it is
// read in: every number once, contacts found, the staged one kept.
void TestTypedNumbers::largeListFile()
{
    ProgramFolder folder;
    addFixture();
    QStringList lines;
    // 12000 distinct numbers 13 apart, the largest being 13700155987, so none collides with the
    // fixture's numbers.
    for (int i = 0; i < 12000; ++i)
        lines << QString::number(13700000000LL + i * 13LL);
    // Repeats far apart, and the numbers of the fixture.
    for (int i = 0; i < 12000; i += 7)
        lines << lines.at(i);
    // 13800000001 and 01088880000 are new, giving 12000 + 2 staged rows. 13900000009 also lands in
    // tempMobile (12000 + 3) but is not staged again.
    lines << "13800000001" << "13900000009" << "01088880000";
    const TypedInResult result = ImportTypedLines(lines.join("\r\n"), TypedInKind::Sms);
    QVERIFY(result.ok);
    // At about 17 bytes per line, 12003 lines come to over 196608 bytes.
    QVERIFY(folder.read("listview.txt").size() > 3 * 65536);
    QCOMPARE(result.staged, 12000 + 2);
    QCOMPARE(QueryInteger("select count(*) from tempMobile"), 12000 + 3);
    const QStringList staged = stagedRows();
    QCOMPARE(staged.size(), 12000 + 3);
    // 01088880000 sorts before every 13… number.
    QCOMPARE(staged.first(), "01088880000|Desk|9|1");
    QVERIFY(staged.contains("13800000001|Zhao|7|0"));
    QVERIFY(staged.contains(Kept));
    QCOMPARE(QueryInteger("select count(distinct phone) from tempMobileAll"), 12000 + 3);
}

// A database failure anywhere in the import, or a list file that breaks off,
// keeps tempMobileAll as it was.
void TestTypedNumbers::failedImportKeepsStaging()
{
    ProgramFolder folder;
    addFixture();
    // The trigger aborts the insert of the second of three numbers, so the import fails partway
    // through.
    QVERIFY(ExecSqlStatement("create trigger refuse before insert on tempMobileAll when new.phone='13800000003' "
                             "begin select raise(abort,'refused'); end"));
    const TypedInResult result = ImportTypedLines("13800000002\n13800000003\n13800000004", TypedInKind::Sms);
    QVERIFY(!result.ok);
    // The first number's row is gone as well, so nothing of the failed import is kept.
    QCOMPARE(stagedRows(), QStringList{Kept});
    QCOMPARE(QueryInteger("select count(*) from tempMobile"), 0);

    // So does a list file that cannot be read to its end.
    QVERIFY(ExecSqlStatement("drop trigger refuse"));
    // One row is put in tempMobile beforehand, to show that a failed file read leaves it there.
    QVERIFY(ExecSqlStatement("insert into tempMobile (phone) values ('13900000009')"));
    QByteArray list = "phone,contactName,contactId\r\n";
    // The list is built just past two 65536-byte pieces, so a failure after 65536 + 300 bytes
    // falls inside the file.
    for (int i = 0; list.size() < 2 * 65536; ++i)
        list += "\"" + QByteArray::number(13700000000LL + i) + "\",,\r\n";
    // With a limit inside the list, reading breaks off before the list's end.
    GbkFileLines broken(FailingReadDevice::make(list, 65536 + 300));
    int staged = -1;
    QVERIFY(!StageTypedListFile(broken, &staged, true));
    // On failure the count is set to 0, overwriting the -1 it started with.
    QCOMPARE(staged, 0);
    QCOMPARE(stagedRows(), QStringList{Kept});
    QCOMPARE(QueryInteger("select count(*) from tempMobile"), 1);
    // A limit one byte past the list's size lets the whole list be read.
    GbkFileLines whole(FailingReadDevice::make(list, list.size() + 1));
    QVERIFY(StageTypedListFile(whole, &staged, true));
    // Every line but the header is staged.
    QCOMPARE(staged, list.count('\n') - 1);
}

void TestTypedNumbers::dialogWording_data()
{
    QTest::addColumn<TypedInKind>("kind");
    QTest::addColumn<bool>("faxDialog");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("example");
    QTest::addColumn<QString>("empty");
    const QString mobile = "输入新号码 （注：每行输入一个手机号码）";
    QTest::newRow("compose window") << TypedInKind::Sms << false << "添加新号码 " << mobile << false << "手机号码不能为空！";
    QTest::newRow("task wizard") << TypedInKind::Task << false << "添加新号码 " << mobile << false << "手机号码不能为空！";
    QTest::newRow("voice") << TypedInKind::Voice << true << "添加新号码 " << mobile << false << "手机号码不能为空！";
    QTest::newRow("e-mail") << TypedInKind::Email << true << "添加新邮件地址" << "输入新地址 （注：每行输入一个邮件地址）"
                            << false << "邮件地址不能为空！";
    QTest::newRow("MMS") << TypedInKind::Mms << true << "添加新号码 " << mobile << false << "手机号码不能为空！";
    QTest::newRow("fax") << TypedInKind::Fax << true << "添加新号码 " << "输入新号码 （注：每行输入一个传真号码）" << true
                         << "传真号码不能为空！";
}

void TestTypedNumbers::dialogWording()
{
    QFETCH(TypedInKind, kind);
    QFETCH(bool, faxDialog);
    QFETCH(QString, caption);
    QFETCH(QString, label);
    QFETCH(bool, example);
    QFETCH(QString, empty);
    ProgramFolder folder;
    std::unique_ptr<TTypedNumbersDialog> dialog;
    // The fax dialog serves voice, e-mail, MMS and fax with the kind it is given. The mobile
    // dialog takes 1 for the task wizard and 0 for the compose window.
    if (faxDialog)
        dialog = std::make_unique<TAddFaxNoForm>(nullptr, kind);
    else
        dialog = std::make_unique<TAddMobileNoForm>(nullptr, kind == TypedInKind::Task ? 1 : 0);
    QCOMPARE(dialog->Kind(), kind);
    QCOMPARE(dialog->windowTitle(), caption);
    QCOMPARE(dialog->Label1->text(), label);
    auto *exampleLabel = dialog->findChild<QLabel *>("Label2");
    // A missing Label2 counts as no example shown; only the fax row expects it to be visible.
    QCOMPARE(exampleLabel && !exampleLabel->isHidden(), example);

    // A memo of blanks is refused with the dialog's own message and changes nothing.
    dialog->Memo1->setPlainText(" \n \n");
    // A memo of only blanks is refused before anything is staged, with the empty-input message
    // chosen by kind.
    QVERIFY(!dialog->Button1Click());
    QCOMPARE(folder.takeMessages(), QStringList{empty});
    QVERIFY(!dialog->Added);
    QCOMPARE(QueryInteger("select count(*) from tempMobileAll"), 0);
}

void TestTypedNumbers::typing_data()
{
    QTest::addColumn<TypedInKind>("kind");
    QTest::addColumn<QString>("memo");
    QTest::newRow("mobile") << TypedInKind::Sms << "12\n3";
    QTest::newRow("MMS") << TypedInKind::Mms << "12\n3";
    QTest::newRow("fax") << TypedInKind::Fax << "1-2\n3";
    QTest::newRow("e-mail") << TypedInKind::Email << "1a-2@x.cn\n3";
}

// Typed characters outside the form are dropped; Enter and Backspace work.
void TestTypedNumbers::typing()
{
    QFETCH(TypedInKind, kind);
    QFETCH(QString, memo);
    std::unique_ptr<TTypedNumbersDialog> dialog;
    if (kind == TypedInKind::Sms)
        dialog = std::make_unique<TAddMobileNoForm>();
    else
        dialog = std::make_unique<TAddFaxNoForm>(nullptr, kind);
    QTest::keyClicks(dialog->Memo1, "1a-2@x.cn");
    QTest::keyClick(dialog->Memo1, Qt::Key_Return);
    QTest::keyClicks(dialog->Memo1, "34");
    QTest::keyClick(dialog->Memo1, Qt::Key_Backspace);
    QCOMPARE(dialog->Memo1->toPlainText(), memo);
}

void TestTypedNumbers::okButton()
{
    ProgramFolder folder;
    QWidget list;
    TAddMobileNoForm dialog;
    // The list's updates must be off while TargetChanged runs and back on after the click.
    dialog.TargetList = &list;
    int refreshed = 0;
    dialog.TargetChanged = [&] {
        ++refreshed;
        QVERIFY(!list.updatesEnabled());
    };

    // Junk stays in the memo to be corrected; the good lines are staged.
    dialog.Memo1->setPlainText("13800000001\nabc\n13800000002\n12 34x");
    QVERIFY(!dialog.Button1Click());
    QCOMPARE(folder.takeMessages(), QStringList{"导入失败,请检查数据格式!"});
    QCOMPARE(dialog.Memo1->toPlainText(), "abc\n12 34x");
    QCOMPARE(QueryInteger("select count(*) from tempMobileAll"), 2);
    QCOMPARE(refreshed, 1);
    QVERIFY(dialog.Added);
    QVERIFY(dialog.isEnabled());
    QVERIFY(list.updatesEnabled());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // Corrected: the dialog closes.
    dialog.Memo1->setPlainText("13800000003\n13800000001");
    QVERIFY(dialog.Button1Click());
    QVERIFY(folder.takeMessages().isEmpty());
    QCOMPARE(QueryInteger("select count(*) from tempMobileAll"), 3);
    QCOMPARE(dialog.Memo1->toPlainText(), QString());
    QCOMPARE(refreshed, 2);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(SendSMSProcessForm.isNull());

    // Showing the dialog again starts afresh.
    dialog.Memo1->setPlainText("x");
    dialog.show();
    QCOMPARE(dialog.Memo1->toPlainText(), QString());
    QVERIFY(!dialog.Added);
    dialog.hide();
}

void TestTypedNumbers::runDialog()
{
    ProgramFolder folder;
    // The handler acts as the user in the dialog that the Run function opens, and returns the
    // result that dialog reached.
    ModalStandIn::answer<TTypedNumbersDialog>([](TTypedNumbersDialog &dialog) {
        // "00852" is dropped rather than junk, so the dialog is still accepted and only
        // 010-88880000 is staged.
        dialog.Memo1->setPlainText("010-88880000\n00852");
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        return dialog.result();
    });
    int refreshed = 0;
    QVERIFY(RunAddFaxNo(nullptr, TypedInKind::Fax, nullptr, [&refreshed] { ++refreshed; }));
    // Fax rows leave iType empty.
    QCOMPARE(stagedRows(), QStringList{"010-88880000||0|"});
    QCOMPARE(refreshed, 1);

    ModalStandIn::answer<TTypedNumbersDialog>([](TTypedNumbersDialog &dialog) {
        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        return dialog.result();
    });
    // Cancelling returns false, and an empty refresh callback is accepted.
    QVERIFY(!RunAddMobileNo(nullptr, 1, nullptr, {}));
}

QTEST_MAIN(TestTypedNumbers)
#include "tst_typednumbers.moc"
