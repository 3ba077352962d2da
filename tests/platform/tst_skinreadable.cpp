// Every shipped skin leaves the controls a user reads readable: a window of
// spin boxes, time and date fields (with and without their calendar), combo
// boxes (editable or not), check boxes and radio buttons, enabled and
// disabled, under each skin and the plain look, passes the fit check's
// reading; and that reading catches the faults a sheet can make: spin box
// buttons drawn as two strokes (the old 祥云2), a drop-down of no width, an
// indicator too small or not shown, text cut in a field or a grid column
// where the window has room.
#include "programfolder.h"
#include "windowfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// A window of the controls the check reads, two of each: enabled, disabled
// (or at the end of its range, its up arrow off).
std::unique_ptr<QWidget> Controls()
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    for (bool enabled : {true, false}) {
        auto *spin = new QSpinBox;
        spin->setObjectName("spin");
        spin->setRange(1, 65535);
        spin->setValue(enabled ? 110 : 65535);
        auto *time = new QTimeEdit(QTime(8, 30));
        time->setObjectName("time");
        auto *date = new QDateEdit(QDate(2026, 12, 17));
        date->setObjectName("date");
        auto *calendar = new QDateEdit(QDate(2026, 12, 17));
        calendar->setObjectName("calendar");
        calendar->setCalendarPopup(true);
        auto *combo = new QComboBox;
        combo->setObjectName("combo");
        combo->addItems({"男", "女"});
        auto *typed = new QComboBox;
        typed->setObjectName("typed");
        typed->setEditable(true);
        auto *check = new QCheckBox("自动接收");
        check->setChecked(enabled);
        auto *radio = new QRadioButton("单次执行");
        radio->setAutoExclusive(false);
        radio->setChecked(!enabled);
        for (QWidget *w : std::initializer_list<QWidget *>{spin, time, date, calendar, combo, typed, check, radio}) {
            w->setEnabled(enabled || w == spin);
            layout->addWidget(w);
        }
    }
    return window;
}

} // namespace

class TestSkinReadable : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    void initTestCase() { CopyShippedSkins(m_folder.path()); }

    void shippedSkins_data()
    {
        QTest::addColumn<QString>("skin");
        QTest::newRow("plain") << QString();
        QDirIterator it(m_folder.path(), {"*.skn"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString skin = QDir(m_folder.path()).relativeFilePath(it.next());
            QTest::newRow(qPrintable(skin)) << skin;
        }
    }
    void shippedSkins()
    {
        QFETCH(QString, skin);
        const WornSkin look(m_folder.path(), skin);
        QVERIFY(look.ok);
        const auto window = Controls();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QStringList unreadable = ControlsUnreadable(window.get());
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join("; ")));
    }

    // A sheet's fault, the control it hides and what the check says of it.
    void faultsCaught_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("said");
        // The old 祥云2's fields.
        const QString clouds = "QSpinBox, QDateEdit, QDateTimeEdit { background-color: white; "
                               "border: 1px solid #9ec5e0; border-radius: 2px; padding: 2px; }";
        QTest::newRow("spin box buttons as two strokes") << clouds << "spin" << "the up button: its part";
        QTest::newRow("time field buttons as two strokes") << clouds << "time" << "the down button: its part";
        QTest::newRow("a drop-down of no width")
            << "QComboBox { border: 1px solid gray; } QComboBox::drop-down { width: 0px; border: none; }"
            << "combo" << "is no button";
        QTest::newRow("a drop-down without its arrow")
            << "QComboBox { border: 1px solid gray; } QComboBox::drop-down { width: 16px; border: none; }"
               "QComboBox::down-arrow { image: none; }"
            << "combo" << "shows no arrow";
        QTest::newRow("a check box too small")
            << "QCheckBox::indicator { width: 4px; height: 4px; }" << "自动接收" << "too small";
        QTest::newRow("a check box not shown")
            << "QCheckBox::indicator { border: none; background: transparent; image: none; }" << "自动接收"
            << "does not show unchecked";
        QTest::newRow("a radio button alike either way")
            << "QRadioButton::indicator { border: 1px solid black; background: white; image: none; }" << "单次执行"
            << "the same checked and unchecked";
    }
    void faultsCaught()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, control);
        QFETCH(QString, said);
        qApp->setStyleSheet(sheet);
        const auto window = Controls();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QString unreadable = ControlsUnreadable(window.get()).join("\n");
        qApp->setStyleSheet(QString());
        bool caught = false;
        for (const QString &line : unreadable.split('\n'))
            caught = caught || (line.startsWith(control + " (") && line.contains(said));
        QVERIFY2(caught, qPrintable(unreadable.isEmpty() ? QString("nothing caught") : unreadable));
    }

    // A field narrower than its text and a column narrower than a row it
    // shows, in a window the screen has room to widen, are caught; the same
    // texts whole are not.
    void textCutWhereTheWindowHasRoom()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *mail = new QLineEdit("zhangwei.sales@tavrel-trading.com.cn");
        mail->setObjectName("mail");
        mail->setFixedWidth(120);
        auto *grid = new QTableView;
        grid->setObjectName("grid");
        QStandardItemModel model(1, 2);
        model.setHorizontalHeaderLabels({"手机号", "发送时间"});
        model.setItem(0, 0, new QStandardItem("13800138000"));
        model.setItem(0, 1, new QStandardItem("2026-12-17 08:30:00"));
        grid->setModel(&model);
        grid->horizontalHeader()->resizeSection(1, 60);
        layout->addWidget(mail);
        layout->addWidget(grid);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString cut = TextsCutWithRoom(&window).join("\n");
        QVERIFY2(cut.contains("mail \"zhangwei") && cut.contains("grid's column \"发送时间\""), qPrintable(cut));
        QVERIFY2(!cut.contains("手机号"), qPrintable(cut));

        mail->setFixedWidth(400);
        grid->resizeColumnToContents(1);
        window.resize(500, 200);
        QTRY_VERIFY2(TextsCutWithRoom(&window).isEmpty(), qPrintable(TextsCutWithRoom(&window).join("; ")));
    }
};

QTEST_MAIN(TestSkinReadable)
#include "tst_skinreadable.moc"
