// The main window's start on a real X server (an Xvfb of the test's own, no
// window manager), as the program starts it: shown maximised, it stays
// maximised once its start-up is over, also after the notice page under the
// tree came in (the first web page makes Qt re-create the window's native
// window), and a window it owns that showed before it (as the start-up
// festival window does) stays tied above it. Skipped where Xvfb is not
// installed.
#include "shell/mainwindow.h"
#include "ownxserver.h"
#include "programfolder.h"
#include "quietmainwindow.h"
#include "widgets/restrictedbrowser.h"
#include "webprocess.h"
#include "windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPlatformSurfaceEvent>
#include <QTest>
#include <QWindow>

namespace {

bool waitUntil(const std::function<bool()> &condition, int ms = WaitLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
        QTest::qWait(20);
    return condition();
}

// How often a window's native window was made.
struct SurfaceCount : QObject {
    int created = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
            ++created;
        return false;
    }
};

// The child: the main window started on the X server.
int underX(int argc, char **argv)
{
    PrepareWebPageProcess();
    QApplication app(argc, argv);
    UNDER_X_EXPECT(QGuiApplication::platformName() == QLatin1String("xcb"), 2);
    InstallWindowPlacement();
    ProgramFolder folder;
    UNDER_X_EXPECT(folder.ok(), 3);
    auto form = quietMainWindow();
    SurfaceCount surfaces;
    form->installEventFilter(&surfaces);
    // The notice page: a page of the program's own, so that nothing leaves the machine.
    TForm1::Hooks().openNoticePage = [&form](const QUrl &) {
        form->WebBrowser2->show();
        form->WebBrowser2->setHtml(QStringLiteral("<p>公告</p>"));
    };
    // A window of the main window's, shown before it (the festival window).
    auto *owned = new QDialog(form.get());
    owned->setWindowTitle(QStringLiteral("节日"));
    owned->resize(300, 200);
    owned->show();
    form->showMaximized();
    UNDER_X_EXPECT(waitUntil([&form] { return !form->FirstActivation && form->WebBrowser2->view(); }), 4);
    // The page engine's window re-creates the main window's (where the
    // engine draws with GL, as under X): once that is done and settled.
    waitUntil([&surfaces] { return surfaces.created > 1; }, 10000);
    const auto settled = [&form, owned] {
        return (form->windowHandle()->windowStates() & Qt::WindowMaximized) &&
               owned->windowHandle()->transientParent() == form->windowHandle();
    };
    waitUntil(settled);
    UNDER_X_EXPECT(form->windowHandle()->windowStates() & Qt::WindowMaximized, 5);
    UNDER_X_EXPECT(form->isMaximized(), 6);
    UNDER_X_EXPECT(owned->windowHandle()->transientParent() == form->windowHandle(), 7);
    UNDER_X_EXPECT(owned->isVisible(), 8);
    return 0;
}

} // namespace

class TestStartUnderX : public QObject {
    Q_OBJECT
private slots:
    void maximisedAfterStart() { VERIFY_UNDER_X(QSize(1024, 700)); }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], UnderXArgument) == 0)
        return underX(argc, argv);
    QApplication app(argc, argv);
    TestStartUnderX test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startunderx.moc"
