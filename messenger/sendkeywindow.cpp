/*
 * Exchanges commands with the main program's link window: SendKeys hands over text, and CopyData
 * answers what the main program sends back.
 */
#include "sendkeywindow.h"

#include "appfiles.h"
#include "gbk.h"
#include "messagebox.h"
#include "suite/messengerlink.h"
#include "suite/suitelinks.h"
#include "windowlink.h"

#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>

TFormSendKey::TFormSendKey(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormSendKey"));
    setWindowTitle(MessengerLinkTitle());
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setPlainText(QStringLiteral("Memo1"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    // The link server listens under the messenger's own title and routes incoming copy-data to
    // CopyData.
    m_link = new WindowLinkServer(this);
    m_link->onCopyData = [this](quint32, const QByteArray &data, const QString &) { return CopyData(data); };
    m_link->listen(MessengerLinkTitle());
}

TFormSendKey::~TFormSendKey() = default;

QString TFormSendKey::HandOverFile()
{
    return AppFile(QStringLiteral("toYQB.txt"));
}

bool TFormSendKey::SendKeys(const QString &text)
{
    // The block "s" travels as itself; any other text is written to the hand-over file, and only
    // the file's path is sent.
    const bool show = text == QLatin1String("s");
    const QString payload = show ? text : HandOverFile();
    // The target window is looked up before anything is written, so a missing window leaves the
    // file untouched.
    if (!FindWindowByTitle(MainLinkTitle())) {
        MsgBox::ShowMessage(QStringLiteral("目标窗口没找到！"));
        return false;
    }
    if (!show) {
        Memo1->setPlainText(text);
        // Each line is written in GBK and ends in CR LF; QSaveFile replaces the file only on
        // commit.
        QSaveFile file(HandOverFile());
        if (file.open(QIODevice::WriteOnly)) {
            for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n')))
                file.write(ToGbk(line) + "\r\n");
            file.commit();
        }
    }
    // The main program loads (and deletes) the file while this call waits.
    return SendCopyData(MainLinkTitle(), 0, LinkPayload(payload), MessengerLinkTitle(), 30000) >= 0;
}

int TFormSendKey::CopyData(const QByteArray &payload)
{
    // Only "ChangeSkin" triggers anything, and only when onChangeSkin is set; the answer is always
    // 0.
    if (LinkPayloadText(payload) == QLatin1String("ChangeSkin") && onChangeSkin)
        onChangeSkin();
    return 0;
}
