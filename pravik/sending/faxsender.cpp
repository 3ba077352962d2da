#include "sending/faxsender.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "send/sendstate.h"
#include "gateway/serviceguards.h"
#include "sending/timedsend.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QPointer<TSendFax> SendFax;

TSendFax::TSendFax(QWidget *parent) : TMediaSenderForm(parent, TSenderKind::Fax, 61000)
{
    setObjectName(QStringLiteral("SendFax"));
    setWindowTitle(QStringLiteral("群发传真"));
    EmptyDeleteText = QStringLiteral("没有要删除的传真号码!");
    ::SendFax = this;

    Button6 = SenderButton(this, QStringLiteral("Button6"), QStringLiteral("添加新传真号码"));
    Button4 = SenderButton(this, QStringLiteral("Button4"), QStringLiteral("选择传真号码"));
    auto *top = new QHBoxLayout;
    top->addWidget(Button6);
    top->addWidget(Button4);
    top->addStretch();
    top->addWidget(Label2);

    QWidget *list = buildRecipientPanel(QStringLiteral("传真号码"), false);

    auto *fileLabel = new QLabel(QStringLiteral("传真文件"), this);
    EditFile = new QLineEdit(this);
    EditFile->setObjectName(QStringLiteral("EditFile"));
    EditFile->setReadOnly(true);
    Button3 = SenderButton(this, QStringLiteral("Button3"), QStringLiteral("浏览(&O)..."));
    auto *file = new QHBoxLayout;
    file->addWidget(fileLabel);
    file->addWidget(EditFile, 1);
    file->addWidget(Button3);
    LabelHint = new QLabel(QStringLiteral("注意事项：目前只支持*.doc格式,文件页面设置纸型必须为A4!"), this);
    LabelHint->setObjectName(QStringLiteral("LabelHint"));
    auto *charge = new QLabel(QStringLiteral("一个传真号码每发送6秒扣1条短信，发送成功的传真才扣款。"), this);

    Button2 = SenderButton(this, QStringLiteral("Button2"), QStringLiteral("浏览返回报告(&B)..."));
    ButtonSave = SenderButton(this, QStringLiteral("ButtonSave"), QStringLiteral("保存到草稿箱(&S)"));
    Button8 = SenderButton(this, QStringLiteral("Button8"), QStringLiteral("定时发送(&T)"));
    Button1 = SenderButton(this, QStringLiteral("Button1"), QStringLiteral("立即发送(&N)"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Button2);
    bottom->addStretch();
    bottom->addWidget(ButtonSave);
    bottom->addWidget(Button8);
    bottom->addWidget(Button1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list, 1);
    layout->addLayout(file);
    layout->addWidget(LabelHint);
    layout->addWidget(charge);
    layout->addLayout(bottom);
    resize(620, 480);

    connect(Button6, &QPushButton::clicked, this, [this] { AddTypedNumbers(TypedInKind::Fax); });
    connect(Button4, &QPushButton::clicked, this, [this] {
        ChooseRecipients(QStringLiteral("CoFax"));
        // Fax numbers that start with "00" are not taken.
        ExecSqlStatement(QStringLiteral("delete from tempMobileAll where phone like '00%'"));
        RefreshRecipients();
    });
    connect(Button3, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("文件 (DOC) (*.doc *.DOC)"));
        if (!path.isEmpty())
            ChooseDocument(path);
    });
    connect(Button2, &QPushButton::clicked, this, [this] { OpenReportPage(QStringLiteral("faxreport")); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    RefreshRecipients();
}

TSendFax::~TSendFax() = default;

void TSendFax::ShowRecipientCount()
{
    Label6->setText(QStringLiteral("号码列表 共") + QString::number(RecipientRows()) + QStringLiteral("条记录"));
}

bool TSendFax::ChooseDocument(const QString &path)
{
    if (!path.endsWith(QLatin1String("DOC"), Qt::CaseInsensitive)) {
        MsgBox::Show(QStringLiteral("系统不支持该文件格式！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    EditFile->setText(path);
    return true;
}

void TSendFax::fillRecordSender()
{
    ResetRecordSender();
    RecordSender.Kind = TSenderKind::Fax;
    RecordSender.Window = this;
}

bool TSendFax::checkReady()
{
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入传真号"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (EditFile->text().isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择传真文件"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    return RequireServer2();
}

void TSendFax::SendFax(const QString &time)
{
    if (!checkReady())
        return;
    const QString path = EditFile->text();
    TMediaUpload document;
    document.Word = QStringLiteral("SENDFAX2");
    QString error;
    if (!ReadUploadFile(path, -1, QString(), &document.Data, &error)) {
        MsgBox::Show(QStringLiteral("附件过大或打开失败"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    TMediaSendJob job;
    job.Kind = TMediaKind::Fax;
    job.AnnounceFields = {QFileInfo(path).fileName(), QString::number(document.Data.size()), time};
    job.Uploads = {document};
    job.UploadLabel = QStringLiteral("传真发送进度");
    job.ContentText = path;
    if (RunSend(job).Outcome == TMediaOutcome::Submitted)
        EditFile->clear();
}

void TSendFax::Button1Click()
{
    ScheduleArgs.clear();
    SendFax(QString());
}

void TSendFax::Button8Click()
{
    if (!checkReady())
        return;
    RecipientCount = RecipientRows();
    RunTimedSend(this, TimedSendOpener::MultimediaSender, [this](const TimedSchedule &s) { SendFax(s.time); });
}

bool TSendFax::ButtonSaveClick()
{
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入传真号"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (EditFile->text().isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择传真文件"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    return SaveDraft(EditFile->text(), QStringLiteral("普通级"));
}
