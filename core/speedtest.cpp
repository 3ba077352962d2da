/*
 * Measures how quickly each gateway server answers and lets the user pick one. BuildSpeedTestRows
 * lists four built-in servers and then the user's other servers. SpeedTest::Begin saves the global
 * host, port and timeouts, cuts both timeouts to 1 and refreshes the server list. ProbeRows then
 * points the globals at each row in turn, probes it three times and times the three together. End
 * restores what Begin saved and rebinds the transport, so the calls must go in the order Begin,
 * ProbeRows, End. TFormTestSpeed runs this from its start button, lists each row as it finishes,
 * marks the fastest, and writes the chosen row into the globals.
 */
#include "speedtest.h"

#include "appglobals.h"
#include "gateway.h"
#include "httpgateway.h"
#include "messagebox.h"
#include "networksettings.h"
#include "settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr int ProbesPerRow = 3;
const QString HttpPort = QStringLiteral("HTTP");

// Built-in rows always probe with GETBAL, which needs the login, because withLogin is set here.
SpeedTestRow builtInRow(const QString &name, const QString &host, const QString &port)
{
    SpeedTestRow row;
    row.name = name;
    row.host = host;
    row.port = port;
    row.withLogin = true;
    return row;
}
} // namespace

QList<SpeedTestRow> BuildSpeedTestRows(const QStringList &trustedHosts)
{
    const QString brand = BrandText();
    const QString server = QStringLiteral("服务器");
    QList<SpeedTestRow> rows;
    // The third row has no host of its own; ProbeRows and ButtonUseClick give it server 1's host
    // and port 11000 instead.
    rows << builtInRow(brand + server + QStringLiteral("1"), GatewayHostC(), QStringLiteral("11000"))
         << builtInRow(brand + server + QStringLiteral("2"), GatewayHostB(), QStringLiteral("80"))
         << builtInRow(brand + QStringLiteral("服务器3(HTTP)"), QString(), HttpPort)
         << builtInRow(brand + server + QStringLiteral("4"), GatewayHostA(), QStringLiteral("11000"));
    for (const OtherServer &other : ReadOtherServers()) {
        SpeedTestRow row;
        // Server text that cannot be split into host and port is skipped. Other servers log in
        // only when their host is one of trustedHosts; the rest are probed with GETSERVER.
        if (!SplitServerText(other.value, nullptr, &row.host, &row.port))
            continue;
        row.name = OtherServerName(other.value);
        row.withLogin = trustedHosts.contains(row.host);
        rows << row;
    }
    return rows;
}

// Example: rows (0 answers, 100 ms), (2, 900 ms) and (3, 500 ms) give 0, then 1 because it
// answered, then 2 because it is quicker among answered rows. On a tie the earlier row is kept,
// and an empty list gives -1.
int FastestSpeedRow(const QList<SpeedTestRow> &rows)
{
    // A server that never answered is not fast, only quick to fail: the
    // fastest row is taken among rows with an answer, when there is one.
    int fastest = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (fastest < 0) {
            fastest = i;
            continue;
        }
        const SpeedTestRow &row = rows.at(i);
        const SpeedTestRow &best = rows.at(fastest);
        const bool answered = row.successes > 0;
        const bool bestAnswered = best.successes > 0;
        if ((answered && !bestAnswered) || (answered == bestAnswered && row.elapsedMs < best.elapsedMs))
            fastest = i;
    }
    return fastest;
}

QString SpeedTimeText(qint64 ms)
{
    // Milliseconds become seconds with one decimal, for example 1234 becomes "1.2".
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

// A probe goes to whatever ServerHost and ServerPort hold at the time. An HTTP row succeeds when
// the balance is read. Any other row succeeds only on a reply starting "#GETBAL#SUC#" or
// "#GETSERVER#SUC#". An empty command counts as a failure.
bool ProbeSpeedTestRow(const SpeedTestRow &row)
{
    if (row.isHttp()) {
        int balance = 0;
        return HttpGateway::GetBalance(AccountSerial, AccountPassword, &balance);
    }
    const QString word = row.withLogin ? QStringLiteral("GETBAL") : QStringLiteral("GETSERVER");
    const QString command = BuildGatewayCommand(word, {AccountSerial});
    if (command.isEmpty())
        return false;
    QString reply;
    GatewayRequest(command, !row.withLogin, true, false, false, 0, nullptr, reply);
    return reply.startsWith(QLatin1Char('#') + word + QLatin1String("#SUC#"));
}

// The shared timer stays alive inside every copy of clock. clock, probe and trustedHosts can be
// replaced, for example by prepareRun, before the run.
SpeedTest::SpeedTest()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    clock = [timer] { return timer->elapsed(); };
    probe = ProbeSpeedTestRow;
    trustedHosts = {GatewayHostA(), GatewayHostB(), GatewayHostC()};
}

void SpeedTest::Run()
{
    Begin();
    ProbeRows();
    End();
}

void SpeedTest::Begin()
{
    // These globals are saved before being overwritten; End puts them back only when m_begun is
    // set.
    m_host = ServerHost;
    m_port = ServerPort;
    m_replyTimeout = ReplyTimeout;
    m_loginTimeout = LoginTimeout;
    m_begun = true;
    // A one-second limit makes a dead server fail quickly instead of stalling the run.
    ReplyTimeout = 1;
    LoginTimeout = 1;

    const QString command = BuildGatewayCommand(QStringLiteral("GETSERVER"), {AccountSerial});
    if (!command.isEmpty()) {
        QString reply;
        GatewayRequest(command, true, true, false, false, 0, nullptr, reply);
        StoreServerList(reply); // a failed refresh keeps the stored list
    }

    BindTransport(true);
    // The HTTP library is started only when not already in HTTP mode; End shuts it down under the
    // same condition.
    if (!HttpMode)
        InitHttpLibrary();
}

void SpeedTest::ProbeRows()
{
    // The rows are rebuilt on each run, so the results never mix with an earlier run.
    rows = BuildSpeedTestRows(trustedHosts);
    fastest = -1;
    for (int i = 0; i < rows.size(); ++i) {
        SpeedTestRow &row = rows[i];
        if (row.isHttp()) {
            // The HTTP mode reaches the gateway on server 1's socket values.
            ServerHost = GatewayHostC();
            ServerPort = QStringLiteral("11000");
        } else {
            ServerHost = row.host;
            ServerPort = row.port;
        }
        // elapsedMs covers all three probes together, not one of them.
        const qint64 start = clock();
        row.successes = 0;
        for (int k = 0; k < ProbesPerRow; ++k)
            if (probe(row))
                ++row.successes;
        row.elapsedMs = clock() - start;
        // rowDone is called after each row so the window can show progress before the run ends.
        if (rowDone)
            rowDone(i, row);
    }
    // A server that never answered is only quick to fail.
    fastest = FastestSpeedRow(rows);
}

void SpeedTest::End()
{
    // The m_begun guard keeps an End without a Begin from overwriting the globals with empty saved
    // values.
    if (m_begun) {
        ServerPort = m_port;
        ServerHost = m_host;
        ReplyTimeout = m_replyTimeout;
        LoginTimeout = m_loginTimeout;
        m_begun = false;
    }
    if (!HttpMode)
        HttpGateway::UnInit();
    BindTransport(true);
}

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
    // The checkbox is written to bNoCheckSpeed under SysSet, where FormCreate reads it back.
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
    // rowDone calls processEvents, so a click can arrive during a run; m_running turns that click
    // away.
    if (m_running)
        return;
    m_running = true;
    ButtonStart->setEnabled(false);
    ButtonUse->setEnabled(false);
    ButtonClose->setEnabled(false);
    Rows.clear();
    ListView1->clear();

    SpeedTest run;
    run.rowDone = [this](int, const SpeedTestRow &row) {
        auto *item = new QTreeWidgetItem(ListView1);
        item->setText(0, row.name);
        item->setText(1, QString());
        item->setText(2, SpeedTimeText(row.elapsedMs));
        // The "3" matches ProbesPerRow.
        item->setText(3, QString::number(row.successes) + QStringLiteral("/") + QStringLiteral("3"));
        ListView1->viewport()->update();
        QCoreApplication::processEvents();
    };
    // prepareRun can swap the clock, probe or trusted hosts before Begin uses them.
    if (prepareRun)
        prepareRun(run);
    run.Begin();
    ListView1->clear(); // the rows of this run only
    run.ProbeRows();
    Rows = run.rows;
    // Item index equals row index because rowDone adds one item per row, in order.
    if (run.fastest >= 0 && run.fastest < ListView1->topLevelItemCount()) {
        QTreeWidgetItem *item = ListView1->topLevelItem(run.fastest);
        item->setText(1, QStringLiteral("最快"));
        ListView1->setCurrentItem(item);
        item->setSelected(true);
    }
    run.End();

    ButtonStart->setEnabled(true);
    ButtonUse->setEnabled(true);
    ButtonClose->setEnabled(true);
    m_running = false;
}

void TFormTestSpeed::ButtonUseClick()
{
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    // The selected item's index is used to pick from Rows, which matches the list only after a
    // finished run.
    const int index = selected.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(selected.first());
    if (index < 0 || index >= Rows.size()) {
        MsgBox::Show(QStringLiteral("请选择服务器"));
        return;
    }
    const SpeedTestRow &row = Rows.at(index);
    ServerPort = row.port;
    ServerHost = row.host;
    SelectedServerRow = index;
    // For the HTTP row the socket values fall back to server 1's, as in ProbeRows, and HttpMode is
    // switched on.
    if (row.isHttp()) {
        if (!HttpMode)
            InitHttpLibrary();
        ServerPort = QStringLiteral("11000");
        ServerHost = GatewayHostC();
        HttpMode = true;
    } else {
        HttpMode = false;
    }
    // Chosen tells the caller that the globals now hold a new server.
    Chosen = true;
    accept();
}

void TFormTestSpeed::ButtonCloseClick()
{
    reject();
}

void TFormTestSpeed::reject()
{
    // Escape and the window's close button also arrive here, so the dialog cannot close in the
    // middle of a run.
    if (!m_running) // a run finishes its rows first
        QDialog::reject();
}
