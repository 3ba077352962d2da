// The main window's new-mail counter and its settings dialogs.
#include "quillcastwindow.h"

#include "notifywindow.h"

#include "messagebox.h"
#include "messenger/engine/messengercipher.h"

#include <QLabel>
#include <QTimer>

// Called each time the roster arrives. If polling is already running it is left alone, so the
// account is not reloaded.
void TQuillcastX::StartMailCounter()
{
    if (popPoll && popPoll->isRunning())
        return;
    // If decryption fails, the account is left empty and the user sees the error; polling still
    // starts with that empty account.
    try {
        pop3Client = LoadPop3Account(settings.userName);
    } catch (const CipherError &e) {
        pop3Client = Pop3Account();
        MsgBox::Show(QString::fromUtf8(e.what()), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
    }
    // The polling thread and the one-second notice timer are created only once and kept across
    // logins; later calls only set the account and start polling again.
    if (!popPoll) {
        popPoll = new PopPollThread(this);
        connect(popPoll, &PopPollThread::labelText, LblMailCount, &QLabel::setText);
        // The one-second check that announces new mail.
        auto *notice = new QTimer(this);
        notice->setObjectName(QStringLiteral("MailNoticeTimer"));
        notice->setInterval(1000);
        connect(notice, &QTimer::timeout, this, [this] {
            // No notice is shown while polling is stopped or the state label reads disconnected or
            // not logged in; TakeNewMail is not called then.
            if (!popPoll || !popPoll->isRunning() || LabelState->text() == QStringLiteral("断开") ||
                LabelState->text() == QStringLiteral("未登录"))
                return;
            if (const int n = popPoll->TakeNewMail(); n > 0)
                ShowNotification(QStringLiteral("系统信息"), QStringLiteral("您收到 ") + QString::number(n) + QStringLiteral(" 封新邮件"),
                                 true);
        });
        notice->start();
    }
    // With no host the counter shows the settings caption instead of a count.
    if (pop3Client.host.isEmpty())
        LblMailCount->setText(QStringLiteral("设置"));
    popPoll->setAccount(pop3Client);
    popPoll->intervalMs = mailPollMs;
    popPoll->start();
    LblMailCount->setEnabled(true);
}

void TQuillcastX::StopMailCounter()
{
    if (popPoll)
        popPoll->stop();
}

void TQuillcastX::LabelMailClick()
{
    TPop3ServerForm dialog(settings.userName, pop3Client, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A running poll is stopped and started again so the edited account takes effect; a stopped
    // one is only given the account.
    if (popPoll && popPoll->isRunning()) {
        popPoll->stop();
        popPoll->setAccount(pop3Client);
        popPoll->start();
    } else if (popPoll) {
        popPoll->setAccount(pop3Client);
    }
}

bool TQuillcastX::ShowSystemSet()
{
    // While the dialog is open, a second call returns false at once; the static flag is cleared
    // only after exec returns.
    static bool open = false;
    if (open)
        return false;
    open = true;
    TSystemSetForm dialog(settings, this);
    dialog.hotKey = hotKey;
    dialog.loggedIn = [this] { return item(QStringLiteral("MDisconnect"))->isEnabled() && session->state() != TMessengerSession::LoggedOut; };
    dialog.logout = [this] { session->ClientLogout(); };
    dialog.relogin = [this] {
        session->TimerAutoConnect.stop();
        item(QStringLiteral("MConnect"))->setEnabled(false);
        session->ConnectAndLogin();
    };
    const bool ok = dialog.exec() == QDialog::Accepted;
    open = false;
    return ok;
}
