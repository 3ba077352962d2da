#pragma once
// The task wizard "向导" (Tsettaskfom) and its cycle window "周期性设定"
// (Tsetcyclefom): the operator names a task, chooses its kind, its time (once
// or a cycle), its reminders, its SMS text and its recipients; "完成" hands
// the task SMS and the SMS reminder to the gateway and stores the task
// (tasks.h does the work; the window only collects and checks).
//
// Pages: 1 "任务设置", 2 "请设置任务执行时间", 3 "任务提醒设置", 4 "短信内容",
// 5 the recipients. A send-SMS task walks 1-2-3-4-5, a timed SMS 1-2-4-5, a
// work reminder 1-2-3. What a page of another kind holds is ignored at
// "完成" (a timed SMS has no reminders, a work reminder no text or recipients).
#include "send/tasks.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QTime>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSqlQueryModel;
class QStackedWidget;
class QTableView;
class QTimeEdit;

using TaskClock = std::function<QDateTime()>;

class Tsetcyclefom : public QDialog {
    Q_OBJECT
public:
    explicit Tsetcyclefom(QWidget *parent = nullptr, TaskClock clock = {});

    QGroupBox *GroupFrequency = nullptr; // "频率"
    QRadioButton *RadioDay = nullptr;    // "天"
    QRadioButton *RadioWeek = nullptr;   // "周"
    QRadioButton *RadioMonth = nullptr;  // "月"
    QRadioButton *RadioYear = nullptr;   // "年"
    QStackedWidget *Details = nullptr;
    QSpinBox *SpinDayStep = nullptr;     // 1..360
    QCheckBox *CheckWorkday = nullptr;   // "每个工作日", kept hidden
    QSpinBox *SpinWeekStep = nullptr;    // from 1
    QComboBox *ComboWeekday = nullptr;   // "星期一".."星期日"
    QComboBox *ComboMonthDay = nullptr;  // "1".."31"
    QComboBox *ComboYearMonth = nullptr; // "1".."12"
    QComboBox *ComboYearDay = nullptr;   // "1".."31"
    QGroupBox *GroupTime = nullptr;      // "任务时间"
    QTimeEdit *TimeEdit = nullptr;
    QGroupBox *GroupRange = nullptr;     // "任务有效期"
    QDateEdit *DateStart = nullptr;
    QDateEdit *DateEnd = nullptr;
    QPushButton *ButtonOk = nullptr;     // "确定"
    QPushButton *ButtonCancel = nullptr; // "取消"

    // -1 open without a choice, 1 after "确定", 0 after "取消".
    int CycleChoice = -1;
    void setViewOnly(bool viewOnly);

    // The window's choice as task columns, and back.
    TaskSchedule schedule() const;
    void showSchedule(const TaskSchedule &schedule);

    // "确定": checks and closes with the choice; false (window stays) on a failed check.
    bool ButtonOkClick();
    void ButtonCancelClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    TaskClock m_clock;
};

class Tsettaskfom : public QDialog {
    Q_OBJECT
public:
    explicit Tsettaskfom(QWidget *parent = nullptr, TaskClock clock = {});
    ~Tsettaskfom() override;

    // ---- state ----
    int Page = 1;
    int EditedSchedulerID = -1;
    QDate PresetDate;  // handed in by the schedule panel; invalid = none
    QTime PresetTime;
    bool ViewOnly = false;
    bool Saved = false;
    int FixedLineCount = 0;
    int MessageCount = 0;
    // The cycle parameters (SetCycleParams); Cycle 0 while none is set.
    TaskSchedule CycleParams;
    // The task as "完成" stored it (its id once saved).
    TaskRecord LastSaved;

    // ---- controls ----
    QStackedWidget *Pages = nullptr;
    // page 1 "任务设置"
    QRadioButton *RadioTimedSms = nullptr;    // "定时短信"
    QRadioButton *RadioSendSms = nullptr;     // "发送短信"
    QRadioButton *RadioWorkReminder = nullptr; // "工作提醒"
    QLineEdit *EditName = nullptr;            // "任务名称"
    QPlainTextEdit *MemoDescription = nullptr; // "任务描述"
    // page 2 "请设置任务执行时间"
    QRadioButton *RadioOnce = nullptr;        // "单次执行"
    QDateEdit *DatePicker = nullptr;
    QTimeEdit *TimePicker = nullptr;
    QRadioButton *RadioCycle = nullptr;       // "周期执行"
    QPushButton *ButtonCycle = nullptr;       // "周期执行设定..."
    QLabel *LabelCycle = nullptr;             // the chosen cycle in words
    // page 3 "任务提醒设置"
    QCheckBox *CheckDesktop = nullptr;        // "界面提醒"
    QComboBox *ComboDesktopLead = nullptr;
    QCheckBox *CheckSms = nullptr;            // "短信提醒"
    QComboBox *ComboSmsLead = nullptr;
    QPlainTextEdit *MemoReminderNumbers = nullptr;
    // page 4 "短信内容"
    QPlainTextEdit *MemoContent = nullptr;
    QLabel *LabelCounter = nullptr;
    // page 5: the recipients
    QPushButton *ButtonAddNumber = nullptr;    // "添加新号码(&A)"
    QPushButton *ButtonAddRecipient = nullptr; // "增加接收人(&C)"
    QPushButton *ButtonDelete = nullptr;       // "清除(&D)"
    QPushButton *ButtonDeleteAll = nullptr;    // "清除全部(&D)"
    QTableView *GridRecipients = nullptr;      // "手机号列表", "联系人"
    QLabel *LabelRecipients = nullptr;         // "号码列表共0条记录 "
    QLabel *LabelWarning = nullptr;            // "任务选择后将提交至服务器,请谨慎操作！"
    // buttons
    QPushButton *ButtonPrev = nullptr;   // "上一步"
    QPushButton *ButtonNext = nullptr;   // "下一步"
    QPushButton *ButtonFinish = nullptr; // "完成"
    QPushButton *ButtonCancel = nullptr; // "取消"

    Tsetcyclefom *setcyclefom = nullptr;

    // ---- operations ----
    // Fills the pages from a stored task (false after "读取失败!").
    bool LoadTask(int schedulerId);
    // The kind chosen on page 1 (TaskKind).
    int TaskType() const;
    // The task as the pages describe it (pages of other kinds ignored).
    TaskRecord BuildTask() const;
    // The pages the kind walks through, in order.
    QList<int> PageOrder() const;
    void ShowPage(int page);
    // "下一步": checks the page; false (stays) on a failed check.
    bool ButtonNextClick();
    void ButtonPrevClick();
    // "完成": submits and saves; false when it stopped on a check or a refusal.
    bool ButtonFinishClick();
    // "周期执行设定...": the cycle window, modally.
    void ButtonCycleClick();
    void SetCycleParams();
    void RevertCycleForm();

    void ButtonAddRecipientClick();
    void ButtonAddNumberClick();
    void ButtonDeleteClick();
    void ButtonDeleteAllClick();
    // Re-reads the recipient grid and shows the counts.
    void ShowRecipientCount();
    void RefreshCounter();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    Tsetcyclefom *cycleWindow();
    void updateButtons();
    void applyViewOnly();
    void reminderNumbersChanged();
    TaskClock m_clock;
    QSqlQueryModel *m_recipients = nullptr;
    bool m_shown = false;
    bool m_cutting = false;
};

// The wizard in use.
extern QPointer<Tsettaskfom> settaskfom;

// Opens the wizard modally (a new task for schedulerId <= 0), frees it and
// returns its Saved flag; *savedId gets the stored task's id (-1 when none).
// While a sender holds the staging table the wizard does not open: the box
// "请先关闭之前打开的窗口" says so and false comes back.
bool RunTaskWizard(QWidget *parent, int schedulerId, bool viewOnly, const QDate &presetDate = QDate(),
                   const QTime &presetTime = QTime(), int *savedId = nullptr);

// The cycle in words for the wizard's page 2 ("每2周的星期一 09:00, 2025-01-01 至 2025-12-31").
QString DescribeTaskSchedule(const TaskSchedule &schedule);
