// The updater's window with its named controls, an update run from the
// window against a local HTTP server, the reasons it shows when the server
// fails it, the notice page it keeps for the main program, and the Update
// program itself: one copy at a time, and a start without a newer version
// that closes by itself.
#include "updatesite.h"

#include "appfiles.h"
#include "endswithtest.h"
#include "gbk.h"
#include "messagebox.h"
#include "ownxserver.h"
#include "data/settings.h"
#include "gateway/noticepage.h"
#include "gateway/providerpages.h"
#include "testpaths.h"
#include "updatewindow.h"
#include "userclick.h"
#include "windowfit.h"
#include "windowlink.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include <X11/keysym.h>

namespace {

bool WaitFor(const std::function<bool()> &condition, int ms = WaitLimitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Version 2.0 over 1.0, one file of 2 MB that comes at 256 KB/s (time
// enough to act while it comes in).
bool ServeSlowVersion(UpdateSite &site)
{
    site.write(QStringLiteral("update.aspx"), "[ver]\r\nVerNo=2.0\r\n");
    site.write(QStringLiteral("sms.htm"), "[big.dat]\r\ndatetime=2026-12-01 10:00:00\r\n");
    site.write(QStringLiteral("big.dat"), QByteArray(2 * 1024 * 1024, 'b'));
    if (!site.start(QStringLiteral("connection.kbytes-per-second = 256\n")))
        return false;
    PointAt(site.base(), QStringLiteral("1.0"));
    return true;
}

// The argument that makes this program a window the updater starts.
constexpr char StandInWindowArgument[] = "--stand-in-window";

// A key as the user presses it: to the window that has the keyboard.
void PressAsUser(Qt::Key key)
{
    if (QWindow *window = QGuiApplication::focusWindow())
        QTest::keyClick(window, key);
}

} // namespace

class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("PV_LINK_SCOPE", "tst_updatewindow-" + QByteArray::number(QCoreApplication::applicationPid()));
    }
    void shownControls();
    void fitsASmallScreen();
    void updateFromTheWindow();
    void closingDuringDownload();
    void enterAfterTheQuestion();
    void failedUpdateShowsItsReason_data();
    void failedUpdateShowsItsReason();
    void failedDownloadShowsWhatItKeeps();
    void noticeInItsCharset_data();
    void noticeInItsCharset();
    void programStartsOnce();
    void runningBoxComesAboveTheUpdater_data();
    void runningBoxComesAboveTheUpdater();
    void programClosesTheMainProgram();
    void givingUpLeavesNothingBehindTheMainProgram();
    void programWithoutNewerVersionCloses();

private:
    // A program folder with its own copy of the Update program.
    QString copyProgram(const UpdaterFolder &folder)
    {
        const QString target = folder.path(QStringLiteral("Update"));
        QFile::copy(QStringLiteral(PV_PROGRAM_DIR "/Update"), target);
        return target;
    }
    QProcessEnvironment environment(const UpdaterFolder &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("PV_MSGBOX_LOG"), folder.path(QStringLiteral("boxes.log")));
        // The copy takes the suite's libraries from the build.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(PV_PROGRAM_DIR));
        return env;
    }
};

void TestUpdateWindow::shownControls()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    TForm_Update form(UpdateCommandLine::Parse({}));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, WaitLimitMs));
    QCOMPARE(form.windowTitle(), QStringLiteral("在线升级"));
    for (const char *name : {"ListView_files", "Label4", "Gauge_process", "btn_next", "Button2", "GroupBox1"}) {
        auto *w = form.findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY2(w && w->isVisible(), name);
    }
    QCOMPARE(form.btn_next->text(), QStringLiteral("下一步"));
    QCOMPARE(form.Button2->text(), QStringLiteral("中断下载"));
    QVERIFY(!form.Button2->isEnabled());
    QCOMPARE(form.Label4->text(), QStringLiteral("下载数据量："));
    QCOMPARE(form.ListView_files->headerItem()->text(0), QStringLiteral("文件名"));
    QCOMPARE(form.ListView_files->headerItem()->text(1), QStringLiteral("修改日期"));
    QCOMPARE(form.ListView_files->headerItem()->text(2), QStringLiteral("本地状态"));
    // The server page is never shown.
    QVERIFY(!form.findChild<QWidget *>(QStringLiteral("Edt_url"))->isVisible());
}

// On a 1024 x 768 screen with a panel along its bottom under the window
// manager, the window can be shrunk into the screen's available area and
// shows inside it.
void TestUpdateWindow::fitsASmallScreen()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    InstallWindowPlacement();
    WindowStacking::BottomPanel panel(40);
    QVERIFY(panel.Reserved());
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    FitWatch fit;
    TForm_Update form(UpdateCommandLine::Parse({}));
    form.show();
    fit.CheckShown();
    qInfo().noquote() << fit.checked << "windows; widest:" << fit.widest << "; tallest:" << fit.tallest;
    QCOMPARE(fit.checked, 1);
    QVERIFY2(fit.AllFit(), "windows that do not fit, each in a warning above");
}

// Accepted at start, the download runs at once; "完成升级" installs, restarts
// the main program and ends the updater.
void TestUpdateWindow::updateFromTheWindow()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), "[ver]\r\nVerNo=2.0\r\n");
    site.write(QStringLiteral("sms.htm"), "[pravik]\r\ndatetime=2026-12-01 10:00:00\r\n[help.chm]\r\ndatetime=2001-01-01 00:00:00\r\n");
    site.write(QStringLiteral("pravik"), StandInProgram("new"));
    site.write(QStringLiteral("help.chm"), "older help on the server");
    QVERIFY(site.start());
    PointAt(site.base(), QStringLiteral("1.0"));
    folder.write(QStringLiteral("pravik"), StandInProgram("old"));
    QFile::setPermissions(folder.path(QStringLiteral("pravik")), QFile::permissions(folder.path(QStringLiteral("pravik")))
                                                                     | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    SetTime(folder.path(QStringLiteral("pravik")), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    folder.write(QStringLiteral("help.chm"), "help");

    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}));
    form.engine().hooks.windowExists = [](const QString &) { return false; };
    bool closed = false;
    form.onClosed = [&closed] { closed = true; };
    form.FormCreate();
    QVERIFY(form.isVisible());
    QCOMPARE(form.btn_next->text(), QStringLiteral("完成升级"));
    QVERIFY(form.btn_next->isEnabled());
    QVERIFY(!form.Button2->isEnabled());
    QCOMPARE(form.ListView_files->topLevelItemCount(), 2);
    QCOMPARE(form.ListView_files->topLevelItem(0)->text(2), QStringLiteral("需要升级"));
    QCOMPARE(form.ListView_files->topLevelItem(1)->text(2), QStringLiteral("不需更新"));
    QCOMPARE(form.ListView_files->topLevelItem(0)->text(1), QStringLiteral("2026-12-01 10:00:00"));
    // The small program's sizes, in bytes.
    const QString size = QString::number(StandInProgram("new").size());
    QVERIFY2(form.Label4->text().startsWith(QStringLiteral("共 %1 字节，已下载 %1 字节   ").arg(size)),
             qPrintable(form.Label4->text()));
    QVERIFY(form.Memo1->toPlainText().contains(QStringLiteral("help.chm文件不需要更新，跳过下载")));

    QTest::mouseClick(form.btn_next, Qt::LeftButton);
    QVERIFY(closed);
    QVERIFY(WaitFor([&] { return ReadFile(folder.path(QStringLiteral("restarted.txt"))) == "new\n"; }, 5000));
    QCOMPARE(folder.read(QStringLiteral("help.chm")), QByteArray("help"));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
    QCOMPARE(folder.takeMessages(), QStringList());
}

// Closing while a file comes in: Yes stops the transfer, the window closes
// by its timer, and the unfinished version is kept for a resume.
void TestUpdateWindow::closingDuringDownload()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    QVERIFY(ServeSlowVersion(site));

    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bAlwaysUpdate")}));
    form.engine().hooks.windowExists = [](const QString &) { return false; };
    bool closed = false;
    form.onClosed = [&closed] { closed = true; };
    // Closed once the file itself comes in (not the version query or the
    // list before it, however slowly the machine runs).
    bool wasConnected = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        const QTreeWidgetItem *row = form.ListView_files->topLevelItem(0);
        if (!row || row->text(0) != QStringLiteral("big.dat") || row->text(2) != QStringLiteral("需要创建") ||
            !form.engine().http().connected())
            return;
        poll.stop();
        wasConnected = true;
        form.close();
    });
    poll.start();
    form.FormCreate(); // downloads at once, until the close stops it
    QVERIFY(wasConnected);
    QVERIFY(WaitFor([&] { return closed; }, 3000));
    QCOMPARE(folder.takeMessages(), QStringList{QStringLiteral("正在下载文件，要退出吗？")});
    QCOMPARE(form.btn_next->text(), QStringLiteral("继续下载"));
    QCOMPARE(ReadIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
    QVERIFY(QFileInfo(folder.path(QStringLiteral("update/big.dat"))).size() < 2 * 1024 * 1024);
}

// The question answered with Enter, a second Enter while the file comes in
// leaves the download running: the keyboard is not on "中断下载". Pressed
// then, "中断下载" stops it, and the window says it was interrupted (no
// failure, the part kept for "继续下载").
void TestUpdateWindow::enterAfterTheQuestion()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    QVERIFY(ServeSlowVersion(site));

    // As 在线升级 starts it: titles to close, no bAlwaysUpdate, so it asks.
    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bShowExe=pravik"), QStringLiteral("cTitle1=登录"),
                                                QStringLiteral("cTitle2=主窗口")}));
    form.engine().hooks.windowExists = [](const QString &) { return false; };
    enum class Step { Question, Downloading, MoreBytes, Done } step = Step::Question;
    QString question;
    bool answeredByEnter = false;
    QWidget *focusWhileDownloading = nullptr;
    bool abortedBySecondEnter = false;
    int bytesAtSecondEnter = 0;
    const QDeadlineTimer deadline(WaitLimitMs);
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &form, [&] {
        if (deadline.hasExpired()) {
            // Nothing may hang the test: the box goes, the download stops.
            poll.stop();
            MsgBox::setRecording(true);
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
            form.engine().requestAbort();
            return;
        }
        switch (step) {
        case Step::Question: {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || box->objectName() != QLatin1String("MessageBox") || !box->isVisible() ||
                QGuiApplication::focusWindow() != box->windowHandle())
                return;
            question = box->findChild<QLabel *>(QStringLiteral("MessageText"))->text();
            MsgBox::setRecording(true);
            PressAsUser(Qt::Key_Return);
            answeredByEnter = !box->isVisible();
            step = Step::Downloading;
            return;
        }
        case Step::Downloading: {
            const QTreeWidgetItem *row = form.ListView_files->topLevelItem(0);
            if (!row || row->text(0) != QStringLiteral("big.dat") || !form.engine().http().connected() ||
                form.Gauge_process->value() <= 0)
                return;
            // The window manager gives the keyboard back to the updater's
            // window once the box is gone (the offscreen platform does not).
            if (QGuiApplication::focusWindow() != form.windowHandle()) {
                form.activateWindow();
                return;
            }
            focusWhileDownloading = QApplication::focusWidget();
            bytesAtSecondEnter = form.Gauge_process->value();
            PressAsUser(Qt::Key_Return);
            abortedBySecondEnter = form.engine().abortRequested();
            step = Step::MoreBytes;
            return;
        }
        case Step::MoreBytes:
            if (form.Gauge_process->value() <= bytesAtSecondEnter)
                return; // the transfer goes on after the Enter
            ClickAsUser(form.Button2);
            step = Step::Done;
            poll.stop();
            return;
        case Step::Done:
            return;
        }
    });
    poll.start();
    MsgBox::setRecording(false);
    form.FormCreate(); // asks, then downloads until "中断下载" stops it
    QVERIFY(!deadline.hasExpired());
    QVERIFY2(question.startsWith(QStringLiteral("系统发现最新版本2.0,旧版本为1.0,确认升级吗？")), qPrintable(question));
    QVERIFY(answeredByEnter);
    QVERIFY(focusWhileDownloading);
    QVERIFY2(focusWhileDownloading != form.Button2, "the keyboard is on 中断下载");
    QVERIFY(!abortedBySecondEnter);
    QCOMPARE(step, Step::Done);

    QCOMPARE(form.btn_next->text(), QStringLiteral("继续下载"));
    QVERIFY(form.btn_next->isEnabled());
    QCOMPARE(form.Memo1->toPlainText().count(QStringLiteral("已中断下载;")), 1);
    QCOMPARE(form.Label4->text(), QStringLiteral("已中断下载"));
    QVERIFY(form.Gauge_process->value() > 0); // what came in stays on the gauge
    const QTreeWidgetItem *row = form.ListView_files->topLevelItem(0);
    QCOMPARE(row->toolTip(0), QStringLiteral("已中断下载"));
    QVERIFY(row->icon(0).isNull()); // not the failed file's picture
    QCOMPARE(ReadIniValue(QStringLiteral("DownLoadVerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("2.0"));
    const qint64 part = QFileInfo(folder.path(QStringLiteral("update/big.dat"))).size();
    QVERIFY(part > 0 && part < 2 * 1024 * 1024);
    QCOMPARE(folder.takeMessages(), QStringList());
}

namespace {

// How the server fails an update in failedUpdateShowsItsReason.
enum class Failure {
    CutWithoutLength, // the file: 200 without a length, closed after 5,000 bytes
    Gzipped,          // the file: compressed (Content-Encoding: gzip), although asked for identity
    ServerError,      // the file: HTTP 500
    RedirectLoop,     // the file: redirected to itself, again and again
    RefusedList       // the file list names a file outside the program folder
};

} // namespace

void TestUpdateWindow::failedUpdateShowsItsReason_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("row");       // the row that fails
    QTest::addColumn<QString>("reason");    // its tool tip
    QTest::addColumn<QString>("label");     // what the label says in place of the progress
    QTest::addColumn<QStringList>("boxes"); // the message boxes of each try
    const QString cut = QStringLiteral("文件不完整：收到 5000 字节，服务器上为 200000 字节");
    const QString gzip = QStringLiteral("服务器发来的是 gzip 编码的数据，不是文件本身，未保存");
    const QString http500 = QStringLiteral("服务器回答 HTTP 500");
    const QString refused = QStringLiteral("升级文件列表含有不允许的文件名：../data.bin");
    const QString failed = QStringLiteral("data.bin下载失败：");
    QTest::newRow("no length, closed early") << int(Failure::CutWithoutLength) << "data.bin" << cut << failed + cut
                                             << QStringList();
    QTest::newRow("gzip answered to identity") << int(Failure::Gzipped) << "data.bin" << gzip << failed + gzip
                                               << QStringList();
    QTest::newRow("HTTP 500") << int(Failure::ServerError) << "data.bin" << http500 << failed + http500
                              << QStringList();
    const QString loop = QStringLiteral("服务器重定向的次数过多");
    QTest::newRow("redirect loop") << int(Failure::RedirectLoop) << "data.bin" << loop << failed + loop << QStringList();
    QTest::newRow("refused file list") << int(Failure::RefusedList) << "分析文件升级信息..." << refused
                                       << QStringLiteral("取得升级信息出错：") + refused
                                       << QStringList{QStringLiteral("取得升级信息出错！")};
}

// A file or a file list the updater cannot take: the row fails with the
// reason (no working row left), the label says it in place of a progress
// (no full bar), update/ keeps nothing of it, and "继续下载" tries again;
// nothing is installed and the version stays.
void TestUpdateWindow::failedUpdateShowsItsReason()
{
    QFETCH(int, failure);
    QFETCH(QString, row);
    QFETCH(QString, reason);
    QFETCH(QString, label);
    QFETCH(QStringList, boxes);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    const QByteArray data(200000, 'd');
    const QByteArray listed = Failure(failure) == Failure::RefusedList ? "../data.bin" : "data.bin";
    ScriptedHttpServer site([&](const QByteArray &, const QByteArray &path, const QByteArray &range) {
        if (path == "/update.aspx")
            return Whole("[ver]\r\nVerNo=2.0\r\n");
        if (path == "/sms.htm")
            return Whole("[" + listed + "]\r\ndatetime=2026-12-01 10:00:00\r\n");
        if (path != "/data.bin")
            return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
        const qint64 from = range.mid(6).split('-').value(0).toLongLong();
        switch (Failure(failure)) {
        case Failure::CutWithoutLength:
            if (range.isEmpty())
                return HttpAnswer{"HTTP/1.1 200 OK", data.left(5000)};
            break;
        case Failure::Gzipped:
            return GzipEncoded("HTTP/1.1 200 OK", data);
        case Failure::ServerError:
            return HttpAnswer{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 6", "failed"};
        case Failure::RedirectLoop:
            return HttpAnswer{"HTTP/1.1 302 Found\r\nLocation: /data.bin\r\nContent-Length: 0", {}};
        case Failure::RefusedList:
            break;
        }
        return Part(data.mid(from), "bytes " + QByteArray::number(from) + "-199999/200000");
    });
    PointAt(site.base(), QStringLiteral("1.0"));

    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}));
    form.engine().hooks.windowExists = [](const QString &) { return false; };
    form.FormCreate();
    QVERIFY(form.isVisible());
    for (int attempt = 0; attempt < 2; ++attempt) {
        QCOMPARE(form.btn_next->text(), QStringLiteral("继续下载"));
        QVERIFY(form.btn_next->isEnabled());
        const QTreeWidgetItem *item = form.ListView_files->topLevelItem(0);
        QVERIFY(item);
        QCOMPARE(item->text(0), row);
        QCOMPARE(item->data(0, Qt::UserRole).toInt(), 2); // the failed file's picture
        QCOMPARE(item->toolTip(0), reason);
        QCOMPARE(item->toolTip(2), reason);
        QCOMPARE(form.Label4->text(), label);
        QVERIFY(form.Label4->isVisible());
        QCOMPARE(form.Gauge_process->value(), 0);
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("update/data.bin"))));
        QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("update/update/data.bin"))));
        QCOMPARE(folder.takeMessages(), boxes);
        QTest::mouseClick(form.btn_next, Qt::LeftButton); // "继续下载"
    }
    QCOMPARE(form.btn_next->text(), QStringLiteral("继续下载"));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("data.bin"))));
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("restarted.txt"))));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
}

// A file that breaks off part way: the part stays in update/ and the
// gauge shows it (what "继续下载" goes on from), not an empty bar; the label
// says why. "继续下载" fetches the rest, and the gauge then shows the whole.
void TestUpdateWindow::failedDownloadShowsWhatItKeeps()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    QByteArray data(200000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    QByteArrayList asked;
    ScriptedHttpServer site([&](const QByteArray &method, const QByteArray &path, const QByteArray &range) {
        if (path == "/update.aspx")
            return Whole("[ver]\r\nVerNo=2.0\r\n");
        if (path == "/sms.htm")
            return Whole("[data.bin]\r\ndatetime=2026-12-01 10:00:00\r\n");
        if (path != "/data.bin")
            return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
        asked << method + ' ' + range;
        if (range.isEmpty()) // the first try: 80,000 of its 200,000 bytes, then the connection ends
            return HttpAnswer{"HTTP/1.1 200 OK\r\nContent-Length: 200000", data.left(80000)};
        const qint64 from = range.mid(6).split('-').value(0).toLongLong();
        return Part(data.mid(from), "bytes " + QByteArray::number(from) + "-199999/200000");
    });
    PointAt(site.base(), QStringLiteral("1.0"));

    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}));
    form.engine().hooks.windowExists = [](const QString &) { return false; };
    form.FormCreate();
    QCOMPARE(form.btn_next->text(), QStringLiteral("继续下载"));
    QCOMPARE(form.ListView_files->topLevelItem(0)->data(0, Qt::UserRole).toInt(), 2);
    QVERIFY2(form.Label4->text().startsWith(QStringLiteral("data.bin下载失败：")), qPrintable(form.Label4->text()));
    QCOMPARE(QFileInfo(folder.path(QStringLiteral("update/data.bin"))).size(), 80000);
    // The gauge counts kilobytes: 78 of 195.
    QCOMPARE(form.Gauge_process->maximum(), 200000 / 1024);
    QCOMPARE(form.Gauge_process->value(), 80000 / 1024);

    QTest::mouseClick(form.btn_next, Qt::LeftButton); // "继续下载"
    QCOMPARE(form.btn_next->text(), QStringLiteral("完成升级"));
    QCOMPARE(asked, (QByteArrayList{"GET ", "HEAD bytes=79999-", "GET bytes=79999-"}));
    QCOMPARE(folder.read(QStringLiteral("update/data.bin")), data);
    QCOMPARE(form.Gauge_process->value(), form.Gauge_process->maximum());
}

void TestUpdateWindow::noticeInItsCharset_data()
{
    QTest::addColumn<QByteArray>("contentType"); // the header; empty: none
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("kept");              // the page cannot be read: the kept notice stays
    const QString notice = QStringLiteral("<p id='notice'>公告：这是本机的演示站点，没有新的公告。</p>");
    const QByteArray utf8 = notice.toUtf8();
    QTest::newRow("UTF-8 by the header") << QByteArray("text/html; charset=utf-8")
                                         << "<html><head><title>n</title></head><body>" + utf8 + "</body></html>"
                                         << false;
    QTest::newRow("UTF-8 by <meta charset>")
        << QByteArray("text/html") << "<html><head><meta charset='utf-8'></head><body>" + utf8 + "</body></html>"
        << false;
    QTest::newRow("UTF-8 by http-equiv")
        << QByteArray()
        << "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>" + utf8 +
               "</body></html>"
        << false;
    QTest::newRow("the header over the page")
        << QByteArray("text/html;charset=\"UTF-8\"")
        << "<html><head><meta charset=gbk></head><body>" + utf8 + "</body></html>" << false;
    QTest::newRow("GBK undeclared") << QByteArray("text/html") << "<html><body>" + ToGbk(notice) + "</body></html>"
                                    << false;
    QTest::newRow("UTF-8 undeclared") << QByteArray("text/html") << "<html><body>" + utf8 + "</body></html>" << false;
    QTest::newRow("UTF-8 in an unknown charset")
        << QByteArray("text/html; charset=no-such-charset") << "<html><body>" + utf8 + "</body></html>" << false;
    QTest::newRow("undeclared, neither UTF-8 nor GBK")
        << QByteArray() << "<html><body>" + ToGbk(notice) + "\x81 </body></html>" << true;
    // Bytes the code page's converter gives a character, though no text holds them.
    QTest::newRow("undeclared, NUL, 0x80 and 0xFF")
        << QByteArray("text/html") << "<html><body>" + ToGbk(notice) + QByteArray("\0\x80\xFF", 3) + "</body></html>"
        << true;
    QTest::newRow("undeclared, 0xFF alone") << QByteArray() << "<html><body>" + ToGbk(notice) + "\xFF</body></html>"
                                            << true;
    QTest::newRow("undeclared, 0x80 alone") << QByteArray() << "<html><body>" + ToGbk(notice) + "\x80</body></html>"
                                            << true;
    QTest::newRow("UTF-8 undeclared with a NUL")
        << QByteArray() << "<html><body>" + utf8 + QByteArray("\0", 1) + "</body></html>" << true;
    QTest::newRow("GBK declared with a NUL")
        << QByteArray("text/html; charset=gbk") << "<html><body>" + ToGbk(notice) + QByteArray("\0", 1) + "</body></html>"
        << true;
    QTest::newRow("GBK undeclared, tabs and line breaks")
        << QByteArray() << "<html>\r\n\t<body>" + ToGbk(notice) + "</body>\f\n</html>" << false;
    QTest::newRow("UTF-8 declared, GBK sent") << QByteArray("text/html; charset=utf-8")
                                              << "<html><body>" + ToGbk(notice) + "</body></html>" << true;
    QTest::newRow("GBK with a broken character")
        << QByteArray("text/html; charset=gbk") << "<html><body>" + ToGbk(notice) + "\x81 </body></html>" << true;
    // As large as the main window's pane takes a page (256 KB), and larger:
    // 300,007 characters, which the pane refuses, so it is not kept either.
    const QByteArray framed = "<html><body>" + utf8 + "</body></html>";
    QTest::newRow("256 KB") << QByteArray("text/html; charset=utf-8")
                            << QByteArray(framed).insert(framed.indexOf("</body>"),
                                                         QByteArray(256 * 1024 - framed.size(), ' '))
                            << false;
    QTest::newRow("300,007 characters") << QByteArray("text/html; charset=utf-8")
                                        << QByteArray(framed).insert(framed.indexOf("</body>"),
                                                                     QByteArray(300007 - framed.size(), ' '))
                                        << true;
}

// The agent's notice page that the updater keeps for the main program's
// notice pane is read in the charset the site declares (without one: UTF-8
// when the page is valid UTF-8, else GBK),
// and the pane's cache gives it back as the site wrote it. A page whose
// bytes are not text in that charset leaves the kept notice as it was.
void TestUpdateWindow::noticeInItsCharset()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, page);
    QFETCH(bool, kept);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    ScriptedHttpServer site([&](const QByteArray &, const QByteArray &path, const QByteArray &) {
        if (path == "/update.aspx")
            return Whole("[ver]\r\nVerNo=1.0\r\n");
        if (path != "/list.aspx")
            return HttpAnswer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}};
        HttpAnswer answer = Whole(page);
        if (!contentType.isEmpty())
            answer.head += "\r\nContent-Type: " + contentType;
        return answer;
    });
    PointAt(site.base(), QStringLiteral("1.0"));
    QVERIFY(execAll({QStringLiteral("insert into Account (RegSerial) values ('SN100')"),
                     QStringLiteral("insert into tPlacard (type,cont) values ('1','<p>上次的公告</p>')")}));

    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bNoShowMessage")}));
    form.FormCreate(); // the notice, then no newer version: the window closes by itself
    QVERIFY(WaitFor([&] { return !form.engine().noticePending(); }));
    bool found = false;
    // The body's content: the notice, and the blanks of a large page.
    const QString text = DecodeHtmlPage(page, contentType);
    const qsizetype from = text.indexOf(QStringLiteral("<body>")) + 6;
    const QString notice = text.mid(from, text.lastIndexOf(QStringLiteral("</body>")) - from);
    QCOMPARE(NoticeCache::Cached(&found), kept ? QStringLiteral("<p>上次的公告</p>") : notice);
    QVERIFY(found);
}

// A second updater exits at once: with its message, or silently with "bNoShowMessage".
void TestUpdateWindow::programStartsOnce()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    // A server that takes the version query and never answers keeps the first updater waiting.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    PointAt(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), QStringLiteral("1.0"));
    const QString program = copyProgram(folder);

    QProcess first;
    first.setProcessEnvironment(environment(folder));
    EndsWithTest(first);
    first.start(program, {QStringLiteral("bNoShowMessage")});
    QVERIFY(first.waitForStarted(WaitLimitMs));
    QVERIFY(WaitFor([] { return FindWindowByTitle(QStringLiteral("在线升级")); }));

    QProcess second;
    second.setProcessEnvironment(environment(folder));
    EndsWithTest(second);
    second.start(program, {});
    QVERIFY(second.waitForFinished(WaitLimitMs));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(ReadFile(folder.path(QStringLiteral("boxes.log"))),
             QStringLiteral("Linqora - 提示|在线升级程序正在运行！\n").toUtf8());

    QProcess third;
    third.setProcessEnvironment(environment(folder));
    EndsWithTest(third);
    third.start(program, {QStringLiteral("bNoShowMessage")});
    QVERIFY(third.waitForFinished(WaitLimitMs));
    QCOMPARE(ReadFile(folder.path(QStringLiteral("boxes.log"))).count('\n'), 1);

    QCOMPARE(first.state(), QProcess::Running);
    first.kill();
    first.waitForFinished(WaitLimitMs);
}

// Under a window manager, a second updater's "在线升级程序正在运行！" comes
// above the running updater's window, which comes forward with it from
// under the main window the user started the second one from. The box
// stays above while the user goes on clicking in the running updater. It
// takes the keyboard from a window the user left alone;
// from one the user works in as it comes, the window manager keeps the
// keyboard there, and the user moves to the box (Alt+Tab). Enter answers it
// and the second updater ends.
void TestUpdateWindow::runningBoxComesAboveTheUpdater_data()
{
    WINDOW_MANAGER_ROWS();
    QTest::addColumn<bool>("working");
    QTest::addColumn<bool>("covered"); // the user went on in the main program's window, over the updater's
    QTest::newRow("the user idle in the running updater") << false << false;
    QTest::newRow("the user working in the running updater") << true << false;
    QTest::newRow("the running updater under the main window") << false << true;
}

void TestUpdateWindow::runningBoxComesAboveTheUpdater()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    QFETCH(bool, working);
    QFETCH(bool, covered);
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    const QString program = copyProgram(folder);
    // The running updater: its window, found by its title.
    WindowLinkServer link;
    QVERIFY(link.listen(UpdaterWindowTitle()));
    TForm_Update running(UpdateCommandLine::Parse({}));
    running.AnswerLink(link);
    running.show();
    QVERIFY(WindowStacking::Listed({&running}));
    WindowStacking::Click(&running, QPoint(5, 5));
    QVERIFY2(WindowStacking::HasKeyboard(&running), qPrintable(WindowStacking::Text()));
    // The main program's window (a program of its own), where the user
    // clicks 在线升级 again, over the updater's.
    const QString mainTitle = QStringLiteral("主窗口");
    QProcess mainProgram;
    if (covered) {
        QProcessEnvironment mainEnv = QProcessEnvironment::systemEnvironment();
        mainEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        mainProgram.setProcessEnvironment(mainEnv);
        EndsWithTest(mainProgram);
        mainProgram.start(QCoreApplication::applicationFilePath(),
                          {QString::fromLatin1(StandInWindowArgument), mainTitle});
        QVERIFY(WaitFor([&] { return WindowStacking::ListedTitles().contains(mainTitle) && WindowStacking::Sync(); }));
        WindowStacking::ActivateTitled(mainTitle);
        QVERIFY2(WaitFor([&] {
                     const QStringList titles = WindowStacking::ListedTitles();
                     return titles.indexOf(mainTitle) > titles.indexOf(UpdaterWindowTitle());
                 }),
                 qPrintable(WindowStacking::Text()));
    }
    // Left alone: the window manager lets a new window take the keyboard
    // from one the user has not used for a moment (half a second).
    if (!working)
        QTest::qWait(1000);

    QProcess second;
    QProcessEnvironment env = environment(folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("PV_MSGBOX_LOG")); // the box itself, on the screen
    second.setProcessEnvironment(env);
    EndsWithTest(second);
    second.start(program, {});
    QVERIFY(second.waitForStarted(WaitLimitMs));
    const QString box = QStringLiteral("Linqora - 提示");
    QVERIFY2(WaitFor([&] {
                 if (working)
                     WindowStacking::Click(&running, QPoint(5, 5));
                 return WindowStacking::ListedTitles().contains(box) && WindowStacking::Sync();
             }),
             qPrintable(WindowStacking::Text()));
    // The running updater in sight, above the main window.
    QVERIFY2(WaitFor([&] {
                 const QStringList titles = WindowStacking::ListedTitles();
                 return titles.indexOf(UpdaterWindowTitle()) > titles.indexOf(mainTitle);
             }),
             qPrintable(WindowStacking::Text()));
    // A click in the running updater's window raises it; the box stays above.
    if (working)
        WindowStacking::Click(&running, QPoint(5, 5));
    const QStringList titles = WindowStacking::ListedTitles();
    QVERIFY2(titles.lastIndexOf(box) > titles.lastIndexOf(UpdaterWindowTitle()), qPrintable(WindowStacking::Text()));

    if (working)
        WindowStacking::ActivateTitled(box);
    QVERIFY2(WaitFor([&] { return WindowStacking::TitleHasKeyboard(box); }), qPrintable(WindowStacking::Text()));
    WindowStacking::TypeKey(XK_Return);
    QVERIFY(second.waitForFinished(WaitLimitMs));
    QCOMPARE(second.exitCode(), 0);
    mainProgram.kill();
    mainProgram.waitForFinished(WaitLimitMs);
}

// An accepted update closes the main program's two windows (by their titles) before it goes on.
void TestUpdateWindow::programClosesTheMainProgram()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), "[ver]\r\nVerNo=2.0\r\n");
    site.write(QStringLiteral("sms.htm"), "");
    QVERIFY(site.start());
    PointAt(site.base(), QStringLiteral("1.0"));
    const QString program = copyProgram(folder);

    QStringList closedTitles;
    WindowLinkServer login, main;
    for (const auto &entry : {std::pair{&login, QStringLiteral("登录窗口")}, std::pair{&main, QStringLiteral("主窗口")}}) {
        WindowLinkServer *link = entry.first;
        const QString title = entry.second;
        QVERIFY(link->listen(title));
        link->onClose = [link, title, &closedTitles] {
            closedTitles << title;
            QTimer::singleShot(0, link, [link] { link->close(); });
        };
    }
    QProcess updater;
    updater.setProcessEnvironment(environment(folder));
    EndsWithTest(updater);
    updater.start(program, {QStringLiteral("bNoShowMessage"), QStringLiteral("cTitle1=登录窗口"),
                            QStringLiteral("cTitle2=主窗口")});
    QVERIFY(updater.waitForStarted(WaitLimitMs));
    QVERIFY(WaitFor([&] { return closedTitles.size() == 2; }));
    QCOMPARE(closedTitles, (QStringList{QStringLiteral("登录窗口"), QStringLiteral("主窗口")}));
    // The question was answered (OK) before the windows were closed.
    QVERIFY(ReadFile(folder.path(QStringLiteral("boxes.log"))).startsWith(QStringLiteral("Linqora - 询问|系统发现最新版本2.0").toUtf8()));
    updater.kill();
    updater.waitForFinished(WaitLimitMs);
}

// Under a window manager, read back from the X server: after 取消 at
// "…正在使用，请退出应用程序再重试！" the updater ends at once (the
// installation undone), and the main program it starts again comes once
// nothing of the updater's is on the screen: no question of the updater's
// ("文件下载已经完成，但并没有更新文件，要退出吗？") waits behind its login
// window. The main program here is a window titled as its login window.
void TestUpdateWindow::givingUpLeavesNothingBehindTheMainProgram()
{
    RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), "[ver]\r\nVerNo=2.0\r\n");
    site.write(QStringLiteral("sms.htm"), "[b.txt]\r\ndatetime=2099-01-01 00:00:00\r\n");
    site.write(QStringLiteral("b.txt"), "new b");
    QVERIFY(site.start());
    PointAt(site.base(), QStringLiteral("1.0"));
    // b.txt cannot be replaced: a folder with a file in it has its name.
    folder.write(QStringLiteral("b.txt/inside"), "x");
    const QString login = QStringLiteral("Linqora-[登录]");
    folder.write(QStringLiteral("pravik"), "#!/bin/sh\nexec '" + QCoreApplication::applicationFilePath().toUtf8() +
                                              "' " + StandInWindowArgument + " '" + login.toUtf8() + "'\n");
    QVERIFY(QFile::setPermissions(folder.path(QStringLiteral("pravik")),
                                  QFile::permissions(folder.path(QStringLiteral("pravik"))) | QFileDevice::ExeOwner));
    MsgBox::setRecording(false);

    TForm_Update form(UpdateCommandLine::Parse({QStringLiteral("bAlwaysUpdate"), QStringLiteral("bShowExe=pravik")}));
    form.engine().hooks.windowExists = [](const QString &) { return false; };
    form.FormCreate(); // the download at once
    QCOMPARE(form.btn_next->text(), QStringLiteral("完成升级"));
    QVERIFY(WindowStacking::Listed({&form}));

    // From the moment the main program's window is there: no window of the updater's.
    const QString updater = UpdaterWindowTitle();
    const QString prompt = form.engine().promptCaption();
    WindowStacking::Watch watch(login, [&](WindowStacking::Look &look, qsizetype) {
        for (qsizetype i = 0; i < look.size(); ++i)
            if (look.title(i) == updater || look.title(i) == prompt)
                return QStringLiteral("a window of the updater's is there: ") + look.text();
        return QString();
    });
    // The user gives up at the first question; a question after it is
    // answered once the main program's window has come (or the wait is over).
    QStringList asked;
    QElapsedTimer sinceCancel;
    QTimer answer;
    connect(&answer, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        auto *text = box ? box->findChild<QLabel *>(QStringLiteral("MessageText")) : nullptr;
        if (!text || !box->isVisible() || (!asked.isEmpty() && asked.last() == text->text()))
            return;
        if (text->text().contains(QStringLiteral("正在使用"))) {
            asked << text->text();
            sinceCancel.start();
            box->done(MsgBox::IdCancel);
        } else if (WindowStacking::ListedTitles().contains(login) || sinceCancel.elapsed() > WaitLimitMs) {
            asked << text->text();
            box->done(MsgBox::IdYes);
        }
    });
    answer.start(50);
    QTest::mouseClick(form.btn_next, Qt::LeftButton); // "完成升级"
    QVERIFY(WaitFor([&] { return WindowStacking::ListedTitles().contains(login) && WindowStacking::Sync(); }));
    QVERIFY(WaitFor([&] { return watch.Looks() >= 10; }));
    watch.Stop();
    answer.stop();
    QVERIFY2(watch.Wrong() == 0, qPrintable(watch.Text()));
    QCOMPARE(asked, QStringList{QStringLiteral("b.txt正在使用，请退出应用程序再重试！")});
    QVERIFY(!form.isVisible());
    QVERIFY(!QFileInfo::exists(folder.path(QStringLiteral("b.txt/b.txt"))));
    QCOMPARE(ReadIniValue(QStringLiteral("VerNo"), QStringLiteral("Set"), UpdateIniPath()), QStringLiteral("1.0"));
}

// Without a newer version the window says so and closes by itself; the option file is written.
void TestUpdateWindow::programWithoutNewerVersionCloses()
{
    UpdaterFolder folder;
    QVERIFY(folder.ok());
    UpdateSite site;
    site.write(QStringLiteral("update.aspx"), "[ver]\r\nVerNo=1.0\r\n[ALL]\r\nNoSaveLog=1\r\n");
    QVERIFY(site.start());
    PointAt(site.base(), QStringLiteral("1.0"));
    const QString program = copyProgram(folder);

    QProcess updater;
    updater.setProcessEnvironment(environment(folder));
    EndsWithTest(updater);
    updater.start(program, {});
    QVERIFY(updater.waitForFinished(WaitLimitMs));
    QCOMPARE(updater.exitStatus(), QProcess::NormalExit);
    QCOMPARE(updater.exitCode(), 0);
    QCOMPARE(ReadFile(folder.path(QStringLiteral("boxes.log"))),
             QStringLiteral("Linqora - 提示|当前版本1.0已是最新版本！\n").toUtf8());
    QByteArray option;
    QVERIFY(ReadPackedFile(folder.path(QStringLiteral("option.vq")), &option));
    QCOMPARE(option, QByteArray("[ver]\r\nVerNo=1.0\r\n[ALL]\r\nNoSaveLog=1\r\n"));
}

// A window of a program that the updater starts as the main program, titled
// as its argument says; it ends with its X server (or after the tests' wait).
int StandInWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromUtf8(argv[2]));
    window.resize(400, 300);
    window.show();
    QTimer::singleShot(4 * WaitLimitMs, &app, &QApplication::quit);
    return app.exec();
}

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], StandInWindowArgument) == 0)
        return StandInWindow(argc, argv);
    QApplication app(argc, argv);
    TestUpdateWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_updatewindow.moc"
