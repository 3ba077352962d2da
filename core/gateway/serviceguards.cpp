/*
 * Guards that the value-added service windows run before going on. Each guard shows a message box
 * when it declines. The transport and server checks read settings and globals only.
 * CheckServiceEnabled sends the "#GETZZ#" permission query through GatewayRequest and decides with
 * ParseServiceReply, which maps the reply to Open, Closed or Unknown.
 */
#include "gateway/serviceguards.h"

#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "messagebox.h"
#include "data/settings.h"

#include "data/datamodule.h"

bool CheckSocketMode()
{
    // Any socket mode passes; only the HTTP mode is refused.
    if (!HttpMode)
        return true;
    MsgBox::Show(QStringLiteral("HTTP协议不支持该功能，请在“设置-》网络设置”中选择“服务器1、服务器2、服务器4”"));
    return false;
}

bool RequireServer2()
{
    // The built-in server 2 is the port row "80"; a listed server chosen
    // afterwards (port2) leaves that row behind, so it no longer counts.
    const bool builtInServer2 =
        GetParam(QStringLiteral("port"), QStringLiteral("network")).trimmed() == QLatin1String("80") &&
        QueryString(QStringLiteral("select value from tParamSet where name='port2' limit 1")).trimmed().isEmpty();
    // SelectedServerRow 1 is the speed test's second row, server 2 in the order of
    // BuildSpeedTestRows.
    if (builtInServer2 || SelectedServerRow == 1)
        return true;
    MsgBox::Show(QStringLiteral("只有服务器2支持该功能，请在“设置-》网络设置”中选择“服务器2”"));
    return false;
}

ServiceState ParseServiceReply(const QString &reply, QString *explanation)
{
    // Only the exact prefix counts, so a success with any other flag falls through to Unknown.
    if (ReplyMid(reply, 1, 12) == QLatin1String("#GETZZ#SUC#1"))
        return ServiceState::Open;
    if (ReplyMid(reply, 1, 12) == QLatin1String("#GETZZ#SUC#0")) {
        if (explanation) {
            QString text = ReplyMid(reply, 14, 1000);
            // Drops the last five characters, the closing "<EOF>" of the reply.
            text.chop(5);
            *explanation = text;
        }
        return ServiceState::Closed;
    }
    return ServiceState::Unknown;
}

bool CheckServiceEnabled(int n, bool show)
{
    QString reply;
    // For service 2 the command is "#GETZZ#args#2<EOF>".
    GatewayRequest(QStringLiteral("#GETZZ#args#") + QString::number(n) + QStringLiteral("<EOF>"), false, false,
                   false, false, 0, nullptr, reply);
    QString explanation;
    switch (ParseServiceReply(reply, &explanation)) {
    case ServiceState::Open:
        return true;
    case ServiceState::Closed:
        if (show)
            MsgBox::Show(explanation);
        return false;
    case ServiceState::Unknown:
        // No reply: the request has said why. An error reply is no permission either.
        if (!reply.isEmpty() && show)
            MsgBox::Show(QStringLiteral("无法确认该服务是否已开通，请稍后再试。"));
        return false;
    }
    // Reached only if the state held a value outside the enum.
    return false;
}
