#pragma once
// "联系人信息": the modal window in which one contact is added or changed:
// every editable column of TableContacts, the active user fields, the
// contact's groups, and the yearly SMS reminders of its dates.
//
// The contact list opens it to add a contact into the group it shows or to
// change the contact under its cursor; the SMS and MMS senders open it
// without a contact list to add a contact for a number typed there.
//
//   TContactinfoForm form(owner, list);   // list: null when a sender opens it
//   form.LoadContact(id);                 // to change: fills the controls, EditMode 2
//   form.Run();                           // modal, through ExecModal
//
// Saving checks everything first and asks the reminder question before it
// writes anything; the contact, its fields and its memberships are then
// written in one transaction, and the reminder tasks are submitted for the
// stored contact. A declined question, a refused check or a failed write
// leave the database as it was and the window open. Esc and the close box
// ask before fields the user typed into are lost; "取消" closes as it says.
#include <QDate>
#include "widgets/checktreeview.h"
#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QTime>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTreeWidgetItem;
class TCheckTreeview;
class TContactListsForm;

// A date box that may be empty: "yyyy-mm-dd" (also "yyyy-m-d", "yyyy/m/d"
// and "yyyymmdd"), with a calendar behind its arrow. Leaving it with text
// that is no date shows "日期无效,请更改" and keeps the focus there.
class TDateBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TDateBox(QWidget *parent = nullptr);

    // The date; invalid when the box is empty or its text is no date.
    QDate date() const;
    // An invalid date empties the box.
    void setDate(const QDate &date);
    bool isEmpty() const;
    // Empty, or a date.
    bool hasValidText() const;

    static QDate parse(const QString &text);

private:
    void checkText();
    bool m_checking = false;
};

// One yearly reminder: what CreateYearlyReminderTask receives.
struct TSMSDates {
    QString phone;
    QString dateText;      // "yyyy-mm-dd"
    QString kindName;      // "生日", "特殊日期" or the caption of a user date
    int bReadonly = 0;     // 1..5: which date (and which bReadonly column)
    QString contactName;
    QString contactId;     // decimal
    QString text;          // the SMS
    QTime sendTime;        // time of day
    int years = 0;
    QString caption;       // the caption the task's summary name carries
};

// The special-date reminder held while the birthday of the same contact is
// submitted first; an empty phone means that nothing is held.
extern TSMSDates PendingDateReminder;

// The reminder settings of one date kind (0 birthday, 1 special date, 2..4
// dateUserDef1..3). They last for the whole run: a window starts with what
// an earlier window accepted.
struct DateReminderSetting {
    QString text;
    QString timeText = QStringLiteral("08:30");
    int years = 3;
};
DateReminderSetting &DateReminderSettings(int kind);
// Back to the values a run starts with.
void ResetDateReminderSettings();

// What the date reminder dialog shows and, when accepted, returns.
struct ReminderDialogValues {
    QString caption;
    QString text;
    QDate date;
    QString timeText; // "hh:mm"
    int years = 3;    // 1..10
};

class TContactinfoForm : public QDialog {
    Q_OBJECT
public:
    // The clock; tests replace it.
    struct Hooks {
        // Today, for the next anniversary. Empty: the system date.
        std::function<QDate()> today;
    };
    static Hooks &hooks();

    TContactinfoForm(QWidget *owner = nullptr, TContactListsForm *contactList = nullptr);
    ~TContactinfoForm() override;

    // The list that opened the window; null when a sender did (the window then always adds).
    TContactListsForm *ContactList = nullptr;
    // The contact being changed (change mode), set at the first activation.
    int ContactId = 0;
    // Nodes of the group tree, root included.
    int GroupNodeCount = 0;
    bool Activated = false;
    // The controls of the extra user fields (made when HaveNewField is set):
    // 0..9 edits txtUserDef11..20, 10..14 edits numUserDef4..8, 15..22 date
    // boxes dateUserDef4..11, 23..27 check boxes boolUserDef4..8; their
    // kinds (0 edit, 1 date box, 2 check box) and caption labels.
    QList<QWidget *> ExtraControls;
    QList<int> ExtraControlKinds;
    QList<QLabel *> ExtraLabels;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;    // "联系人信息"
    QWidget *TabSheet2 = nullptr;    // "自定义联系人属性"
    QScrollArea *ScrollBox1 = nullptr;

    // Page "联系人信息".
    QLineEdit *Edit1 = nullptr;      // 姓名: ContactName
    QComboBox *ComboBox4 = nullptr;  // 性别: Sex
    QLineEdit *Edit3 = nullptr;      // 手机(小灵通)1: ContactMobil1
    QLineEdit *Edit4 = nullptr;      // hidden: ContactMobil2
    TDateBox *cxDateEdit4 = nullptr; // 生日: Birthday
    QCheckBox *CheckBox1 = nullptr;
    TDateBox *cxDateEdit5 = nullptr; // SpecialDate
    QCheckBox *CheckBox2 = nullptr;
    QLabel *Label20 = nullptr;       // the special date's caption
    QLineEdit *Edit2 = nullptr;      // 公司名称: CoName
    QLineEdit *Edit5 = nullptr;      // 职务: HeadShip
    QLineEdit *Edit11 = nullptr;     // 所在部门: CoDept
    QLineEdit *Edit7 = nullptr;      // 公司传真: CoFax
    QLineEdit *Edit10 = nullptr;     // 公司电话: CoTel
    QLineEdit *Edit8 = nullptr;      // 电子邮件: Email
    QComboBox *ComboBox1 = nullptr;  // 公司所在省: province
    QComboBox *ComboBox2 = nullptr;  // 市: city
    QComboBox *ComboBox3 = nullptr;  // 行业: trade
    QLineEdit *Edit6 = nullptr;      // 公司地址: CoAddr
    QLineEdit *Edit12 = nullptr;     // 家庭电话: HoTel
    QLineEdit *Edit9 = nullptr;      // 家庭住址: HomeAddr
    QPlainTextEdit *Memo1 = nullptr; // 备注: Remark
    TCheckTreeview *Treeview1 = nullptr;
    QLineEdit *edit13 = nullptr;     // hidden: PYBM

    // Page "自定义联系人属性", placed by DefineField.fieldid.
    QLineEdit *Edit14 = nullptr, *Edit15 = nullptr, *Edit16 = nullptr;  // txtUserDef1..3
    QLineEdit *Edit17 = nullptr, *Edit18 = nullptr, *Edit19 = nullptr;  // numUserDef1..3
    TDateBox *cxDateEdit1 = nullptr, *cxDateEdit2 = nullptr, *cxDateEdit7 = nullptr; // dateUserDef1..3
    QCheckBox *CheckBox9 = nullptr, *CheckBox10 = nullptr, *CheckBox11 = nullptr;   // their reminders
    QCheckBox *CheckBox3 = nullptr, *CheckBox4 = nullptr, *CheckBox5 = nullptr;     // boolUserDef1..3
    QList<QLineEdit *> UserTextEdits;  // Edit20..Edit26: txtUserDef4..10
    QLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr;
    QLabel *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr;
    QLabel *Label13 = nullptr, *Label31 = nullptr, *Label32 = nullptr;
    QList<QLabel *> UserTextLabels;    // Label37..Label43

    QPushButton *Button1 = nullptr;  // "确定"
    QPushButton *Button2 = nullptr;  // "取消"

    // Creation: the extra user fields, the reminder dates cleared, the special date's caption.
    void FormCreate();
    // First activation (once): the group tree, the locked dates, the user page.
    void FormActivate();

    // Fills the controls from the stored contact and puts the window (and
    // its contact list) into change mode for it. False when there is no such contact.
    bool LoadContact(int contactId);
    // Shows the window modally.
    int Run();
    // True when "确定" inserts a new contact (no contact list, or its edit mode is not 2).
    bool IsAdding() const;

    void Button1Click();
    void Button2Click();
    void ComboBox1Change();
    void Label20DblClick();
    // Reminder set-up of one date: birthday, special date, dateUserDef1..3.
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox9Click();
    void CheckBox10Click();
    void CheckBox11Click();

    // The reminders that ticked dates ask for, in submission order, after
    // the busy check and the confirmation; nullopt when the save must stop.
    // An empty list: nothing to submit, no question asked.
    std::optional<QList<TSMSDates>> AskDateReminders();
    // Hands each reminder to CreateYearlyReminderTask for the stored contact.
    void SubmitDateReminders(QList<TSMSDates> reminders, int contactId);

    // The first day on or after today with the date's month and day (29
    // February falls on the 28th in a common year).
    static QDate NextAnniversary(const QDate &date, const QDate &today);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct DateKind {
        TDateBox *edit;
        QCheckBox *box;
        QLabel *label; // null for the birthday
    };
    DateKind dateKind(int kind) const;
    QString kindCaption(int kind) const;
    void setUpReminder(int kind);

    void buildContactPage();
    void buildUserPage();
    void buildGroupTree();
    void lockRemindedDates();
    void layOutUserPage();
    QWidget *userFieldControl(int fieldId, QLabel **label, QCheckBox **reminder) const;

    bool checkFields();
    bool writeContact(int *contactId);
    void refreshContactList();
    int currentViewId() const;

    QDate m_reminderDates[5];
    bool m_haveNewField = false;
};
