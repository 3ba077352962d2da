// The chat window's small windows: the face picker (the face under the
// pointer, put in at the cursor, sent as its code), the background picker
// (the choice kept, also "no picture"), the recipient picker (ticks that
// follow the tree, OK and Cancel), the notification pop-up (rises, stays or
// falls by its timer, falls on a click; under a window manager in the work
// area's bottom right corner, as the X server shows it) and the input box.
#include "appfiles.h"
#include "chatactions.h"
#include "chatpickers.h"
#include "chatwindow.h"
#include "messenger/engine/chatfaces.h"
#include "facepictures.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"
#include "notifywindow.h"
#include "ownxserver.h"
#include "recipientpicker.h"
#include "rostertree.h"
#include "messenger/engine/session.h"
#include "windowplacement.h"
#include "windowstacking.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Runs work on the modal dialog of type T once it is shown.
template <typename T>
void whenModal(const std::function<void(T *)> &work)
{
    // Polls every 10 ms because Choose and InputBox block in their modal loop, so the work must be
    // queued before calling them. The timer has no parent, and it deletes itself only once a
    // matching dialog appears.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, work] {
        // qobject_cast yields null while no modal widget is up or one of another type is, so the
        // timer just keeps ticking.
        if (T *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopping before the work runs means a later tick cannot run it a second time while
            // the dialog is still modal.
            timer->stop();
            timer->deleteLater();
            work(dialog);
        }
    });
    timer->start();
}

// Walks every item of the tree depth first and returns the first whose column 0 text matches, or
// null. The callers dereference the result unchecked, so the text must exist.
QTreeWidgetItem *node(QTreeWidget *tree, const QString &text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text)
            return *it;
    }
    return nullptr;
}

// Builds a roster entry whose user name is "user" plus the id, so id 1 gives "user1", the name the
// recipient picker is given as its own user.
EmployeeRecord employee(qint32 id, qint32 department, const QString &nick)
{
    EmployeeRecord e;
    e.userId = id;
    e.departmentId = department;
    e.setUserName(QStringLiteral("user") + QString::number(id));
    e.nickname = nick;
    e.presence = QStringLiteral("联机");
    return e;
}

// A parent of 0 makes a top level department. Department 21 has parent 20, which gives the tree a
// second level.
DepartmentRecord department(qint32 id, qint32 parent, const QString &name)
{
    DepartmentRecord d;
    d.id = id;
    d.parentId = parent;
    d.name = name;
    return d;
}

} // namespace

class TestChatPickers : public QObject {
    Q_OBJECT
private slots:
    // The application directory and store path point into the temporary directory before the
    // session and engine are built, so background choices land in its store.ini and are read back
    // there by store().
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        MsgBox::setRecording(true);
        m_session = std::make_unique<TMessengerSession>(m_settings, m_roster);
        m_engine = std::make_unique<TChatEngine>(*m_session);
    }

    // Deletes every chat window left open, so the next test's window() starts from a fresh one.
    void cleanup()
    {
        const QList<TChatingForm *> windows = TChatingForm::openWindows();
        qDeleteAll(windows);
    }

    // The rows fit a grid of 30-pixel cells, ten to a row, seventy in all, numbered from 1. For
    // example, (45,35) is column 1, row 1, so 1×10+1+1 = 12, and (299,209) is column 9, row 6, so
    // 70. Points at x 300, y 210 or negative give 0.
    void faceUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("face");
        QTest::newRow("first") << QPoint(0, 0) << 1;
        QTest::newRow("first's edge") << QPoint(29, 29) << 1;
        QTest::newRow("second") << QPoint(30, 0) << 2;
        QTest::newRow("start of the eighth column") << QPoint(211, 5) << 8;
        QTest::newRow("second row") << QPoint(45, 35) << 12;
        QTest::newRow("last") << QPoint(299, 209) << 70;
        QTest::newRow("right of the grid") << QPoint(300, 5) << 0;
        QTest::newRow("below the grid") << QPoint(5, 210) << 0;
        QTest::newRow("outside") << QPoint(-1, 5) << 0;
    }
    // faceAt is static, so the mapping is checked without opening any window.
    void faceUnderThePointer()
    {
        QFETCH(QPoint, at);
        QFETCH(int, face);
        QCOMPARE(TSelFaceForm::faceAt(at), face);
    }

    // The cursor is put between "a" and "b" so the inserted faces must land in the middle. The
    // picker's size is 2 pixels wider and taller than the 300×210 grid.
    void facePicker()
    {
        TChatingForm *chat = window();
        chat->MsgInput->setPlainText(QStringLiteral("ab"));
        QTextCursor cursor = chat->MsgInput->textCursor();
        cursor.setPosition(1);
        chat->MsgInput->setTextCursor(cursor);
        chat->ImgFace->click();
        TSelFaceForm *picker = TSelFaceForm::current();
        QVERIFY(picker && picker->isVisible() && picker->ImgFace->isVisible());
        QCOMPARE(picker->size(), QSize(302, 212));
        // Just above its button.
        QCOMPARE(picker->y() + picker->height() - 3, chat->ImgFace->mapToGlobal(QPoint(0, 0)).y());
        // Only one at a time.
        chat->ImgFace->click();
        // A second click on the button while the picker is open leaves the same picker, not a new
        // one.
        QCOMPARE(TSelFaceForm::current(), picker);
        // Called directly with picker-local coordinates; the hovered face matches faceAt's 12 for
        // the same point.
        picker->ImgFaceMouseMove(QPoint(45, 35));
        QCOMPARE(picker->hovered(), 12);
        // Clicking a face closes the picker. QTRY waits because the close need not take effect
        // before mouseClick returns.
        QTest::mouseClick(picker->ImgFace, Qt::LeftButton, {}, QPoint(45, 35));
        QTRY_VERIFY(!TSelFaceForm::current());
        // In at the cursor; sent as its code.
        QCOMPARE(TextWithFaceCodes(chat->MsgInput->document()), QStringLiteral("a:|b"));
        // Each Open and ImgFaceClick(1) inserts face 1 at the cursor, which now sits after the
        // last insertion. So "a:|b" becomes "a:|:):)b", with face 12 written as ":|" and face 1 as
        // ":)".
        TSelFaceForm::Open(chat, chat->ImgFace)->ImgFaceClick(1);
        TSelFaceForm::Open(chat, chat->ImgFace)->ImgFaceClick(1);
        QCOMPARE(TextWithFaceCodes(chat->MsgInput->document()), QStringLiteral("a:|:):)b"));
        // FaceByNumber reads the face table directly; 70 is the last face in the grid.
        QCOMPARE(FaceByNumber(70)->code, QStringLiteral("(he)"));
        QCOMPARE(FaceByNumber(11)->name, QStringLiteral("哭泣的脸"));
    }

    // Writes a real picture at Back/3.jpg under the application directory so the third picture
    // button has a file to point at.
    void backgroundPicker()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("Back"));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::cyan);
        QVERIFY(picture.save(m_dir.filePath(QStringLiteral("Back/3.jpg"))));
        TChatingForm *chat = window();
        chat->ImgBack->click();
        TSelBackForm *picker = TSelBackForm::current();
        QVERIFY(picker && picker->isVisible());
        QCOMPARE(picker->size(), QSize(254, 198));
        // Looks the buttons up by object name, so renaming any of them fails here with the name in
        // the message.
        for (const char *name : {"Image1", "Image2", "Image3", "Image4", "Image5", "Image6", "ImageCancel", "ImageCustom"}) {
            auto *w = picker->findChild<QWidget *>(QString::fromLatin1(name));
            QVERIFY2(w && w->isVisible(), name);
        }
        QCOMPARE(picker->ImageCustom->text(), QStringLiteral("自定义聊天场景..."));
        // Images index 2 is the third picture button, the one that maps to Back/3.jpg. AppFile
        // resolves that path against the directory set in initTestCase.
        QTest::mouseClick(picker->Images.at(2), Qt::LeftButton);
        QTRY_VERIFY(!TSelBackForm::current());
        const QString chosen = AppFile(QStringLiteral("Back/3.jpg"));
        QCOMPARE(chat->backgroundImage(), chosen);
        QVERIFY(chat->MsgContent->styleSheet().contains(QStringLiteral("3.jpg")));
        QCOMPARE(store(), chosen);
        // A picture of one's own.
        ChatActions().chooseFile = [this](QWidget *, const QString &, const QString &filter) {
            // The chooseFile hook replaces the file dialog: it records the filter it was given and
            // returns the test picture.
            m_filter = filter;
            return m_dir.filePath(QStringLiteral("Back/3.jpg"));
        };
        // choose(8) takes the custom path, as shown by the filter the hook records and by the
        // returned file becoming the background.
        TSelBackForm::Open(chat, chat->ImgBack)->choose(8);
        QCOMPARE(m_filter, QStringLiteral("图片文件(*.jpg *.jpeg *.gif)"));
        QCOMPARE(chat->backgroundImage(), m_dir.filePath(QStringLiteral("Back/3.jpg")));
        // Resets the hook so nothing later in the run gets this stub.
        ChatActions().chooseFile = nullptr;
        // No picture, kept for the next window.
        TSelBackForm::Open(chat, chat->ImgBack);
        // The cancel button stands for "no picture": it clears the background and the style sheet
        // reference, and it stores an empty value.
        QTest::mouseClick(TSelBackForm::current()->ImageCancel, Qt::LeftButton);
        QCOMPARE(chat->backgroundImage(), QString());
        QVERIFY(!chat->MsgContent->styleSheet().contains(QStringLiteral("3.jpg")));
        // After deletion, window() makes a new window. That window takes its background from the
        // store, which now holds the empty choice.
        delete chat;
        QCOMPARE(window()->backgroundImage(), QString());
        QCOMPARE(store(), QString());
    }

    // The tree has two top level departments. Department 20 holds employee 3 and department 21,
    // and 21 holds employees 4 and 5.
    void recipientPicker()
    {
        MessengerRoster roster;
        roster.departments = {department(10, 0, QStringLiteral("总经办")), department(20, 0, QStringLiteral("销售部")),
                              department(21, 20, QStringLiteral("华东销售"))};
        roster.employees = {employee(1, 10, QStringLiteral("我")), employee(2, 10, QStringLiteral("张伟")),
                            employee(3, 20, QStringLiteral("李娜")), employee(4, 21, QStringLiteral("王芳")),
                            employee(5, 21, QStringLiteral("刘洋"))};
        // Built with the own user id 1 and name "user1", matching employee 1.
        TSelUserForm picker(roster, 1, QStringLiteral("user1"));
        picker.show();
        QCOMPARE(picker.windowTitle(), QStringLiteral("选择联系人"));
        for (QWidget *w : std::initializer_list<QWidget *>{picker.TrevUserList, picker.BtnOK, picker.BtnCancel})
            QVERIFY(w->isVisible());
        QTreeWidget *tree = picker.TrevUserList;
        auto checked = [tree](const QString &text) { return node(tree, text)->checkState(0) == Qt::Checked; };
        QVERIFY(checked(QStringLiteral("刘洋")) == false);
        // A department ticks everyone below.
        picker.setChecked(node(tree, QStringLiteral("销售部")), true);
        for (const char *name : {"李娜", "华东销售", "王芳", "刘洋"})
            QVERIFY2(checked(QString::fromUtf8(name)), name);
        QVERIFY(!checked(QStringLiteral("张伟")));
        // One member less unticks the departments above him.
        picker.setChecked(node(tree, QStringLiteral("刘洋")), false);
        QVERIFY(!checked(QStringLiteral("华东销售")) && !checked(QStringLiteral("销售部")));
        QVERIFY(checked(QStringLiteral("王芳")) && checked(QStringLiteral("李娜")));
        // The last member back ticks them again.
        picker.setChecked(node(tree, QStringLiteral("刘洋")), true);
        QVERIFY(checked(QStringLiteral("华东销售")) && checked(QStringLiteral("销售部")));
        // Only employees are returned, not departments, listed as ids 3, 4 and 5.
        QCOMPARE(picker.checkedUsers(), QList<qint32>({3, 4, 5}));
        // Closed so the modal part below starts with no picker showing.
        picker.close();

        // Modal: OK gives the ticked colleagues, Cancel nobody.
        whenModal<TSelUserForm>([](TSelUserForm *d) {
            // Each Choose builds a fresh picker, so ticks from the earlier window do not carry
            // over and OK yields just id 2.
            d->setChecked(node(d->TrevUserList, QStringLiteral("张伟")), true);
            d->BtnOK->click();
        });
        // The whenModal call above must come first, because Choose blocks until its dialog closes.
        QCOMPARE(TSelUserForm::Choose(roster, 1, QStringLiteral("user1"), nullptr), QList<qint32>({2}));
        whenModal<TSelUserForm>([](TSelUserForm *d) {
            d->setChecked(node(d->TrevUserList, QStringLiteral("张伟")), true);
            d->BtnCancel->click();
        });
        // Cancel returns an empty list even though an employee was ticked.
        QVERIFY(TSelUserForm::Choose(roster, 1, QStringLiteral("user1"), nullptr).isEmpty());
    }

    void notificationPopUp()
    {
        // These timings are static, so they also apply to every later pop-up until changed. Here a
        // step takes 5 ms and the shown time is 100 ms, which keeps the test short.
        TMsgForm::stepMs = 5;
        TMsgForm::showMs = 100;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The last argument decides whether the pop-up falls by its timer: true for "falls", false
        // for "stays".
        QPointer<TMsgForm> falls = ShowNotification(QStringLiteral("系统信息"), QStringLiteral("您收到 2 封新邮件"), true);
        QPointer<TMsgForm> stays = ShowNotification(QStringLiteral("系统信息"), QStringLiteral("您好"), false);
        // Both start at the same place, below the work area at its right edge.
        QCOMPARE(falls->pos(), stays->pos());
        // The pop-ups start 3 pixels in from the right edge and 10 below the work area. With a
        // right edge at 1023 that gives x = 1024−189−3 = 832.
        QCOMPARE(falls->pos(), QPoint(area.right() + 1 - 189 - 3, area.bottom() + 1 + 10));
        QCOMPARE(falls->size(), QSize(189, 129));
        QVERIFY(falls->LabelMessage->isVisible());
        QVERIFY(!falls->LabelTitle->isVisible());
        QCOMPARE(TMsgForm::openPopups().size(), 2);
        // The pop-up reaches Showing once its bottom meets the work area's bottom.
        QTRY_COMPARE(stays->phase(), TMsgForm::Showing);
        QCOMPARE(stays->geometry().bottom(), area.bottom());
        // The auto-closing one falls after its time and goes.
        QTRY_VERIFY(!falls);
        // Waiting 150 ms, more than showMs, shows that the one opened with false does not fall by
        // itself.
        QTest::qWait(150);
        QVERIFY(stays && stays->phase() == TMsgForm::Showing);
        QCOMPARE(TMsgForm::openPopups().size(), 1);
        // A click lets it fall at once.
        QTest::mouseClick(stays, Qt::LeftButton);
        QCOMPARE(stays->phase(), TMsgForm::Falling);
        QTRY_VERIFY(!stays);
        QVERIFY(TMsgForm::openPopups().isEmpty());
    }

    // Under the window manager, as the X server shows them: every notice
    // (the new-mail count and the session's notices, several in a row and
    // two at once), with or without a panel at the screen's bottom, slides
    // up at the right edge of the work area and stands in its bottom right
    // corner, whatever place the window manager gave it as it was mapped.
    void noticesInTheirCorner_data()
    {
        WINDOW_MANAGER_ROWS();
        QTest::addColumn<bool>("balloon");
        QTest::addColumn<int>("panelHeight");
        QTest::newRow("new mail") << false << 0;
        QTest::newRow("new mail above a panel") << false << 40;
        QTest::newRow("session notice") << true << 0;
        QTest::newRow("session notice above a panel") << true << 40;
    }
    // The shown time of 3000 ms keeps the pop-ups from falling by themselves; each leaves only
    // through dismiss().
    void noticesInTheirCorner()
    {
        RUN_UNDER_WINDOW_MANAGER(QSize(1024, 768));
        QFETCH(bool, balloon);
        QFETCH(int, panelHeight);
        TMsgForm::stepMs = 30;
        TMsgForm::showMs = 3000;
        InstallWindowPlacement();
        std::unique_ptr<WindowStacking::BottomPanel> panel;
        if (panelHeight > 0) {
            // The panel reserves its height at the screen's bottom, so with 40 the work area's
            // bottom becomes 727.
            panel = std::make_unique<WindowStacking::BottomPanel>(panelHeight);
            QVERIFY(panel->ok() && panel->Reserved());
        }
        const QRect area = WindowStacking::WorkArea();
        QCOMPARE(area.bottom(), 767 - panelHeight);
        // With a right edge at 1023 and no panel this is 832,639 189x129; with a 40-pixel panel
        // the top is 599.
        const QRect corner(area.right() + 1 - 189 - 3, area.bottom() + 1 - 129, 189, 129);
        const auto text = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        // In every look: at the right edge, never above the corner; and seen
        // lower down as it rises.
        std::atomic<int> lower{0};
        // A non-empty result marks a look as wrong. At the end Wrong() must be zero, and Text()
        // becomes the failure message.
        WindowStacking::Watch watch(QStringLiteral("消息提示"), [&](WindowStacking::Look &look, qsizetype at) {
            const QRect f = look.frame(at);
            if (f.isNull())
                return QString(); // gone since the look
            // A frame below the corner's top is the pop-up caught mid-rise.
            if (f.top() > corner.top())
                ++lower;
            // Any frame at the corner's left edge, at or below its top and of the right size,
            // passes. Anything else is reported in the form "x,y wxh".
            return f.left() == corner.left() && f.top() >= corner.top() && f.size() == corner.size() ? QString()
                                                                                                     : text(f);
        });
        // The message carries n so that each pop-up in the run differs.
        const auto open = [balloon](int n) -> TMsgForm * {
            const QString message = QStringLiteral("您收到 %1 封新邮件").arg(n);
            return balloon ? ShowBalloonNotice(QStringLiteral("系统信息"), message, 0, 0)
                           : ShowNotification(QStringLiteral("系统信息"), message, true);
        };
        for (int n = 1; n <= 5; ++n) {
            // Taking a snapshot of the count lets the check below see that this pop-up itself was
            // caught below the corner.
            const int risenBefore = lower;
            QPointer<TMsgForm> popup = open(n);
            QTRY_VERIFY2(WindowStacking::Frame(popup) == corner, qPrintable(text(WindowStacking::Frame(popup))));
            QVERIFY(lower > risenBefore);
            // Each pop-up is gone before the next opens, so each one rises alone; the last pair
            // checks two pop-ups opened at once.
            popup->dismiss();
            QTRY_VERIFY(!popup);
        }
        QPointer<TMsgForm> first = open(6), second = open(7);
        QTRY_VERIFY(WindowStacking::Frame(first) == corner && WindowStacking::Frame(second) == corner);
        first->dismiss();
        second->dismiss();
        QTRY_VERIFY(!first && !second);
        // The watch is stopped before its results are read.
        watch.Stop();
        QVERIFY2(watch.Wrong() == 0, qPrintable(watch.Text()));
    }

    // The last argument caps the length: typing eight characters with a cap of 5 leaves "abcde".
    void inputBox()
    {
        whenModal<TMyInputBoxForm>([](TMyInputBoxForm *d) {
            QVERIFY(d->LabelPrompt->isVisible() && d->Edit1->isVisible() && d->BtnOK->isVisible() && d->BtnCancel->isVisible());
            QCOMPARE(d->windowTitle(), QStringLiteral("输入"));
            QCOMPARE(d->LabelPrompt->text(), QStringLiteral("请输入您要新建的群名称："));
            QCOMPARE(d->Edit1->text(), QStringLiteral("销售"));
            QCOMPARE(d->BtnOK->text(), QStringLiteral("确定(&D)"));
            d->Edit1->clear();
            QTest::keyClicks(d->Edit1, QStringLiteral("abcdefgh"));
            d->BtnOK->click();
        });
        QCOMPARE(InputBox(QStringLiteral("输入"), QStringLiteral("请输入您要新建的群名称："), QStringLiteral("销售"), 5),
                 QStringLiteral("abcde"));
        // Cancel returns an empty string even though the box started with text.
        whenModal<TMyInputBoxForm>([](TMyInputBoxForm *d) { d->BtnCancel->click(); });
        QCOMPARE(InputBox(QStringLiteral("输入"), QStringLiteral("提示"), QStringLiteral("有字"), 30), QString());
    }

private:
    // The true argument lets it create a window for participants 1 and 2 when none is open. It is
    // shown so that visibility checks and positions hold.
    TChatingForm *window()
    {
        TChatingForm *w = TChatingForm::FindChatWindow(ParticipantBlock::of({1, 2}), true, *m_engine);
        w->show();
        return w;
    }

    // Reads the stored background choice straight from the store, bypassing any window.
    QString store() const
    {
        return MessengerStore(QStringLiteral("\\ChatingFormStore")).read(QStringLiteral("BackGroundImage"));
    }

    // Holds the application files and store.ini for the whole run; it is removed with the test
    // object.
    QTemporaryDir m_dir;
    MessengerSettings m_settings;
    MessengerRoster m_roster;
    std::unique_ptr<TMessengerSession> m_session;
    // Built from *m_session and declared after it, so it is destroyed first.
    std::unique_ptr<TChatEngine> m_engine;
    // The filter last passed to the chooseFile stub.
    QString m_filter;
};

// QTEST_MAIN provides main with a QApplication, which widgets need. The moc include after it is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestChatPickers)
#include "tst_chatpickers.moc"
