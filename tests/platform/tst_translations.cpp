// Qt's own texts come out in Chinese once the program set its language: the
// buttons of standard dialogs, the file dialog's labels and its columns
// (type, size and date, which Qt writes in the system's locale otherwise).
#include "translations.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// The suite switches the program to Chinese once, in initTestCase, and later tests rely on it;
// running one test function alone still runs initTestCase first.
class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // UseChineseTexts must succeed and must also make zh_CN the default locale. The month-name
        // check shows that the locale data is in effect too, not only the translated strings.
        QVERIFY(UseChineseTexts());
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        QCOMPARE(QLocale().monthName(3), QStringLiteral("三月"));
    }
    void standardButtons_data();
    void standardButtons();
    void fileDialog();
};

void TestTranslations::standardButtons_data()
{
    // The button is kept as an int because the data table holds plain values; it is cast back to
    // StandardButton in the test.
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << "确定";
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << "取消";
    // Yes and No keep their accelerator marks, because the raw button text is compared as it
    // stands.
    QTest::newRow("Yes") << int(QDialogButtonBox::Yes) << "是(&Y)";
    QTest::newRow("No") << int(QDialogButtonBox::No) << "否(&N)";
    QTest::newRow("Open") << int(QDialogButtonBox::Open) << "打开";
    QTest::newRow("Close") << int(QDialogButtonBox::Close) << "关闭";
}

void TestTranslations::standardButtons()
{
    QFETCH(int, button);
    // The box holds only the button of the current row, so button() cannot return another one.
    QDialogButtonBox box{QDialogButtonBox::StandardButton(button)};
    QTEST(box.button(QDialogButtonBox::StandardButton(button))->text(), "text");
}

void TestTranslations::fileDialog()
{
    // A subfolder and a 5000-byte file give the detail view one folder row and one file row with a
    // size.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QFile file(dir.filePath(QStringLiteral("numbers.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, '1'));
    file.close();

    QFileDialog dialog(nullptr, QStringLiteral("打开"), dir.path(), QStringLiteral("txt文件 (*.txt)"));
    // Qt's own widget dialog is forced, so its children can be found by the object names used
    // below.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, WaitLimitMs));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("查找范围："));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("fileTypeLabel"))->text(), QStringLiteral("文件类型："));

    // The detail view's rows once the folder is read: type, size and date in Chinese.
    auto *view = dialog.findChild<QAbstractItemView *>(QStringLiteral("treeView"));
    QVERIFY(view);
    QAbstractItemModel *model = view->model();
    // The lambda collects the first four cells of the row whose first column equals name. It
    // returns an empty list while the model has not read the folder yet, so the checks on it poll
    // with QTRY.
    const auto row = [&](const QString &name) {
        QStringList cells;
        for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            if (model->index(r, 0, view->rootIndex()).data().toString() != name)
                continue;
            for (int c = 0; c < 4; ++c)
                cells << model->index(r, c, view->rootIndex()).data().toString();
        }
        return cells;
    };
    QTRY_COMPARE(row(QStringLiteral("sub")).value(2), QStringLiteral("文件夹"));
    QTRY_VERIFY(!row(QStringLiteral("numbers.txt")).isEmpty());
    const QStringList cells = row(QStringLiteral("numbers.txt"));
    // The size must match the locale's traditional format with two decimals; the next check also
    // rules out IEC unit names such as KiB.
    QCOMPARE(cells.at(1), QLocale().formattedDataSize(5000, 2, QLocale::DataSizeTraditionalFormat));
    QVERIFY2(!cells.at(1).contains(QStringLiteral("KiB")), qPrintable(cells.at(1)));
    // The date column must equal the file's modification time in the locale's short format.
    QCOMPARE(cells.at(3), QLocale().toString(QFileInfo(file.fileName()).lastModified(), QLocale::ShortFormat));
    QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
