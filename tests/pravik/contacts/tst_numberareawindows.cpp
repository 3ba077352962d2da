// The number area file that ships in the program folder, through the
// windows that read it: the lookup "手机号所属地查询" and the segment
// generator's area tree.
#include "widgets/checktreeview.h"
#include "messagebox.h"
#include "pravik/contacts/numberareawindows.h"
#include "programfolder.h"
#include "testpaths.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

class TestNumberAreaWindows : public QObject {
    Q_OBJECT

private slots:
    // The shipped tel_.txt: "手机号所属地查询" finds a number's province and city.
    void shippedAreaFile_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("area");
        QTest::newRow("China Mobile, Beijing") << "13800138000" << "北京,北京";
        QTest::newRow("China Unicom, Shenzhen") << "18607551234" << "广东,深圳";
        QTest::newRow("China Telecom, Zunyi, seven digits") << "1331234" << "贵州,遵义";
        QTest::newRow("no such prefix") << "19999991234" << "找不到";
    }
    void shippedAreaFile()
    {
        QFETCH(QString, number);
        ProgramFolder folder;
        QVERIFY(QFile::copy(PV_PROGRAM_DIR "/tel_.txt", folder.path("tel_.txt")));
        TFormQueryArea window;
        window.Edit1->setText(number);
        window.Button1->click();
        QTEST(window.Edit2->text(), "area");
        QVERIFY(folder.takeMessages().isEmpty());
    }

    // The generator's area tree over the shipped file lists the provinces
    // with their cities; a city's Unicom prefixes fill the prefix list.
    void shippedAreaTree()
    {
        ProgramFolder folder;
        QVERIFY(QFile::copy(PV_PROGRAM_DIR "/tel_.txt", folder.path("tel_.txt")));
        TOKBottomDlg dialog;
        dialog.rbUnicom->setChecked(true);
        QTreeWidgetItem *guangdong = nullptr;
        for (int i = 0; i < dialog.TreeView1->topLevelItemCount(); ++i)
            if (dialog.TreeView1->topLevelItem(i)->text(0) == QStringLiteral("广东"))
                guangdong = dialog.TreeView1->topLevelItem(i);
        QVERIFY(dialog.TreeView1->topLevelItemCount() >= 31);
        QVERIFY(guangdong);
        QTreeWidgetItem *shenzhen = nullptr;
        QStringList cities;
        for (int i = 0; i < guangdong->childCount(); ++i) {
            cities << guangdong->child(i)->text(0);
            if (cities.last() == QStringLiteral("深圳"))
                shenzhen = guangdong->child(i);
        }
        QVERIFY2(cities.contains(QStringLiteral("广州")) && shenzhen, qPrintable(cities.join(',')));
        dialog.TreeView1->SetChecked(shenzhen, true);
        QStringList prefixes;
        for (int i = 0; i < dialog.ListBox1->count(); ++i)
            prefixes << dialog.ListBox1->item(i)->text();
        QVERIFY(prefixes.contains(QStringLiteral("1860755****")));
        QVERIFY(!prefixes.contains(QStringLiteral("1380013****"))); // Beijing, China Mobile
        QVERIFY(folder.takeMessages().isEmpty());
    }
};

QTEST_MAIN(TestNumberAreaWindows)
#include "tst_numberareawindows.moc"
