/*
 * Finds contacts whose date of the kind chosen in ComboBox1 falls between two dates, lists them,
 * and turns a text with merge fields into a personal send list for the special send window.
 * Button1Click stores the chosen group ids, and Button2Click passes them with the kind and the
 * dates to SearchContactDates, refilling ListView1 with one row per hit. Button3Click then reads
 * the rows back, hidden contact id included, and builds the list row by row with AppendDateRows.
 * Every "now" comes from hooks(), so the date checks and the send times can follow a set clock.
 */
#include "sending/datesearchwindow.h"
#include "widgets/typedwork.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "calendar/datesearch.h"
#include "calendar/greetings.h"
#include "widgets/checktreeview.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "send/sendentry.h"
#include "data/textroutines.h"
#include "pravik/contacts/groupchooser.h"
#include "sending/specialsendwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>


namespace {
using MsgBox::Tip;
// Limit of Memo1; the textChanged handler cuts anything longer back to this many characters.
constexpr int MaxText = 500;

// Uses the clock hook when one is set, else the system time, so the default dates, the start-date
// check and options.Now all read the same clock.
QDateTime Now()
{
    return TfrmBatchDate::hooks().now ? TfrmBatchDate::hooks().now() : QDateTime::currentDateTime();
}

} // namespace

// A function-local static, so every window shares one Hooks object, built on the first call.
TfrmBatchDate::Hooks &TfrmBatchDate::hooks()
{
    static Hooks h;
    return h;
}

TfrmBatchDate::TfrmBatchDate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmBatchDate"));
    setWindowTitle(QStringLiteral("批量日期短信"));
    new TypedWork(this, [this] { return QStringList{Memo1->toPlainText()}; });

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(DateSearchKindNames());
    // Both pickers start at today, so an unchanged query searches just today and passes the
    // start-date check in Button2Click.
    const QDate today = Now().date();
    DateTimePicker1 = new QDateEdit(today, this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateTimePicker2 = new QDateEdit(today, this);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    DateTimePicker2->setCalendarPopup(true);
    DateTimePicker2->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    Button1 = new QPushButton(QStringLiteral("选择组..."), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("查询"), this);
    Button2->setObjectName(QStringLiteral("Button2"));

    ListView1 = new QTableWidget(0, 4, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // Column 2 is titled with the chosen date kind. Column 3 keeps the contact id hidden;
    // Button3Click reads it back.
    ListView1->setHorizontalHeaderLabels({QStringLiteral("姓名"), QStringLiteral("手机号码"), ComboBox1->currentText(), QString()});
    ListView1->setColumnHidden(3, true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->verticalHeader()->hide();
    ListView1->horizontalHeader()->setStretchLastSection(true);
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *remove = popup->addAction(QStringLiteral("删除"));
    remove->setObjectName(QStringLiteral("N1"));
    connect(remove, &QAction::triggered, this, &TfrmBatchDate::DeleteSelectedRows);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &p) { popup->popup(ListView1->viewport()->mapToGlobal(p)); });
    // Keeps the date column's title in step with the kind chosen after creation.
    connect(ComboBox1, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { ListView1->horizontalHeaderItem(2)->setText(text); });

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Runs after every change, pasting included, and cuts the text to MaxText: pasting up to 520
    // characters keeps the first 500. setPlainText fires the signal again, but by then the length
    // is 500 and nothing more is cut. The caret then goes to the end.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (Memo1->toPlainText().size() > MaxText) {
            Memo1->setPlainText(Memo1->toPlainText().left(MaxText));
            Memo1->moveCursor(QTextCursor::End);
        }
    });
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setMaximumWidth(150);
    for (const auto &c : MergeFieldColumns())
        ListBox1->addItem(c.second);
    // A clicked field goes in at the caret as "<%" + name + "%>", and the focus returns to the
    // text so typing can go on.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        Memo1->insertPlainText(QStringLiteral("<%") + item->text() + QStringLiteral("%>"));
        Memo1->setFocus();
    });
    CheckBox1 = new QCheckBox(QStringLiteral("需要签名"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Edit1 = new QLineEdit(QStringLiteral("0"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(2);
    // Allows at most two digits, or an empty box, so the days ahead stay between 0 and 99 before
    // Button3Click caps them.
    Edit1->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), Edit1));
    Edit1->setMaximumWidth(40);
    cxTimeEdit1 = new QTimeEdit(QTime(9, 0), this);
    cxTimeEdit1->setObjectName(QStringLiteral("cxTimeEdit1"));
    cxTimeEdit1->setDisplayFormat(QStringLiteral("H:mm"));
    Button3 = new QPushButton(QStringLiteral("生成个性短信"), this);
    Button3->setObjectName(QStringLiteral("Button3"));

    connect(Button1, &QPushButton::clicked, this, &TfrmBatchDate::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmBatchDate::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmBatchDate::Button3Click);

    auto *top = new QHBoxLayout;
    top->addWidget(ComboBox1);
    top->addWidget(new QLabel(QStringLiteral("从"), this));
    top->addWidget(DateTimePicker1);
    top->addWidget(new QLabel(QStringLiteral("到"), this));
    top->addWidget(DateTimePicker2);
    top->addWidget(Button1);
    top->addWidget(Button2);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(Memo1, 1);
    textRow->addWidget(ListBox1);
    auto *options = new QHBoxLayout;
    options->addWidget(CheckBox1);
    options->addWidget(new QLabel(QStringLiteral("提前"), this));
    options->addWidget(Edit1);
    options->addWidget(new QLabel(QStringLiteral("天"), this));
    options->addWidget(new QLabel(QStringLiteral("发送时间"), this));
    options->addWidget(cxTimeEdit1);
    options->addStretch(1);
    options->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListView1, 2);
    layout->addWidget(new QLabel(QStringLiteral("短信内容"), this));
    layout->addLayout(textRow, 1);
    layout->addLayout(options);
    resize(680, 560);
}

// Delete removes rows only while the table has the focus; every other key keeps the dialog's own
// handling.
void TfrmBatchDate::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete && ListView1->hasFocus()) {
        DeleteSelectedRows();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmBatchDate::DeleteSelectedRows()
{
    QList<int> rows;
    for (const QModelIndex &index : ListView1->selectionModel()->selectedRows())
        rows << index.row();
    // Rows are removed from the highest index down, so each removal leaves the indexes still
    // waiting unchanged: for rows 2 and 5, row 5 goes first, then row 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows)
        ListView1->removeRow(row);
}

// Works on a copy, so SelectedGroupIds changes only when Choose returns true.
void TfrmBatchDate::Button1Click()
{
    QString ids = SelectedGroupIds;
    const bool chosen = Tselectgroupform2::Choose(this, ids);
    if (chosen)
        SelectedGroupIds = ids;
}

void TfrmBatchDate::Button2Click()
{
    const QDate from = DateTimePicker1->date(), to = DateTimePicker2->date();
    if (!from.isValid() || !to.isValid()) {
        DateTimePicker1->setFocus();
        MsgBox::Show(QStringLiteral("日期不能为空"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // A start date earlier than today is refused; today itself is allowed.
    if (from < Now().date()) {
        MsgBox::Show(QStringLiteral("开始日期应大于等于当前时间"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (to < from) {
        DateTimePicker2->setFocus();
        MsgBox::Show(QStringLiteral("结束日期不能早于开始日期"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // SelectedGroupIds holds ids separated by commas; empty pieces are skipped and each id is read
    // as a number.
    QList<int> groups;
    for (const QString &id : SelectedGroupIds.split(QLatin1Char(','), Qt::SkipEmptyParts))
        groups << id.toInt();
    // Clears the table first, so each query shows only its own hits, one row per hit.
    ListView1->setRowCount(0);
    for (const TDateHit &hit : SearchContactDates(ComboBox1->currentIndex(), from, to, groups)) {
        const int row = ListView1->rowCount();
        ListView1->insertRow(row);
        ListView1->setItem(row, 0, new QTableWidgetItem(hit.Name));
        ListView1->setItem(row, 1, new QTableWidgetItem(hit.Mobile));
        ListView1->setItem(row, 2, new QTableWidgetItem(hit.Date.toString(QStringLiteral("yyyy-MM-dd"))));
        ListView1->setItem(row, 3, new QTableWidgetItem(QString::number(hit.ContactId)));
    }
}

void TfrmBatchDate::Button3Click()
{
    const int n = ListView1->rowCount();
    if (n == 0) {
        MsgBox::Show(QStringLiteral("没有数据"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    if (Memo1->toPlainText().trimmed().isEmpty()) {
        Memo1->setFocus();
        MsgBox::Show(QStringLiteral("请输入短信内容"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    TDateRowOptions options;
    options.Text = Memo1->toPlainText();
    options.Signed = CheckBox1->isChecked();
    options.Signature = CompanySignature;
    // An empty box counts as 0 days, and any other value is capped at 90, so "95" becomes 90.
    options.DaysAhead = Edit1->text().trimmed().isEmpty() ? 0 : qMin(Edit1->text().toInt(), 90);
    options.SendTime = cxTimeEdit1->time();
    options.Now = Now();

    // The window stays disabled while the rows are built, so the table and the text cannot change
    // under the loop.
    setEnabled(false);
    auto *progress = new TSendSMSProcessForm(this);
    progress->setWindowTitle(QStringLiteral("进度"));
    progress->ProgressBar1->setRange(1, n);
    progress->Label1->setText(QStringLiteral("导入进度: 0/") + QString::number(n));
    progress->show();
    TPersonalSendList list;
    list.PerRowTime = true;
    list.CheckBoxes = true;
    const auto columns = MergeFieldColumns();
    for (int row = 0; row < n; ++row) {
        // Stops early when the progress window is hidden or a stop is asked for; the rows built so
        // far are still handed over.
        if (progress->HiddenAfterShown() || progress->ShouldStop())
            break;
        TDateHit hit;
        hit.Name = ListView1->item(row, 0)->text();
        // The date is parsed in the same "yyyy-MM-dd" form Button2Click wrote it in, and the
        // mobile is trimmed before use.
        hit.Mobile = ListView1->item(row, 1)->text().trimmed();
        hit.Date = QDate::fromString(ListView1->item(row, 2)->text(), QStringLiteral("yyyy-MM-dd"));
        hit.ContactId = ListView1->item(row, 3)->text().toInt();
        AppendDateRows(list.Rows, hit, options, columns);
        // Shows progress only every 50 rows, at rows 0, 50 and 100 as 1, 51 and 101 of n.
        if (row % 50 == 0)
            progress->Step(row + 1, QStringLiteral("导入进度: ") + QString::number(row + 1) + QStringLiteral("/") +
                                        QString::number(n));
    }
    delete progress;
    setEnabled(true);
    // Counts the rows actually built, which need not equal the number of table rows.
    list.SendCount = int(list.Rows.size());
    ShowSpecialSendWithRows(list, this);
    show();
}
