/*
 * Two dialogs over the local database. TForm13 edits the one birthday greeting kept in table
 * Birthday: it loads the first row's Content when built and, on "确定", swaps the table's contents
 * for the edited text. TForm15 shows Festival rows in tabbed tree lists, one tab per festival
 * type, with a check box per row that mirrors IsUsed and the row's ID kept in the first column.
 * Each constructor builds its widgets first and calls FormActivate last, because FormActivate
 * fills widgets that must already exist.
 */
#include "sending/legacygreetings.h"

#include "data/datamodule.h"
#include "messagebox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

TForm13::TForm13(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form13"));
    setWindowTitle(QStringLiteral("生日祝福语设置"));
    Label1 = new QLabel(QStringLiteral("70个字以内"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &TForm13::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);
    layout->addLayout(buttons);
    resize(360, 220);
    // The text is loaded once, when the dialog is built; it is not re-read on later shows.
    FormActivate();
}

void TForm13::FormActivate()
{
    QSqlQuery q(DataConnection());
    // Only the first row the query returns is shown. A failed query or an empty table leaves the
    // memo empty.
    Memo1->setPlainText(q.exec(QStringLiteral("select Content from Birthday")) && q.next() ? q.value(0).toString()
                                                                                        : QString());
}

void TForm13::Button1Click()
{
    // One transaction: the old text goes only when the new one is stored.
    QSqlDatabase d = DataConnection();
    d.transaction();
    QSqlQuery q(d);
    // Clearing the whole table before the insert leaves at most one greeting row once this
    // succeeds.
    bool ok = q.exec(QStringLiteral("delete from Birthday"));
    // The && chain skips every later step once one fails, so ok is false as soon as the delete,
    // the prepare or the insert goes wrong.
    ok = ok && q.prepare(QStringLiteral("insert into Birthday (Content) values (:Content)"));
    q.bindValue(QStringLiteral(":Content"), Memo1->toPlainText());
    ok = ok && q.exec();
    if (!ok) {
        // The message comes from the last step q ran, which is the one that failed.
        const QString error = q.lastError().text();
        d.rollback();
        MsgBox::Show(error, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return;
    }
    d.commit();
    accept();
}

TForm15::TForm15(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Form15"));
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Creates one five-column tree list, adds it as a tab named by page, and returns it. Tabs
    // appear in the order of the calls below.
    auto list = [this](const char *name, const QString &page) {
        auto *view = new QTreeWidget(this);
        view->setObjectName(QString::fromLatin1(name));
        view->setRootIsDecorated(false);
        view->setHeaderLabels({QStringLiteral("是否使用"), QStringLiteral("节日"), QStringLiteral("月"),
                               QStringLiteral("日"), QStringLiteral("祝福语")});
        PageControl1->addTab(view, page);
        return view;
    };
    ListView1 = list("ListView1", QStringLiteral("公历节日"));
    ListView2 = list("ListView2", QStringLiteral("农历节日"));
    ListView3 = list("ListView3", QStringLiteral("自定义节日"));
    auto *memoLabel = new QLabel(QStringLiteral("节日祝福语：(在70个字以内)"), this);
    memoLabel->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Label2 = new QLabel(QStringLiteral("当前字数："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // The button closes the window; nothing of it is written back.
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Label2);
    bottom->addStretch(1);
    bottom->addWidget(Button1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(memoLabel);
    layout->addWidget(Memo1);
    layout->addLayout(bottom);
    resize(520, 420);
    FormActivate();
}

void TForm15::FormActivate()
{
    // Type 0 fills ListView1 and type 1 fills ListView2. Each list is cleared first, so calling
    // this again never duplicates rows.
    for (int type = 0; type <= 1; ++type) {
        QTreeWidget *view = type == 0 ? ListView1 : ListView2;
        view->clear();
        QSqlQuery q(DataConnection());
        // A failed query leaves that list empty and moves on to the next type. The type is a loop
        // integer, so nothing outside goes into the SQL.
        if (!q.exec(QStringLiteral("select ID,Festival,Month,Day,Content,IsUsed from Festival where Type=%1").arg(type)))
            continue;
        while (q.next()) {
            auto *item = new QTreeWidgetItem(view, {QString(), q.value(1).toString(), q.value(2).toString(),
                                                    q.value(3).toString(), q.value(4).toString()});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Any non-zero IsUsed shows as checked. For example, 1 or 2 is checked and 0 is
            // unchecked.
            item->setCheckState(0, q.value(5).toInt() ? Qt::Checked : Qt::Unchecked);
            // The Festival ID sits in column 0's user data, so a row can be matched back to its
            // record.
            item->setData(0, Qt::UserRole, q.value(0));
        }
    }
}
