#pragma once
// The compose window "发送短信": one SMS text, written in the signed box
// (every part followed by the signature block "[" + signature + "]") or in
// the unsigned box, sent to the rows of tempMobileAll.
//
// The window keeps the text as it will be sent: each change of the signed box
// removes the old blocks and part marks, cuts the content into parts and
// writes them back with a block after each part. The counter, the checks
// before a send and the hand-over to the send entry (sendentry.h) live here;
// sending and recording are the engine's and the record writer's.
//
// The pieces of the text arithmetic are free functions below, so that they
// can be checked without a window.
#include "data/pagedquery.h"
#include "sending/recipientgrid.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// ---- Text arithmetic ----------------------------------------------------------

// Characters a text box of the window may hold.
constexpr int ComposeBoxLimit = 500;

// True when every character of text is single-byte (ASCII).
bool IsSingleByteOnly(const QString &text);
// text without any part mark "(i/n)": i and n are whole numbers from 1
// without leading zero, of one to three digits, so "(10/12)" goes as "(1/3)" does.
QString RemoveComposePartMarks(const QString &text);
// text without any block "[" + signature + "]".
QString RemoveSignatureBlocks(const QString &text, const QString &signature);

// What the signed box shows for a content and what the counter reads from it.
struct ComposeLayout {
    QString text;        // parts, each with its mark (when marks) and block
    QString content;     // the content that went in (cut to fit the box)
    int capacity = 0;    // 140 for a single-byte text, else SmsLength
    int partSize = 0;    // content characters per part (< 1: no room)
    int typed = 0;       // characters of text
    int parts = 0;       // ordinary parts: typed / capacity rounded up
    int fixedLineParts = 0; // parts for numbers that start with "0"
};
// Lays out a content (blocks and marks already removed) with the signature.
ComposeLayout LayoutSignedText(const QString &content, const QString &signature, bool marks);
// The counts of the unsigned box.
ComposeLayout LayoutUnsignedText(const QString &text);
// Messages of a send: ordinary recipients times ordinary parts plus
// fixed-line recipients times fixed-line parts.
int ComposeMessageTotal(int recipients, int fixedLineRecipients, int parts, int fixedLineParts);
// The counter line.
QString ComposeCounterText(int typed, int parts, int fixedLineParts, int messageTotal, double coefficient);

// The valid minutes of a survey SMS: a whole number from 5 to 10000.
bool IsValidSurveyMinutes(const QString &text);

// An entry of the recipient list that is a number: ASCII digits only that
// fit a 64-bit integer.
bool IsStagedNumberValid(const QString &phone);
// Joined list of values cut to 255 bytes (GBK), as the records keep it:
// when the next entry would bring the text to 256 bytes the text is cut to
// 252 bytes and "..." follows. Cuts never split a double-byte character.
QString JoinCut255(const QStringList &values);

// ---- The window -----------------------------------------------------------------

class TSendSMSForm : public QDialog {
    Q_OBJECT
public:
    // sourceSmsId: the stored record the text comes from, -1 for none.
    explicit TSendSMSForm(QWidget *parent = nullptr, int sourceSmsId = -1);
    ~TSendSMSForm() override;

    // ---- set by the opener ----
    int SmsKind = 0;        // 0 ordinary, 1 survey SMS
    int ComposeMode = 0;    // 1 compose only; 2 confirmed, 3 cancelled
    bool FromDrafts = false;
    int SourceSmsId = -1;
    int SourcePhoneId = -1;
    bool SkipNumberCheck = false;

    // ---- read by the engine, the record writer and the openers ----
    int FixedLineCount = 0;
    int OtherCarrierCount = 0;
    int RecipientTotal = 0;
    int FixedLineParts = 0;
    int OrdinaryParts = 0;
    int MessageTotal = 0;
    bool SaveCancelled = false;
    bool Updating = false;
    QString LastSignature;
    QString LastPrompt;     // the reply prompt the text carries now

    // ---- channel ----
    double ChannelCoefficient = 1.0;
    QString ChannelCoefficientText;
    bool ChannelReady = false;
    bool ChannelTestRunning = false;

    // ---- controls ----
    QLabel *Label1 = nullptr;           // service line
    QLabel *Label10 = nullptr;          // operator notice
    QLabel *Label11 = nullptr;          // the account's own signature note
    QRadioButton *RadioButton1 = nullptr; // "签名短信："
    QRadioButton *RadioButton2 = nullptr; // "不签名短信："
    QPlainTextEdit *Memo1 = nullptr;      // signed text
    QPlainTextEdit *MemoNoSign = nullptr; // unsigned text
    QLineEdit *Edit1 = nullptr;           // signature
    QPushButton *ButtonEdit = nullptr;    // "修改(&E)" / "确定(&O)"
    QLabel *Label2 = nullptr;             // counter
    QCheckBox *CheckBox2 = nullptr;       // "长短信" (never shown)
    QComboBox *ComboBox1 = nullptr;       // field placeholders (compose mode)
    QGroupBox *Panel8 = nullptr;          // survey panel "发送短信调查"
    QLineEdit *Edit2 = nullptr;           // valid minutes, between "有效时间： 从发送时间开始到" and "(5-10000)分钟后结束"
    QCheckBox *CheckBox1 = nullptr;       // reply prompt switch
    QLineEdit *Edit3 = nullptr;           // reply prompt
    QGroupBox *GroupBoxList = nullptr;    // "号码列表 共n条记录"
    TRecipientGrid *DBGrid1 = nullptr;    // tempMobileAll
    PagedTableModel *ListModel = nullptr; // the grid's rows
    QWidget *PanelChannel = nullptr;
    QRadioButton *RadioButtonNormal = nullptr; // "普通通道"
    QRadioButton *RadioButtonHigh = nullptr;   // "高端通道"
    QLabel *LabelChannel = nullptr;            // "(每条扣x条)"
    QPushButton *Button8 = nullptr;       // "立即发送(&N)"
    QPushButton *ButtonTest = nullptr;    // "通道测试(&R)"
    QPushButton *ButtonTimed = nullptr;   // "定时发送(&T)"
    QPushButton *ButtonDraft = nullptr;   // "保存到草稿箱(&S)"
    QPushButton *ButtonAddNumber = nullptr; // "添加新号码(&A)"
    QPushButton *ButtonAddRecipient = nullptr; // "增加接收人(&D)"
    QPushButton *ButtonDelete = nullptr;  // "删除(&D)"
    QPushButton *ButtonPhrases = nullptr; // "调用短语库(&L)"
    QPushButton *ButtonFilePhrase = nullptr; // "加入短语库(&I)"
    QPushButton *ButtonBalance = nullptr; // "余额查询(&M)"
    QPushButton *ButtonFestival = nullptr; // "节日祝福语(&F)"
    QAction *ActionSaveContact = nullptr;  // "保存为联系人(&S)..."
    QAction *ActionFilterAll = nullptr;    // mode 1
    QAction *ActionFilterMobile = nullptr; // mode 2
    QAction *ActionFilterFixed = nullptr;  // mode 3

    // ---- the routines other windows call ----
    // Recipient count, list caption and counter.
    void SetStatus();
    // The text to send, without signature blocks.
    QString GetContent() const;
    static QString RemovePartMarks(const QString &text) { return RemoveComposePartMarks(text); }
    // Numbers / names of the list joined and cut (JoinCut255).
    QString GetPhone255() const;
    QString GetName255() const;
    void CountRecipientKinds();
    // 1 mobile and fixed line, 2 mobile, 3 fixed line, 4 numbers only.
    // Returns the rows removed, -1 when the database failed.
    int FilterNumbers(int mode);

    // ---- handlers ----
    void Memo1Change();
    void MemoNoSignChange();
    void Edit1Change();
    // Leaving the signature box empty refills it with the brand's short name.
    void Edit1Exit();
    void ButtonEditClick();
    void RadioButton1Click();
    void RadioButton2Click();
    // "立即发送(&N)"; true when the send entry ran and reported success.
    bool Button8Click();
    bool ButtonTestClick();
    bool ButtonTimedClick();
    // True when the draft was stored and the window closes.
    bool ButtonDraftClick();
    void ButtonAddNumberClick();
    void ButtonAddRecipientClick();
    // Deletes the selected rows (the current one when none); asks first.
    void ButtonDeleteClick();
    void ButtonPhrasesClick();
    void ButtonFilePhraseClick();
    void ButtonFestivalClick();
    // Opens the contact editor for the current row of the list.
    void ButtonSaveContactClick();
    // Survey reply prompt: the switch and the prompt box.
    void CheckBox1Click();
    void Edit3Change();
    // Leaving the valid-minutes box; false after the message (the focus
    // goes back to the box).
    bool Edit2Exit();
    // The merge fields of ComboBox1 (the contact columns of grid view 66).
    void FillFieldList();
    // Inserts "<%" + the field's name + "%>" at the caret of the chosen box.
    void ComboBox1Select(int index);
    // The channel choice; normal true for "普通通道".
    void ChannelClicked(bool normal);
    // Sends the channel choice to the gateway; true when it was taken and
    // the coefficient read back.
    bool SetChannel();
    // Checks "普通通道" without contacting the gateway.
    void SelectNormalChannelSilently();
    // The channel query at creation.
    void QueryChannel();


    // The first show puts up the controls of the window's mode first.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *chosenBox() const;
    // Keeps the shown buttons in one row, or in two where the window would
    // be wider than the screen with one, else lets them wrap as it narrows.
    void KeepButtonRows();
    // The controls of the mode its opener chose (survey, template or plain).
    void ShowMode();
    // content with the reply prompt put on or taken off (survey SMS only).
    QString applyReplyPrompt(QString content) const;
    // Backspace in the signed box: moves the caret in front of the blocks
    // and part marks it stands behind or inside.
    void skipBlocksBeforeCaret();
    // The list, its counts and its caption anew.
    void showRecipients();
    // The list settled (SettleStagedAfterStop), then checks 2 to 5 of send
    // now; false after the message.
    bool checkBeforeSend(int *recipients);
    bool startSend(int recipients);
    void fillRecordSender();
    void refreshList();
    // The width of the number column: a fixed-line number fits.
    int NumberColumnWidth() const;
    void refreshCounter();
    void updateDraftsCaption();
    void setChannelLabel();
    bool channelRequest(const QString &word, const QStringList &fields, QString *reply);
    bool readChannelCoefficient(QString *text);
    QString m_lastAcceptedSigned;
    bool m_editingSignature = false;
    bool m_shown = false;
    bool m_modeShown = false;
    class TFlowLayout *m_buttonRow = nullptr; // the buttons under the text
    bool m_checkingMinutes = false;
};

// The compose window while it is open.
extern QPointer<TSendSMSForm> SendSMSForm;

// Fills the openers other modules call to reach the compose window.
