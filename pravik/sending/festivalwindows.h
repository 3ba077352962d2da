#pragma once
// The festival windows: "节假日" (TSunFom) keeps the festival table and its
// greetings, switches the on-screen reminder and hands a greeting to the SMS
// sender; "节日" (TMainSun_f) shows the coming festivals and birthdays at
// start; "生日提醒" (TFormUnitMessDate) asks the contact window for a yearly
// reminder's text, date, time and years.
#include <QDate>
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSqlTableModel;
class QTableView;
class QTableWidget;
class QTimeEdit;
class TSendSMSForm;

class TSunFom : public QDialog {
    Q_OBJECT
public:
    // sender: the open SMS sender that "选择" fills, or null (then "选择" is hidden).
    explicit TSunFom(QWidget *parent = nullptr, TSendSMSForm *sender = nullptr);

    QRadioButton *RadioButton1 = nullptr; // "公历"
    QRadioButton *RadioButton2 = nullptr; // "农历"
    QRadioButton *RadioButton3 = nullptr; // "自定义"
    QTableView *DBGrid1 = nullptr;
    QPushButton *Button1 = nullptr;       // "添加新节日"
    QPushButton *Button2 = nullptr;       // "删除"
    QPushButton *Button3 = nullptr;       // "选择"
    QCheckBox *CheckBox1 = nullptr;       // "是否设置界面提醒"
    QComboBox *ComboBox1 = nullptr;       // "1天" ... "30天"
    QSqlTableModel *Festival = nullptr;   // the table, changes held until the window closes

    void FormShow();
    // Shows the festivals of one type (0 Gregorian, 1 lunar, 3 the user's).
    void ShowType(int type);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void SortBy(int column);
    // Writes the held changes; added rows without a name are dropped first.
    bool PostEdits();
    // Drops the added rows that have no name, but the row keep.
    void DropUnnamedRows(int keep = -1);
    int CurrentType() const { return m_type; }

    void done(int result) override;

private:
    TSendSMSForm *m_sender = nullptr;
    int m_type = 0;
    int m_sortColumn = -1;
    bool m_descending = false;
    bool m_loading = false;
};

// The start-up window "节日": the coming festivals and birthdays, above the
// main window, and on the screen also while the main window is in the tray.
class TMainSun_f : public QDialog {
    Q_OBJECT
public:
    // today: the first day listed.
    explicit TMainSun_f(QWidget *mainWindow = nullptr, const QDate &today = QDate::currentDate());

    QRadioButton *RadioButton1 = nullptr; // "节日"
    QRadioButton *RadioButton2 = nullptr; // "生日"
    QTableWidget *ListView1 = nullptr;    // festivals
    QTableWidget *ListView2 = nullptr;    // birthdays
    QMenu *PopupMenu1 = nullptr;          // of the birthday list

    // Something to show (festival or birthday rows).
    bool HasRows() const;
    // Shows the window at the main window's bottom right, fading in over a second.
    void ShowAnimated();
    // "发送短信(&S)" and "设置生日短信内容(&C)" of the birthday list.
    void SendBirthdaySms();
    void SetBirthdayContent();

private:
    QWidget *m_main = nullptr;
};

// Creates the start-up window when it has something to show and shows it;
// otherwise frees it at once. Returns the window shown, or null.
TMainSun_f *ShowFestivalReminder(QWidget *mainWindow);

class TFormUnitMessDate : public QDialog {
    Q_OBJECT
public:
    explicit TFormUnitMessDate(QWidget *parent = nullptr);

    QLineEdit *Edit1 = nullptr;          // "发送内容："
    QLabel *Label5 = nullptr;            // the counter
    QDateEdit *DateTimePicker1 = nullptr; // the date
    QTimeEdit *cxTimeEdit1 = nullptr;    // "发送时间："
    QComboBox *ComboBox1 = nullptr;      // "发送年限：" "1年" .. "10年"
    QPushButton *Button1 = nullptr;      // "确定"
    QPushButton *Button2 = nullptr;      // "取消"
    bool Ok = false;

    void Button1Click();
};
