// Every window and panel of the main program as the user sees it: shown
// offscreen on a small screen (1024 x 700) with the program's placement, it
// lies wholly inside the screen, each control its description names is a
// visible descendant of the window, and no other top-level window appears
// beside it.
#include "shell/accountwindows.h"
#include "appfiles.h"
#include "sending/composewindow.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "data/datamodule.h"
#include "deadcontrols.h"
#include "pravik/contacts/groupmovedialog.h"
#include "shell/groupdialogs.h"
#include "pravik/contacts/importwizard.h"
#include "widgets/progresswindows.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "messagebox.h"
#include "widgets/navigationtree.h"
#include "shell/networkwindow.h"
#include "shell/operatorwindows.h"
#include "sending/phraselibrary.h"
#include "offscreenscreen.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "records/querybuilder.h"
#include "sending/recipientchooser.h"
#include "records/recordfind.h"
#include "records/replyrules.h"
#include "shell/speedtestwindow.h"
#include "shell/systemsettings.h"
#include "sending/timedsend.h"
#include "sending/typednumbers.h"
#include "pravik/contacts/contactsettings.h"
#include "pravik/contacts/groupchooser.h"
#include "pravik/contacts/numbertools.h"
#include "pravik/contacts/viewdialogs.h"
#include "records/chargerecordspanel.h"
#include "pravik/contacts/numberareawindows.h"
#include "windowplacement.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

namespace {

const bool SmallScreen = UseOffscreenScreen(1024, 700);

// Where window lies when it reaches outside the screen's available area; empty when it lies inside.
QString Outside(const QWidget *window)
{
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (area.contains(frame))
        return QString();
    return QStringLiteral("%1,%2 %3x%4 (minimum %5x%6)")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(window->minimumSizeHint().width())
        .arg(window->minimumSizeHint().height());
}

// The visible top-level windows other than the given ones (menus and tool tips aside).
QStringList StrayWindows(const QList<const QWidget *> &expected)
{
    QStringList stray;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || expected.contains(w) || qobject_cast<QMenu *>(w) || w->windowType() == Qt::ToolTip)
            continue;
        stray << QString::fromLatin1(w->metaObject()->className()) + ":" + w->objectName() + ":" +
                     w->windowTitle();
    }
    return stray;
}

// The named controls of window that are missing or not visible.
QStringList Unseen(const QWidget *window, const QStringList &controls)
{
    QStringList unseen;
    for (const QString &name : controls) {
        const QList<QWidget *> found = window->findChildren<QWidget *>(name);
        const bool visible = std::any_of(found.begin(), found.end(), [](QWidget *w) { return w->isVisible(); });
        if (!visible)
            unseen << name + (found.isEmpty() ? " (missing)" : " (hidden)");
    }
    return unseen;
}

// The visible labels, buttons and lists of area that are narrower than their text
// or reach beyond the edge of one of their parents.
QStringList CutTexts(const QWidget *area)
{
    QStringList cut;
    const auto check = [&](const QWidget *w, const QString &text, int needed) {
        if (!w->isVisible() || text.isEmpty())
            return;
        bool inside = true;
        // Clipped by none of its parents up to the window (what scrolls aside).
        for (const QWidget *p = w->parentWidget(); inside && p; p = p->isWindow() ? nullptr : p->parentWidget()) {
            const auto *scroll = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            if (scroll && scroll->viewport() == p)
                break;
            inside = p->rect().contains(QRect(w->mapTo(p, QPoint(0, 0)), w->size()));
        }
        if (!inside || w->width() < needed)
            cut << text;
    };
    for (const QLabel *label : area->findChildren<QLabel *>())
        if (!label->wordWrap())
            check(label, label->text(), label->minimumSizeHint().width());
    for (const QAbstractButton *button : area->findChildren<QAbstractButton *>()) {
        // A push button needs room for its text; the others for their mark too.
        const int needed = qobject_cast<const QPushButton *>(button)
                               ? button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&'))
                               : button->minimumSizeHint().width();
        check(button, button->text(), needed);
    }
    for (const QComboBox *combo : area->findChildren<QComboBox *>())
        if (!combo->isEditable())
            check(combo, combo->currentText(), combo->fontMetrics().horizontalAdvance(combo->currentText()) + 20);
    return cut;
}

// With PV_LIST_CONTROLS set, prints the named visible controls of a window
// (to write a table row from what a window shows).
void List(const char *what, const QWidget *window)
{
    if (qEnvironmentVariableIsEmpty("PV_LIST_CONTROLS"))
        return;
    QStringList names;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_") && w->isVisible() &&
            !names.contains(w->objectName()))
            names << w->objectName();
    }
    qInfo().noquote() << what << ": \"" + names.join("\", \"") + "\"";
}

} // namespace

class TestWindowsShown : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void panels_data();
    void panels();
    void dialogs_data();
    void dialogs();
};

void TestWindowsShown::initTestCase()
{
    QVERIFY(SmallScreen);
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1024, 700));
    InstallWindowPlacement();
}

// The panels of the navigation tree, shown in the main window's work area.
void TestWindowsShown::panels_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("contacts") << NodeCode::Contacts
                              << QStringList{"Label2", "Label4", "Label5", "AddContact", "ChangeContact", "Button3",
                                             "SearchContact", "SpeedButton1", "SelectAll", "TurnOver", "Button4",
                                             "Button1", "PrintContact", "dbgrid1"};
    QTest::newRow("SMS drafts") << NodeCode::SmsDrafts
                                << QStringList{"DateTimePicker1", "DateTimePicker2", "ButtonQuery", "Button14",
                                               "ButtonResend", "ButtonExport", "Button1", "DBGrid3",
                                               "RecordCountLabel", "RecipientCountLabel", "DBGrid1", "Memo1"};
    QTest::newRow("SMS failed") << NodeCode::SmsFailed
                                << QStringList{"starttime", "enddate", "Button7", "Button5", "Button2", "Button1",
                                               "Button3", "Button6", "DBGrid1", "lrecord", "Label2", "DBGrid2",
                                               "Memo1"};
    QTest::newRow("SMS sent") << NodeCode::SmsSent
                              << QStringList{"dtime3", "dtime4", "ButtonQuery", "Button2", "Button10", "Button14",
                                             "Button1", "Button9", "DBGrid3", "Footer", "Label4", "Label2", "DBGrid1",
                                             "Memo1"};
    QTest::newRow("received") << NodeCode::Received
                              << QStringList{"starttime", "enddate", "btnQuery", "btnAdvancedQuery", "btnStatistics",
                                             "lrecord", "DBGrid1", "btnForward", "btnReply", "btnExport", "btnDelete",
                                             "btnRules", "btnRemind1", "btnRemind2"};
    QTest::newRow("charge records") << NodeCode::Charge
                                    << QStringList{"starttime", "enddate", "cbSearchField", "edSearch", "btnQuery",
                                                   "cbStatistics", "cbGroup1", "cbGroup2", "btnStatistics", "lrecord",
                                                   "DBGrid1", "btnReceive", "btnDelete", "btnSettings", "btnReply",
                                                   "btnExport", "btnSelectAll", "btnInvert"};
    QTest::newRow("survey records") << NodeCode::Survey << QStringList{"DBGrid3"};
}

void TestWindowsShown::panels()
{
    QFETCH(int, node);
    QFETCH(QStringList, controls);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    auto form = quietMainWindow();
    // On a small screen, restored from its maximised state: the size the
    // program starts with, fitted.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), WaitLimitMs));
    form->FormActivate();
    form->SelectNodeByData(node);
    QTest::qWait(10);
    QVERIFY(form->PanelForm);
    const QString outside = Outside(form.get());
    QVERIFY2(outside.isEmpty(), qPrintable("the main window reaches outside the screen: " + outside));
    QVERIFY(form->width() >= 1000 && form->height() >= 650);
    const QStringList cut = CutTexts(form->Panel2);
    QVERIFY2(cut.isEmpty(), qPrintable("cut texts: " + cut.join(", ")));
    List(QTest::currentDataTag(), form->Panel2);
    const QStringList unseen = Unseen(form->Panel2, controls);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    const QStringList dead = DeadControls(form->Panel2);
    QVERIFY2(dead.isEmpty(), qPrintable("controls that do nothing: " + dead.join(", ")));
    const QStringList stray = StrayWindows({form.get()});
    QVERIFY2(stray.isEmpty(), qPrintable("stray windows: " + stray.join(", ")));
    // The tree keeps a usable width beside the panel.
    QVERIFY2(form->TreeView1->width() >= 150, qPrintable(QString::number(form->TreeView1->width())));

    // Leaving the panel leaves no window of it behind.
    form->SelectNodeByData(NodeCode::Contacts == node ? NodeCode::SmsSent : NodeCode::Contacts);
    QTest::qWait(10);
    const QStringList after = StrayWindows({form.get()});
    QVERIFY2(after.isEmpty(), qPrintable("stray windows after leaving: " + after.join(", ")));
}

using Maker = std::function<QWidget *()>;
Q_DECLARE_METATYPE(Maker)

// The windows the menus and panels open.
// The windows the menus, buttons and panels open.
void TestWindowsShown::dialogs_data()
{
    QTest::addColumn<Maker>("make");
    QTest::addColumn<QStringList>("controls");
    auto row = [](const char *tag, Maker make, const QStringList &controls) {
        QTest::newRow(tag) << make << controls;
    };
    row("system settings", [] { return new TFormSysSet; },
        QStringList{"CheckAutoReceive", "Edit1", "CheckPlayMedia", "EditFileName", "Button3",
                    "CheckNoAutoBakup", "CheckBirthday", "EditDay", "CheckAutoReply", "edit2",
                    "LabelReplyCounter", "CheckApplyTransmit", "Edit3", "EditSplashText", "CheckLongSMS",
                    "CheckAutoSETMO", "Memo1", "LabelMOCounter", "Button4", "Button1", "Button2"});
    row("account password", [] { return new TForm16; }, QStringList{"Edit1", "Edit2", "Edit3", "Button1", "Button2"});
    row("recharge", [] { return new TAddValueForm; }, QStringList{"MaskEdit1", "Edit2", "AddValueButton", "CancelButton"});
    row("network settings", [] { return new Tf_network; },
        QStringList{"ButtonOK", "ButtonCancel", "ComboBoxServer", "ButtonSpeed", "ButtonGetServer", "ComboBoxSize",
                    "LabelHelp", "CheckBoxProxy", "ComboBoxType", "EditServer", "EditHttpPort", "EditSockPort",
                    "EditUser", "EditPassword", "ButtonTest"});
    row("update server", [] { return new TFormUpdateServer; },
        QStringList{"RadioButton1", "RadioButton2", "ButtonOK", "ButtonCancel"});
    row("speed test", [] { return new TFormTestSpeed; },
        QStringList{"ListView1", "ButtonStart", "ButtonUse", "ButtonClose", "CheckBoxNoPrompt"});
    row("login", [] { return new TfrmLogin; },
        QStringList{"RadioButtonAdministrator", "RadioButton2", "Edit1", "Button1", "Button2"});
    row("operator rights", [] { return new TFormSetAuth; },
        QStringList{"GroupBox1", "CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "GroupBox2",
                    "CheckBox7", "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox11", "CheckBox12", "CheckBox13",
                    "CheckBox14", "CheckBox15", "Button1", "Button2"});
    row("login password", [] { return new TAuthSet; },
        QStringList{"GroupBox1", "RadioButton1", "RadioButton2", "Edit1", "Button1", "Button2"});
    row("add group", [] { return new TAddgroupForm; }, QStringList{"Label1", "Edit1", "Button1", "Button2"});
    row("rename group", [] { return new TReNameGroupForm; }, QStringList{"Label1", "Edit1", "Button1", "Button2"});
    row("move group", [] { return new TFormMove; },
        QStringList{"RadioButton1", "RadioButton2", "RadioButton3", "Button1", "Button2"});
    row("compose", [] { return new TSendSMSForm; },
        QStringList{"GroupBoxList", "DBGrid1", "ButtonAddNumber", "ButtonAddRecipient", "ButtonDelete", "LabelNotice",
                    "Label10", "RadioButton1", "Memo1", "Edit1", "ButtonEdit", "RadioButton2", "MemoNoSign", "Label2",
                    "ButtonPhrases", "ButtonFilePhrase", "ButtonBalance", "ButtonFestival", "ButtonTest", "ButtonDraft",
                    "ButtonTimed", "Button8"});
    row("recipient chooser", [] { return new TselectFom; },
        QStringList{"TreeView1", "ComboBox1", "Edit1", "RadioButton1", "RadioButton2", "Button1", "Button2", "Button3",
                    "Button4", "Button5", "Button6", "Button7", "Button8", "LetterA", "LetterZ", "DBGrid1",
                    "LabelRowCount", "LabelSelectedCount", "StatusBar1"});
    row("phrase library", [] { return new TSmcontFom; },
        QStringList{"TreeView1", "Edit1", "Button1", "Button4", "Button5", "GroupBox1", "DBGrid1", "GroupBox2", "Memo1",
                    "Button2", "Button3"});
    row("timed send", [] { return new TFormTimerSend; },
        QStringList{"MonthCalendar1", "GroupBox1", "ComboBox1", "ComboBox2", "Button1", "Button2"});
    row("typed-in numbers", [] { return new TAddMobileNoForm; }, QStringList{"Label1", "Memo1", "Button1", "Button2"});
    row("typed-in fax numbers", [] { return new TAddFaxNoForm; }, QStringList{"Memo1", "Button1", "Button2"});
    row("reply rules", [] { return new TReceive_Send; },
        QStringList{"GroupBox1", "ComboBox1", "ComboBox2", "Edit1", "DBGrid1", "BtnAdd", "BtnDelete", "BtnDeleteAll",
                    "BtnSave", "BtnOpen", "Memo1", "ComboBox3", "BtnOther"});
    row("reply texts", [] { return new TFormContent; }, QStringList{"Memo1", "Memo2", "BtnOk", "BtnCancel"});
    row("query builder", [] { return new Tsendhisselectform(QStringLiteral("smssucess")); },
        QStringList{"ComboBox1", "ComboBox2", "Edit1", "RadioButton1", "RadioButton2", "ListView1", "Button3",
                    "Button4", "Button5", "Button1", "Button2"});
    row("find in recipients", [] {
            static RecipientSearch search;
            return new Tserchsmsselectform(nullptr, search, 1);
        },
        QStringList{"ComboBox1", "Edit1", "Button1", "Button2"});
    row("contact record", [] { return new TContactinfoForm; },
        QStringList{"PageControl1", "Edit1", "ComboBox4", "Edit3", "cxDateEdit4", "CheckBox1", "cxDateEdit5",
                    "CheckBox2", "Edit2", "Edit5", "Edit11", "Edit7", "Edit10", "Edit8", "ComboBox1", "ComboBox2",
                    "ComboBox3", "Edit6", "Edit12", "Edit9", "Memo1", "Treeview1", "Button1", "Button2"});
    // The import wizard's three pages (driven forward once shown), its data-link dialog and its progress window.
    const auto importWizard = [](int page) {
        return [page]() -> QWidget * {
            auto *w = new TpoolForm;
            QFile csv(AppDir() + "import.csv");
            if (csv.open(QIODevice::WriteOnly))
                csv.write("mobile,name\n13800138000,a\n");
            csv.close();
            w->ChooseSourceFile(AppDir() + "import.csv");
            QTimer::singleShot(0, w, [w, page] {
                for (int i = 0; i < page; ++i)
                    w->Button2Click();
            });
            return w;
        };
    };
    row("import wizard, source", importWizard(0),
        QStringList{"RadioButton1", "RadioButton2", "Edit1", "Button4", "ComboBox32", "CheckBox1", "ComboBox40",
                    "Button1", "Button2", "Button3", "Button5"});
    row("import wizard, mapping", importWizard(1),
        QStringList{"ComboBox41", "ScrollBox1", "ComboBox1", "ComboBox2", "ComboBox5", "ComboBox6", "ComboBox7",
                    "ComboBox8", "ComboBox3", "ComboBox16", "ComboBox9", "ComboBox14", "ComboBox18", "ComboBox19",
                    "ComboBox12", "ComboBox4", "ComboBox15", "ComboBox13", "ComboBox10", "ComboBox17", "Button5"});
    row("import wizard, groups", importWizard(2), QStringList{"Treeview1", "Button1", "Button3"});
    row("import data link", [] { return new TDataLinkDialog(TSourceConnection{}); },
        QStringList{"ComboDriver", "EditDatabase", "ButtonBrowse", "EditHost", "EditPort", "EditUser", "EditPassword",
                    "ButtonOK", "ButtonCancel"});
    row("import progress", [] { return new TnewprocessForm; },
        QStringList{"Label1", "Label2", "ProgressBar1", "Button1"});
    // The contact book's tools.
    row("duplicate column", [] { return new TFormRepeat(nullptr); },
        QStringList{"Label1", "ComboBox1", "Button1", "Button2"});
    row("group chooser", [] { return new Tselectgroupform(QStringLiteral("copytogroup"), nullptr); },
        QStringList{"Label1", "Treeview1", "Button1", "Button2"});
    row("group export", [] { return new Tselectgroupform(QStringLiteral("outdatacontact"), nullptr); },
        QStringList{"Label1", "Treeview1", "CheckBox1", "Button1", "Button2"});
    row("group id picker", [] { return new Tselectgroupform2; }, QStringList{"Treeview1", "Button1", "Button2"});
    row("grid views", [] { return new TViewManageForm(nullptr); },
        QStringList{"ListBox1", "ListBox2", "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn6", "Button4", "Button5",
                    "Button2", "BitBtn8"});
    row("user fields", [] { return new TdefineFieldFrom(nullptr); },
        QStringList{"DBGridEh1", "Label1", "Button3", "Button1"});
    row("other settings", [] { return new TFormTel; }, QStringList{"ComboBox1", "ComboBox2", "Button1", "Button2"});
    row("special date name", [] { return new TSpecialDateNameForm(nullptr); },
        QStringList{"Label1", "Edit1", "Button1", "Button2"});
    // Charge-on-behalf rules and the number-area windows.
    row("charge rules", [] { return new TFeesetform; }, QStringList{"DBGrid1", "btnGetParams", "btnClose"});
    row("number area", [] { return new TFormQueryArea; }, QStringList{"Edit1", "Edit2", "Button1", "Button2"});
    row("number segments", [] { return new TOKBottomDlg; },
        QStringList{"rbRange", "rbAny", "rbMobile", "rbUnicom", "edStart", "edLength", "edStep", "TreeView1",
                    "ListBox1", "cbExclude1", "cbExclude4", "edExclude1", "edExclude4", "btnAdvanced", "btnOk",
                    "btnClose"});
    row("segment rules", [] { return new Tfenduantiaojianform(TDigitRules()); },
        QStringList{"cbRequired1", "cbRequired4", "edRequired1", "cbPattern1", "cbPattern12", "btnOk", "btnCancel"});
}

void TestWindowsShown::dialogs()
{
    QFETCH(Maker, make);
    QFETCH(QStringList, controls);
    ProgramFolder folder;
    QVERIFY(folder.ok());
    std::unique_ptr<QWidget> window(make());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
    QTest::qWait(10);
    const QString outside = Outside(window.get());
    QVERIFY2(outside.isEmpty(), qPrintable("the window reaches outside the screen: " + outside));
    List(QTest::currentDataTag(), window.get());
    const QStringList cut = CutTexts(window.get());
    QVERIFY2(cut.isEmpty(), qPrintable("cut texts: " + cut.join(", ")));
    const QStringList unseen = Unseen(window.get(), controls);
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
    const QStringList dead = DeadControls(window.get());
    QVERIFY2(dead.isEmpty(), qPrintable("controls that do nothing: " + dead.join(", ")));
    const QStringList stray = StrayWindows({window.get()});
    QVERIFY2(stray.isEmpty(), qPrintable("stray windows: " + stray.join(", ")));
}

QTEST_MAIN(TestWindowsShown)
#include "tst_windowsshown.moc"
