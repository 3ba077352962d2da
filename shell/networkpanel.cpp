/*
 * Builds the "网络版管理" panel with a text browser that fills Panel1's layout; stopping the page
 * clears that browser.
 */
#include "networkpanel.h"

#include <QTextBrowser>
#include <QVBoxLayout>

TNET::TNET(QWidget *owner) : TEmbeddedPanelForm(owner, QStringLiteral("网络版管理"))
{
    setObjectName(QStringLiteral("NET"));
    WebBrowser2 = new QTextBrowser(Panel1);
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    static_cast<QVBoxLayout *>(Panel1->layout())->addWidget(WebBrowser2, 1);
}

void TNET::OpenManagementPage() {}

void TNET::StopPage()
{
    WebBrowser2->clear();
}
