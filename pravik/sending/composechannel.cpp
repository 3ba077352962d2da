// The compose window's channel: the coefficient the gateway reports for the
// account (GETGD, GetParas in HTTP mode) and the change between the normal
// and the high-end channel (SETGD, SetParas).
#include "sending/composewindow.h"

#include "data/appglobals.h"
#include "data/textroutines.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"

#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include <cmath>

namespace {

using MsgBox::Tip;
// Appended to every channel message, both failure and success.
const QString ChannelServerNote = QStringLiteral("\n注：扣费系数以服务器为准");

} // namespace

// ---- Channel ------------------------------------------------------------------------

bool TSendSMSForm::channelRequest(const QString &word, const QStringList &fields, QString *reply)
{
    // Cleared first so a caller sees an empty reply whenever no request was made.
    reply->clear();
    const QString command = BuildGatewayCommand(word, fields);
    // When no command can be built, no request goes out.
    if (command.isEmpty())
        return false;
    GatewayRequest(command, false, true, false, false, 0, nullptr, *reply);
    // Success needs the reply to start with "#", the word and "#SUC#", for example "#GETGD#SUC#"
    // for a GETGD request.
    return reply->startsWith(QLatin1Char('#') + word + QStringLiteral("#SUC#"));
}

// The coefficient text the gateway reports; false when it gave none.
bool TSendSMSForm::readChannelCoefficient(QString *text)
{
    text->clear();
    if (HttpMode) {
        QString paras;
        if (!HttpGateway::GetParas(AccountSerial, AccountPassword, &paras))
            return false;
        // The tag is searched in an upper-cased copy, so any letter case matches, but the value is
        // cut from the original text. For example, "<discount> 1.5 </discount>" gives "1.5". A
        // missing tag, or no '<' after it, gives false.
        const QString upper = paras.toUpper();
        const QString mark = QStringLiteral("<DISCOUNT>");
        const qsizetype start = upper.indexOf(mark);
        const qsizetype end = start < 0 ? -1 : upper.indexOf(QLatin1Char('<'), start + mark.size());
        if (end < 0)
            return false;
        *text = paras.mid(start + mark.size(), end - start - mark.size()).trimmed();
        return true;
    }
    QString reply;
    if (!channelRequest(QStringLiteral("GETGD"), {AccountSerial}, &reply))
        return false;
    // The value is the text between a fixed offset and the first '<'; no '<', or one at the very
    // start, gives false.
    const int lt = ReplyPos(QStringLiteral("<"), reply);
    if (lt <= 0)
        return false;
    *text = ReplyMid(reply, 12, lt - 12).trimmed();
    return true;
}

void TSendSMSForm::setChannelLabel()
{
    // Shown only above 1; for example, text "2" gives "(每条扣2条)".
    LabelChannel->setText(ChannelCoefficient > 1 ? QStringLiteral("(每条扣") + ChannelCoefficientText +
                                                       QStringLiteral("条)")
                                                 : QString());
}

void TSendSMSForm::SelectNormalChannelSilently()
{
    // ChannelReady is false while the radio changes, which is the state ChannelClicked checks
    // first. setChecked does not emit clicked in any case.
    ChannelReady = false;
    RadioButtonNormal->setChecked(true);
    ChargeCoefficient = 1.0;
    ChannelReady = true;
    refreshCounter();
}

void TSendSMSForm::QueryChannel()
{
    // Reset first so that any failure below leaves the normal coefficient of 1.
    ChargeCoefficient = 1.0;
    ChannelCoefficient = 1.0;
    ChannelReady = false;
    QString text;
    bool ok = false;
    if (readChannelCoefficient(&text)) {
        double value = text.toDouble(&ok);
        // Text that is not a number, an infinite or NaN value, or a negative value is ignored, and
        // the defaults stay.
        if (ok && std::isfinite(value) && value >= 0) {
            if (value == 0)
                value = 1.0;
            ChannelCoefficientText = text;
            ChargeCoefficient = ChannelCoefficient = value;
            if (value > 1) {
                RadioButtonHigh->setChecked(true);
                setChannelLabel();
            }
            // The panel's visibility changes only here, on a usable answer, and it is never shown
            // in survey mode.
            PanelChannel->setVisible(text != QLatin1String("0") && SmsKind != 1);
        }
    }
    ChannelReady = true;
}

bool TSendSMSForm::SetChannel()
{
    // The gateway's code for the chosen radio: "1" for normal, "2" for high-end.
    const QString channel = RadioButtonNormal->isChecked() ? QStringLiteral("1") : QStringLiteral("2");
    auto fail = [this](const QString &text) {
        MsgBox::Show(text + ChannelServerNote, Tip, MsgBox::Ok, MsgBox::Information, this);
        return false;
    };
    if (HttpMode) {
        QString answer;
        HttpGateway::SetParas(AccountSerial, AccountPassword, QString(), channel, &answer);
        answer = answer.trimmed();
        // In HTTP mode, an answer of "0" means the function is disabled, and a negative answer
        // means failure.
        if (answer == QLatin1String("0")) {
            MsgBox::Show(QStringLiteral("该功能已经禁用"), Tip, MsgBox::Ok, MsgBox::Information, this);
            SelectNormalChannelSilently();
            return false;
        }
        if (answer.toDouble() < 0)
            return fail(QStringLiteral("修改通道设置失败"));
    } else {
        QString reply;
        if (!channelRequest(QStringLiteral("SETGD"), {AccountSerial, channel}, &reply))
            return fail(QStringLiteral("修改通道设置失败"));
    }
    // The change was taken; the coefficient must be read back, or the counter
    // and the balance check would go on with an old one.
    QString text;
    // The change was taken, but only a usable coefficient read back counts as success; a reported
    // 0 means disabled.
    bool ok = readChannelCoefficient(&text);
    const double value = ok ? text.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(value) || value < 0)
        return fail(QStringLiteral("获取通道设置失败"));
    if (value == 0) {
        MsgBox::Show(QStringLiteral("该功能已经禁用"), Tip, MsgBox::Ok, MsgBox::Information, this);
        SelectNormalChannelSilently();
        return false;
    }
    ChannelCoefficientText = text;
    ChargeCoefficient = ChannelCoefficient = value;
    // The high-end radio is checked whenever the read coefficient is above 1, even after a click
    // on the normal one.
    if (value > 1) {
        ChannelReady = false;
        RadioButtonHigh->setChecked(true);
        ChannelReady = true;
    }
    setChannelLabel();
    MsgBox::Show(QStringLiteral("修改通道设置成功") + ChannelServerNote, Tip, MsgBox::Ok, MsgBox::Information, this);
    return true;
}

void TSendSMSForm::ChannelClicked(bool normal)
{
    // Ignored while a radio is changed by code, and after a failure has disabled the radios.
    if (!ChannelReady || !RadioButtonNormal->isEnabled())
        return;
    const bool ok = SetChannel();
    // On success the charge follows the coefficient read back; a failed switch to normal charges
    // 1.
    if (normal) {
        if (ok)
            ChargeCoefficient = ChannelCoefficient;
        else
            ChargeCoefficient = 1.0;
    } else if (ok) {
        ChargeCoefficient = ChannelCoefficient;
    }
    if (!ok) {
        // The channel in force is unknown now: back to the normal channel on
        // both sides (best effort on the gateway) with the normal coefficient.
        if (!normal && !HttpMode) {
            QString reply;
            channelRequest(QStringLiteral("SETGD"), {AccountSerial, QStringLiteral("1")}, &reply);
        }
        SelectNormalChannelSilently();
        ChannelCoefficient = 1.0;
        // Both radios stay disabled, so every later click stops at the guard and the window keeps
        // the normal channel.
        RadioButtonNormal->setEnabled(false);
        RadioButtonHigh->setEnabled(false);
    }
    refreshCounter();
}
