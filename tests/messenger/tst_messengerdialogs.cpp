// The messenger's dialogs: their controls shown, the settings checks and
// store step, the login fill-in file, the POP3 mailbox dialog, and the main
// window's mail label counting a dovecot mailbox.
#include "appfiles.h"
#include "autostart.h"
#include "dovecotserver.h"
#include "fakehotkey.h"
#include "inifile.h"
#include "messagebox.h"
#include "messengerdialogs.h"
#include "messenger/engine/messengerstore.h"
#include "notifywindow.h"
#include "quillcastwindow.h"
#include "messenger/engine/session.h"

#include <array>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTest>

namespace {

// Each named child must exist and be visible; the name serves as the failure text, and a failed
// check returns from this helper only, so the calling test keeps running.
void verifyShown(QWidget *window, const QStringList &names)
{
    for (const QString &name : names) {
        auto *w = window->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QVERIFY2(w->isVisible(), qPrintable(name));
    }
}

// Runs check on the next modal dialog of type T and closes it.
template <typename T>
void onNextDialog(const std::function<void(T *)> &check, bool *seen)
{
    // The 50 ms timer fires inside the modal event loop that the caller's next step opens, so the
    // dialog is then the active modal widget.
    QTimer::singleShot(50, [check, seen] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        // If no modal widget of type T is open, seen stays false, and the caller's QVERIFY(seen)
        // reports it.
        if (!dialog)
            return;
        *seen = true;
        check(dialog);
        // Rejecting ends the modal loop so the caller's trigger returns; seen points at the
        // caller's bool, which still exists because the caller is waiting in that loop.
        dialog->reject();
    });
}

QString lastMessage()
{
    const auto shown = MsgBox::recorded();
    // Returns an empty string when nothing was recorded, which matches the empty message of a
    // passing settings row.
    return shown.isEmpty() ? QString() : shown.last().text;
}

} // namespace

class TestMessengerDialogs : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // The process id makes the value differ between test processes running at the same time.
        qputenv("PV_LINK_SCOPE", QByteArray::number(QCoreApplication::applicationPid()) + "-messengerdialogs");
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
    }
    // Cleared before each test, so message counts and lastMessage see only that test's boxes.
    void init() { MsgBox::clearRecorded(); }

    void shownControls()
    {
        MessengerSettings settings;
        TSystemSetForm set(settings);
        set.show();
        QCOMPARE(set.windowTitle(), QStringLiteral("设置"));
        verifyShown(&set, {"EDMsgSound", "SBSelFile", "SBPlay", "CBDontPlaySound", "EDAutoConnectInterval", "CBDontAutoConnect",
                           "CBOnlineMess", "CBOfflineMess", "CBHotKey", "HotKey1", "CBNoClose", "edtMessPath", "SBMessPath",
                           "BitBtn1", "BTCancel"});
        // Page 1 holds the proxy controls and page 2 the Edit2 field; widgets on a hidden page are
        // not visible, so the page is switched before each check.
        set.pages->setCurrentIndex(1);
        verifyShown(&set, {"CBProxyCategory", "GBProxy", "EDProxyAddress", "EDProxyPort", "EDProxyUsername", "EDProxyPassword"});
        set.pages->setCurrentIndex(2);
        verifyShown(&set, {"Edit2"});

        TLoginForm login(settings, nullptr);
        // The path does not exist, so the login form finds no fill-in file.
        login.handOverPath = m_dir.filePath(QStringLiteral("none.tmp"));
        login.show();
        verifyShown(&login, {"EDUserName", "EDPassword", "CBSavePass", "CBState", "Button1", "BTOK", "BTCancel"});
        QCOMPARE(login.CBState->currentText(), QStringLiteral("联机"));
        // Eight states, with online (联机) first.
        QCOMPARE(login.CBState->count(), 8);

        Pop3Account account;
        TPop3ServerForm pop3(QStringLiteral("u"), account);
        pop3.show();
        QCOMPARE(pop3.windowTitle(), QStringLiteral("POP3 邮件检测设置"));
        verifyShown(&pop3, {"Edit1", "Edit2", "Edit3", "Edit4", "BTOK", "BTCancel"});
        QCOMPARE(pop3.Edit2->value(), 110);

        TAboutForm about;
        about.show();
        QCOMPARE(about.windowTitle(), QStringLiteral("Tavrel科技"));
    }

    void proxyRules()
    {
        MessengerSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = 7855;
        TSystemSetForm set(settings);
        // Proxy type 4 fills in port 808 and type 3 fills in 1080; type 0 disables both the
        // address and the port.
        set.CBProxyCategory->setCurrentIndex(4);
        QCOMPARE(set.EDProxyPort->text(), QStringLiteral("808"));
        QVERIFY(set.EDProxyAddress->isEnabled());
        set.CBProxyCategory->setCurrentIndex(3);
        QCOMPARE(set.EDProxyPort->text(), QStringLiteral("1080"));
        set.CBProxyCategory->setCurrentIndex(0);
        QVERIFY(!set.EDProxyAddress->isEnabled() && !set.EDProxyPort->isEnabled());
    }

    // A port typed past the highest the field takes is refused as it is
    // typed, with a message, not cut to its first five digits or dropped
    // without a word.
    void portsRefusedAsTyped()
    {
        MessengerSettings settings;
        TSystemSetForm set(settings);
        set.CBProxyCategory->setCurrentIndex(3);
        set.EDProxyPort->clear();
        // The first five keys make 10801; each of the last three would go past 32767, so it is
        // refused with a message, giving three messages in all.
        QTest::keyClicks(set.EDProxyPort, "10801081");
        QCOMPARE(set.EDProxyPort->text(), QStringLiteral("10801"));
        QCOMPARE(MsgBox::recorded().size(), 3);
        QCOMPARE(lastMessage(), QStringLiteral("代理服务器端口号必须为大于0且小于32768的数字！"));
        MsgBox::clearRecorded();
        set.EDProxyPort->clear();
        // 3276 is kept; the fifth key would make 32768, one over the limit, so it is refused with
        // a single message.
        QTest::keyClicks(set.EDProxyPort, "32768");
        QCOMPARE(set.EDProxyPort->text(), QStringLiteral("3276"));
        QCOMPARE(MsgBox::recorded().size(), 1);

        MsgBox::clearRecorded();
        Pop3Account client;
        TPop3ServerForm pop3(QStringLiteral("carol"), client);
        // The keys go to the spin box's inner line edit, and selectAll makes the typing replace
        // the 110.
        auto *typed = pop3.Edit2->findChild<QLineEdit *>();
        QVERIFY(typed);
        typed->selectAll();
        // This field allows up to 65535: 10801 is kept and the last three keys are each refused,
        // three messages again.
        QTest::keyClicks(typed, "10801081");
        QCOMPARE(typed->text(), QStringLiteral("10801"));
        QCOMPARE(MsgBox::recorded().size(), 3);
        QCOMPARE(lastMessage(), QStringLiteral("POP3 邮件服务器端口必须在1到65535之间！"));
    }

    // Each row gives the server fields, the proxy type and fields, and the expected message; an
    // empty message means the check passes.
    void settingsChecks_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<QString>("proxyAddress");
        QTest::addColumn<QString>("proxyPort");
        QTest::addColumn<QString>("message");
        QTest::newRow("no host") << "" << "7855" << 0 << "" << "" << "请输入服务器地址！";
        QTest::newRow("port letters") << "h" << "x1" << 0 << "" << "" << "端口号必须为数字！";
        QTest::newRow("port 32768") << "h" << "32768" << 0 << "" << "" << "端口号必须为大于0且小于32768的数字！";
        QTest::newRow("port 0") << "h" << "0" << 0 << "" << "" << "端口号必须为大于0且小于32768的数字！";
        // An address of a single space counts as missing.
        QTest::newRow("no proxy address") << "h" << "7855" << 3 << " " << "1080" << "请输入代理服务器地址！";
        QTest::newRow("proxy port letters") << "h" << "7855" << 3 << "p" << "1o8" << "代理服务器端口号必须为数字！";
        QTest::newRow("proxy port 32768") << "h" << "7855" << 3 << "p" << "32768" << "代理服务器端口号必须为大于0且小于32768的数字！";
        QTest::newRow("proxy port 0") << "h" << "7855" << 1 << "p" << "0" << "代理服务器端口号必须为大于0且小于32768的数字！";
        // 32767 is the highest port allowed, so this row passes and its port is stored.
        QTest::newRow("proxy port 32767") << "h" << "7855" << 3 << "p" << "32767" << "";
    }
    void settingsChecks()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(int, proxyType);
        QFETCH(QString, proxyAddress);
        QFETCH(QString, proxyPort);
        QFETCH(QString, message);
        MessengerSettings settings;
        settings.serverAddress = QStringLiteral("h");
        settings.serverPort = 7855;
        TSystemSetForm set(settings);
        set.EDHostName->setText(host);
        set.EDServerPort->setText(port);
        set.CBProxyCategory->setCurrentIndex(proxyType);
        set.EDProxyAddress->setText(proxyAddress);
        set.EDProxyPort->setText(proxyPort);
        // BitBtn1Click returns true only when no message was shown.
        QCOMPARE(set.BitBtn1Click(), message.isEmpty());
        QCOMPARE(lastMessage(), message);
        if (message.isEmpty()) {
            // A pass stores the proxy port both in the settings object and in the Login section of
            // the store.
            QCOMPARE(settings.proxyPort, quint16(32767));
            QCOMPARE(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("ProxyPort")), QStringLiteral("32767"));
        }
    }

    void storeStep()
    {
        MessengerSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = 7855;
        settings.autoConnectInterval = 180;
        settings.historyFolder = m_dir.filePath(QStringLiteral("History"));
        QDir().mkpath(settings.historyFolder);
        QFile xsl(settings.historyFolder + QStringLiteral("/History.xsl"));
        QVERIFY(xsl.open(QIODevice::WriteOnly));
        xsl.write("<xsl/>");
        xsl.close();
        TSystemSetForm set(settings);
        // Reconnecting off: the interval is not looked at and stays.
        set.CBDontAutoConnect->setChecked(true);
        set.EDAutoConnectInterval->setValue(0);
        set.Edit2->setText(QStringLiteral(" 127.0.0.3 "));
        set.CBNoClose->setChecked(true);
        set.CBOnlineMess->setChecked(false);
        set.CBHotKey->setChecked(true);
        set.HotKey1->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Alt+M")));
        const QString folder = m_dir.filePath(QStringLiteral("elsewhere"));
        // chooseFolder takes the place of the folder dialog, so the click below moves the history
        // folder without asking.
        set.chooseFolder = [folder] { return folder; };
        set.SBMessPath->click();
        bool relogin = false;
        // The user is logged in, yet relogin must not be called, because the server address does
        // not change.
        set.loggedIn = [] { return true; };
        set.relogin = [&relogin] { relogin = true; };
        QVERIFY(set.BitBtn1Click());
        QCOMPARE(settings.autoConnectInterval, 180);
        QVERIFY(settings.dontAutoConnect);
        QVERIFY(!settings.onlineMess);
        // Ctrl+Alt gives the flags 3.
        QCOMPARE(settings.hotKeyModifiers, 3);
        QCOMPARE(settings.hotKeyKey, int(Qt::Key_M));
        QCOMPARE(settings.historyFolder, folder);
        // History.xsl from the old folder is copied into the new one.
        QVERIFY(QFile::exists(folder + QStringLiteral("/History.xsl")));
        IniFile ini(AppFile(QStringLiteral("set.ini")));
        QCOMPARE(ini.ReadString(QStringLiteral("set"), QStringLiteral("IP")), QStringLiteral("127.0.0.3"));
        QCOMPARE(ini.ReadString(QStringLiteral("set"), QStringLiteral("NoClose")), QStringLiteral("1"));
        QCOMPARE(ini.ReadString(QStringLiteral("set"), QStringLiteral("onlinemess")), QStringLiteral("0"));
        QCOMPARE(ini.ReadString(QStringLiteral("set"), QStringLiteral("MessPath")), folder);
        // The address on the login-server page waits for the next start; the
        // current server did not change, so no new login is offered.
        QCOMPARE(settings.serverAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(!relogin);
        QVERIFY(MsgBox::recorded().isEmpty());

        // A new server while logged in: log out and, on Yes, log in again.
        TSystemSetForm again(settings);
        again.EDHostName->setText(QStringLiteral("127.0.0.2"));
        bool loggedOut = false;
        again.loggedIn = [] { return true; };
        again.logout = [&loggedOut] { loggedOut = true; };
        again.relogin = [&relogin] { relogin = true; };
        // The next message box is answered Yes.
        MsgBox::scriptAnswers({MsgBox::IdYes});
        QVERIFY(again.BitBtn1Click());
        // A new host while logged in: logout runs first, then relogin after the Yes.
        QVERIFY(loggedOut && relogin);
        QCOMPARE(MessengerStore(QStringLiteral("Login")).read(QStringLiteral("HostName")), QStringLiteral("127.0.0.2"));
    }

    void autoRunEntry()
    {
        // The hidden "开机自动启动" box follows the session's autostart entry.
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")).toUtf8());
        const QString entry = m_dir.filePath(QStringLiteral("config/autostart/Tavrel科技.desktop"));
        MessengerSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = 7855;
        settings.autoConnectInterval = 180;
        // store returns the box's state as the form opened (0 or 1), or -1 when the settings check
        // fails.
        auto store = [&settings](bool autoRun) {
            TSystemSetForm set(settings);
            const bool was = set.CBAutoRun->isChecked();
            set.CBAutoRun->setChecked(autoRun);
            return set.BitBtn1Click() ? int(was) : -1;
        };
        // No entry exists yet, so the box opens unticked; storing it ticked writes the entry.
        QCOMPARE(store(true), 0);
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The entry's Exec line holds this program's path in quotes.
        QVERIFY(file.readAll().contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"));
        file.close();
        // Read back from the entry: the next form opens ticked.
        QCOMPARE(store(true), 1);
        // An entry that starts another program does not tick the box.
        QVERIFY(Autostart::Register(QStringLiteral("Tavrel科技"), QStringLiteral("/elsewhere/client")));
        // Storing unticked removes the entry, even though it pointed at another program.
        QCOMPARE(store(false), 0);
        QVERIFY(!QFile::exists(entry));
        // With no entry left, storing unticked again still succeeds.
        QCOMPARE(store(false), 0);
        // A check that fails stores nothing of it.
        TSystemSetForm set(settings);
        set.CBAutoRun->setChecked(true);
        set.EDHostName->clear();
        // The empty host name fails the check, so the ticked box writes no entry.
        QVERIFY(!set.BitBtn1Click());
        QVERIFY(!QFile::exists(entry));
        // Unset, so later tests use the normal config folder again.
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The hot key's field, its stored value and flags, and its registration.
    void hotKeyStored()
    {
        // Each row holds the combination typed, what the field shows after storing, the packed
        // value in set.ini, the modifier flags and the key code.
        struct Row {
            QKeyCombination typed;
            const char *kept;
            int value, flags, key;
        };
        const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
        // From the rows, the flags are Alt 1, Ctrl 2, Shift 4; the packed value puts Alt at
        // 0x8000, Ctrl at 0x4000, Shift at 0x2000 and the key code in the low byte, so Ctrl+Alt+Z
        // is 0x8000 + 0x4000 + 0x5A = 0xC05A.
        const Row rows[] = {
            {QKeyCombination(ctrlAlt, Qt::Key_Z), "Ctrl+Alt+Z", 0xC05A, 3, 0x5A},
            // Refused: Shift with one of Ctrl and Alt, Shift alone, no modifier.
            {QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A), "Ctrl+Alt+A", 0xC041, 3, 0x41},
            {QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_F5), "Ctrl+Alt+F5", 0xC074, 3, 0x74},
            {QKeyCombination(Qt::ShiftModifier, Qt::Key_X), "Ctrl+Alt+X", 0xC058, 3, 0x58},
            {QKeyCombination(Qt::Key_F8), "Ctrl+Alt+F8", 0xC077, 3, 0x77},
            // Kept: all three, Alt alone, Ctrl alone; a shifted symbol is its key.
            {QKeyCombination(ctrlAlt | Qt::ShiftModifier, Qt::Key_Exclam), "Ctrl+Alt+Shift+1", 0xE031, 7, 0x31},
            {QKeyCombination(Qt::AltModifier, Qt::Key_Home), "Alt+Home", 0x8024, 1, 0x24},
            {QKeyCombination(Qt::ControlModifier, Qt::Key_Period), "Ctrl+.", 0x40BE, 2, 0xBE},
            // A key without a virtual-key code.
            {QKeyCombination(Qt::ControlModifier, Qt::Key_MediaPlay), "Ctrl+Alt+Z", 0xC05A, 3, 0x5A},
        };
        // install comes before the GlobalHotKey is built, so the key works through the fake;
        // latest() then gives the checks below access to its grabs and releases.
        FakeHotKeyBackend::install();
        GlobalHotKey key;
        FakeHotKeyBackend *fake = FakeHotKeyBackend::latest();
        MessengerSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.serverPort = 7855;
        settings.historyFolder = m_dir.filePath(QStringLiteral("History"));
        IniFile ini(AppFile(QStringLiteral("set.ini")));
        auto stored = [&ini](const char *name) { return ini.ReadString(QStringLiteral("set"), QString::fromLatin1(name)); };
        for (const Row &row : rows) {
            TSystemSetForm set(settings);
            // The form registers through this key rather than a main window's key.
            set.hotKey = &key;
            set.CBHotKey->setChecked(true);
            set.HotKey1->setKeySequence(QKeySequence(row.typed));
            QVERIFY(set.BitBtn1Click());
            // A refused combination comes back as Ctrl+Alt with the same key.
            QCOMPARE(set.HotKey1->keySequence().toString(QKeySequence::PortableText), QString::fromLatin1(row.kept));
            QCOMPARE(stored("getMessWithKey"), QStringLiteral("1"));
            QCOMPARE(stored("HotKeyGetMess"), QString::number(row.value));
            QCOMPARE(stored("HotKey1GetMess"), QString::number(row.flags));
            QCOMPARE(stored("HotKey2GetMess"), QString::number(row.key));
            QVERIFY(settings.hotKeyOn);
            QCOMPARE(key.modifiers(), row.flags);
            QCOMPARE(key.virtualKey(), row.key);
            QVERIFY(key.isRegistered());
            // The next opening shows what was stored.
            TSystemSetForm again(settings);
            QVERIFY(again.CBHotKey->isChecked() && again.HotKey1->isEnabled());
            QCOMPARE(again.HotKey1->keySequence().toString(QKeySequence::PortableText), QString::fromLatin1(row.kept));
        }

        // A refused registration is tried once more after releasing; a second
        // refusal is silent and the setting stays stored.
        TSystemSetForm set(settings);
        set.hotKey = &key;
        set.HotKey1->setKeySequence(QKeySequence(QKeyCombination(ctrlAlt, Qt::Key_M)));
        fake->grabs.clear();
        // The results are used one per grab: the first grab is refused, and the second, made with
        // the same flags and key, succeeds.
        fake->results = {false, true};
        QVERIFY(set.BitBtn1Click());
        QCOMPARE(fake->grabs, (QList<QPair<int, int>>{{3, 0x4D}, {3, 0x4D}}));
        QVERIFY(key.isRegistered());
        fake->grabs.clear();
        // Both grabs are refused: the key stays unregistered, and the packed 0xC04D (Ctrl+Alt with
        // key 0x4D) is still stored.
        fake->results = {false, false};
        QVERIFY(set.BitBtn1Click());
        QCOMPARE(fake->grabs.size(), 2);
        QVERIFY(!key.isRegistered());
        QVERIFY(MsgBox::recorded().isEmpty());
        QCOMPARE(stored("HotKeyGetMess"), QString::number(0xC04D));
        // Switched off: released.
        QVERIFY(key.Register(3, 0x4D));
        const int releases = fake->releases;
        set.CBHotKey->setChecked(false);
        QVERIFY(set.BitBtn1Click());
        QCOMPARE(stored("getMessWithKey"), QStringLiteral("0"));
        QVERIFY(!settings.hotKeyOn && !key.isRegistered());
        // Exactly one release.
        QCOMPARE(fake->releases, releases + 1);

        // Typed into the field: a refused combination turns into Ctrl+Alt at once.
        set.CBHotKey->setChecked(true);
        set.show();
        set.HotKey1->setFocus();
        // Ctrl+Shift is a refused pair, so the field itself replaces it with Ctrl+Alt.
        QTest::keyClick(set.HotKey1, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(set.HotKey1->keySequence().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+Q"));
        // Uninstalled, so later GlobalHotKey objects are not built on the fake.
        FakeHotKeyBackend::uninstall();
    }

    void loginFillInFile()
    {
        MessengerSettings settings;
        settings.serverPort = 7855;
        const QString file = m_dir.filePath(QStringLiteral("lnp.tmp"));
        // Writes the fill-in file; a failed QVERIFY here returns from the lambda only.
        auto writeFile = [&file](const QByteArray &text) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        {
            TLoginForm login(settings, nullptr);
            login.handOverPath = file;
            writeFile("onlyone\n");
            // A file with only one line is deleted, and nothing is filled in.
            login.Timer1Timer();
            QVERIFY(!QFile::exists(file));
            QVERIFY(login.EDUserName->text().isEmpty());
        }
        {
            TLoginForm login(settings, nullptr);
            login.handOverPath = file;
            // With a blank second line, the user name is filled in but the dialog is not accepted
            // and its timer keeps running.
            writeFile("alice\n \n");
            login.Timer1->start();
            login.Timer1Timer();
            QCOMPARE(login.EDUserName->text(), QStringLiteral("alice"));
            QVERIFY(login.Timer1->isActive());
            QCOMPARE(login.result(), int(QDialog::Rejected));
        }
        {
            TLoginForm login(settings, nullptr);
            login.handOverPath = file;
            // Both lines are trimmed; once shown, the dialog accepts itself when it reads a
            // complete pair, and the file is left in place.
            writeFile(" bob \r\n pw \r\n");
            login.show();
            QTRY_COMPARE(login.result(), int(QDialog::Accepted));
            QCOMPARE(login.EDUserName->text(), QStringLiteral("bob"));
            QCOMPARE(login.EDPassword->text(), QStringLiteral("pw"));
            QVERIFY(QFile::exists(file));
            // The address of set.ini (written by the settings dialog above) became the current one.
            QCOMPARE(settings.serverAddress, QStringLiteral("127.0.0.3"));
        }
        // Removed, so the next dialog finds no pair to fill in.
        QFile::remove(file);
        {
            // No server port: the settings dialog decides; cancelled, the login dialog comes back.
            settings.serverPort = 0;
            int asked = 0;
            TLoginForm login(settings, [&asked] { return ++asked > 1; });
            login.handOverPath = file;
            login.show();
            login.BTOKClick();
            // An empty user name is refused before the callback is asked.
            QCOMPARE(lastMessage(), QStringLiteral("请输入用户名！"));
            login.EDUserName->setText(QStringLiteral("u"));
            login.EDPassword->setText(QStringLiteral("p"));
            login.BTOKClick();
            QCOMPARE(asked, 1);
            // Cancelled settings leave the login dialog open.
            QVERIFY(login.isVisible());
            login.BTOKClick();
            QCOMPARE(login.result(), int(QDialog::Accepted));
        }
    }

    void pop3Dialog()
    {
        Pop3Account client;
        TPop3ServerForm dialog(QStringLiteral("carol"), client);
        // The checks run in the order host, account, password, with one message per click.
        dialog.BTOKClick();
        QCOMPARE(lastMessage(), QStringLiteral("请输入POP3 邮件服务器地址！"));
        // The spaces around the host are trimmed before it is kept.
        dialog.Edit1->setText(QStringLiteral(" mail.local "));
        dialog.BTOKClick();
        QCOMPARE(lastMessage(), QStringLiteral("请输入POP3 邮件服务器帐号！"));
        dialog.Edit3->setText(QStringLiteral("carol"));
        dialog.BTOKClick();
        QCOMPARE(lastMessage(), QStringLiteral("请输入POP3 邮件服务器密码！"));
        dialog.Edit4->setText(QStringLiteral("s3cret"));
        dialog.Edit2->setValue(1110);
        dialog.BTOKClick();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(client.host, QStringLiteral("mail.local"));
        QCOMPARE(client.port, quint16(1110));
        // The account is stored under the user name given to the dialog, password included.
        const Pop3Account stored = LoadPop3Account(QStringLiteral("carol"));
        QCOMPARE(stored.password, QStringLiteral("s3cret"));
        QCOMPARE(stored.port, quint16(1110));
    }

    void profileChecks()
    {
        MessengerSettings settings;
        settings.password = QStringLiteral("Secret");
        MessengerRoster roster;
        TMessengerSession session(settings, roster);
        // Created without a parent; closing deletes it, which the QPointer shows at the end.
        auto *form = new TChangeNameAndPasswordForm(session);
        QPointer<TChangeNameAndPasswordForm> alive(form);
        form->show();
        verifyShown(form, {"EDName", "EDOldPassword", "EDPassword", "EDConfirmPassword", "BTOK", "BTCancel"});
        // OK stays disabled until something is typed into the name field.
        QVERIFY(!form->BTOK->isEnabled());
        QTest::keyClicks(form->EDName, QStringLiteral("x"));
        QVERIFY(form->BTOK->isEnabled());
        // Each row holds the name, old password, new password, confirmation and expected message;
        // a name of one space counts as empty, the old password is compared case-sensitively, and
        // empty password fields pass the checks.
        const QList<std::array<QString, 5>> cases = {
            {" ", "", "", "", "呢称不能为空！"},
            {"nick", "secret", "a", "a", "原密码输入错误！"},
            {"nick", "Secret", "", "a", "密码不能为空！"},
            {"nick", "Secret", "a", "A", "两次输入的密码不一致！"},
            // Nothing to send on: the connection is closed.
            {"nick", "", "", "", "更改呢称/密码失败！"},
        };
        for (const auto &c : cases) {
            form->EDName->setText(c[0]);
            form->EDOldPassword->setText(c[1]);
            form->EDPassword->setText(c[2]);
            form->EDConfirmPassword->setText(c[3]);
            form->BTOKClick();
            QCOMPARE(lastMessage(), c[4]);
        }
        // After the failed change the button reads 更新, and both buttons are enabled again.
        QCOMPARE(form->BTOK->text(), QStringLiteral("更新"));
        QVERIFY(form->BTOK->isEnabled() && form->BTCancel->isEnabled());
        // None of the failed attempts changes the stored password.
        QCOMPARE(settings.password, QStringLiteral("Secret"));
        form->close();
        QTRY_VERIFY(!alive);
    }

    void windowReachesTheDialogs()
    {
        TQuillcastX window;
        window.show();
        bool seen = false;
        // The settings dialog changes the main window's own hot key.
        onNextDialog<TSystemSetForm>([&window](TSystemSetForm *d) { QVERIFY(d->isVisible() && d->hotKey == window.hotKey); }, &seen);
        // Actions are looked up by object name; trigger opens the dialog modally, and the timer
        // checks and rejects it.
        window.item(QStringLiteral("MConnectSet"))->trigger();
        QVERIFY(seen);
        seen = false;
        onNextDialog<TAboutForm>([](TAboutForm *) {}, &seen);
        window.item(QStringLiteral("N16"))->trigger();
        QVERIFY(seen);
        seen = false;
        // With a user name set, clicking the mail label opens the POP3 dialog for that user.
        window.settings.userName = QStringLiteral("dave");
        onNextDialog<TPop3ServerForm>([](TPop3ServerForm *d) { QVERIFY(d->Edit1->isVisible()); }, &seen);
        window.LabelMailClick();
        QVERIFY(seen);
        // None of the three paths showed a message box.
        QVERIFY(MsgBox::recorded().isEmpty());
    }

    void windowCountsMail()
    {
        DovecotServer server;
        // If the server did not start, its error becomes the failure text.
        QVERIFY2(server.started, qPrintable(server.error));
        server.addUser(QStringLiteral("erin"), QStringLiteral("pw"));
        // Two messages are waiting before the window starts counting.
        server.deliver(QStringLiteral("erin"), 2);
        // The stored account points the window at the test server's port.
        StorePop3Account(QStringLiteral("erin"), {QStringLiteral("127.0.0.1"), server.port, QStringLiteral("erin"), QStringLiteral("pw")});
        TQuillcastX window;
        window.show();
        window.settings.userName = QStringLiteral("erin");
        // A short poll interval keeps the QTRY waits within their time limit.
        window.mailPollMs = 150;
        window.StartMailCounter();
        QVERIFY(window.LblMailCount->isEnabled());
        QTRY_COMPARE(window.LblMailCount->text(), QStringLiteral("2"));
        // The count sits under the own state, after the mail picture.
        QVERIFY(window.ImgEmail->isVisible() && !window.ImgEmail->pixmap().isNull());
        const QPoint state = window.LabelState->mapTo(&window, QPoint(0, 0));
        const QPoint count = window.LblMailCount->mapTo(&window, QPoint(0, 0));
        const QPoint picture = window.ImgEmail->mapTo(&window, QPoint(0, 0));
        // The count's top edge is at or below the bottom of the state label.
        QVERIFY(count.y() >= state.y() + window.LabelState->height());
        QVERIFY(picture.x() < count.x() && std::abs(picture.y() - count.y()) < window.LblMailCount->height());
        // A click on the picture opens the mailbox's settings.
        bool seen = false;
        onNextDialog<TPop3ServerForm>([](TPop3ServerForm *d) { QVERIFY(d->isVisible()); }, &seen);
        QTest::mouseClick(window.ImgEmail, Qt::LeftButton);
        QVERIFY(seen);
        window.LabelState->setText(QStringLiteral("erin（联机）"));
        // The state is set to the online text before three more messages arrive; the popup then
        // reports the 3 just delivered.
        server.deliver(QStringLiteral("erin"), 3);
        QTRY_VERIFY(!TMsgForm::openPopups().isEmpty());
        QCOMPARE(TMsgForm::openPopups().first()->LabelMessage->text(), QStringLiteral("您收到 3 封新邮件"));
        QCOMPARE(TMsgForm::openPopups().first()->LabelTitle->text(), QStringLiteral("系统信息"));
        window.StopMailCounter();
        // After StopMailCounter, popPoll is no longer running.
        QVERIFY(!window.popPoll->isRunning());
    }
};

QTEST_MAIN(TestMessengerDialogs)
#include "tst_messengerdialogs.moc"
