// The main window's side of the messenger link: the hidden link window
// "FormVQ", the command blocks it carries out, "ChangeSkin" to the messenger,
// and the command line's hand-over of numbers and a text.
#include "shell/mainwindow.h"

#include "sending/composewindow.h"
#include "pravik/contacts/contactlistpanel.h"
#include "core/contacts/contactservices.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "widgets/progresswindows.h"
#include "gateway/serviceguards.h"
#include "sending/senderopeners.h"
#include "sending/staging.h"
#include "suite/suitelinks.h"
#include "windowlink.h"
#include "windowplacement.h"
#include "widgets/modalwindows.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

void TForm1::createMessengerLink()
{
    m_messengerLink = new WindowLinkServer(this);
    m_messengerLink->onCopyData = [this](quint32, const QByteArray &data, const QString &) { return LinkCopyData(data); };
    m_messengerLink->listen(MainLinkTitle());
    m_linkTimer = new QTimer(this);
    m_linkTimer->setObjectName(QStringLiteral("Timer1"));
    m_linkTimer->setSingleShot(true);
    m_linkTimer->setInterval(1);
    connect(m_linkTimer, &QTimer::timeout, this, &TForm1::FileMapChange);
}

int TForm1::LinkCopyData(const QByteArray &payload)
{
    const QString text = LinkPayloadText(payload);
    // A block in the command file runs after the sender's call has returned.
    const bool fromFile = NamesCommandFile(text);
    QStringList lines{text};
    if (fromFile && !TakeCommandFile(text, &lines))
        return 0;
    // An SMS block's text is taken with it, also when the block is refused:
    // the messenger waits in its call meanwhile and writes no other.
    QString smsText;
    QString error;
    if (lines.value(0).trimmed() == QLatin1String("1") && !TakeSmsContent(&smsText, &error)) {
        QTimer::singleShot(0, this, [error] {
            MsgBox::Show(QStringLiteral("无法读取或删除短信内容文件 ") + SmsContentPath() + QStringLiteral("：") + error +
                         QStringLiteral("\n发送短信窗口没有打开。"));
        });
        return 0;
    }
    // A block waiting for the timer counts as running: it is not replaced.
    if (LinkCommandBusy || m_linkTimer->isActive()) {
        QTimer::singleShot(0, this, [] { MsgBox::Show(QStringLiteral("请先关闭之前打开的窗口")); });
        return 0;
    }
    Memo1 = lines;
    LinkSmsText = smsText;
    if (fromFile)
        m_linkTimer->start();
    else
        FileMapChange();
    return 0;
}

void TForm1::FileMapChange()
{
    if (LinkCommandBusy) {
        MsgBox::Show(QStringLiteral("请先关闭之前打开的窗口"));
        return;
    }
    LinkCommandBusy = 1;
    // Whatever a command ends with, the next block is accepted.
    struct Done {
        TForm1 *form;
        ~Done()
        {
            form->Memo1.clear();
            form->LinkSmsText.clear();
            form->LinkCommandBusy = 0;
        }
    } done{this};

    const QString word = Memo1.value(0).trimmed();
    // An empty or unknown word changes nothing.
    if (!IsKnownLinkCommand(word))
        return;

    // The messenger is in front: once a command does its work, the main
    // window waits hidden, without an icon, until the messenger brings it
    // back. A command that cannot do its work says why and hides nothing;
    // without a messenger, which alone would bring it back, the window stays.
    const auto behindMessenger = [this] {
        if (messengerThere())
            hideForMessenger();
    };
    const QStringList numbers = Memo1.mid(1);
    if (word == QLatin1String("s")) {
        ShowRestored(this);
        raise();
        activateWindow();
    } else if (word == QLatin1String("opengroup")) {
        bool ok = false;
        const int group = Memo1.value(1).trimmed().toInt(&ok);
        if (!ok) {
            MsgBox::Show(QStringLiteral("'") + Memo1.value(1) + QStringLiteral("'不是有效的整数"));
            return;
        }
        behindMessenger();
        ExternalCommandActive = 1;
        QDialog window(this);
        window.setObjectName(QStringLiteral("TContactListsFormWindow"));
        window.setWindowTitle(QStringLiteral("联系人列表"));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *list = new TContactListsForm(&window);
        list->ShownGroupId = group;
        ShowGroupContacts(list, Memo1.value(2));
        layout->addWidget(list->Panel1);
        window.setWindowState(Qt::WindowMaximized);
        ExecModal(window);
        ExternalCommandActive = 0;
    } else if (word == QLatin1String("c")) {
        // The messenger closes: no backup question, and its going is no news.
        if (m_messengerWatch)
            m_messengerWatch->stop();
        action(QStringLiteral("N18"))->setProperty("tag", 1);
        QTimer::singleShot(0, this, &TForm1::MenuExitClick);
    } else if (word == QLatin1String("1")) {
        if (SendSMSForm) {
            MsgBox::Show(QStringLiteral("请先关闭之前打开的窗口"));
            return;
        }
        if (!ReplaceStagedRows([&] { return StageNumbers(numbers); }, true))
            return;
        behindMessenger();
        auto *form = new TSendSMSForm(this, -1);
        // Only the text that came with this block, none when it carried none.
        form->Memo1->setPlainText(LinkSmsText);
        form->SetStatus();
        ExecModal(*form);
        delete form;
    } else if (word == QLatin1String("2") || word == QLatin1String("3") || word == QLatin1String("4") ||
               word == QLatin1String("5")) {
        const QMap<QString, int> services = {
            {QStringLiteral("2"), MailService},
            {QStringLiteral("3"), FaxService},
            {QStringLiteral("4"), MmsService},
            {QStringLiteral("5"), VoiceService},
        };
        const int service = services.value(word);
        if (ServiceSenderOpen(service)) {
            MsgBox::Show(QStringLiteral("请先关闭之前打开的窗口"));
            return;
        }
        if (!ServiceSenderAllowed(service))
            return;
        if (!ReplaceStagedRows([&] { return StageNumbers(numbers); }, false))
            return;
        behindMessenger();
        OpenSender(ServiceSenderKind(service), this);
    } else if (word == QLatin1String("6")) {
        if (StartDataProgram())
            behindMessenger();
    } else if (word == QLatin1String("7")) {
        if (StartPrizeDraw())
            behindMessenger();
    } else if (word == QLatin1String("8")) {
        behindMessenger();
        OpenInternetPhone();
    }
}

bool TForm1::SendToMessenger(const QString &text)
{
    if (text == QLatin1String("ChangeSkin"))
        HandSkinToMessenger();
    if (!FindWindowByTitle(MessengerLinkTitle()))
        return false;
    return SendCopyData(MessengerLinkTitle(), 0, LinkPayload(text), MainLinkTitle(), 5000) >= 0;
}

void TForm1::CommandLineHandOver(const QStringList &arguments)
{
    const CommandLineArguments handOver = ParseCommandLineHandOver(arguments);
    if (!handOver.active())
        return;
    TSendSMSProcessForm *progress = EnsureSendProgressForm();
    progress->setWindowTitle(QStringLiteral("进度"));
    progress->ProgressBar1->setRange(0, 100);
    progress->ProgressBar1->setValue(0);
    progress->Label1->setText(QStringLiteral("系统正在过滤重复手机..."));
    progress->show();
    QCoreApplication::processEvents();
    if (!progress->isVisible()) {
        FreeSendProgressForm();
        return;
    }
    // The numbers go from the file into the staging table a line at a time.
    const QString staged = HandOverStagingFile();
    bool stagedOk = false;
    QString failure;
    {
        StagingFileNumbers numbers(staged);
        stagedOk = numbers.ok() && ReplaceStagedRows([&] { return StageFileNumbers(numbers); });
        // A file there but not readable to its end is not a missing one; a
        // database failure has shown its box already.
        if (!stagedOk && numbers.failed() && QFileInfo::exists(staged))
            failure = QStringLiteral("读取号码文件失败：") + staged;
        else if (!stagedOk && !numbers.ok())
            failure = QStringLiteral("没有找到号码文件") + staged;
    }
    QFile::remove(staged);
    FreeSendProgressForm();
    if (!failure.isEmpty())
        MsgBox::Show(failure);
    if (!stagedOk)
        return;
    auto *form = new TSendSMSForm(this, -1);
    form->Memo1->setPlainText(handOver.content);
    form->SetStatus();
    ExecModal(*form);
    delete form;
}
