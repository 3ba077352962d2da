/*
 * Builds the older sender TForm5 and its search window TForm17. TForm5 fills a contact-group tree
 * on its first show. Selecting a group, or dragging it onto the number list, lists that group's
 * numbers for ticking. On "发送" the text and the ticked numbers go to SdkHttpClient while
 * UseOwnProtocol is set. On success the text goes into SMSend and each receiver into SMReceivers,
 * both in one transaction. TForm17 searches those sent records and the received table SMRecv, with
 * optional number and content filters, and lists both result sets in one view.
 */
#include "sending/legacysender.h"
#include "widgets/typedwork.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "data/settings.h"
#include "messagebox.h"
#include "gateway/sdkhttpclient.h"
#include "data/textroutines.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The contact root of the group tree.
constexpr int ContactRoot = 8;

// Local time to the second, used to stamp the trace log lines around a send.
QString Now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void Tell(const QString &text, QWidget *parent)
{
    MsgBox::Show(text, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, parent);
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// Counts UTF-16 units and accepts only ASCII digits. For example, "13812345678" passes,
// "15812345678" fails on the prefix, and "1381234567a" fails on the digit loop.
bool IsLegacyMobile(const QString &number)
{
    if (number.size() != 11 || !number.startsWith(QLatin1String("13")))
        return false;
    for (const QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString OwnProtocolAddress()
{
    const QString ip = ReadIniValue(QStringLiteral("IP"), QStringLiteral("OwnProtocolSetting"), AppFile(QStringLiteral("Option.ini")));
    // Blanks around the ini value are dropped. A value that is empty or only blanks gives the
    // loopback address.
    return ip.trimmed().isEmpty() ? QStringLiteral("127.0.0.1") : ip.trimmed();
}

// ---- TForm5 -----------------------------------------------------------------------------------

TForm5::TForm5(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("发送短信"));
    new TypedWork(this, [this] { return QStringList{Memo1->toPlainText()}; });
    resize(600, 440);

    // The menu bar is not placed here; the layout below takes it through setMenuBar.
    auto *bar = new QMenuBar(this);
    QAction *quit = bar->addMenu(QStringLiteral("文件"))->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("N2"));

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("手机号码"), QStringLiteral("姓名")});
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Button1 = MakeButton(this, "Button1", QStringLiteral("添加新号码"));
    Button2 = MakeButton(this, "Button2", QStringLiteral("全选"));
    Button3 = MakeButton(this, "Button3", QStringLiteral("全不选"));
    Button4 = MakeButton(this, "Button4", QStringLiteral("反选"));
    Button5 = MakeButton(this, "Button5", QStringLiteral("发送"));
    Button6 = MakeButton(this, "Button6", QStringLiteral("取消"));

    auto *numbers = new QVBoxLayout;
    numbers->addWidget(ListView1);
    auto *add = new QHBoxLayout;
    add->addWidget(Edit1);
    add->addWidget(Button1);
    numbers->addLayout(add);
    auto *ticks = new QHBoxLayout;
    ticks->addWidget(Button2);
    ticks->addWidget(Button3);
    ticks->addWidget(Button4);
    numbers->addLayout(ticks);
    auto *top = new QHBoxLayout;
    top->addWidget(TreeView1, 1);
    top->addLayout(numbers, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button5);
    buttons->addWidget(Button6);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(bar);
    layout->addLayout(top, 2);
    layout->addWidget(new QLabel(QStringLiteral("短信内容"), this));
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);

    connect(quit, &QAction::triggered, this, &QDialog::reject);
    // Button1Click and Button5Click return bool, so they are wrapped in lambdas that drop the
    // result.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm5::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm5::Button4Click);
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, &QDialog::reject);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { TreeView1Change(node); });
    TreeView1->setDragEnabled(true);
    TreeView1->setDragDropMode(QAbstractItemView::DragOnly);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    // Drag events reach an item view's viewport, not the view itself, so the filter watches the
    // viewport.
    ListView1->viewport()->installEventFilter(this);

    Memo1->clear();
}

void TForm5::SetSMSContent(const QString &text)
{
    Memo1->setPlainText(text);
}

void TForm5::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The tree is built only on the first show. Later shows keep the tree and its current group,
    // and no database work happens before the window appears.
    if (!m_filled) {
        m_filled = true;
        FillGroups();
    }
}

bool TForm5::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListView1->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *drag = static_cast<QDropEvent *>(event);
            // Only drags that start in the group tree are taken. Any other source falls through to
            // the default handling below.
            if (drag->source() == TreeView1) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            if (drop->source() == TreeView1) {
                // The drop lists whichever group is current in the tree, not a group read from the
                // drag data.
                TreeView1Change(TreeView1->currentItem());
                drop->acceptProposedAction();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Builds the tree breadth-first, using level as a queue: each node's children are queried by
// ParentGroupID and appended to the queue. The seen list drops any group already placed, so a
// group that names an earlier group as its child neither repeats nor loops. A node whose query
// fails simply gets no children.
void TForm5::FillGroups()
{
    TreeView1->clear();
    auto *root = new QTreeWidgetItem(TreeView1, {QStringLiteral("联系人分组")});
    // The root carries id 8, so its children are the groups whose ParentGroupID is 8.
    root->setData(0, Qt::UserRole, ContactRoot);
    QList<QTreeWidgetItem *> level{root};
    QList<int> seen{ContactRoot};
    while (!level.isEmpty()) {
        QTreeWidgetItem *node = level.takeFirst();
        QSqlQuery query(DataConnection());
        query.prepare(QStringLiteral("select GroupID,GroupName from TableContactsGroup where ParentGroupID=?"));
        query.addBindValue(node->data(0, Qt::UserRole));
        if (!query.exec())
            continue;
        while (query.next()) {
            const int id = query.value(0).toInt();
            if (seen.contains(id))
                continue;
            seen << id;
            auto *child = new QTreeWidgetItem(node, {query.value(1).toString()});
            child->setData(0, Qt::UserRole, id);
            level << child;
        }
    }
    root->setExpanded(true);
}

// Replaces the whole list, which also drops numbers typed in by hand. A number that appears twice
// in the group is listed once, under the first name returned.
void TForm5::TreeView1Change(QTreeWidgetItem *node)
{
    ListView1->clear();
    if (!node)
        return;
    QSqlQuery query(DataConnection());
    query.prepare(QStringLiteral("select TableContacts.ContactMobil1,ContactName,TableContacts.ContactID"
                                 " from TableContacts,GrpConRelation"
                                 " where TableContacts.ContactID=GrpConRelation.ContactID"
                                 " and GrpConRelation.GroupID=?"));
    query.addBindValue(node->data(0, Qt::UserRole));
    if (!query.exec())
        return;
    QSet<QString> listed;
    while (query.next()) {
        const QString number = query.value(0).toString();
        if (listed.contains(number))
            continue;
        listed.insert(number);
        auto *item = new QTreeWidgetItem(ListView1, {number, query.value(1).toString()});
        // ContactID is kept in the item; numbers added by hand carry none.
        item->setData(0, Qt::UserRole, query.value(2));
        item->setCheckState(0, Qt::Unchecked);
    }
}

bool TForm5::Button1Click()
{
    const QString number = Edit1->text();
    if (!IsLegacyMobile(number)) {
        Tell(QStringLiteral("无效的手机号码"), this);
        return false;
    }
    // The duplicate check compares the exact typed text with column 0 of every listed row.
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        if (ListView1->topLevelItem(i)->text(0) == number) {
            Tell(QStringLiteral("你输入的手机号码已经存在列表中！"), this);
            return false;
        }
    }
    auto *item = new QTreeWidgetItem(ListView1, {number, QString()});
    item->setCheckState(0, Qt::Unchecked);
    return true;
}

void TForm5::Button2Click()
{
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void TForm5::Button3Click()
{
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
}

void TForm5::Button4Click()
{
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = ListView1->topLevelItem(i);
        // Anything not fully checked, including a partial state, becomes checked.
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

bool TForm5::Button5Click()
{
    const QString text = Memo1->toPlainText();
    // Only an empty text stops the send; text made of blanks passes.
    if (text.isEmpty()) {
        Tell(QStringLiteral("请输入短信内容"), this);
        return false;
    }
    QStringList mobiles, names;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = ListView1->topLevelItem(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        // Only numbers made of digits go out: anything else could shift the number list.
        const QString number = item->text(0).trimmed();
        // The number is trimmed only at its ends. For example, " 13812345678 " passes, while "138
        // 1234 5678" fails on its inner blanks and is skipped without a message.
        if (number.isEmpty() || !std::all_of(number.begin(), number.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
            continue;
        mobiles << number;
        // names stays index-aligned with mobiles, so the receiver rows below pair each number with
        // its listed name.
        names << item->text(1);
    }
    if (mobiles.isEmpty()) {
        Tell(QStringLiteral("没有选择需要发送手机"), this);
        return false;
    }
    // When UseOwnProtocol is off, result stays -1, so the send is reported as failed and nothing
    // is recorded.
    int result = -1;
    if (UseOwnProtocol) {
        AppendLog(Now() + QStringLiteral(" start sendsms"), TraceLogFile);
        SdkHttpClient client;
        client.Host = OwnProtocolAddress();
        client.Port = 80;
        // The registered serial comes from Account; AccountSerial is used only when that query
        // returns empty text.
        client.SerialCode = QueryString(QStringLiteral("select RegSerial from Account limit 1"));
        if (client.SerialCode.isEmpty())
            client.SerialCode = AccountSerial;
        result = client.SendSMS(text, mobiles, true, QString());
        // Both 0 and 1 count as success from here on. Any other value, such as -1, shows the
        // failure message.
        if (result == 0)
            result = 1;
        AppendLog(Now() + QStringLiteral(" end sendsms ,the result is ") + QString::number(result), TraceLogFile);
    }
    if (result != 1) {
        Tell(QStringLiteral("发送短信失败!"), this);
        return false;
    }
    // Recording happens only after a successful send. If storing fails, the rows are rolled back,
    // but the text has already gone out.
    QSqlDatabase db = DataConnection();
    db.transaction();
    QSqlQuery query(db);
    query.prepare(QStringLiteral("insert into SMSend (SMContent) values (?)"));
    query.addBindValue(text);
    bool stored = query.exec();
    // The SMSend key is read before the loop reuses the query, and every receiver row points at
    // it.
    const QVariant smid = query.lastInsertId();
    // The loop stops at the first failed insert, and stored then carries that failure to the
    // rollback below.
    for (int i = 0; stored && i < mobiles.size(); ++i) {
        query.prepare(QStringLiteral("insert into SMReceivers (Mobile,Name,SMID) values (?,?,?)"));
        query.addBindValue(mobiles.at(i));
        query.addBindValue(names.at(i));
        query.addBindValue(smid);
        stored = query.exec();
    }
    if (!stored) {
        const QString error = query.lastError().text();
        db.rollback();
        MsgBox::Show(error, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return false;
    }
    db.commit();
    Tell(QStringLiteral("发送短信成功!"), this);
    return true;
}

// ---- TForm17 ----------------------------------------------------------------------------------

TForm17::TForm17(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form17"));
    setWindowTitle(QStringLiteral("Form17"));
    resize(560, 420);
    auto *bar = new QMenuBar(this);
    QAction *quit = bar->addMenu(QStringLiteral("文件"))->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("N1"));

    CheckBox1 = new QCheckBox(QStringLiteral("手机号码"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    CheckBox2 = new QCheckBox(QStringLiteral("短信内容"), this);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Button1 = MakeButton(this, "Button1", QStringLiteral("查找"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("移动号码"), QStringLiteral("姓名"), QStringLiteral("内容")});
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);

    auto *criteria = new QHBoxLayout;
    criteria->addWidget(CheckBox1);
    criteria->addWidget(Edit1);
    criteria->addWidget(CheckBox2);
    criteria->addWidget(Edit2);
    criteria->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(bar);
    layout->addLayout(criteria);
    layout->addWidget(ListView1, 2);
    layout->addWidget(Memo1, 1);

    connect(quit, &QAction::triggered, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, &TForm17::Button1Click);
    // Shows the full text of the chosen row's third column in the read-only memo. A null item, as
    // when the list is cleared, is skipped.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            Memo1->setPlainText(item->text(2));
    });
}

// Runs two queries, sent messages first and then received ones, and appends both results to the
// same list. Each base SQL ends in a form that an "and (...)" clause can extend. The content
// filter uses each table's own column (SMContent or Content) and wraps the input in %, so "abc"
// becomes "%abc%". A failed query stops the search, so rows from an earlier successful query stay
// listed.
void TForm17::Button1Click()
{
    ListView1->clear();
    const struct {
        QString sql;
        QString content;
    } sources[] = {
        {QStringLiteral("select SMReceivers.Mobile,SMReceivers.Name,SMSend.SMContent,SMReceivers.ID "
                        " from SMReceivers,SMSend where (SMReceivers.SMID=SMSend.SMID) "),
         QStringLiteral("SMContent")},
        {QStringLiteral("select Mobile,Name,Content from SMRecv where (1=1) "), QStringLiteral("Content")},
    };
    for (const auto &source : sources) {
        QString sql = source.sql;
        QVariantList values;
        if (CheckBox1->isChecked()) {
            // The number filter must match the whole stored Mobile value exactly.
            sql += QStringLiteral("and (Mobile=?)");
            values << Edit1->text();
        }
        if (CheckBox2->isChecked()) {
            sql += QStringLiteral("and (") + source.content + QStringLiteral(" like ?)");
            values << QLatin1Char('%') + Edit2->text() + QLatin1Char('%');
        }
        QSqlQuery query(DataConnection());
        query.prepare(sql);
        for (const QVariant &v : values)
            query.addBindValue(v);
        if (!query.exec()) {
            MsgBox::Show(query.lastError().text(), QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
            return;
        }
        while (query.next())
            new QTreeWidgetItem(ListView1, {query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    }
}
