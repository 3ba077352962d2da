#pragma once
// TFormNET: one of the provider's pages in a window of its own (the net disk
// "网络硬盘" opens it with the flag "hard").
#include <QDialog>

class QLineEdit;
class TRestrictedWebBrowser;

class TFormNET : public QDialog {
    Q_OBJECT
public:
    explicit TFormNET(QWidget *parent = nullptr);
    ~TFormNET() override;

    TRestrictedWebBrowser *WebBrowser2 = nullptr;
    // The mobile number the page address carries after "&mobile=" (empty in
    // every use of the program); not shown.
    QLineEdit *Edit1 = nullptr;

    // Opens the provider's page for flag with the account's login.
    void OpenPage(const QString &flag);
};
