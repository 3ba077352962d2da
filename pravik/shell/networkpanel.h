#pragma once
// The network management panel "网络版管理" (panel 12): the provider's
// management page in a browser that fills the panel.
#include "widgets/embeddedpanel.h"

class TRestrictedWebBrowser;

class TNET : public TEmbeddedPanelForm {
    Q_OBJECT
public:
    explicit TNET(QWidget *owner = nullptr);

    TRestrictedWebBrowser *WebBrowser2 = nullptr;
    // Opens the network management page with the account's login.
    void OpenManagementPage();
    // Stops loading; the main window calls it before it frees the panel.
    void StopPage();
};
