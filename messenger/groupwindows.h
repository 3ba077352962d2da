#pragma once
// The messenger's small windows around groups and requests: the request
// window "邀请" (TFormRequest), the message list the tray opens (TFormMess),
// the provider's page window (TNET), the contact details window
// "查看联系人信息" (TFormShowUser), and the picker of colleagues for a group.
#include "groupactions.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

// The message list's line of a pending request.
QString RequestLineText(const ContactRequestRecord &r, const QString &ownUserName);

class TFormRequest : public QWidget {
    Q_OBJECT
public:
    // Frees itself when closed; several can be open at once.
    TFormRequest(const ContactRequestRecord &record, TGroupActions &groups, QWidget *parent = nullptr);
    ContactRequestRecord record;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *CBGroup = nullptr;
    QPushButton *BitBtn1 = nullptr;       // "同意" / "确定"
    QPushButton *bsSkinButton2 = nullptr; // "不同意" / "取消"
    void BitBtn1Click();
    void bsSkinButton2Click();

private:
    TGroupActions &m_groups;
};

// What the message list shows and does: the waiting chat windows and the
// pending requests, both owned by the main window.
struct MessageListSource {
    std::function<QList<QWidget *>()> waitingWindows;
    std::function<QString(QWidget *)> windowLine;
    std::function<void(QWidget *)> takeWindow;     // off the queue, shown in front
    std::function<QList<ContactRequestRecord> &()> requests;
    std::function<void(const ContactRequestRecord &)> openRequest;
    std::function<void()> allTaken;                // the tray stops blinking, the own state returns
    QString ownUserName;
};

class TFormMess : public QWidget {
    Q_OBJECT
public:
    explicit TFormMess(const MessageListSource &source, QWidget *parent = nullptr);
    QLabel *Label1 = nullptr;               // "全部显示(n)"
    QListWidget *bsSkinListBox1 = nullptr;
    // Rebuilds the lines from the queue and the requests.
    void Fill();
    void LineClick(int index);
    void Label1Click();

private:
    void afterClick();
    MessageListSource m_source;
};

// The provider's page for the logged-in account. The page opens in the
// desktop's browser; the window says so and keeps the link.
// The main program's network panel is a TNET too: the namespace keeps the two
// classes (their vtables and meta-objects) apart in any binary that links
// both libraries, as the tests do.
namespace Messenger {
class TNET : public QDialog {
    Q_OBJECT
public:
    TNET(const QString &userName, const QString &password, QWidget *parent = nullptr);
    QTextBrowser *WebBrowser1 = nullptr;
    // Navigates to the self-service page in the given mode ("hard").
    void OpenPage(const QString &mode);
    static QUrl PageUrl(const QString &userName, const QString &password, const QString &mode);
    // The provider's site: the main program's setting (tParamSet
    // ProviderSite, memo network, in the program folder's pravik.db) when it
    // is set, else the branding's (OEM.ini [Setting] ProviderSite).
    static QString SiteAddress();
    QUrl url() const { return m_url; }

private:
    QString m_user, m_password;
    QUrl m_url;
};
} // namespace Messenger

class TFormShowUser : public QDialog {
    Q_OBJECT
public:
    // Frees itself when closed.
    explicit TFormShowUser(const ContactDetails &details, QWidget *parent = nullptr);
    QLineEdit *field(const char *name) const;
};

// The colleagues of the roster with check boxes; the ticked ones on OK.
class TSelMemberForm : public QDialog {
    Q_OBJECT
public:
    TSelMemberForm(const MessengerRoster &roster, qint32 ownId, QWidget *parent = nullptr);
    QTreeWidget *TrevUserList = nullptr;
    QList<qint32> picked() const;
};
