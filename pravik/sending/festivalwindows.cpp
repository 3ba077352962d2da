/*
 * Provides three dialogs for festival and birthday dates. TSunFom edits the Festival table through
 * a QSqlTableModel that holds edits until PostEdits submits them. It shows one Type at a time: 0
 * under "公历", 1 under "农历" and 3 for the user's own festivals. It calls PostEdits before each
 * filter change, sort, delete, reminder switch and close. TMainSun_f is the start-up reminder that
 * lists the coming festivals and birthdays and can send birthday SMS to selected people.
 * TFormUnitMessDate collects a text, a date and time, and a number of years, and reports the
 * result through Ok.
 */
#include "sending/festivalwindows.h"
#include "widgets/typedwork.h"

#include "sending/composewindow.h"
#include "data/datamodule.h"
#include "calendar/festivals.h"
#include "messagebox.h"
#include "data/settings.h"
#include "sending/staging.h"
#include "data/textroutines.h"
#include "widgets/gridrows.h"
#include "widgets/widgettext.h"
#include "widgets/modalwindows.h"
#include "windowmanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

using MsgBox::Tip;
// FestivalMessDay is stored as one of these texts. FormShow looks up the stored text in this list
// exactly as it is.
const QStringList DayChoices = {"1天", "3天", "5天", "7天", "10天", "15天", "30天"};

// Month and day pick lists; month, day and name are read-only but in the user's own view.
class FestivalDelegate : public QStyledItemDelegate {
public:
    FestivalDelegate(TSunFom *form, QObject *parent) : QStyledItemDelegate(parent), m_form(form) {}
    // Content can be edited in every view. Other columns can be edited only in the user's own view
    // (type 3), and returning nullptr leaves a cell with no editor.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString field = m_form->Festival->record().fieldName(index.column());
        if (field != QLatin1String("Content") && m_form->CurrentType() != 3)
            return nullptr;
        if (field == QLatin1String("Month") || field == QLatin1String("Day")) {
            auto *box = new QComboBox(parent);
            // Month offers 1 to 12 and Day offers 1 to 31, whatever the month.
            for (int i = 1; i <= (field == QLatin1String("Month") ? 12 : 31); ++i)
                box->addItem(QString::number(i));
            return box;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor)) {
            // The picked text is stored as a number, so "7" is stored as 7.
            model->setData(index, box->currentText().toInt());
            return;
        }
        // A festival keeps its name: a name typed away is not taken.
        auto *line = qobject_cast<QLineEdit *>(editor);
        // An empty or blank name is simply not written, so the cell keeps the name it had.
        if (line && m_form->Festival->record().fieldName(index.column()) == QLatin1String("Festival") &&
            line->text().trimmed().isEmpty())
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TSunFom *m_form;
};

QTableWidget *MakeList(QWidget *parent, const QString &name, const QStringList &titles)
{
    // The lists are read-only and select whole rows.
    auto *list = new QTableWidget(0, int(titles.size()), parent);
    list->setObjectName(name);
    list->setHorizontalHeaderLabels(titles);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    return list;
}

// Appends the cells as a new last row, one item per column in order.
void AddRow(QTableWidget *list, const QStringList &cells)
{
    const int row = list->rowCount();
    list->insertRow(row);
    for (int c = 0; c < cells.size(); ++c)
        list->setItem(row, c, new QTableWidgetItem(cells[c]));
}

} // namespace

// ---- 节假日 ------------------------------------------------------------------------------

TSunFom::TSunFom(QWidget *parent, TSendSMSForm *sender) : QDialog(parent), m_sender(sender)
{
    setObjectName(QStringLiteral("SunFom"));
    setWindowTitle(QStringLiteral("节假日"));

    RadioButton1 = new QRadioButton(QStringLiteral("公历"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("农历"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(QStringLiteral("自定义"), this);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { ShowType(0); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { ShowType(1); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { ShowType(3); });

    // Without DataModule1, the model gets a default QSqlDatabase.
    Festival = new QSqlTableModel(this, DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    Festival->setTable(QStringLiteral("Festival"));
    // Manual submit keeps every edit in the model until PostEdits calls submitAll.
    Festival->setEditStrategy(QSqlTableModel::OnManualSubmit);
    const QSqlRecord rec = Festival->record();
    Festival->setHeaderData(rec.indexOf(QStringLiteral("Month")), Qt::Horizontal, QStringLiteral("月"));
    Festival->setHeaderData(rec.indexOf(QStringLiteral("Day")), Qt::Horizontal, QStringLiteral("日"));
    Festival->setHeaderData(rec.indexOf(QStringLiteral("Festival")), Qt::Horizontal, QStringLiteral("节日名称"));
    Festival->setHeaderData(rec.indexOf(QStringLiteral("Content")), Qt::Horizontal, QStringLiteral("内容"));
    Festival->setHeaderData(rec.indexOf(QStringLiteral("Content")), Qt::Horizontal, QStringLiteral("程序会自动保存内容"),
                            Qt::ToolTipRole);

    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(Festival);
    DBGrid1->setItemDelegate(new FestivalDelegate(this, DBGrid1));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    // These three columns are hidden: Type is set by the view and by new rows, and IsUsed is set
    // by the reminder switch.
    for (const char *hidden : {"ID", "IsUsed", "Type"})
        DBGrid1->setColumnHidden(rec.indexOf(QString::fromLatin1(hidden)), true);
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TSunFom::SortBy);
    // A festival added and left without a name goes when the user moves to another row.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { DropUnnamedRows(current.row()); });

    Button1 = new QPushButton(QStringLiteral("添加新节日"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("删除"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("选择"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    // "选择" is shown only when a sender window was given, since Button3Click writes into that
    // window.
    Button3->setVisible(m_sender != nullptr);
    connect(Button1, &QPushButton::clicked, this, &TSunFom::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TSunFom::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TSunFom::Button3Click);

    CheckBox1 = new QCheckBox(QStringLiteral("是否设置界面提醒"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) {
        // While FormShow loads the saved state, setChecked must not rewrite every row.
        if (m_loading)
            return;
        // Held rows are written first, so that every row gets the switch.
        PostEdits();
        // The update has no filter, so it switches IsUsed for the festivals of every type, not
        // just the shown ones.
        ExecSqlStatement(on ? QStringLiteral("update Festival set IsUsed=1 ") : QStringLiteral("update Festival set IsUsed=0 "));
        // Rereading the table makes the rows show the new IsUsed.
        Festival->select();
    });
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(DayChoices);
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_loading)
            SetParam(QStringLiteral("FestivalMessDay"), text, QStringLiteral("FestivalSet"));
    });

    auto *top = new QHBoxLayout;
    top->addWidget(RadioButton1);
    top->addWidget(RadioButton2);
    top->addWidget(RadioButton3);
    top->addStretch(1);
    top->addWidget(CheckBox1);
    top->addWidget(ComboBox1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(buttons);
    resize(640, 460);
    FormShow();
}

void TSunFom::FormShow()
{
    // m_loading stops the switch and the day list from storing what is only being loaded.
    m_loading = true;
    RadioButton1->setChecked(true);
    ShowType(0);
    // The first row's IsUsed stands for all rows, since the switch always sets them all together.
    CheckBox1->setChecked(QueryBoolean(QStringLiteral("select IsUsed from Festival limit 1")));
    // Text that is not in DayChoices gives -1, and the list then keeps its first entry, "1天".
    const int index = int(DayChoices.indexOf(GetParam(QStringLiteral("FestivalMessDay"), QStringLiteral("FestivalSet"))));
    if (index >= 0)
        ComboBox1->setCurrentIndex(index);
    m_loading = false;
}

void TSunFom::DropUnnamedRows(int keep)
{
    // Added rows (no ID yet) come after the stored ones.
    const int id = Festival->fieldIndex(QStringLiteral("ID"));
    const int name = Festival->fieldIndex(QStringLiteral("Festival"));
    // The scan runs upwards from the last row and stops at the first row that has an ID, so only
    // rows added but not yet stored are looked at. Any of those without a name is reverted, which
    // removes it, except the row at keep, which the user has just moved to.
    for (int row = Festival->rowCount() - 1; row >= 0 && Festival->index(row, id).data().isNull(); --row) {
        if (row != keep && Festival->index(row, name).data().toString().trimmed().isEmpty())
            Festival->revertRow(row);
    }
}

// Returns true when there is nothing to submit or the submit succeeded. On failure it shows the
// database error and returns false, leaving the edits held in the model.
bool TSunFom::PostEdits()
{
    DropUnnamedRows();
    if (!Festival->isDirty())
        return true;
    if (Festival->submitAll())
        return true;
    MsgBox::Show(Festival->lastError().text(), Tip, MsgBox::Ok, MsgBox::Warning, this);
    return false;
}

void TSunFom::ShowType(int type)
{
    // Held edits are submitted before the filter changes, because the select would otherwise drop
    // them.
    PostEdits();
    m_type = type;
    Festival->setFilter(QStringLiteral("Type=%1").arg(type));
    Festival->select();
    const bool own = type == 3;
    // Festivals can be added and deleted only in the user's own view.
    Button1->setEnabled(own);
    Button2->setEnabled(own);
    (type == 0 ? RadioButton1 : type == 1 ? RadioButton2 : RadioButton3)->setChecked(true);
}

void TSunFom::Button1Click()
{
    if (m_type != 3)
        return;
    DropUnnamedRows();
    // The new festival goes after the last one, read or not yet.
    const int row = FetchAllRows(Festival);
    Festival->insertRow(row);
    const QSqlRecord rec = Festival->record();
    // A new row gets type 3 so that it stays in this view, IsUsed from the reminder switch, and
    // today's month and day.
    Festival->setData(Festival->index(row, rec.indexOf(QStringLiteral("Type"))), 3);
    Festival->setData(Festival->index(row, rec.indexOf(QStringLiteral("IsUsed"))), CheckBox1->isChecked() ? 1 : 0);
    Festival->setData(Festival->index(row, rec.indexOf(QStringLiteral("Month"))), QDate::currentDate().month());
    Festival->setData(Festival->index(row, rec.indexOf(QStringLiteral("Day"))), QDate::currentDate().day());
    GridShowIndex(DBGrid1, Festival->index(row, rec.indexOf(QStringLiteral("Festival"))));
    // The name editor opens at once on the new row.
    DBGrid1->edit(DBGrid1->currentIndex());
}

void TSunFom::Button2Click()
{
    if (Festival->rowCount() == 0) {
        MsgBox::Show(QStringLiteral("没有可删除的记录!"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // When no row is current, the first row is deleted.
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    if (MsgBox::Show(QStringLiteral("是否删除?"), Tip, MsgBox::OkCancel, MsgBox::Question, this) != MsgBox::IdOk)
        return;
    // The removal is only held in the model; PostEdits stores it and select rereads the rows.
    Festival->removeRow(row);
    PostEdits();
    Festival->select();
}

void TSunFom::Button3Click()
{
    if (!m_sender)
        return;
    const int row = DBGrid1->currentIndex().isValid() ? DBGrid1->currentIndex().row() : 0;
    // Content is read before PostEdits, whose submit may reread the rows and change what a row
    // number points at.
    const QString content =
        Festival->data(Festival->index(row, Festival->record().indexOf(QStringLiteral("Content")))).toString();
    PostEdits();
    // The text goes into Memo1 when the sender's RadioButton1 is checked, and into MemoNoSign
    // otherwise.
    QPlainTextEdit *target = m_sender->RadioButton1 && m_sender->RadioButton1->isChecked() ? m_sender->Memo1
                                                                                           : m_sender->MemoNoSign;
    if (target)
        target->setPlainText(content);
    m_sender->show();
    accept();
}

void TSunFom::SortBy(int column)
{
    PostEdits();
    // A new column always starts descending, and each further click on the same column flips the
    // order. For example, clicking column 2 three times gives descending, ascending, descending.
    m_descending = !(column == m_sortColumn && m_descending);
    m_sortColumn = column;
    Festival->setSort(column, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    Festival->select();
    DBGrid1->horizontalHeader()->setSortIndicatorShown(true);
    DBGrid1->horizontalHeader()->setSortIndicator(column, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSunFom::done(int result)
{
    // What is typed into an open cell goes into its row first.
    DBGrid1->setCurrentIndex(QModelIndex());
    // Edits are stored on every close, including on cancel.
    PostEdits();
    QDialog::done(result);
}

// ---- 节日 (start-up) ------------------------------------------------------------------------

TMainSun_f::TMainSun_f(QWidget *mainWindow, const QDate &today) : QDialog(mainWindow), m_main(mainWindow)
{
    setObjectName(QStringLiteral("MainSun_f"));
    setWindowTitle(QStringLiteral("节日"));
    // Above its main window (whose child it is), not above other programs;
    // on the screen also while the main window is in the tray.
    setModal(false);
    WindowManager::StayWhileOwnerAway(this);

    RadioButton1 = new QRadioButton(QStringLiteral("节日"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("生日"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    ListView1 = MakeList(this, QStringLiteral("ListView1"), {"公历节日", "农历节日", "日期"});
    ListView2 = MakeList(this, QStringLiteral("ListView2"), {"姓名", "手机号码", "生日"});
    ListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only one list is shown at a time: "节日" shows festivals and "生日" shows birthdays.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool on) {
        ListView1->setVisible(on);
        ListView2->setVisible(!on);
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *send = PopupMenu1->addAction(QStringLiteral("发送短信(&S)"));
    send->setObjectName(QStringLiteral("N1"));
    QAction *content = PopupMenu1->addAction(QStringLiteral("设置生日短信内容(&C)"));
    content->setObjectName(QStringLiteral("N2"));
    connect(send, &QAction::triggered, this, &TMainSun_f::SendBirthdaySms);
    connect(content, &QAction::triggered, this, &TMainSun_f::SetBirthdayContent);
    ListView2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(ListView2->viewport()->mapToGlobal(p)); });

    auto *radios = new QHBoxLayout;
    radios->addWidget(RadioButton1);
    radios->addWidget(RadioButton2);
    radios->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(radios);
    layout->addWidget(ListView1, 1);
    layout->addWidget(ListView2, 1);
    resize(460, 300);

    // The coming birthdays.
    bool birthdaysOn = false;
    // Birthdays are listed only when bBirthday is "1", covering the number of days given by
    // sBirthday.
    if (GetParam(QStringLiteral("bBirthday"), QStringLiteral("SysSet")) == QLatin1String("1")) {
        const int days = DaysText(GetParam(QStringLiteral("sBirthday"), QStringLiteral("SysSet")));
        for (const TBirthdayRow &b : ComingBirthdays(today, days))
            AddRow(ListView2, {b.Name, b.Mobile, b.Birthday.toString(QStringLiteral("MM-dd"))});
        // The radio buttons are needed only when there are birthdays to switch to.
        birthdaysOn = ListView2->rowCount() > 0;
    }
    RadioButton1->setVisible(birthdaysOn);
    RadioButton2->setVisible(birthdaysOn);

    // The coming festivals, when the reminder is on.
    QString daysText;
    // Festivals are looked up only when the reminder is on; otherwise daysText stays empty.
    if (QueryBoolean(QStringLiteral("select IsUsed from Festival limit 1")))
        daysText = GetParam(QStringLiteral("FestivalMessDay"), QStringLiteral("FestivalSet"));
    const int days = DaysText(daysText);
    // With festival days, the window opens on the festival list and gets the title "节日/生日" only
    // when there are also birthdays. Otherwise it opens as a birthday-only window with the radio
    // buttons hidden.
    if (days > 0) {
        for (const TFestivalRow &f : ComingFestivals(today, days))
            AddRow(ListView1, {f.Feast, f.FeastOfLunar, f.Date.toString(QStringLiteral("yyyy-MM-dd"))});
        if (birthdaysOn)
            setWindowTitle(QStringLiteral("节日") + QStringLiteral("/生日"));
        RadioButton1->setChecked(true);
        ListView2->setVisible(false);
    } else {
        setWindowTitle(QStringLiteral("生日"));
        RadioButton2->setChecked(true);
        ListView1->setVisible(false);
        RadioButton1->setVisible(false);
        RadioButton2->setVisible(false);
    }
}

// A window with nothing in either list is not shown by ShowFestivalReminder.
bool TMainSun_f::HasRows() const { return ListView1->rowCount() > 0 || ListView2->rowCount() > 0; }

void TMainSun_f::ShowAnimated()
{
    if (m_main) {
        // A window just maximised may not have its new size yet: its screen's area is what it will cover.
        const QRect area = m_main->isMaximized() && m_main->screen() ? m_main->screen()->availableGeometry()
                                                                     : m_main->geometry();
        // Places the window at the bottom right with a 30-pixel margin. For example, with an area
        // whose right edge is 1919 and bottom edge is 1039, a 460×300 window goes to x = 1919 −
        // 460 − 30 = 1429 and y = 1039 − 300 − 30 = 709.
        move(area.right() - width() - 30, area.bottom() - height() - 30);
    }
    setWindowOpacity(0.0);
    show();
    // Fades the window in from fully transparent over one second. The animation deletes itself
    // once it stops.
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(1000);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void TMainSun_f::SendBirthdaySms()
{
    QStringList phones;
    // Column 1 of each selected row holds the mobile number.
    for (const QModelIndex &index : ListView2->selectionModel()->selectedRows())
        phones << ListView2->item(index.row(), 1)->text();
    if (phones.isEmpty()) {
        MsgBox::Show(QStringLiteral("请选择要发送的号码"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    // The staging table is emptied so that only the selected numbers are staged.
    ExecSqlStatement(QStringLiteral("delete from tempMobileAll"));
    StageNumbers(phones);
    const QString text = GetParam(QStringLiteral("BirthDayContent"), QStringLiteral("Set"));
    auto *form = new TSendSMSForm(this, -1);
    form->Memo1->setPlainText(text);
    form->SetStatus();
    // The send window is deleted after its modal run, whatever its result.
    ExecModal(*form);
    delete form;
}

void TMainSun_f::SetBirthdayContent()
{
    QString text = GetParam(QStringLiteral("BirthDayContent"), QStringLiteral("Set"));
    QInputDialog input(this);
    input.setWindowTitle(QStringLiteral("输入"));
    input.setLabelText(QStringLiteral("生日短信内容："));
    input.setTextValue(text);
    // The content is stored only when the input dialog is accepted.
    if (ExecModal(input) == QDialog::Accepted)
        SetParam(QStringLiteral("BirthDayContent"), input.textValue(), QStringLiteral("Set"));
}

TMainSun_f *ShowFestivalReminder(QWidget *mainWindow)
{
    auto *window = new TMainSun_f(mainWindow);
    // A window with no rows is deleted at once and null is returned. A window that is shown
    // deletes itself when it closes.
    if (!window->HasRows()) {
        delete window;
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->ShowAnimated();
    return window;
}

// ---- 生日提醒 -----------------------------------------------------------------------------

TFormUnitMessDate::TFormUnitMessDate(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormUnitMessDate"));
    setWindowTitle(QStringLiteral("生日提醒"));
    new TypedWork(this, [this] { return QStringList{Edit1->text()}; });
    auto label = [this](const QString &text, const char *name) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The counter starts at zero characters and is redrawn on every change to Edit1.
    Label5 = label(CharCounterText(0), "Label5");
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    cxTimeEdit1 = new QTimeEdit(QTime(8, 30), this);
    cxTimeEdit1->setObjectName(QStringLiteral("cxTimeEdit1"));
    cxTimeEdit1->setDisplayFormat(QStringLiteral("HH:mm"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (int y = 1; y <= 10; ++y)
        ComboBox1->addItem(QString::number(y) + QStringLiteral("年"));
    // Index 2 is "3年", which matches the "系统默认为3年" note.
    ComboBox1->setCurrentIndex(2);
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Edit1, &QLineEdit::textChanged, this, [this] { ShowCharCounter(Edit1, Label5); });
    connect(Button1, &QPushButton::clicked, this, &TFormUnitMessDate::Button1Click);
    connect(Button2, &QPushButton::clicked, this, [this] {
        // Cancel sets Ok to false; Button1Click sets it to true only for content that is not
        // blank.
        Ok = false;
        reject();
    });

    auto *grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("发送内容："), "Label1"), 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    grid->addWidget(Label5, 1, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("发送时间："), "Label2"), 2, 0);
    grid->addWidget(DateTimePicker1, 2, 1);
    grid->addWidget(cxTimeEdit1, 2, 2);
    grid->addWidget(label(QStringLiteral("发送年限："), "Label3"), 3, 0);
    grid->addWidget(ComboBox1, 3, 1);
    grid->addWidget(label(QStringLiteral("系统默认为3年"), "Label4"), 3, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void TFormUnitMessDate::Button1Click()
{
    // Content made only of spaces counts as empty.
    if (Edit1->text().trimmed().isEmpty()) {
        Edit1->setFocus();
        MsgBox::Show(QStringLiteral("短信内容不能为空！"), Tip, MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    Ok = true;
    accept();
}
