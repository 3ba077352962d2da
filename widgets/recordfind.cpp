/*
 * Finds the recipients of one batch whose chosen column contains a text, one row per query. The
 * RecipientSearch passed in carries the state between calls. The dialog clears it, runs
 * FindRecipient and stores the first match as both FoundIds and LastFoundId. FindNextRecipient
 * then appends each further match, so every later query skips the rows already found. Rows come in
 * smsPhoneId order.
 */
#include "recordfind.h"

#include "datamodule.h"
#include "messagebox.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

QString RecipientSearchField(int index)
{
    // The order follows the dialog's default captions, so index 1 gives "phone". An index out of
    // range gives an empty string, which FindRecipient then rejects.
    static const QStringList fields{QStringLiteral("contactname"), QStringLiteral("phone"),
                                    QStringLiteral("company"), QStringLiteral("reply")};
    return fields.value(index);
}

int FindRecipient(int smsId, const RecipientSearch &search, bool *ok)
{
    if (ok)
        *ok = false;
    // The field comes from the fixed list only; the text and ids are bound.
    static const QStringList allowed{QStringLiteral("contactname"), QStringLiteral("phone"),
                                     QStringLiteral("company"), QStringLiteral("reply")};
    // The field is spliced into the SQL text by arg(), so it must pass this list. An empty or
    // unknown field, or no DataModule1, returns 0 with ok still false.
    if (!allowed.contains(search.SearchField) || !DataModule1)
        return 0;
    QVariantList found;
    // "12,20" gives the ids 12 and 20; an empty FoundIds gives none, so no exclusion clause is
    // added.
    for (const QString &id : search.FoundIds.split(QLatin1Char(','), Qt::SkipEmptyParts))
        found << id.toInt();
    // The text is found in any case of letters.
    QString sql = QStringLiteral("select smsPhoneId from tSMSListsChild where smsid=? and "
                                 "instr(lower(coalesce(%1,'')), lower(?)) > 0")
                      .arg(search.SearchField);
    // One placeholder per found id, e.g. two ids give "not in (?,?)". The binds below must follow
    // the same order: smsId, text, then the ids.
    if (!found.isEmpty())
        sql += QStringLiteral(" and smsPhoneId not in (") + QStringList(found.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
               QLatin1Char(')');
    // The lowest smsPhoneId not yet found is the one returned.
    sql += QStringLiteral(" order by smsPhoneId limit 1");
    QSqlQuery query(DataModule1->ADOConnection1());
    query.prepare(sql);
    query.addBindValue(smsId);
    query.addBindValue(search.SearchText);
    for (const QVariant &id : found)
        query.addBindValue(id);
    // A failed query returns 0 with ok false, while no match returns 0 with ok true.
    if (!query.exec())
        return 0;
    if (ok)
        *ok = true;
    return query.next() ? query.value(0).toInt() : 0;
}

Tserchsmsselectform::Tserchsmsselectform(QWidget *parent, RecipientSearch &search, int smsId,
                                         const QStringList &captions)
    : QDialog(parent), m_search(search), m_smsId(smsId)
{
    setObjectName(QStringLiteral("serchsmsselectform"));
    setWindowTitle(QStringLiteral("查询"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(captions.isEmpty() ? QStringList{QStringLiteral("姓名"), QStringLiteral("手机号码"),
                                                         QStringLiteral("公司"), QStringLiteral("回复内容")}
                                           : captions);
    // With two or more items the second one is preselected, which is the phone number in the
    // default list.
    ComboBox1->setCurrentIndex(ComboBox1->count() > 1 ? 1 : 0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFocus(); // the text is typed first
    Button1 = new QPushButton(QStringLiteral("查找"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("退出"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    auto *row = new QHBoxLayout;
    row->addWidget(ComboBox1);
    row->addWidget(Edit1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &Tserchsmsselectform::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void Tserchsmsselectform::Button1Click()
{
    // Cleared first, so a search with no match leaves FoundIds empty, and FindNextRecipient then
    // reports that nothing matched.
    m_search.FoundIds.clear();
    if (ComboBox1->currentIndex() < 0 || Edit1->text().isEmpty()) {
        MsgBox::Show(QStringLiteral("请添加查询内容!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // With custom captions, an item past the fourth maps to an empty field, and the query error
    // message follows.
    m_search.SearchField = RecipientSearchField(ComboBox1->currentIndex());
    m_search.SearchText = Edit1->text();
    bool ok = false;
    FoundId = FindRecipient(m_smsId, m_search, &ok);
    if (!ok) {
        MsgBox::Show(QStringLiteral("查询出错，请更改条件!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        reject();
        return;
    }
    // A match of 12 sets both to "12". With no match LastFoundId keeps its earlier value.
    if (FoundId > 0)
        m_search.FoundIds = m_search.LastFoundId = QString::number(FoundId);
    // No match closes the dialog silently.
    accept();
}

int FindNextRecipient(int smsId, RecipientSearch &search)
{
    // An empty LastFoundId means no search has matched yet.
    if (search.LastFoundId.isEmpty()) {
        MsgBox::Show(QStringLiteral("清先设置查询条件"), QStringLiteral("提示"));
        return 0;
    }
    if (search.FoundIds.isEmpty()) {
        MsgBox::Show(QStringLiteral("没有符合条件的记录，请重新设置条件"), QStringLiteral("提示"));
        return 0;
    }
    // No ok is passed here, so a failed query also returns 0 and gets the "finished" message.
    const int id = FindRecipient(smsId, search);
    if (id == 0) {
        MsgBox::Show(QStringLiteral("查询完毕，请重新设置条件"), QStringLiteral("提示"));
        return 0;
    }
    // FoundIds "12" plus id 20 becomes "12,20", so the next call skips both rows.
    search.FoundIds += QLatin1Char(',') + QString::number(id);
    search.LastFoundId = QString::number(id);
    return id;
}
