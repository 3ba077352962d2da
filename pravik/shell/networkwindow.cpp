/*
 * Holds the network settings dialog, the proxy help picture and the update-server dialog, plus
 * helpers that limit line edits to digits and port numbers. Tf_network fills itself on its first
 * show: FormShow loads the batch size and the server list, and FormActivate loads the proxy
 * fields. It keeps the proxy controls' enabled state in step with the check box and the type. On
 * OK it validates the proxy, writes the batch size to the update ini file, stores the server and
 * proxy rows in tParamSet, and binds the gateway transport again. The test button tries a SOCKS
 * handshake on the gateway thread, and TFormUpdateServer adds or removes port 8070 in the stored
 * update address.
 */
#include "shell/networkwindow.h"

#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gateway/gatewaywait.h"
#include "messagebox.h"
#include "portfield.h"
#include "gateway/networksettings.h"
#include "data/settings.h"
#include "gateway/speedtest.h"
#include "inifile.h"
#include "shell/speedtestwindow.h"
#include "widgets/modalwindows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QVBoxLayout>

namespace {
// Title of every message box in this file.
const QString Hint = QStringLiteral("提示");
// This is both the second item of the type combo and the SockType value that is stored and
// compared. The user name is required only when this type is chosen.
const QString Socks5 = QStringLiteral("SOCKS 5");
// First item of the size combo. Saving while it is chosen deletes the Size key instead of writing
// a value.
const QString DefaultSize = QStringLiteral("默认");

// Swallows key presses whose character is not a digit. Copy, paste, editing keys, navigation keys
// and keys that produce no text pass on to the edit.
class DigitsOnlyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true eats the event; returning false lets the edit handle it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Events other than key presses go to the base class untouched.
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        // Paste is let through here, so pasted text is judged only by the edit's validator.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Paste))
            return false;
        switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            return false;
        default:
            break;
        }
        const QString text = key->text();
        // Arrow keys, Home, End and modifier-only presses give empty text and must pass, or the
        // cursor could not move.
        if (text.isEmpty()) // cursor and other keys without a character
            return false;
        const QChar c = text.at(0);
        // Only the first character is tested. For example, '7' passes, while 'a' or '-' is eaten.
        return !(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    }
};

// A port field's text: digits whose number is at most 65535; empty and 0
// stay possible while typing.
QValidator::State PortTextState(const QString &text)
{
    // Empty is Intermediate, so the user can clear the field and type a new port.
    if (text.isEmpty())
        return QValidator::Intermediate;
    // Any non-digit, for example in "8a", makes the text Invalid, and the edit refuses the change.
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QValidator::Invalid;
    }
    // IsPortNumber accepts 1 to 65535, and here the text is known to be all digits.
    if (IsPortNumber(text))
        return QValidator::Acceptable;
    // A digit text that is still left is either all zeros with at most five digits, such as "0" or
    // "000", which stays Intermediate, or out of range, such as "65536" or "123456", which is
    // Invalid.
    return text.size() <= 5 && text.toUInt() == 0 ? QValidator::Intermediate : QValidator::Invalid;
}

class PortValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The cursor position is ignored, and the input is never rewritten.
    State validate(QString &input, int &) const override { return PortTextState(input); }
};

// Used both by the save check and by the test button.
const QString SockPortRange = QStringLiteral("代理服务器端口必须在1到65535之间！");
const QString HttpPortRange = QStringLiteral("代理服务器的Http端口必须在1到65535之间！");

// Red, word-wrapped label used for the warnings in both dialogs.
QLabel *redLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: red;"));
    label->setWordWrap(true);
    return label;
}

// The query is ordered by id, so when a name occurs in several rows the lowest-id row comes first.
QString firstValueNamed(const QString &name)
{
    return QueryString(QStringLiteral("select value from tParamSet where name=? order by id"), {name});
}

// The statements in one transaction; "操作失败" when one of them fails.
bool execAll(const QList<QPair<QString, QVariantList>> &statements)
{
    // With no data module, or with a closed connection, ok stays false: no statement runs and the
    // failure message still shows.
    QSqlDatabase db = DataModule1 ? DataModule1->ADOConnection1() : QSqlDatabase();
    bool ok = db.isOpen() && db.transaction();
    if (ok) {
        QSqlQuery query(db);
        for (const auto &statement : statements) {
            // A failed prepare leaves ok false, so exec is skipped by "ok &&" and the loop ends.
            ok = query.prepare(statement.first);
            for (const QVariant &v : statement.second)
                query.addBindValue(v);
            ok = ok && query.exec();
            if (!ok)
                break;
        }
        // The transaction is committed only when every statement ran, and rolled back otherwise,
        // so that either all the rows change or none do. A failed commit also counts as failure.
        ok = ok ? db.commit() : (db.rollback(), false);
    }
    if (!ok)
        MsgBox::Show(QStringLiteral("操作失败"));
    return ok;
}
} // namespace

// Works in two layers. The filter drops non-digit keys, and the validator refuses non-digit text
// that arrives another way, such as by paste. Both objects are children of the edit.
void MakeDigitsOnly(QLineEdit *edit)
{
    edit->installEventFilter(new DigitsOnlyFilter(edit));
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// The text is trimmed first, so " 8080 " counts. "0", "65536", "" and "abc" all give false.
bool IsPortNumber(const QString &text)
{
    bool ok = false;
    const uint port = text.trimmed().toUInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

void MakePortField(QLineEdit *edit, const QString &outOfRange)
{
    // The digits filter stays in place. The PortValidator set next replaces the regex validator
    // that MakeDigitsOnly installed, because a QLineEdit holds one validator.
    MakeDigitsOnly(edit);
    edit->setValidator(new PortValidator(edit));
    // Installed last, so asked first: a key the digits filter lets through.
    RefusePortsPast(edit, 65535, outOfRange);
}

// ---- Tf_network -----------------------------------------------------------------

Tf_network::Tf_network(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_network"));
    setWindowTitle(QStringLiteral("网络设置"));

    ComboBoxServer = new QComboBox(this);
    ComboBoxServer->setObjectName(QStringLiteral("ComboBoxServer"));
    // As wide as its longest server name.
    ComboBoxServer->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ComboBoxSize = new QComboBox(this);
    ComboBoxSize->setObjectName(QStringLiteral("ComboBoxSize"));
    LabelHelp = new QLabel(QStringLiteral("<a href=\"help\">帮助</a>"), this);
    LabelHelp->setObjectName(QStringLiteral("LabelHelp"));
    LabelHelp->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);

    CheckBoxProxy = new QCheckBox(QStringLiteral("使用代理服务器"), this);
    CheckBoxProxy->setObjectName(QStringLiteral("CheckBoxProxy"));
    ComboBoxType = new QComboBox(this);
    ComboBoxType->setObjectName(QStringLiteral("ComboBoxType"));
    // Item 0 is SOCKS 4 and item 1 is SOCKS 5. FormActivate selects by these indexes.
    ComboBoxType->addItems({QStringLiteral("SOCKS 4"), Socks5});
    EditHttpPort = new QLineEdit(this);
    EditHttpPort->setObjectName(QStringLiteral("EditHttpPort"));
    MakePortField(EditHttpPort, HttpPortRange);
    EditSockPort = new QLineEdit(this);
    EditSockPort->setObjectName(QStringLiteral("EditSockPort"));
    MakePortField(EditSockPort, SockPortRange);
    EditServer = new QLineEdit(this);
    EditServer->setObjectName(QStringLiteral("EditServer"));
    EditUser = new QLineEdit(this);
    EditUser->setObjectName(QStringLiteral("EditUser"));
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    LabelDomain = new QLabel(QStringLiteral("域"), this);
    LabelDomain->setObjectName(QStringLiteral("LabelDomain"));
    // The domain label and field are never shown, and updateProxyControls leaves them alone.
    LabelDomain->hide();
    EditDomain = new QLineEdit(this);
    EditDomain->setObjectName(QStringLiteral("EditDomain"));
    EditDomain->hide();

    ButtonTest = new QPushButton(QStringLiteral("测试连接"), this);
    ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
    ButtonSpeed = new QPushButton(QStringLiteral("测试速度"), this);
    ButtonSpeed->setObjectName(QStringLiteral("ButtonSpeed"));
    ButtonGetServer = new QPushButton(QStringLiteral("获取服务器"), this);
    ButtonGetServer->setObjectName(QStringLiteral("ButtonGetServer"));
    ButtonOK = new QPushButton(QStringLiteral("确定"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    // As the default button, OK also answers the Enter key.
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto *serverBox = new QGroupBox(this);
    auto *serverGrid = new QGridLayout(serverBox);
    serverGrid->addWidget(new QLabel(QStringLiteral("请选择登录服务器"), serverBox), 0, 0);
    serverGrid->addWidget(ComboBoxServer, 0, 1);
    serverGrid->addWidget(ButtonSpeed, 0, 2);
    serverGrid->addWidget(ButtonGetServer, 0, 3);
    serverGrid->addWidget(redLabel(QStringLiteral("如果在使用过程中，出现网络异常，请更改登录服务器类型"), serverBox),
                          1, 0, 1, 4);
    serverGrid->addWidget(new QLabel(QStringLiteral("数据包大小"), serverBox), 2, 0);
    serverGrid->addWidget(ComboBoxSize, 2, 1);
    serverGrid->addWidget(LabelHelp, 2, 3);
    serverGrid->addWidget(new QLabel(QStringLiteral("每批短信的手机号个数，默认是70，值越大发送速度越快，越小越稳定"),
                                     serverBox),
                          3, 0, 1, 4);

    auto *proxyBox = new QGroupBox(this);
    auto *proxyGrid = new QGridLayout(proxyBox);
    proxyGrid->addWidget(CheckBoxProxy, 0, 0, 1, 2);
    proxyGrid->addWidget(new QLabel(QStringLiteral("类型"), proxyBox), 0, 2);
    proxyGrid->addWidget(ComboBoxType, 0, 3);
    proxyGrid->addWidget(new QLabel(QStringLiteral("服务器"), proxyBox), 1, 0);
    proxyGrid->addWidget(EditServer, 1, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Http端口"), proxyBox), 1, 2);
    proxyGrid->addWidget(EditHttpPort, 1, 3);
    proxyGrid->addWidget(new QLabel(QStringLiteral("Sock端口"), proxyBox), 2, 2);
    proxyGrid->addWidget(EditSockPort, 2, 3);
    proxyGrid->addWidget(new QLabel(QStringLiteral("用户名"), proxyBox), 3, 0);
    proxyGrid->addWidget(EditUser, 3, 1);
    proxyGrid->addWidget(new QLabel(QStringLiteral("密码"), proxyBox), 3, 2);
    proxyGrid->addWidget(EditPassword, 3, 3);
    proxyGrid->addWidget(LabelDomain, 4, 0);
    proxyGrid->addWidget(EditDomain, 4, 1);
    proxyGrid->addWidget(ButtonTest, 4, 3);
    proxyGrid->addWidget(redLabel(QStringLiteral("如果使用代理，请选择使用自定义网络设置") + QLatin1Char('\n') +
                                      QStringLiteral("并填写相关参数 "),
                                  proxyBox),
                         5, 0, 1, 4);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(serverBox);
    layout->addWidget(proxyBox);
    layout->addLayout(buttons);

    // clicked fires only for user clicks, not for setChecked. For that reason FormActivate calls
    // updateProxyControls itself.
    connect(CheckBoxProxy, &QCheckBox::clicked, this, &Tf_network::CheckBoxProxyClick);
    // Unlike the check box, this signal also fires when code changes the index.
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, &Tf_network::ComboBoxTypeChange);
    connect(ButtonOK, &QPushButton::clicked, this, &Tf_network::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &Tf_network::ButtonCancelClick);
    connect(ButtonTest, &QPushButton::clicked, this, &Tf_network::ButtonTestClick);
    connect(ButtonGetServer, &QPushButton::clicked, this, &Tf_network::ButtonGetServerClick);
    connect(ButtonSpeed, &QPushButton::clicked, this, &Tf_network::ButtonSpeedClick);
    connect(LabelHelp, &QLabel::linkActivated, this, &Tf_network::LabelHelpClick);

    // The speed test returns its form's Chosen flag. ButtonSpeedClick closes this dialog when that
    // flag is true.
    runSpeedTest = [this] {
        TFormTestSpeed speed(this);
        ExecModal(speed);
        return speed.Chosen;
    };
    showHelp = [this] {
        TFormHelp help(this);
        ExecModal(help);
    };
    // A new QCheckBox starts unchecked, so every proxy control starts disabled.
    updateProxyControls();
}

void Tf_network::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The lists are filled on the first show only, so hiding and showing the dialog again keeps
    // the user's edits.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
        FormActivate();
        // The lists were filled after the window took its size.
        resize(size().expandedTo(sizeHint()));
    }
}

// ButtonGetServerClick calls this again after new servers are stored. Each call rebuilds both
// combos and resets BatchSize from the ini file.
void Tf_network::FormShow()
{
    // Batch size.
    ComboBoxSize->clear();
    // Index 0 is the default item. The numbers are the batch sizes offered.
    ComboBoxSize->addItems({DefaultSize, QStringLiteral("10"), QStringLiteral("30"), QStringLiteral("70"),
                            QStringLiteral("100")});
    const QString size = ReadIniValue(QStringLiteral("Size"), QStringLiteral("Set"), UpdateIniPath());
    int bounded = 0;
    // A stored size accepted by BatchSizeFromText is shown as the returned number. If that number
    // is, say, 50, it is not among the items, so "50" is appended and then selected.
    if (!size.trimmed().isEmpty() && BatchSizeFromText(size, &bounded)) {
        const QString text = QString::number(bounded);
        if (ComboBoxSize->findText(text) < 0)
            ComboBoxSize->addItem(text);
        ComboBoxSize->setCurrentIndex(ComboBoxSize->findText(text));
        BatchSize = bounded;
    } else {
        // A blank Size or a rejected one falls back to the default item and DefaultBatchSize.
        ComboBoxSize->setCurrentIndex(0);
        BatchSize = DefaultBatchSize;
    }

    // Servers: the four built-in ones, then the gateway's list.
    const QString brand = BrandText();
    ComboBoxServer->clear();
    // The built-in entries carry data 0 and must stay in this order: entries 0 to 3 match the
    // ports 11000, 80, HTTP and 12000, both below and in ButtonOKClick.
    ComboBoxServer->addItem(brand + QStringLiteral("服务器1"), 0);
    ComboBoxServer->addItem(brand + QStringLiteral("服务器2"), 0);
    ComboBoxServer->addItem(brand + QStringLiteral("服务器3(HTTP)"), 0);
    ComboBoxServer->addItem(brand + QStringLiteral("服务器4"), 0);
    // Every listed row by its name, also one without an address (the empty
    // last row of a list that ended in ";"), so that entry 3 + n is server n.
    for (const OtherServer &other : ReadOtherServers())
        ComboBoxServer->addItem(OtherServerName(other.value), other.number);

    int selected = -1;
    bool ok = false;
    // port2 holds the number of a listed server. The loop starts at 4 to skip the built-in entries
    // and keeps the last entry whose data matches.
    const int port2 = firstValueNamed(QStringLiteral("port2")).trimmed().toInt(&ok);
    if (ok)
        for (int i = 4; i < ComboBoxServer->count(); ++i)
            if (ComboBoxServer->itemData(i).toInt() == port2)
                selected = i;
    // Without a matching listed server, the port parameter picks a built-in entry. For example,
    // "80" selects entry 1, and an unknown value such as "9000" leaves -1.
    if (selected < 0) {
        const QString port = GetParam(QStringLiteral("port"), QStringLiteral("network")).trimmed();
        if (port.isEmpty() || port == QLatin1String("11000"))
            selected = 0;
        else if (port == QLatin1String("80"))
            selected = 1;
        else if (port == QLatin1String("HTTP"))
            selected = 2;
        else if (port == QLatin1String("12000"))
            selected = 3;
    }
    // Index -1 leaves no entry current, and ButtonOKClick then refuses to save.
    ComboBoxServer->setCurrentIndex(selected);
    // The text shown at load. ButtonOKClick compares the saved choice with it to tell whether the
    // server changed.
    ShownServer = ComboBoxServer->currentText();
}

void Tf_network::FormActivate()
{
    const QString networkset = firstValueNamed(QStringLiteral("networkset"));
    // Any networkset value other than these leaves the check box as it is.
    if (networkset.isEmpty() || networkset == QLatin1String("default"))
        CheckBoxProxy->setChecked(false);
    else if (networkset == QLatin1String("proxy"))
        CheckBoxProxy->setChecked(true);
    const QString proxy = QStringLiteral("proxy");
    const QString httpPort = GetParam(proxy, QStringLiteral("httpport"));
    // The Http port falls back to 8090 when none is stored. The Sock port below has no fallback.
    EditHttpPort->setText(httpPort.isEmpty() ? QStringLiteral("8090") : httpPort);
    EditServer->setText(GetParam(proxy, QStringLiteral("server")));
    EditSockPort->setText(GetParam(proxy, QStringLiteral("serverport")));
    EditUser->setText(GetParam(proxy, QStringLiteral("username")));
    EditPassword->setText(GetParam(proxy, QStringLiteral("userpsd")));
    // Any stored type other than exactly "SOCKS 5" selects SOCKS 4.
    ComboBoxType->setCurrentIndex(GetParam(proxy, QStringLiteral("SockType")) == Socks5 ? 1 : 0);
    // Needed because setChecked above does not emit clicked.
    updateProxyControls();
}

void Tf_network::updateProxyControls()
{
    const bool on = CheckBoxProxy->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(ComboBoxType), static_cast<QWidget *>(EditHttpPort),
                       static_cast<QWidget *>(EditSockPort), static_cast<QWidget *>(EditServer),
                       static_cast<QWidget *>(ButtonTest)})
        w->setEnabled(on);
    // User name and password are editable only when the proxy is on and SOCKS 5 is chosen.
    const bool withUser = on && ComboBoxType->currentText() == Socks5;
    EditUser->setEnabled(withUser);
    EditPassword->setEnabled(withUser);
}

void Tf_network::CheckBoxProxyClick()
{
    updateProxyControls();
}

void Tf_network::ComboBoxTypeChange()
{
    updateProxyControls();
}

// A field holding only spaces counts as empty. The message is shown and focus moves to the field,
// so the user lands where the fix is needed.
bool Tf_network::checkProxyField(QLineEdit *edit, const QString &message)
{
    if (!edit->text().trimmed().isEmpty())
        return true;
    MsgBox::Show(message, Hint);
    edit->setFocus();
    return false;
}

bool Tf_network::checkPortField(QLineEdit *edit, const QString &message)
{
    if (IsPortNumber(edit->text()))
        return true;
    MsgBox::Show(message, Hint);
    edit->setFocus();
    return false;
}

// The empty checks run before the range checks, so an empty field gets the "cannot be empty"
// message rather than the range message. The check for equal ports comes next, and the user name
// is checked last.
bool Tf_network::proxyFieldsValid()
{
    if (!checkProxyField(EditServer, QStringLiteral("代理服务器地址不能为空！")) ||
        !checkProxyField(EditSockPort, QStringLiteral("代理服务器端口不能为空！")) ||
        !checkProxyField(EditHttpPort, QStringLiteral("代理服务器的Http端口不能为空！")) ||
        !checkPortField(EditSockPort, SockPortRange) || !checkPortField(EditHttpPort, HttpPortRange))
        return false;
    // The trimmed texts are compared, so " 1080" and "1080" count as the same port.
    if (EditHttpPort->text().trimmed() == EditSockPort->text().trimmed()) {
        MsgBox::Show(QStringLiteral("端口号不能相同！"), Hint);
        EditSockPort->setFocus();
        return false;
    }
    // With SOCKS 4 the check ends here and no user name is needed.
    return ComboBoxType->currentText() != Socks5 || checkProxyField(EditUser, QStringLiteral("用户名不能为空！"));
}

void Tf_network::ButtonOKClick()
{
    // The proxy's fields first: a refused one leaves every setting as it was
    // (the user may well cancel after the message).
    if (CheckBoxProxy->isChecked() && !proxyFieldsValid())
        return;

    // 1. Batch size.
    const QString sizeText = ComboBoxSize->currentText();
    int size = 0;
    // Text that BatchSizeFromText refuses is handled like the default item.
    if (sizeText == DefaultSize || !BatchSizeFromText(sizeText, &size)) {
        // No size is the default: the key goes (an empty one reads the same),
        // and a file without it gets no empty line.
        IniFile(UpdateIniPath()).DeleteKey(QStringLiteral("Set"), QStringLiteral("Size"));
        BatchSize = DefaultBatchSize;
    } else {
        // For example, "100" writes Size=100 under [Set] and sets BatchSize to 100.
        WriteIniValue(QStringLiteral("Size"), QStringLiteral("Set"), QString::number(size), UpdateIniPath());
        BatchSize = size;
    }

    // 2. The chosen server.
    ExecSqlStatement(QStringLiteral("delete from tParamSet where name='port2'"));
    const int entry = ComboBoxServer->currentIndex();
    // With no entry selected the message is shown and the dialog stays open.
    if (entry < 0) {
        MsgBox::Show(QStringLiteral("请选择服务器！"), Hint);
        return;
    }
    // 3. The choice is bound at once; the gateway hears of a changed server
    // once, after the proxy is saved too (step 5), so that the notice goes
    // the way every later request will go.
    if (entry >= 4) {
        // A listed server: port2 names its OtherServer row.
        SetParam(QStringLiteral("port2"), QString::number(ComboBoxServer->itemData(entry).toInt()),
                 QStringLiteral("network3"));
    } else {
        // A built-in server: the port row, updated in place when it exists.
        static const char *const ports[] = {"11000", "80", "HTTP", "12000"};
        const QString name = QStringLiteral("port");
        // entry is between 0 and 3 here; for example, entry 2 stores "HTTP".
        const QString value = QString::fromLatin1(ports[entry]);
        const QString memo = QStringLiteral("network");
        // The lowest-id port row is taken, the same row FormShow reads through GetParam's table.
        const QString id = QueryString(QStringLiteral("select id from tParamSet where name=? order by id"), {name});
        if (!id.isEmpty())
            ExecSqlStatement(QStringLiteral("update tParamSet set [name]=?, [value]=?, [memo]=? where id=?"), false,
                             {name, value, memo, id});
        else
            ExecSqlStatement(QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,?)"), false,
                             {name, value, memo});
    }
    BindTransport(false);

    // 4. Proxy.
    if (!CheckBoxProxy->isChecked()) {
        // Only the networkset row goes. The proxy rows stay, so FormActivate refills the fields
        // the next time the dialog opens.
        ExecSqlStatement(QStringLiteral("delete from tParamSet where name='networkset'"));
    } else {
        const QString insert = QStringLiteral("insert into tParamSet ([name],[value],[memo]) values(?,?,?)");
        const QString proxy = QStringLiteral("proxy");
        // The old rows are deleted and the new ones inserted in one transaction through execAll,
        // so a failing insert leaves the previous proxy rows in place.
        QList<QPair<QString, QVariantList>> statements{
            {QStringLiteral("delete from tParamSet where name='networkset'"), {}},
            {QStringLiteral("delete from tParamSet where name='proxy'"), {}},
            {insert, {QStringLiteral("networkset"), proxy, proxy}},
            {insert, {proxy, EditServer->text().trimmed(), QStringLiteral("server")}},
            {insert, {proxy, EditSockPort->text().trimmed(), QStringLiteral("serverport")}},
            {insert, {proxy, EditHttpPort->text().trimmed(), QStringLiteral("httpport")}},
        };
        // User name and password get a row only when they are not empty, and unlike the other
        // fields they are stored untrimmed.
        if (!EditUser->text().isEmpty())
            statements.append({insert, {proxy, EditUser->text(), QStringLiteral("username")}});
        if (!EditPassword->text().isEmpty())
            statements.append({insert, {proxy, EditPassword->text(), QStringLiteral("userpsd")}});
        // The type is stored as its item text, which FormActivate compares with Socks5.
        statements.append({insert, {proxy, ComboBoxType->currentText(), QStringLiteral("SockType")}});
        // execAll has already shown the failure message. The server choice stored in step 3 stays
        // saved.
        if (!execAll(statements))
            return;
    }

    // 5. Bind with the saved choices; a changed server is announced.
    const QString serverText = ComboBoxServer->currentText();
    // Only a change of the visible server text counts. Choosing a different entry with the same
    // text does not.
    const bool changed = serverText != ShownServer;
    if (changed)
        ShownServer = serverText;
    BindTransport(changed);

    // 6.
    MsgBox::Show(QStringLiteral("保存设置成功！"), Hint);
    // The dialog closes only after every step has succeeded.
    accept();
}

void Tf_network::ButtonCancelClick()
{
    reject();
}

void Tf_network::ButtonTestClick()
{
    // Only the Sock port is dialled, so the Http port is not checked here.
    const bool socks5 = ComboBoxType->currentText() == Socks5;
    if (!checkProxyField(EditServer, QStringLiteral("代理服务器地址不能为空！")) ||
        !checkProxyField(EditSockPort, QStringLiteral("代理服务器端口不能为空！")) ||
        !checkPortField(EditSockPort, SockPortRange))
        return;
    if (socks5 && !checkProxyField(EditUser, QStringLiteral("用户名不能为空！")))
        return;

    const QString address = EditServer->text().trimmed();
    // checkPortField has limited the port to 1–65535, so it fits in quint16.
    const quint16 port = quint16(EditSockPort->text().trimmed().toUInt());
    // The waits of the transport: connecting as long as a login may take.
    const int connectMs = qMax(1, LoginTimeout) * 1000;
    // A zero or negative setting still waits one second; for example, ReplyTimeout 0 gives 1000
    // ms.
    const int timeoutMs = qMax(1, ReplyTimeout) * 1000;
    const QString user = EditUser->text().trimmed();
    const QString password = EditPassword->text().trimmed();
    // Addresses are dotted IPv4 texts; no name is resolved.
    QHostAddress host;
    // A host name or an IPv6 text makes isAddress false, and the run ends in the Connect branch
    // without dialling.
    const bool isAddress = host.setAddress(address) && host.protocol() == QAbstractSocket::IPv4Protocol && port > 0;
    // failed moves forward as each step starts, so afterwards it names the step that stopped the
    // run, or Request when every step ran.
    enum class Step { Connect, Greeting, Request } failed = Step::Connect;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    int errorNumber = 0;
    bool granted = false;
    // The proxy was connected but did not answer in time: no verdict on the credentials.
    bool timedOut = false;
    // The proxy is asked as the gateway's exchanges ask it: the window answers meanwhile.
    RunOnGatewayThread([&failed, &error, &errorNumber, &granted, &timedOut, isAddress, host, port, connectMs, socks5,
                        user, password, timeoutMs, address] {
        QTcpSocket socket;
        if (isAddress)
            socket.connectToHost(host, port);
        // With no valid address the wait is skipped and the socket's current error is reported.
        if (!isAddress || !socket.waitForConnected(connectMs)) {
            error = socket.error();
            errorNumber = SocketErrorNumber(socket);
            return;
        }
        failed = Step::Greeting;
        if (!Socks5Greeting(socket, socks5, user, password, timeoutMs)) {
            // timedOut tells a silent proxy apart from one that refused the greeting.
            timedOut = Socks5TimedOut(socket);
            socket.abort();
            return;
        }
        failed = Step::Request;
        // The connect request names the proxy itself: granted, the proxy works.
        granted = Socks5Connect(socket, address, port, timeoutMs);
        // A refused request is not a timeout.
        timedOut = !granted && Socks5TimedOut(socket);
        socket.abort();
    });
    if (failed == Step::Connect) {
        // Resource and unsupported-operation errors mean no socket could be made. Every other
        // failure shows the number from SocketErrorNumber.
        if (error == QAbstractSocket::SocketResourceError || error == QAbstractSocket::UnsupportedSocketOperationError)
            MsgBox::Show(QStringLiteral("建立socket失败"), Hint);
        else
            MsgBox::Show(QStringLiteral("连接socket5失败,错误号：") + QString::number(errorNumber), Hint);
        return;
    }
    // Checked before the step, so a proxy that stays silent is reported as a timeout rather than
    // as an authentication failure.
    if (timedOut) {
        MsgBox::Show(QStringLiteral("连接超时"), Hint);
        return;
    }
    if (failed == Step::Greeting) {
        MsgBox::Show(QStringLiteral("权限验证失败"), Hint);
        return;
    }
    // Reached after the request step: granted decides success or failure.
    MsgBox::Show(granted ? QStringLiteral("连接代理服务器成功") : QStringLiteral("连接代理服务器失败"), Hint);
}

void Tf_network::ButtonGetServerClick()
{
    const QString command = BuildGatewayCommand(QStringLiteral("GETSERVER"), {AccountSerial});
    // An empty command ends the click without any message.
    if (command.isEmpty())
        return;
    QString reply;
    GatewayRequest(command, true, false, false, false, 0, nullptr, reply);
    // Only this exact reply text shows the failure message.
    if (reply == QLatin1String("#GETSERVER#ERR#<EOF>")) {
        MsgBox::Show(QStringLiteral("获取服务器失败"), Hint);
        return;
    }
    // Any other reply without "#SUC#" ends silently, and the stored list is left as it was.
    if (!reply.contains(QLatin1String("#SUC#")))
        return;
    StoreServerList(reply);
    // FormShow rebuilds the list and reloads the size combo from the ini file. The previous index
    // is restored if it still exists, and otherwise nothing is selected.
    const int entry = ComboBoxServer->currentIndex();
    FormShow();
    ComboBoxServer->setCurrentIndex(entry < ComboBoxServer->count() ? entry : -1);
    MsgBox::Show(QStringLiteral("获取服务器成功"), Hint);
}

void Tf_network::ButtonSpeedClick()
{
    // When the speed form reports a choice, this dialog closes with reject, and nothing typed here
    // is saved.
    if (runSpeedTest && runSpeedTest())
        reject();
}

void Tf_network::LabelHelpClick()
{
    if (showHelp)
        showHelp();
}

// ---- TFormHelp ---------------------------------------------------------------------

QImage ProxyHelpPicture()
{
    // The image has a fixed 768×548 size, and TFormHelp shows it at exactly that size.
    QImage image(768, 548, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setPixelSize(15);
    p.setFont(font);

    QFont title = font;
    title.setPixelSize(20);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(0, 14, 768, 30), Qt::AlignCenter, QStringLiteral("代理服务器设置说明"));
    p.setFont(font);
    p.drawText(QRect(24, 52, 720, 44), Qt::AlignLeft | Qt::TextWordWrap,
               QStringLiteral("打开浏览器的“Internet选项” → “连接” → “局域网设置”，把代理服务器的地址和端口"
                              "分别填入本程序“网络设置”的“服务器”和“Http端口”。"));

    // Draws a grey box with a 26-pixel blue caption bar carrying white text.
    auto box = [&](const QRect &r, const QString &caption) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(236, 236, 236));
        p.drawRect(r);
        p.setBrush(QColor(40, 90, 170));
        p.drawRect(QRect(r.left(), r.top(), r.width(), 26));
        p.setPen(Qt::white);
        p.drawText(QRect(r.left() + 8, r.top(), r.width() - 16, 26), Qt::AlignVCenter | Qt::AlignLeft, caption);
    };
    // Draws the label in the first labelWidth pixels and the rest as an edit box holding the
    // value. It returns the edit box so that arrows can attach to it.
    auto field = [&](const QRect &r, const QString &label, const QString &value, int labelWidth) {
        p.setPen(Qt::black);
        p.drawText(QRect(r.left(), r.top(), labelWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        const QRect edit(r.left() + labelWidth, r.top(), r.width() - labelWidth, r.height());
        p.setBrush(Qt::white);
        p.setPen(QColor(120, 120, 120));
        p.drawRect(edit);
        p.setPen(Qt::black);
        p.drawText(edit.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, value);
        return edit;
    };

    // The browser's LAN settings.
    const QRect lan(24, 112, 330, 200);
    box(lan, QStringLiteral("局域网(LAN)设置"));
    p.setPen(Qt::black);
    p.drawText(QRect(lan.left() + 12, lan.top() + 36, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("☑ 为LAN使用代理服务器"));
    const QRect lanAddress = field(QRect(lan.left() + 12, lan.top() + 76, 300, 26), QStringLiteral("地址:"),
                                   QStringLiteral("192.168.0.1"), 56);
    const QRect lanPort = field(QRect(lan.left() + 12, lan.top() + 118, 180, 26), QStringLiteral("端口:"),
                                QStringLiteral("8080"), 56);

    // The network settings of this program.
    const QRect ours(414, 112, 330, 200);
    box(ours, QStringLiteral("网络设置"));
    p.setPen(Qt::black);
    p.drawText(QRect(ours.left() + 12, ours.top() + 36, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("☑ 使用代理服务器"));
    const QRect ourServer = field(QRect(ours.left() + 12, ours.top() + 76, 300, 26), QStringLiteral("服务器"),
                                  QStringLiteral("192.168.0.1"), 80);
    const QRect ourPort = field(QRect(ours.left() + 12, ours.top() + 118, 200, 26), QStringLiteral("Http端口"),
                                QStringLiteral("8080"), 80);
    field(QRect(ours.left() + 12, ours.top() + 158, 200, 26), QStringLiteral("Sock端口"), QStringLiteral("1080"),
          80);

    auto arrow = [&](const QPoint &from, const QPoint &to) {
        p.setPen(QPen(QColor(200, 30, 30), 3));
        p.setBrush(QColor(200, 30, 30));
        QPainterPath path(from);
        // Both control points lie 30 pixels above their ends, so the curve bows upward between the
        // two panels.
        path.cubicTo(QPoint((from.x() + to.x()) / 2, from.y() - 30), QPoint((from.x() + to.x()) / 2, to.y() - 30),
                     to);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        // A triangle whose tip is at "to" and whose base lies 12 pixels back, 8 pixels to either
        // side, so it points to the right.
        const QPolygon head({to, to + QPoint(-12, -8), to + QPoint(-12, 8)});
        p.setBrush(QColor(200, 30, 30));
        p.drawPolygon(head);
    };
    // Each arrow runs from the right edge of a field on the left panel to the left edge of its
    // counterpart, at mid-height.
    arrow(QPoint(lanAddress.right() + 2, lanAddress.center().y()), QPoint(ourServer.left() - 2, ourServer.center().y()));
    arrow(QPoint(lanPort.right() + 2, lanPort.center().y()), QPoint(ourPort.left() - 2, ourPort.center().y()));

    // The three notes.
    const QStringList notes{
        QStringLiteral("1. 一般情况下请选择“服务器3(HTTP)”。"),
        QStringLiteral("2. “Http端口”和“Sock端口”不能相同。"),
        QStringLiteral("3. 代理服务器需要用户名和密码时，“类型”请选择“SOCKS 5”。"),
    };
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(255, 250, 225));
    p.drawRect(QRect(24, 352, 720, 160));
    p.setPen(Qt::black);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(40, 362, 680, 28), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("注意："));
    p.setFont(font);
    for (int i = 0; i < notes.size(); ++i)
        p.drawText(QRect(56, 398 + i * 36, 680, 30), Qt::AlignLeft | Qt::AlignVCenter, notes.at(i));
    // Painting is ended before the image is returned.
    p.end();
    return image;
}

TFormHelp::TFormHelp(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(QStringLiteral("帮助"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(QPixmap::fromImage(ProxyHelpPicture()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    // SetFixedSize gives the window exactly the picture's size, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// ---- TFormUpdateServer -------------------------------------------------------------

bool IsSecondUpdateServer(const QString &address)
{
    // ":8070" anywhere in the address marks server 2, even outside the host.
    return address.contains(QLatin1String(":8070"));
}

QString UpdateServerAddress(const QString &address, bool second)
{
    QString result = address;
    if (!second)
        return result.remove(QLatin1String(":8070"));
    if (IsSecondUpdateServer(result))
        return result;
    // Port 8070 goes behind the host name when the host is one of ".net"; a
    // ".net" inside a label or in the path is left alone, and so is an
    // address that already names a port.
    const int scheme = result.indexOf(QLatin1String("://"));
    // Without "://" the host starts at index 0.
    const int hostStart = scheme < 0 ? 0 : scheme + 3;
    int hostEnd = result.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('?'), QLatin1Char('\\')}) {
        const int at = result.indexOf(stop, hostStart);
        if (at >= 0 && at < hostEnd)
            hostEnd = at;
    }
    const bool hasPort = hostEnd < result.size() && result.at(hostEnd) == QLatin1Char(':');
    if (!hasPort && result.mid(hostStart, hostEnd - hostStart).endsWith(QLatin1String(".net"), Qt::CaseInsensitive))
        result.insert(hostEnd, QLatin1String(":8070"));
    return result;
}

TFormUpdateServer::TFormUpdateServer(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormUpdateServer"));
    setWindowTitle(QStringLiteral("升级服务器设置"));
    RadioButton1 = new QRadioButton(QStringLiteral("服务器1"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("服务器2"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    ButtonOK = new QPushButton(QStringLiteral("确定"), this);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("取消"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto *group = new QGroupBox(QStringLiteral("请选择升级服务器"), this);
    auto *choices = new QHBoxLayout(group);
    choices->addWidget(RadioButton1);
    choices->addWidget(RadioButton2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(redLabel(QStringLiteral("如果在使用过程中，出现网络异常，请更改升级服务器"), this));
    layout->addLayout(buttons);

    connect(ButtonOK, &QPushButton::clicked, this, &TFormUpdateServer::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormUpdateServer::ButtonCancelClick);
    // The radio button is set from the stored address, so the dialog opens showing the current
    // choice.
    FormCreate();
}

void TFormUpdateServer::FormCreate()
{
    const QString address = ReadIniValue(QStringLiteral("服务器"), QStringLiteral("update"), UpdateIniPath());
    (IsSecondUpdateServer(address) ? RadioButton2 : RadioButton1)->setChecked(true);
}

void TFormUpdateServer::ButtonOKClick()
{
    const QString key = QStringLiteral("服务器");
    const QString section = QStringLiteral("update");
    const QString address = ReadIniValue(key, section, UpdateIniPath());
    // The address is read again here so that only its port changes. For server 2 with a host that
    // does not end in ".net", the address is written back unchanged.
    WriteIniValue(key, section, UpdateServerAddress(address, RadioButton2->isChecked()), UpdateIniPath());
    MsgBox::Show(QStringLiteral("设置成功"), Hint);
    accept();
}

void TFormUpdateServer::ButtonCancelClick()
{
    reject();
}
