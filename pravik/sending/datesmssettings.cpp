/*
 * Edits the five automatic date greetings, one row per kind, in the order GreetingKinds returns
 * them. Each row has an on/off box, a send time, the days ahead and a template box. The
 * constructor builds the rows and then calls FormShow, which loads the stored values from
 * tParamSet. Clicking a merge field inserts it into whichever template box last took the focus;
 * the event filter on each box keeps track of that. "确定" rewrites the lead days of all five kinds,
 * then replaces each template row, keeping rows only for kinds that are switched on, and finally
 * reloads the greeting kinds.
 */
#include "sending/datesmssettings.h"

#include "data/datamodule.h"
#include "calendar/greetings.h"
#include "messagebox.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Design captions of the four dates without a display name.
const char *const DesignCaptions[5] = {"是否自动发送生日短信", "是否自动发送自定义日期1短信",
                                       "是否自动发送自定义日期2短信", "是否自动发送自定义日期3短信",
                                       "是否自动发送特殊日期短信"};

// The display name of a date column, empty when the field tables have none.
QString DateDisplayName(int kind)
{
    // Kinds 2 to 4 are the user dates: kind 3, for example, looks up ShowName for "dateUserDef2".
    // Kind 1, the birthday, gets an empty name and so keeps its design caption.
    if (kind >= 2 && kind <= 4)
        return QueryString(QStringLiteral("select ShowName from DefineField where TableFieldName=? limit 1"),
                           {QStringLiteral("dateUserDef%1").arg(kind - 1)});
    // The special date takes its name from the grid column settings rather than from DefineField.
    if (kind == 5)
        return QueryString(
            QStringLiteral("select DisplayName from tGridViewSetFields where ColumnName='SpecialDate' limit 1"));
    return QString();
}

} // namespace

TtimetypesmsForm::TtimetypesmsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("timetypesmsForm"));
    setWindowTitle(QStringLiteral("设置日期类型短信"));

    Label1 = new QLabel(QStringLiteral("注意：1.请在文本编辑框中输入短信内容  2.设置好后软件要一直运行"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    auto *fieldLabel = new QLabel(QStringLiteral("插入字段："), this);
    fieldLabel->setObjectName(QStringLiteral("Label2"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMaximumWidth(160);
    // A click does nothing until some template box has had the focus, because InsertField needs
    // InsertTarget.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { InsertField(item->text()); });

    auto *grid = new QGridLayout;
    // Row i belongs to kinds[i] and to DateDisplayName(i + 1). It takes two grid rows: its
    // controls go in row 2i and its template in row 2i + 1.
    for (int i = 0; i < 5; ++i) {
        const QString n = QString::number(i + 1);
        CheckBoxes[i] = new QCheckBox(QString::fromUtf8(DesignCaptions[i]), this);
        CheckBoxes[i]->setObjectName(QStringLiteral("CheckBox") + n);
        auto *timeLabel = new QLabel(QStringLiteral("发送时间"), this);
        TimeEdits[i] = new QTimeEdit(QTime(8, 0), this);
        TimeEdits[i]->setObjectName(QStringLiteral("cxTimeEdit") + n);
        TimeEdits[i]->setDisplayFormat(QStringLiteral("H:mm"));
        // The time can only be changed while the kind is switched on; the toggled connection below
        // enables and disables it.
        TimeEdits[i]->setEnabled(false);
        auto *before = new QLabel(QStringLiteral("提前"), this);
        DayEdits[i] = new QSpinBox(this);
        DayEdits[i]->setObjectName(QStringLiteral("SpinEdit") + n);
        DayEdits[i]->setRange(0, 28); // digits only; two characters
        auto *days = new QLabel(QStringLiteral("天"), this);
        Memos[i] = new QPlainTextEdit(this);
        Memos[i]->setObjectName(QStringLiteral("Memo") + n);
        Memos[i]->setFixedHeight(48);
        // The filter sees this box's FocusIn, which makes the box the target of field insertion.
        Memos[i]->installEventFilter(this);
        connect(CheckBoxes[i], &QCheckBox::toggled, TimeEdits[i], &QWidget::setEnabled);
        auto *row = new QHBoxLayout;
        row->addWidget(CheckBoxes[i], 1);
        row->addWidget(timeLabel);
        row->addWidget(TimeEdits[i]);
        row->addWidget(before);
        row->addWidget(DayEdits[i]);
        row->addWidget(days);
        grid->addLayout(row, i * 2, 0);
        grid->addWidget(Memos[i], i * 2 + 1, 0);
    }

    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    // The dialog closes only when Button1Click reports success. On failure it stays open with the
    // focus on the empty template.
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (Button1Click())
            accept();
    });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QVBoxLayout;
    fields->addWidget(fieldLabel);
    fields->addWidget(ListBox1, 1);
    auto *middle = new QHBoxLayout;
    middle->addLayout(grid, 1);
    middle->addLayout(fields);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(720, 560);
    // FormShow runs last because it fills widgets that are created above.
    FormShow();
}

bool TtimetypesmsForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only a FocusIn on one of the five template boxes changes the target. Every event still goes
    // on to the base filter.
    if (event->type() == QEvent::FocusIn)
        for (QPlainTextEdit *memo : Memos)
            if (memo == watched)
                InsertTarget = memo;
    return QDialog::eventFilter(watched, event);
}

void TtimetypesmsForm::InsertField(const QString &displayName)
{
    if (!InsertTarget)
        return;
    // Inserts at the caret: picking "姓名", for example, inserts "<%姓名%>".
    InsertTarget->insertPlainText(QStringLiteral("<%") + displayName + QStringLiteral("%>"));
    // Giving the focus back lets typing continue; the resulting FocusIn sets the same box as
    // target again.
    InsertTarget->setFocus();
}

void TtimetypesmsForm::FormShow()
{
    ListBox1->clear();
    // The list shows the second member of each MergeFieldColumns pair.
    for (const auto &c : MergeFieldColumns())
        ListBox1->addItem(c.second);
    const auto &kinds = GreetingKinds();
    for (int i = 0; i < 5; ++i) {
        // The lead days are stored as text under the kind's LeadKey with memo 'SysSet'. Text that
        // is not a number leaves the spin box as it is.
        const QString lead = QueryString(QStringLiteral("select value from tParamSet where name=? and memo='SysSet'"),
                                         {kinds[i].LeadKey});
        bool ok = false;
        const int days = lead.trimmed().toInt(&ok);
        if (ok)
            DayEdits[i]->setValue(days);
        const QString name = DateDisplayName(i + 1);
        if (!name.isEmpty())
            CheckBoxes[i]->setText(QStringLiteral("是否自动发送") + name + QStringLiteral("短信"));
        // Whether a row exists for TemplateKey is what marks the kind as switched on. The row's
        // value holds the template and its memo holds the send time.
        QSqlQuery q(DataConnection());
        q.prepare(QStringLiteral("select [value],[memo] from tParamSet where [name]=?"));
        q.addBindValue(kinds[i].TemplateKey);
        if (q.exec() && q.next()) {
            CheckBoxes[i]->setChecked(true);
            const QString memo = FieldToString(q.value(1));
            // The memo is read as HHmmss: "083000" gives 8:30. A memo that does not parse keeps
            // the default of 8:00.
            const QTime time = QTime::fromString(memo.left(6), QStringLiteral("HHmmss"));
            if (time.isValid())
                TimeEdits[i]->setTime(time);
            Memos[i]->setPlainText(FieldToString(q.value(0)));
        }
    }
}

bool TtimetypesmsForm::Button1Click()
{
    // Shows the message, puts the focus on the template of kind i and returns false, so the dialog
    // stays open.
    auto fail = [this](int i) {
        MsgBox::Show(QStringLiteral("短信内容不能为空,请填写!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information,
                     this);
        Memos[i]->setFocus();
        return false;
    };
    // The birthday template is checked before anything is written. The other kinds are checked
    // inside the second loop, so by the time a later kind fails, the lead days and the earlier
    // templates are already stored.
    if (CheckBoxes[0]->isChecked() && Memos[0]->toPlainText().isEmpty())
        return fail(0);
    const auto &kinds = GreetingKinds();
    // The lead days are written for all five kinds, whether switched on or not. The insert runs
    // only when the delete succeeded.
    for (int i = 0; i < 5; ++i)
        if (ExecSqlStatement(QStringLiteral("delete from tParamSet where name=?"), false, {kinds[i].LeadKey}))
            ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,'SysSet')"), false,
                             {kinds[i].LeadKey, QString::number(DayEdits[i]->value())});
    for (int i = 0; i < 5; ++i) {
        const QString text = Memos[i]->toPlainText();
        if (CheckBoxes[i]->isChecked() && text.isEmpty())
            return fail(i);
        // Each template row is removed first and inserted again only when the kind is on, so a
        // switched-off kind has no row, which is how FormShow reads it as off.
        ExecSqlStatement(QStringLiteral("delete from tParamSet where [name]=?"), false, {kinds[i].TemplateKey});
        if (CheckBoxes[i]->isChecked())
            ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,?)"), false,
                             {kinds[i].TemplateKey, text, TimeEdits[i]->time().toString(QStringLiteral("HHmm")) +
                                                              QStringLiteral("00")});
    }
    // The greeting timer works from the kinds just stored.
    LoadGreetingKinds();
    return true;
}
