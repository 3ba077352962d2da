// The network settings window: what it shows of the stored choices, its
// checks and what OK saves (server, proxy, batch size), the server list
// fetched from the gateway peer, the proxy test against microsocks, the speed
// test's choice; and the update server window.
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "gateway/gateway.h"
#include "gatewayfixture.h"
#include "gatewaypeer.h"
#include "gateway/httpgateway.h"
#include "inifile.h"
#include "localservers.h"
#include "messagebox.h"
#include "gateway/networksettings.h"
#include "shell/networkwindow.h"
#include "programfolder.h"
#include "readback.h"
#include "data/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
// The account every slot runs with, set by init and given to the gateway peers. The password holds
// a non-ASCII character, and okSavesServerChoice checks that its bytes never appear in what the
// peer receives.
const QString Serial = QStringLiteral("880001");
const QString Password = QStringLiteral("pw-秘-1");

// Counts every row of tParamSet. proxyTest compares the count before and after a test, to show
// that testing a proxy stores nothing, whichever rows that would be.
int paramRowCount()
{
    return QueryInteger("select count(*) from tParamSet");
}
} // namespace

// Each slot builds its own ProgramFolder, so stored rows, ini files and recorded messages start
// empty. QtTest runs init before every slot, so each slot starts with the unbound gateway and the
// fixed account.
class TestNetworkWindow : public QObject {
    Q_OBJECT

private slots:
    void init();

    void serverListInNumberOrder();
    void windowShowsStoredChoices();
    void portEditsTakePortNumbersOnly();
    void okValidatesProxy_data();
    void okValidatesProxy();
    void okSavesServerChoice();
    void okSavesBatchSize_data();
    void okSavesBatchSize();
    void getServer();
    void proxyTest_data();
    void proxyTest();
    void speedTestChoiceClosesWindow();

    void updateServer_data();
    void updateServer();
    void helpPicture();
};

void TestNetworkWindow::init()
{
    // Binding happens before each slot's ProgramFolder exists, so only the account and the unbound
    // state carry into the slot.
    UseUnboundGateway(Serial, Password);
}

void TestNetworkWindow::serverListInNumberOrder()
{
    ProgramFolder folder;
    // Eleven servers named and numbered s1 to s11. With ten or more, s10 and s11 would sort before
    // s2 by text, so matching piece order shows the list is read back in number order.
    QStringList pieces;
    for (int n = 1; n <= 11; ++n)
        pieces << QString("s%1,127.0.0.1,%1").arg(n);
    // The text is the gateway's success reply, ending in <EOF>, so StoreServerList parses it as it
    // would a live answer.
    QVERIFY(StoreServerList("#GETSERVER#SUC#" + pieces.join(';') + "<EOF>"));
    const QList<OtherServer> servers = ReadOtherServers();
    QCOMPARE(servers.size(), 11);
    for (int i = 0; i < servers.size(); ++i)
        QCOMPARE(servers.at(i).value, pieces.at(i));

    // The window lists them in that order too, and entry 4 + n - 1 is OtherServer<n>.
    Tf_network w;
    w.FormShow();
    QCOMPARE(w.ComboBoxServer->count(), 15);
    QCOMPARE(w.ComboBoxServer->itemText(13), QString("s10"));
    w.ComboBoxServer->setCurrentIndex(13);
    w.ButtonOKClick();
    QCOMPARE(paramRows("port2"), QStringList{"10|network3"});
}

void TestNetworkWindow::windowShowsStoredChoices()
{
    ProgramFolder folder;
    // The short company name from OEM.ini builds the names of the built-in entries and replaces
    // the star in starred server names.
    folder.write("OEM.ini", "[Tilte]\r\nShortCompany=Acme\r\n");
    // A stored port of 12000, three listed servers (the second with an empty value) and a SOCKS 5
    // proxy with user and password. No http port row is stored.
    AddParamRows({"port|12000|network", "OtherServer1|甲*,127.0.0.1,1|network2", "OtherServer2||network2",
             "OtherServer3|乙,127.0.0.1,3|network2", "networkset|proxy|proxy", "proxy|127.0.0.1|server",
             "proxy|1080|serverport", "proxy|u1|username", "proxy|p1|userpsd", "proxy|SOCKS 5|SockType"});
    Tf_network w;
    w.FormShow();
    w.FormActivate();
    QCOMPARE(w.windowTitle(), QString("网络设置"));
    QStringList entries;
    for (int i = 0; i < w.ComboBoxServer->count(); ++i)
        entries << w.ComboBoxServer->itemText(i);
    // Every listed row by name, also the empty row of a list that ended in ";".
    QCOMPARE(entries, (QStringList{"Acme服务器1", "Acme服务器2", "Acme服务器3(HTTP)", "Acme服务器4", "甲Acme", "", "乙"}));
    // The port row of 12000 selects index 3, the fourth built-in entry, and ShownServer keeps its
    // text.
    QCOMPARE(w.ComboBoxServer->currentIndex(), 3);
    QCOMPARE(w.ShownServer, QString("Acme服务器4"));
    QVERIFY(w.CheckBoxProxy->isChecked());
    // No httpport row was stored, so the edit shows 8090.
    QCOMPARE(w.EditHttpPort->text(), QString("8090"));
    QCOMPARE(w.EditSockPort->text(), QString("1080"));
    QCOMPARE(w.ComboBoxType->currentText(), QString("SOCKS 5"));
    QVERIFY(w.EditUser->isEnabled() && w.EditPassword->isEnabled() && w.ButtonTest->isEnabled());
    QCOMPARE(w.EditPassword->echoMode(), QLineEdit::Password);
    QVERIFY(w.EditDomain->isHidden());

    // port2 selects its listed server; SOCKS 4 and the box cleared disable the fields.
    AddParamRows({"port2|3|network3"});
    // FormShow reads the stored rows again. The new port2 row picks listed server 3, which is
    // shown instead of the entry chosen by the port row.
    w.FormShow();
    QCOMPARE(w.ComboBoxServer->currentText(), QString("乙"));
    // Index 0 is SOCKS 4. It disables user and password but leaves the server edit enabled.
    w.ComboBoxType->setCurrentIndex(0);
    QVERIFY(!w.EditUser->isEnabled() && !w.EditPassword->isEnabled() && w.EditServer->isEnabled());
    // Clearing the proxy box disables every proxy field and the test button.
    w.CheckBoxProxy->click();
    QVERIFY(!w.CheckBoxProxy->isChecked());
    QVERIFY(!w.EditServer->isEnabled() && !w.ButtonTest->isEnabled() && !w.EditHttpPort->isEnabled());
}

void TestNetworkWindow::portEditsTakePortNumbersOnly()
{
    ProgramFolder folder;
    Tf_network w;
    // Only digits are kept: "1a-2 3." becomes "123", Backspace leaves "12", and "9" makes "129".
    for (QLineEdit *edit : {w.EditHttpPort, w.EditSockPort}) {
        edit->setEnabled(true);
        edit->clear();
        QTest::keyClicks(edit, "1a-2 3.");
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "9");
        QCOMPARE(edit->text(), QString("129"));
    }
    // The server edit takes dots, unlike the port edits.
    w.EditServer->setEnabled(true);
    QTest::keyClicks(w.EditServer, "127.0.0.1");
    QCOMPARE(w.EditServer->text(), QString("127.0.0.1"));

    // A port past 65535 is refused as it is typed or pasted, with a message.
    const QList<std::pair<QLineEdit *, QString>> ports{{w.EditSockPort, "代理服务器端口必须在1到65535之间！"},
                                                       {w.EditHttpPort, "代理服务器的Http端口必须在1到65535之间！"}};
    // Typing "10801081" keeps "10801". Each of the next three digits would pass 65535 (108010,
    // 108018, 108011), so each is refused with its own message, three in all.
    for (const auto &[edit, message] : ports) {
        edit->clear();
        MsgBox::clearRecorded();
        QTest::keyClicks(edit, "10801081");
        QCOMPARE(edit->text(), QString("10801"));
        QCOMPARE(folder.takeMessages(), QStringList(3, message));
        edit->clear();
        // A pasted 65536 is refused whole, so the edit stays empty and shows one message.
        QApplication::clipboard()->setText("65536");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), QString());
        QCOMPARE(folder.takeMessages(), QStringList{message});
        // 65535, the top of the range, is taken without a message.
        QTest::keyClicks(edit, "65535");
        QCOMPARE(edit->text(), QString("65535"));
        QVERIFY(folder.takeMessages().isEmpty());
    }
    // One stored before (or set by other means): "测试连接" refuses it before connecting.
    w.EditSockPort->setText("10801081");
    // The range check runs before any connection is tried, so a port set directly on the edit is
    // still caught.
    w.ButtonTestClick();
    QCOMPARE(folder.takeMessages(), QStringList{"代理服务器端口必须在1到65535之间！"});
}

// The rows follow the order of the checks: address, socks port, http port, their ranges, equal
// ports, then a user for SOCKS 5. Each row names the one message OK must show.
void TestNetworkWindow::okValidatesProxy_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("sockPort");
    QTest::addColumn<QString>("httpPort");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    QTest::newRow("all empty") << "" << "" << "" << "SOCKS 5" << "" << "" << "代理服务器地址不能为空！";
    QTest::newRow("no sock port") << "127.0.0.1" << "" << "" << "SOCKS 5" << "" << "" << "代理服务器端口不能为空！";
    QTest::newRow("no http port") << "127.0.0.1" << "1080" << "" << "SOCKS 5" << "" << ""
                                  << "代理服务器的Http端口不能为空！";
    QTest::newRow("sock port past 65535") << "127.0.0.1" << "10801081" << "8080" << "SOCKS 4" << "" << ""
                                          << "代理服务器端口必须在1到65535之间！";
    QTest::newRow("sock port 0") << "127.0.0.1" << "0" << "8080" << "SOCKS 4" << "" << ""
                                 << "代理服务器端口必须在1到65535之间！";
    QTest::newRow("http port 65536") << "127.0.0.1" << "1080" << "65536" << "SOCKS 4" << "" << ""
                                     << "代理服务器的Http端口必须在1到65535之间！";
    QTest::newRow("same ports") << "127.0.0.1" << "1080" << "1080" << "SOCKS 5" << "" << "" << "端口号不能相同！";
    // A user of spaces counts as empty, so it is trimmed before the check.
    QTest::newRow("SOCKS 5 blank user") << "127.0.0.1" << "1080" << "8080" << "SOCKS 5" << "  " << "p"
                                        << "用户名不能为空！";
    QTest::newRow("SOCKS 4 without user") << " 127.0.0.1 " << "1080" << "8080" << "SOCKS 4" << "" << ""
                                          << "保存设置成功！";
    // A user with an inner space and a password with a quote are stored exactly as typed. The
    // quote must survive the SQL.
    QTest::newRow("SOCKS 5 with user") << "127.0.0.1" << "1080" << "8080" << "SOCKS 5" << "u 1" << "p'1"
                                       << "保存设置成功！";
}

void TestNetworkWindow::okValidatesProxy()
{
    QFETCH(QString, server);
    QFETCH(QString, sockPort);
    QFETCH(QString, httpPort);
    QFETCH(QString, type);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);

    ProgramFolder folder;
    UseGatewayHostNames();
    // An old proxy server row, so the failing rows can show it left unchanged.
    AddParamRows({"proxy|old|server"});
    Tf_network w;
    w.FormShow();
    w.FormActivate();
    // No networkset row is stored, so the box starts cleared and this click turns the proxy on.
    w.CheckBoxProxy->click();
    w.EditServer->setText(server);
    w.EditSockPort->setText(sockPort);
    w.EditHttpPort->setText(httpPort);
    w.ComboBoxType->setCurrentText(type);
    w.EditUser->setText(user);
    w.EditPassword->setText(password);
    // A batch size of 30 is chosen so the failing rows can show that BatchSize and Update.ini stay
    // untouched.
    w.ComboBoxSize->setCurrentText("30");
    const int batchBefore = BatchSize;
    w.ButtonOKClick();

    const QList<MsgBox::Shown> shown = MsgBox::recorded();
    // One message box appears, failing or not, always with the same caption.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, message);
    QCOMPARE(shown.first().caption, QString("提示"));

    if (message != QString("保存设置成功！")) {
        // Nothing is saved: neither the proxy nor the server and the batch size.
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(paramRows("networkset").isEmpty());
        QCOMPARE(paramRows("proxy"), QStringList{"old|server"});
        QVERIFY(paramRows("port").isEmpty());
        QCOMPARE(BatchSize, batchBefore);
        QVERIFY(ReadIniValue("Size", "Set", UpdateIniPath()).isEmpty());
        return;
    }
    // On success the port row gets 11000, the entry chosen by default, and the chosen batch size
    // takes effect.
    QCOMPARE(paramRows("port"), QStringList{"11000|network"});
    QCOMPARE(BatchSize, 30);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(paramRows("networkset"), QStringList{"proxy|proxy"});
    // Rows are expected in this order: server, serverport, httpport, username and userpsd only
    // when not empty, then SockType.
    QStringList expected{"127.0.0.1|server", "1080|serverport", "8080|httpport"};
    if (!user.isEmpty())
        expected << user + "|username";
    if (!password.isEmpty())
        expected << password + "|userpsd";
    expected << type + "|SockType";
    QCOMPARE(paramRows("proxy"), expected);
    // The binding after the save took the new proxy.
    QVERIFY(UseProxy);
    QCOMPARE(ProxyHost, QString("127.0.0.1"));
    // Authentication is on only for SOCKS 5.
    QCOMPARE(Socks5Auth, type == QLatin1String("SOCKS 5"));
}

void TestNetworkWindow::okSavesServerChoice()
{
    ProgramFolder folder;
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    peer.setAccount(Serial, Password, 100);
    UseLoopbackGatewayHosts();
    const QString peerPort = QString::number(peer.port());
    // networkset starts with the proxy on, so the click in the first block turns it off. Listed
    // server 1 is starred and points at the peer.
    AddParamRows({"networkset|proxy|proxy", "OtherServer1|测试*,127.0.0.1," + peerPort + "|network2",
             "OtherServer2|乙,127.0.0.1,9|network2"});

    // A listed server: port2 written, the port row untouched, the proxy row
    // deleted, and the gateway told once about the changed server.
    {
        Tf_network w;
        w.FormShow();
        w.FormActivate();
        // Index 4 is the first listed server, after the four built-ins, with its star replaced by
        // the company name.
        QCOMPARE(w.ComboBoxServer->itemText(4), QString("测试Morvik"));
        w.ComboBoxServer->setCurrentIndex(4);
        w.CheckBoxProxy->click();
        w.ButtonOKClick();
        QCOMPARE(folder.takeMessages(), QStringList{"保存设置成功！"});
        QCOMPARE(paramRows("port2"), QStringList{"1|network3"});
        QVERIFY(paramRows("port").isEmpty());
        QVERIFY(paramRows("networkset").isEmpty());
        // The saved choice is bound at once, so ServerHost and ServerPort now name the peer.
        QCOMPARE(ServerHost + ":" + ServerPort, "127.0.0.1:" + peerPort);
        QVERIFY(!UseProxy);
        // The changed server is announced once with UDPBAL, sending only the serial and never the
        // password.
        QCOMPARE(peer.words(), QStringList{"UDPBAL"});
        QCOMPARE(peer.transcript().first().fields, QStringList{Serial});
        QVERIFY(!peer.transcript().first().raw.contains(Password.toUtf8()));
    }

    // The same server again: nothing announced.
    peer.clearTranscript();
    {
        Tf_network w;
        w.FormShow();
        w.FormActivate();
        // The stored port2 of 1 selects index 4 again.
        QCOMPARE(w.ComboBoxServer->currentIndex(), 4);
        w.ButtonOKClick();
        QCOMPARE(folder.takeMessages(), QStringList{"保存设置成功！"});
        QVERIFY(peer.words().isEmpty());
    }

    // A built-in server: port2 gone, the port row inserted and later updated in place.
    {
        Tf_network w;
        w.FormShow();
        // Index 2 is the built-in HTTP entry. Saving it stores "HTTP" in the port row, turns on
        // HttpMode and initialises HttpGateway.
        w.ComboBoxServer->setCurrentIndex(2);
        w.ButtonOKClick();
        QCOMPARE(folder.takeMessages(), QStringList{"保存设置成功！"}); // HTTP mode sends no notice
        QVERIFY(paramRows("port2").isEmpty());
        QCOMPARE(paramRows("port"), QStringList{"HTTP|network"});
        QVERIFY(HttpMode);
        QVERIFY(HttpGateway::IsInitialised());
        QCOMPARE(ServerPort, QString("11000"));
    }
    // The port row's id is kept, so the next block can show the row is updated rather than deleted
    // and inserted again.
    const int portId = QueryInteger("select id from tParamSet where name='port'");
    {
        Tf_network w;
        w.FormShow();
        QCOMPARE(w.ComboBoxServer->currentIndex(), 2);
        // Index 3 stores 12000 and leaves HTTP mode. Only the last message is checked, because
        // others may come before it.
        w.ComboBoxServer->setCurrentIndex(3);
        w.ButtonOKClick();
        QCOMPARE(folder.takeMessages().last(), QString("保存设置成功！"));
        QCOMPARE(paramRows("port"), QStringList{"12000|network"});
        QCOMPARE(QueryInteger("select id from tParamSet where name='port'"), portId);
        QVERIFY(!HttpMode);
        QVERIFY(!HttpGateway::IsInitialised());
        QCOMPARE(ServerHost + ":" + ServerPort, QString("127.0.0.1:11000"));
    }

    // No server chosen: port2 deleted, nothing more saved.
    AddParamRows({"port2|2|network3"});
    {
        Tf_network w;
        w.FormShow();
        // -1 clears the choice, so OK is refused and the window is rejected.
        w.ComboBoxServer->setCurrentIndex(-1);
        w.ButtonOKClick();
        QCOMPARE(folder.takeMessages(), QStringList{"请选择服务器！"});
        QVERIFY(paramRows("port2").isEmpty());
        QCOMPARE(paramRows("port"), QStringList{"12000|network"});
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }
}

void TestNetworkWindow::okSavesBatchSize_data()
{
    // A null QString means the key is absent, while "" means it is present but empty. The shown
    // and written columns use the same rule.
    QTest::addColumn<QString>("stored");   // Update.ini [Set] Size; null = no such key
    QTest::addColumn<QString>("shown");    // the choice shown
    QTest::addColumn<int>("shownSize");    // BatchSize after showing
    QTest::addColumn<QString>("choice");   // the choice saved
    QTest::addColumn<QString>("written");  // null = no such key, nor a line of it
    QTest::addColumn<int>("savedSize");

    // With no key, the default label is shown and BatchSize is DefaultBatchSize. Choosing 10
    // writes the key, while keeping the default writes none.
    QTest::newRow("default to 10") << QString() << "默认" << 55 << "10" << "10" << 10;
    QTest::newRow("default kept") << QString() << "默认" << 55 << "默认" << QString() << 55;
    QTest::newRow("empty to default") << "" << "默认" << 55 << "默认" << QString() << 55;
    QTest::newRow("30 to default") << "30" << "30" << 30 << "默认" << QString() << 55;
    QTest::newRow("other value kept") << "50" << "50" << 50 << "50" << "50" << 50;
    // 900 is above MaxBatchSize, so it is bounded when shown and the bounded value is written back
    // on OK.
    QTest::newRow("too large bounded") << "900" << QString::number(MaxBatchSize) << MaxBatchSize
                                       << QString::number(MaxBatchSize) << QString::number(MaxBatchSize)
                                       << MaxBatchSize;
    QTest::newRow("not a number") << "abc" << "默认" << 55 << "默认" << QString() << 55;
}

void TestNetworkWindow::okSavesBatchSize()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(int, shownSize);
    QFETCH(QString, choice);
    QFETCH(QString, written);
    QFETCH(int, savedSize);

    ProgramFolder folder;
    UseGatewayHostNames();
    // 55 differs from every other value in the rows, so the default can be told apart from a
    // stored choice.
    DefaultBatchSize = 55;
    // The updater's keys beside it stay as they are.
    WriteIniValue("IsUpdateSuccess", "Set", "1", UpdateIniPath());
    if (!stored.isNull())
        WriteIniValue("Size", "Set", stored, UpdateIniPath());
    Tf_network w;
    w.FormShow();
    QCOMPARE(w.ComboBoxSize->currentText(), shown);
    QCOMPARE(BatchSize, shownSize);
    w.ComboBoxSize->setCurrentText(choice);
    w.ButtonOKClick();
    QCOMPARE(folder.takeMessages(), QStringList{"保存设置成功！"});
    QCOMPARE(ReadIniValue("Size", "Set", UpdateIniPath()), written);
    // ValueExists tells an absent key from an empty one. When nothing should be written, the whole
    // file is checked for any Size line.
    QCOMPARE(IniFile(UpdateIniPath()).ValueExists("Set", "Size"), !written.isNull());
    if (written.isNull())
        QVERIFY(!folder.read("Update.ini").contains("Size"));
    QCOMPARE(ReadIniValue("IsUpdateSuccess", "Set", UpdateIniPath()), QString("1"));
    QCOMPARE(BatchSize, savedSize);
}

void TestNetworkWindow::getServer()
{
    ProgramFolder folder;
    GatewayPeer peer;
    QVERIFY(peer.start(0));
    peer.setAccount(Serial, Password, 100);
    // The gateway is pointed at the peer, where the fetch is sent.
    ServerHost = "127.0.0.1";
    ServerPort = QString::number(peer.port());
    // A server stored before the fetch, which the fetched list replaces.
    AddParamRows({"OtherServer1|旧,127.0.0.1,1|network2"});

    Tf_network w;
    w.FormShow();
    // Index 1 is chosen before the fetch, to show the reload keeps it chosen.
    w.ComboBoxServer->setCurrentIndex(1);
    peer.setServerList({"甲*,127.0.0.1,1", "乙,127.0.0.1,2"});
    w.ButtonGetServerClick();
    QCOMPARE(folder.takeMessages(), QStringList{"获取服务器成功"});
    // The values are number=value pairs. Only the two fetched servers remain.
    QCOMPARE(otherServerValues(), (QStringList{"1=甲*,127.0.0.1,1", "2=乙,127.0.0.1,2"}));
    // Four built-ins and two fetched servers make six entries.
    QCOMPARE(w.ComboBoxServer->count(), 6);
    QCOMPARE(w.ComboBoxServer->itemText(4), QString("甲Morvik"));
    QCOMPARE(w.ComboBoxServer->currentIndex(), 1); // the entry chosen before stays chosen
    QCOMPARE(peer.words(), QStringList{"GETSERVER"}); // without login
    QCOMPARE(peer.transcript().first().fields, QStringList{Serial});

    // A WordErr reply shows the failure message and keeps the stored list.
    peer.setFault("GETSERVER", GatewayPeer::Fault::WordErr);
    w.ButtonGetServerClick();
    QCOMPARE(folder.takeMessages(), QStringList{"获取服务器失败"});
    QCOMPARE(otherServerValues().size(), 2);

    // An Err reply shows no message at all and still keeps the list.
    peer.setFault("GETSERVER", GatewayPeer::Fault::Err);
    w.ButtonGetServerClick();
    QVERIFY(folder.takeMessages().isEmpty());
    QCOMPARE(otherServerValues().size(), 2);
}

void TestNetworkWindow::proxyTest_data()
{
    QTest::addColumn<QString>("proxyUser");  // the proxy's account; empty = no authentication
    QTest::addColumn<QString>("proxyPassword");
    QTest::addColumn<QString>("proxy");      // "socks5": a proxy; "none": nothing listens; "silent": a
                                             // server that takes the connection and never answers
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // Each row pairs what the proxy demands with what is typed: the type, user and password.
    QTest::newRow("no auth, SOCKS 4") << "" << "" << "socks5" << "SOCKS 4" << "" << "" << "连接代理服务器成功";
    // A user of " u1 " and a password of "p1 " connect to a proxy that demands u1 and p1, so both
    // are trimmed before use.
    QTest::newRow("auth, right") << "u1" << "p1" << "socks5" << "SOCKS 5" << " u1 " << "p1 " << "连接代理服务器成功";
    QTest::newRow("auth, wrong password") << "u1" << "p1" << "socks5" << "SOCKS 5" << "u1" << "p2" << "权限验证失败";
    // The proxy demands a login, and SOCKS 4 sends none, so authentication fails.
    QTest::newRow("auth needed, SOCKS 4") << "u1" << "p1" << "socks5" << "SOCKS 4" << "" << "" << "权限验证失败";
    // SOCKS 5 with a user fails against a proxy that asks for none.
    QTest::newRow("no auth, SOCKS 5") << "" << "" << "socks5" << "SOCKS 5" << "u1" << "p1" << "权限验证失败";
    QTest::newRow("no proxy listening") << "" << "" << "none" << "SOCKS 4" << "" << ""
                                        << "连接socket5失败,错误号：10061";
    QTest::newRow("proxy never answers") << "" << "" << "silent" << "SOCKS 4" << "" << "" << "连接超时";
    QTest::newRow("proxy never answers, SOCKS 5") << "" << "" << "silent" << "SOCKS 5" << "u1" << "p1" << "连接超时";
    // SOCKS 5 with no user is refused before any connection, like OK's check.
    QTest::newRow("SOCKS 5 without user") << "" << "" << "socks5" << "SOCKS 5" << "" << "" << "用户名不能为空！";
}

void TestNetworkWindow::proxyTest()
{
    QFETCH(QString, proxyUser);
    QFETCH(QString, proxyPassword);
    QFETCH(QString, proxy);
    QFETCH(QString, type);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);

    ProgramFolder folder;
    std::unique_ptr<Socks5Proxy> socks;
    // The system takes its connections; nobody reads or answers them.
    QTcpServer silent;
    // By default the port is a free one that nothing listens on, which is the "none" case.
    quint16 port = FreeLoopbackPort();
    if (proxy == "socks5") {
        // The proxy is started with the account it demands. The test fails when it could not
        // start.
        socks = std::make_unique<Socks5Proxy>(proxyUser, proxyPassword);
        QVERIFY2(socks->started, "microsocks is not installed");
        port = socks->port;
    } else if (proxy == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        port = silent.serverPort();
        // The silent server never answers, so the reply timeout is set short enough for the wait
        // to end.
        ReplyTimeout = 1; // the silence is waited out
    }
    const int rowsBefore = paramRowCount();

    Tf_network w;
    w.FormShow();
    w.FormActivate();
    w.CheckBoxProxy->click();
    w.EditServer->setText("127.0.0.1");
    w.EditSockPort->setText(QString::number(port));
    w.ComboBoxType->setCurrentText(type);
    w.EditUser->setText(user);
    w.EditPassword->setText(password);
    w.ButtonTestClick();
    QCOMPARE(folder.takeMessages(), QStringList{message});
    // Testing saves no row and leaves the proxy off.
    QCOMPARE(paramRowCount(), rowsBefore);
    QVERIFY(!UseProxy);
}

void TestNetworkWindow::speedTestChoiceClosesWindow()
{
    ProgramFolder folder;
    for (const bool chosen : {false, true}) {
        // runSpeedTest is replaced by a counter, and the result is preset to -1. The window is
        // rejected only when a server was chosen; otherwise the result stays -1.
        Tf_network w;
        int runs = 0;
        w.runSpeedTest = [&] {
            ++runs;
            return chosen;
        };
        w.setResult(-1);
        w.ButtonSpeedClick();
        QCOMPARE(runs, 1);
        QCOMPARE(w.result(), chosen ? int(QDialog::Rejected) : -1);
    }
}

void TestNetworkWindow::updateServer_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("initiallySecond");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("written");

    // Choosing the second server adds port 8070 after a host ending in .net, and choosing the
    // first removes it. A .net inside a label or the path does not count, and a host without .net
    // is written as it stands.
    QTest::newRow("to 2") << "http://up.example.net/upd/" << false << true << "http://up.example.net:8070/upd/";
    QTest::newRow("back to 1") << "http://up.example.net:8070/upd/" << true << false << "http://up.example.net/upd/";
    QTest::newRow("host alone") << "up.example.net" << false << true << "up.example.net:8070";
    QTest::newRow("already 2") << "http://up.example.net:8070/" << true << true << "http://up.example.net:8070/";
    QTest::newRow(".net inside a label and the path") << "http://up.netsoft.net/a.net/" << false << true
                                                      << "http://up.netsoft.net:8070/a.net/";
    QTest::newRow("no .net host") << "http://up.example.com/a.net" << false << true << "http://up.example.com/a.net";
    QTest::newRow("1 stays 1") << "http://up.example.net/" << false << false << "http://up.example.net/";
}

void TestNetworkWindow::updateServer()
{
    QFETCH(QString, address);
    QFETCH(bool, initiallySecond);
    QFETCH(bool, second);
    QFETCH(QString, written);

    ProgramFolder folder;
    // The address is stored under key 服务器 in section update of Update.ini. The window reads it
    // back when it is built.
    WriteIniValue("服务器", "update", address, UpdateIniPath());
    TFormUpdateServer w;
    QCOMPARE(w.windowTitle(), QString("升级服务器设置"));
    // The second radio button starts checked when the stored address already has port 8070.
    QCOMPARE(w.RadioButton2->isChecked(), initiallySecond);
    QCOMPARE(w.RadioButton1->isChecked(), !initiallySecond);
    (second ? w.RadioButton2 : w.RadioButton1)->setChecked(true);
    w.ButtonOKClick();
    QCOMPARE(folder.takeMessages(), QStringList{"设置成功"});
    QCOMPARE(ReadIniValue("服务器", "update", UpdateIniPath()), written);
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestNetworkWindow::helpPicture()
{
    ProgramFolder folder;
    const QImage picture = ProxyHelpPicture();
    // The help picture is 768 by 548.
    QCOMPARE(picture.size(), QSize(768, 548));
    Tf_network w;
    int shown = 0;
    // showHelp is replaced by a counter, so one click on the label must call it exactly once.
    w.showHelp = [&] { ++shown; };
    w.LabelHelpClick();
    QCOMPARE(shown, 1);
}


QTEST_MAIN(TestNetworkWindow)
#include "tst_networkwindow.moc"
