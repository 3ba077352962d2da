/*
 * Shows one SpeedTest run at a time and turns a chosen row into the gateway server settings.
 * ButtonStartClick runs Begin, ProbeRows and End in that order, adds a report row through rowDone
 * for each probed row, and keeps the rows in Rows so that a report row's index finds its data.
 * ButtonUseClick then copies the selected row into ServerHost, ServerPort and HttpMode.
 */
#include "shell/speedtestwindow.h"

#include "data/appglobals.h"
#include "gateway/gateway.h"
#include "gateway/httpgateway.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "data/settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

// ---- The window -----------------------------------------------------------------

TFormTestSpeed::TFormTestSpeed(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTestSpeed"));
    setWindowTitle(QStringLiteral("测试速度"));

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setHeaderLabels({QStringLiteral("服务器"), QStringLiteral("说明"), QStringLiteral("时间(秒)"),
                                QStringLiteral("成功返回")});
    ListView1->header()->resizeSection(0, 200);

    ButtonStart = new QPushButton(QStringLiteral("开始测试"), this);
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonUse = new QPushButton(QStringLiteral("使用服务器"), this);
    ButtonUse->setObjectName(QStringLiteral("ButtonUse"));
    ButtonUse->setEnabled(false);
    ButtonClose = new QPushButton(QStringLiteral("关闭"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    CheckBoxNoPrompt = new QCheckBox(QStringLiteral("启动时不提示"), this);
    CheckBoxNoPrompt->setObjectName(QStringLiteral("CheckBoxNoPrompt"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxNoPrompt);
    buttons->addStretch();
    buttons->addWidget(ButtonStart);
    buttons->addWidget(ButtonUse);
    buttons->addWidget(ButtonClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ListView1);
    layout->addLayout(buttons);
    resize(520, 320);

    connect(ButtonStart, &QPushButton::clicked, this, &TFormTestSpeed::ButtonStartClick);
    connect(ButtonUse, &QPushButton::clicked, this, &TFormTestSpeed::ButtonUseClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TFormTestSpeed::ButtonCloseClick);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TFormTestSpeed::ButtonUseClick);

    FormCreate();
}

TFormTestSpeed::~TFormTestSpeed()
{
    // The value is written in the destructor so that every way of closing stores the box's state.
    SetParam(QStringLiteral("bNoCheckSpeed"),
             CheckBoxNoPrompt->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("SysSet"));
}

void TFormTestSpeed::FormCreate()
{
    Rows.clear();
    CheckBoxNoPrompt->setChecked(GetParam(QStringLiteral("bNoCheckSpeed"), QStringLiteral("SysSet")) ==
                                 QLatin1String("1"));
}

void TFormTestSpeed::ButtonStartClick()
{
    // processEvents in rowDone lets clicks through during a run, and this flag keeps a second run
    // from starting inside the first.
    if (m_running)
        return;
    m_running = true;
    ButtonStart->setEnabled(false);
    ButtonUse->setEnabled(false);
    ButtonClose->setEnabled(false);
    Rows.clear();
    ListView1->clear();

    SpeedTest run;
    // The row index is ignored, so report rows follow the order of the calls. The success count is
    // shown out of 3, for example "2/3", and processEvents repaints the list between probes.
    run.rowDone = [this](int, const SpeedTestRow &row) {
        auto *item = new QTreeWidgetItem(ListView1);
        item->setText(0, row.name);
        item->setText(1, QString());
        item->setText(2, SpeedTimeText(row.elapsedMs));
        item->setText(3, QString::number(row.successes) + QStringLiteral("/") + QStringLiteral("3"));
        ListView1->viewport()->update();
        QCoreApplication::processEvents();
    };
    if (prepareRun)
        prepareRun(run);
    run.Begin();
    ListView1->clear(); // the rows of this run only
    run.ProbeRows();
    // Rows is copied so that Rows.at(i) belongs to report row i, which ButtonUseClick relies on.
    Rows = run.rows;
    if (run.fastest >= 0 && run.fastest < ListView1->topLevelItemCount()) {
        QTreeWidgetItem *item = ListView1->topLevelItem(run.fastest);
        item->setText(1, QStringLiteral("最快"));
        ListView1->setCurrentItem(item);
        item->setSelected(true);
    }
    run.End();

    ButtonStart->setEnabled(true);
    // The button is enabled even after a run with no rows; ButtonUseClick then asks for a server.
    ButtonUse->setEnabled(true);
    ButtonClose->setEnabled(true);
    m_running = false;
}

void TFormTestSpeed::ButtonUseClick()
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    const int index = selected.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(selected.first());
    if (index < 0 || index >= Rows.size()) {
        MsgBox::Show(QStringLiteral("请选择服务器"));
        return;
    }
    const SpeedTestRow &row = Rows.at(index);
    ServerPort = row.port;
    ServerHost = row.host;
    SelectedServerRow = index;
    // For an HTTP row, the row's own host and port are replaced by GatewayHostC and port 11000,
    // and the HTTP library is initialised only when HTTP mode was off. Any other row turns HTTP
    // mode off.
    if (row.isHttp()) {
        if (!HttpMode)
            InitHttpLibrary();
        ServerPort = QStringLiteral("11000");
        ServerHost = GatewayHostC();
        HttpMode = true;
    } else {
        HttpMode = false;
    }
    // Chosen is set before accept so that the caller can read it once the modal run ends.
    Chosen = true;
    accept();
}

void TFormTestSpeed::ButtonCloseClick()
{
    reject();
}

void TFormTestSpeed::reject()
{
    // Escape and the title bar's close button also land here, so none of them closes the window in
    // the middle of a run.
    if (!m_running) // a run finishes its rows first
        QDialog::reject();
}
