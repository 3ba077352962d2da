/*
 * Builds the two lists a test walks to open the main program's windows one by one: the main
 * window's commands, and a table of dialogs. MainWindowCommands gathers the actions of the menu
 * bar and of every tool bar and hands them to CommandsOf for the final list. MainProgramDialogs
 * adds one MadeWindow per dialog through a small row helper, each with a tag, a maker and the
 * object names of the controls the window shows. A maker builds a new window only when it is
 * called and does not show it, so a test can make, show, check and discard each window in turn.
 * The import wizard's makers also write a source file first and step the wizard's pages forward
 * once events run.
 */
#include "mainprogramwindows.h"

#include "appfiles.h"
#include "menucommands.h"
#include "shell/accountwindows.h"
#include "sending/composewindow.h"
#include "pravik/contacts/contactrecordwindow.h"
#include "pravik/contacts/groupmovedialog.h"
#include "shell/groupdialogs.h"
#include "pravik/contacts/importwizard.h"
#include "widgets/progresswindows.h"
#include "shell/loginwindow.h"
#include "shell/mainwindow.h"
#include "shell/networkwindow.h"
#include "shell/operatorwindows.h"
#include "sending/phraselibrary.h"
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

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

// Menu bar actions come first, then each tool bar's actions in findChildren order; findChildren
// searches recursively, so tool bars nested inside other children are included. The combined list
// goes to CommandsOf unchanged.
QList<QAction *> MainWindowCommands(TForm1 &form)
{
    QList<QAction *> actions = form.menuBar()->actions();
    for (QToolBar *bar : form.findChildren<QToolBar *>())
        actions += bar->actions();
    return CommandsOf(actions);
}

QList<MadeWindow> MainProgramDialogs()
{
    QList<MadeWindow> windows;
    // The tag is always a string literal here, so the stored const char * stays valid for the
    // whole run; the maker is moved into the list rather than copied.
    auto row = [&windows](const char *tag, MadeWindow::Maker make, const QStringList &controls) {
        windows.append({tag, std::move(make), controls});
    };
    // Each controls list holds objectName values of the made window's children
    // (MadeWindow::controls), so renaming a control in a window means renaming it in its row too.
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
    // This window and several below need constructor arguments; the literal mode string is passed
    // exactly as written.
    row("query builder", [] { return new Tsendhisselectform(QStringLiteral("smssucess")); },
        QStringList{"ComboBox1", "ComboBox2", "Edit1", "RadioButton1", "RadioButton2", "ListView1", "Button3",
                    "Button4", "Button5", "Button1", "Button2"});
    row("find in recipients", [] {
            // A static local lives for the whole run, so a window that keeps hold of it never
            // refers to a destroyed object; every window made from this row shares this one
            // search.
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
        // The returned maker captures page by value, so each row keeps its own page, and every
        // call makes a fresh wizard.
        return [page]() -> QWidget * {
            auto *w = new TpoolForm;
            // The CSV is rewritten on every call, replacing any earlier file, so each wizard
            // starts from the same header line and single data row.
            QFile csv(AppDir() + "import.csv");
            // If the file cannot be opened nothing is written, but the wizard is still handed the
            // path below.
            if (csv.open(QIODevice::WriteOnly))
                csv.write("mobile,name\n13800138000,a\n");
            csv.close();
            // The source file is chosen before the window is shown, so the first page already
            // shows it.
            w->ChooseSourceFile(AppDir() + "import.csv");
            // A zero-delay single shot runs only once the event loop turns, after the test has
            // shown the window; with w as context the call is dropped if the wizard is deleted
            // first. Example: page 2 calls Button2Click twice, page 0 not at all.
            QTimer::singleShot(0, w, [w, page] {
                for (int i = 0; i < page; ++i)
                    w->Button2Click();
            });
            return w;
        };
    };
    // Page 0: the wizard stays on its first page.
    row("import wizard, source", importWizard(0),
        QStringList{"RadioButton1", "RadioButton2", "Edit1", "Button4", "ComboBox32", "CheckBox1", "ComboBox40",
                    "Button1", "Button2", "Button3", "Button5"});
    // Page 1: one step forward, to the column mapping.
    row("import wizard, mapping", importWizard(1),
        QStringList{"ComboBox41", "ScrollBox1", "ComboBox1", "ComboBox2", "ComboBox5", "ComboBox6", "ComboBox7",
                    "ComboBox8", "ComboBox3", "ComboBox16", "ComboBox9", "ComboBox14", "ComboBox18", "ComboBox19",
                    "ComboBox12", "ComboBox4", "ComboBox15", "ComboBox13", "ComboBox10", "ComboBox17", "Button5"});
    // Page 2: two steps forward, to the group choice.
    row("import wizard, groups", importWizard(2), QStringList{"Treeview1", "Button1", "Button3"});
    // The data-link dialog is given a default-constructed connection, so its fields start from
    // that default.
    row("import data link", [] { return new TDataLinkDialog(TSourceConnection{}); },
        QStringList{"ComboDriver", "EditDatabase", "ButtonBrowse", "EditHost", "EditPort", "EditUser", "EditPassword",
                    "ButtonOK", "ButtonCancel"});
    row("import progress", [] { return new TnewprocessForm; },
        QStringList{"Label1", "Label2", "ProgressBar1", "Button1"});
    // The contact book's tools.
    row("duplicate column", [] { return new TFormRepeat(nullptr); },
        QStringList{"Label1", "ComboBox1", "Button1", "Button2"});
    // The same class serves two rows, told apart only by the mode string; the export row expects
    // one more control, CheckBox1.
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
    // The rules window is given a default-constructed TDigitRules.
    row("segment rules", [] { return new Tfenduantiaojianform(TDigitRules()); },
        QStringList{"cbRequired1", "cbRequired4", "edRequired1", "cbPattern1", "cbPattern12", "btnOk", "btnCancel"});
    // The list keeps the order of the rows above, which is the order a test walking it opens them
    // in.
    return windows;
}
