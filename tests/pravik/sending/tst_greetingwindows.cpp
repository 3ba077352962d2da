// The greeting windows: date SMS settings, the festival window, the start-up
// festival window, the date search, the reminder dialog, the older greeting
// windows and the main window's commands that open them.
#include "data/datamodule.h"
#include "sending/datesearchwindow.h"
#include "sending/datesmssettings.h"
#include "calendar/festivals.h"
#include "sending/festivalwindows.h"
#include "calendar/greetings.h"
#include "sending/legacygreetings.h"
#include "shell/mainwindow.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "widgets/modalwindows.h"
#include "pravik/contacts/groupchooser.h"
#include "sending/specialsendwindow.h"
#include "widgets/checktreeview.h"
#include "sending/composewindow.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace {

int Count(const QString &sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

QString Value(const QString &sql)
{
    QSqlQuery q(DataModule1->ADOConnection1());
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

// Every named control is a visible descendant of the shown window.
void VerifyVisible(QWidget *window, const QStringList &names)
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, WaitLimitMs));
    for (const QString &name : names) {
        auto *w = window->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY2(w->isVisible(), qPrintable(name));
    }
}

void AddContact(const QString &name, const QString &mobile, const QString &column, const QString &date)
{
    ExecSqlStatement("insert into TableContacts (ContactName, ContactMobil1, Sex, " + column + ") values (?,?,'男',?)",
                     false, {name, mobile, date});
}

// A window's frame on the screen and the area it is to lie in (failure texts).
QString FrameText(const QRect &frame, const QRect &area)
{
    return QStringLiteral("%1,%2 %3x%4 in %5x%6")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(area.width())
        .arg(area.height());
}

} // namespace

class TestGreetingWindows : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private slots:
    void init()
    {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        EnsureFestivalRows();
        EnsureFestivalRows(); // once only
        QCOMPARE(Count("select count(*) from Festival where Type=1"), 8);
    }
    void cleanup()
    {
        TfrmBatchDate::hooks() = TfrmBatchDate::Hooks();
        ModalStandIn::clear();
        folder.reset();
    }

    void dateSettings();
    void dateSettingsEmptyText();
    void festivalWindow();
    void festivalAddedAfterALongList_data();
    void festivalAddedAfterALongList();
    void festivalKeepsItsName();
    void startupWindow();
    void startupWindowInsideTheWorkArea_data();
    void startupWindowInsideTheWorkArea();
    void startupWindowStaysAsTheMainWindowGoesToTheTray();
    void dateSearch();
    void reminderDialog();
    void legacyWindows();
    void mainWindowCommands();
};

void TestGreetingWindows::dateSettings()
{
    ExecSqlStatement("update DefineField set ShowName='入职日' where TableFieldName='dateUserDef1'");
    AddParamRows({"SpecialDatesms|旧|100000"});
    TtimetypesmsForm form;
    VerifyVisible(&form, {"ListBox1", "CheckBox1", "CheckBox5", "cxTimeEdit1", "SpinEdit1", "Memo1", "Memo5", "Button1",
                          "Button2"});
    QCOMPARE(form.CheckBoxes[1]->text(), QStringLiteral("是否自动发送入职日短信"));
    QCOMPARE(form.CheckBoxes[2]->text(), QStringLiteral("是否自动发送自定义日期2短信"));
    QVERIFY(form.CheckBoxes[4]->isChecked());
    QVERIFY(form.ListBox1->count() > 0);

    // A field goes nowhere before a text box had the focus, then to the caret.
    form.InsertField("姓名");
    QVERIFY(form.Memos[0]->toPlainText().isEmpty());
    form.CheckBoxes[0]->setChecked(true);
    form.Memos[0]->setFocus();
    QApplication::processEvents();
    form.Memos[0]->setPlainText("生日快乐");
    form.Memos[0]->moveCursor(QTextCursor::Start);
    form.InsertField("姓名");
    QCOMPARE(form.Memos[0]->toPlainText(), QStringLiteral("<%姓名%>生日快乐"));
    form.TimeEdits[0]->setTime(QTime(8, 30));
    form.DayEdits[0]->setValue(3);
    form.DayEdits[3]->setValue(28);
    QCOMPARE(form.DayEdits[3]->maximum(), 28);
    form.CheckBoxes[4]->setChecked(false);
    QVERIFY(form.Button1Click());

    QCOMPARE(Value("select value || '|' || memo from tParamSet where name='birthdaysms'"),
             QStringLiteral("<%姓名%>生日快乐|083000"));
    QCOMPARE(Count("select count(*) from tParamSet where name='SpecialDatesms'"), 0);
    QCOMPARE(Value("select value from tParamSet where name='Beforeday4' and memo='SysSet'"), QStringLiteral("28"));
    QVERIFY(BirthdayGreetingOn);
    QVERIFY(!SpecialDateGreetingOn);

    TtimetypesmsForm again;
    QVERIFY(again.CheckBoxes[0]->isChecked());
    QCOMPARE(again.TimeEdits[0]->time(), QTime(8, 30));
    QCOMPARE(again.TimeEdits[0]->text(), QStringLiteral("8:30"));
    QCOMPARE(again.DayEdits[0]->value(), 3);
    QVERIFY(!again.CheckBoxes[4]->isChecked());
}

void TestGreetingWindows::dateSettingsEmptyText()
{
    TtimetypesmsForm form;
    form.DayEdits[1]->setValue(5);
    form.CheckBoxes[2]->setChecked(true);
    QVERIFY(!form.Button1Click());
    QCOMPARE(folder->takeMessages(), QStringList{"短信内容不能为空,请填写!"});
    // The lead days were stored before the kind that failed.
    QCOMPARE(Value("select value from tParamSet where name='Beforeday2'"), QStringLiteral("5"));
    QCOMPARE(Count("select count(*) from tParamSet where name='dateUserDef2sms'"), 0);
}

void TestGreetingWindows::festivalWindow()
{
    TSunFom form;
    VerifyVisible(&form, {"RadioButton1", "RadioButton2", "RadioButton3", "DBGrid1", "Button1", "Button2", "CheckBox1",
                          "ComboBox1"});
    QVERIFY(!form.Button3->isVisible()); // no SMS sender open
    QVERIFY(form.RadioButton1->isChecked());
    QCOMPARE(form.Festival->rowCount(), Count("select count(*) from Festival where Type=0"));
    QVERIFY(!form.Button1->isEnabled());
    QVERIFY(!form.Button2->isEnabled());
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("7天"));
    QVERIFY(form.CheckBox1->isChecked());

    // The user's own view: add a festival, stored with Type 3 when the window closes.
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    QCOMPARE(form.CurrentType(), 3);
    QVERIFY(form.Button1->isEnabled());
    form.Button2Click();
    QCOMPARE(folder->takeMessages(), QStringList{"没有可删除的记录!"});
    form.Button1Click();
    const int name = form.Festival->fieldIndex("Festival");
    form.Festival->setData(form.Festival->index(0, name), "公司周年");
    form.ComboBox1->setCurrentText("3天");
    form.CheckBox1->setChecked(false);
    form.accept();
    QCOMPARE(Value("select Type || '|' || Festival from Festival where Festival='公司周年'"), QStringLiteral("3|公司周年"));
    QCOMPARE(Value("select value from tParamSet where name='FestivalMessDay' and memo='FestivalSet'"), QStringLiteral("3天"));
    QCOMPARE(Count("select count(*) from Festival where IsUsed<>0"), 0);
}

void TestGreetingWindows::festivalAddedAfterALongList_data()
{
    QTest::addColumn<QString>("typed"); // into the new row's open editor
    QTest::addColumn<QString>("then");  // "close" the window, or "leave" the row for the one above it first
    QTest::addColumn<int>("stored");    // the user's festivals then
    QTest::newRow("named, window closed") << "公司周年" << "close" << 601;
    QTest::newRow("named, row left") << "公司周年" << "leave" << 601;
    QTest::newRow("no name, window closed") << "" << "close" << 600;
    QTest::newRow("no name, row left") << "" << "leave" << 600;
    QTest::newRow("blanks, window closed") << "  " << "close" << 600;
}

void TestGreetingWindows::festivalAddedAfterALongList()
{
    // More own festivals than the grid reads at first: the new one comes
    // after the last of them, in sight with its editor open, and is kept
    // only when it was given a name.
    QFETCH(QString, typed);
    QFETCH(QString, then);
    QFETCH(int, stored);
    QSqlQuery insert(DataModule1->ADOConnection1());
    QVERIFY(insert.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<600) "
                        "insert into Festival(Type, IsUsed, Month, Day, Festival) "
                        "select 3, 0, 1 + i % 12, 1 + i % 28, '节日' || i from n"));
    TSunFom form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form, WaitLimitMs));
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTableView *grid = form.DBGrid1;
    const QModelIndex added = grid->currentIndex();
    QCOMPARE(added.row(), 600);
    QCOMPARE(added.column(), form.Festival->fieldIndex("Festival"));
    QTRY_VERIFY(grid->viewport()->rect().contains(grid->visualRect(added)));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor && editor->isVisible() && editor->parentWidget() == grid->viewport());
    QVERIFY(grid->viewport()->rect().contains(editor->geometry()));
    // Typed through the input method, as Chinese is.
    QInputMethodEvent typing;
    typing.setCommitString(typed);
    QApplication::sendEvent(editor, &typing);
    if (then == "leave") {
        const QRect above = grid->visualRect(form.Festival->index(599, added.column()));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, above.center());
        QCOMPARE(grid->currentIndex().row(), 599);
        QCOMPARE(form.Festival->rowCount(), stored);
    }
    form.close();
    QCOMPARE(Count("select count(*) from Festival where Type=3"), stored);
    QCOMPARE(Count("select count(*) from Festival where Type=3 and Festival='公司周年'"), stored - 600);
    QCOMPARE(Count("select count(distinct Festival) from Festival where Type=3"), stored);
    QCOMPARE(Count("select count(*) from Festival where trim(coalesce(Festival,''))=''"), 0);
}

void TestGreetingWindows::festivalKeepsItsName()
{
    // A name typed away is not taken: the festival keeps the one it had.
    ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (5, 8, '店庆', 'x', 1, 3)");
    TSunFom form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form, WaitLimitMs));
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    const QModelIndex name = form.Festival->index(0, form.Festival->fieldIndex("Festival"));
    QTableView *grid = form.DBGrid1;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(name).center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(name).center());
    QPointer<QLineEdit> editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString("店庆"));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Space);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!editor || !editor->isVisible()); // the grid takes the cell's text once the key is handled
    QCOMPARE(name.data().toString(), QString("店庆"));
    form.close();
    QCOMPARE(Value("select Festival from Festival where Type=3"), QString("店庆"));
}

void TestGreetingWindows::startupWindow()
{
    // Reminder off and no birthday reminder: nothing to show.
    ExecSqlStatement("update Festival set IsUsed=0");
    {
        TMainSun_f window(nullptr, QDate(2026, 12, 24));
        QVERIFY(!window.HasRows());
    }
    ExecSqlStatement("update Festival set IsUsed=1");
    ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (12, 26, '店庆', 'x', 1, 3)");
    AddParamRows({"bBirthday|1|SysSet", "sBirthday|10|SysSet"});
    ExecSqlStatement("delete from tParamSet where name='FestivalMessDay'");
    AddParamRows({"FestivalMessDay|3天|FestivalSet"});
    AddContact("元旦生", "13800000001", "Birthday", "1990-01-01");
    AddContact("远", "13800000002", "Birthday", "1990-03-01");
    TMainSun_f window(nullptr, QDate(2026, 12, 24));
    VerifyVisible(&window, {"RadioButton1", "RadioButton2", "ListView1"});
    QCOMPARE(window.windowTitle(), QStringLiteral("节日/生日"));
    QCOMPARE(window.ListView1->rowCount(), 3);
    QCOMPARE(window.ListView1->item(0, 0)->text(), QStringLiteral("平安夜 "));
    QCOMPARE(window.ListView1->item(1, 0)->text(), QStringLiteral("圣诞节 "));
    QCOMPARE(window.ListView1->item(2, 0)->text(), QStringLiteral("毛泽东诞辰纪念日 圣诞节送礼日 店庆"));
    QCOMPARE(window.ListView2->rowCount(), 1);
    QCOMPARE(window.ListView2->item(0, 2)->text(), QStringLiteral("01-01"));

    // The birthday list's commands.
    window.RadioButton2->setChecked(true);
    QVERIFY(window.ListView2->isVisible());
    window.SendBirthdaySms();
    QCOMPARE(folder->takeMessages(), QStringList{"请选择要发送的号码"});
    ModalStandIn::answer<QInputDialog>([](QInputDialog &input) {
        input.setTextValue("生日快乐'!");
        QTest::mouseClick(input.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        return input.result();
    });
    window.SetBirthdayContent();
    QString opened;
    ModalStandIn::answer<TSendSMSForm>([&opened](TSendSMSForm &sender) {
        opened = sender.GetContent();
        return int(QDialog::Rejected);
    });
    window.ListView2->selectRow(0);
    window.SendBirthdaySms();
    QCOMPARE(opened, QStringLiteral("生日快乐'!"));
    QCOMPARE(Value("select group_concat(phone) from tempMobileAll"), QStringLiteral("13800000001"));

    // The start's step: shown when it has rows, else freed at once.
    const QDate today = QDate::currentDate();
    ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (?, ?, '今天', 'x', 1, 3)",
                     false, {today.month(), today.day()});
    // It belongs to its main window and stays above that one only, not
    // above every program's windows.
    QWidget mainWindow;
    QPointer<TMainSun_f> shown = ShowFestivalReminder(&mainWindow);
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->parentWidget(), &mainWindow);
    QVERIFY(!shown->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(shown->ListView1->item(0, 2)->text(), today.toString("yyyy-MM-dd"));
    shown->close();
    QTRY_VERIFY(!shown);
    ExecSqlStatement("update Festival set IsUsed=0");
    ExecSqlStatement("delete from tParamSet where name='bBirthday'");
    QVERIFY(!ShowFestivalReminder(nullptr));
}

void TestGreetingWindows::startupWindowInsideTheWorkArea_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<QString>("panel"); // when a panel comes to the screen's bottom
    // First: the program's first windows, whose frames it does not know yet.
    QTest::newRow("panel before the main window shows") << "before";
    QTest::newRow("no panel") << "";
    QTest::newRow("panel as the windows open") << "opening";
    QTest::newRow("panel once the start-up window is up") << "up";
}

// Under the window manager users run, on a 1024 x 768 screen: the start-up
// window the main window's start shows opens at the main window's bottom
// right, wholly inside the area the window manager leaves to windows, title
// bar included, also when a panel came to the screen's bottom after the
// program started; a panel that comes once it is up moves it in.
void TestGreetingWindows::startupWindowInsideTheWorkArea()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(QString, panel);
    InstallWindowPlacement(); // as the program's start does
    const QDate today = QDate::currentDate();
    ExecSqlStatement("update Festival set IsUsed=1");
    ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (?, ?, '店庆', 'x', 1, 3)",
                     false, {today.month(), today.day()});
    AddParamRows({"FestivalMessDay|3天|FestivalSet"});
    // Inside the area the window manager tells at each look at the X server
    // from the moment it lists the window (a panel that comes once it is up:
    // from when the program has moved it in).
    std::atomic<bool> panelSeen{panel != "up"};
    WindowStacking::Watch watch(QStringLiteral("节日"), [&panelSeen](WindowStacking::Look &look, qsizetype at) {
        const QRect area = WindowStacking::WorkArea();
        const QRect f = look.frame(at);
        return !panelSeen || area.contains(f) ? QString() : FrameText(f, area);
    });
    // The start finds festivals to show: its window shows with the main window.
    auto main = quietMainWindow();
    std::unique_ptr<WindowStacking::BottomPanel> bottom;
    const auto panelComes = [&bottom] {
        bottom = std::make_unique<WindowStacking::BottomPanel>(48);
        QVERIFY(bottom->ok());
    };
    if (panel == "before")
        panelComes();
    main->showMaximized();
    if (panel == "opening")
        panelComes();
    QTRY_VERIFY(main->findChild<TMainSun_f *>());
    QPointer<TMainSun_f> festival = main->findChild<TMainSun_f *>();
    QVERIFY(WindowStacking::Listed({festival}));
    if (panel == "up")
        panelComes();
    const QRect area = WindowStacking::WorkArea();
    QCOMPARE(area.height(), panel.isEmpty() ? 768 : 720);
    const auto place = [&] { return FrameText(WindowStacking::Frame(festival), area); };
    if (panel == "up") {
        QTRY_VERIFY2(area.contains(WindowStacking::Frame(festival)), qPrintable(place()));
        panelSeen = true;
    }
    QVERIFY(WindowStacking::Settle(festival));
    const QRect frame = WindowStacking::Frame(festival);
    QVERIFY2(area.contains(frame), qPrintable(place()));
    // The watch's thread may not have had its turn yet on a busy machine:
    // at least one look at the window before it stops.
    QTRY_VERIFY(watch.Looks() > 0);
    watch.Stop();
    QVERIFY2(watch.Wrong() == 0, qPrintable(watch.Text()));
    // At the bottom right.
    QVERIFY2(area.right() - frame.right() <= 60 && area.bottom() - frame.bottom() <= 60, qPrintable(place()));
    festival->close();
    // The next row starts once the program has seen the panel go.
    bottom.reset();
    QTRY_COMPARE(main->screen()->availableGeometry(), main->screen()->geometry());
}

// The start-up window stays on the screen when the user minimises the main
// window into the tray (its title bar's button: the window manager minimises
// the windows that belong to it along with it), the first time as every
// time after; the main window comes back under it.
void TestGreetingWindows::startupWindowStaysAsTheMainWindowGoesToTheTray()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    WindowStacking::SystemTray tray;
    QVERIFY(tray.ok());
    InstallWindowPlacement();
    const QDate today = QDate::currentDate();
    ExecSqlStatement("update Festival set IsUsed=1");
    ExecSqlStatement("insert into Festival (Month, Day, Festival, Content, IsUsed, Type) values (?, ?, '店庆', 'x', 1, 3)",
                     false, {today.month(), today.day()});
    AddParamRows({"FestivalMessDay|3天|FestivalSet"});
    auto main = quietMainWindow();
    main->showMaximized();
    QTRY_VERIFY(main->findChild<TMainSun_f *>());
    QPointer<TMainSun_f> festival = main->findChild<TMainSun_f *>();
    QVERIFY(WindowStacking::Listed({main.get(), festival}));
    for (int i = 0; i < 3; ++i) {
        QVERIFY(WindowStacking::Settle(festival));
        // As a user's click would, once the program and the window manager
        // are done with the main window's return.
        QVERIFY(WindowStacking::Settle(main.get()));
        WindowStacking::Minimise(main.get());
        QTRY_VERIFY2(main->isHidden() && main->TrayIconShown, qPrintable(WindowStacking::Text()));
        QVERIFY(festival && WindowStacking::Settle(festival));
        QVERIFY2(!WindowStacking::Viewable(main.get()), qPrintable(WindowStacking::Text()));
        QTRY_VERIFY2(festival && WindowStacking::Viewable(festival),
                     qPrintable(QStringLiteral("minimised %1 times: ").arg(i + 1) + WindowStacking::Text()));
        emit main->TrayIcon->activated(QSystemTrayIcon::Trigger);
        QVERIFY(WindowStacking::Listed({main.get()}));
        QTRY_VERIFY2(WindowStacking::Viewable(main.get()) && festival && WindowStacking::Viewable(festival) &&
                         WindowStacking::Above(festival, main.get()),
                     qPrintable(WindowStacking::Text()));
    }
}

void TestGreetingWindows::dateSearch()
{
    AddContact("除夕", "13800000001", "Birthday", "1980-12-31");
    AddContact("元旦", "13800000002", "Birthday", "1981-01-01");
    AddContact("二日", "13800000003", "Birthday", "1982-01-02");
    AddContact("三日", "13800000004", "Birthday", "1982-01-03");
    AddContact("去年特殊", "13800000005", "SpecialDate", "2025-12-31");
    AddContact("今年特殊", "13800000006", "SpecialDate", "2026-12-31");
    ExecSqlStatement("insert into TableContactsGroup (GroupID, GroupName, ParentGroupID) values (200, '客户', 8)");
    ExecSqlStatement("insert into GrpConRelation (ContactID, GroupID) select ContactID, 200 from TableContacts where ContactName='元旦'");
    TfrmBatchDate::hooks().now = [] { return QDateTime(QDate(2026, 12, 29), QTime(10, 0)); };

    TfrmBatchDate form;
    VerifyVisible(&form, {"ComboBox1", "DateTimePicker1", "DateTimePicker2", "Button1", "Button2", "ListView1", "Memo1",
                          "ListBox1", "CheckBox1", "Edit1", "cxTimeEdit1", "Button3"});
    form.Button3Click();
    QCOMPARE(folder->takeMessages(), QStringList{"没有数据"});
    form.DateTimePicker1->setDate(QDate(2026, 12, 28));
    form.Button2Click();
    QCOMPARE(folder->takeMessages(), QStringList{"开始日期应大于等于当前时间"});

    form.DateTimePicker1->setDate(QDate(2026, 12, 31));
    form.DateTimePicker2->setDate(QDate(2027, 1, 2));
    form.Button2Click();
    QCOMPARE(form.ListView1->rowCount(), 3);
    QCOMPARE(form.ListView1->item(0, 2)->text(), QStringLiteral("2026-12-31"));
    QCOMPARE(form.ListView1->item(1, 2)->text(), QStringLiteral("2027-01-01"));
    QCOMPARE(form.ListView1->item(2, 0)->text(), QStringLiteral("二日"));

    // Generation: 3 days ahead at 9:00; the first row's moment has passed.
    form.Memo1->setPlainText("<%姓名%><%性别%>" + QString(70, QChar(0x795D)));
    form.Edit1->setText("3");
    form.cxTimeEdit1->setTime(QTime(9, 0));
    QList<TPersonalRow> handed;
    ModalStandIn::answer<TSpecialSendFom>([&handed](TSpecialSendFom &list) {
        [&] { QVERIFY(list.PerRowTime); }();
        handed = list.Rows;
        return int(QDialog::Rejected);
    });
    form.Button3Click();
    QCOMPARE(handed.size(), 6); // 74 characters: two parts each
    QCOMPARE(handed[0].Time, QStringLiteral("2026-12-28 09:00:00"));
    QVERIFY(!handed[0].Checked);
    QCOMPARE(handed[1].Time, QStringLiteral("2026-12-28 09:00:00"));
    QCOMPARE(handed[2].Time, QStringLiteral("2026-12-29 09:00:00"));
    QVERIFY(!handed[2].Checked);
    QCOMPARE(handed[4].Time, QStringLiteral("2026-12-30 09:00:00"));
    QVERIFY(handed[4].Checked);
    QVERIFY(handed[2].Text.startsWith("元旦先生"));
    QCOMPARE(handed[3].Caption, QStringLiteral("4"));

    // Only the chosen group; a special date of last year is not found.
    ModalStandIn::answer<Tselectgroupform2>([](Tselectgroupform2 &dialog) {
        for (QTreeWidgetItemIterator it(dialog.Treeview1); *it; ++it)
            dialog.Treeview1->SetChecked(*it, (*it)->data(0, Qt::UserRole).toInt() == 200);
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        return dialog.result();
    });
    form.Button1Click();
    form.Button2Click();
    QCOMPARE(form.ListView1->rowCount(), 1);
    form.SelectedGroupIds.clear();
    form.ComboBox1->setCurrentIndex(1);
    form.Button2Click();
    QCOMPARE(form.ListView1->rowCount(), 1);
    QCOMPARE(form.ListView1->item(0, 0)->text(), QStringLiteral("今年特殊"));
    form.ListView1->selectRow(0);
    form.DeleteSelectedRows();
    QCOMPARE(form.ListView1->rowCount(), 0);
}

void TestGreetingWindows::reminderDialog()
{
    TFormUnitMessDate dialog;
    VerifyVisible(&dialog, {"Edit1", "DateTimePicker1", "cxTimeEdit1", "ComboBox1", "Button1", "Button2", "Label5"});
    QCOMPARE(dialog.ComboBox1->currentText(), QStringLiteral("3年"));
    QVERIFY(dialog.Label5->text().startsWith("(最多70个字 已输入0个字符，剩余70个字符)"));
    dialog.Edit1->setText("  ");
    dialog.Button1Click();
    QVERIFY(!dialog.Ok);
    QCOMPARE(folder->takeMessages(), QStringList{"短信内容不能为空！"});
    dialog.Edit1->setText("记得");
    dialog.Button1Click();
    QVERIFY(dialog.Ok);
}

void TestGreetingWindows::legacyWindows()
{
    {
        TForm13 form;
        VerifyVisible(&form, {"Label1", "Memo1", "Button1", "Button2"});
        QVERIFY(form.Memo1->toPlainText().isEmpty());
        form.Button1Click();
    }
    QCOMPARE(Count("select count(*) from Birthday"), 1);
    QCOMPARE(Value("select Content from Birthday"), QString());
    {
        TForm13 form;
        form.Memo1->setPlainText("生日快乐");
        form.Button1Click();
        TForm13 again;
        QCOMPARE(again.Memo1->toPlainText(), QStringLiteral("生日快乐"));
    }
    TForm15 form;
    VerifyVisible(&form, {"PageControl1", "ListView1", "Memo1", "Label2", "Button1"});
    QCOMPARE(form.ListView1->topLevelItemCount(), Count("select count(*) from Festival where Type=0"));
    QCOMPARE(form.ListView2->topLevelItemCount(), Count("select count(*) from Festival where Type=1"));
    QCOMPARE(form.ListView3->topLevelItemCount(), 0);
    form.ListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(Count("select count(*) from Festival where IsUsed=0"), 0);
}

void TestGreetingWindows::mainWindowCommands()
{
    auto form = quietMainWindow();
    const QList<QPair<QString, QString>> commands = {
        {"MenuFestivalWishes", "SunFom"},       {"ToolButton15", "SunFom"},   {"MenuBatchDateSms", "frmBatchDate"},
        {"MenuDateSmsSet", "timetypesmsForm"}, {"MenuBirthday", "Form13"}, {"MenuFestival", "Form15"},
    };
    for (const auto &c : commands) {
        QAction *a = form->action(c.first);
        QVERIFY2(a, qPrintable(c.first));
        QString opened;
        QTimer::singleShot(1, [&opened] { // once the window waits for the user
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened = w->objectName();
                w->close();
            }
        });
        a->trigger();
        QCOMPARE(opened, c.second);
    }
    // The hidden tools menu's two items.
    QCOMPARE(form->action("MenuBirthday")->text(), QStringLiteral("生日祝福"));
    QCOMPARE(form->action("MenuFestival")->text(), QStringLiteral("节日祝贺"));
    QVERIFY(form->riqiTimer->isActive());
    QCOMPARE(form->riqiTimer->interval(), 60000);
}

QTEST_MAIN(TestGreetingWindows)
#include "tst_greetingwindows.moc"
