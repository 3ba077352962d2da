/*
 * Embeds the provider's network management page in a panel. The browser is added to the panel's
 * layout, and OpenManagementPage loads the login page with the "list" flag or shows a note when no
 * address comes back.
 */
#include "shell/networkpanel.h"

#include "data/appglobals.h"
#include "gateway/providerpages.h"
#include "widgets/restrictedbrowser.h"

#include <QVBoxLayout>

TNET::TNET(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("网络版管理"))
{
    setObjectName(QStringLiteral("NET"));
    WebBrowser2 = new TRestrictedWebBrowser(Panel1);
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    // Panel1's layout is cast to QVBoxLayout without a check. The stretch factor 1 gives the
    // browser the panel's spare height.
    static_cast<QVBoxLayout *>(Panel1->layout())->addWidget(WebBrowser2, 1);
}

void TNET::OpenManagementPage()
{
    WebBrowser2->setAllowedHosts(ProviderPages::AllowedHosts());
    const QUrl page = ProviderPages::LoginPage(AccountSerial, AccountPassword, QStringLiteral("list"));
    if (page.isEmpty())
        WebBrowser2->showNote(ProviderPages::NoSiteText());
    else
        WebBrowser2->navigate(page);
}

void TNET::StopPage()
{
    WebBrowser2->stop();
}
