/*
 * Builds the messenger's smaller windows: one invitation window per contact request, a list in the
 * screen corner of waiting windows and pending requests, a window that opens a provider web page,
 * a read-only dialog of a contact's details, and a colleague picker. Request windows answer
 * through TGroupActions. The message list reads and changes its data only through the callbacks of
 * MessageListSource, and it lists waiting windows first and requests after them. A row index below
 * the window count is therefore a window. The page window builds a login address from the site
 * stored in a local database, or from a default.
 */
#include "groupwindows.h"

#include "appfiles.h"
#include "browserpage.h"
#include "formparts.h"
#include "messenger/engine/session.h"
#include "suite/suitelinks.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {
// Used when no group name is given, either as the only choice or when the box is left empty.
const QString MyFriends = QStringLiteral("我的好友");
} // namespace

// Gives one list line per request, with rules tested in order. For example, a record with a
// nonzero groupFlag and state '4' gets the group text. Except for the 'e' case, the order matches
// the text chosen in TFormRequest.
QString RequestLineText(const ContactRequestRecord &r, const QString &ownUserName)
{
    if (r.groupFlag != 0)
        return r.requesterNickname + QStringLiteral("(请求您加入群 ") + r.groupName + QLatin1Char(')');
    if (r.state == '4')
        return r.requesterNickname + QStringLiteral("(加入组)");
    if (r.state == 'e')
        return QStringLiteral("请到“网络管理”处理握手");
    if (r.contactUser != ownUserName)
        return QStringLiteral("请求(") + r.requesterNickname + QStringLiteral(" 想加 ") + r.contactNickname +
               QStringLiteral(" 为好友)");
    return r.requesterNickname + QStringLiteral("(请求您加为好友)");
}

// ---- request window ----

TFormRequest::TFormRequest(const ContactRequestRecord &r, TGroupActions &groups, QWidget *parent)
    : QWidget(parent, Qt::Window), record(r), m_groups(groups)
{
    setObjectName(QStringLiteral("FormRequest"));
    // Both buttons call close(), so the window deletes itself. It works on its own copy of the
    // record.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("邀请"));
    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    auto *groupRow = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("加入组"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    CBGroup = new QComboBox(this);
    CBGroup->setObjectName(QStringLiteral("CBGroup"));
    CBGroup->setEditable(true);
    groupRow->addWidget(Label2);
    groupRow->addWidget(CBGroup, 1);
    layout->addLayout(groupRow);
    // The group row is shown only for state '4'.
    Label2->hide();
    CBGroup->hide();
    auto *buttons = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("同意"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    bsSkinButton2 = new QPushButton(QStringLiteral("不同意"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(bsSkinButton2);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormRequest::BitBtn1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &TFormRequest::bsSkinButton2Click);

    // The text, by the first rule that applies.
    const QString ownUser = groups.session.settings.userName;
    if (record.groupFlag != 0) {
        Label1->setText(record.requesterNickname + QStringLiteral(" 请求您加入群 ") + record.groupName);
    } else if (record.state == '4') {
        Label1->setText(QStringLiteral("加入：") + record.requesterNickname);
        setWindowTitle(QStringLiteral("加入好友"));
        BitBtn1->setText(QStringLiteral("确定"));
        bsSkinButton2->setText(QStringLiteral("取消"));
        Label2->show();
        CBGroup->show();
        const MessengerRoster &roster = groups.session.roster;
        for (const DepartmentRecord &d : roster.departments) {
            if (d.owner == 0 && d.name != QStringLiteral("我的联系人") && d.id != groups.tree.MyContactsId)
                CBGroup->addItem(d.name);
        }
        if (CBGroup->count() == 0)
            CBGroup->addItem(MyFriends);
        CBGroup->setCurrentIndex(0);
    } else if (record.contactUser != ownUser) {
        Label1->setText(QStringLiteral("请求(") + record.requesterNickname + QStringLiteral(" 想加 ") +
                        record.contactNickname + QStringLiteral(" 为好友)"));
    } else {
        Label1->setText(record.requesterNickname + QStringLiteral(" 请求您加为好友"));
    }
    resize(320, 140);
}

// For state '4', the requester is filed into the named group by name (id 0) and no answer is sent.
// All other states send an agreement.
void TFormRequest::BitBtn1Click()
{
    if (record.state == '4') {
        QString name = CBGroup->currentText().trimmed();
        if (name.isEmpty())
            name = MyFriends;
        m_groups.AddUserToTree(0, record.requesterId, nullptr, name);
    } else {
        m_groups.AnswerRequest(record, true);
    }
    close();
}

// Refusing a '4' request only closes the window; other states send a refusal.
void TFormRequest::bsSkinButton2Click()
{
    if (record.state != '4')
        m_groups.AnswerRequest(record, false);
    close();
}

// ---- message list ----

TFormMess::TFormMess(const MessageListSource &source, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_source(source)
{
    setObjectName(QStringLiteral("FormMess"));
    resize(192, 92);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *label = new ClickLabel(this);
    Label1 = label;
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setCursor(Qt::PointingHandCursor);
    label->onClick = [this] { Label1Click(); };
    bsSkinListBox1 = new QListWidget(this);
    bsSkinListBox1->setObjectName(QStringLiteral("bsSkinListBox1"));
    QPalette p = bsSkinListBox1->palette();
    p.setColor(QPalette::Base, QColor(0xF0, 0xFF, 0xFF)); // 16776176 as 0x00BBGGRR
    bsSkinListBox1->setPalette(p);
    connect(bsSkinListBox1, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { LineClick(bsSkinListBox1->row(item)); });
    layout->addWidget(Label1);
    layout->addWidget(bsSkinListBox1, 1);
    // Bottom right of the work area.
    if (QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.width() - width() - 18, area.height() - height() - 8);
    }
    Fill();
}

// Window rows come first, as windowLine's text or the title, then one row per request. The label
// counts both kinds.
void TFormMess::Fill()
{
    bsSkinListBox1->clear();
    const QList<QWidget *> windows = m_source.waitingWindows ? m_source.waitingWindows() : QList<QWidget *>();
    for (QWidget *w : windows)
        bsSkinListBox1->addItem(m_source.windowLine ? m_source.windowLine(w) : w->windowTitle());
    if (m_source.requests) {
        for (const ContactRequestRecord &r : m_source.requests())
            bsSkinListBox1->addItem(RequestLineText(r, m_source.ownUserName));
    }
    Label1->setText(QStringLiteral("全部显示(") + QString::number(bsSkinListBox1->count()) + QLatin1Char(')'));
}

void TFormMess::LineClick(int index)
{
    // The window list is read again on each click. The row indexes match only while that list and
    // the requests are unchanged since Fill.
    const QList<QWidget *> windows = m_source.waitingWindows ? m_source.waitingWindows() : QList<QWidget *>();
    if (index < 0 || index >= bsSkinListBox1->count())
        return;
    if (index < windows.size()) {
        delete bsSkinListBox1->takeItem(index);
        if (m_source.takeWindow)
            m_source.takeWindow(windows.at(index));
    } else if (m_source.requests) {
        QList<ContactRequestRecord> &requests = m_source.requests();
        // A request row's place in the request list is its row minus the window count. The request
        // is taken out of the source list before it opens, and an 'e' request is dropped without
        // opening.
        const int at = index - int(windows.size());
        if (at >= requests.size())
            return;
        const ContactRequestRecord r = requests.takeAt(at);
        delete bsSkinListBox1->takeItem(index);
        if (r.state != 'e' && m_source.openRequest)
            m_source.openRequest(r);
    }
    afterClick();
}

// The list is hidden, not closed, when it empties, after allTaken is called.
void TFormMess::afterClick()
{
    const int remaining = bsSkinListBox1->count();
    Label1->setText(QStringLiteral("全部显示(") + QString::number(remaining) + QLatin1Char(')'));
    if (remaining == 0) {
        if (m_source.allTaken)
            m_source.allTaken();
        hide();
    }
}

// Opens every request first (each taken out before opening, 'e' requests skipped), then hands over
// every waiting window, and empties and hides the list.
void TFormMess::Label1Click()
{
    if (m_source.requests) {
        QList<ContactRequestRecord> &requests = m_source.requests();
        while (!requests.isEmpty()) {
            const ContactRequestRecord r = requests.takeFirst();
            if (r.state != 'e' && m_source.openRequest)
                m_source.openRequest(r);
        }
    }
    const QList<QWidget *> windows = m_source.waitingWindows ? m_source.waitingWindows() : QList<QWidget *>();
    for (QWidget *w : windows) {
        if (m_source.takeWindow)
            m_source.takeWindow(w);
    }
    bsSkinListBox1->clear();
    if (m_source.allTaken)
        m_source.allTaken();
    hide();
}

// ---- page window ----

Messenger::TNET::TNET(const QString &userName, const QString &password, QWidget *parent)
    : QDialog(parent), m_user(userName), m_password(password)
{
    setObjectName(QStringLiteral("NET"));
    setWindowTitle(QStringLiteral("网络电话"));
    resize(692, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    // Links are not followed. Clicking the "open" link opens m_url again, and the anchor's own
    // address is ignored.
    WebBrowser1->setOpenLinks(false);
    connect(WebBrowser1, &QTextBrowser::anchorClicked, this, [this](const QUrl &) {
        if (PageOpener())
            PageOpener()(m_url);
        else
            OpenPageInBrowser(m_url);
    });
    layout->addWidget(WebBrowser1);
}

QUrl Messenger::TNET::PageUrl(const QString &userName, const QString &password, const QString &mode)
{
    // SiteAddress has no trailing slash, so the path is appended directly.
    QUrl url(SiteAddress() + QStringLiteral("/login.aspx"));
    QUrlQuery query;
    // The values are encoded by the query: a user name cannot add keys.
    query.addQueryItem(QStringLiteral("sn"), userName);
    query.addQueryItem(QStringLiteral("flag"), mode);
    query.addQueryItem(QStringLiteral("pwd"), PasswordDigest(password));
    // "&mobile=" is followed by nothing.
    url.setQuery(query.query(QUrl::FullyEncoded) + QStringLiteral("&mobile="), QUrl::StrictMode);
    return url;
}

QString Messenger::TNET::SiteAddress()
{
    QString site;
    // The site comes from the row named ProviderSite with memo "network" in the program folder's
    // database, opened read-only under its own connection name.
    const QString database = AppFile(QStringLiteral("pravik.db"));
    if (QFileInfo::exists(database)) {
        const QString name = QStringLiteral("messenger-provider-site");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(database);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
            if (db.open()) {
                QSqlQuery query(db);
                query.prepare(QStringLiteral("select value from tParamSet where name=? and memo=?"));
                query.addBindValue(QStringLiteral("ProviderSite"));
                query.addBindValue(QStringLiteral("network"));
                if (query.exec() && query.next())
                    site = query.value(0).toString().trimmed();
            }
        }
        // The handle's scope has ended by now, which lets removeDatabase drop the connection with
        // no handle still using it.
        QSqlDatabase::removeDatabase(name);
    }
    // Every trailing slash is removed, so a value ending in "//" loses both. An empty result or a
    // missing database falls back to ProviderSite().
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site.isEmpty() ? ProviderSite() : site;
}

void Messenger::TNET::OpenPage(const QString &mode)
{
    // Kept for the reopen link in the window.
    m_url = PageUrl(m_user, m_password, mode);
    const bool opened = PageOpener() ? PageOpener()(m_url) : OpenPageInBrowser(m_url);
    // The address carries the login: the window shows the host only.
    const QString host = m_url.scheme() + QStringLiteral("://") + m_url.host();
    WebBrowser1->setHtml((opened ? QStringLiteral("<p>页面已在浏览器中打开：") : QStringLiteral("<p>无法打开浏览器：")) +
                         host.toHtmlEscaped() + QStringLiteral("</p><p><a href=\"open\">重新打开</a></p>"));
}

// ---- contact details ----

TFormShowUser::TFormShowUser(const ContactDetails &d, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormShowUser"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("查看联系人信息"));
    auto *form = new QFormLayout(this);
    // QLineEdit cuts text at its maximum length, so a mobile number longer than 11 characters
    // shows only its first 11.
    auto line = [&](const char *name, const QString &label, int most, const QString &text) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(most);
        e->setReadOnly(true);
        e->setText(text);
        form->addRow(label, e);
    };
    // Offered as the trade combo's items only; the combos are disabled, and province and city have
    // no items.
    static const QStringList trades = {
        QStringLiteral("计算机软硬件"), QStringLiteral("互联网/电子商务"), QStringLiteral("IT服务/多领域经营"), QStringLiteral("通讯"),
        QStringLiteral("电子技术/半导体"), QStringLiteral("金融/银行/保险/证券"), QStringLiteral("广告/公关/销售"),
        QStringLiteral("咨询/管理产业"), QStringLiteral("法律/财会"), QStringLiteral("传媒/出版/印刷/包装"), QStringLiteral("教育/培训"),
        QStringLiteral("医药/保健/生物工程"), QStringLiteral("加工制造"), QStringLiteral("学术/科研"),
        QStringLiteral("食品/饮料/烟草/化妆品"), QStringLiteral("房地产/建筑/装潢"), QStringLiteral("服装/纺织/家具/家电"),
        QStringLiteral("零售/批发"), QStringLiteral("贸易/进出口"), QStringLiteral("交通/运输/物流"), QStringLiteral("机械/设备/重工"),
        QStringLiteral("化工/石化"), QStringLiteral("仪器仪表/工业自动化"), QStringLiteral("能源/矿产"), QStringLiteral("汽车及零配件"),
        QStringLiteral("农/林/牧/渔"), QStringLiteral("环保"), QStringLiteral("旅游/酒店/餐饮"), QStringLiteral("娱乐/体育/休闲"),
        QStringLiteral("政府/公共事业"), QStringLiteral("航天和航空"), QStringLiteral("其它")};
    auto list = [&](const char *name, const QString &label, const QString &text, const QStringList &items) {
        auto *c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(true);
        c->addItems(items);
        // The shown text is whatever the server sent.
        c->setEditText(text);
        c->setEnabled(false);
        form->addRow(label, c);
    };
    line("ENTNAME", QStringLiteral("企业(用户)名称"), 100, d.company);
    line("LINKMAN", QStringLiteral("联系人姓名"), 50, d.contactPerson);
    line("MOBILE", QStringLiteral("联系人手机"), 11, d.mobile);
    line("LINKPHONE", QStringLiteral("联系人电话"), 20, d.telephone);
    line("FAX", QStringLiteral("联系人传真"), 20, d.fax);
    line("POSTCODE", QStringLiteral("邮政编码"), 6, d.postCode);
    line("EMAIL", QStringLiteral("电子邮件"), 100, d.email);
    line("ADDRESS", QStringLiteral("公司地址"), 100, d.address);
    list("PROVINCE", QStringLiteral("省份"), d.province, {});
    list("CITY", QStringLiteral("城市"), d.city, {});
    list("TRADE", QStringLiteral("行业"), d.trade, trades);
    line("SIGN", QStringLiteral("企业签名"), 20, d.signature);
    line("LoginName", QStringLiteral("软件序列号"), 20, d.loginName);
    line("SERVICECODE", QStringLiteral("特服号"), 20, d.serviceNumber);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(close);
}

// Finds only the line fields. The list fields are combo boxes, so their names give null.
QLineEdit *TFormShowUser::field(const char *name) const
{
    return findChild<QLineEdit *>(QString::fromLatin1(name));
}

// ---- colleagues picker ----

TSelMemberForm::TSelMemberForm(const MessengerRoster &roster, qint32 ownId, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SelMemberForm"));
    auto *layout = new QVBoxLayout(this);
    TrevUserList = AddContactTree(this, layout);
    QHash<qint32, QTreeWidgetItem *> departments;
    // Only ownerless departments are listed, each id once, and the first record of an id gives the
    // name.
    for (const DepartmentRecord &d : roster.departments) {
        if (d.owner != 0 || departments.contains(d.id))
            continue;
        auto *node = new QTreeWidgetItem(TrevUserList, {d.name});
        // Auto-tristate makes ticking a department tick all its colleagues, and a partial tick
        // shows as partial.
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        node->setCheckState(0, Qt::Unchecked);
        departments.insert(d.id, node);
    }
    for (const EmployeeRecord &e : roster.employees) {
        QTreeWidgetItem *parentNode = departments.value(e.departmentId);
        // Skips the user, id 0, and colleagues whose department is not listed.
        if (e.userId == ownId || e.userId == 0 || !parentNode)
            continue;
        auto *node = new QTreeWidgetItem(parentNode, {e.nickname});
        node->setData(0, Qt::UserRole, e.userId);
        node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
        node->setCheckState(0, Qt::Unchecked);
    }
    // Departments without colleagues are left out.
    for (QTreeWidgetItem *node : std::as_const(departments)) {
        if (node->childCount() == 0)
            delete node;
    }
    TrevUserList->expandAll();
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("BtnOK"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Takes, depth first, the fully ticked nodes that hold a user id, each id once. Department nodes
// hold no id, so a ticked department adds only its colleagues; for example, three ticked
// colleagues give three ids.
QList<qint32> TSelMemberForm::picked() const
{
    QList<qint32> ids;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        if (node->data(0, Qt::UserRole).isValid() && node->checkState(0) == Qt::Checked &&
            !ids.contains(node->data(0, Qt::UserRole).toInt()))
            ids.append(node->data(0, Qt::UserRole).toInt());
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    for (int i = 0; i < TrevUserList->topLevelItemCount(); ++i)
        walk(TrevUserList->topLevelItem(i));
    return ids;
}
