// The provider's pages in the restricted browser, against a local stand-in
// of the provider's site (tests/peers/providersite.py on a free loopback
// port): the management panel, the net disk window, the home page toggle, a
// page that logs in opened through the desktop's browser, the notice page
// and its cache.
#include "testpaths.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "localservers.h"
#include "shell/mainwindow.h"
#include "shell/netdiskwindow.h"
#include "shell/networkpanel.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "gateway/noticepage.h"
#include "gateway/providerpages.h"
#include "widgets/restrictedbrowser.h"
#include "data/settings.h"
#include "webprocess.h"

#include <QAction>
#include <QPointer>
#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The provider's stand-in, which names its port once it listens.
class ProviderSite : public PythonServer {
public:
    ProviderSite() : PythonServer({QStringLiteral(PV_SOURCE_DIR "/tests/peers/providersite.py"), QStringLiteral("0")}) {}
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QUrl url(const QString &path) const { return QUrl(address() + path); }
};

// The shown page's body, once it has one.
QString body(TRestrictedWebBrowser *browser)
{
    QString html;
    bool done = false;
    browser->bodyHtml([&](const QString &h) {
        html = h;
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < WaitLimitMs)
        QTest::qWait(20);
    return html;
}

bool bodyContains(TRestrictedWebBrowser *browser, const QString &text)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WaitLimitMs) {
        if (body(browser).contains(text))
            return true;
        QTest::qWait(100);
    }
    qWarning() << "page" << browser->url() << "body" << body(browser) << "note" << browser->note();
    return false;
}

} // namespace

class TestWebPages : public QObject {
    Q_OBJECT

private slots:
    void pageAddresses_data();
    void pageAddresses();
    void restrictedBrowser();
    void providerPagesInTheMainWindow();
    void noticeCache();
    void noticeInItsCharset_data();
    void noticeInItsCharset();
    void noticeKeptAsTheUpdaterKeepsIt_data();
    void noticeKeptAsTheUpdaterKeepsIt();
    void noticePaneUnderTheTree();
};

void TestWebPages::pageAddresses_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("withMobile");
    QTest::addColumn<QString>("expected");
    const QString abc = "900150983CD24FB0D6963F7D28E17F72"; // MD5 of "abc", upper case
    QTest::newRow("management") << "http://127.0.0.1:8080/" << "SN1" << "list" << false
                                << "http://127.0.0.1:8080/login.aspx?sn=SN1&flag=list&pwd=" + abc;
    QTest::newRow("net disk") << "http://127.0.0.1:8080" << "SN1" << "hard" << true
                              << "http://127.0.0.1:8080/login.aspx?sn=SN1&flag=hard&pwd=" + abc + "&mobile=";
    QTest::newRow("serial encoded") << "http://127.0.0.1:8080" << "a&b c" << "list" << false
                                    << "http://127.0.0.1:8080/login.aspx?sn=a%26b%20c&flag=list&pwd=" + abc;
    QTest::newRow("no site") << "" << "SN1" << "list" << false << "";
}

void TestWebPages::pageAddresses()
{
    QFETCH(QString, site);
    QFETCH(QString, serial);
    QFETCH(QString, flag);
    QFETCH(bool, withMobile);
    QFETCH(QString, expected);
    ProgramFolder folder;
    if (!site.isEmpty())
        QVERIFY(SetParam("ProviderSite", site, "network"));
    const QUrl url = withMobile ? ProviderPages::LoginPageWithMobile(serial, "abc", flag, QString())
                                : ProviderPages::LoginPage(serial, "abc", flag);
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    QCOMPARE(ProviderPages::AllowedHosts(), site.isEmpty() ? QStringList() : QStringList{"127.0.0.1"});
}

void TestWebPages::restrictedBrowser()
{
    ProviderSite site;
    QVERIFY2(site.started, qPrintable(site.failure));
    QList<QUrl> external;
    TRestrictedWebBrowser::ExternalOpener() = [&](const QUrl &url) { external << url; };

    TRestrictedWebBrowser browser;
    browser.resize(400, 300);
    browser.show();
    QVERIFY(!browser.view()); // no page engine before the first page
    browser.setAllowedHosts({"127.0.0.1"});
    QSignalSpy refused(&browser, &TRestrictedWebBrowser::refused);

    // A page of an allowed host loads. The stand-in answers an address it
    // has no page for with its demonstration page, never with the address.
    QSignalSpy loaded(&browser, &TRestrictedWebBrowser::loadFinished);
    browser.navigate(site.url("/unknown-page.aspx?sn=SN9"));
    QVERIFY(loaded.wait(WaitLimitMs));
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(bodyContains(&browser, "服务商网站（演示）"));
    QVERIFY(!body(&browser).contains("unknown-page") && !body(&browser).contains("SN9"));
    loaded.clear();
    browser.navigate(site.url("/links?to=http://localhost:" + QString::number(site.port) + "/away"));
    QVERIFY(loaded.wait(WaitLimitMs));
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(body(&browser).contains("id=\"away\""));
    QCOMPARE(browser.view()->contextMenuPolicy(), Qt::NoContextMenu);

    // Another host (the same server under another name) is refused.
    browser.navigate(QUrl("http://localhost:" + QString::number(site.port) + "/direct"));
    QCOMPARE(refused.size(), 1);
    QVERIFY(browser.url().path() == "/links");

    // A link the user follows to another host goes to the desktop's browser.
    browser.view()->page()->runJavaScript("document.getElementById('away').click();");
    QTRY_COMPARE(external.size(), 1);
    QCOMPARE(external.first().path(), QString("/away"));
    QTest::qWait(200);
    QCOMPARE(browser.url().path(), QString("/links"));

    // F5 does not reload the page.
    QSignalSpy started(browser.view(), &QWebEngineView::loadStarted);
    QWidget *target = browser.view()->focusProxy() ? browser.view()->focusProxy() : browser.view();
    QTest::keyClick(target, Qt::Key_F5);
    QTest::qWait(300);
    QCOMPARE(started.size(), 0);

    TRestrictedWebBrowser::ExternalOpener() = [](const QUrl &) {};
}

void TestWebPages::providerPagesInTheMainWindow()
{
    ProviderSite site;
    QVERIFY2(site.started, qPrintable(site.failure));
    ProgramFolder folder;
    QVERIFY(SetParam("ProviderSite", site.address(), "network"));
    const QString digest = ProviderPages::PasswordDigest("demo");
    auto form = quietMainWindow();
    form->show();
    QTRY_VERIFY(!form->FirstActivation);
    QTest::qWait(50); // the first activation's panel switch is done
    AccountSerial = "DEMO";
    AccountPassword = "demo";

    // Panel 12: the management page with the account's login; the local
    // site's page shows nothing of its address.
    form->SelectNodeByData(100000);
    QPointer<TNET> net = form->ShownPanel<TNET>();
    QVERIFY(net);
    QVERIFY(net->WebBrowser2->isVisible());
    QVERIFY(bodyContains(net->WebBrowser2, "网络版管理（演示）"));
    QCOMPARE(net->WebBrowser2->url().toString(),
             site.address() + "/login.aspx?sn=DEMO&flag=list&pwd=" + digest);
    QVERIFY(!body(net->WebBrowser2).contains(digest));

    // The home page over the work area while the toggle is down; another node raises it.
    QAction *home = form->action("ToolButton10");
    QVERIFY(home->isCheckable());
    home->trigger();
    QVERIFY(form->Panel3->isVisible());
    QVERIFY(!form->Panel2->isVisible());
    QVERIFY(bodyContains(form->WebBrowser1, "服务商网站（演示）"));
    QCOMPARE(form->WebBrowser1->url().path(), QString("/"));
    form->SelectNodeByData(22);
    QVERIFY(!home->isChecked());
    QVERIFY(!form->Panel3->isVisible());
    QVERIFY(form->Panel2->isVisible());

    // The net disk window from its menu item, closed once its page is there.
    QString netDiskPage;
    QUrl netDiskAddress;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *window = qobject_cast<TFormNET *>(QApplication::activeModalWidget());
        if (!window)
            return;
        poll.stop();
        QCOMPARE(window->windowTitle(), QString("网络硬盘"));
        QVERIFY(window->WebBrowser2->isVisible());
        bodyContains(window->WebBrowser2, "网络硬盘（演示）");
        netDiskPage = body(window->WebBrowser2);
        netDiskAddress = window->WebBrowser2->url();
        window->reject();
    });
    poll.start(50);
    form->action("MenuNetDisk")->trigger();
    QVERIFY2(netDiskPage.contains("网络硬盘（演示）") && !netDiskPage.contains(digest), qPrintable(netDiskPage));
    QCOMPARE(netDiskAddress.toString(), site.address() + "/login.aspx?sn=DEMO&flag=hard&pwd=" + digest + "&mobile=");

    // 自助服务 opens in the desktop's browser with the digest in its address:
    // the desktop's opener gets a page of the user's own that forwards there,
    // and a browser that opens that page (a web engine here) lands on the
    // provider's login page.
    folder.write("OEM.ini", "[Setting]\r\nProviderSite=" + site.address().toUtf8() + "\r\n");
    QTemporaryDir bin;
    QTemporaryDir runtime;
    const QByteArray path = qgetenv("PATH");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("XDG_RUNTIME_DIR", runtimeDir);
    });
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString opener = bin.filePath("xdg-open");
    folder.write("xdg-open", "#!/bin/sh\nprintf '%s' \"$*\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n");
    QVERIFY(QFile::rename(folder.path("xdg-open"), opener));
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PATH", bin.path().toUtf8() + ":" + path);
    form->action("MenuSelfService")->trigger();
    QTRY_VERIFY(QFile::exists(opener + ".args"));
    QFile args(opener + ".args");
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QUrl given(QString::fromUtf8(args.readAll()));
    QVERIFY2(given.isLocalFile() && !given.toString().contains(digest), qPrintable(given.toString()));
    QWebEngineView browser;
    browser.resize(400, 300);
    browser.show();
    browser.load(given);
    QTRY_VERIFY(browser.url().path() == "/netlogin.aspx");
    QTRY_COMPARE(browser.url().query(), "name=DEMO&pass=" + digest);
}

void TestWebPages::noticeCache()
{
    ProviderSite site;
    QVERIFY2(site.started, qPrintable(site.failure));
    ProgramFolder folder;
    auto form = quietMainWindow();
    TForm1::Maintenance().isOnline = [] { return true; };

    // Where the notice cannot come and nothing is cached, the pane stays
    // empty: never the address, nor the browser's words about it. No
    // address of a site (none is known) starts no page engine at all.
    form->OpenNoticePage(QUrl("/list.aspx?sn=DEMO"));
    QVERIFY(!form->WebBrowser2->view());
    QVERIFY(form->WebBrowser2->note().isEmpty());
    QSignalSpy settled(form.get(), &TForm1::noticeSettled);
    form->OpenNoticePage(QUrl("http://127.0.0.1:" + QString::number(FreeLoopbackPort()) + "/list.aspx?sn=DEMO"));
    QVERIFY(settled.wait(WaitLimitMs));
    QVERIFY(!form->WebBrowser2->view());
    QVERIFY(form->WebBrowser2->note().isEmpty());
    // The local stand-in's notice page is a notice.
    form->OpenNoticePage(site.url("/list.aspx?sn=DEMO"));
    QVERIFY(bodyContains(form->WebBrowser2, "公告：这是本机的演示站点"));
    QVERIFY(!body(form->WebBrowser2).contains("list.aspx"));

    QTRY_VERIFY(QueryString("select cont from tPlacard where type='1'").contains("公告：这是本机的演示站点"));

    // A good notice page replaces the cached one.
    form->OpenNoticePage(site.url("/notice-1"));
    QTRY_VERIFY(QueryString("select cont from tPlacard where type='1'").contains("服务商网站（演示）"));
    QCOMPARE(QueryInteger("select count(*) from tPlacard"), 1);

    // A page that cannot be reached shows the cached notice, once per run, and keeps it.
    settled.clear();
    form->OpenNoticePage(QUrl("http://127.0.0.1:" + QString::number(FreeLoopbackPort()) + "/"));
    QVERIFY(settled.wait(WaitLimitMs));
    QVERIFY(form->CachedNoticeShown);
    QVERIFY(bodyContains(form->WebBrowser2, "服务商网站（演示）"));
    QVERIFY(QueryString("select cont from tPlacard where type='1'").contains("服务商网站（演示）"));
    // So does a pane without an address of a site.
    form->WebBrowser2->setHtml("<body>other</body>");
    form->OpenNoticePage(QUrl("/list.aspx?sn=DEMO"));
    QVERIFY(bodyContains(form->WebBrowser2, "服务商网站（演示）"));

    // So does a page the site does not have (404): the site's page about it is no notice.
    form->WebBrowser2->setHtml("<body>other</body>");
    settled.clear();
    form->OpenNoticePage(site.url("/missing"));
    QVERIFY(settled.wait(WaitLimitMs));
    QVERIFY(bodyContains(form->WebBrowser2, "服务商网站（演示）"));
    QVERIFY(QueryString("select cont from tPlacard where type='1'").contains("服务商网站（演示）"));

    // Offline: the page is not cached.
    TForm1::Maintenance().isOnline = [] { return false; };
    settled.clear();
    form->OpenNoticePage(site.url("/list.aspx?sn=DEMO"));
    QVERIFY(settled.wait(WaitLimitMs));
    QVERIFY(!QueryString("select cont from tPlacard where type='1'").contains("公告"));
}

void TestWebPages::noticeInItsCharset_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("kept"); // the page is no text: the kept notice stays and shows
    QTest::newRow("UTF-8, no charset declared") << "/notice/utf-8" << false;
    QTest::newRow("GBK, no charset declared") << "/notice/gbk" << false;
    QTest::newRow("neither UTF-8 nor GBK (NUL, 0x80, 0xFF)") << "/notice/neither" << true;
}

// The notice page is read as the updater reads it: in the charset it
// declares, without one as UTF-8 when it is valid UTF-8, else GBK. What the
// pane shows and what it keeps for the starts to come are the site's words;
// a page that is neither leaves the kept notice, which the pane shows.
void TestWebPages::noticeInItsCharset()
{
    QFETCH(QString, page);
    QFETCH(bool, kept);
    ProviderSite site;
    QVERIFY2(site.started, qPrintable(site.failure));
    ProgramFolder folder;
    QVERIFY(ExecSqlStatement("insert into tPlacard (type,cont) values ('1','<p>上次的公告</p>')"));
    auto form = quietMainWindow();
    TForm1::Maintenance().isOnline = [] { return true; };
    const auto placard = [] { return QueryString("select cont from tPlacard where type='1'"); };

    form->OpenNoticePage(site.url(page));
    if (kept) {
        QVERIFY(bodyContains(form->WebBrowser2, "上次的公告"));
        QCOMPARE(placard(), QStringLiteral("<p>上次的公告</p>"));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(placard().contains("系统升级通知"), qPrintable(placard()), WaitLimitMs);
        QVERIFY(bodyContains(form->WebBrowser2, "系统升级通知"));
    }
    QCOMPARE(QueryInteger("select count(*) from tPlacard"), 1);
}

void TestWebPages::noticeKeptAsTheUpdaterKeepsIt_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("shown"); // what the pane shows
    QTest::addColumn<QString>("kept");  // the cached notice after it
    QTest::newRow("lines parted by ||, a body with attributes")
        << "/notice/lines" << QStringLiteral("通知一") << QStringLiteral("通知一\r\n'通知二'");
    QTest::newRow("300,007 characters") << "/notice/large" << QStringLiteral("上次的公告") << QStringLiteral("<p>上次的公告</p>");
}

// What the pane keeps of a notice page is what the updater keeps of it
// (tst_onlineupdate, tst_updatewindow), by the same rule: the body's
// content, its "||" line breaks; a page larger than a notice may be (256 KB)
// is neither shown nor kept, and the pane shows the kept notice, which the
// next start without the site shows too.
void TestWebPages::noticeKeptAsTheUpdaterKeepsIt()
{
    QFETCH(QString, page);
    QFETCH(QString, shown);
    QFETCH(QString, kept);
    ProviderSite site;
    QVERIFY2(site.started, qPrintable(site.failure));
    ProgramFolder folder;
    QVERIFY(ExecSqlStatement("insert into tPlacard (type,cont) values ('1','<p>上次的公告</p>')"));
    auto form = quietMainWindow();
    TForm1::Maintenance().isOnline = [] { return true; };
    QSignalSpy settled(form.get(), &TForm1::noticeSettled);
    form->OpenNoticePage(site.url(page));
    QVERIFY(settled.wait(WaitLimitMs));
    QVERIFY(bodyContains(form->WebBrowser2, shown));
    QCOMPARE(QueryString("select cont from tPlacard where type='1'"), kept);
    QCOMPARE(QueryInteger("select count(*) from tPlacard"), 1);

    // The next start, without the site: the kept notice.
    form.reset();
    form = quietMainWindow();
    form->OpenNoticePage(QUrl("/list.aspx?sn=DEMO"));
    QVERIFY(bodyContains(form->WebBrowser2, shown));
}

// A branded start opens its notice page with the serial in the pane under
// the tree, which has room to show it; the page is cached.
void TestWebPages::noticePaneUnderTheTree()
{
    ProviderSite site;
    QVERIFY2(site.started, qPrintable(site.failure));
    ProgramFolder folder;
    folder.write("OEM.ini", "[Tilte]\r\nSoftName=Brand\r\n[Setting]\r\nLinkURL=" + site.address().toLatin1() +
                                "/news.aspx\r\n");
    QVERIFY(ExecSqlStatement("insert into Account (RegSerial, passwd) values ('SN300', 'pw3')"));
    auto form = quietMainWindow();
    TForm1::Hooks().openNoticePage = [&form](const QUrl &url) { form->OpenNoticePage(url); };
    TForm1::Maintenance().isOnline = [] { return true; };
    form->resize(1024, 700);
    form->show();
    QTRY_VERIFY(!form->FirstActivation);
    QVERIFY(bodyContains(form->WebBrowser2, "服务商网站（演示）"));
    QCOMPARE(form->WebBrowser2->url().toString(), site.address() + "/news.aspx?sn=SN300");
    QVERIFY(form->WebBrowser2->isVisible());
    QVERIFY2(form->WebBrowser2->height() >= 100, qPrintable(QString::number(form->WebBrowser2->height())));
    QVERIFY(form->WebBrowser2->view() && form->WebBrowser2->view()->height() >= 100);
    QTRY_VERIFY(QueryString("select cont from tPlacard where type='1'").contains("服务商网站（演示）"));
}

int main(int argc, char **argv)
{
    PrepareWebPageProcess();
    QApplication app(argc, argv);
    TestWebPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webpages.moc"
