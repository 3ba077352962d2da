#pragma once
// The system settings window "系统设置": the user settings of the main program
// in tParamSet (memo "SysSet") and the account's gateway services (automatic
// reply, forwarding, upstream reply content).
//
// "确定" stores the local settings in one transaction (all or none), re-arms
// the auto-receive timer, then asks the gateway for each service whose switch
// changed (or whose text changed while it stays on). A service's keys are
// stored only after the gateway accepted it; a service the gateway did not
// accept keeps its stored state, is named in a message, and the window stays
// open so that "确定" can ask again.
#include <QDialog>
#include <QSpinBox>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// A number edit with its up-down arrows in one control. The arrows stay
// within [stepMinimum, maximum]; digits may also be typed: a number above the
// maximum becomes the maximum when the field is left, a smaller one (down to
// 0) stays as typed for the window's own check, and an empty field becomes 0.
class TUpDownEdit : public QSpinBox {
    Q_OBJECT
public:
    TUpDownEdit(int stepMinimum, int maximum, QWidget *parent = nullptr);
    // The number as typed ("" while the field is empty).
    QString text() const { return cleanText(); }
    // Shows a stored number; a text that is no number shows 0.
    void setText(const QString &text);
    void stepBy(int steps) override;

protected:
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    StepEnabled stepEnabled() const override;

private:
    int m_stepMinimum;
};

// Stops timer and, when AutoReceive is "1" and AutoReceiveMIn holds a number,
// starts it with that many minutes (1 to 1000) in milliseconds.
void ArmAutoReceiveTimer(QTimer *timer);

class TFormSysSet : public QDialog {
    Q_OBJECT
public:
    explicit TFormSysSet(QWidget *parent = nullptr);

    QCheckBox *CheckAutoReceive = nullptr;   // AutoReceive
    TUpDownEdit *Edit1 = nullptr;            // AutoReceiveMIn, with its up-down (2 to 1000)
    QCheckBox *CheckPlayMedia = nullptr;     // bPlayMedia
    QLineEdit *EditFileName = nullptr;       // sPlayMediaFile
    QCheckBox *CheckNoAutoBakup = nullptr;   // bNoAutoBakup
    QCheckBox *CheckBirthday = nullptr;      // bBirthday
    TUpDownEdit *EditDay = nullptr;          // sBirthday, with its up-down (1 to 30)
    QCheckBox *CheckAutoReply = nullptr;     // AutoReply
    QLineEdit *edit2 = nullptr;              // AutoReplyContent
    QLabel *LabelReplyCounter = nullptr;
    QCheckBox *CheckApplyTransmit = nullptr; // ApplyTransmit
    QPlainTextEdit *Edit3 = nullptr;         // ApplyTransmitMobile
    QLineEdit *EditSplashText = nullptr;     // SplashText
    QCheckBox *CheckLongSMS = nullptr;       // LongSMS
    QCheckBox *CheckAutoSETMO = nullptr;     // AutoSETMO
    QPlainTextEdit *Memo1 = nullptr;         // AutoSETMOContent
    QLabel *LabelMOCounter = nullptr;
    QPushButton *Button1 = nullptr; // 确定
    QPushButton *Button2 = nullptr; // 取消
    QPushButton *Button3 = nullptr; // ...
    QPushButton *Button4 = nullptr; // 其他设置...

    void FormCreate();
    // True when everything was stored and accepted (the window then closes).
    bool Button1Click();
    // "...": the sound file chosen in an open dialog (run through ExecModal).
    void Button3Click();
    void Button4Click();

    // The service states as stored (at opening, then after each acceptance).
    bool InitialTransmit = false;
    bool InitialReply = false;
    bool InitialSETMO = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_initialNumbers, m_initialReplyText, m_initialMOText;
};
