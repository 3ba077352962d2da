/*
 * Runs the fax window on top of the shared media sender form. The constructor builds the number
 * list, the document picker, the report button and the send row, and records the window in the
 * global SendFax pointer. A send first runs checkReady (numbers, document and server), then reads
 * the document as one upload tagged "SENDFAX2" and passes a job to RunSend. A submitted job clears
 * the chosen document. A draft goes through the same checks except the server check, and stores
 * the document path.
 */
#include "sending/faxsender.h"

#include "data/datamodule.h"
#include "messagebox.h"
#include "gateway/serviceguards.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// A QPointer, so it reads as null once the window has been destroyed.
QPointer<TSendFax> SendFax;

TSendFax::TSendFax(QWidget *parent) : TMediaSenderForm(parent, TSenderKind::Fax, 61000)
{
    setObjectName(QStringLiteral("SendFax"));
    setWindowTitle(QStringLiteral("群发传真"));
    EmptyDeleteText = QStringLiteral("没有要删除的传真号码!");
    ::SendFax = this;

    QHBoxLayout *top = buildTopRow(QStringLiteral("添加新传真号码"), TypedInKind::Fax, QStringLiteral("选择传真号码"),
                                   QStringLiteral("CoFax"));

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

    Button2 = ReportButton(QStringLiteral("faxreport"));
    QHBoxLayout *bottom = buildSendRow({Button2});

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list, 1);
    layout->addLayout(file);
    layout->addWidget(LabelHint);
    layout->addWidget(charge);
    layout->addLayout(bottom);
    resize(620, 480);

    connect(Button3, &QPushButton::clicked, this, [this] {
        // The filter lists only *.doc files, but ChooseDocument still checks the name itself.
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("文件 (DOC) (*.doc *.DOC)"));
        if (!path.isEmpty())
            ChooseDocument(path);
    });
    RefreshRecipients();
}

TSendFax::~TSendFax() = default;

void TSendFax::KeepTakenNumbers(bool chosen)
{
    if (!chosen)
        return;
    // After the chooser has staged numbers, rows whose phone starts with "00" are deleted from
    // tempMobileAll, and the list is reread.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll where phone like '00%'"));
    RefreshRecipients();
}

void TSendFax::ShowRecipientCount()
{
    Label6->setText(QStringLiteral("号码列表 共") + QString::number(RecipientRows()) + QStringLiteral("条记录"));
}

bool TSendFax::ChooseDocument(const QString &path)
{
    // The test is on the name's ending only: "a.doc" and "a.DOC" pass, "a.docx" fails, and so does
    // any name not ending in those three letters.
    if (!path.endsWith(QLatin1String("DOC"), Qt::CaseInsensitive)) {
        MsgBox::Show(QStringLiteral("系统不支持该文件格式！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    EditFile->setText(path);
    return true;
}

void TSendFax::fillRecordSender()
{
    // The base record is reset first, so nothing from an earlier sender remains; only the kind and
    // the window are then set.
    ResetRecordSender();
    RecordSender.Kind = TSenderKind::Fax;
    RecordSender.Window = this;
}

bool TSendFax::checkReady(bool withServer)
{
    if (RecipientRows() == 0) {
        MsgBox::Show(QStringLiteral("请输入传真号"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    if (EditFile->text().isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择传真文件"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // With withServer false, the server check is skipped, which is the case for drafts.
    return !withServer || RequireServer2();
}

void TSendFax::SendFax(const QString &time)
{
    if (!checkReady())
        return;
    const QString path = EditFile->text();
    TMediaUpload document;
    document.Word = QStringLiteral("SENDFAX2");
    QString error;
    // When the document cannot be read, nothing is sent and the path stays in place.
    if (!ReadUploadFile(path, -1, QString(), &document.Data, &error)) {
        MsgBox::Show(QStringLiteral("附件过大或打开失败"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    TMediaSendJob job;
    job.Kind = TMediaKind::Fax;
    // The announcement carries the file name without its folder, the size in bytes and the send
    // time, which is empty when sending now.
    job.AnnounceFields = {QFileInfo(path).fileName(), QString::number(document.Data.size()), time};
    job.Uploads = {document};
    job.UploadLabel = QStringLiteral("传真发送进度");
    job.ContentText = path;
    // Only a Submitted outcome clears the path, so any other outcome leaves the document ready for
    // another try.
    if (RunSend(job).Outcome == TMediaOutcome::Submitted)
        EditFile->clear();
}

QStringList TSendFax::TypedTexts() const
{
    return {EditFile->text()};
}

bool TSendFax::ButtonSaveClick()
{
    // The draft is saved with the document path as its content and the "普通级" level.
    return checkReady(false) && SaveDraft(EditFile->text(), QStringLiteral("普通级"));
}
