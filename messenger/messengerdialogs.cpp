/*
 * Builds the messenger's dialogs for the POP3 account, the program settings, login, the nickname
 * and password change, and the about box. The settings and login dialogs share a MessengerSettings
 * object by reference and change it in place, while set.ini's [set] section and the Login store
 * keep the saved copy. The settings dialog fills its fields from set.ini in the constructor and
 * from the settings in loadCurrent, then writes both back in BitBtn1Click. Hot keys pass between
 * three forms: the edit's key combination, a 16-bit stored value and registration flags. The login
 * dialog can also be driven through the hand-over file it polls.
 */
#include "messengerdialogs.h"

#include "appfiles.h"
#include "autostart.h"
#include "gbk.h"
#include "globalhotkey.h"
#include "inifile.h"
#include "messagebox.h"
#include "portfield.h"
#include "messenger/engine/messengercipher.h"
#include "messenger/engine/messengerrecords.h"
#include "messenger/engine/messengerstore.h"
#include "messenger/engine/session.h"
#include "skin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSoundEffect>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The name the messenger starts with the session under.
QString AutoRunName()
{
    // The fixed name under which Autostart registers and looks up the program; loadCurrent and
    // BitBtn1Click both use it so they see the same entry.
    return QStringLiteral("Tavrel科技");
}

// A line edit named for lookup by object name; a zero or negative maxLength keeps the default
// limit.
QLineEdit *edit(QWidget *parent, const char *name, int maxLength = 0)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QPushButton *push(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A spin box ranged 0 to max; the zero floor lets callers treat 0 as not set, as the POP3 check
// does.
QSpinBox *spin(QWidget *parent, const char *name, int max, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, max);
    s->setValue(value);
    return s;
}

// The presence states of the login combo box, built once; the combo's index follows this order.
const QStringList &loginStates()
{
    static const QStringList states = {Presence::Online, Presence::Busy, Presence::BackSoon, Presence::Away,
                                       Presence::OnPhone, Presence::AtLunch, Presence::InMeeting, Presence::AppearOffline};
    return states;
}

// The hot key field keeps a key with Ctrl or Alt: no modifier, Shift alone,
// Shift+Ctrl and Shift+Alt become Ctrl+Alt with the same key; a key without a
// virtual-key code becomes Ctrl+Alt+Z. A shifted symbol counts as its key.
QKeyCombination AcceptedHotKey(const QKeySequence &sequence)
{
    // Only the first chord of the sequence is used; an empty sequence yields an empty combination
    // that goes through the same mapping.
    const QKeyCombination k = sequence.isEmpty() ? QKeyCombination() : sequence[0];
    Qt::KeyboardModifiers m = k.keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = QtKeyFromVirtualKey(VirtualKeyFromQtKey(k.key()));
    if (!key)
        return QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Z);
    const bool ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier, shift = m & Qt::ShiftModifier;
    // Examples: Shift+A, Ctrl+Shift+A and Alt+Shift+A become Ctrl+Alt+A; Ctrl+A, Alt+A and
    // Ctrl+Alt+Shift+A are kept as they are.
    if ((!ctrl && !alt) || (shift && ctrl != alt))
        m = Qt::ControlModifier | Qt::AltModifier;
    return QKeyCombination(m, Qt::Key(key));
}

// The stored value of a hot key: the virtual key in bits 0-12, Shift 0x2000,
// Ctrl 0x4000, Alt 0x8000.
quint16 HotKeyValue(QKeyCombination k)
{
    const Qt::KeyboardModifiers m = k.keyboardModifiers();
    // The key is cut to 13 bits so it never reaches the modifier bits; for a virtual key v,
    // Ctrl+Alt gives v | 0xC000.
    return quint16((VirtualKeyFromQtKey(k.key()) & 0x1FFF) | (m & Qt::ShiftModifier ? 0x2000 : 0) |
                   (m & Qt::ControlModifier ? 0x4000 : 0) | (m & Qt::AltModifier ? 0x8000 : 0));
}

QKeyCombination HotKeyFromValue(quint16 value)
{
    // Reverses HotKeyValue; key bits with no Qt key give key 0, which the settings constructor
    // screens out before using a stored value.
    Qt::KeyboardModifiers m;
    if (value & 0x2000)
        m |= Qt::ShiftModifier;
    if (value & 0x4000)
        m |= Qt::ControlModifier;
    if (value & 0x8000)
        m |= Qt::AltModifier;
    return QKeyCombination(m, Qt::Key(QtKeyFromVirtualKey(value & 0x1FFF)));
}

} // namespace

QString LoginHandOverPath()
{
    // The hand-over file lnp.tmp in the per-user application config folder; TLoginForm polls it
    // for a user name and password.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("lnp.tmp"));
}

// ---------------------------------------------------------------- POP3 dialog

TPop3ServerForm::TPop3ServerForm(const QString &userName, Pop3Account &client, QWidget *parent)
    : QDialog(parent), m_userName(userName), m_client(client)
{
    setObjectName(QStringLiteral("TPop3ServerForm"));
    setWindowTitle(QStringLiteral("POP3 邮件检测设置"));
    auto *form = new QFormLayout(this);
    Edit1 = edit(this, "Edit1");
    // Port spin box from 0 to 65535, starting at 110; RefusePortsPast is given the same upper
    // limit and the range message.
    Edit2 = spin(this, "Edit2", 65535, 110);
    RefusePortsPast(Edit2, 65535, QStringLiteral("POP3 邮件服务器端口必须在1到65535之间！"));
    Edit3 = edit(this, "Edit3");
    Edit4 = edit(this, "Edit4");
    Edit4->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("POP3 邮件服务器:"), Edit1);
    form->addRow(QStringLiteral("端         口: "), Edit2);
    form->addRow(QStringLiteral("POP3 邮箱帐号:"), Edit3);
    form->addRow(QStringLiteral("密         码:"), Edit4);
    auto *buttons = new QHBoxLayout;
    BTOK = push(this, "BTOK", QStringLiteral("确定"));
    BTOK->setDefault(true);
    BTCancel = push(this, "BTCancel", QStringLiteral("取消"));
    buttons->addStretch();
    buttons->addWidget(BTOK);
    buttons->addWidget(BTCancel);
    form->addRow(buttons);
    connect(BTOK, &QPushButton::clicked, this, &TPop3ServerForm::BTOKClick);
    connect(BTCancel, &QPushButton::clicked, this, &QDialog::reject);
    Edit1->setText(client.host);
    // An account without a host shows 110 rather than whatever port the empty account holds.
    Edit2->setValue(client.host.isEmpty() ? 110 : client.port);
    Edit3->setText(client.user);
    Edit4->setText(client.password);
}

void TPop3ServerForm::BTOKClick()
{
    // Checks run in field order and stop at the first failure with the dialog still open; the port
    // test relies on the spin box's 0 floor.
    if (Edit1->text().trimmed().isEmpty())
        return MsgBox::Info(this, QStringLiteral("请输入POP3 邮件服务器地址！"));
    if (Edit2->value() < 1)
        return MsgBox::Info(this, QStringLiteral("POP3 邮件服务器端口必须为数字！"));
    if (Edit3->text().trimmed().isEmpty())
        return MsgBox::Info(this, QStringLiteral("请输入POP3 邮件服务器帐号！"));
    if (Edit4->text().trimmed().isEmpty())
        return MsgBox::Info(this, QStringLiteral("请输入POP3 邮件服务器密码！"));
    // Host and user are trimmed, but the password is stored as typed.
    Pop3Account a{Edit1->text().trimmed(), quint16(Edit2->value()), Edit3->text().trimmed(), Edit4->text()};
    try {
        StorePop3Account(m_userName, a);
    } catch (const CipherError &e) {
        // A password ending in a #0 character cannot be stored.
        return MsgBox::Info(this, QString::fromUtf8(e.what()));
    }
    // The caller's account is overwritten only after the store call returned, so a cipher failure
    // leaves it unchanged.
    m_client = a;
    accept();
}

// ------------------------------------------------------------ settings dialog

TSystemSetForm::TSystemSetForm(MessengerSettings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("TSystemSetForm"));
    setWindowTitle(QStringLiteral("设置"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto *layout = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    layout->addWidget(pages);

    auto *system = new QWidget;
    auto *sys = new QFormLayout(system);
    auto *sound = new QHBoxLayout;
    EDMsgSound = edit(system, "EDMsgSound");
    // The sound path and the history folder are read-only and change only through the file and
    // folder pickers.
    EDMsgSound->setReadOnly(true);
    SBSelFile = new QToolButton(system);
    SBSelFile->setObjectName(QStringLiteral("SBSelFile"));
    SBSelFile->setText(QStringLiteral("..."));
    SBPlay = new QToolButton(system);
    SBPlay->setObjectName(QStringLiteral("SBPlay"));
    SBPlay->setText(QStringLiteral("播放"));
    sound->addWidget(EDMsgSound, 1);
    sound->addWidget(SBSelFile);
    sound->addWidget(SBPlay);
    sys->addRow(QStringLiteral("消息提示声音 "), sound);
    CBDontPlaySound = new QCheckBox(QStringLiteral("有消息到达时不播放提示声音"), system);
    CBDontPlaySound->setObjectName(QStringLiteral("CBDontPlaySound"));
    sys->addRow(CBDontPlaySound);
    auto *interval = new QHBoxLayout;
    // Reconnect interval in seconds, 0 to 10000, 15 until loadCurrent sets the stored value.
    EDAutoConnectInterval = spin(system, "EDAutoConnectInterval", 10000, 15);
    interval->addWidget(EDAutoConnectInterval);
    interval->addWidget(new QLabel(QStringLiteral("秒"), system));
    interval->addStretch();
    sys->addRow(QStringLiteral("自动连接时间 "), interval);
    CBDontAutoConnect = new QCheckBox(QStringLiteral("系统断线后不进行自动连接"), system);
    CBDontAutoConnect->setObjectName(QStringLiteral("CBDontAutoConnect"));
    sys->addRow(CBDontAutoConnect);
    CBOnlineMess = new QCheckBox(QStringLiteral("上线提示"), system);
    CBOnlineMess->setObjectName(QStringLiteral("CBOnlineMess"));
    // Online notices start on; the set.ini values read at the end of the constructor override both
    // boxes.
    CBOnlineMess->setChecked(true);
    CBOfflineMess = new QCheckBox(QStringLiteral("离线提示"), system);
    CBOfflineMess->setObjectName(QStringLiteral("CBOfflineMess"));
    auto *notices = new QHBoxLayout;
    notices->addWidget(CBOnlineMess);
    notices->addWidget(CBOfflineMess);
    notices->addStretch();
    sys->addRow(notices);
    auto *hot = new QHBoxLayout;
    CBHotKey = new QCheckBox(QStringLiteral("提取消息热键"), system);
    CBHotKey->setObjectName(QStringLiteral("CBHotKey"));
    // Starts as Ctrl+Alt+Z and disabled; ticking CBHotKey enables it.
    HotKey1 = new QKeySequenceEdit(QKeySequence(QStringLiteral("Ctrl+Alt+Z")), system);
    HotKey1->setObjectName(QStringLiteral("HotKey1"));
    HotKey1->setEnabled(false);
    hot->addWidget(CBHotKey);
    hot->addWidget(HotKey1, 1);
    sys->addRow(hot);
    CBNoClose = new QCheckBox(QStringLiteral("点击关闭主面板时隐藏到任务栏"), system);
    CBNoClose->setObjectName(QStringLiteral("CBNoClose"));
    sys->addRow(CBNoClose);
    auto *path = new QHBoxLayout;
    edtMessPath = edit(system, "edtMessPath");
    edtMessPath->setReadOnly(true);
    SBMessPath = new QToolButton(system);
    SBMessPath->setObjectName(QStringLiteral("SBMessPath"));
    SBMessPath->setText(QStringLiteral("..."));
    path->addWidget(edtMessPath, 1);
    path->addWidget(SBMessPath);
    sys->addRow(QStringLiteral("消息保存路径"), path);
    CBAutoRun = new QCheckBox(QStringLiteral("开机自动启动"), system);
    CBAutoRun->setObjectName(QStringLiteral("CBAutoRun"));
    // Hidden, but still loaded from and applied to the session autostart in loadCurrent and
    // BitBtn1Click.
    CBAutoRun->hide();
    pages->addTab(system, QStringLiteral("系统信息"));

    auto *proxy = new QWidget;
    auto *prx = new QFormLayout(proxy);
    CBProxyCategory = new QComboBox(proxy);
    CBProxyCategory->setObjectName(QStringLiteral("CBProxyCategory"));
    // The combo index is the stored proxyCategory: 0 none, 1 Socks4, 2 Socks4A, 3 Socks5, 4 HTTP.
    CBProxyCategory->addItems({QStringLiteral("不使用代理服务器"), QStringLiteral("使用Socks4代理"), QStringLiteral("使用Socks4A代理"),
                               QStringLiteral("使用Socks5代理"), QStringLiteral("使用HTTP代理")});
    prx->addRow(QStringLiteral("代理类型 "), CBProxyCategory);
    GBProxy = new QGroupBox(QStringLiteral("代理服务器信息"), proxy);
    GBProxy->setObjectName(QStringLiteral("GBProxy"));
    auto *group = new QFormLayout(GBProxy);
    EDProxyAddress = edit(GBProxy, "EDProxyAddress");
    // The port as text, at most five characters, parsed as a number in BitBtn1Click.
    EDProxyPort = edit(GBProxy, "EDProxyPort", 5);
    RefusePortsPast(EDProxyPort, 32767, QStringLiteral("代理服务器端口号必须为大于0且小于32768的数字！"));
    EDProxyUsername = edit(GBProxy, "EDProxyUsername");
    EDProxyPassword = edit(GBProxy, "EDProxyPassword");
    EDProxyPassword->setEchoMode(QLineEdit::Password);
    group->addRow(QStringLiteral("代理服务器:"), EDProxyAddress);
    group->addRow(QStringLiteral("端口:"), EDProxyPort);
    group->addRow(QStringLiteral("用户名:"), EDProxyUsername);
    group->addRow(QStringLiteral("用户密码:"), EDProxyPassword);
    prx->addRow(GBProxy);
    pages->addTab(proxy, QStringLiteral("代理服务器"));

    auto *server = new QWidget;
    auto *srv = new QFormLayout(server);
    // The visible server field is the set.ini IP entry; the hidden host name and port fields below
    // carry the current settings and are what BitBtn1Click checks and applies.
    Edit2 = edit(server, "Edit2");
    srv->addRow(QStringLiteral("登录服务器"), Edit2);
    EDHostName = edit(server, "EDHostName");
    EDHostName->setText(QStringLiteral("127.0.0.1"));
    EDHostName->hide();
    EDServerPort = edit(server, "EDServerPort", 5);
    EDServerPort->setText(QStringLiteral("7855"));
    EDServerPort->hide();
    pages->addTab(server, QStringLiteral("登录服务器"));

    auto *buttons = new QHBoxLayout;
    BitBtn1 = push(this, "BitBtn1", QStringLiteral("确定"));
    BitBtn1->setDefault(true);
    BTCancel = push(this, "BTCancel", QStringLiteral("取消"));
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BTCancel);
    layout->addLayout(buttons);

    // The pickers are held in std::function members so they can be replaced; the buttons below
    // only call them and ignore an empty result.
    chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, QStringLiteral("请选择目录"), edtMessPath->text()); };
    chooseSound = [this] {
        return QFileDialog::getOpenFileName(this, QString(), EDMsgSound->text(), QStringLiteral("声音文件(*.wav)"));
    };
    connect(CBDontPlaySound, &QCheckBox::toggled, this, [this](bool on) {
        EDMsgSound->setEnabled(!on);
        SBSelFile->setEnabled(!on);
        SBPlay->setEnabled(!on);
    });
    connect(CBDontAutoConnect, &QCheckBox::toggled, this, [this](bool on) { EDAutoConnectInterval->setEnabled(!on); });
    connect(SBSelFile, &QToolButton::clicked, this, [this] {
        const QString file = chooseSound();
        if (!file.isEmpty())
            EDMsgSound->setText(file);
    });
    connect(SBPlay, &QToolButton::clicked, this, [this] {
        // A new sound effect per click, parented to the form and deleted once it stops playing, so
        // overlapping plays each clean up after themselves.
        auto *effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(EDMsgSound->text()));
        connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
            if (!effect->isPlaying())
                effect->deleteLater();
        });
        effect->play();
    });
    connect(SBMessPath, &QToolButton::clicked, this, [this] {
        const QString folder = chooseFolder();
        if (!folder.isEmpty())
            edtMessPath->setText(folder);
    });
    connect(CBHotKey, &QCheckBox::toggled, this, [this](bool on) {
        HotKey1->setEnabled(on);
        if (on && HotKey1->isVisible())
            HotKey1->setFocus();
    });
    // The edit loses its focus also while the closed dialog is destroyed: the
    // handler touches the edit alone, never the form.
    connect(HotKey1, &QKeySequenceEdit::editingFinished, HotKey1,
            [edit = HotKey1] { edit->setKeySequence(QKeySequence(AcceptedHotKey(edit->keySequence()))); });
    // Changing the proxy type resets the port field to that type's default, so loadCurrent has to
    // set the stored port after this runs.
    connect(CBProxyCategory, &QComboBox::currentIndexChanged, this, &TSystemSetForm::proxyChanged);
    connect(BitBtn1, &QPushButton::clicked, this, &TSystemSetForm::BitBtn1Click);
    connect(BTCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Creation: set.ini [set].
    IniFile set(AppFile(QStringLiteral("set.ini")));
    auto value = [&set](const char *key) { return set.ReadString(QStringLiteral("set"), QString::fromLatin1(key)); };
    // Empty set.ini entries fall back: the server to the built-in address, the history folder to
    // History.
    Edit2->setText(value("IP").isEmpty() ? BuiltInServerAddress() : value("IP"));
    edtMessPath->setText(value("MessPath").isEmpty() ? QStringLiteral("History") : value("MessPath"));
    CBNoClose->setChecked(value("NoClose") == QLatin1String("1"));
    CBHotKey->setChecked(value("getMessWithKey") == QLatin1String("1"));
    bool stored = false;
    const uint shortcut = value("HotKeyGetMess").toUInt(&stored);
    // A stored shortcut is used only when it parses, fits in 16 bits and its low 13 bits map to a
    // Qt key; otherwise the Ctrl+Alt+Z default stays.
    if (stored && shortcut <= 0xFFFF && QtKeyFromVirtualKey(int(shortcut & 0x1FFF)))
        HotKey1->setKeySequence(QKeySequence(HotKeyFromValue(quint16(shortcut))));
    CBOnlineMess->setChecked(value("onlinemess") != QLatin1String("0"));
    CBOfflineMess->setChecked(value("offlinemess") == QLatin1String("1"));
    // Puts the proxy group in its disabled state before loadCurrent applies the stored category
    // and port.
    proxyChanged(0);
    loadCurrent();
}

void ApplyMessengerHotKey(GlobalHotKey &key, const MessengerSettings &settings)
{
    if (!settings.hotKeyOn) {
        key.Unregister();
        return;
    }
    // A failed registration is retried once after releasing the key object's current registration;
    // the second result is not checked.
    if (!key.Register(settings.hotKeyModifiers, settings.hotKeyKey)) {
        key.Unregister();
        key.Register(settings.hotKeyModifiers, settings.hotKeyKey);
    }
}

void TSystemSetForm::proxyChanged(int index)
{
    // Every child of the group box is switched along with the box, index 0 being no proxy.
    for (QWidget *w : GBProxy->findChildren<QWidget *>())
        w->setEnabled(index > 0);
    GBProxy->setEnabled(index > 0);
    // Index 4, the HTTP entry, gets 808; every other index, including none, gets 1080.
    EDProxyPort->setText(index == 4 ? QStringLiteral("808") : QStringLiteral("1080"));
}

void TSystemSetForm::loadCurrent()
{
    EDHostName->setText(m_settings.serverAddress);
    EDServerPort->setText(QString::number(m_settings.serverPort));
    {
        // Signals are blocked while the stored category is set, so proxyChanged runs once,
        // explicitly, just below; the clamp maps stored values outside 0 to 4 onto a valid entry.
        const QSignalBlocker block(CBProxyCategory);
        CBProxyCategory->setCurrentIndex(std::clamp(m_settings.proxyCategory, 0, 4));
    }
    proxyChanged(CBProxyCategory->currentIndex());
    EDProxyAddress->setText(m_settings.proxyAddress);
    // The stored port replaces the default that proxyChanged just wrote.
    EDProxyPort->setText(QString::number(m_settings.proxyPort));
    EDProxyUsername->setText(m_settings.proxyUser);
    EDProxyPassword->setText(m_settings.proxyPassword);
    // The autostart box reflects whether the current executable is registered under the fixed
    // name.
    CBAutoRun->setChecked(Autostart::IsRegistered(AutoRunName(), QCoreApplication::applicationFilePath()));
    EDMsgSound->setText(m_settings.msgSound);
    ShowWholeText(EDMsgSound, 480);
    CBDontPlaySound->setChecked(m_settings.dontPlaySound);
    // Clamped into the spin box's 0 to 10000 range.
    EDAutoConnectInterval->setValue(std::clamp(m_settings.autoConnectInterval, 0, 10000));
    CBDontAutoConnect->setChecked(m_settings.dontAutoConnect);
    // The enabled states are also set directly, because setChecked emits toggled only when the
    // state changes.
    EDMsgSound->setEnabled(!m_settings.dontPlaySound);
    SBSelFile->setEnabled(!m_settings.dontPlaySound);
    SBPlay->setEnabled(!m_settings.dontPlaySound);
    EDAutoConnectInterval->setEnabled(!m_settings.dontAutoConnect);
}

// Saves in two stages: the set.ini entries, history folder, hot key and notice settings are
// written first and stay changed even if a later check fails; the connection and sound settings,
// autostart and the Login store change only after every check passes. Returns false, with the
// dialog still open, when a check fails.
bool TSystemSetForm::BitBtn1Click()
{
    IniFile set(AppFile(QStringLiteral("set.ini")));
    auto write = [&set](const char *key, const QString &v) { set.WriteString(QStringLiteral("set"), QString::fromLatin1(key), v); };
    // History folder: the style sheet goes along.
    const QString folder = edtMessPath->text();
    // A folder other than History is created and gets a fresh History.xsl copied from the current
    // history folder; the remove comes first because QFile::copy does not overwrite. History
    // itself stores an empty MessPath and leaves historyFolder as it was.
    if (folder != QLatin1String("History")) {
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(QStringLiteral("History.xsl"));
        QFile::remove(target);
        QFile::copy(QDir(m_settings.historyFolder).filePath(QStringLiteral("History.xsl")), target);
        m_settings.historyFolder = folder;
        write("MessPath", folder);
    } else {
        write("MessPath", QString());
    }
    write("NoClose", CBNoClose->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    write("getMessWithKey", CBHotKey->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Hot key: the shortcut value (virtual key in bits 0-12, Shift 0x2000,
    // Ctrl 0x4000, Alt 0x8000) and the registration flags (Alt 1, Ctrl 2, Shift 4).
    const QKeyCombination k = AcceptedHotKey(HotKey1->keySequence());
    HotKey1->setKeySequence(QKeySequence(k));
    const quint16 shortcut = HotKeyValue(k);
    // A Ctrl+Alt value has 0xC000 set and so gives GlobalHotKey::Alt | GlobalHotKey::Control.
    const int flags = (shortcut & 0x8000 ? GlobalHotKey::Alt : 0) | (shortcut & 0x4000 ? GlobalHotKey::Control : 0) |
                      (shortcut & 0x2000 ? GlobalHotKey::Shift : 0);
    write("HotKeyGetMess", QString::number(shortcut));
    write("HotKey1GetMess", QString::number(flags));
    // HotKey2GetMess holds the bare virtual key, the low 13 bits.
    write("HotKey2GetMess", QString::number(shortcut & 0x1FFF));
    // The current values as stored, and the key registered or released.
    m_settings.hotKeyOn = set.ReadString(QStringLiteral("set"), QStringLiteral("getMessWithKey")) == QLatin1String("1");
    m_settings.hotKeyModifiers = set.ReadString(QStringLiteral("set"), QStringLiteral("HotKey1GetMess")).toInt() & 255;
    m_settings.hotKeyKey = set.ReadString(QStringLiteral("set"), QStringLiteral("HotKey2GetMess")).toInt();
    // hotKey may be null, in which case only the stored values change.
    if (hotKey)
        ApplyMessengerHotKey(*hotKey, m_settings);
    write("onlinemess", CBOnlineMess->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    m_settings.onlineMess = CBOnlineMess->isChecked();
    write("offlinemess", CBOfflineMess->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    m_settings.offlineMess = CBOfflineMess->isChecked();
    write("IP", Edit2->text().trimmed());

    // Checks.
    if (EDHostName->text().trimmed().isEmpty()) {
        MsgBox::Info(this, QStringLiteral("请输入服务器地址！"));
        return false;
    }
    bool portIsNumber = false;
    const int port = EDServerPort->text().trimmed().toInt(&portIsNumber);
    if (!portIsNumber) {
        MsgBox::Info(this, QStringLiteral("端口号必须为数字！"));
        return false;
    }
    // Ports run 1 to 32767, so 0 and 32768 are both refused.
    if (port < 1 || port > 32767) {
        MsgBox::Info(this, QStringLiteral("端口号必须为大于0且小于32768的数字！"));
        return false;
    }
    const int proxyType = CBProxyCategory->currentIndex();
    // With no proxy the previous port is kept, whatever the field shows.
    int proxyPort = m_settings.proxyPort;
    if (proxyType > 0) {
        if (EDProxyAddress->text().trimmed().isEmpty()) {
            MsgBox::Info(this, QStringLiteral("请输入代理服务器地址！"));
            return false;
        }
        bool ok = false;
        proxyPort = EDProxyPort->text().trimmed().toInt(&ok);
        if (!ok) {
            MsgBox::Info(this, QStringLiteral("代理服务器端口号必须为数字！"));
            return false;
        }
        if (proxyPort < 1 || proxyPort > 32767) {
            MsgBox::Info(this, QStringLiteral("代理服务器端口号必须为大于0且小于32768的数字！"));
            return false;
        }
    }
    // With auto-connect off the previous interval is kept and the field's value is not checked.
    int interval = m_settings.autoConnectInterval;
    if (!CBDontAutoConnect->isChecked()) {
        interval = EDAutoConnectInterval->value();
        if (interval < 1) {
            MsgBox::Info(this, QStringLiteral("自动连接时间必须为大于0的数字！"));
            return false;
        }
    }

    // Starting with the session.
    if (CBAutoRun->isChecked())
        Autostart::Register(AutoRunName(), QCoreApplication::applicationFilePath());
    else
        Autostart::Unregister(AutoRunName());

    const QString host = EDHostName->text().trimmed();
    // The change is judged from the typed host and port, before the host is resolved to dotted
    // form.
    const bool changed = host != m_settings.serverAddress || port != m_settings.serverPort;
    m_settings.serverAddress = ResolveToDotted(host);
    m_settings.serverPort = quint16(port);
    m_settings.proxyCategory = proxyType;
    m_settings.proxyAddress = ResolveToDotted(EDProxyAddress->text().trimmed());
    m_settings.proxyPort = quint16(proxyPort);
    m_settings.proxyUser = EDProxyUsername->text().trimmed();
    m_settings.proxyPassword = EDProxyPassword->text().trimmed();
    m_settings.msgSound = EDMsgSound->text();
    m_settings.dontPlaySound = CBDontPlaySound->isChecked();
    if (interval > 0)
        m_settings.autoConnectInterval = interval;
    m_settings.dontAutoConnect = CBDontAutoConnect->isChecked();
    // The Login store keeps the host and proxy address as typed, while m_settings gets their
    // resolved forms.
    MessengerStore login(QStringLiteral("Login"));
    login.write(QStringLiteral("HostName"), host);
    login.write(QStringLiteral("ServerPort"), QString::number(port));
    login.write(QStringLiteral("ProxyCategory"), QString::number(proxyType));
    login.write(QStringLiteral("ProxyAddress"), EDProxyAddress->text().trimmed());
    login.write(QStringLiteral("ProxyPort"), QString::number(proxyPort));
    login.write(QStringLiteral("ProxyUsername"), m_settings.proxyUser);
    login.write(QStringLiteral("ProxyPassword"), m_settings.proxyPassword);
    login.write(QStringLiteral("MsgSound"), m_settings.msgSound);
    login.write(QStringLiteral("DontPlaySound"), m_settings.dontPlaySound ? QStringLiteral("1") : QStringLiteral("0"));
    login.write(QStringLiteral("AutoConnectInterval"), QString::number(m_settings.autoConnectInterval));
    login.write(QStringLiteral("DontAutoConnect"), m_settings.dontAutoConnect ? QStringLiteral("1") : QStringLiteral("0"));

    // Accepts first, so the dialog is finished before any relogin; logout and relogin are optional
    // callbacks, and the question comes only for a changed server with a live login.
    accept();
    if (changed && loggedIn && loggedIn()) {
        hide();
        if (logout)
            logout();
        // The question is parented to the parent widget because this dialog is already hidden.
        if (MsgBox::Show(QStringLiteral("服务器信息已改动，当前登录已注销，是否使用当前的帐号自动重新登录？"), QStringLiteral("询问"),
                         MsgBox::YesNo, MsgBox::Question, parentWidget()) == MsgBox::IdYes &&
            relogin)
            relogin();
    }
    return true;
}

// --------------------------------------------------------------- login dialog

TLoginForm::TLoginForm(MessengerSettings &settings, std::function<bool()> openSettings, QWidget *parent)
    : QDialog(parent), handOverPath(LoginHandOverPath()), m_settings(settings), m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("TLoginForm"));
    // An empty short company name gives a fixed default title.
    setWindowTitle(MessengerShortCompany().isEmpty() ? QStringLiteral("Tavrel即时通") : MessengerShortCompany() + QStringLiteral("即时通"));
    // A title bar without the close button, kept above other windows; the dialog ends through its
    // own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    auto *form = new QFormLayout(this);
    EDUserName = edit(this, "EDUserName");
    EDPassword = edit(this, "EDPassword");
    EDPassword->setEchoMode(QLineEdit::Password);
    CBSavePass = new QCheckBox(QStringLiteral("保存密码"), this);
    CBSavePass->setObjectName(QStringLiteral("CBSavePass"));
    CBState = new QComboBox(this);
    CBState->setObjectName(QStringLiteral("CBState"));
    CBState->addItems(loginStates());
    form->addRow(QStringLiteral("帐    号：   "), EDUserName);
    form->addRow(QStringLiteral("密    码："), EDPassword);
    form->addRow(QString(), CBSavePass);
    form->addRow(QStringLiteral("登陆状态：  "), CBState);
    auto *buttons = new QHBoxLayout;
    Button1 = push(this, "Button1", QStringLiteral("设置"));
    BTOK = push(this, "BTOK", QStringLiteral("登录"));
    BTOK->setDefault(true);
    BTCancel = push(this, "BTCancel", QStringLiteral("取消"));
    buttons->addWidget(Button1);
    buttons->addStretch();
    buttons->addWidget(BTOK);
    buttons->addWidget(BTCancel);
    form->addRow(buttons);
    Timer1 = new QTimer(this);
    // Polls the hand-over file every 10 ms, starting each time the dialog is shown.
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TLoginForm::Timer1Timer);
    connect(BTOK, &QPushButton::clicked, this, &TLoginForm::BTOKClick);
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (m_openSettings)
            m_openSettings();
    });
    connect(BTCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The server address of set.ini becomes the current one.
    IniFile set(AppFile(QStringLiteral("set.ini")));
    // The set.ini server, or the built-in one when empty, becomes the current address in resolved
    // form and is written back unresolved to both the Login store and set.ini, so an empty entry
    // gets filled in.
    QString ip = set.ReadString(QStringLiteral("set"), QStringLiteral("IP")).trimmed();
    if (ip.isEmpty())
        ip = BuiltInServerAddress();
    m_settings.serverAddress = ResolveToDotted(ip);
    MessengerStore(QStringLiteral("Login")).write(QStringLiteral("HostName"), ip);
    set.WriteString(QStringLiteral("set"), QStringLiteral("IP"), ip);
}

void TLoginForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Timer1->start();
}

// Each tick reads the whole hand-over file when it exists. A file with fewer than two lines after
// trailing empty ones is deleted; an empty first or second line leaves file and timer for a later
// tick. With both present it fills the fields, stops polling and logs in as if the login button
// were pressed.
void TLoginForm::Timer1Timer()
{
    QFile file(handOverPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // Splits on LF or CRLF: a user line, a password line and a final newline give three parts, the
    // last empty, which the loop below drops.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    file.close();
    QStringList filled = lines;
    while (!filled.isEmpty() && filled.last().isEmpty())
        filled.removeLast();
    if (filled.size() < 2) {
        QFile::remove(handOverPath);
        return;
    }
    if (filled.at(0).trimmed().isEmpty())
        return;
    EDUserName->setText(filled.at(0).trimmed());
    if (filled.at(1).trimmed().isEmpty())
        return;
    EDPassword->setText(filled.at(1).trimmed());
    // The timer stops before BTOKClick and restarts only on the next showEvent, which happens when
    // BTOKClick shows the dialog again.
    Timer1->stop();
    BTOKClick();
}

void TLoginForm::BTOKClick()
{
    if (EDUserName->text().trimmed().isEmpty()) {
        MsgBox::Info(this, QStringLiteral("请输入用户名！"));
        return;
    }
    if (EDPassword->text().trimmed().isEmpty()) {
        // The dialog stays open for the password rather than hiding.
        MsgBox::Info(this, QStringLiteral("请输入密码！"));
        return;
    }
    // Hidden on either path; with a server address and a non-zero port the dialog accepts at once,
    // otherwise the settings dialog has to accept first.
    hide();
    if (!m_settings.serverAddress.trimmed().isEmpty() && m_settings.serverPort != 0) {
        accept();
        return;
    }
    if (m_openSettings && m_openSettings()) {
        accept();
        return;
    }
    // Settings cancelled: the login dialog comes back.
    show();
}

// ------------------------------------------------------------- profile dialog

TChangeNameAndPasswordForm::TChangeNameAndPasswordForm(TMessengerSession &session, QWidget *parent)
    : QDialog(parent), m_session(session)
{
    setObjectName(QStringLiteral("TChangeNameAndPasswordForm"));
    setWindowTitle(QStringLiteral("更改呢称/密码"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Deletes itself on close, including the close after a successful update.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QFormLayout;
    // The nickname takes up to 40 characters, each password field up to 20.
    EDName = edit(this, "EDName", 40);
    top->addRow(QStringLiteral("用户呢称"), EDName);
    layout->addLayout(top);
    auto *group = new QGroupBox(QStringLiteral("更改密码"), this);
    auto *form = new QFormLayout(group);
    EDOldPassword = edit(group, "EDOldPassword", 20);
    EDPassword = edit(group, "EDPassword", 20);
    EDConfirmPassword = edit(group, "EDConfirmPassword", 20);
    for (QLineEdit *e : {EDOldPassword, EDPassword, EDConfirmPassword})
        e->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("原密码"), EDOldPassword);
    form->addRow(QStringLiteral("新密码"), EDPassword);
    form->addRow(QStringLiteral("确认密码"), EDConfirmPassword);
    layout->addWidget(group);
    layout->addWidget(new QLabel(QStringLiteral("注：以上内容为空表示不修改密码"), this));
    auto *buttons = new QHBoxLayout;
    BTOK = push(this, "BTOK", QStringLiteral("更新"));
    BTCancel = push(this, "BTCancel", QStringLiteral("取消"));
    buttons->addStretch();
    buttons->addWidget(BTOK);
    buttons->addWidget(BTCancel);
    layout->addLayout(buttons);
    if (const EmployeeRecord *own = m_session.OwnRecord())
        EDName->setText(own->nickname);
    // Stays disabled until the user types into a field; textEdited is not emitted for the setText
    // above.
    BTOK->setEnabled(false);
    for (QLineEdit *e : {EDName, EDOldPassword, EDPassword, EDConfirmPassword})
        connect(e, &QLineEdit::textEdited, this, [this] { BTOK->setEnabled(true); });
    connect(BTOK, &QPushButton::clicked, this, &TChangeNameAndPasswordForm::BTOKClick);
    connect(BTCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChangeNameAndPasswordForm::BTOKClick()
{
    const QString nick = EDName->text().trimmed();
    if (nick.isEmpty())
        return MsgBox::Info(this, QStringLiteral("呢称不能为空！"));
    const QString oldPass = EDOldPassword->text().trimmed(), newPass = EDPassword->text().trimmed(),
                  confirm = EDConfirmPassword->text().trimmed();
    // With all three password fields empty only the nickname changes and the record carries an
    // empty password; any one filled needs the old password to match the session's and the new one
    // to be confirmed.
    if (!(oldPass.isEmpty() && newPass.isEmpty() && confirm.isEmpty())) {
        if (oldPass != m_session.settings.password)
            return MsgBox::Info(this, QStringLiteral("原密码输入错误！"));
        if (newPass.isEmpty())
            return MsgBox::Info(this, QStringLiteral("密码不能为空！"));
        if (confirm != newPass)
            return MsgBox::Info(this, QStringLiteral("两次输入的密码不一致！"));
    }
    EmployeeRecord *own = m_session.OwnRecord();
    auto failed = [this](const QString &text) {
        MsgBox::Show(text, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        BTOK->setText(QStringLiteral("更新"));
        BTOK->setEnabled(true);
        BTCancel->setEnabled(true);
    };
    BTOK->setText(QStringLiteral("正在更新..."));
    BTOK->setEnabled(false);
    BTCancel->setEnabled(false);
    ProfileRecord record;
    record.userId = m_session.ownId();
    record.nickname = nick;
    record.password = newPass;
    // Without an own record, or when the send fails, the buttons are restored and nothing else
    // changes.
    if (!own || !m_session.link.send(Code::ProfileChange, record.encode()))
        return failed(QStringLiteral("更改呢称/密码失败！"));
    const QString oldNick = own->nickname;
    // The placeholder means the match below succeeds only once the own record has been rewritten
    // with the new nickname, even when the nickname itself did not change.
    own->nickname = QStringLiteral("正在更新呢称...");
    // Polls up to waitTries times; between checks it keeps the event loop running for waitMs
    // milliseconds with 2 ms sleeps, so replies are handled while the dialog waits. The own record
    // is fetched again on each pass instead of being kept.
    for (int i = 0; i < waitTries; ++i) {
        own = m_session.OwnRecord();
        if (own && own->nickname == nick) {
            // The session's password changes only on a confirmed update and only when a new one
            // was given.
            if (!newPass.isEmpty())
                m_session.settings.password = newPass;
            MsgBox::Info(this, QStringLiteral("更改呢称/密码成功！"));
            BTOK->setText(QStringLiteral("更新"));
            BTCancel->setEnabled(true);
            close();
            return;
        }
        QElapsedTimer slice;
        slice.start();
        while (slice.elapsed() < waitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, waitMs);
            QThread::msleep(2);
        }
    }
    // On timeout the old nickname replaces the placeholder before the failure box.
    if ((own = m_session.OwnRecord()))
        own->nickname = oldNick;
    failed(QStringLiteral("更改呢称/密码失败（超时）！"));
}

// ------------------------------------------------------------------ about box

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TAboutForm"));
    setWindowTitle(QStringLiteral("Tavrel科技"));
    auto *layout = new QVBoxLayout(this);
    // Shows MessengerTitle in a label; the single button accepts.
    auto *title = new QLabel(MessengerTitle(), this);
    title->setObjectName(QStringLiteral("LabelTitle"));
    layout->addWidget(title);
    auto *close = push(this, "BTClose", QStringLiteral("确定"));
    layout->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}
