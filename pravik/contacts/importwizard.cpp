/*
 * A three-page import wizard for contacts. Page 1 picks a file or a database source, page 2 maps
 * source titles to contact columns, and page 3 picks the target groups. WizardStep drives Next and
 * Back, and a numbers-only file skips the mapping page. Settings are saved to and restored from
 * the [pool] section of set.ini, with Button5's caption showing whether a setting exists. 完成
 * builds a TImportJob from the widgets and runs RunContactImport, driving the progress window
 * through hooks.
 */
#include "pravik/contacts/importwizard.h"

#include "appfiles.h"
#include "widgets/checktreeview.h"
#include "pravik/contacts/contactlistpanel.h"
#include "pravik/contacts/contactmodel.h"
#include "data/datamodule.h"
#include "core/contacts/grouptree.h"
#include "widgets/mainform.h"
#include "messagebox.h"
#include "widgets/progresswindows.h"
#include "data/settings.h"
#include "widgets/modalwindows.h"
#include "shell/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Button5's caption doubles as its state: Button5Click compares it with DeleteText to decide
// between erasing and saving.
const QString SaveText = QStringLiteral("保存导入设置");
const QString DeleteText = QStringLiteral("删除导入设置");
const QString FileFilter =
    QStringLiteral("所有格式文件 (*.xls *.xlsx *.csv *.txt *.htm *.html);;Excel Files (*.xls *.xlsx *.XLS *.XLSX);;"
                   "CSV(逗号分隔) (*.csv *.CSV);;文本文件(*.txt) (*.txt);;网页(*.htm,*.html) (*.htm *.html)");

// The standard rows of page 2: combo, caption, contact column, in the order
// they are laid out (the mobile row first, always shown).
struct StandardRow {
    // combo is the object name, caption is the label text, and column is the lower-case contact
    // column that layoutStandardRows compares with ==.
    const char *combo;
    const char *caption;
    const char *column;
};
// These 18 rows are laid out in this order, which does not follow the combo numbering; m_rows gets
// them first, in the same order.
const StandardRow StandardRows[] = {
    {"ComboBox1", "手机或小灵通1 ", "contactmobil1"}, {"ComboBox2", "姓名", "contactname"},
    {"ComboBox5", "单位", "coname"},                  {"ComboBox6", "职务", "headship"},
    {"ComboBox7", "性别", "sex"},                     {"ComboBox8", "生日", "birthday"},
    {"ComboBox3", "特殊日期", "specialdate"},         {"ComboBox16", "公司传真", "cofax"},
    {"ComboBox9", "公司地址 ", "coaddr"},             {"ComboBox14", "省", "province"},
    {"ComboBox18", "市", "city"},                     {"ComboBox19", "行业", "trade"},
    {"ComboBox12", "家庭电话", "hotel"},              {"ComboBox4", "家庭地址", "homeaddr"},
    {"ComboBox15", "邮件", "email"},                  {"ComboBox13", "部门", "codept"},
    {"ComboBox10", "公司电话", "cotel"},              {"ComboBox17", "说明", "remark"},
};
// set.ini keys f1..f18 in key order: the columns.
const char *const SavedStandardColumns[] = {"contactmobil1", "contactname", "coname",   "headship", "sex",
                                            "birthday",      "specialdate", "cofax",    "coaddr",   "province",
                                            "city",          "trade",       "hotel",    "homeaddr", "email",
                                            "codept",        "cotel",       "remark"};

QLabel *redLabel(const QString &text, QWidget *parent)
{
    // This red label is used for notes and for the mobile row's asterisk.
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: red"));
    return label;
}

QComboBox *mappingCombo(const QString &name, QWidget *parent)
{
    // The combo is editable, but typed text is never added as an item; Job reads currentText, so a
    // typed title still goes into the mapping.
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMinimumWidth(200);
    return combo;
}

void letEventsRunAWhile()
{
    // Events are processed for at most 50 ms per call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

// ---- the data-link dialog ----------------------------------------------------------------

TDataLinkDialog::TDataLinkDialog(const TSourceConnection &connection, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DataLinkDialog"));
    setWindowTitle(QStringLiteral("数据链接属性"));
    ComboDriver = new QComboBox(this);
    ComboDriver->setObjectName(QStringLiteral("ComboDriver"));
    // Each item's data is the Qt SQL driver name; driverChanged and Connection read it back.
    ComboDriver->addItem(QStringLiteral("SQLite 数据库文件"), QStringLiteral("QSQLITE"));
    ComboDriver->addItem(QStringLiteral("PostgreSQL 服务器"), QStringLiteral("QPSQL"));
    EditDatabase = new QLineEdit(this);
    EditDatabase->setObjectName(QStringLiteral("EditDatabase"));
    ButtonBrowse = new QPushButton(QStringLiteral("浏览"), this);
    ButtonBrowse->setObjectName(QStringLiteral("ButtonBrowse"));
    EditHost = new QLineEdit(this);
    EditHost->setObjectName(QStringLiteral("EditHost"));
    EditPort = new QSpinBox(this);
    EditPort->setObjectName(QStringLiteral("EditPort"));
    // With no saved port, 5432 stays as the value.
    EditPort->setRange(1, 65535);
    EditPort->setValue(5432);
    EditUser = new QLineEdit(this);
    EditUser->setObjectName(QStringLiteral("EditUser"));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    ButtonOK = new QPushButton(QStringLiteral("确定"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto *database = new QHBoxLayout;
    database->addWidget(EditDatabase, 1);
    database->addWidget(ButtonBrowse);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("数据库类型:"), ComboDriver);
    form->addRow(QStringLiteral("数据库:"), database);
    form->addRow(QStringLiteral("服务器:"), EditHost);
    form->addRow(QStringLiteral("端口:"), EditPort);
    form->addRow(QStringLiteral("用户名:"), EditUser);
    form->addRow(QStringLiteral("密码:"), EditPassword);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    if (!connection.isEmpty()) {
        // A saved driver that is not in the list gives findData -1, which qMax turns into index 0
        // (SQLite). A saved port of 0 or less keeps 5432.
        ComboDriver->setCurrentIndex(qMax(0, ComboDriver->findData(connection.driver)));
        EditDatabase->setText(connection.database);
        EditHost->setText(connection.host);
        if (connection.port > 0)
            EditPort->setValue(connection.port);
        EditUser->setText(connection.user);
        EditPassword->setText(connection.password);
    }
    // driverChanged is called once before the signal is connected, so the initial enabled state
    // matches the restored driver.
    driverChanged();
    connect(ComboDriver, &QComboBox::currentIndexChanged, this, &TDataLinkDialog::driverChanged);
    connect(ButtonBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), EditDatabase->text(),
                                                          QStringLiteral("SQLite (*.db *.sqlite *.sqlite3);;* (*)"));
        if (!file.isEmpty())
            EditDatabase->setText(file);
    });
    connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDataLinkDialog::driverChanged()
{
    // SQLite enables Browse and disables the server fields; PostgreSQL does the reverse.
    const bool server = ComboDriver->currentData().toString() == QLatin1String("QPSQL");
    ButtonBrowse->setEnabled(!server);
    for (QWidget *w : {static_cast<QWidget *>(EditHost), static_cast<QWidget *>(EditPort),
                       static_cast<QWidget *>(EditUser), static_cast<QWidget *>(EditPassword)})
        w->setEnabled(server);
}

TSourceConnection TDataLinkDialog::Connection() const
{
    // Host, port, user and password are filled only for QPSQL, so a SQLite connection carries just
    // driver and database. The database and text fields are trimmed; the password is not.
    TSourceConnection c;
    c.driver = ComboDriver->currentData().toString();
    c.database = EditDatabase->text().trimmed();
    if (c.driver == QLatin1String("QPSQL")) {
        c.host = EditHost->text().trimmed();
        c.port = EditPort->value();
        c.user = EditUser->text().trimmed();
        c.password = EditPassword->text();
    }
    return c;
}

// ---- the wizard --------------------------------------------------------------------------

TpoolForm::Hooks &TpoolForm::hooks()
{
    // This function-local static is one Hooks object shared by every wizard instance; when
    // chooseFile is set, Button4Click uses it in place of the file dialog.
    static Hooks h;
    return h;
}

TpoolForm::TpoolForm(QWidget *parent, int selectedGroupId) : QDialog(parent), SelectedGroupId(selectedGroupId)
{
    setObjectName(QStringLiteral("poolForm"));
    setWindowTitle(QStringLiteral("数据导入窗口"));
    // The object's address makes the connection name unique per open wizard; the destructor closes
    // that connection.
    SourceConnectionName = QStringLiteral("importsource-%1").arg(reinterpret_cast<quintptr>(this));
    // This is read before the pages are built, because buildPage2 adds the 28 extra rows only when
    // it is set.
    m_haveNewField = Form1 ? Form1->HaveNewField : ContactModel::HaveNewFieldSetting();

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The insertion order fixes the page indexes 0, 1 and 2 that Next and Back switch between.
    PageControl1->addWidget(buildPage1());
    PageControl1->addWidget(buildPage2());
    PageControl1->addWidget(buildPage3());

    Button1 = new QPushButton(QStringLiteral("上一步"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("下一步"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("完成"), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button5 = new QPushButton(SaveText, this);
    Button5->setObjectName(QStringLiteral("Button5"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Button5);
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    resize(560, 520);

    connect(Button1, &QPushButton::clicked, this, &TpoolForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TpoolForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TpoolForm::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TpoolForm::Button5Click);
    // These connections come after the pages are built, since RadioButton1, RadioButton2 and
    // Button4 are created in buildPage1.
    connect(RadioButton1, &QRadioButton::clicked, this, &TpoolForm::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TpoolForm::RadioButton2Click);
    connect(Button4, &QPushButton::clicked, this, &TpoolForm::Button4Click);
    // FormCreate comes last because it may call ChooseSourceFile, ListSourceTables and
    // RadioButton2Click, which need every widget.
    FormCreate();
}

TpoolForm::~TpoolForm()
{
    CloseSourceDatabase(SourceConnectionName);
}

QWidget *TpoolForm::buildPage1()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto *title = new QLabel(QStringLiteral("文件信息"), page);
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    RadioButton1 = new QRadioButton(QStringLiteral("文件"), page);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("数据库"), page);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    Edit1 = new QLineEdit(page);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // The path can only come from Button4 or from a saved setting.
    Edit1->setReadOnly(true);
    Button4 = new QPushButton(QStringLiteral("浏览"), page);
    Button4->setObjectName(QStringLiteral("Button4"));
    ComboBox32 = new QComboBox(page);
    ComboBox32->setObjectName(QStringLiteral("ComboBox32"));
    CheckBox1 = new QCheckBox(QStringLiteral("数字转换成文本"), page);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(true);
    CheckBox1->setToolTip(QStringLiteral("如果导入日期类型字段，应不打对勾"));
    ComboBox40 = new QComboBox(page);
    ComboBox40->setObjectName(QStringLiteral("ComboBox40"));
    LabelWait = redLabel(QStringLiteral("正在处理，请稍等..."), page);
    LabelWait->setObjectName(QStringLiteral("LabelWait"));
    // LabelWait is shown only by Button2Click while preparePage2 reads the source.
    LabelWait->hide();

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(Edit1, 1);
    fileRow->addWidget(Button4);
    auto *sheetRow = new QHBoxLayout;
    sheetRow->addWidget(new QLabel(QStringLiteral("Excel表单名称"), page));
    sheetRow->addWidget(ComboBox32, 1);
    sheetRow->addWidget(CheckBox1);
    auto *tableRow = new QHBoxLayout;
    tableRow->addWidget(new QLabel(QStringLiteral("表名:"), page));
    tableRow->addWidget(ComboBox40, 1);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addWidget(RadioButton1);
    layout->addLayout(fileRow);
    layout->addLayout(sheetRow);
    layout->addWidget(RadioButton2);
    layout->addLayout(tableRow);
    for (const char *note : {"1.Excel文件的日期型标题，应是yyyy-mm-dd格式，如2008-12-08",
                             "2.Excel文件的数据长度及字段标题(不能有回车符)应符合要求",
                             "3.“htm,html,txt”格式文件只提取手机号"})
        layout->addWidget(new QLabel(QString::fromUtf8(note), page));
    layout->addWidget(LabelWait);
    layout->addStretch();
    return page;
}

QWidget *TpoolForm::buildPage2()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto *title = new QLabel(QStringLiteral("导入的字段"), page);
    title->setStyleSheet(QStringLiteral("font-weight: bold"));
    ComboBox41 = new QComboBox(page);
    ComboBox41->setObjectName(QStringLiteral("ComboBox41"));
    auto *groupRow = new QHBoxLayout;
    groupRow->addWidget(new QLabel(QStringLiteral("联系人分组"), page));
    groupRow->addWidget(ComboBox41, 1);
    groupRow->addWidget(redLabel(QStringLiteral("（如果文件中的分组过多就会影响导入速度）"), page));

    ScrollBox1 = new QScrollArea(page);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    m_rowsBox = new QWidget;
    auto *grid = new QGridLayout(m_rowsBox);
    grid->setColumnStretch(1, 1);
    int line = 0;
    // Each standard row takes a fixed grid line from 0 to 17. layoutUserFields relies on these 18
    // being the first entries of m_rows.
    for (const StandardRow &row : StandardRows) {
        auto *label = new QLabel(QString::fromUtf8(row.caption), m_rowsBox);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *combo = mappingCombo(QString::fromLatin1(row.combo), m_rowsBox);
        auto *cell = new QHBoxLayout;
        cell->addWidget(combo, 1);
        // Only the mobile row gets the red asterisk, and layoutStandardRows never hides it.
        if (qstrcmp(row.column, "contactmobil1") == 0)
            cell->addWidget(redLabel(QStringLiteral("*"), m_rowsBox));
        grid->addWidget(label, line, 0);
        grid->addLayout(cell, line, 1);
        ++line;
        m_rows.append({QString::fromLatin1(row.column), label, combo});
    }
    // The user fields: ComboBox20..31 (txtUserDef1-3, numUserDef1-3,
    // dateUserDef1-3, boolUserDef1-3), ComboBox33..39 (txtUserDef4-10), the
    // extension fields; laid out when page 2 is prepared.
    auto addUserRow = [&](const QString &comboName, const QString &labelName, const QString &column) {
        auto *label = new QLabel(m_rowsBox);
        label->setObjectName(labelName);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto *combo = mappingCombo(comboName, m_rowsBox);
        label->hide();
        combo->hide();
        m_rows.append({column, label, combo});
        return std::pair{label, combo};
    };
    const QStringList columns = ImportColumnOrder(true);
    // columns: 19 standard (with contactmobil2), then the 12 first user fields, then txtUserDef4-10, then the extension.
    for (int i = 0; i < 12; ++i)
        addUserRow(QStringLiteral("ComboBox%1").arg(20 + i), QStringLiteral("Label%1").arg(24 + i), columns[19 + i]);
    for (int i = 0; i < 7; ++i)
        addUserRow(QStringLiteral("ComboBox%1").arg(33 + i), QStringLiteral("Label%1").arg(36 + i), columns[31 + i]);
    // The 28 extra rows (columns[38..65]) exist only with the new-field setting; ExtraCombos then
    // feeds the saved keys after f25.
    if (m_haveNewField) {
        for (int i = 0; i < 28; ++i) {
            auto [label, combo] = addUserRow(QStringLiteral("ExtraCombo%1").arg(i), QStringLiteral("ExtraLabel%1").arg(i),
                                             columns[38 + i]);
            ExtraLabels.append(label);
            ExtraCombos.append(combo);
        }
    }
    // The second mobile column is never shown.
    auto *mobile2 = mappingCombo(QStringLiteral("ComboBox11"), m_rowsBox);
    mobile2->hide();
    // This row is last in m_rows and has no label, so both layout functions skip it. Job and
    // preparePage2 still fill and read its combo.
    m_rows.append({QStringLiteral("contactmobil2"), nullptr, mobile2});
    // The stretch at row 200 keeps the rows at the top; at most 18 + 47 lines are used.
    grid->setRowStretch(200, 1);
    ScrollBox1->setWidget(m_rowsBox);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(title);
    layout->addLayout(groupRow);
    layout->addWidget(ScrollBox1, 1);
    return page;
}

QWidget *TpoolForm::buildPage3()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    Treeview1 = new TCheckTreeview(page);
    Treeview1->setObjectName(QStringLiteral("Treeview1"));
    Treeview1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("请选择所要加入的组"), page));
    layout->addWidget(Treeview1, 1);
    return page;
}

QComboBox *TpoolForm::MappingCombo(const QString &column) const
{
    // The match is case-insensitive and the first one wins. A column with no row gives nullptr,
    // which callers check for.
    for (const Row &row : m_rows)
        if (row.column.compare(column, Qt::CaseInsensitive) == 0)
            return row.combo;
    return nullptr;
}

QLabel *TpoolForm::MappingLabel(const QString &column) const
{
    for (const Row &row : m_rows)
        if (row.column.compare(column, Qt::CaseInsensitive) == 0)
            return row.label;
    return nullptr;
}

QString TpoolForm::iniPath() const
{
    return AppFile(QStringLiteral("set.ini"));
}

QString TpoolForm::readPool(const QString &key) const
{
    // Every wizard setting lives in the [pool] section of set.ini beside the application.
    return ReadIniValue(key, QStringLiteral("pool"), iniPath());
}

void TpoolForm::writePool(const QString &key, const QString &value) const
{
    WriteIniValue(key, QStringLiteral("pool"), value, iniPath());
}

QList<QPair<QString, QComboBox *>> TpoolForm::savedCombos() const
{
    QList<QPair<QString, QComboBox *>> out;
    // Keys number on across the three groups: f1..f18 the standard columns, f19..f25
    // txtUserDef4..10, then f26 on for the extra rows. For example txtUserDef4 is f19, and with no
    // extras the list ends at f25.
    int key = 1;
    for (const char *column : SavedStandardColumns)
        out.append({QStringLiteral("f%1").arg(key++), MappingCombo(QString::fromLatin1(column))});
    for (int i = 4; i <= 10; ++i)
        out.append({QStringLiteral("f%1").arg(key++), MappingCombo(QStringLiteral("txtUserDef%1").arg(i))});
    for (QComboBox *combo : ExtraCombos)
        out.append({QStringLiteral("f%1").arg(key++), combo});
    return out;
}

void TpoolForm::FormCreate()
{
    NumbersOnly = false;
    // The general view's visible columns.
    {
        QSqlQuery query(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
        // Each visible column is stored lower-case with a trailing comma, such as
        // "contactname,email,". The layout functions test it with contains.
        query.exec(QStringLiteral("select ColumnName from tGridViewSetFields where GridViewID=66 and visible<>0 "
                                  "order by ColPosition"));
        while (query.next())
            ViewColumnList += query.value(0).toString().toLower() + QLatin1Char(',');
    }
    // The rows are laid out before the early return, so they follow the view even when nothing is
    // saved.
    layoutStandardRows();

    // An empty "bfile" means nothing is saved, so Button5 keeps its save caption.
    if (readPool(QStringLiteral("bfile")).isEmpty())
        return;
    Button5->setText(DeleteText);
    const QString file = readPool(QStringLiteral("file"));
    // The saved file is chosen first. The saved connection is then parsed, and its tables are
    // listed at once, which opens the source database.
    if (!file.isEmpty())
        ChooseSourceFile(file);
    const QString conn = readPool(QStringLiteral("conn"));
    if (!conn.trimmed().isEmpty()) {
        SourceConnection = TSourceConnection::fromText(conn);
        ListSourceTables();
    }
    // "0" means the database source was chosen. Because the form is not yet visible,
    // RadioButton2Click only disables the file widgets and resets the step.
    if (readPool(QStringLiteral("bfile")) == QLatin1String("0")) {
        RadioButton2->setChecked(true);
        RadioButton2Click();
    }
    // The sheet and table are chosen by their saved text; text that is not found leaves the
    // current index.
    const int sheet = ComboBox32->findText(readPool(QStringLiteral("sheet")));
    if (sheet >= 0)
        ComboBox32->setCurrentIndex(sheet);
    const int table = ComboBox40->findText(readPool(QStringLiteral("table")));
    if (table >= 0)
        ComboBox40->setCurrentIndex(table);
    // Only an explicit "0" unticks the box; any other value keeps the default tick.
    if (readPool(QStringLiteral("tonum")) == QLatin1String("0"))
        CheckBox1->setChecked(false);
}

void TpoolForm::layoutStandardRows()
{
    for (const Row &row : m_rows) {
        // Only standard rows other than mobile are toggled, shown exactly when their column occurs
        // in ViewColumnList. The user rows are left to layoutUserFields.
        if (!row.label || row.column == QLatin1String("contactmobil1"))
            continue;
        const bool standard = std::any_of(std::begin(StandardRows), std::end(StandardRows),
                                          [&](const StandardRow &s) { return row.column == QLatin1String(s.column); });
        if (!standard)
            continue;
        const bool shown = ViewColumnList.contains(row.column);
        row.label->setVisible(shown);
        row.combo->setVisible(shown);
    }
}

void TpoolForm::layoutUserFields()
{
    auto *grid = static_cast<QGridLayout *>(m_rowsBox->layout());
    const int standardRows = int(std::size(StandardRows));
    for (int i = standardRows; i < m_rows.size(); ++i) {
        if (!m_rows[i].label)
            continue;
        m_rows[i].label->hide();
        m_rows[i].combo->hide();
    }
    QSqlQuery query(DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase());
    query.exec(QStringLiteral("select fieldid,TableFieldName,ShowName from DefineField where isActive<>0 order by rowid"));
    int line = standardRows;
    while (query.next()) {
        const QString column = query.value(1).toString();
        if (!ViewColumnList.contains(column.toLower()))
            continue;
        QLabel *label = MappingLabel(column);
        QComboBox *combo = MappingCombo(column);
        // An active field with no row of its own is skipped and takes no grid line.
        if (!label || !combo)
            continue;
        label->setText(query.value(2).toString());
        // Removing and re-adding moves the pair to the next free line, so repeated passes give the
        // same compact layout.
        grid->removeWidget(label);
        grid->removeWidget(combo);
        grid->addWidget(label, line, 0);
        grid->addWidget(combo, line, 1);
        label->show();
        combo->show();
        ++line;
    }
}

void TpoolForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A show coming from the window system, such as a restore, keeps the current page; only a show
    // the application triggers resets to page 1.
    if (event->spontaneous())
        return;
    PageControl1->setCurrentIndex(0);
    setButtons(false, true, false);
    // For a numbers-only file, Next goes straight from page 1 to the group page.
    WizardStep = NumbersOnly ? 1 : 0;
}

void TpoolForm::setButtons(bool back, bool next, bool finish)
{
    Button1->setEnabled(back);
    Button2->setEnabled(next);
    Button3->setEnabled(finish);
}

void TpoolForm::RadioButton1Click()
{
    for (QWidget *w : {static_cast<QWidget *>(Edit1), static_cast<QWidget *>(Button4),
                       static_cast<QWidget *>(ComboBox32), static_cast<QWidget *>(CheckBox1)})
        w->setEnabled(true);
    // A numbers-only file keeps the sheet combo and the checkbox disabled even with the file
    // source chosen.
    if (NumbersOnly) {
        ComboBox32->setEnabled(false);
        CheckBox1->setEnabled(false);
    }
}

void TpoolForm::RadioButton2Click()
{
    for (QWidget *w : {static_cast<QWidget *>(Edit1), static_cast<QWidget *>(Button4),
                       static_cast<QWidget *>(ComboBox32), static_cast<QWidget *>(CheckBox1)})
        w->setEnabled(false);
    // A database source goes through the mapping page.
    NumbersOnly = false;
    WizardStep = 0;
    // At creation the saved connection has been opened already.
    if (!isVisible())
        return;
    // The current source is closed before the dialog runs; a cancelled dialog returns without
    // reopening it.
    CloseSourceDatabase(SourceConnectionName);
    TSourceConnection connection = SourceConnection;
    bool ok = false;
    {
        // The dialog is scoped so that its fields are read by Connection before it is destroyed.
        TDataLinkDialog dialog(connection, this);
        ok = ExecModal(dialog) == QDialog::Accepted;
        connection = dialog.Connection();
    }
    if (!ok)
        return;
    SourceConnection = connection;
    // Tables are listed only when a database is named.
    if (!SourceConnection.isEmpty() && !SourceConnection.database.trimmed().isEmpty())
        ListSourceTables();
}

void TpoolForm::ListSourceTables()
{
    QString error;
    // A failed connection shows the message and keeps the previous table list.
    if (!OpenSourceDatabase(SourceConnection, SourceConnectionName, &error)) {
        MsgBox::Show(QStringLiteral("连接失败"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return;
    }
    ComboBox40->clear();
    ComboBox40->addItems(SourceTables(SourceConnectionName));
}

void TpoolForm::Button4Click()
{
    const QString file = hooks().chooseFile ? hooks().chooseFile(this, FileFilter)
                                            : QFileDialog::getOpenFileName(this, QString(), Edit1->text(), FileFilter);
    if (!file.isEmpty())
        ChooseSourceFile(file);
}

void TpoolForm::ChooseSourceFile(const QString &path)
{
    Edit1->setText(path);
    const QFileInfo info(path);
    // The folder is stored with a trailing slash, for example "/data/" for "/data/a.xls".
    SourceFolder = info.absolutePath() + QLatin1Char('/');
    SourceFileName = info.fileName();
    const ImportSourceKind kind = ImportKindOfFile(path);
    ComboBox32->clear();
    // A numbers-only file clears and disables the sheet combo and sets step 1, so Next skips the
    // mapping page.
    if (kind == ImportSourceKind::NumbersOnly) {
        NumbersOnly = true;
        WizardStep = 1;
        CheckBox1->setEnabled(false);
        ComboBox32->setEnabled(false);
        return;
    }
    NumbersOnly = false;
    WizardStep = 0;
    // The sheet combo and checkbox are enabled only while the file source is selected.
    CheckBox1->setEnabled(RadioButton1->isChecked());
    ComboBox32->setEnabled(RadioButton1->isChecked());
    if (kind == ImportSourceKind::Spreadsheet) {
        QString error;
        const QStringList sheets = SpreadsheetSheets(path, &error);
        // An unreadable workbook leaves the sheet combo empty; Job then sends sheet index 0
        // through qMax.
        if (sheets.isEmpty()) {
            MsgBox::Show(QStringLiteral("文件格式不对！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        ComboBox32->addItems(sheets);
        ComboBox32->setCurrentIndex(0);
    }
}

TImportJob TpoolForm::Job() const
{
    TImportJob job;
    // For a database source the job carries the connection name, not its settings, and the
    // connection must still be open when the import runs.
    if (RadioButton2->isChecked()) {
        job.source.kind = ImportSourceKind::Database;
        job.source.connection = SourceConnectionName;
        job.source.table = ComboBox40->currentText();
    } else {
        job.source.kind = ImportKindOfFile(Edit1->text());
        job.source.file = Edit1->text();
        job.source.sheet = qMax(0, ComboBox32->currentIndex());
    }
    // Every row with non-blank text goes into the mapping as (contact column, source title),
    // hidden rows and ComboBox11 included.
    for (const Row &row : m_rows) {
        const QString text = row.combo->currentText().trimmed();
        if (!text.isEmpty())
            job.mapping.append({row.column, text});
    }
    // For a numbers-only source no group column is set; otherwise a blank entry means no group
    // column.
    if (!NumbersOnly)
        job.groupColumn = ComboBox41->currentText().trimmed();
    job.groups = Treeview1->CheckedIds();
    job.numbersAsText = CheckBox1->isChecked();
    return job;
}

bool TpoolForm::preparePage2()
{
    TImportSource source = Job().source;
    QStringList titles;
    QString error;
    // If the titles cannot be read, the wizard stays on page 1 with the format message.
    if (!ReadSourceColumns(source, &titles, &error)) {
        MsgBox::Show(QStringLiteral("文件格式不对！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
        return false;
    }
    // File sources are rejected when any title is digits only; database sources are not checked.
    if (source.kind != ImportSourceKind::Database &&
        std::any_of(titles.begin(), titles.end(), [](const QString &t) { return IsDigitsOnlyTitle(t); })) {
        MsgBox::Show(QStringLiteral("第一行列标题必须是字符型数据，请更改后重新导入"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, this);
        return false;
    }
    QStringList names;
    for (const QString &t : titles)
        if (!t.trimmed().isEmpty())
            names.append(t.trimmed());
    // A blank entry is appended and selected, so the default is no group column: titles A and B
    // give items A, B and "" with index 2.
    ComboBox41->clear();
    ComboBox41->addItems(names);
    ComboBox41->addItem(QString());
    ComboBox41->setCurrentIndex(int(names.size()));
    // Each pass clears every mapping combo to blank; the saved mapping is applied only on the
    // first pass, guarded by MappingRestored.
    for (const Row &row : m_rows) {
        row.combo->clear();
        row.combo->addItems(names);
        row.combo->setCurrentIndex(-1);
        row.combo->setEditText(QString());
    }
    if (!MappingRestored) {
        MappingRestored = true;
        restoreMapping();
    }
    layoutUserFields();
    return true;
}

void TpoolForm::restoreMapping()
{
    if (readPool(QStringLiteral("bfile")).isEmpty())
        return;
    for (const auto &[key, combo] : savedCombos()) {
        // The saved title is looked up by text; a null combo or a title the source lacks is
        // skipped.
        const int at = combo ? combo->findText(readPool(key)) : -1;
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
    const int group = ComboBox41->findText(readPool(QStringLiteral("fgroup")));
    if (group >= 0)
        ComboBox41->setCurrentIndex(group);
}

void TpoolForm::buildGroupTree()
{
    QTreeWidgetItem *root = Treeview1->LoadGroups();
    // The root is ticked along with only the node whose id equals SelectedGroupId; GroupNodeCount
    // counts every node, the root included.
    Treeview1->SetChecked(root, true);
    Treeview1->setCurrentItem(root);
    GroupNodeCount = 0;
    for (QTreeWidgetItemIterator it(Treeview1); *it; ++it) {
        ++GroupNodeCount;
        if (*it != root)
            Treeview1->SetChecked(*it, (*it)->data(0, Qt::UserRole).toInt() == SelectedGroupId);
    }
    root->setExpanded(true);
    // The tree is built once, so later visits to page 3 keep the user's ticks.
    GroupTreeBuilt = true;
}

void TpoolForm::Button2Click()
{
    if (WizardStep == 0) {
        // These checks run only on page 1; a failed check keeps the step at 0.
        if (RadioButton2->isChecked() && ComboBox40->currentText().isEmpty()) {
            MsgBox::Show(QStringLiteral("请先选择表名!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        if (RadioButton1->isChecked() && Edit1->text().isEmpty()) {
            MsgBox::Show(QStringLiteral("请先选择文件!"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
            return;
        }
        LabelWait->show();
        // The repaint makes the wait label visible before preparePage2 blocks.
        LabelWait->repaint();
        ScrollBox1->verticalScrollBar()->setValue(0);
        const bool ok = preparePage2();
        LabelWait->hide();
        if (!ok)
            return;
        PageControl1->setCurrentIndex(1);
        setButtons(true, true, false);
        WizardStep = 1;
        return;
    }
    if (WizardStep == 1) {
        PageControl1->setCurrentIndex(2);
        setButtons(true, false, true);
        if (!GroupTreeBuilt)
            buildGroupTree();
        // With a group column chosen on page 2, the group tree is disabled; it is enabled for
        // numbers-only sources or a blank group column.
        Treeview1->setEnabled(NumbersOnly || ComboBox41->currentText().trimmed().isEmpty());
        WizardStep = 2;
    }
}

void TpoolForm::Button1Click()
{
    // From the mapping page Back returns to page 1. From the group page it returns to the mapping
    // page, or to page 1 with Back disabled for a numbers-only source.
    if (WizardStep == 1) {
        PageControl1->setCurrentIndex(0);
        setButtons(false, true, false);
        // A numbers-only source skips the mapping page on the way forward too.
        WizardStep = NumbersOnly ? 1 : 0;
    } else if (WizardStep == 2) {
        PageControl1->setCurrentIndex(NumbersOnly ? 0 : 1);
        setButtons(!NumbersOnly, true, false);
        WizardStep = 1;
    }
}

void TpoolForm::Button5Click()
{
    if (Button5->text() == DeleteText) {
        // Deleting writes an empty value for every key rather than removing it; the empty "bfile"
        // is what FormCreate and restoreMapping test.
        for (const char *key : {"conn", "file", "sheet", "bfile", "table", "fgroup", "tonum"})
            writePool(QString::fromLatin1(key), QString());
        for (const auto &[key, combo] : savedCombos())
            writePool(key, QString());
        Button5->setText(SaveText);
        return;
    }
    // Saving writes every key; "conn" is empty when no connection has been set.
    writePool(QStringLiteral("conn"), SourceConnection.isEmpty() ? QString() : SourceConnection.toText());
    writePool(QStringLiteral("file"), Edit1->text());
    writePool(QStringLiteral("sheet"), ComboBox32->currentText());
    writePool(QStringLiteral("bfile"), RadioButton1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    writePool(QStringLiteral("table"), ComboBox40->currentText());
    writePool(QStringLiteral("fgroup"), ComboBox41->currentText());
    writePool(QStringLiteral("tonum"), CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    for (const auto &[key, combo] : savedCombos())
        writePool(key, combo ? combo->currentText() : QString());
    Button5->setText(DeleteText);
}

void TpoolForm::Button3Click()
{
    // The job is taken from the widgets before the progress window is touched.
    const TImportJob job = Job();
    TnewprocessForm *progress = EnsureNewProcessForm();
    progress->OperationTag = QStringLiteral("pool");
    progress->setWindowTitle(QStringLiteral("导入进度"));
    // The range of 5 is only a start; the setMaximum hook replaces it.
    progress->ProgressBar1->setRange(0, 5);
    progress->ProgressBar1->setValue(0);
    progress->Button1->hide();
    progress->Label1->hide();
    progress->Label2->setText(QStringLiteral("正在读取数据..."));
    progress->Label2->show();
    bool shown = false;
    // Events run inside the hooks, so the progress window may be deleted during the import; every
    // hook checks guard before touching it.
    QPointer<TnewprocessForm> guard(progress);

    TImportHooks h;
    // The first status call shows the progress window and disables the wizard, so a run that stops
    // before any status never shows it.
    h.status = [&](const QString &text) {
        if (!shown) {
            // Shown once the run has passed its checks.
            shown = true;
            if (guard)
                guard->show();
            setEnabled(false);
        }
        if (guard)
            guard->Label2->setText(text);
        letEventsRunAWhile();
    };
    h.count = [&](const QString &text) {
        if (!guard)
            return;
        guard->Label1->setText(text);
        guard->Label1->show();
    };
    h.setMaximum = [&](int maximum) {
        if (guard)
            guard->ProgressBar1->setRange(0, maximum);
    };
    h.setPosition = [&](int position) {
        if (guard) {
            // Positions past the current maximum are clamped to it.
            guard->ProgressBar1->setValue(qMin(position, guard->ProgressBar1->maximum()));
            guard->repaint();
        }
    };
    h.showCancel = [&](bool visible) {
        if (guard)
            guard->Button1->setVisible(visible);
    };
    // Events are processed before the flag is read, so a click on the window's cancel button can
    // be seen mid-run.
    h.cancelRequested = [&] {
        letEventsRunAWhile();
        return guard && guard->CancelRequested;
    };
    // The cancel button hidden at the start is shown again and the bar is reset before the window
    // hides; the wizard is re-enabled in every case.
    h.hideProgress = [&] {
        if (guard) {
            guard->ProgressBar1->setValue(0);
            guard->Button1->show();
            guard->hide();
        }
        setEnabled(true);
    };
    // New groups go through the main window when it exists; otherwise they are added under
    // SelectedGroupId, or under the root when that is 0 or less.
    h.addGroup = [this](const QString &name) {
        if (TForm1 *main = MainWindow())
            return main->AddGroup(name);
        return GroupTree::Add(name, SelectedGroupId > 0 ? SelectedGroupId : ContactRootGroupId);
    };
    const TImportResult result = RunContactImport(job, h);
    // hideProgress is called after every run, even when a hook has already called it.
    h.hideProgress();
    // A run that did not finish as Done leaves the wizard open on its current page.
    if (result.outcome != TImportResult::Done)
        return;
    // The contact list shows the new contacts.
    if (Form1 && Form1->ContactListsForm) {
        TContactListsForm *list = Form1->ContactListsForm;
        // The contact list is reshown for the group named in its Label2 before the wizard closes.
        Form1->ShowGroupContacts(list, list->Label2->text());
    }
    accept();
}
