/*
 * Builds the task wizard Tsettaskfom and its cycle window Tsetcyclefom, and runs the wizard
 * through RunTaskWizard. The wizard stacks five pages and walks them in the order PageOrder gives
 * for the chosen task kind. Next checks the page being left, and Finish builds a TaskRecord,
 * confirms it through TaskSubmission, stores it, then submits its SMS and reminder and reloads
 * today's tasks. The cycle window is created once per wizard as its child. Its OK copies its
 * schedule into the wizard's CycleParams, while Cancel or a close puts CycleParams back into its
 * controls. The recipients are rows of the table tempMobileAll, shown through a query model that
 * ShowRecipientCount reloads after every change.
 */
#include "sending/taskwizard.h"
#include "widgets/typedwork.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "sending/recipientchooser.h"
#include "send/sendstate.h"
#include "sending/staging.h"
#include "data/textroutines.h"
#include "sending/typednumbers.h"
#include "widgets/gridrows.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStackedWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

// The wizard on show: RunTaskWizard sets it, and both RunTaskWizard and the wizard's destructor
// clear it.
QPointer<Tsettaskfom> settaskfom;

namespace {

using MsgBox::Tip;

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <class T> T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// An information box with only an Ok button over parent, titled with MsgBox's Tip.
void Say(QWidget *parent, const QString &text)
{
    MsgBox::Show(text, Tip, MsgBox::Ok, MsgBox::Information, parent);
}

// Items are the plain numbers from..to as text, with no leading zeros; for example 1..31 gives "1"
// to "31". showSchedule finds items by that text.
QComboBox *NumberList(int from, int to, const char *name)
{
    auto *combo = Named(new QComboBox, name);
    for (int i = from; i <= to; ++i)
        combo->addItem(QString::number(i));
    return combo;
}

// Each caption is shown with its lead time in minutes as item data, which BuildTask reads back.
// Item i takes minutes.at(i), so the minutes list must be at least as long as the captions.
QComboBox *LeadList(const char *name)
{
    auto *combo = Named(new QComboBox, name);
    const QStringList captions = TaskLeadCaptions();
    const QList<int> minutes = TaskLeadMinutes();
    for (int i = 0; i < captions.size(); ++i)
        combo->addItem(captions.at(i), minutes.at(i));
    return combo;
}

// A lead time that no item carries leaves the current item selected.
void SelectLead(QComboBox *combo, int minutes)
{
    const int index = combo->findData(minutes);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

// 1 is Monday through 7 Sunday; any other number yields a default-constructed QString.
QString WeekdayName(int weekday)
{
    static const QStringList names{QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                                   QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                                   QStringLiteral("星期日")};
    return names.value(weekday - 1);
}

// Drops seconds and milliseconds, so 09:41:37 becomes 09:41. All comparisons with the current time
// are made at whole minutes.
QTime WholeMinute(const QTime &time)
{
    return QTime(time.hour(), time.minute());
}

// The moment a new task starts with: ten minutes from now, on the day those
// ten minutes end (the next day's date late in the evening), never in the past.
QDateTime DefaultTaskMoment(const QDateTime &now)
{
    const QDateTime later = now.addSecs(600);
    // Because the seconds are cut, the moment can be under ten minutes away: at 14:03:59 it is
    // 14:13.
    return QDateTime(later.date(), WholeMinute(later.time()));
}

} // namespace

// A one-off schedule reads "date time". A cycle reads "<cycle> hh:mm, start 至 end", for example
// 每2周的星期三 08:30 followed by the validity dates.
QString DescribeTaskSchedule(const TaskSchedule &s)
{
    const QString time = s.Time.toString(QStringLiteral("hh:mm"));
    QString what;
    switch (s.Cycle) {
    case TaskCycleKind::OneOff:
        return s.Today.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time;
    case TaskCycleKind::Daily: what = QStringLiteral("每") + QString::number(s.Count) + QStringLiteral("天"); break;
    case TaskCycleKind::Weekly:
        // For weekly cycles CToday holds the weekday number 1..7 as text.
        what = QStringLiteral("每") + QString::number(s.Count) + QStringLiteral("周的") + WeekdayName(s.CToday.toInt());
        break;
    // Monthly CToday is inserted as stored: "5" gives 每月的5日.
    case TaskCycleKind::Monthly: what = QStringLiteral("每月的") + s.CToday + QStringLiteral("日"); break;
    case TaskCycleKind::Yearly:
        // Yearly CToday is MMDD; toInt drops the padding, so "0315" gives 每年的3月15日.
        what = QStringLiteral("每年的") + QString::number(s.CToday.left(2).toInt()) + QStringLiteral("月") +
               QString::number(s.CToday.mid(2).toInt()) + QStringLiteral("日");
        break;
    // Any other cycle kind leaves what empty, so the text starts with a space and the time.
    default: break;
    }
    return what + QLatin1Char(' ') + time + QStringLiteral(", ") + s.ExecuteStart.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(" 至 ") + s.ExecuteEnd.toString(QStringLiteral("yyyy-MM-dd"));
}

// ---- The cycle window ---------------------------------------------------------------------

Tsetcyclefom::Tsetcyclefom(QWidget *parent, TaskClock clock) : QDialog(parent), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("setcyclefom"));
    setWindowTitle(QStringLiteral("周期性设定"));
    auto *layout = new QVBoxLayout(this);

    GroupFrequency = Named(new QGroupBox(QStringLiteral("频率")), "GroupFrequency");
    auto *freq = new QHBoxLayout(GroupFrequency);
    auto *kinds = new QVBoxLayout;
    RadioDay = Named(new QRadioButton(QStringLiteral("天")), "RadioDay");
    RadioWeek = Named(new QRadioButton(QStringLiteral("周")), "RadioWeek");
    RadioMonth = Named(new QRadioButton(QStringLiteral("月")), "RadioMonth");
    RadioYear = Named(new QRadioButton(QStringLiteral("年")), "RadioYear");
    for (QRadioButton *r : {RadioDay, RadioWeek, RadioMonth, RadioYear})
        kinds->addWidget(r);
    RadioDay->setChecked(true);
    freq->addLayout(kinds);

    // The four detail pages are added in the order day, week, month, year. The radio loop below
    // maps radio index to page index on that order.
    Details = Named(new QStackedWidget, "Details");
    auto row = [](std::initializer_list<QWidget *> widgets) {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        for (QWidget *x : widgets)
            h->addWidget(x);
        h->addStretch();
        return w;
    };
    SpinDayStep = Named(new QSpinBox, "SpinDayStep");
    // A daily step can be from 1 to 360 days; the weekly step below runs from 1 to 520 weeks.
    SpinDayStep->setRange(1, 360);
    CheckWorkday = Named(new QCheckBox(QStringLiteral("每个工作日")), "CheckWorkday");
    // Kept hidden, yet schedule() reads it and showSchedule sets it, so a stored workday flag of
    // "1" is carried through unchanged.
    CheckWorkday->setVisible(false);
    Details->addWidget(row({new QLabel(QStringLiteral("每")), SpinDayStep, new QLabel(QStringLiteral("天")), CheckWorkday}));
    SpinWeekStep = Named(new QSpinBox, "SpinWeekStep");
    SpinWeekStep->setRange(1, 520);
    ComboWeekday = Named(new QComboBox, "ComboWeekday");
    // Index 0 is Monday, so schedule() stores the index plus one and showSchedule subtracts it
    // again.
    for (int w = 1; w <= 7; ++w)
        ComboWeekday->addItem(WeekdayName(w));
    Details->addWidget(row({new QLabel(QStringLiteral("每")), SpinWeekStep, new QLabel(QStringLiteral("周的")), ComboWeekday}));
    ComboMonthDay = NumberList(1, 31, "ComboMonthDay");
    Details->addWidget(row({new QLabel(QStringLiteral("每月的")), ComboMonthDay, new QLabel(QStringLiteral("日"))}));
    ComboYearMonth = NumberList(1, 12, "ComboYearMonth");
    ComboYearDay = NumberList(1, 31, "ComboYearDay");
    Details->addWidget(row({new QLabel(QStringLiteral("每年的")), ComboYearMonth, new QLabel(QStringLiteral("月")),
                            ComboYearDay, new QLabel(QStringLiteral("日"))}));
    freq->addWidget(Details, 1);
    layout->addWidget(GroupFrequency);
    // Each radio captures its own index by value, matching the page order of Details.
    int index = 0;
    for (QRadioButton *r : {RadioDay, RadioWeek, RadioMonth, RadioYear}) {
        // toggled fires for the radio turning off as well; only the one turning on switches the
        // page.
        connect(r, &QRadioButton::toggled, this, [this, index](bool on) {
            if (on)
                Details->setCurrentIndex(index);
        });
        ++index;
    }

    // The time and both dates start at the default moment; the wizard's cycleWindow may overwrite
    // them with its presets right after creation.
    const QDateTime start = DefaultTaskMoment(now());
    GroupTime = Named(new QGroupBox(QStringLiteral("任务时间")), "GroupTime");
    TimeEdit = Named(new QTimeEdit(start.time()), "TimeEdit");
    TimeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
    (new QHBoxLayout(GroupTime))->addWidget(TimeEdit);
    layout->addWidget(GroupTime);

    GroupRange = Named(new QGroupBox(QStringLiteral("任务有效期")), "GroupRange");
    auto *range = new QHBoxLayout(GroupRange);
    DateStart = Named(new QDateEdit(start.date()), "DateStart");
    DateEnd = Named(new QDateEdit(start.date()), "DateEnd");
    for (QDateEdit *d : {DateStart, DateEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    range->addWidget(new QLabel(QStringLiteral("从")));
    range->addWidget(DateStart);
    range->addWidget(new QLabel(QStringLiteral("到")));
    range->addWidget(DateEnd);
    layout->addWidget(GroupRange);

    auto *note = new QLabel(QStringLiteral("由于涉及到费用问题,请妥善设置！"));
    note->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonOk = Named(new QPushButton(QStringLiteral("确定")), "ButtonOk");
    ButtonCancel = Named(new QPushButton(QStringLiteral("取消")), "ButtonCancel");
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
}

void Tsetcyclefom::setViewOnly(bool viewOnly)
{
    // Cancel is left enabled, so a view-only window can still be left by its button.
    for (QWidget *w : {static_cast<QWidget *>(GroupFrequency), static_cast<QWidget *>(GroupTime),
                       static_cast<QWidget *>(GroupRange), static_cast<QWidget *>(ButtonOk)})
        w->setEnabled(!viewOnly);
}

TaskSchedule Tsetcyclefom::schedule() const
{
    // Today is left unset here; a cycle is defined by Cycle, Count, CToday, the time and the
    // validity range.
    TaskSchedule s;
    s.Time = WholeMinute(TimeEdit->time());
    s.ExecuteStart = DateStart->date();
    s.ExecuteEnd = DateEnd->date();
    if (RadioWeek->isChecked()) {
        s.Cycle = TaskCycleKind::Weekly;
        s.Count = SpinWeekStep->value();
        s.CToday = QString::number(ComboWeekday->currentIndex() + 1);
    } else if (RadioMonth->isChecked()) {
        s.Cycle = TaskCycleKind::Monthly;
        // Monthly and yearly cycles always have a step of 1.
        s.Count = 1;
        s.CToday = ComboMonthDay->currentText();
    } else if (RadioYear->isChecked()) {
        s.Cycle = TaskCycleKind::Yearly;
        s.Count = 1;
        // Month and day are each padded to two digits, so March 5 becomes "0305".
        // DescribeTaskSchedule and showSchedule split this at position 2.
        s.CToday = ComboYearMonth->currentText().rightJustified(2, QLatin1Char('0')) +
                   ComboYearDay->currentText().rightJustified(2, QLatin1Char('0'));
    } else {
        s.Cycle = TaskCycleKind::Daily;
        s.Count = SpinDayStep->value();
        // A daily cycle stores the workday flag as "1" or "0" in CToday.
        s.CToday = CheckWorkday->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    }
    return s;
}

void Tsetcyclefom::showSchedule(const TaskSchedule &s)
{
    switch (s.Cycle) {
    case TaskCycleKind::Weekly:
        RadioWeek->setChecked(true);
        SpinWeekStep->setValue(qMax(1, s.Count));
        ComboWeekday->setCurrentIndex(qBound(1, s.CToday.toInt(), 7) - 1);
        break;
    case TaskCycleKind::Monthly:
        RadioMonth->setChecked(true);
        // findText returns -1 for a day not listed, such as "0" or "32", which leaves the combo
        // with no selection. ButtonOkClick then refuses with 请选择日.
        ComboMonthDay->setCurrentIndex(ComboMonthDay->findText(QString::number(s.CToday.toInt())));
        break;
    case TaskCycleKind::Yearly:
        RadioYear->setChecked(true);
        // Month from the first two characters and day from the next two, as schedule() wrote them.
        ComboYearMonth->setCurrentIndex(ComboYearMonth->findText(QString::number(s.CToday.left(2).toInt())));
        ComboYearDay->setCurrentIndex(ComboYearDay->findText(QString::number(s.CToday.mid(2, 2).toInt())));
        break;
    default:
        RadioDay->setChecked(true);
        SpinDayStep->setValue(qMax(1, s.Count));
        CheckWorkday->setChecked(s.CToday == QLatin1String("1"));
        break;
    }
    // Invalid values leave the controls at what they showed before.
    if (s.Time.isValid())
        TimeEdit->setTime(s.Time);
    if (s.ExecuteStart.isValid())
        DateStart->setDate(s.ExecuteStart);
    if (s.ExecuteEnd.isValid())
        DateEnd->setDate(s.ExecuteEnd);
}

// The checks run in order and the first failure keeps the window open and returns false. The day
// and time check only applies when the range starts today: at 10:15:40 a time of 10:15 passes and
// 10:14 is refused.
bool Tsetcyclefom::ButtonOkClick()
{
    const QDateTime moment = now();
    if (RadioMonth->isChecked() && ComboMonthDay->currentIndex() < 0) {
        Say(this, QStringLiteral("请选择日"));
        return false;
    }
    if (RadioYear->isChecked() && (ComboYearMonth->currentIndex() < 0 || ComboYearDay->currentIndex() < 0)) {
        Say(this, QStringLiteral("请选择月和日"));
        return false;
    }
    if (DateStart->date() < moment.date()) {
        Say(this, QStringLiteral("任务开始有效期应大于等于当前日期"));
        DateStart->setFocus();
        return false;
    }
    if (DateEnd->date() < DateStart->date()) {
        Say(this, QStringLiteral("任务开始有效期应小于等于任务结束有效期"));
        DateStart->setFocus();
        return false;
    }
    if (DateStart->date() == moment.date() && TimeEdit->time() < WholeMinute(moment.time())) {
        Say(this, QStringLiteral("开始时间应大于等于当前时间"));
        TimeEdit->setFocus();
        return false;
    }
    // The wizard reads this window's schedule() into its CycleParams before the window closes. Any
    // other parent gets nothing copied.
    if (auto *wizard = qobject_cast<Tsettaskfom *>(parent()))
        wizard->SetCycleParams();
    // Marks the close as OK, so closeEvent does not revert.
    CycleChoice = 1;
    accept();
    return true;
}

void Tsetcyclefom::ButtonCancelClick()
{
    // Puts the last accepted cycle back into the controls, so the next opening shows it and not
    // the abandoned edits.
    if (auto *wizard = qobject_cast<Tsettaskfom *>(parent()))
        wizard->RevertCycleForm();
    CycleChoice = 0;
    reject();
}

void Tsetcyclefom::closeEvent(QCloseEvent *event)
{
    // ButtonCycleClick sets -1 before each showing. If it is still -1, neither button was used,
    // and the close counts as a cancel.
    if (CycleChoice == -1)
        if (auto *wizard = qobject_cast<Tsettaskfom *>(parent()))
            wizard->RevertCycleForm();
    QDialog::closeEvent(event);
}

// ---- The wizard ---------------------------------------------------------------------------

Tsettaskfom::Tsettaskfom(QWidget *parent, TaskClock clock) : QDialog(parent), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("settaskfom"));
    setWindowTitle(QStringLiteral("向导"));
    // TypedWork is given a lambda that returns the four free-text fields of the wizard.
    new TypedWork(this, [this] {
        return QStringList{EditName->text(), MemoDescription->toPlainText(), MemoReminderNumbers->toPlainText(),
                           MemoContent->toPlainText()};
    });
    // The send progress window of the task SMS belongs to the wizard.
    TSendSMSProcessForm::TaskWizard = this;
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);
    Pages = Named(new QStackedWidget, "Pages");
    layout->addWidget(Pages, 1);
    // One default moment feeds both the date and the time picker, so they agree on the day.
    const QDateTime start = DefaultTaskMoment(now());

    // Page 1.
    auto *g1 = Named(new QGroupBox(QStringLiteral("任务设置")), "GroupTask");
    auto *l1 = new QGridLayout(g1);
    RadioTimedSms = Named(new QRadioButton(QStringLiteral("定时短信")), "RadioTimedSms");
    RadioSendSms = Named(new QRadioButton(QStringLiteral("发送短信")), "RadioSendSms");
    RadioWorkReminder = Named(new QRadioButton(QStringLiteral("工作提醒")), "RadioWorkReminder");
    // The default kind is SendSms, the only kind whose order has all five pages.
    RadioSendSms->setChecked(true);
    auto *kinds = new QHBoxLayout;
    for (QRadioButton *r : {RadioTimedSms, RadioSendSms, RadioWorkReminder})
        kinds->addWidget(r);
    l1->addLayout(kinds, 0, 0, 1, 2);
    EditName = Named(new QLineEdit, "EditName");
    MemoDescription = Named(new QPlainTextEdit, "MemoDescription");
    l1->addWidget(new QLabel(QStringLiteral("任务名称")), 1, 0);
    l1->addWidget(EditName, 1, 1);
    l1->addWidget(new QLabel(QStringLiteral("任务描述")), 2, 0, Qt::AlignTop);
    l1->addWidget(MemoDescription, 2, 1);
    Pages->addWidget(g1);

    // Page 2.
    auto *g2 = Named(new QGroupBox(QStringLiteral("请设置任务执行时间")), "GroupTime");
    auto *l2 = new QGridLayout(g2);
    // RadioOnce and RadioCycle share the page's group box, so they exclude each other but not the
    // kind radios on page 1.
    RadioOnce = Named(new QRadioButton(QStringLiteral("单次执行")), "RadioOnce");
    RadioOnce->setChecked(true);
    DatePicker = Named(new QDateEdit(start.date()), "DatePicker");
    DatePicker->setCalendarPopup(true);
    DatePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    TimePicker = Named(new QTimeEdit(start.time()), "TimePicker");
    TimePicker->setDisplayFormat(QStringLiteral("HH:mm"));
    RadioCycle = Named(new QRadioButton(QStringLiteral("周期执行")), "RadioCycle");
    ButtonCycle = Named(new QPushButton(QStringLiteral("周期执行设定...")), "ButtonCycle");
    LabelCycle = Named(new QLabel, "LabelCycle");
    l2->addWidget(RadioOnce, 0, 0);
    l2->addWidget(DatePicker, 0, 1);
    l2->addWidget(TimePicker, 0, 2);
    l2->addWidget(RadioCycle, 1, 0);
    l2->addWidget(ButtonCycle, 1, 1);
    l2->addWidget(LabelCycle, 2, 0, 1, 3);
    l2->setRowStretch(3, 1);
    Pages->addWidget(g2);

    // Page 3.
    auto *g3 = Named(new QGroupBox(QStringLiteral("任务提醒设置")), "GroupReminder");
    auto *l3 = new QGridLayout(g3);
    CheckDesktop = Named(new QCheckBox(QStringLiteral("界面提醒")), "CheckDesktop");
    // The lead combos carry minutes as item data for BuildTask and SelectLead.
    ComboDesktopLead = LeadList("ComboDesktopLead");
    CheckSms = Named(new QCheckBox(QStringLiteral("短信提醒")), "CheckSms");
    ComboSmsLead = LeadList("ComboSmsLead");
    l3->addWidget(CheckDesktop, 0, 0);
    l3->addWidget(new QLabel(QStringLiteral("提前")), 0, 1);
    l3->addWidget(ComboDesktopLead, 0, 2);
    l3->addWidget(CheckSms, 1, 0);
    l3->addWidget(new QLabel(QStringLiteral("提前")), 1, 1);
    l3->addWidget(ComboSmsLead, 1, 2);
    l3->addWidget(new QLabel(QStringLiteral("提醒对象    （注意：每行只能输入一个手机号码！）")), 2, 0, 1, 3);
    MemoReminderNumbers = Named(new QPlainTextEdit, "MemoReminderNumbers");
    // Key presses reach eventFilter before the editor, which limits what can be typed.
    MemoReminderNumbers->installEventFilter(this);
    l3->addWidget(MemoReminderNumbers, 3, 0, 1, 3);
    Pages->addWidget(g3);
    // The numbers box is usable only while 短信提醒 is ticked. showEvent and applyViewOnly set the
    // starting state.
    connect(CheckSms, &QCheckBox::toggled, MemoReminderNumbers, &QWidget::setEnabled);
    // A paste passes the key filter, so the text is cleaned again after every change.
    connect(MemoReminderNumbers, &QPlainTextEdit::textChanged, this, [this] { reminderNumbersChanged(); });

    // Page 4.
    auto *g4 = Named(new QGroupBox(QStringLiteral("短信内容")), "GroupContent");
    auto *l4 = new QVBoxLayout(g4);
    MemoContent = Named(new QPlainTextEdit, "MemoContent");
    LabelCounter = Named(new QLabel, "LabelCounter");
    l4->addWidget(MemoContent, 1);
    l4->addWidget(LabelCounter);
    Pages->addWidget(g4);
    connect(MemoContent, &QPlainTextEdit::textChanged, this, [this] { RefreshCounter(); });

    // Page 5.
    auto *g5 = Named(new QWidget, "PageRecipients");
    auto *l5 = new QVBoxLayout(g5);
    auto *bar = new QHBoxLayout;
    ButtonAddNumber = Named(new QPushButton(QStringLiteral("添加新号码(&A)")), "ButtonAddNumber");
    ButtonAddRecipient = Named(new QPushButton(QStringLiteral("增加接收人(&C)")), "ButtonAddRecipient");
    ButtonDelete = Named(new QPushButton(QStringLiteral("清除(&D)")), "ButtonDelete");
    ButtonDeleteAll = Named(new QPushButton(QStringLiteral("清除全部(&D)")), "ButtonDeleteAll");
    for (QPushButton *b : {ButtonAddNumber, ButtonAddRecipient, ButtonDelete, ButtonDeleteAll})
        bar->addWidget(b);
    l5->addLayout(bar);
    GridRecipients = Named(new QTableView, "GridRecipients");
    GridRecipients->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridRecipients->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Owned by the wizard; ShowRecipientCount gives it its query.
    m_recipients = new QSqlQueryModel(this);
    GridRecipients->setModel(m_recipients);
    l5->addWidget(GridRecipients, 1);
    LabelRecipients = Named(new QLabel(QStringLiteral("号码列表共0条记录 ")), "LabelRecipients");
    l5->addWidget(LabelRecipients);
    LabelWarning = Named(new QLabel(QStringLiteral("任务选择后将提交至服务器,请谨慎操作！")), "LabelWarning");
    LabelWarning->setStyleSheet(QStringLiteral("color: red"));
    l5->addWidget(LabelWarning);
    Pages->addWidget(g5);
    connect(ButtonAddNumber, &QPushButton::clicked, this, [this] { ButtonAddNumberClick(); });
    connect(ButtonAddRecipient, &QPushButton::clicked, this, [this] { ButtonAddRecipientClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ButtonDeleteAll, &QPushButton::clicked, this, [this] { ButtonDeleteAllClick(); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonPrev = Named(new QPushButton(QStringLiteral("上一步")), "ButtonPrev");
    ButtonNext = Named(new QPushButton(QStringLiteral("下一步")), "ButtonNext");
    ButtonFinish = Named(new QPushButton(QStringLiteral("完成")), "ButtonFinish");
    ButtonCancel = Named(new QPushButton(QStringLiteral("取消")), "ButtonCancel");
    for (QPushButton *b : {ButtonPrev, ButtonNext, ButtonFinish, ButtonCancel})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(ButtonPrev, &QPushButton::clicked, this, [this] { ButtonPrevClick(); });
    connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(); });
    connect(ButtonFinish, &QPushButton::clicked, this, [this] { ButtonFinishClick(); });
    // Cancel rejects at once; nothing is stored and Saved stays false.
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonCycle, &QPushButton::clicked, this, [this] { ButtonCycleClick(); });
    // The chosen cycle in words, while "周期执行" is chosen.
    LabelCycle->setVisible(false);
    connect(RadioCycle, &QRadioButton::toggled, LabelCycle, &QWidget::setVisible);
    // A new kind changes PageOrder, so the navigation buttons are worked out again.
    for (QRadioButton *r : {RadioTimedSms, RadioSendSms, RadioWorkReminder})
        connect(r, &QRadioButton::toggled, this, [this] { updateButtons(); });

    ShowPage(1);
}

Tsettaskfom::~Tsettaskfom()
{
    // Each global is cleared only if it still points to this wizard.
    if (settaskfom == this)
        settaskfom = nullptr;
    if (TSendSMSProcessForm::TaskWizard == this)
        TSendSMSProcessForm::TaskWizard = nullptr;
}

// Created on first use, as a child of the wizard, which lets its buttons find the wizard through
// parent(). Presets apply only at creation, so later openings keep what the user set.
Tsetcyclefom *Tsettaskfom::cycleWindow()
{
    if (!setcyclefom) {
        setcyclefom = new Tsetcyclefom(this, m_clock);
        if (PresetDate.isValid()) {
            setcyclefom->DateStart->setDate(PresetDate);
            setcyclefom->DateEnd->setDate(PresetDate);
        }
        if (PresetTime.isValid())
            setcyclefom->TimeEdit->setTime(WholeMinute(PresetTime));
    }
    return setcyclefom;
}

void Tsettaskfom::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Setup runs on the first show only. A re-show keeps the staged recipients and the controls as
    // they are.
    if (m_shown)
        return;
    m_shown = true;
    // The recipients of the task being edited go back into the staging table.
    if (EditedSchedulerID > 0)
        StageTaskRecipients(EditedSchedulerID);
    else
        ClearStaging();
    // Presets apply only to a new task; a loaded task keeps its own date and time.
    if (EditedSchedulerID <= 0) {
        if (PresetDate.isValid())
            DatePicker->setDate(PresetDate);
        if (PresetTime.isValid())
            TimePicker->setTime(WholeMinute(PresetTime));
    }
    // With no loaded cycle, the cycle window's defaults become CycleParams. Choosing 周期执行 without
    // opening that window still gives a schedule and its LabelCycle text.
    if (CycleParams.Cycle == TaskCycleKind::OneOff)
        SetCycleParams();
    ShowRecipientCount();
    MemoReminderNumbers->setEnabled(CheckSms->isChecked());
    // RunTaskWizard sets ViewOnly after LoadTask and before the modal run, so it takes effect
    // here.
    applyViewOnly();
}

// Fills the form from the stored record; when the record cannot be loaded it returns false with
// the form untouched. LastSaved keeps the record so BuildTask can carry its CreateTime.
bool Tsettaskfom::LoadTask(int schedulerId)
{
    TaskRecord task;
    if (!LoadTaskRecord(schedulerId, task))
        return false;
    EditedSchedulerID = schedulerId;
    LastSaved = task;
    EditName->setText(task.Subject);
    MemoDescription->setPlainText(task.TaskContent);
    MemoReminderNumbers->setPlainText(task.SmsInfoMobile);
    // A one-off schedule goes into the pickers; a cycle goes into the cycle window, CycleParams
    // and LabelCycle.
    if (!task.Schedule.isCycle()) {
        RadioOnce->setChecked(true);
        DatePicker->setDate(task.Schedule.Today);
        TimePicker->setTime(task.Schedule.Time);
    } else {
        RadioCycle->setChecked(true);
        cycleWindow()->showSchedule(task.Schedule);
        CycleParams = task.Schedule;
        LabelCycle->setText(DescribeTaskSchedule(CycleParams));
    }
    CheckDesktop->setChecked(task.DesktopInfo);
    CheckSms->setChecked(task.SmsInfo);
    (task.TaskType == TaskKind::TimedSms  ? RadioTimedSms
     : task.TaskType == TaskKind::SendSms ? RadioSendSms
                                          : RadioWorkReminder)
        ->setChecked(true);
    SelectLead(ComboDesktopLead, task.DesktopInfoTime);
    SelectLead(ComboSmsLead, task.SMSInfoTime);
    MemoContent->setPlainText(task.SMSContent);
    // The loaded kind may change the page order.
    updateButtons();
    return true;
}

int Tsettaskfom::TaskType() const
{
    if (RadioTimedSms->isChecked())
        return TaskKind::TimedSms;
    if (RadioWorkReminder->isChecked())
        return TaskKind::WorkReminder;
    // SendSms is also the answer when neither other radio is checked.
    return TaskKind::SendSms;
}

// Page numbers are 1-based, and Pages holds page n at index n-1. TimedSms skips the reminder page
// 3, and WorkReminder ends at page 3 without content or recipients.
QList<int> Tsettaskfom::PageOrder() const
{
    switch (TaskType()) {
    case TaskKind::TimedSms: return {1, 2, 4, 5};
    case TaskKind::WorkReminder: return {1, 2, 3};
    default: return {1, 2, 3, 4, 5};
    }
}

void Tsettaskfom::ShowPage(int page)
{
    Page = page;
    Pages->setCurrentIndex(page - 1);
    updateButtons();
}

void Tsettaskfom::updateButtons()
{
    const QList<int> order = PageOrder();
    // A page not in the current order resets Page to 1 for the buttons.
    if (!order.contains(Page))
        Page = 1;
    // For example, WorkReminder on page 3 shows 完成 in place of 下一步.
    const bool last = order.last() == Page;
    ButtonPrev->setVisible(Page != 1);
    ButtonNext->setVisible(!last);
    ButtonFinish->setVisible(last);
}

void Tsettaskfom::applyViewOnly()
{
    // ButtonCycle and the navigation buttons are not in the list. A view-only wizard can still
    // open the cycle window, which disables its own controls, and can still move between pages.
    for (QWidget *w : {static_cast<QWidget *>(RadioTimedSms), static_cast<QWidget *>(RadioSendSms),
                       static_cast<QWidget *>(RadioWorkReminder), static_cast<QWidget *>(EditName),
                       static_cast<QWidget *>(MemoDescription), static_cast<QWidget *>(RadioOnce),
                       static_cast<QWidget *>(DatePicker), static_cast<QWidget *>(TimePicker),
                       static_cast<QWidget *>(RadioCycle), static_cast<QWidget *>(CheckDesktop),
                       static_cast<QWidget *>(ComboDesktopLead), static_cast<QWidget *>(CheckSms),
                       static_cast<QWidget *>(ComboSmsLead), static_cast<QWidget *>(MemoContent),
                       static_cast<QWidget *>(ButtonAddNumber), static_cast<QWidget *>(ButtonAddRecipient),
                       static_cast<QWidget *>(ButtonDelete), static_cast<QWidget *>(ButtonDeleteAll)})
        w->setEnabled(!ViewOnly);
    // The numbers box also needs 短信提醒 ticked.
    MemoReminderNumbers->setEnabled(!ViewOnly && CheckSms->isChecked());
    if (setcyclefom)
        setcyclefom->setViewOnly(ViewOnly);
}

// Checks only the page being left, then moves to the next page in PageOrder. Focus is not moved in
// view-only mode, where the fields are disabled.
bool Tsettaskfom::ButtonNextClick()
{
    auto fail = [this](const QString &text, QWidget *focus) {
        Say(this, text);
        if (!ViewOnly && focus)
            focus->setFocus();
        return false;
    };
    const int type = TaskType();
    // A name of only spaces counts as empty.
    if (Page == 1 && EditName->text().trimmed().isEmpty())
        return fail(QStringLiteral("任务名称不能为空！"), EditName);
    if (Page == 4 && type != TaskKind::WorkReminder && MemoContent->toPlainText().trimmed().isEmpty())
        return fail(QStringLiteral("短信内容不能为空！"), MemoContent);
    if (Page == 3 && CheckSms->isChecked()) {
        if (MemoReminderNumbers->toPlainText().trimmed().isEmpty())
            return fail(QStringLiteral("发送对象不能为空！"), MemoReminderNumbers);
        // Every line must be a phone number. Only a final empty line is skipped, as when the text
        // ends with a line break.
        const QStringList lines = MemoReminderNumbers->toPlainText().split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines.at(i).trimmed();
            if (line.isEmpty() && i == lines.size() - 1)
                break;
            // The message names the 1-based line and its text.
            if (!IsPhoneNumber(line))
                return fail(QStringLiteral("发送对象中的手机号不正确！第") + QString::number(i + 1) +
                                QStringLiteral("个") + line,
                            MemoReminderNumbers);
        }
    }
    // View-only mode skips the date checks, so a task whose date has passed can still be browsed.
    if (Page == 2 && RadioOnce->isChecked() && !ViewOnly) {
        const QDateTime moment = now();
        if (DatePicker->date() < moment.date())
            return fail(QStringLiteral("开始日期应大于等于当前日期"), DatePicker);
        if (DatePicker->date() == moment.date() && TimePicker->isEnabled() &&
            TimePicker->time() < WholeMinute(moment.time()))
            return fail(QStringLiteral("开始时间应大于等于当前时间"), TimePicker);
    }
    // Page is always in the order here, so at is found; on the last page nothing moves but true is
    // still returned.
    const QList<int> order = PageOrder();
    const int at = int(order.indexOf(Page));
    if (at >= 0 && at + 1 < order.size())
        ShowPage(order.at(at + 1));
    return true;
}

void Tsettaskfom::ButtonPrevClick()
{
    const QList<int> order = PageOrder();
    const int at = int(order.indexOf(Page));
    // Nothing happens on the first page of the order.
    if (at > 0)
        ShowPage(order.at(at - 1));
}

TaskRecord Tsettaskfom::BuildTask() const
{
    TaskRecord task;
    // A loaded or already saved task carries its id; a new one carries the initial
    // EditedSchedulerID.
    task.SchedulerID = EditedSchedulerID;
    task.CreateTime = LastSaved.CreateTime;
    task.Subject = EditName->text().trimmed();
    task.TaskContent = MemoDescription->toPlainText();
    task.TaskType = TaskType();
    // A one-off starts from a fresh TaskSchedule with only Today and Time set. A cycle takes
    // CycleParams as last accepted in the cycle window.
    if (RadioOnce->isChecked()) {
        task.Schedule = TaskSchedule();
        task.Schedule.Today = DatePicker->date();
        task.Schedule.Time = WholeMinute(TimePicker->time());
    } else {
        task.Schedule = CycleParams;
    }
    // TimedSms has no reminder page, so both reminder flags are false whatever the boxes show. The
    // lead times and numbers are still copied.
    const bool reminders = task.TaskType != TaskKind::TimedSms;
    task.DesktopInfo = reminders && CheckDesktop->isChecked();
    task.DesktopInfoTime = ComboDesktopLead->currentData().toInt();
    task.SmsInfo = reminders && CheckSms->isChecked();
    task.SMSInfoTime = ComboSmsLead->currentData().toInt();
    task.SmsInfoMobile = MemoReminderNumbers->toPlainText();
    // WorkReminder has no content page, so its SMSContent keeps its default.
    if (task.TaskType != TaskKind::WorkReminder)
        task.SMSContent = MemoContent->toPlainText();
    return task;
}

bool Tsettaskfom::ButtonFinishClick()
{
    // In view-only mode 完成 just closes; nothing is saved.
    if (ViewOnly) {
        reject();
        return true;
    }
    TaskRecord task = BuildTask();
    // Every kind but WorkReminder sends to the staged recipients, so an empty staging table stops
    // the finish.
    if (task.TaskType != TaskKind::WorkReminder && StagedCount() == 0) {
        Say(this, QStringLiteral("手机号码列表不能为空"));
        return false;
    }
    // Texts go on the wire as they stand: one that holds a field separator is refused.
    if ((task.TaskType == TaskKind::SendSms && !TaskTextIsSendable(task.SMSContent)) ||
        (task.SmsInfo && !TaskTextIsSendable(LeftGbkBytes(task.Subject, 66)))) {
        Say(this, QStringLiteral("短信内容不能包含“#args#”或“<EOF>”"));
        return false;
    }

    TaskSubmission submission;
    submission.Task = task;
    submission.prepare();
    // A refused confirmation leaves the wizard open with nothing stored.
    if (!submission.confirm(this))
        return false;

    // The task is stored before anything goes to the gateway (nothing of it
    // went yet): a packet whose answer is lost names it, and the send stores
    // it again with what the gateway took.
    const int id = SaveTaskRecord(task, submission.Dates, 0, false);
    // A failed store leaves the wizard open and Saved unchanged.
    if (id <= 0)
        return false;
    // Set before any sending, so RunTaskWizard reports the task as stored even if the sends fail.
    Saved = true;
    LastSaved = task;
    // A later BuildTask in this wizard carries the stored id.
    EditedSchedulerID = id;
    submission.Task = task;
    // A send that cannot start (the balance unreadable, the gateway not
    // reached) leaves the task stored and not done: the box that says why
    // says where it is and how to submit it again.
    submission.NotStartedNote = QStringLiteral("任务“") + task.Subject +
                                QStringLiteral("”已保存在“任务列表”中，未标为完成：网关没有收到它的短信。"
                                               "请稍后在“任务列表”中选中它，点“修改”，再点“完成”重新提交。");
    int sent = 0;
    submission.submitTaskSms(WindowRef(this), &sent);
    // The reminder SMS is submitted only when the task asks for it. The success box counts the
    // task's reminder numbers.
    if (task.SmsInfo) {
        if (submission.submitReminder(this))
            Say(this, QStringLiteral("成功发送") + QString::number(task.reminderNumbers().size()) +
                          QStringLiteral("条短信提醒信息"));
    }
    // The task monitor reloads, so a task due today is seen at once.
    TaskMonitor().LoadTodayTasks();
    accept();
    return true;
}

void Tsettaskfom::ButtonCycleClick()
{
    // Opening the cycle window also chooses 周期执行.
    RadioCycle->setChecked(true);
    Tsetcyclefom *window = cycleWindow();
    // Reset before each showing so closeEvent can tell a close that used neither button.
    window->CycleChoice = -1;
    window->setViewOnly(ViewOnly);
    ExecModal(*window);
}

// Called by the cycle window's OK and by the first show.
void Tsettaskfom::SetCycleParams()
{
    CycleParams = cycleWindow()->schedule();
    LabelCycle->setText(DescribeTaskSchedule(CycleParams));
}

void Tsettaskfom::RevertCycleForm()
{
    // With no cycle accepted yet, the controls are left as they are.
    if (CycleParams.Cycle == TaskCycleKind::OneOff)
        return;
    cycleWindow()->showSchedule(CycleParams);
}

void Tsettaskfom::ShowRecipientCount()
{
    // Reloads tempMobileAll in rowid order; the hidden third column keeps the rowid for
    // ButtonDeleteClick. Without DataModule1 the connection is an invalid QSqlDatabase, so no rows
    // appear.
    m_recipients->setQuery(QStringLiteral("select phone,contactname,rowid from tempMobileAll order by rowid"),
                           DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    m_recipients->setHeaderData(0, Qt::Horizontal, QStringLiteral("手机号列表"));
    m_recipients->setHeaderData(1, Qt::Horizontal, QStringLiteral("联系人"));
    GridRecipients->setColumnHidden(2, true);
    // QSqlQueryModel counts only rows fetched so far; the last row is picked after FetchAllRows.
    FetchAllRows(m_recipients);
    if (m_recipients->rowCount() > 0)
        GridRecipients->selectRow(m_recipients->rowCount() - 1);
    // The label counts with StagedCount, not with the model's rows.
    const int n = StagedCount();
    LabelRecipients->setText(QStringLiteral("号码列表 共") + QString::number(n) + QStringLiteral("条记录"));
    RefreshCounter();
}

// Parts are rounded up: a text of SmsLength+1 characters is 2 parts, and an empty text is 0. Fixed
// lines use PhsSmsLength. With 10 recipients, 3 of them fixed lines, 2 parts and 3 fixed-line
// parts, the total is 2*7 + 3*3 = 23.
void Tsettaskfom::RefreshCounter()
{
    const QString text = MemoContent->toPlainText();
    const int n = SmsCharCount(text);
    const int parts = (n + SmsLength - 1) / SmsLength;
    const int phsParts = (n + PhsSmsLength - 1) / PhsSmsLength;
    const int r = DataModule1 ? StagedCount() : 0;
    FixedLineCount = DataModule1 ? StagedFixedLineCount() : 0;
    MessageCount = parts * (r - FixedLineCount) + phsParts * FixedLineCount;
    LabelCounter->setText(QStringLiteral("您已输入") + QString::number(n) + QStringLiteral("个字符，该短信手机将分为") +
                          QString::number(parts) + QStringLiteral("条，") + QStringLiteral("总条数为") +
                          QString::number(MessageCount) + QStringLiteral("条"));
}

void Tsettaskfom::ButtonAddRecipientClick()
{
    // A negative result leaves the list and the counts unchanged.
    if (TselectFom::ChooseRecipients(this, {QStringLiteral("ContactMobil1")}) >= 0) {
        ShowRecipientCount();
        RecipientCount = StagedCount();
    }
}

void Tsettaskfom::ButtonAddNumberClick()
{
    // The callback refreshes the grid while numbers are added; a true result refreshes it once
    // more.
    if (RunAddMobileNo(this, 1, GridRecipients, [this] { ShowRecipientCount(); }))
        ShowRecipientCount();
}

void Tsettaskfom::ButtonDeleteClick()
{
    if (StagedCount() == 0) {
        Say(this, QStringLiteral("没有要清除的手机号码!"));
        return;
    }
    // The rowids are all read before the first delete, and the grid is reloaded once after the
    // last. With nothing selected, only the reload happens.
    QVariantList rowids;
    const QModelIndexList rows = GridRecipients->selectionModel()
                                     ? GridRecipients->selectionModel()->selectedRows(2)
                                     : QModelIndexList();
    for (const QModelIndex &index : rows)
        rowids << m_recipients->data(index);
    for (const QVariant &rowid : rowids)
        ExecSqlStatement(QStringLiteral("delete from tempMobileAll where rowid=?"), false, {rowid});
    ShowRecipientCount();
}

void Tsettaskfom::ButtonDeleteAllClick()
{
    // Empties the staging table, then shows the empty list and a zero count.
    ClearStaging();
    ShowRecipientCount();
}

bool Tsettaskfom::eventFilter(QObject *watched, QEvent *event)
{
    // The reminder numbers take digits, Backspace, Enter, Ctrl+C and Ctrl+V only.
    if (watched == MemoReminderNumbers && event->type() == QEvent::KeyPress) {
        // Returning true eats the key. Copy, Paste, the editing and arrow keys and one ASCII digit
        // pass; everything else is eaten, including letters, Tab, Home, End, Cut and full-width
        // digits.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste))
            return false;
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Delete:
            return false;
        default: break;
        }
        const QString text = key->text();
        // isDigit is true for digits of other scripts, so the code must also be below 0x80 to keep
        // only 0 to 9.
        if (text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 0x80)
            return false;
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tsettaskfom::reminderNumbersChanged()
{
    // At most 128 bytes; a paste of anything but digits and line breaks loses the rest.
    if (m_cutting)
        return;
    const QString text = MemoReminderNumbers->toPlainText();
    QString kept;
    for (const QChar c : text)
        if ((c.isDigit() && c.unicode() < 0x80) || c == QLatin1Char('\n'))
            kept += c;
    // Digits and line breaks are one GBK byte each, so this keeps at most 128 characters.
    kept = LeftGbkBytes(kept, 128);
    // Unchanged text returns here, so ordinary typing keeps the cursor where it is.
    if (kept == text)
        return;
    m_cutting = true;
    MemoReminderNumbers->setPlainText(kept);
    QTextCursor cursor = MemoReminderNumbers->textCursor();
    // setPlainText moves the cursor to the start, so it is put at the end of the kept text.
    cursor.movePosition(QTextCursor::End);
    MemoReminderNumbers->setTextCursor(cursor);
    m_cutting = false;
}

bool RunTaskWizard(QWidget *parent, int schedulerId, bool viewOnly, const QDate &presetDate, const QTime &presetTime,
                   int *savedId)
{
    // -1 unless the wizard stores the task.
    if (savedId)
        *savedId = -1;
    // The wizard stages the task's recipients in place of what the table
    // holds: an open sender's list stays whole, the wizard waits for it.
    if (SenderHoldsStaging()) {
        Say(parent, QStringLiteral("请先关闭之前打开的窗口"));
        return false;
    }
    auto *wizard = new Tsettaskfom(parent);
    settaskfom = wizard;
    wizard->PresetDate = presetDate;
    wizard->PresetTime = presetTime;
    // A task that cannot be loaded is dropped before it is shown; its destructor clears
    // settaskfom.
    if (schedulerId > 0 && !wizard->LoadTask(schedulerId)) {
        delete wizard;
        return false;
    }
    wizard->ViewOnly = viewOnly;
    ExecModal(*wizard);
    // Saved and the id are read before the delete. True means the task was stored, whether or not
    // its sends went through.
    const bool saved = wizard->Saved;
    if (savedId)
        *savedId = saved ? wizard->EditedSchedulerID : -1;
    delete wizard;
    settaskfom = nullptr;
    return saved;
}
