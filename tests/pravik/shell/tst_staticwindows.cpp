// The About box (filled from the branding file OEM.ini, its link opening
// web addresses only), the fee statistics window and the static contacts
// and SMS pages of the main window.
#include "shell/aboutbox.h"
#include "gbk.h"
#include "messagebox.h"
#include "programfolder.h"
#include "shell/staticcontactspanel.h"
#include "shell/staticsmspanel.h"
#include "visiblecontrols.h"

#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>

#include <memory>

// init gives each test a fresh ProgramFolder and clears the recorded boxes; cleanup removes the
// folder.
class TestStaticWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        MsgBox::clearRecorded();
    }
    void cleanup() { folder.reset(); }

    void aboutBox_data();
    void aboutBox();
    void aboutBoxOpensOnlyWebAddresses();
    void staticWindows();
};

void TestStaticWindows::aboutBox_data()
{
    // The OEM text is written here in UTF-8 and converted to GBK before it is stored; an empty
    // array writes no file. Three extra lines give a height of 213. Adding Label4 and the link
    // gives 237, which is 24 more and matches Label4's offset below Label3.
    QTest::addColumn<QByteArray>("oem");
    QTest::addColumn<QStringList>("texts");    // product, version, copyright, comments, line 3
    QTest::addColumn<QStringList>("visible");  // of Label2, Label3, Label4, WebLink
    QTest::addColumn<int>("height");

    QTest::newRow("no OEM.ini") << QByteArray() << QStringList{"Linqora", "1.0", "Copyright (C) Linqora", "无线客户关系管理系统", "保留所有权利"}
                                << QStringList{"Label2"} << 213;
    QTest::newRow("version only") << QByteArray("[About]\r\nVer=2.5\r\n")
                                  << QStringList{"Linqora", "2.5", "Copyright (C) Linqora", "无线客户关系管理系统", "保留所有权利"}
                                  << QStringList{"Label2"} << 213;
    QTest::newRow("branding, third line empty")
        << QByteArray("[About]\r\n1=版权所有\r\n2=说明\r\n[Tilte]\r\nShortName=品牌\r\n")
        << QStringList{"品牌", "1.0", "版权所有", "说明", ""} << QStringList{} << 213;
    QTest::newRow("five lines and a link")
        << QByteArray("[About]\r\n1=一\r\n2=二\r\n3=三\r\n4=四\r\n5=五\r\nWEB=www.example.com\r\nVer=3\r\n"
                      "[Setting]\r\nICO32=missing.ico\r\n")
        << QStringList{"", "3", "一", "二", "三"} << QStringList{"Label2", "Label3", "Label4", "WebLink"} << 237;
}

void TestStaticWindows::aboutBox()
{
    QFETCH(QByteArray, oem);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, visible);
    QFETCH(int, height);
    // Without an OEM.ini the built-in branding texts and a version of "1.0" are expected.
    if (!oem.isEmpty())
        folder->write("OEM.ini", ToGbk(QString::fromUtf8(oem)));
    TAboutBox box;
    box.show();
    QCOMPARE(box.windowTitle(), QStringLiteral("关于"));
    VerifyVisible(&box, {"Panel1", "ProgramIcon", "ProductName", "Version", "Copyright", "Comments", "OKButton"});
    QVERIFY(box.ProgramIcon->pixmap().width() > 0);
    QCOMPARE((QStringList{box.ProductName->text(), box.Version->text(), box.Copyright->text(), box.Comments->text(),
                          box.Label2->text()}),
             texts);
    QStringList shown;
    for (QLabel *label : {box.Label2, box.Label3, box.Label4, box.WebLink})
        if (label->isVisible())
            shown << label->objectName();
    QCOMPARE(shown, visible);
    QCOMPARE(box.height(), height);
    QCOMPARE(box.width(), TAboutBox::DesignWidth);
    if (box.Label4->isVisible())
        QCOMPARE(box.Label4->y(), box.Label3->y() + 24);
    // The lines shown overlap nothing and stay inside their panel.
    QList<QLabel *> lines;
    for (QLabel *label : box.Panel1->findChildren<QLabel *>())
        if (label->isVisible())
            lines << label;
    // Checks every pair of visible labels once: each must lie inside Panel1's contents, and no two
    // may intersect.
    for (int i = 0; i < lines.size(); ++i) {
        QVERIFY2(box.Panel1->contentsRect().contains(lines.at(i)->geometry()), qPrintable(lines.at(i)->objectName()));
        for (int j = i + 1; j < lines.size(); ++j)
            QVERIFY2(!lines.at(i)->geometry().intersects(lines.at(j)->geometry()),
                     qPrintable(lines.at(i)->objectName() + " " + lines.at(j)->objectName()));
    }
}

// The link opens web addresses only: a path or another scheme never starts a program.
void TestStaticWindows::aboutBoxOpensOnlyWebAddresses()
{
    // A file URL, a bare path, a javascript: URL, a mailto: URL and an empty string must all be
    // refused.
    for (const char *address : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "mailto:a@b.c", ""})
        QVERIFY2(!TAboutBox::OpenWebAddress(QString::fromUtf8(address)), address);
}

void TestStaticWindows::staticWindows()
{
    TForm14 fees;
    fees.show();
    QCOMPARE(fees.windowTitle(), QStringLiteral("Form14"));
    VerifyVisible(&fees, {"GroupBox1", "Memo1", "GroupBox2", "DateTimePicker1", "DateTimePicker2", "Button1", "Memo2",
                          "Button2"});
    // The fees window's Button1 only shows a single notice, while Button2 hides the window.
    fees.Button1->click();
    QCOMPARE(folder->takeMessages(), QStringList{"正在完善中，敬请关注升级版本！"});
    fees.Button2->click();
    QVERIFY(!fees.isVisible());

    TfrmPerson person;
    person.show();
    VerifyVisible(person.Panel1, {"DBGrid1"});
    QVERIFY(TfrmPerson::QueryText().contains("TableContacts.ContactMobil1 as 手机或小灵通1"));
    TfrmSMS sms;
    sms.show();
    VerifyVisible(sms.Panel1, {"ListView1", "Memo1", "ListView2"});
    QCOMPARE(sms.Memo1->toPlainText(), QStringLiteral("<短  信  内  容> test"));
    QCOMPARE(sms.ListView2->headerItem()->text(1), QStringLiteral("发送情况"));
}

QTEST_MAIN(TestStaticWindows)
#include "tst_staticwindows.moc"
