/*
 * The personalised SMS list and its spreadsheet import wizard. TSpecialSendFom is itself the
 * TPersonalSendList it shows: TPersonalListModel reads its Rows by reference, and RowsChanged
 * resets that model and sets the column widths after every change. Rows come from TForm20, which
 * appends straight to the list it is given and then calls its RowsChanged; from the compose window
 * through AppendStagedRecipients; or from an opener that hands rows in. Both send buttons reset
 * the counters and go through send(), which makes this window SpecialSendList only while SendEntry
 * runs.
 */
#include "sending/specialsendwindow.h"
#include "widgets/typedwork.h"

#include "data/appglobals.h"
#include "sending/composewindow.h"
#include "data/datamodule.h"
#include "messagebox.h"
#include "send/personalimport.h"
#include "widgets/progresswindows.h"
#include "send/sendentry.h"
#include "send/sendstate.h"
#include "data/spreadsheetreader.h"
#include "sending/timedsend.h"
#include "widgets/modalwindows.h"
#include "waitcursor.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

// Set by the constructor; being a QPointer, it reads null once the window is destroyed.
QPointer<TSpecialSendFom> SpecialSendFom;

namespace {
// The message of both send buttons when there is nothing to send.
const QString NothingToSend = QStringLiteral("请导入要发送的短信内容!");
// The content column's width without per-row times; with them it shrinks, but never below half of
// this.
constexpr int ContentWidth = 400;
} // namespace

// The list's rows as a report view: "编号", "手机号", "短信内容" and, when
// the rows carry their own time, "发送时间"; check boxes in the first column.
class TPersonalListModel : public QAbstractTableModel {
public:
    // The model keeps a reference, not a copy, so it sees every change to Rows; the list must
    // outlive it, which holds here because the list is the window that owns the model.
    explicit TPersonalListModel(TPersonalSendList &list, QObject *parent) : QAbstractTableModel(parent), m_list(list) {}
    // A full reset rather than row signals, because Rows can be replaced or cleared wholesale; the
    // view asks for the counts again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_list.Rows.size()); }
    // The fourth column, "发送时间", exists only when the rows carry their own time.
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : (m_list.PerRowTime ? 4 : 3); }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList names{QStringLiteral("编号"), QStringLiteral("手机号"), QStringLiteral("短信内容"),
                                       QStringLiteral("发送时间")};
        // QStringList::value gives an empty header for a section past the four names.
        return names.value(section);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_list.Rows.size())
            return {};
        const TPersonalRow &row = m_list.Rows.at(index.row());
        // Check states exist only in the first column and only while CheckBoxes is on; everywhere
        // else the model reports none.
        if (role == Qt::CheckStateRole && index.column() == 0 && m_list.CheckBoxes)
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0: return row.Caption;
        case 1: return row.Phone;
        case 2: return row.Text;
        case 3: return row.Time;
        }
        return {};
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Only ticking a box is accepted; text edits are refused here, and the view has editing
        // turned off as well.
        if (role != Qt::CheckStateRole || index.column() != 0 || !m_list.CheckBoxes)
            return false;
        // Stored as a plain bool, so any state other than Qt::Checked counts as not ticked.
        m_list.Rows[index.row()].Checked = value.toInt() == Qt::Checked;
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        // Without this flag the view would draw the check state but not let the user toggle it.
        if (index.column() == 0 && m_list.CheckBoxes)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

private:
    TPersonalSendList &m_list;
};

// ---- TSpecialSendFom ----------------------------------------------------------------------

TSpecialSendFom::TSpecialSendFom(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SpecialSendFom"));
    setWindowTitle(QStringLiteral("个性短信"));
    resize(640, 480);
    // The list's rows not sent: Esc and the close box ask before they lose them.
    new TypedWork(this, [this] { return QStringList{Rows.isEmpty() ? QString() : QString::number(Rows.size())}; });
    // The list's Window points back at this dialog, since the dialog and the list are one object.
    Window = this;
    PerRowTime = false;
    CheckBoxes = false;

    ListView1 = new QTableView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The window passes itself as the list, so the model shows the Rows of this very object.
    m_model = new TPersonalListModel(*this, this);
    ListView1->setModel(m_model);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setShowGrid(true);
    ListView1->verticalHeader()->hide();
    ListView1->verticalHeader()->setDefaultSectionSize(20);
    ListView1->horizontalHeader()->setStretchLastSection(true);

    auto button = [this](QPushButton *&b, const char *name, const QString &text) {
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
    };
    button(Button1, "Button1", QStringLiteral("导入Excel"));
    button(Button6, "Button6", QStringLiteral("编辑内容"));
    button(Button2, "Button2", QStringLiteral("清空列表"));
    button(Button3, "Button3", QStringLiteral("定时发送"));
    button(Button4, "Button4", QStringLiteral("立即发送"));
    button(Button5, "Button5", QStringLiteral("取消"));

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {Button1, Button6, Button2})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton *b : {Button3, Button4, Button5})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &TSpecialSendFom::Button1Click);
    connect(Button6, &QPushButton::clicked, this, &TSpecialSendFom::Button6Click);
    connect(Button2, &QPushButton::clicked, this, &TSpecialSendFom::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TSpecialSendFom::Button3Click);
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, &QDialog::reject);

    // Runs once while the list is still empty so the columns start with their fixed widths.
    RowsChanged();
    SpecialSendFom = this;
    // The destructor clears SpecialSendList only while it still points here, because send() swaps
    // it in and out.
    SpecialSendList = this;
}

TSpecialSendFom::~TSpecialSendFom()
{
    if (SpecialSendList == this)
        SpecialSendList = nullptr;
}

// Time mode and check boxes go together; an opener can still set CheckBoxes on its own afterwards.
void TSpecialSendFom::SetPerRowTime(bool on)
{
    PerRowTime = on;
    CheckBoxes = on;
    RowsChanged();
}

void TSpecialSendFom::RowsChanged()
{
    m_model->reload();
    QHeaderView *header = ListView1->horizontalHeader();
    // Stretch is switched off so the explicit widths below hold; the constructor had turned it on.
    header->setStretchLastSection(false);
    header->resizeSection(0, 60);
    header->resizeSection(1, 100);
    if (!PerRowTime) {
        header->resizeSection(2, ContentWidth);
        return;
    }
    // The send time whole ("2026-12-17 08:30:00") under the look in use; the
    // content's column gives up what it takes beyond its usual width.
    const int rows = static_cast<QAbstractItemView *>(ListView1)->sizeHintForColumn(3);
    // The time column is at least 130 wide. Example: if it needs 150, the content gets max(200,
    // 400 − 88 − 20) = 292; at 130 it gets 312; at 350 the result would be 92, so it stays at 200.
    const int time = qMax(130, qMax(rows, header->sectionSizeHint(3)));
    header->resizeSection(2, qMax(ContentWidth / 2, ContentWidth - 88 - (time - 130)));
    header->resizeSection(3, time);
}

void TSpecialSendFom::ClearList()
{
    Rows.clear();
    RowsChanged();
    // Emptying the list re-enables the two fill buttons that an import or an edit turned off.
    Button1->setEnabled(true);
    Button6->setEnabled(true);
}

void TSpecialSendFom::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Checked on every show, because SetPerRowTime may run before the window appears.
    if (PerRowTime)
        Button3->hide();
}

int TSpecialSendFom::RowsToSend() const
{
    if (!CheckBoxes)
        return int(Rows.size());
    int n = 0;
    // Each ticked row adds one (true converts to 1).
    for (const TPersonalRow &row : Rows)
        n += row.Checked;
    return n;
}

void TSpecialSendFom::Button1Click()
{
    // The wizard appends to this list itself; Imported is read before the wizard is deleted, and
    // the list is refreshed in every case.
    auto *wizard = new TForm20(*this, this);
    ExecModal(*wizard);
    const bool imported = wizard->Imported;
    delete wizard;
    RowsChanged();
    if (imported) {
        Button1->setEnabled(false);
        Button6->setEnabled(false);
    }
}

void TSpecialSendFom::Button6Click()
{
    // Empties the staging table, so the compose window opens with no recipients; the ones the user
    // picks there are merged with the text below.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    auto *form = new TSendSMSForm(this, -1);
    form->ComposeMode = 1;
    ExecModal(*form);
    // Any mode other than 2 after the window closes is taken as a cancel, and nothing is added.
    if (form->ComposeMode != 2) {
        delete form;
        return;
    }
    Button1->setEnabled(false);
    Button6->setEnabled(false);
    const bool signedText = form->RadioButton1->isChecked();
    // The signature is taken only when the signed option is chosen and SignatureMode is on;
    // otherwise it is empty.
    const QString signature = signedText && SignatureMode ? form->Edit1->text() : QString();
    // Read before the form is deleted on the next line.
    const QString text = form->GetContent();
    delete form;
    AppendStagedRecipients(*this, text, signature);
    RowsChanged();
}

void TSpecialSendFom::Button2Click()
{
    ClearList();
}

void TSpecialSendFom::Button3Click()
{
    if (Rows.isEmpty()) {
        MsgBox::Show(NothingToSend, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // The callback runs only when the timed-send dialog confirms a schedule; it resets the
    // counters so the send starts at the first row.
    RunTimedSend(this, TimedSendOpener::PersonalisedList, [this](const TimedSchedule &schedule) {
        ScheduleTime = schedule.time;
        SendCount = RowsToSend();
        PersonalSendNext = 0;
        PersonalSendDone = 0;
        TaskScheduleArgs.clear();
        send();
    });
    // Cleared whatever the outcome, so a later immediate send carries no schedule time.
    ScheduleTime.clear();
}

bool TSpecialSendFom::Button4Click()
{
    // A list whose rows are all unticked counts as empty too.
    if (Rows.isEmpty() || RowsToSend() == 0) {
        MsgBox::Show(NothingToSend, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    const QString keptArgs = ScheduleArgs;
    const int keptBatch = PersonalBatchSize;
    // With per-row times the rows go out one per batch; the batch size and ScheduleArgs are
    // restored after the send. Without per-row times ScheduleArgs stays cleared.
    if (PerRowTime)
        PersonalBatchSize = 1;
    ScheduleTime.clear();
    // Counters start from zero on each send, so SendEntry begins again at the first row.
    SendCount = RowsToSend();
    PersonalSendNext = 0;
    PersonalSendDone = 0;
    TaskScheduleArgs.clear();
    ScheduleArgs.clear();
    const bool result = send();
    if (PerRowTime) {
        ScheduleArgs = keptArgs;
        PersonalBatchSize = keptBatch;
    }
    return result;
}

bool TSpecialSendFom::send()
{
    // The list that was current before is current again after SendEntry returns.
    TPersonalSendList *previous = SpecialSendList;
    SpecialSendList = this;
    TSmsSendJob job;
    job.Origin = TSendOrigin::PersonalList;
    job.Window = this;
    const bool result = SendEntry(SendCount, job);
    SpecialSendList = previous;
    // Refreshed after the send, which can change the rows.
    RowsChanged();
    return result;
}

// ---- TForm20 --------------------------------------------------------------------------------

TForm20::TForm20(TPersonalSendList &list, QWidget *parent) : QDialog(parent), m_list(list)
{
    setObjectName(QStringLiteral("Form20"));
    setWindowTitle(QStringLiteral("Excel数据导入窗口"));
    resize(460, 360);
    // The work that Esc or the close box would lose is the template text.
    new TypedWork(this, [this] { return QStringList{Memo1->toPlainText()}; });
    // Read once, when the wizard is built; "需要签名" adds this text.
    Signature = CompanySignature;

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    // Created without a parent; addWidget on the stacked widget reparents it.
    auto *page1 = new QWidget;
    page1->setObjectName(QStringLiteral("TabSheet1"));
    auto *p1 = new QVBoxLayout(page1);
    p1->addWidget(new QLabel(QStringLiteral("Excel文件："), page1));
    auto *fileRow = new QHBoxLayout;
    Edit1 = new QLineEdit(page1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Button4 = new QPushButton(QStringLiteral("浏览"), page1);
    Button4->setObjectName(QStringLiteral("Button4"));
    fileRow->addWidget(Edit1);
    fileRow->addWidget(Button4);
    p1->addLayout(fileRow);
    p1->addWidget(new QLabel(QStringLiteral("工作表："), page1));
    ListBox1 = new QListWidget(page1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    p1->addWidget(ListBox1);
    Label5 = new QLabel(QStringLiteral("正在处理，请稍等..."), page1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->hide();
    p1->addWidget(Label5);

    auto *page2 = new QWidget;
    page2->setObjectName(QStringLiteral("TabSheet2"));
    auto *p2 = new QVBoxLayout(page2);
    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(new QLabel(QStringLiteral("手机号码字段："), page2));
    ComboBox1 = new QComboBox(page2);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    numberRow->addWidget(ComboBox1, 1);
    p2->addLayout(numberRow);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new QLabel(QStringLiteral("短信内容字段："), page2));
    ComboBox2 = new QComboBox(page2);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    fieldRow->addWidget(ComboBox2, 1);
    p2->addLayout(fieldRow);
    Memo1 = new QPlainTextEdit(page2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    p2->addWidget(Memo1);
    CheckBox1 = new QCheckBox(QStringLiteral("需要签名"), page2);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    p2->addWidget(CheckBox1);

    PageControl1->addWidget(page1);
    PageControl1->addWidget(page2);

    Button1 = new QPushButton(QStringLiteral("上一步"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("下一步"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("完成"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    connect(Button4, &QPushButton::clicked, this, &TForm20::Button4Click);
    connect(Button1, &QPushButton::clicked, this, &TForm20::Button1Click);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(ComboBox2, &QComboBox::activated, this, &TForm20::ComboBox2Select);
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        // The template holds at most 500 characters.
        const QString text = Memo1->toPlainText();
        if (text.size() > ComposeBoxLimit) {
            // Blocks signals so the truncating setPlainText does not re-enter this handler.
            const QSignalBlocker block(Memo1);
            Memo1->setPlainText(text.left(ComposeBoxLimit));
            Memo1->moveCursor(QTextCursor::End);
        }
    });

    // Starts on page 1 with only "下一步" enabled.
    Button1Click();
}

std::function<QString(QWidget *)> &TForm20::FileChooser()
{
    // A static held by reference: replacing it changes what every later "浏览" uses.
    static std::function<QString(QWidget *)> chooser = [](QWidget *parent) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                            QStringLiteral("Excel Files (*.xls *.xlsx);;所有文件 (*.*)"));
    };
    return chooser;
}

void TForm20::Button4Click()
{
    const QString path = FileChooser()(this);
    // An empty path means the dialog was cancelled; the old workbook stays chosen.
    if (!path.isEmpty())
        SetWorkbook(path);
}

bool TForm20::SetWorkbook(const QString &path)
{
    Edit1->setText(path);
    // The sheet list is emptied first, so a workbook that fails to open leaves no sheets to pick.
    ListBox1->clear();
    TSpreadsheetReader reader;
    if (!reader.open(path)) {
        MsgBox::Show(QStringLiteral("文件格式不对！\n") + reader.errorString(), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Warning, this);
        return false;
    }
    ListBox1->addItems(reader.sheetNames());
    // The first sheet is chosen by default.
    ListBox1->setCurrentRow(0);
    return true;
}

void TForm20::Button1Click()
{
    PageControl1->setCurrentIndex(0);
    Button1->setEnabled(false);
    Button2->setEnabled(true);
    Button3->setEnabled(false);
}

bool TForm20::Button2Click()
{
    const QString path = Edit1->text();
    // Case-insensitive, so ".XLSX" passes; the message names only xls but both extensions are
    // accepted.
    if (!path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive) &&
        !path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) {
        MsgBox::Show(QStringLiteral("文件的扩展名应为xls"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return false;
    }
    Label5->show();
    // Painted at once, because the reading below blocks the event loop.
    Label5->repaint();
    TSpreadsheetReader reader;
    QString error;
    QStringList headers;
    if (reader.open(path))
        headers = ReadHeaderRow(reader, qMax(0, ListBox1->currentRow()), &error);
    else
        error = reader.errorString();
    Label5->hide();
    // No headers means either an open or read error, or an empty first row, which gets its own
    // text.
    if (headers.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("工作表的第一行没有字段名");
        MsgBox::Show(QStringLiteral("文件格式不对！\n") + error, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning,
                     this);
        return false;
    }
    m_headers = headers;
    ComboBox1->clear();
    ComboBox2->clear();
    ComboBox1->addItems(headers);
    ComboBox2->addItems(headers);
    // Both lists start with nothing chosen, so "完成" makes the user pick, and activated only fires
    // on the user's own pick.
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);
    Button1->setEnabled(true);
    Button3->setEnabled(true);
    Button2->setEnabled(false);
    PageControl1->setCurrentIndex(1);
    return true;
}

void TForm20::ComboBox2Select(int index)
{
    if (index < 0 || index >= ComboBox2->count())
        return;
    // For a field named Name this inserts "<%Name%>" at the caret.
    Memo1->insertPlainText(QStringLiteral("<%") + ComboBox2->itemText(index) + QStringLiteral("%>"));
    Memo1->setFocus();
}

bool TForm20::Button3Click()
{
    if (ComboBox1->currentIndex() < 0) {
        MsgBox::Show(QStringLiteral("请选择手机号码字段！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return false;
    }
    // A content field must be chosen, even though the template text is what is imported.
    if (ComboBox2->currentIndex() < 0) {
        MsgBox::Show(QStringLiteral("请选择短信内容字段"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
        return false;
    }
    TSheetImport import;
    import.sheet = qMax(0, ListBox1->currentRow());
    import.numberColumn = ComboBox1->currentIndex();
    import.headers = m_headers;
    import.templateText = Memo1->toPlainText();
    import.signature = CheckBox1->isChecked() ? Signature : QString();

    TSpreadsheetReader reader;
    // Each step opens its own reader, so the workbook is read again here.
    if (!reader.open(Edit1->text())) {
        MsgBox::Show(QStringLiteral("文件格式不对！\n") + reader.errorString(), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Warning, this);
        return false;
    }
    // The wizard is disabled while it imports, so it takes no clicks during the run.
    setEnabled(false);
    qint64 total = reader.declaredRowCount(import.sheet);
    if (total <= 0) {
        // The workbook does not say how far its rows go: one pass finds the last.
        WaitCursor wait;
        total = 0;
        // Rows are counted from 0, so a sheet whose last row is 99 gives a total of 100.
        reader.readRows(import.sheet, [&total](qint64 row, const QStringList &) {
            total = row + 1;
            return true;
        });
    }
    const QString totalText = QString::number(total);
    TPoolProcessForm *progress = EnsurePoolProcessForm();
    progress->setWindowTitle(QStringLiteral("进度"));
    // The range is kept within 1..INT_MAX; a total of 0 gives the range 1..1.
    progress->ProgressBar1->setRange(1, int(qBound<qint64>(1, total, qint64(INT_MAX))));
    progress->ProgressBar1->setValue(1);
    progress->Label1->setText(QStringLiteral("导入进度: 0/") + totalText);
    progress->show();
    const int before = int(m_list.Rows.size());
    const TSheetImportResult result =
        ImportSheetRows(reader, import, m_list, total, [&](qint64 row, qint64) {
            TPoolProcessForm *window = PoolProcessForm;
            // Closing or hiding the progress window stops the import, as does a false from Step.
            if (!window || !window->isVisible())
                return false;
            return window->Step(int(qMin<qint64>(row, INT_MAX)),
                                QStringLiteral("导入进度: ") + QString::number(row) + QLatin1Char('/') + totalText);
        });
    FreePoolProcessForm();
    // Imported stays true once any click of "完成" added rows.
    Imported = Imported || int(m_list.Rows.size()) > before;
    // The list's view is refreshed through its own RowsChanged.
    m_list.RowsChanged();
    setEnabled(true);
    // One message at most: a read error first, then a full list, then no numbers at all, unless
    // the user stopped the import.
    if (!result.error.isEmpty())
        MsgBox::Show(QStringLiteral("文件格式不对！\n") + result.error, QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Warning, this);
    else if (result.listFull)
        MsgBox::Show(QStringLiteral("列表最多%1条短信，其余的行没有导入").arg(import.maxListRows),
                     QStringLiteral("提示"), MsgBox::Ok, MsgBox::Warning, this);
    else if (!result.stopped && m_list.Rows.size() == before)
        MsgBox::Show(QStringLiteral("表格中没有可导入的手机号码"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Warning, this);
    // The wizard closes even after an error, keeping whatever rows went in.
    accept();
    return true;
}

// ---- openers ----------------------------------------------------------------------------------

void ShowSpecialSendWithRows(TPersonalSendList &rows, QWidget *parent)
{
    auto *form = new TSpecialSendFom(parent);
    form->Rows = rows.Rows;
    // SetPerRowTime also turns check boxes on; the next line puts back the source's own CheckBoxes
    // setting.
    form->SetPerRowTime(rows.PerRowTime);
    form->CheckBoxes = rows.CheckBoxes;
    // Filled by its opener: nothing to import or edit, no timed send (rows
    // with a time carry their own); the rows are handed in as they are.
    form->Button1->hide();
    form->Button2->hide();
    form->Button3->hide();
    form->Button6->hide();
    form->Button4->setText(QStringLiteral("立即提交"));
    // Refreshed again because CheckBoxes changed after SetPerRowTime's own refresh.
    form->RowsChanged();
    ExecModal(*form);
    // Deleting the form clears SpecialSendList when it still points at it.
    delete form;
}

void ShowSpecialSendWindow(QWidget *parent)
{
    auto *form = new TSpecialSendFom(parent);
    ExecModal(*form);
    delete form;
}
