#pragma once
// The draw's dialogs: prize levels ("抽奖设定"), rules ("抽奖规则"), red list
// ("红名单设置"), the caption font and its colour ("抽奖字幕设置"), the result viewer ("浏览抽奖结果", also a round's pop-up),
// the supplementary draw ("补充抽奖"), and the participant dialogs: number
// list editor ("信息筛选"), received-SMS participants ("获取客户端数据") and
// blacklist ("黑名单设置"). Each writes the draw's files through drawfiles.h.
#include <QDateTime>
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFontDialog;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QWidget;

// Prize levels and the SMS and masking switches.
class Tsetarardform : public QDialog {
    Q_OBJECT
public:
    explicit Tsetarardform(QWidget *parent = nullptr);
    void FormShow();
    void Button1Click(); // 确定
    void Button3Click(); // 清空

private:
    QList<QLineEdit *> m_bursary, m_awardname;
    QList<QPlainTextEdit *> m_sms;
    QCheckBox *CheckBox1 = nullptr; // 不发送短信
    QCheckBox *CheckBox2 = nullptr; // 不显示XXXX
};

// Winners per level and per round.
class Tcrampruleform : public QDialog {
    Q_OBJECT
public:
    explicit Tcrampruleform(QWidget *parent = nullptr);
    ~Tcrampruleform() override;
    void FormShow();
    void Button1Click();
    QString RoundsLabel(int level) const;
    QString Summary() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateRounds(int level);
    QList<QLineEdit *> m_totals, m_perRounds;
    QList<QLabel *> m_rounds;
    QLabel *m_participants = nullptr;
    QLabel *m_winners = nullptr;
};

// Numbers that must win a given level.
class Tredawardperform : public QDialog {
    Q_OBJECT
public:
    explicit Tredawardperform(QWidget *parent = nullptr);
    void FormShow();
    bool judgemobile();
    void Button3Click(); // 添加
    void Button1Click(); // 确定
    QPlainTextEdit *List() const { return Memo1; }

private:
    void addPending();
    QPlainTextEdit *Memo1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QStringList m_participants;
};

// The result viewer; with showPanel false, a round's pop-up.
class TfrmBrow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmBrow(bool showPanel, QWidget *parent = nullptr);
    void setLines(const QStringList &lines);
    QString text() const;

private:
    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
};

// The size of a supplementary round.
class DrawEngine;
class Trewnewawardfrom : public QDialog {
    Q_OBJECT
public:
    Trewnewawardfrom(DrawEngine &engine, QWidget *parent = nullptr);
    void Button1Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DrawEngine &m_engine;
    QLineEdit *Edit1 = nullptr;
};

// The participant list editor.
class Tgetinfoform : public QDialog {
    Q_OBJECT
public:
    explicit Tgetinfoform(QWidget *parent = nullptr);
    void FormShow();
    void Button1Click(); // 导入文本
    void Button2Click(); // 过滤数据
    void Button3Click(); // 保存
    void Button4Click(); // 清空数据
    QPlainTextEdit *List() const { return Memo1; }
    QString CountText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Label2 = nullptr;
};

// Senders of received SMS in a time window.
class TgetClientinfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TgetClientinfoForm(QWidget *parent = nullptr);
    // Appends the senders to mobile.txt; true when the dialog may close.
    bool Button1Click();
    void setWindow(const QDateTime &from, const QDateTime &to);

private:
    QDateEdit *m_fromDate = nullptr;
    QTimeEdit *m_fromTime = nullptr;
    QDateEdit *m_toDate = nullptr;
    QTimeEdit *m_toTime = nullptr;
};

// The blacklist.
class TBlackpersonform : public QDialog {
    Q_OBJECT
public:
    explicit TBlackpersonform(QWidget *parent = nullptr);
    void FormShow();
    void Button3Click(); // 添加
    void Button1Click(); // 确定
    QPlainTextEdit *List() const { return Memo1; }

private:
    QPlainTextEdit *Memo1 = nullptr;
    QLineEdit *Edit1 = nullptr;
};

// The caption font ("抽奖字幕设置"): Qt's font choice with the caption's colour
// below it (a font of the draw carries its colour): the sixteen basic colours
// by name, the stored colour when it is another one, and "其他颜色..." for any.
class TCaptionFontDialog : public QDialog {
    Q_OBJECT
public:
    TCaptionFontDialog(const QFont &font, const QColor &color, QWidget *parent = nullptr);
    QFont selectedFont() const;
    QColor selectedColor() const;
    void OtherColorClick(); // 其他颜色...

private:
    void selectColor(const QColor &color);
    // The sample text of the font list in the chosen colour.
    void showColorInSample();
    QFontDialog *FontDialog1 = nullptr;
    QComboBox *ColorBox = nullptr;
};
