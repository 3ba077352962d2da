#pragma once
// The About box "关于", filled from the installation's branding file OEM.ini,
// and the fee statistics window "Form14" (a layout without a query behind it).
#include <QDialog>

class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    static constexpr int DesignWidth = 298;
    static constexpr int DesignHeight = 213;

    QFrame *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr;  // the still picture of the program
    QLabel *ProductName = nullptr;
    QLabel *VersionCaption = nullptr; // "版本"
    QLabel *Version = nullptr;
    QLabel *Copyright = nullptr;
    QLabel *Comments = nullptr;
    QLabel *Label2 = nullptr;       // third line
    QLabel *Label3 = nullptr;       // fourth line
    QLabel *Label4 = nullptr;       // fifth line
    QLabel *WebLink = nullptr;      // About/WEB, hidden until set
    QPushButton *OKButton = nullptr; // "确定"

    // Reads OEM.ini into the labels, the link and the picture.
    void FormCreate();
    // Opens an http(s) address of the link; anything else is not opened.
    static bool OpenWebAddress(const QString &address);
};

class TForm14 : public QDialog {
    Q_OBJECT
public:
    explicit TForm14(QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;   // "费用总计"
    QPlainTextEdit *Memo1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;   // "按时段统计"
    QDateEdit *DateTimePicker1 = nullptr; // "起始时间"
    QDateEdit *DateTimePicker2 = nullptr; // "结束时间"
    QPushButton *Button1 = nullptr;   // "查询"
    QPlainTextEdit *Memo2 = nullptr;
    QPushButton *Button2 = nullptr;   // "关闭"
};
