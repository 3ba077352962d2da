/*
 * Runs one window in two roles chosen at construction: bulk email with subject, body, one
 * attachment, format, priority and a reply address, or voice broadcast, where a subject goes with
 * either typed text of at most VoiceTextBytes GBK bytes or a WAV file, never both. The recipient
 * list, send row, record and draft plumbing come from TMediaSenderForm; this class builds the
 * role's controls, vets files in ChooseFile, and in SendNow validates the input and turns it into
 * a TMediaSendJob of announce fields and uploads for RunSend. Attachment items carry an index into
 * AttachmentPaths, which only grows. The reply address is read from tParamSet at construction and
 * written back when its box loses focus.
 */
#include "sending/mailsender.h"

#include "appfiles.h"
#include "data/datamodule.h"
#include "gbk.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "gateway/serviceguards.h"
#include "send/taskrecurrence.h"
#include "sending/voicerecorder.h"
#include "widgets/modalwindows.h"
#include "widgets/typedwork.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

// Set to the newest TSendMail in its constructor; as a QPointer it turns null once that window is
// destroyed.
QPointer<TSendMail> SendMail;

namespace {

using MsgBox::Tip;

// The reply address's place among the window's typed texts.
constexpr int ReplyAddressText = 3;

} // namespace

// Any nonzero voiceMode is stored as 1, and every role check below compares against 1.
TSendMail::TSendMail(QWidget *parent, int voiceMode)
    : TMediaSenderForm(parent, TSenderKind::Mail, voiceMode ? 81000 : 71000), VoiceMode(voiceMode ? 1 : 0)
{
    setObjectName(QStringLiteral("SendMail"));
    SendMail = this;
    const bool voice = VoiceMode == 1;
    setWindowTitle(voice ? QStringLiteral("语音群发") : QStringLiteral("群发邮件"));
    EmptyDeleteText = voice ? QStringLiteral("没有要删除的号码!") : QStringLiteral("没有要删除的邮件地址!");

    QHBoxLayout *top = voice ? buildTopRow(QStringLiteral("添加新号码(&A)"), TypedInKind::Voice,
                                           QStringLiteral("增加接收人(&D)"), QStringLiteral("ContactMobil1"))
                             : buildTopRow(QStringLiteral("添加新邮件地址"), TypedInKind::Email,
                                           QStringLiteral("选择邮件地址"), QStringLiteral("Email"));

    QWidget *list = buildRecipientPanel(voice ? QStringLiteral("手机号列表") : QStringLiteral("邮件地址"), false);

    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setWordWrap(true);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label5 = new QLabel(voice ? QStringLiteral("语音：") : QStringLiteral("附件："), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    ListView1 = new QListWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setMaximumHeight(48);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *o1 = new QAction(QStringLiteral("打开(&O)"), ListView1);
    o1->setObjectName(QStringLiteral("O1"));
    auto *d2 = new QAction(QStringLiteral("添加(&A)..."), ListView1);
    d2->setObjectName(QStringLiteral("D2"));
    auto *menuItem1 = new QAction(QStringLiteral("删除(&D)"), ListView1);
    menuItem1->setObjectName(QStringLiteral("MenuItem1"));
    ListView1->addActions({o1, d2, menuItem1});
    ListView1->installEventFilter(this);
    Button3 = SenderButton(this, QStringLiteral("Button3"), QStringLiteral("添加(&A)..."));
    Label3 = new QLabel(voice ? QStringLiteral("文本：") : QStringLiteral("内容："), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->installEventFilter(this);
    Label8 = new QLabel(QStringLiteral("(200字节)"), this);
    Label8->setObjectName(QStringLiteral("Label8"));
    LabelContent = new QLabel(voice ? QStringLiteral("注意：只能选择语音或文本进行发送") : QStringLiteral("格式："), this);
    LabelContent->setObjectName(QStringLiteral("LabelContent"));
    ComboBoxMailtype = new QComboBox(this);
    ComboBoxMailtype->setObjectName(QStringLiteral("ComboBoxMailtype"));
    ComboBoxMailtype->addItems({QStringLiteral("纯文本"), QStringLiteral("HTML")});
    LabelPriority = new QLabel(QStringLiteral("重要性："), this);
    LabelPriority->setObjectName(QStringLiteral("LabelPriority"));
    ComboBoxPriority = new QComboBox(this);
    ComboBoxPriority->setObjectName(QStringLiteral("ComboBoxPriority"));
    ComboBoxPriority->addItems({QStringLiteral("普通"), QStringLiteral("重要")});
    Label4 = new QLabel(QStringLiteral("回复地址："), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    EditMail = new QLineEdit(this);
    EditMail->setObjectName(QStringLiteral("EditMail"));
    EditMail->setMaxLength(256);
    EditMail->installEventFilter(this);
    // Starts from the saved SysSet parameter, the same row EditMailExit rewrites.
    EditMail->setText(QueryString(QStringLiteral("select value from tParamSet where name='SendMail' and memo='SysSet' limit 1")));
    CheckBox1 = new QCheckBox(QStringLiteral("我同意语音短信信息安全责任书"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Button7 = SenderButton(this, QStringLiteral("Button7"), QStringLiteral("查看(&S)..."));
    BtStart = SenderButton(this, QStringLiteral("BtStart"), QStringLiteral("录制(&R)..."));
    Button2 = ReportButton(voice ? QStringLiteral("yyreport") : QStringLiteral("mailreport"));
    Button5 = SenderButton(this, QStringLiteral("Button5"), QStringLiteral("余额查询(&M)"));
    QHBoxLayout *bottom = buildSendRow({Button2, Button5});

    auto *grid = new QGridLayout;
    grid->addWidget(Label7, 0, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("主题："), this), 1, 0);
    grid->addWidget(Edit1, 1, 1, 1, 3);
    grid->addWidget(Label5, 2, 0);
    grid->addWidget(ListView1, 2, 1, 1, 2);
    auto *fileButtons = new QVBoxLayout;
    fileButtons->addWidget(Button3);
    fileButtons->addWidget(BtStart);
    grid->addLayout(fileButtons, 2, 3);
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(Memo1, 3, 1, 1, 3);
    grid->addWidget(Label8, 4, 1);
    grid->addWidget(LabelContent, 5, 0, 1, voice ? 4 : 1);
    grid->addWidget(ComboBoxMailtype, 5, 1);
    grid->addWidget(LabelPriority, 5, 2);
    grid->addWidget(ComboBoxPriority, 5, 3);
    grid->addWidget(Label4, 6, 0);
    grid->addWidget(EditMail, 6, 1, 1, 3);
    auto *consent = new QHBoxLayout;
    consent->addWidget(CheckBox1);
    consent->addWidget(Button7);
    consent->addStretch();
    grid->addLayout(consent, 7, 0, 1, 4);
    auto *middle = new QHBoxLayout;
    middle->addWidget(list, 1);
    middle->addLayout(grid, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);
    resize(820, 520);

    // The role's controls.
    Label8->setVisible(voice);
    ComboBoxMailtype->setVisible(!voice);
    LabelPriority->setVisible(!voice);
    ComboBoxPriority->setVisible(!voice);
    Label4->setVisible(!voice);
    EditMail->setVisible(!voice);
    CheckBox1->setVisible(voice);
    Button7->setVisible(voice);
    BtStart->setVisible(voice);
    Button8->setVisible(!voice);
    // The mail text is only a starting value; ShowRecipientCount replaces it with the charge for
    // the current recipients.
    Label7->setText(voice ? QStringLiteral("每个号码按5条短信扣费，文件大小应小于500K，录音时间大约30秒")
                          : QStringLiteral("每10封或不足10封邮件按1条短信扣费"));

    const auto choose = [this, voice] {
        // Text and a WAV file exclude each other in voice mode: typed text blocks choosing a file
        // here, as eventFilter blocks typing once a file is listed.
        if (voice && !Memo1->toPlainText().isEmpty()) {
            MsgBox::Show(QStringLiteral("您已输入文本，不能再选择语音"), Tip, MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          voice ? QStringLiteral("文件 (*.wav) (*.wav)")
                                                                : QStringLiteral("文件 (*.*) (*)"));
        // A cancelled dialog returns an empty path and nothing changes.
        if (!path.isEmpty())
            ChooseFile(path);
    };
    connect(Button3, &QPushButton::clicked, this, choose);
    connect(d2, &QAction::triggered, this, choose);
    // Removing items leaves AttachmentPaths as it was; the items that remain keep their indices
    // into it.
    connect(menuItem1, &QAction::triggered, this, [this] { qDeleteAll(ListView1->selectedItems()); });
    const auto open = [this] {
        for (QListWidgetItem *item : ListView1->selectedItems()) {
            // The range check skips any item whose index lies outside AttachmentPaths.
            const int index = item->data(Qt::UserRole).toInt();
            if (index >= 0 && index < AttachmentPaths.size())
                QDesktopServices::openUrl(QUrl::fromLocalFile(AttachmentPaths.at(index)));
        }
    };
    connect(o1, &QAction::triggered, this, open);
    connect(ListView1, &QListWidget::itemDoubleClicked, this, open);
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this, o1, menuItem1] {
        const bool any = !ListView1->selectedItems().isEmpty();
        o1->setEnabled(any);
        menuItem1->setEnabled(any);
    });
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (VoiceMode != 1)
            return;
        const QString text = Memo1->toPlainText();
        // Runs on every edit, its own setPlainText included; that second call finds the text
        // within the limit and stops.
        if (ToGbk(text).size() > VoiceTextBytes) {
            // Cut at the byte limit, never inside a character.
            Memo1->setPlainText(LeftGbkBytes(text, VoiceTextBytes));
            // Puts the cursor back at the end of the cut text for further typing.
            Memo1->moveCursor(QTextCursor::End);
            MsgBox::Show(QStringLiteral("最多只能输入200字节"), Tip, MsgBox::Ok, MsgBox::Information, this);
        }
    });
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The subject is held to 80 GBK bytes: 41 Chinese characters take 82 bytes and are cut to
        // 40, or 80 bytes; setText fires this handler again, which then finds it within the limit.
        if (ToGbk(text).size() > 80)
            Edit1->setText(LeftGbkBytes(text, 80));
    });
    // Nothing happens while Form1 is null.
    connect(Button5, &QPushButton::clicked, this, [] {
        if (Form1)
            Form1->MenuGetBalanceClick();
    });
    connect(Button7, &QPushButton::clicked, this, [this] {
        TFormYY letter(this);
        ExecModal(letter);
    });
    connect(BtStart, &QPushButton::clicked, this, [this] { BtStartClick(); });
    FocusOnShow = Edit1;
    RefreshRecipients();
}

TSendMail::~TSendMail() = default;

bool TSendMail::eventFilter(QObject *watched, QEvent *event)
{
    // Printable keys are swallowed with a tip; keys such as arrows or Backspace, whose text is
    // empty or not printable, still reach Memo1.
    if (watched == Memo1 && event->type() == QEvent::KeyPress && VoiceMode == 1 && ListView1->count() > 0) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
            MsgBox::Show(QStringLiteral("您已选择语音，不能再输入文本"), Tip, MsgBox::Ok, MsgBox::Information, this);
            return true;
        }
    }
    // Delete removes the selected attachments and is consumed; their paths stay in
    // AttachmentPaths.
    if (watched == ListView1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        qDeleteAll(ListView1->selectedItems());
        return true;
    }
    // The address is saved, and the event still passes on so the box handles losing focus as
    // usual.
    if (watched == EditMail && event->type() == QEvent::FocusOut)
        EditMailExit();
    return TMediaSenderForm::eventFilter(watched, event);
}

void TSendMail::ShowRecipientCount()
{
    const int n = RecipientRows();
    if (VoiceMode == 1) {
        Label6->setText(QStringLiteral("手机号列表 共") + QString::number(n) + QStringLiteral("条记录"));
        return;
    }
    Label6->setText(QStringLiteral("邮件地址列表 共") + QString::number(n) + QStringLiteral("条记录"));
    // Only the mail role shows a charge, computed by MailCost for n recipients.
    Label7->setText(QStringLiteral("每10封或不足10封邮件按1条短信扣费    本次按") + QString::number(MailCost(n)) +
                    QStringLiteral("条扣费"));
}

qint64 TSendMail::MailCost(qint64 n)
{
    return MediaCost(TMediaKind::Mail, n);
}

QString TSendMail::GetFirstAttachment() const
{
    if (ListView1->count() == 0)
        return QString();
    // Only item 0 counts, since setAttachment clears the list before adding; an out-of-range index
    // yields an empty path.
    const int index = ListView1->item(0)->data(Qt::UserRole).toInt();
    return index >= 0 && index < AttachmentPaths.size() ? AttachmentPaths.at(index) : QString();
}

void TSendMail::setAttachment(const QString &path)
{
    // The path is appended, never replacing older entries, so the item's index is the new last
    // position: the third file chosen gets index 2.
    ListView1->clear();
    AttachmentPaths << path;
    auto *item = new QListWidgetItem(QFileInfo(path).fileName(), ListView1);
    item->setData(Qt::UserRole, int(AttachmentPaths.size() - 1));
}

bool TSendMail::ChooseFile(const QString &path)
{
    // Last four characters, lowercased, so "A.WAV" passes the voice check and "a.Exe" is refused
    // for mail.
    const QString tail = path.right(4).toLower();
    if (VoiceMode == 1 && tail != QLatin1String(".wav")) {
        MsgBox::Show(QStringLiteral("请选择扩展名为wav的语音文件"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // The tail is looked up as a substring of the list; the size check stops a two-character path
    // such as "xe" from matching a piece of it.
    if (VoiceMode != 1 && tail.size() == 4 && QStringLiteral(".exe,.com,.bat,.vbs").contains(tail)) {
        MsgBox::Show(QStringLiteral("不能选择扩展名为exe,com,bat,vbs的附件"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // Opening proves the file is readable before its size is compared with the role's limit; the
    // content itself is read only in SendNow.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        MsgBox::Show(QStringLiteral("附件打开失败"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    const qint64 limit = VoiceMode == 1 ? VoiceFileLimit : MailAttachmentLimit;
    if (file.size() > limit) {
        MsgBox::Show(VoiceMode == 1 ? QStringLiteral("附件的大小不能大于500K") : QStringLiteral("附件的大小不能大于2M"), Tip,
                     MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    setAttachment(path);
    return true;
}

void TSendMail::BtStartClick()
{
    TfrmRecord recorder(this, GetFirstAttachment());
    ExecModal(recorder);
    // A new recording goes through ChooseFile, so it must pass the same extension and size checks
    // as a picked file.
    if (recorder.Recorded)
        ChooseFile(recorder.RecordingPath());
}

// Deletes every SendMail parameter, then inserts one SysSet row; Keep runs only when both
// statements succeed.
void TSendMail::EditMailExit()
{
    // Stored as the box is left: the address is no unsaved work after that.
    if (ExecSqlStatement(QStringLiteral("delete from tParamSet where name='SendMail'")) &&
        ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values('SendMail',?,'SysSet')"),
                         false, {EditMail->text()}))
        Typed->Keep(ReplyAddressText);
}

void TSendMail::fillRecordSender()
{
    // Cleared first, so nothing from an earlier fill remains in RecordSender.
    ResetRecordSender();
    RecordSender.Kind = TSenderKind::Mail;
    RecordSender.Window = this;
    RecordSender.VoiceMode = VoiceMode == 1;
    RecordSender.MailPriority = ComboBoxPriority->currentText();
    RecordSender.MailFormat = ComboBoxMailtype->currentText();
    RecordSender.FirstAttachment = GetFirstAttachment();
    RecordSender.MailBody = Memo1->toPlainText();
}

void TSendMail::SendNow(const QString &time)
{
    const bool voice = VoiceMode == 1;
    // Voice checks run in order: consent, subject, then recipients; mail needs only recipients
    // before the server check, and may go with an empty subject.
    if (voice && !CheckBox1->isChecked()) {
        MsgBox::Show(QStringLiteral("请先同意语音短信信息安全责任书"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (voice && Edit1->text().trimmed().isEmpty()) {
        Edit1->setFocus();
        MsgBox::Show(QStringLiteral("主题不能为空"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (RecipientRows() == 0) {
        MsgBox::Show(voice ? QStringLiteral("请输入手机号码") : QStringLiteral("请输入邮件地址"), Tip, MsgBox::Ok,
                     MsgBox::Information, this);
        return;
    }
    const QString text = Memo1->toPlainText();
    const QString file = GetFirstAttachment();
    if (voice) {
        QString refusal;
        // Exactly one of text or file is allowed; text is measured in GBK bytes, as in the Memo1
        // handler.
        if (!file.isEmpty() && !text.isEmpty())
            refusal = QStringLiteral("不能同时选择内容和语音");
        else if (file.isEmpty() && text.isEmpty())
            refusal = QStringLiteral("请选择内容或语音");
        else if (ToGbk(text).size() > VoiceTextBytes)
            refusal = QStringLiteral("内容最多200字节");
        if (!refusal.isEmpty()) {
            MsgBox::Show(refusal, Tip, MsgBox::Ok, MsgBox::Information, this);
            return;
        }
    } else if (!RequireServer2()) {
        return;
    }

    // The attachment or WAV, read once.
    TMediaSendJob job;
    // size stays "0" for a voice text send and empty for mail without an attachment; name stays
    // empty without a file.
    QString name, size = voice ? QStringLiteral("0") : QString();
    TMediaUpload attachment;
    if (!file.isEmpty()) {
        QString error;
        // The file is read again under the same limit ChooseFile used, since it may have changed
        // after it was chosen.
        if (!ReadUploadFile(file, voice ? VoiceFileLimit : MailAttachmentLimit, QString(), &attachment.Data, &error)) {
            MsgBox::Show(QStringLiteral("附件过大或打开失败"), Tip, MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        name = QFileInfo(file).fileName();
        size = QString::number(attachment.Data.size());
        attachment.Word = voice ? QStringLiteral("SENDYUYIN2") : QStringLiteral("SENDMAIL3");
    }
    if (voice) {
        job.Kind = TMediaKind::Voice;
        // Voice fields: the text only when no file is sent, the subject, "2" for text or "3" for a
        // file, the size and the time.
        job.AnnounceFields = {file.isEmpty() ? text : QString(), Edit1->text(),
                              file.isEmpty() ? QStringLiteral("2") : QStringLiteral("3"), size, time};
        job.UploadLabel = QStringLiteral("语音发送进度");
    } else {
        job.Kind = TMediaKind::Mail;
        // The priority and format indexes are clamped to 0, since a combo box with no current item
        // reports -1.
        job.AnnounceFields = {QString(), QString(), QString(), EditMail->text(),
                              QString::number(qMax(0, ComboBoxPriority->currentIndex())),
                              QString::number(qMax(0, ComboBoxMailtype->currentIndex())), Edit1->text(), name, size, time};
        // The body goes up first, as one line closed by CR LF.
        job.Uploads << TMediaUpload{QStringLiteral("SENDMAIL2"), QString(), ToGbk(text + QStringLiteral("\r\n"))};
        job.UploadLabel = QStringLiteral("邮件发送进度");
    }
    // The attachment follows the mail body, or stands alone for voice.
    if (!file.isEmpty())
        job.Uploads << attachment;
    job.ContentText = Edit1->text();
    // The subject is cleared only once the job is submitted, so a failed send leaves it for
    // another try.
    if (RunSend(job).Outcome == TMediaOutcome::Submitted)
        Edit1->clear();
}

QStringList TSendMail::TypedTexts() const
{
    // With ReplyAddressText at 3 and three texts, insert appends, giving subject, body, attachment
    // paths and reply address; Keep(3) in EditMailExit names that last entry.
    QStringList texts{Edit1->text(), Memo1->toPlainText(), AttachmentPaths.join(QLatin1Char('\n'))};
    texts.insert(ReplyAddressText, EditMail->text());
    return texts;
}

bool TSendMail::TimedSendReady()
{
    // Recipients are checked before the server.
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入邮件地址"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    return RequireServer2();
}

bool TSendMail::ButtonSaveClick()
{
    const bool voice = VoiceMode == 1;
    if (RecipientRows() == 0) {
        MsgBox::Show(voice ? QStringLiteral("请输入手机号码") : QStringLiteral("请输入邮件地址"), Tip, MsgBox::Ok,
                     MsgBox::Information, this);
        return false;
    }
    if (voice && Edit1->text().trimmed().isEmpty()) {
        Edit1->setFocus();
        MsgBox::Show(QStringLiteral("主题不能为空"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // The draft keeps the subject and the priority's displayed text.
    return SaveDraft(Edit1->text(), ComboBoxPriority->currentText());
}
