/*
 * A contact record dialog with two tab pages: the fixed contact fields, and user fields placed at
 * run time from the DefineField catalogue and grid view 66. The constructor builds both pages and
 * then calls FormCreate, which adds the 28 extension controls when the extension has run. The
 * first show (FormActivate) builds the group tree, locks dates that already have reminders and
 * lays out the user page. LoadContact fills the fields and puts the contact list into edit mode;
 * "确定" runs checkFields, AskDateReminders, writeContact and SubmitDateReminders in that order. The
 * reminder settings per date kind (g_settings), PendingDateReminder and the list's
 * EditMode/EditContactId are state shared beyond one window.
 */
#include <QTableView>
#include "pravik/contacts/contactrecordwindow.h"
#include "calendar/yearlyreminder.h"

#include "widgets/checktreeview.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "core/contacts/contactservices.h"
#include "data/datamodule.h"
#include "widgets/embeddedpanel.h"
#include "core/contacts/grouptree.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "send/sendstate.h"
#include "data/textroutines.h"
#include "widgets/modalwindows.h"
#include "widgets/typedwork.h"
#include "skin.h"
#include "sending/festivalwindows.h"
#include "pravik/contacts/contactsettings.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyle>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cmath>

// Process-wide copy of the special-date reminder. AskDateReminders sets it only when the birthday
// is ticked as well. It is cleared at the start of each ask, on every way out without reminders,
// and once SubmitDateReminders has sent the reminder whose bReadonly is 2.
TSMSDates PendingDateReminder;

namespace {

// The choices of ComboBox1. Picking one refills the city box from the tParamSet rows named after
// that province (ComboBox1Change).
const QStringList Provinces = {
    QStringLiteral("安徽"), QStringLiteral("北京"), QStringLiteral("福建"), QStringLiteral("甘肃"),
    QStringLiteral("广东"), QStringLiteral("广西"), QStringLiteral("贵州"), QStringLiteral("海南"),
    QStringLiteral("河北"), QStringLiteral("河南"), QStringLiteral("黑龙江"), QStringLiteral("湖北"),
    QStringLiteral("湖南"), QStringLiteral("吉林"), QStringLiteral("江苏"), QStringLiteral("江西"),
    QStringLiteral("辽宁"), QStringLiteral("内蒙古"), QStringLiteral("宁夏"), QStringLiteral("青海"),
    QStringLiteral("山东"), QStringLiteral("山西"), QStringLiteral("陕西"), QStringLiteral("上海"),
    QStringLiteral("四川"), QStringLiteral("天津"), QStringLiteral("西藏"), QStringLiteral("新疆"),
    QStringLiteral("云南"), QStringLiteral("浙江"), QStringLiteral("重庆"),
};

// The choices of ComboBox3. Whatever text the box holds is stored; a stored trade that is not in
// this list is added back by selectText when the contact is loaded.
const QStringList Trades = {
    QStringLiteral("计算机软硬件"), QStringLiteral("互联网/电子商务"), QStringLiteral("IT服务/多领域经营"),
    QStringLiteral("通讯"), QStringLiteral("电子技术/半导体"), QStringLiteral("金融/银行/保险/证券"),
    QStringLiteral("广告/公关/销售"), QStringLiteral("咨询/管理产业"), QStringLiteral("法律/财会"),
    QStringLiteral("传媒/出版/印刷/包装"), QStringLiteral("教育/培训"), QStringLiteral("医药/保健/生物工程"),
    QStringLiteral("加工制造"), QStringLiteral("学术/科研"), QStringLiteral("食品/饮料/烟草/化妆品"),
    QStringLiteral("房地产/建筑/装潢"), QStringLiteral("服装/纺织/家具/家电"), QStringLiteral("零售/批发"),
    QStringLiteral("贸易/进出口"), QStringLiteral("交通/运输/物流"), QStringLiteral("机械/设备/重工"),
    QStringLiteral("化工/石化"), QStringLiteral("仪器仪表/工业自动化"), QStringLiteral("能源/矿产"),
    QStringLiteral("汽车及零配件"), QStringLiteral("农/林/牧/渔"), QStringLiteral("环保"),
    QStringLiteral("旅游/酒店/餐饮"), QStringLiteral("娱乐/体育/休闲"), QStringLiteral("政府/公共事业"),
    QStringLiteral("航天和航空"), QStringLiteral("其它"),
};

// Shown both when a date box is left with text that TDateBox::parse rejects and by checkFields
// before saving.
const QString InvalidDate = QStringLiteral("日期无效,请更改");
// Shown for any failed write, and also by checkFields for a number field whose text is no number.
const QString StatementFailed = QStringLiteral("操作失败");
// Caption of every auto-send checkbox that sits beside a date.
const QString AutoSendCaption = QStringLiteral("是否自动发送短信");

// Characters a number box takes from the keyboard (shortcuts such as
// Ctrl+C and Ctrl+V, Backspace and Enter always pass).
const char *const PhoneChars = "0123456789.";
// Taken by Edit4; DialChars also lets '-' through, for the fax and telephone boxes.
const char *const DigitChars = "0123456789";
const char *const DialChars = "0123456789-";

// One reminder setting per date kind 0..4, indexed as in dateKind. The settings are process-wide,
// so a text, time or year count accepted in one window is proposed again by the next window until
// ResetDateReminderSettings runs.
DateReminderSetting g_settings[5];

// Every kind gets the send time "08:30" and 3 years. Only kinds 0 (birthday) and 1 (special date)
// get a default text; the three user dates start with an empty text.
void initialSettings()
{
    const QString texts[5] = {QStringLiteral("生日快乐"), QStringLiteral("特殊日期短信发送"), QString(), QString(),
                              QString()};
    for (int i = 0; i < 5; ++i)
        g_settings[i] = DateReminderSetting{texts[i], QStringLiteral("08:30"), 3};
}

// A static object whose constructor fills g_settings during program start-up, before any window
// reads them.
struct SettingsInit {
    SettingsInit() { initialSettings(); }
} g_settingsInit;

// A null value typed as a string: bound as a parameter, it writes SQL NULL, for example for an
// empty date box.
QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

// A null value typed as a double; writeContact binds it for an empty number box when editing a
// contact.
QVariant nullNumber()
{
    return QVariant(QMetaType(QMetaType::Double));
}

// An empty or unparsable box gives NULL. Otherwise the date is normalised, so the typed text
// "2024-3-5" is stored as "2024-03-05".
QVariant dateValue(const TDateBox *box)
{
    const QDate date = box->date();
    return date.isValid() ? QVariant(date.toString(QStringLiteral("yyyy-MM-dd"))) : nullText();
}

// Yes/no columns get the integers 1 and 0.
QVariant boolValue(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}

// A number box's text as a number: nullopt when the text is no number.
std::optional<double> parseNumber(const QString &text)
{
    // The text is trimmed first, so " 12.5 " gives 12.5. Text that does not convert, and results
    // that are infinite or NaN, give nullopt, so such values never reach a number column.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Null or invalid gives an empty box, and a value that does not convert to a number shows as its
// own text. Whole numbers below 1e15 print without decimals (42.0 gives "42"); all others print
// with up to 15 significant digits (3.25 gives "3.25").
QString numberText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 15);
}

// True only when FieldToBoolean both succeeds and yields true; a value it cannot convert counts as
// false.
bool fieldTrue(const QVariant &value)
{
    bool on = false;
    return FieldToBoolean(value, &on) && on;
}

// Empty text clears the selection (index -1) instead of leaving the first item picked.
void selectText(QComboBox *box, const QString &text)
{
    if (text.isEmpty()) {
        box->setCurrentIndex(-1);
        return;
    }
    int index = box->findText(text);
    if (index < 0) {
        // A stored value that the list no longer offers stays, so that saving keeps it.
        box->addItem(text);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

} // namespace

// ---- TDateBox --------------------------------------------------------------------------------

TDateBox::TDateBox(QWidget *parent) : QLineEdit(parent)
{
    // A line edit whose date lives only in its text as yyyy-MM-dd, with a trailing arrow action
    // that opens a calendar below the box.
    setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    QAction *calendar = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    connect(calendar, &QAction::triggered, this, [this] {
        // The menu lives on the stack and exec() blocks until it closes. The calendar and its
        // action are children of the menu and are destroyed with it.
        QMenu menu(this);
        auto *picker = new QCalendarWidget(&menu);
        // An empty or unparsable box leaves the calendar on its default day.
        if (date().isValid())
            picker->setSelectedDate(date());
        auto *holder = new QWidgetAction(&menu);
        holder->setDefaultWidget(picker);
        menu.addAction(holder);
        // Capturing the menu by reference is sound because the blocking exec() keeps it alive
        // while a click can arrive; a click writes the date and closes the menu.
        connect(picker, &QCalendarWidget::clicked, &menu, [this, &menu](const QDate &chosen) {
            setDate(chosen);
            menu.close();
        });
        // The popup opens at the box's lower left corner.
        menu.exec(mapToGlobal(QPoint(0, height())));
    });
    // Leaving the box, or pressing Enter in it, checks the text.
    connect(this, &QLineEdit::editingFinished, this, &TDateBox::checkText);
}

// The formats are tried in order and the first valid result wins: "2024-03-05", "2024-3-5",
// "2024/3/5" and "20240305" all give 5 March 2024. Empty text, or text no format accepts, gives an
// invalid QDate.
QDate TDateBox::parse(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDate();
    for (const char *format : {"yyyy-MM-dd", "yyyy-M-d", "yyyy/M/d", "yyyyMMdd"}) {
        const QDate date = QDate::fromString(t, QString::fromLatin1(format));
        if (date.isValid())
            return date;
    }
    return QDate();
}

// There is no stored date; it is parsed from the text on every call.
QDate TDateBox::date() const
{
    return parse(text());
}

void TDateBox::setDate(const QDate &date)
{
    // An invalid date empties the box.
    setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString());
}

bool TDateBox::isEmpty() const
{
    return text().trimmed().isEmpty();
}

// An empty box counts as valid because every date here is optional; only non-empty text that does
// not parse fails.
bool TDateBox::hasValidText() const
{
    return isEmpty() || date().isValid();
}

void TDateBox::checkText()
{
    // m_checking stops a second warning from being queued while one is still pending.
    if (m_checking || hasValidText())
        return;
    // The box is shown after the focus change has settled, and only once.
    m_checking = true;
    QTimer::singleShot(0, this, [this] {
        MsgBox::Show(InvalidDate, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, window());
        // Focus returns with the whole text selected so it can be retyped; m_checking is cleared
        // only afterwards, so the next bad text warns again.
        setFocus();
        selectAll();
        m_checking = false;
    });
}

// ---- reminder settings ---------------------------------------------------------------------

DateReminderSetting &DateReminderSettings(int kind)
{
    // The kind is clamped, so -1 uses kind 0 and 7 uses kind 4; the array is never read out of
    // range.
    return g_settings[qBound(0, kind, 4)];
}

void ResetDateReminderSettings()
{
    // Discards every text, time and year count that a reminder dialog has changed.
    initialSettings();
}

// ---- TContactinfoForm ------------------------------------------------------------------------

TContactinfoForm::Hooks &TContactinfoForm::hooks()
{
    // A function-local static shared by every window. When its today hook is set, setUpReminder
    // takes today's date from it instead of the system clock.
    static Hooks h;
    return h;
}

// ContactList may be null when another window opens the dialog; IsAdding is then always true and
// the group tree holds only the root.
TContactinfoForm::TContactinfoForm(QWidget *owner, TContactListsForm *contactList)
    : QDialog(owner), ContactList(contactList)
{
    setObjectName(QStringLiteral("ContactinfoForm"));
    setWindowTitle(QStringLiteral("联系人信息"));

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("联系人信息"));
    PageControl1->addTab(TabSheet2, QStringLiteral("自定义联系人属性"));

    // Both pages must exist before FormCreate: it adds the extension controls to ScrollBox1's page
    // and renames Label20.
    buildContactPage();
    buildUserPage();

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Enter moves between the fields; it never presses a button by itself.
    for (QPushButton *button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(Button1, &QPushButton::clicked, this, &TContactinfoForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TContactinfoForm::Button2Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // Runs after the buttons exist. After it returns, ExtraControls is either empty or holds all
    // 28 extension controls.
    FormCreate();

    // What the user typed into the fields and did not store with "确定":
    // Esc and the close box ask before it goes; what the opener filled in
    // (the contact to change, a sender's number) is the window's own.
    QList<QLineEdit *> fields{Edit1,  Edit3,  Edit4,  cxDateEdit4, cxDateEdit5, Edit2,       Edit5,      Edit11,
                              Edit7,  Edit10, Edit8,  Edit6,       Edit12,      Edit9,       Edit14,     Edit15,
                              Edit16, Edit17, Edit18, Edit19,      cxDateEdit1, cxDateEdit2, cxDateEdit7};
    // Built after FormCreate so the extension fields are included. TDateBox derives from
    // QLineEdit, so extension dates pass the cast below while extension checkboxes and the combo
    // boxes do not.
    fields += UserTextEdits;
    for (QWidget *control : std::as_const(ExtraControls))
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            fields << edit;
    // The lambda captures the pointer list by value and returns the texts in a fixed order, memo
    // first, followed by the fields in list order.
    new TypedWork(this, [this, fields] {
        QStringList texts{Memo1->toPlainText()};
        for (const QLineEdit *field : fields)
            texts << field->text();
        return texts;
    });
}

TContactinfoForm::~TContactinfoForm() = default;

// A grid of label/field pairs, two pairs per row in columns 0-1 and 2-3; row moves on after each
// line of pairs.
void TContactinfoForm::buildContactPage()
{
    auto *grid = new QGridLayout(TabSheet1);
    int row = 0;
    auto label = [&](const QString &text, const QString &name = QString()) {
        auto *l = new QLabel(text, TabSheet1);
        if (!name.isEmpty())
            l->setObjectName(name);
        return l;
    };
    // A maxLength of 0 keeps the QLineEdit default, meaning no extra limit.
    auto edit = [&](const QString &name, int maxLength = 0) {
        auto *e = new QLineEdit(TabSheet1);
        e->setObjectName(name);
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        return e;
    };
    // Each combo box starts with nothing selected.
    auto combo = [&](const QString &name, const QStringList &items) {
        auto *c = new QComboBox(TabSheet1);
        c->setObjectName(name);
        c->addItems(items);
        c->setCurrentIndex(-1);
        return c;
    };
    auto put = [&](QLabel *l, QWidget *w, int column = 0) {
        grid->addWidget(l, row, column);
        grid->addWidget(w, row, column + 1);
    };

    Edit1 = edit(QStringLiteral("Edit1"));
    ComboBox4 = combo(QStringLiteral("ComboBox4"), {QStringLiteral("男"), QStringLiteral("女")});
    put(label(QStringLiteral("姓名")), Edit1);
    put(label(QStringLiteral("性别")), ComboBox4, 2);
    ++row;

    // The first mobile number: at most 12 characters, and the red star marks it as required
    // because checkFields refuses it unless IsPhoneNumber accepts it.
    Edit3 = edit(QStringLiteral("Edit3"), 12);
    auto *mobile = new QHBoxLayout;
    mobile->addWidget(Edit3, 1);
    auto *star = label(QStringLiteral("*"));
    star->setStyleSheet(QStringLiteral("color: red"));
    mobile->addWidget(star);
    grid->addWidget(label(QStringLiteral("手机(小灵通)1")), row, 0);
    grid->addLayout(mobile, row, 1);
    // Edit4 and its label are created hidden. Edit4 is still loaded from ContactMobil2, saved to
    // it, and keyed to digits only.
    Edit4 = edit(QStringLiteral("Edit4"), 12);
    Edit4->hide();
    auto *label2 = label(QStringLiteral("手机(小灵通)2"));
    label2->hide();
    auto *several = label(QStringLiteral("如有多个号码，请新建联系人信息！"));
    several->setStyleSheet(QStringLiteral("color: teal"));
    grid->addWidget(several, row, 2, 1, 2);
    ++row;

    cxDateEdit4 = new TDateBox(TabSheet1);
    cxDateEdit4->setObjectName(QStringLiteral("cxDateEdit4"));
    CheckBox1 = new QCheckBox(AutoSendCaption, TabSheet1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    put(label(QStringLiteral("生日")), cxDateEdit4);
    grid->addWidget(CheckBox1, row, 2, 1, 2);
    ++row;

    cxDateEdit5 = new TDateBox(TabSheet1);
    cxDateEdit5->setObjectName(QStringLiteral("cxDateEdit5"));
    CheckBox2 = new QCheckBox(AutoSendCaption, TabSheet1);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    // The caption can be renamed by FormCreate or by the rename dialog; the event filter turns a
    // double-click on it into Label20DblClick.
    Label20 = label(QStringLiteral("特殊日期"), QStringLiteral("Label20"));
    Label20->setToolTip(QStringLiteral("双击可修改名称"));
    Label20->installEventFilter(this);
    put(Label20, cxDateEdit5);
    grid->addWidget(CheckBox2, row, 2, 1, 2);
    ++row;

    Edit2 = edit(QStringLiteral("Edit2"));
    Edit5 = edit(QStringLiteral("Edit5"));
    put(label(QStringLiteral("公司名称")), Edit2);
    put(label(QStringLiteral("职务")), Edit5, 2);
    ++row;
    Edit11 = edit(QStringLiteral("Edit11"));
    Edit7 = edit(QStringLiteral("Edit7"), 20);
    put(label(QStringLiteral("所在部门")), Edit11);
    put(label(QStringLiteral("公司传真")), Edit7, 2);
    ++row;
    Edit10 = edit(QStringLiteral("Edit10"), 20);
    Edit8 = edit(QStringLiteral("Edit8"));
    put(label(QStringLiteral("公司电话 ")), Edit10);
    put(label(QStringLiteral("电子邮件")), Edit8, 2);
    ++row;
    ComboBox1 = combo(QStringLiteral("ComboBox1"), Provinces);
    ComboBox2 = combo(QStringLiteral("ComboBox2"), {});
    put(label(QStringLiteral("公司所在省")), ComboBox1);
    put(label(QStringLiteral("市")), ComboBox2, 2);
    ++row;
    ComboBox3 = combo(QStringLiteral("ComboBox3"), Trades);
    Edit6 = edit(QStringLiteral("Edit6"));
    put(label(QStringLiteral("行业")), ComboBox3);
    put(label(QStringLiteral("公司地址")), Edit6, 2);
    ++row;
    Edit12 = edit(QStringLiteral("Edit12"), 13);
    Edit9 = edit(QStringLiteral("Edit9"));
    put(label(QStringLiteral("家庭电话")), Edit12);
    put(label(QStringLiteral("家庭住址")), Edit9, 2);
    ++row;
    // Tab moves focus out of the memo instead of inserting a tab character.
    Memo1 = new QPlainTextEdit(TabSheet1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setTabChangesFocus(true);
    // The group tree with checkboxes; it is filled on first show by buildGroupTree, and its ticked
    // ids become the memberships that writeContact stores.
    Treeview1 = new TCheckTreeview(TabSheet1);
    Treeview1->setObjectName(QStringLiteral("Treeview1"));
    Treeview1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    put(label(QStringLiteral("备注 ")), Memo1);
    put(label(QStringLiteral("分组")), Treeview1, 2);
    ++row;
    // Hidden box holding the initials. It follows Edit1 on each editing end, is loaded from PYBM,
    // and writeContact sets it again from the name.
    edit13 = edit(QStringLiteral("edit13"));
    edit13->hide();

    // Every change of province reloads the city list.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    // The fields alone: Edit1 also finishes its editing as the closing
    // window takes its focus, when the window itself is gone but for its base.
    connect(Edit1, &QLineEdit::editingFinished, edit13,
            [name = Edit1, initials = edit13] { initials->setText(PinyinInitial(name->text())); });
    connect(CheckBox1, &QCheckBox::clicked, this, &TContactinfoForm::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &TContactinfoForm::CheckBox2Click);

    // eventFilter reads the pvKeyChars property and drops printable keys outside it; typing 'a'
    // into Edit10 is swallowed, while '-' passes.
    for (auto [box, chars] : std::initializer_list<std::pair<QLineEdit *, const char *>>{
             {Edit3, PhoneChars}, {Edit4, DigitChars}, {Edit7, DialChars}, {Edit10, DialChars}, {Edit12, DialChars}}) {
        box->setProperty("pvKeyChars", QString::fromLatin1(chars));
        box->installEventFilter(this);
    }
    // The remaining page-one fields are filtered only so that Enter moves focus along the chain in
    // eventFilter.
    for (QWidget *w : std::initializer_list<QWidget *>{Edit1, ComboBox4, cxDateEdit4, cxDateEdit5, CheckBox1, CheckBox2,
                                                       Edit2, Edit5, Edit11, Edit8, ComboBox1, ComboBox2, ComboBox3,
                                                       Edit6, Edit9, Memo1, Treeview1})
        w->installEventFilter(this);
}

// The user page is a scroll area over a page that is not resized with it. Its controls start
// hidden and layOutUserPage later places the catalogue's fields at fixed positions.
void TContactinfoForm::buildUserPage()
{
    auto *outer = new QVBoxLayout(TabSheet2);
    ScrollBox1 = new QScrollArea(TabSheet2);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(false);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("UserFieldPage"));
    // A starting size only; layOutUserPage resizes the page to fit the rows it places.
    page->resize(400, 60);
    ScrollBox1->setWidget(page);
    outer->addWidget(ScrollBox1);

    auto label = [&](const QString &name) {
        auto *l = new QLabel(page);
        l->setObjectName(name);
        l->hide();
        return l;
    };
    // Every user control gets the event filter, so Enter moves to the next control in the tab
    // order that layOutUserPage sets.
    auto edit = [&](const QString &name, const char *chars = nullptr) {
        auto *e = new QLineEdit(page);
        e->setObjectName(name);
        e->hide();
        if (chars)
            e->setProperty("pvKeyChars", QString::fromLatin1(chars));
        e->installEventFilter(this);
        return e;
    };
    auto dateBox = [&](const QString &name) {
        auto *d = new TDateBox(page);
        d->setObjectName(name);
        d->hide();
        d->installEventFilter(this);
        return d;
    };
    auto check = [&](const QString &name, const QString &caption = QString()) {
        auto *c = new QCheckBox(caption, page);
        c->setObjectName(name);
        c->hide();
        c->installEventFilter(this);
        return c;
    };

    Edit14 = edit(QStringLiteral("Edit14"));
    Edit15 = edit(QStringLiteral("Edit15"));
    Edit16 = edit(QStringLiteral("Edit16"));
    // Edit17..19 hold numUserDef1..3 and take only digits and a point.
    Edit17 = edit(QStringLiteral("Edit17"), PhoneChars);
    Edit18 = edit(QStringLiteral("Edit18"), PhoneChars);
    Edit19 = edit(QStringLiteral("Edit19"), PhoneChars);
    cxDateEdit1 = dateBox(QStringLiteral("cxDateEdit1"));
    cxDateEdit2 = dateBox(QStringLiteral("cxDateEdit2"));
    cxDateEdit7 = dateBox(QStringLiteral("cxDateEdit7"));
    // CheckBox9..11 are the reminder boxes of the three user dates. CheckBox3..5 are plain yes/no
    // fields whose caption comes from the catalogue.
    CheckBox9 = check(QStringLiteral("CheckBox9"), AutoSendCaption);
    CheckBox10 = check(QStringLiteral("CheckBox10"), AutoSendCaption);
    CheckBox11 = check(QStringLiteral("CheckBox11"), AutoSendCaption);
    CheckBox3 = check(QStringLiteral("CheckBox3"));
    CheckBox4 = check(QStringLiteral("CheckBox4"));
    CheckBox5 = check(QStringLiteral("CheckBox5"));
    // Edit20..26 with Label37..43 hold txtUserDef4..10, catalogue fieldid 13..19.
    for (int i = 0; i < 7; ++i) {
        UserTextEdits << edit(QStringLiteral("Edit%1").arg(20 + i));
        UserTextLabels << label(QStringLiteral("Label%1").arg(37 + i));
    }
    Label7 = label(QStringLiteral("Label7"));
    Label8 = label(QStringLiteral("Label8"));
    Label9 = label(QStringLiteral("Label9"));
    Label10 = label(QStringLiteral("Label10"));
    Label11 = label(QStringLiteral("Label11"));
    Label12 = label(QStringLiteral("Label12"));
    Label13 = label(QStringLiteral("Label13"));
    Label31 = label(QStringLiteral("Label31"));
    Label32 = label(QStringLiteral("Label32"));

    connect(CheckBox9, &QCheckBox::clicked, this, &TContactinfoForm::CheckBox9Click);
    connect(CheckBox10, &QCheckBox::clicked, this, &TContactinfoForm::CheckBox10Click);
    connect(CheckBox11, &QCheckBox::clicked, this, &TContactinfoForm::CheckBox11Click);
}

// Returns whatever ExecModal gives back for this dialog.
int TContactinfoForm::Run()
{
    return ExecModal(*this);
}

// True without a contact list, or whenever the list's EditMode is not 2; LoadContact sets it to 2.
bool TContactinfoForm::IsAdding() const
{
    return !ContactList || ContactList->EditMode != 2;
}

int TContactinfoForm::currentViewId() const
{
    return ContactViewId();
}

// ---- creation and first activation -------------------------------------------------------------

void TContactinfoForm::FormCreate()
{
    // The extension controls exist only when the main window flag or the stored setting says the
    // extension ran; otherwise ExtraControls stays empty and userFieldControl has no control for
    // fieldid 20..47.
    m_haveNewField = (Form1 && Form1->HaveNewField) || ContactModel::HaveNewFieldSetting();
    if (m_haveNewField) {
        QWidget *page = ScrollBox1->widget();
        // Each control is named after its TableContacts column, because LoadContact and
        // writeContact use objectName() as the column name. The kinds are 0 for text or number, 1
        // for a date and 2 for yes/no.
        auto add = [&](QWidget *control, int kind, const QString &name) {
            control->setObjectName(name);
            control->hide();
            control->installEventFilter(this);
            auto *caption = new QLabel(page);
            caption->setObjectName(name + QStringLiteral("Label"));
            caption->hide();
            ExtraControls << control;
            ExtraControlKinds << kind;
            ExtraLabels << caption;
        };
        // The order must follow fieldid 20..47: 10 text, 5 number, 8 date and 5 yes/no controls,
        // so index = fieldId - 20. For example numUserDef4 (fieldid 30) sits at index 10, which is
        // why indices 10..14 are treated as numbers elsewhere.
        for (int n = 11; n <= 20; ++n)
            add(new QLineEdit(page), 0, QStringLiteral("txtUserDef%1").arg(n));
        for (int n = 4; n <= 8; ++n)
            add(new QLineEdit(page), 0, QStringLiteral("numUserDef%1").arg(n));
        for (int n = 4; n <= 11; ++n)
            add(new TDateBox(page), 1, QStringLiteral("dateUserDef%1").arg(n));
        for (int n = 4; n <= 8; ++n)
            add(new QCheckBox(page), 2, QStringLiteral("boolUserDef%1").arg(n));
    }

    // No reminder date yet: setUpReminder works one out the first time a box is ticked.
    for (QDate &date : m_reminderDates)
        date = QDate();

    // View 66's caption for SpecialDate replaces the label and the special date's default reminder
    // text; an empty result leaves both as they are.
    const QString caption = QueryString(QStringLiteral(
        "select DisplayName from tGridViewSetFields where GridViewId=66 and ColumnName='SpecialDate' limit 1"));
    if (!caption.isEmpty()) {
        Label20->setText(caption);
        DateReminderSettings(1).text = caption + QStringLiteral("短信发送");
    }
}

// Runs on every show; FormActivate itself acts only the first time.
void TContactinfoForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TContactinfoForm::FormActivate()
{
    // The activation work runs only on the first show.
    if (Activated)
        return;
    Activated = true;
    PageControl1->setCurrentWidget(TabSheet1);
    // In edit mode the id comes from the list before the tree is built, because buildGroupTree
    // reads that contact's memberships by ContactId.
    if (!IsAdding())
        ContactId = ContactList->EditContactId;
    buildGroupTree();
    // Only a stored contact can already have reminders to lock.
    if (!IsAdding())
        lockRemindedDates();
    layOutUserPage();
}

// With a contact list the tree is loaded from the groups; without one it holds just the root,
// carrying ContactRootGroupId.
void TContactinfoForm::buildGroupTree()
{
    QTreeWidgetItem *root = nullptr;
    if (ContactList) {
        root = Treeview1->LoadGroups();
    } else {
        Treeview1->clear();
        root = new QTreeWidgetItem(Treeview1, {QStringLiteral("联系人")});
        root->setData(0, Qt::UserRole, ContactRootGroupId);
    }
    root->setExpanded(true);
    Treeview1->setCurrentItem(root);

    // When adding from the list, the group on show is pre-ticked; when editing, the stored
    // memberships are ticked. A failed query leaves nothing ticked.
    QSet<int> ticked;
    if (ContactList) {
        if (IsAdding()) {
            ticked.insert(ContactList->ShownGroupId);
        } else {
            QSqlQuery query(DataConnection());
            query.prepare(QStringLiteral("select GroupID from GrpConRelation where ContactID=?"));
            query.addBindValue(ContactId);
            if (query.exec()) {
                while (query.next())
                    ticked.insert(query.value(0).toInt());
            }
        }
    }
    // Counts every node, the root included.
    GroupNodeCount = 0;
    for (QTreeWidgetItemIterator it(Treeview1); *it; ++it) {
        ++GroupNodeCount;
        const int id = (*it)->data(0, Qt::UserRole).toInt();
        // The root's check state is never set here, and writeContact skips the root id as well.
        if (*it != root)
            Treeview1->SetChecked(*it, ticked.contains(id));
    }
}

// bReadonly1..5 map to kinds 0..4. A true flag shows the reminder box ticked and disables both it
// and its date, so the date cannot change and AskDateReminders, which needs both enabled, skips
// that kind.
void TContactinfoForm::lockRemindedDates()
{
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral(
        "select bReadonly1,bReadonly2,bReadonly3,bReadonly4,bReadonly5 from TableContacts where ContactID=? limit 1"));
    query.addBindValue(ContactId);
    if (!query.exec() || !query.next())
        return;
    for (int kind = 0; kind < 5; ++kind) {
        if (!fieldTrue(query.value(kind)))
            continue;
        const DateKind k = dateKind(kind);
        k.box->setChecked(true);
        k.box->setEnabled(false);
        k.edit->setEnabled(false);
    }
}

// Maps a catalogue fieldid to its control: 1-3 text Edit14..16, 4-6 number Edit17..19, 7-9 dates
// with a reminder box, 10-12 unlabelled checkboxes, 13-19 UserTextEdits, and 20-47 only when all
// 28 extension controls exist. The out-parameters are cleared first, so any other id (for example
// 48) returns nullptr with both left null.
QWidget *TContactinfoForm::userFieldControl(int fieldId, QLabel **label, QCheckBox **reminder) const
{
    *label = nullptr;
    *reminder = nullptr;
    if (fieldId >= 1 && fieldId <= 3) {
        *label = QList<QLabel *>{Label7, Label8, Label9}.at(fieldId - 1);
        return QList<QLineEdit *>{Edit14, Edit15, Edit16}.at(fieldId - 1);
    }
    if (fieldId >= 4 && fieldId <= 6) {
        *label = QList<QLabel *>{Label10, Label11, Label12}.at(fieldId - 4);
        return QList<QLineEdit *>{Edit17, Edit18, Edit19}.at(fieldId - 4);
    }
    if (fieldId >= 7 && fieldId <= 9) {
        *label = QList<QLabel *>{Label13, Label31, Label32}.at(fieldId - 7);
        *reminder = QList<QCheckBox *>{CheckBox9, CheckBox10, CheckBox11}.at(fieldId - 7);
        return QList<TDateBox *>{cxDateEdit1, cxDateEdit2, cxDateEdit7}.at(fieldId - 7);
    }
    if (fieldId >= 10 && fieldId <= 12)
        return QList<QCheckBox *>{CheckBox3, CheckBox4, CheckBox5}.at(fieldId - 10);
    if (fieldId >= 13 && fieldId <= 19) {
        *label = UserTextLabels.at(fieldId - 13);
        return UserTextEdits.at(fieldId - 13);
    }
    if (fieldId >= 20 && fieldId <= 47 && ExtraControls.size() == 28) {
        const int index = fieldId - 20;
        // An extension checkbox (kind 2) carries its caption itself, so it gets no label.
        if (ExtraControlKinds.at(index) != 2)
            *label = ExtraLabels.at(index);
        return ExtraControls.at(index);
    }
    return nullptr;
}

// Places each active catalogue field that is visible in view 66, in colPosition order, one row per
// field, then chains the tab order through the placed controls.
void TContactinfoForm::layOutUserPage()
{
    QSqlQuery query(DataConnection());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "select DefineField.fieldid, DefineField.ShowName from DefineField left join tGridViewSetFields"
            " on tGridViewSetFields.ColumnName=DefineField.TableFieldName"
            " where DefineField.isactive<>0 and tGridViewSetFields.GridViewid=66 and tGridViewSetFields.visible<>0"
            " order by tGridViewSetFields.colPosition"))) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return;
    }
    QWidget *page = ScrollBox1->widget();
    QList<QWidget *> order;
    // k counts placed rows. Rows are 30 px apart from y = 20, so row 0 sits at 20 and row 2 at 80.
    int k = 0;
    while (query.next()) {
        QLabel *label = nullptr;
        QCheckBox *reminder = nullptr;
        QWidget *control = userFieldControl(query.value(0).toInt(), &label, &reminder);
        // Unknown ids, and controls placed already by an earlier duplicate row, are skipped
        // without using a row.
        if (!control || order.contains(control))
            continue;
        const int y = 20 + 30 * k;
        const QString caption = query.value(1).toString();
        // Extension controls, cxDateEdit7 and every date box get a width of 120; other controls
        // get 150.
        const bool wide = ExtraControls.contains(control) || control == cxDateEdit7;
        // A plain checkbox (no label, no reminder) shows the caption itself at x = 20, raised 6 px
        // to line up with the labels of other rows.
        if (auto *box = qobject_cast<QCheckBox *>(control); box && !reminder && !label) {
            box->setText(caption);
            box->move(20, y - 6);
            box->adjustSize();
        } else {
            if (label) {
                label->setText(caption);
                label->move(20, y);
                label->adjustSize();
                label->show();
            }
            // Labelled controls start at x = 100, 22 px high, 6 px above the label's y.
            control->setGeometry(100, y - 6, wide || qobject_cast<TDateBox *>(control) ? 120 : 150, 22);
        }
        control->show();
        order << control;
        // The reminder box shares the date's row at x = 260 and follows the date in the tab order.
        if (reminder) {
            reminder->move(260, y - 6);
            reminder->adjustSize();
            reminder->show();
            order << reminder;
        }
        ++k;
    }
    // Height is 20 at the top, 30 per row and 20 at the bottom: 5 rows give 190.
    page->resize(420, 20 + 30 * k + 20);
    // The confirm and cancel buttons close the chain; each neighbouring pair is linked with
    // setTabOrder.
    order << Button1 << Button2;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
}

// ---- loading a stored contact ---------------------------------------------------------------------

bool TContactinfoForm::LoadContact(int contactId)
{
    // A failed query shows a message; a missing row returns false without one.
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select * from TableContacts where ContactID=?"));
    query.addBindValue(contactId);
    if (!query.exec()) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return false;
    }
    if (!query.next())
        return false;
    const QSqlRecord row = query.record();
    // Only the first 10 characters are parsed, so a stored "2024-03-05 00:00:00" still reads as a
    // date.
    auto text = [&](const QString &column) { return FieldToString(row.value(column)); };
    auto date = [&](const QString &column) { return TDateBox::parse(FieldToString(row.value(column)).left(10)); };

    Edit1->setText(text("ContactName"));
    edit13->setText(text("PYBM"));
    selectText(ComboBox4, text("Sex"));
    Edit3->setText(text("ContactMobil1"));
    Edit4->setText(text("ContactMobil2"));
    cxDateEdit4->setDate(date("Birthday"));
    cxDateEdit5->setDate(date("SpecialDate"));
    Edit2->setText(text("CoName"));
    Edit5->setText(text("HeadShip"));
    Edit11->setText(text("CoDept"));
    Edit7->setText(text("CoFax"));
    Edit10->setText(text("CoTel"));
    Edit8->setText(text("Email"));
    selectText(ComboBox1, text("province"));
    // The province goes first and the cities are reloaded before the city is chosen; the explicit
    // call loads them even when the province index did not change and so raised no signal.
    ComboBox1Change();
    selectText(ComboBox2, text("city"));
    selectText(ComboBox3, text("trade"));
    Edit6->setText(text("CoAddr"));
    Edit12->setText(text("HoTel"));
    Edit9->setText(text("HomeAddr"));
    Memo1->setPlainText(text("Remark"));

    const QList<QLineEdit *> texts{Edit14, Edit15, Edit16};
    // txtUserDef1..3 go to Edit14..16, and txtUserDef4..10 to the seven UserTextEdits.
    for (int i = 0; i < 3; ++i)
        texts.at(i)->setText(text(QStringLiteral("txtUserDef%1").arg(i + 1)));
    for (int i = 0; i < 7; ++i)
        UserTextEdits.at(i)->setText(text(QStringLiteral("txtUserDef%1").arg(i + 4)));
    const QList<QLineEdit *> numbers{Edit17, Edit18, Edit19};
    for (int i = 0; i < 3; ++i)
        numbers.at(i)->setText(numberText(row.value(QStringLiteral("numUserDef%1").arg(i + 1))));
    const QList<TDateBox *> dates{cxDateEdit1, cxDateEdit2, cxDateEdit7};
    for (int i = 0; i < 3; ++i)
        dates.at(i)->setDate(date(QStringLiteral("dateUserDef%1").arg(i + 1)));
    const QList<QCheckBox *> bools{CheckBox3, CheckBox4, CheckBox5};
    for (int i = 0; i < 3; ++i)
        bools.at(i)->setChecked(fieldTrue(row.value(QStringLiteral("boolUserDef%1").arg(i + 1))));

    // Each extension column is found through the control's objectName. Indices 10..14
    // (numUserDef4..8) are shown through numberText; text fields show the stored text unchanged.
    for (int i = 0; i < ExtraControls.size(); ++i) {
        const QString column = ExtraControls.at(i)->objectName();
        const QVariant value = row.value(column);
        if (auto *box = qobject_cast<TDateBox *>(ExtraControls.at(i)))
            box->setDate(TDateBox::parse(FieldToString(value).left(10)));
        else if (auto *check = qobject_cast<QCheckBox *>(ExtraControls.at(i)))
            check->setChecked(fieldTrue(value));
        else if (auto *edit = qobject_cast<QLineEdit *>(ExtraControls.at(i)))
            edit->setText(i >= 10 ? numberText(value) : FieldToString(value));
    }

    // The window opens wide enough for the stored texts, each shown from its start.
    for (QLineEdit *edit : {Edit1, Edit3, Edit2, Edit5, Edit11, Edit7, Edit10, Edit8, Edit6, Edit12, Edit9})
        ShowWholeText(edit);

    // The list switches to edit mode for this id, so IsAdding is false from now on and
    // FormActivate takes EditContactId on first show.
    ContactId = contactId;
    if (ContactList) {
        ContactList->EditMode = 2;
        ContactList->EditContactId = contactId;
    }
    return true;
}

// ---- handlers ------------------------------------------------------------------------------------

void TContactinfoForm::Button2Click()
{
    reject();
}

// The cities are the tParamSet values whose name equals the province, in rowid order; an empty
// province leaves the list empty.
void TContactinfoForm::ComboBox1Change()
{
    ComboBox2->clear();
    const QString province = ComboBox1->currentText();
    if (province.isEmpty())
        return;
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select value from tParamSet where name=? order by rowid"));
    query.addBindValue(province);
    if (!query.exec()) {
        MsgBox::Show(QStringLiteral("读表失败"));
        return;
    }
    while (query.next())
        ComboBox2->addItem(FieldToString(query.value(0)));
    ComboBox2->setCurrentIndex(-1);
}

// Opens the rename dialog for the special date's caption, passing this window.
void TContactinfoForm::Label20DblClick()
{
    TSpecialDateNameForm dialog(this, this);
    ExecModal(dialog);
}

// Handles three things: a double-click on Label20, Enter moving focus between fields, and the
// character filter of the number boxes.
bool TContactinfoForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label20 && event->type() == QEvent::MouseButtonDblClick) {
        Label20DblClick();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter in the group tree presses "确定"; since no button is default, this is the only way
        // Enter saves.
        if (watched == Treeview1) {
            Button1->click();
            return true;
        }
        if (watched == Memo1 && !(key->modifiers() & Qt::ControlModifier)) {
            Treeview1->setFocus();
            return true;
        }
        // The chain of page "联系人信息"; the user page follows its tab order.
        QWidget *next = nullptr;
        // After the mobile number, Enter goes to the first enabled of birthday, special date and
        // company name; a date is disabled when its reminder is locked.
        if (watched == Edit3)
            next = cxDateEdit4->isEnabled() ? static_cast<QWidget *>(cxDateEdit4)
                   : cxDateEdit5->isEnabled() ? static_cast<QWidget *>(cxDateEdit5)
                                              : static_cast<QWidget *>(Edit2);
        else if (watched == Edit4)
            next = cxDateEdit4;
        else if (watched == cxDateEdit4 || watched == CheckBox1)
            next = cxDateEdit5;
        else if (watched == cxDateEdit5 || watched == CheckBox2)
            next = Edit2;
        else {
            // Edit1 goes to ComboBox4 and ComboBox4 to Edit3; from Edit2 on, each goes to the next
            // entry, and Memo1, the last one, falls back to Treeview1. For example, Edit8 at index
            // 7 goes to ComboBox1.
            const QList<QWidget *> chain{Edit1,  ComboBox4, Edit2,  Edit5,     Edit11, Edit7, Edit10, Edit8,
                                         ComboBox1, ComboBox2, ComboBox3, Edit6, Edit12, Edit9, Memo1};
            // A watched widget that is not in the chain gives -1 and leaves next null.
            const int at = int(chain.indexOf(qobject_cast<QWidget *>(watched)));
            if (at == 0)
                next = ComboBox4;
            else if (at == 1)
                next = Edit3;
            else if (at > 1)
                next = chain.value(at + 1, Treeview1);
        }
        if (next) {
            next->setFocus();
            return true;
        }
        // Controls on the user page follow the tab order that layOutUserPage set.
        if (auto *w = qobject_cast<QWidget *>(watched); w && ScrollBox1->widget()->isAncestorOf(w)) {
            focusNextChild();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    // Number boxes take only their characters from the keyboard.
    const QString allowed = watched->property("pvKeyChars").toString();
    if (!allowed.isEmpty() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        const QString typed = key->text();
        // Only keys producing printable text are checked, so Backspace, arrows and Enter pass; one
        // disallowed character swallows the whole key.
        if (!typed.isEmpty() && typed.at(0).isPrint()) {
            for (const QChar c : typed) {
                if (!allowed.contains(c))
                    return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- date reminders --------------------------------------------------------------------------------

TContactinfoForm::DateKind TContactinfoForm::dateKind(int kind) const
{
    // Maps a kind to its date box, reminder checkbox and caption label. The birthday has no label;
    // 4 and any other value give the third user date.
    switch (kind) {
    case 0: return {cxDateEdit4, CheckBox1, nullptr};
    case 1: return {cxDateEdit5, CheckBox2, Label20};
    case 2: return {cxDateEdit1, CheckBox9, Label13};
    case 3: return {cxDateEdit2, CheckBox10, Label31};
    default: return {cxDateEdit7, CheckBox11, Label32};
    }
}

QString TContactinfoForm::kindCaption(int kind) const
{
    // The birthday caption is fixed; the others follow the label's current, possibly renamed,
    // text.
    return kind == 0 ? QStringLiteral("生日") : dateKind(kind).label->text();
}

// The date's month and day in today's year, or in a later year if that day has passed; today
// itself counts. A 29 February falls back to the 28th in other years: 2000-02-29 with today
// 2023-03-01 gives 2023-02-28, which has passed, so the result is 2024-02-29.
QDate TContactinfoForm::NextAnniversary(const QDate &date, const QDate &today)
{
    auto inYear = [&](int year) {
        const QDate day(year, date.month(), date.day());
        return day.isValid() ? day : QDate(year, date.month(), 28);
    };
    QDate next = inYear(today.year());
    while (today > next)
        next = inYear(next.year() + 1);
    return next;
}
// The date reminder dialog TFormUnitMessDate over the proposed values, modal;
// false when it was not closed with "确定" (values then stay as they were).
static bool askReminder(ReminderDialogValues &values, QWidget *owner)
{
    // The caption is set only when given, and the time only when "hh:mm" parses. Years map to a
    // combo index clamped to 1..10, so 3 picks index 2.
    TFormUnitMessDate dialog(owner);
    if (!values.caption.isEmpty())
        dialog.setWindowTitle(values.caption);
    dialog.Edit1->setText(values.text);
    if (values.date.isValid())
        dialog.DateTimePicker1->setDate(values.date);
    const QTime time = QTime::fromString(values.timeText, QStringLiteral("hh:mm"));
    if (time.isValid())
        dialog.cxTimeEdit1->setTime(time);
    dialog.ComboBox1->setCurrentIndex(qBound(1, values.years, 10) - 1);
    ExecModal(dialog);
    if (!dialog.Ok)
        return false;
    values.text = dialog.Edit1->text();
    values.date = dialog.DateTimePicker1->date();
    values.timeText = dialog.cxTimeEdit1->time().toString(QStringLiteral("hh:mm"));
    // The combo index maps back to a year count: index 2 gives 3 years.
    values.years = dialog.ComboBox1->currentIndex() + 1;
    return true;
}


// Each reminder checkbox passes its kind, using the same numbering as dateKind.
void TContactinfoForm::CheckBox1Click() { setUpReminder(0); }
void TContactinfoForm::CheckBox2Click() { setUpReminder(1); }
void TContactinfoForm::CheckBox9Click() { setUpReminder(2); }
void TContactinfoForm::CheckBox10Click() { setUpReminder(3); }
void TContactinfoForm::CheckBox11Click() { setUpReminder(4); }

// Runs on each click. Unticking a box, or clicking a disabled, locked box, does nothing.
void TContactinfoForm::setUpReminder(int kind)
{
    const DateKind k = dateKind(kind);
    if (!k.box->isChecked() || !k.box->isEnabled())
        return;
    // Without a valid date the box is unticked again and the user is asked to enter the date
    // first.
    if (!k.edit->date().isValid()) {
        k.box->setChecked(false);
        const QString text = kind == 0   ? QStringLiteral("请先选择生日")
                             : kind == 1 ? QStringLiteral("请先选择") + kindCaption(kind)
                                         : QStringLiteral("请先选择") + kindCaption(kind) + QStringLiteral("！");
        MsgBox::Show(text);
        return;
    }
    DateReminderSetting &setting = DateReminderSettings(kind);
    // The special date's text is rebuilt from the label's current caption before every dialog,
    // replacing the text stored for kind 1.
    if (kind == 1)
        setting.text = Label20->text() + QStringLiteral("短信发送");
    // The date is worked out once per window. Later ticks reuse the date the dialog returned, even
    // if the date box has changed since.
    if (!m_reminderDates[kind].isValid()) {
        const QDate today = hooks().today ? hooks().today() : QDate::currentDate();
        m_reminderDates[kind] = NextAnniversary(k.edit->date(), today);
    }
    ReminderDialogValues values;
    values.caption = (kind == 0 ? QStringLiteral("生日") : kindCaption(kind)) + QStringLiteral(" - 短信发送");
    values.text = setting.text;
    values.date = m_reminderDates[kind];
    values.timeText = setting.timeText;
    values.years = qBound(1, setting.years, 10);
    const bool accepted = askReminder(values, this);
    if (!accepted) {
        // Cancelled: the date gets no reminder; the box says so.
        k.box->setChecked(false);
        return;
    }
    // Accepted values go into the shared settings, so the next window's dialog proposes them too.
    setting.text = values.text;
    setting.timeText = values.timeText;
    setting.years = qBound(1, values.years, 10);
    if (values.date.isValid())
        m_reminderDates[kind] = values.date;
}

// An empty list means save without reminders; nullopt means do not save at all.
std::optional<QList<TSMSDates>> TContactinfoForm::AskDateReminders()
{
    QList<TSMSDates> reminders;
    // A kind counts only when its box is ticked and both the box and the date are enabled, so
    // locked kinds are never sent again.
    auto ticked = [&](int kind) {
        const DateKind k = dateKind(kind);
        return k.box->isChecked() && k.box->isEnabled() && k.edit->isEnabled();
    };
    auto reminder = [&](int kind, const QString &kindName) {
        const DateKind k = dateKind(kind);
        const DateReminderSetting &setting = DateReminderSettings(kind);
        // Uses the dialog's date, or, if setUpReminder never set one, the date as typed in the
        // box.
        const QDate date = m_reminderDates[kind].isValid() ? m_reminderDates[kind] : k.edit->date();
        TSMSDates r;
        r.phone = Edit3->text();
        r.dateText = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
        r.kindName = kindName;
        // bReadonly holds kind + 1 (1..5), matching the bReadonly1..5 columns that
        // lockRemindedDates reads.
        r.bReadonly = kind + 1;
        r.contactName = Edit1->text();
        r.text = setting.text;
        // "08:30" parses with "hh:mm"; "8:30" fails it and is read by the "h:m" fallback as 08:30.
        r.sendTime = QTime::fromString(setting.timeText, QStringLiteral("hh:mm"));
        if (!r.sendTime.isValid())
            r.sendTime = QTime::fromString(setting.timeText, QStringLiteral("h:m"));
        r.years = setting.years;
        r.caption = kindCaption(kind);
        return r;
    };
    auto add = [&](const TSMSDates &r) {
        // A ticked date whose box was emptied afterwards has nothing to remind of.
        if (!r.dateText.isEmpty())
            reminders << r;
    };

    // The birthday goes first; a special date beside it is held until then.
    const bool birthdayOn = ticked(0);
    const bool specialOn = ticked(1);
    // Each ask starts with no held special-date reminder.
    PendingDateReminder = TSMSDates();
    if (birthdayOn)
        add(reminder(0, QStringLiteral("生日")));
    if (specialOn) {
        const TSMSDates special = reminder(1, QStringLiteral("特殊日期"));
        // The copy is held only when the birthday is ticked too; the special date still goes into
        // the list either way.
        if (birthdayOn)
            PendingDateReminder = special;
        add(special);
    }
    for (int kind = 2; kind < 5; ++kind) {
        if (ticked(kind))
            add(reminder(kind, kindCaption(kind)));
    }
    // Nothing ticked: no question is asked and the save goes ahead.
    if (reminders.isEmpty()) {
        PendingDateReminder = TSMSDates();
        return reminders;
    }

    // One message per year per reminder: a birthday for 3 years plus a special date for 2 gives 5
    // in the question.
    int messages = 0;
    for (const TSMSDates &r : reminders)
        messages += r.years;
    // Checked before the question, so a busy system stops the save before anything is written.
    if (SystemBusy) {
        PendingDateReminder = TSMSDates();
        MsgBox::Show(QStringLiteral("系统忙，请重新提交!"));
        return std::nullopt;
    }
    const int answer = MsgBox::Show(QStringLiteral("确定提交到服务器吗？") + QLatin1Char('\n') +
                                        QStringLiteral("系统将提交要提醒的") + QString::number(messages) +
                                        QStringLiteral("条短信,提交成功后将自动扣费"),
                                    QStringLiteral("提示"), MsgBox::OkCancel, MsgBox::Question, this);
    // Any answer but OK clears the held reminder and stops the save.
    if (answer != MsgBox::IdOk) {
        PendingDateReminder = TSMSDates();
        return std::nullopt;
    }
    return reminders;
}

// Called after the contact is written, with its stored id.
void TContactinfoForm::SubmitDateReminders(QList<TSMSDates> reminders, int contactId)
{
    if (reminders.isEmpty())
        return;
    // The task routine stages its one number in tempMobileAll. A sender that
    // opened this window keeps its own recipients there: they are put back.
    QSqlDatabase db = DataConnection();
    // Without a contact list, tempMobileAll is copied into a temp table first and restored after
    // the tasks are created.
    const bool keepStaging = !ContactList;
    if (keepStaging) {
        QSqlQuery keep(db);
        keep.exec(QStringLiteral("drop table if exists temp.tempMobileAllKept"));
        keep.exec(QStringLiteral("create temp table tempMobileAllKept as select * from tempMobileAll"));
    }
    bool first = true;
    for (TSMSDates &r : reminders) {
        // The id travels as text.
        r.contactId = QString::number(contactId);
        // Every reminder after the first starts with SystemBusy cleared, whatever the previous
        // CreateYearlyReminderTask left in it.
        if (!first)
            SystemBusy = false;
        first = false;
        // Each task gets its own name, for example "任务[生日提醒]" for the birthday.
        SummaryTaskName = QStringLiteral("任务[") + r.caption + QStringLiteral("提醒") + QStringLiteral("]");
        CreateYearlyReminderTask(r.phone, r.dateText, r.kindName, r.years, r.sendTime, r.text, r.bReadonly, r.contactId,
                                 r.contactName);
        // Once the special date (bReadonly 2) has been created, the held copy is cleared.
        if (r.bReadonly == 2)
            PendingDateReminder = TSMSDates();
    }
    // The check before the question found the system idle; nothing of ours runs now.
    SystemBusy = false;
    if (keepStaging) {
        QSqlQuery restore(db);
        // The delete and the refill commit together. If no transaction starts, nothing is
        // restored, and the kept copy is dropped either way.
        if (db.transaction()) {
            restore.exec(QStringLiteral("delete from tempMobileAll"));
            restore.exec(QStringLiteral("insert into tempMobileAll select * from temp.tempMobileAllKept"));
            db.commit();
        }
        restore.exec(QStringLiteral("drop table if exists temp.tempMobileAllKept"));
    }
}

// ---- saving ----------------------------------------------------------------------------------------

bool TContactinfoForm::checkFields()
{
    // Checked in this order: mobile number, dates, numbers. The first failure switches to the
    // right page, focuses the field and shows a message.
    if (!IsPhoneNumber(Edit3->text())) {
        PageControl1->setCurrentWidget(TabSheet1);
        if (Edit3->isEnabled())
            Edit3->setFocus();
        MsgBox::Show(QStringLiteral("无效的手机号码"));
        return false;
    }
    // All five fixed date boxes plus the extension dates, and Edit17..19 plus extension indices
    // 10..14 (numUserDef4..8).
    QList<TDateBox *> dates{cxDateEdit4, cxDateEdit5, cxDateEdit1, cxDateEdit2, cxDateEdit7};
    QList<QLineEdit *> numbers{Edit17, Edit18, Edit19};
    for (int i = 0; i < ExtraControls.size(); ++i) {
        if (auto *box = qobject_cast<TDateBox *>(ExtraControls.at(i)))
            dates << box;
        else if (i >= 10 && i <= 14)
            numbers << static_cast<QLineEdit *>(ExtraControls.at(i));
    }
    for (TDateBox *box : dates) {
        if (!box->hasValidText()) {
            // The page shown is whichever one holds the failing box.
            PageControl1->setCurrentWidget(TabSheet1->isAncestorOf(box) ? TabSheet1 : TabSheet2);
            box->setFocus();
            MsgBox::Show(InvalidDate, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
            return false;
        }
    }
    // A number field that holds no number would stop the save half-way: refused before anything is written.
    for (QLineEdit *edit : numbers) {
        if (!edit->text().trimmed().isEmpty() && !parseNumber(edit->text())) {
            PageControl1->setCurrentWidget(TabSheet2);
            edit->setFocus();
            MsgBox::Show(StatementFailed, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
            return false;
        }
    }
    return true;
}

// Builds the list of columns and values, runs one insert or update, then rewrites the memberships,
// all in one transaction. Any failure rolls back and shows a message; contactId is set only on
// success.
bool TContactinfoForm::writeContact(int *contactId)
{
    const bool adding = IsAdding();
    const QString pybm = PinyinInitial(Edit1->text());
    edit13->setText(pybm);

    // Column name and value, in the order the statements list them.
    QList<std::pair<QString, QVariant>> columns;
    // Text is trimmed only when editing and the column asks for it; a new contact keeps its text
    // exactly as typed.
    auto text = [&](const QString &column, const QString &value, bool trim) {
        columns.append({column, trim && !adding ? value.trimmed() : value});
    };
    // An empty or non-numeric box stores 0 for a new contact and NULL for an edited one: an empty
    // Edit17 gives 0.0 on insert and NULL on update.
    auto number = [&](const QString &column, const QLineEdit *edit) {
        const std::optional<double> value = parseNumber(edit->text());
        if (adding)
            columns.append({column, value ? *value : 0.0});
        else
            columns.append({column, value ? QVariant(*value) : nullNumber()});
    };
    // The column comes from objectName and the value type from the control's class; number columns
    // are recognised by their "num" prefix.
    auto extras = [&]() {
        for (QWidget *control : ExtraControls) {
            const QString column = control->objectName();
            if (auto *box = qobject_cast<TDateBox *>(control))
                columns.append({column, dateValue(box)});
            else if (auto *check = qobject_cast<QCheckBox *>(control))
                columns.append({column, boolValue(check)});
            else if (column.startsWith(QLatin1String("num")))
                number(column, static_cast<QLineEdit *>(control));
            else
                text(column, static_cast<QLineEdit *>(control)->text(), false);
        }
    };

    text(QStringLiteral("ContactName"), Edit1->text(), true);
    text(QStringLiteral("CoName"), Edit2->text(), true);
    text(QStringLiteral("ContactMobil1"), Edit3->text(), true);
    text(QStringLiteral("ContactMobil2"), Edit4->text(), true);
    text(QStringLiteral("HeadShip"), Edit5->text(), true);
    text(QStringLiteral("Sex"), ComboBox4->currentText(), false);
    // For insert, Birthday and SpecialDate are listed early; for update, at the end. Either way
    // each value is bound in the same order as its column.
    if (adding) {
        columns.append({QStringLiteral("Birthday"), dateValue(cxDateEdit4)});
        columns.append({QStringLiteral("SpecialDate"), dateValue(cxDateEdit5)});
    }
    text(QStringLiteral("CoFax"), Edit7->text(), true);
    text(QStringLiteral("CoAddr"), Edit6->text(), true);
    text(QStringLiteral("CoTel"), Edit10->text(), true);
    text(QStringLiteral("HomeAddr"), Edit9->text(), true);
    text(QStringLiteral("Email"), Edit8->text(), true);
    text(QStringLiteral("CoDept"), Edit11->text(), true);
    text(QStringLiteral("Remark"), Memo1->toPlainText(), true);
    text(QStringLiteral("HoTel"), Edit12->text(), true);
    text(QStringLiteral("province"), ComboBox1->currentText(), true);
    text(QStringLiteral("city"), ComboBox2->currentText(), true);
    text(QStringLiteral("trade"), ComboBox3->currentText(), true);
    text(QStringLiteral("txtUserDef1"), Edit14->text(), true);
    text(QStringLiteral("txtUserDef2"), Edit15->text(), true);
    text(QStringLiteral("txtUserDef3"), Edit16->text(), true);
    for (int i = 0; i < UserTextEdits.size(); ++i)
        text(QStringLiteral("txtUserDef%1").arg(i + 4), UserTextEdits.at(i)->text(), false);
    extras();
    number(QStringLiteral("numUserDef1"), Edit17);
    number(QStringLiteral("numUserDef2"), Edit18);
    number(QStringLiteral("numUserDef3"), Edit19);
    if (adding) {
        columns.append({QStringLiteral("dateUserDef1"), dateValue(cxDateEdit1)});
        columns.append({QStringLiteral("dateUserDef2"), dateValue(cxDateEdit2)});
        columns.append({QStringLiteral("dateUserDef3"), dateValue(cxDateEdit7)});
    }
    columns.append({QStringLiteral("boolUserDef1"), boolValue(CheckBox3)});
    columns.append({QStringLiteral("boolUserDef2"), boolValue(CheckBox4)});
    columns.append({QStringLiteral("boolUserDef3"), boolValue(CheckBox5)});
    if (!adding) {
        columns.append({QStringLiteral("Birthday"), dateValue(cxDateEdit4)});
        columns.append({QStringLiteral("SpecialDate"), dateValue(cxDateEdit5)});
        columns.append({QStringLiteral("dateUserDef1"), dateValue(cxDateEdit1)});
        columns.append({QStringLiteral("dateUserDef2"), dateValue(cxDateEdit2)});
        columns.append({QStringLiteral("dateUserDef3"), dateValue(cxDateEdit7)});
    }
    // PYBM is always rewritten from the initials of the current name.
    columns.append({QStringLiteral("PYBM"), pybm});

    QSqlDatabase db = DataConnection();
    if (!db.isOpen() || !db.transaction()) {
        MsgBox::Show(StatementFailed);
        return false;
    }
    QSqlQuery query(db);
    auto fail = [&] {
        query.finish();
        db.rollback();
        MsgBox::Show(StatementFailed);
        return false;
    };
    QStringList names;
    QStringList marks;
    // Gives "insert into TableContacts (ContactName,...) values (?,...)" or "update TableContacts
    // set ContactName=?,... where ContactID=?". Column names come from literals or the extension
    // controls' object names.
    for (const auto &column : columns) {
        names << column.first;
        marks << (adding ? QStringLiteral("?") : column.first + QStringLiteral("=?"));
    }
    const QString sql = adding ? QStringLiteral("insert into TableContacts (") + names.join(QLatin1Char(',')) +
                                     QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')')
                               : QStringLiteral("update TableContacts set ") + marks.join(QLatin1Char(',')) +
                                     QStringLiteral(" where ContactID=?");
    if (!query.prepare(sql))
        return fail();
    // Values bind in column order; for an update the id binds last, for the where clause.
    for (const auto &column : columns)
        query.addBindValue(column.second);
    if (!adding)
        query.addBindValue(ContactId);
    if (!query.exec())
        return fail();
    int id = ContactId;
    if (adding) {
        // The new id comes from lastInsertId; if that is not positive, max(ContactID) is read
        // inside the same transaction.
        id = query.lastInsertId().toInt();
        if (id <= 0) {
            if (!query.exec(QStringLiteral("select max(ContactID) from TableContacts")) || !query.next())
                return fail();
            id = query.value(0).toInt();
        }
    } else {
        // Editing replaces every membership: the old rows are deleted and the ticked groups
        // inserted again.
        query.prepare(QStringLiteral("delete from GrpConRelation where ContactID=?"));
        query.addBindValue(id);
        if (!query.exec())
            return fail();
    }
    if (!query.prepare(QStringLiteral("insert into GrpConRelation (GroupID,ContactID) values (?,?)")))
        return fail();
    QSet<int> written;
    // The root group and repeated ids are skipped: ticked ids 8, 3, 3, 5 give rows for 3 and 5
    // only.
    for (int group : Treeview1->CheckedIds()) {
        if (group == ContactRootGroupId || written.contains(group))
            continue;
        written.insert(group);
        query.addBindValue(group);
        query.addBindValue(id);
        if (!query.exec())
            return fail();
    }
    // The statement is finished before commit.
    query.finish();
    if (!db.commit())
        return fail();
    *contactId = id;
    return true;
}

// Reloads the list through getfield when it shows the contact root and through getGroupfield
// otherwise; without a list, nothing happens.
void TContactinfoForm::refreshContactList()
{
    if (!ContactList)
        return;
    if (ContactList->ShownGroupId == ContactRootGroupId)
        ContactList->getfield(currentViewId());
    else
        ContactList->getGroupfield(currentViewId());
}

void TContactinfoForm::Button1Click()
{
    if (!checkFields())
        return;
    const bool adding = IsAdding();
    // The question comes before anything is written: declining it leaves
    // nothing behind, so pressing "确定" again stores the contact once.
    const std::optional<QList<TSMSDates>> reminders = AskDateReminders();
    if (!reminders)
        return;
    int id = 0;
    if (!writeContact(&id))
        return;
    // Reminders are created only after the contact is stored, so they carry its id; a failed write
    // keeps the dialog open and creates no reminders.
    SubmitDateReminders(*reminders, id);
    refreshContactList();
    if (!adding)
        MsgBox::Show(QStringLiteral("修改完成!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
    // The row count is refreshed only when the list has its Label4.
    if (ContactList && ContactList->Label4)
        ContactList->ShowRowCount();
    accept();
}
