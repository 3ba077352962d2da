/*
 * Shows one of the provider's pages in its own 800×600 dialog centred on screen. The browser fills
 * the window, and the hidden line edit only supplies text to the page address. OpenPage limits the
 * browser to the provider's hosts, then loads the login page or shows a note.
 */
#include "shell/netdiskwindow.h"

#include "data/appglobals.h"
#include "gateway/providerpages.h"
#include "widgets/restrictedbrowser.h"
#include "windowplacement.h"

#include <QLineEdit>
#include <QVBoxLayout>

TFormNET::TFormNET(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormNet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WebBrowser2 = new TRestrictedWebBrowser(this);
    WebBrowser2->setObjectName(QStringLiteral("WebBrowser2"));
    layout->addWidget(WebBrowser2);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->hide();
    resize(800, 600);
    CentreOnScreen(this);
}

TFormNET::~TFormNET()
{
    // The page stops before the window goes.
    WebBrowser2->stop();
}

void TFormNET::OpenPage(const QString &flag)
{
    // The hosts are set on every call, before anything is loaded.
    WebBrowser2->setAllowedHosts(ProviderPages::AllowedHosts());
    const QUrl page = ProviderPages::LoginPageWithMobile(AccountSerial, AccountPassword, flag, Edit1->text());
    // An empty URL means no page address could be built, so the note is shown instead of loading
    // anything.
    if (page.isEmpty())
        WebBrowser2->showNote(ProviderPages::NoSiteText());
    else
        WebBrowser2->navigate(page);
}
