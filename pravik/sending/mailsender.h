#pragma once
// The e-mail and voice sender: one window, two roles chosen by VoiceMode
// before it is shown. "群发邮件" sends one mail (subject, plain or HTML body,
// at most one attachment, reply address, priority) to the addresses of
// tempMobileAll (SENDMAIL1; SENDMAIL2 body and SENDMAIL3 attachment blocks;
// SENDMAIL4 batches). "语音群发" sends a short text or one WAV file (chosen
// or recorded in the recorder) to mobile numbers (SENDYUYIN1, SENDYUYIN2
// blocks, SENDYUYIN3 batches) once the user agreed to the letter.
#include "sending/mediasender.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// Limits of the two roles.
constexpr qint64 MailAttachmentLimit = 2097152;
constexpr qint64 VoiceFileLimit = 512000;
constexpr int VoiceTextBytes = 200;

class TSendMail : public TMediaSenderForm {
    Q_OBJECT
public:
    // voiceMode: 1 the voice role, 0 the e-mail role (fixed for the window's life).
    explicit TSendMail(QWidget *parent = nullptr, int voiceMode = 0);
    ~TSendMail() override;

    const int VoiceMode;
    QStringList AttachmentPaths;

    QLabel *Label7 = nullptr;       // the charge
    QLineEdit *Edit1 = nullptr;     // subject (title)
    QLabel *Label5 = nullptr;       // "附件：" / "语音："
    QListWidget *ListView1 = nullptr;
    QPushButton *Button3 = nullptr; // "添加(&A)..."
    QLabel *Label3 = nullptr;       // "内容：" / "文本："
    QPlainTextEdit *Memo1 = nullptr;
    QLabel *Label8 = nullptr;       // "(200字节)" (voice)
    QLabel *LabelContent = nullptr; // "格式：" / the voice note
    QComboBox *ComboBoxMailtype = nullptr;
    QLabel *LabelPriority = nullptr;
    QComboBox *ComboBoxPriority = nullptr;
    QLabel *Label4 = nullptr;       // "回复地址："
    QLineEdit *EditMail = nullptr;
    QCheckBox *CheckBox1 = nullptr; // "我同意语音短信信息安全责任书"
    QPushButton *Button7 = nullptr; // "查看(&S)..."
    QPushButton *BtStart = nullptr; // "录制(&R)..."
    QPushButton *Button2 = nullptr; // "浏览返回报告(&B)..."
    QPushButton *Button5 = nullptr; // "余额查询(&M)"

    void ShowRecipientCount() override;
    static qint64 MailCost(qint64 n);
    // The full path of the first attachment, empty when there is none.
    QString GetFirstAttachment() const;

    // Takes the attachment (e-mail) or WAV file (voice) after the role's checks.
    bool ChooseFile(const QString &path);
    // The recorder, then its file.
    void BtStartClick();
    void EditMailExit();

    void SendNow(const QString &time) override;
    bool ButtonSaveClick() override;

protected:
    void fillRecordSender() override;
    bool TimedSendReady() override;
    QStringList TypedTexts() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setAttachment(const QString &path);
};

extern QPointer<TSendMail> SendMail;
