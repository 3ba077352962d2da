// Where windows land on a small screen (1024 x 700, offscreen): the suite's
// placement fits every shown window into the screen's available area, leaves
// the windows that place themselves alone, brings hidden windows back as they
// were, opens a window over the one it was opened from; message boxes that
// fit their caption and the screen, scrolling a long text; and a modal run
// that gives the windows it blocked back.
#include "messagebox.h"
#include "modalrun.h"
#include "offscreenscreen.h"
#include "userclick.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

const bool SmallScreen = UseOffscreenScreen(1024, 700);

QRect Area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A window that shows a wide row of buttons only once it is shown, so that
// its layout asks for more room after the window is on the screen.
class GrowingWindow : public QDialog {
public:
    explicit GrowingWindow(QWidget *owner = nullptr) : QDialog(owner)
    {
        auto *layout = new QVBoxLayout(this);
        m_row = new QLabel(QString(60, QLatin1Char('W')), this);
        m_row->hide();
        layout->addWidget(new QLabel(QStringLiteral("a"), this));
        layout->addWidget(m_row);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        m_row->show();
    }

private:
    QLabel *m_row;
};

// The frame a window has as it is first put on the screen (its first
// exposure), before anything fits it once it is framed.
class FirstFrame : public QObject {
public:
    explicit FirstFrame(QWidget *window) : m_window(window)
    {
        window->winId();
        window->windowHandle()->installEventFilter(this);
    }
    QRect frame;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && frame.isNull())
            frame = m_window->frameGeometry();
        return false;
    }

private:
    QWidget *m_window;
};

// Shows a message box as the program does and, once it is up, hands it to
// look (which closes it); returns the box's answer.
int ShowBox(const QString &text, const QString &caption, MsgBox::Buttons buttons,
            const std::function<void(QDialog *)> &look)
{
    QTimer::singleShot(0, qApp, [look] {
        QPointer<QDialog> box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(box);
        if (QTest::qWaitForWindowExposed(box, WaitLimitMs))
            look(box);
        // A look that failed leaves the box open: it goes all the same.
        if (box && box->isVisible())
            box->reject();
    });
    return MsgBox::Show(text, caption, buttons, MsgBox::Information);
}

} // namespace

using Maker = std::function<QWidget *()>;
Q_DECLARE_METATYPE(Maker)

class TestWindowPlacement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(SmallScreen);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 700));
        InstallWindowPlacement();
    }

    void fitFrame_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("inside") << QRect(10, 10, 300, 200) << QRect(10, 10, 300, 200);
        QTest::newRow("title bar above the top") << QRect(100, -30, 300, 200) << QRect(100, 0, 300, 200);
        QTest::newRow("past the right") << QRect(900, 100, 300, 200) << QRect(724, 100, 300, 200);
        QTest::newRow("saved on a larger screen") << QRect(1700, 300, 290, 800) << QRect(734, 0, 290, 676);
        QTest::newRow("below the panel") << QRect(0, 600, 1024, 700) << QRect(0, 0, 1024, 676);
        QTest::newRow("past the left") << QRect(-200, 50, 300, 200) << QRect(0, 50, 300, 200);
    }
    void fitFrame()
    {
        QFETCH(QRect, frame);
        QTEST(FitFrameToArea(frame, QRect(0, 0, 1024, 676)), "fitted");
    }

    // Every kind of window the suite shows lands wholly inside the area, at
    // its own size where that fits.
    void windowsLandInside_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QSize>("size");
        // A plain window or a dialog of the size given, moved where given.
        const auto window = [](bool dialog, QPoint at, QSize size) {
            return Maker([dialog, at, size]() -> QWidget * {
                QWidget *w = dialog ? new QDialog : new QWidget;
                w->resize(size);
                if (!at.isNull())
                    w->move(at);
                return w;
            });
        };
        QTest::newRow("larger than the screen") << window(false, QPoint(), QSize(1400, 900)) << QSize();
        QTest::newRow("dialog above the screen") << window(true, QPoint(100, -50), QSize(400, 300)) << QSize(400, 300);
        QTest::newRow("saved on a larger screen") << window(false, QPoint(1700, 300), QSize(290, 800)) << QSize();
        QTest::newRow("grows once shown past the right") << Maker([] {
            auto *w = new GrowingWindow;
            w->move(500, 300);
            return w;
        }) << QSize();
        QTest::newRow("over its owner's right edge") << Maker([] {
            static QWidget owner;
            owner.setGeometry(600, 100, 400, 300);
            auto *w = new QDialog(&owner);
            w->resize(900, 400);
            return w;
        }) << QSize(900, 400);
    }
    void windowsLandInside()
    {
        QFETCH(Maker, make);
        QFETCH(QSize, size);
        std::unique_ptr<QWidget> window(make());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
        QTRY_VERIFY2(Area().contains(window->frameGeometry()),
                     qPrintable(QStringLiteral("%1,%2 %3x%4")
                                    .arg(window->frameGeometry().x())
                                    .arg(window->frameGeometry().y())
                                    .arg(window->frameGeometry().width())
                                    .arg(window->frameGeometry().height())));
        if (size.isValid())
            QCOMPARE(window->size(), size);
    }

    // A dialog Qt centres over its owner at the size it has as it shows,
    // and that grows past the screen's edge before it is framed, is put on
    // the screen inside (a window manager keeps it where it first lands).
    void grownDialogLandsInside()
    {
        QWidget owner;
        owner.setGeometry(524, 100, 480, 400);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner, WaitLimitMs));
        GrowingWindow dialog(&owner);
        FirstFrame first(&dialog);
        dialog.show();
        QTRY_VERIFY(!first.frame.isNull());
        QVERIFY2(Area().contains(first.frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                               .arg(first.frame.x())
                                                               .arg(first.frame.y())
                                                               .arg(first.frame.width())
                                                               .arg(first.frame.height())));
        // Still over its owner as far as the screen allows.
        QVERIFY(dialog.frameGeometry().intersects(owner.frameGeometry()));
    }

    // A window shown maximised stays maximised, also when its size exceeds
    // the area; restored, it fits.
    void maximisedStaysMaximised()
    {
        QWidget window;
        window.resize(1200, 800);
        window.showMaximized();
        // Not taken for a restored window as it is fitted (a window manager
        // asked to size a window it maximises takes it for restored).
        QVERIFY(window.isMaximized());
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        QTest::qWait(20);
        QVERIFY(window.isMaximized());
        QVERIFY(window.windowHandle()->windowStates() & Qt::WindowMaximized);
        window.showNormal();
        QTRY_VERIFY(!window.isMaximized());
        QTRY_VERIFY(Area().contains(window.frameGeometry()));
    }

    // Sliding pop-ups and docked windows place themselves past the edges.
    void ownPlaceKept()
    {
        QWidget window;
        KeepOwnPlace(&window);
        window.setGeometry(100, 710, 200, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        QTest::qWait(20);
        QCOMPARE(window.geometry(), QRect(100, 710, 200, 120));
    }

    // A window without a frame of its own (as the phone window) opened from
    // another: centred on that window as it first shows, moved in where that
    // window lies at an edge, and left where it is when shown again.
    void opensOverItsOwner_data()
    {
        QTest::addColumn<QRect>("owner");
        QTest::newRow("in the middle") << QRect(150, 120, 600, 500);
        QTest::newRow("at the bottom right corner") << QRect(724, 500, 300, 200);
    }
    void opensOverItsOwner()
    {
        QFETCH(QRect, owner);
        QWidget main;
        main.setGeometry(owner);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, WaitLimitMs));
        QWidget phone(nullptr, Qt::Window | Qt::FramelessWindowHint);
        phone.setFixedSize(215, 354);
        OpenOver(&phone, &main);
        phone.show();
        QVERIFY(QTest::qWaitForWindowExposed(&phone, WaitLimitMs));
        QTest::qWait(20);
        const QRect placed = phone.frameGeometry();
        QVERIFY(Area().contains(placed));
        QCOMPARE(placed, FitFrameToArea(QRect(QPoint(), placed.size()).translated(main.frameGeometry().center() -
                                                                                  QRect(QPoint(), placed.size()).center()),
                                        Area()));
        phone.move(10, 10);
        phone.hide();
        phone.show();
        QCOMPARE(phone.pos(), QPoint(10, 10));
    }

    // A window that opens in the middle of the desktop: its frame centred on
    // the area at the size it has (one not sized yet at its layout's), a
    // dialog too rather than over its owner, one larger than the area
    // filling it.
    void opensCentred_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<QSize>("size");
        QTest::newRow("sized") << Maker([]() -> QWidget * {
            auto *w = new QWidget;
            w->resize(400, 300);
            return w;
        }) << QSize(400, 300);
        QTest::newRow("sized by its layout") << Maker([]() -> QWidget * {
            auto *w = new QDialog;
            (new QVBoxLayout(w))->addWidget(new QLabel(QString(40, QLatin1Char('W')), w));
            return w;
        }) << QSize();
        QTest::newRow("dialog of a window at the corner") << Maker([]() -> QWidget * {
            auto *owner = new QWidget;
            owner->setGeometry(724, 500, 300, 150);
            owner->show();
            auto *w = new QDialog(owner);
            QObject::connect(w, &QObject::destroyed, owner, &QObject::deleteLater);
            w->resize(300, 200);
            return w;
        }) << QSize(300, 200);
        QTest::newRow("larger than the screen") << Maker([]() -> QWidget * {
            auto *w = new QWidget;
            w->resize(1400, 900);
            return w;
        }) << QSize();
    }
    void opensCentred()
    {
        QFETCH(Maker, make);
        QFETCH(QSize, size);
        std::unique_ptr<QWidget> window(make());
        const QSize asked = window->layout() ? window->sizeHint() : window->size().boundedTo(Area().size());
        CentreOnScreen(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), WaitLimitMs));
        QTRY_COMPARE(window->frameGeometry().center(), Area().center());
        QVERIFY(Area().contains(window->frameGeometry()));
        QCOMPARE(window->frameGeometry().size().boundedTo(Area().size()), window->frameGeometry().size());
        if (size.isValid())
            QCOMPARE(window->size(), size);
        else if (window->layout())
            QCOMPARE(window->size(), asked);
    }

    // Back from the tray: where it was, and maximised when it was.
    void shownAgainAsItWas()
    {
        QWidget window;
        window.setGeometry(200, 150, 500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, WaitLimitMs));
        const QRect place = window.geometry();
        window.hide();
        ShowRestored(&window);
        QCOMPARE(window.geometry(), place);
        window.showMinimized();
        window.hide();
        ShowRestored(&window);
        QVERIFY(!window.isMinimized());
        QCOMPARE(window.geometry(), place);
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        window.hide();
        ShowRestored(&window);
        QVERIFY(window.isMaximized());
    }

    // The caption is not cut: the box is as wide as its caption needs beside
    // the window manager's buttons.
    void boxFitsCaption()
    {
        const QString caption = QStringLiteral("获取成功，您的账户信息已经全部更新");
        int width = 0;
        ShowBox(QStringLiteral("好"), caption, MsgBox::Ok, [&width](QDialog *box) {
            width = box->width();
            box->accept();
        });
        QFont title = QApplication::font();
        title.setBold(true);
        QVERIFY2(width >= QFontMetrics(title).horizontalAdvance(caption) + 150, qPrintable(QString::number(width)));
    }

    // A text taller than the screen scrolls inside a box that fits, with its
    // buttons in reach; the buttons answer as the system's boxes do.
    void longTextScrolls()
    {
        QStringList lines;
        for (int i = 1; i <= 120; ++i)
            lines << QStringLiteral("第%1行：导入完成，号码 1380013%2 已加入分组。").arg(i).arg(i, 4, 10, QLatin1Char('0'));
        const int answer = ShowBox(lines.join('\n'), QStringLiteral("导入结果"), MsgBox::OkCancel, [](QDialog *box) {
            QVERIFY2(Area().contains(box->frameGeometry()), "the box reaches outside the screen");
            auto *scroll = box->findChild<QScrollArea *>(QStringLiteral("MessageScroll"));
            QVERIFY(scroll);
            QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
            auto *text = box->findChild<QLabel *>(QStringLiteral("MessageText"));
            QVERIFY(text && text->text().contains(QStringLiteral("第120行")));
            QPushButton *cancel = box->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel);
            QVERIFY(cancel->isVisible());
            QVERIFY(Area().contains(QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size())));
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        QCOMPARE(answer, int(MsgBox::IdCancel));
    }

    // A dialog closed by its title bar during its modal run and shown again
    // by work that runs inside it (a send shows its window again as it
    // ends): it comes out of its run hidden, and the window it blocked takes
    // the user's click.
    void modalRunGivesWindowsBack()
    {
        QWidget main;
        auto *button = new QPushButton(QStringLiteral("发送短信"), &main);
        int clicks = 0;
        connect(button, &QPushButton::clicked, &main, [&clicks] { ++clicks; });
        main.resize(300, 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main, WaitLimitMs));
        auto *dialog = new QDialog(&main);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QDialog> alive(dialog);
        QTimer::singleShot(0, dialog, [dialog] {
            QCloseEvent close;
            QCoreApplication::sendEvent(dialog->windowHandle(), &close);
            QVERIFY(!dialog->isVisible());
            dialog->show();
        });
        ExecDialog(*dialog);
        QVERIFY(!alive);
        ClickAsUser(button);
        QCOMPARE(clicks, 1);
    }

    void boxAnswers_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK by Enter") << int(MsgBox::Ok) << int(Qt::Key_Return) << int(MsgBox::IdOk);
        QTest::newRow("OK by Escape") << int(MsgBox::Ok) << int(Qt::Key_Escape) << int(MsgBox::IdOk);
        QTest::newRow("yes by Enter") << int(MsgBox::YesNo) << int(Qt::Key_Return) << int(MsgBox::IdYes);
        QTest::newRow("no by Escape") << int(MsgBox::YesNo) << int(Qt::Key_Escape) << int(MsgBox::IdNo);
        QTest::newRow("cancel by Escape") << int(MsgBox::YesNoCancel) << int(Qt::Key_Escape) << int(MsgBox::IdCancel);
        QTest::newRow("OK of OK/cancel") << int(MsgBox::OkCancel) << int(Qt::Key_Return) << int(MsgBox::IdOk);
    }
    void boxAnswers()
    {
        QFETCH(int, buttons);
        QFETCH(int, key);
        const int answer = ShowBox(QStringLiteral("确定吗?"), QStringLiteral("询问"), MsgBox::Buttons(buttons),
                                   [key](QDialog *box) { QTest::keyClick(box, Qt::Key(key)); });
        QTEST(answer, "answer");
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
