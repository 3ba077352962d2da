/*
 * Lets the user pick a rectangle of a grabbed screen image and send it as a JPEG to the
 * conversation's online participants. StartScreenCapture checks the running transfers, grabs the
 * screen and opens a TCopyScreenForm over it. An application-wide event filter passes keys and the
 * mouse events of the picture and the info panel to MouseMoveAt, MouseDown, MouseUp, CancelStep
 * and SendSelection. These steps share SelectState (0 none, 1 dragging out, 2 made), the four
 * selection edges and the drag origin, and ScreenPicture repaints from them.
 */
#include "screencapture.h"

#include "chatwindow.h"
#include "messenger/engine/filetransfer.h"
#include "messagebox.h"
#include "messenger/engine/session.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

QPointer<TCopyScreenForm> &currentForm()
{
    // Function-local static, so every caller shares one pointer; as a QPointer it turns null by
    // itself when the form is deleted, so current() never returns a destroyed form.
    static QPointer<TCopyScreenForm> form;
    return form;
}

const QString ActionStart = QStringLiteral("按住鼠标左键不放选择截取范围");
const QString CancelStart = QStringLiteral("按鼠标右键退出");

// The grabbed screen with the selection drawn over it.
class ScreenPicture : public QWidget {
public:
    ScreenPicture(TCopyScreenForm *form) : QWidget(form), m_form(form)
    {
        setMouseTracking(true);
        setCursor(Qt::CrossCursor);
    }

protected:
    // Paints the whole grab, then the outline only while RectShown is set; normalized() lets a
    // drag up or to the left still draw a proper rectangle.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_form->screenImage());
        if (!m_form->RectShown)
            return;
        // An inverting pen of width 2 without fill.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.setPen(QPen(Qt::black, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(m_form->SelLeft, m_form->SelTop), QPoint(m_form->SelRight, m_form->SelBottom)).normalized());
    }

private:
    TCopyScreenForm *m_form;
};

} // namespace

TCopyScreenForm *TCopyScreenForm::current()
{
    return currentForm();
}

TCopyScreenForm::TCopyScreenForm(const QImage &screen, TFileTransfers &files, const ParticipantBlock &participants,
                                 QWidget *ownerChat)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), OwnerChat(ownerChat),
      m_screen(screen), m_files(files), m_participants(participants)
{
    setObjectName(QStringLiteral("CopyScreenForm"));
    // Closing deletes the form, and the destructor then removes the application-wide filter.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("截取屏幕"));
    resize(m_screen.size().expandedTo(QSize(300, 150)));
    ImgScreen = new ScreenPicture(this);
    ImgScreen->setObjectName(QStringLiteral("ImgScreen"));
    ImgScreen->setGeometry(0, 0, width(), height());
    ImgScreen->installEventFilter(this);

    PnlInfo = new QFrame(this);
    PnlInfo->setObjectName(QStringLiteral("PnlInfo"));
    PnlInfo->setGeometry(8, 8, 249, 99);
    PnlInfo->setAutoFillBackground(true);
    QPalette palette = PnlInfo->palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xFB, 0xFF));
    palette.setColor(QPalette::WindowText, Qt::black);
    PnlInfo->setPalette(palette);
    PnlInfo->setFrameShape(QFrame::Box);
    PnlInfo->installEventFilter(this);
    // With tracking on, moves over the panel also reach MouseMoveAt, which moves the panel out of
    // the pointer's way.
    PnlInfo->setMouseTracking(true);
    auto *layout = new QVBoxLayout(PnlInfo);
    auto label = [&](const char *name, const QString &text) {
        auto *l = new QLabel(text, PnlInfo);
        l->setObjectName(QLatin1String(name));
        layout->addWidget(l);
        return l;
    };
    LblRGB = label("LblRGB", QStringLiteral("当前像素RGB值（255、255、255）"));
    LblActionInfo = label("LblActionInfo", ActionStart);
    LblCancelInfo = label("LblCancelInfo", CancelStart);
    Label1 = label("Label1", QStringLiteral("按ESC键退出"));

    // Only one capture form at a time: an older one is closed, and so deleted, before this one
    // becomes current.
    if (TCopyScreenForm *old = currentForm())
        old->close();
    currentForm() = this;
    // Filtering the whole application lets Escape, Space and Return reach eventFilter whichever
    // widget has the focus.
    qApp->installEventFilter(this);
}

TCopyScreenForm::~TCopyScreenForm()
{
    qApp->removeEventFilter(this);
    if (currentForm() == this)
        currentForm() = nullptr;
}

QRect TCopyScreenForm::selection() const
{
    // Example: SelLeft 50, SelRight 10, SelTop 5, SelBottom 40 gives the corners (10,5) and
    // (50,40), whichever way the drag went.
    return QRect(QPoint(std::min(SelLeft, SelRight), std::min(SelTop, SelBottom)),
                 QPoint(std::max(SelLeft, SelRight), std::max(SelTop, SelBottom)));
}

void TCopyScreenForm::avoidPanel(const QPoint &at)
{
    if (!PnlInfo->geometry().contains(at))
        return;
    // Mirrors the panel between the two edges: on a 1920-wide form the right spot is 1920 - 249 -
    // 8 = 1663, so a pointer entering the panel at x 8 sends it to 1663, and back to 8 the next
    // time.
    const int right = width() - PnlInfo->width() - 8;
    PnlInfo->move(PnlInfo->x() == 8 ? right : 8, PnlInfo->y());
}

void TCopyScreenForm::MouseMoveAt(int x, int y)
{
    avoidPanel(QPoint(x, y));
    if (SelectState == 2) {
        const QRect sel = selection();
        const bool inside = sel.contains(x, y);
        ImgScreen->setCursor(inside ? Qt::SizeAllCursor : Qt::ArrowCursor);
        if (inside && MouseHeld) {
            // DragX and DragY are reset after each step, so dx and dy are increments, not totals
            // since the press. Example: a selection at left 10 with dx -15 would reach -5, so only
            // the vertical move may happen.
            const int dx = x - DragX, dy = y - DragY;
            // A move that would leave the screen is not made on that axis.
            if (sel.left() + dx > 0 && sel.right() + dx + 1 <= m_screen.width()) {
                SelLeft += dx;
                SelRight += dx;
            }
            if (sel.top() + dy > 0 && sel.bottom() + dy + 1 <= m_screen.height()) {
                SelTop += dy;
                SelBottom += dy;
            }
            RectShown = true;
            DragX = x;
            DragY = y;
            ImgScreen->update();
        }
    } else {
        ImgScreen->setCursor(Qt::CrossCursor);
    }
    // While dragging out, only the second corner follows the pointer; the first stays where the
    // press anchored it.
    if (SelectState == 1 && MouseHeld) {
        SelRight = x;
        SelBottom = y;
        RectShown = true;
        ImgScreen->update();
    }
    if (m_screen.valid(x, y)) {
        const QColor c = m_screen.pixelColor(x, y);
        LblRGB->setText(QStringLiteral("当前像素RGB值（%1、%2、%3）").arg(c.red()).arg(c.green()).arg(c.blue()));
    }
}

void TCopyScreenForm::MouseDown(Qt::MouseButton button, int x, int y)
{
    // The right button cancels in every state, one level at a time, as CancelStep does.
    if (button == Qt::RightButton) {
        CancelStep();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // A left press inside a made selection starts moving it; in state 0 it anchors both corners at
    // the point. Any other left press (state 1, or outside the selection in state 2) does nothing.
    if (SelectState == 2 && selection().contains(x, y)) {
        MouseHeld = true;
        DragX = x;
        DragY = y;
    } else if (SelectState == 0) {
        MouseHeld = true;
        RectShown = false;
        SelectState = 1;
        SelLeft = SelRight = x;
        SelTop = SelBottom = y;
        LblActionInfo->setText(QStringLiteral("松开鼠标左键以确定最终截取范围"));
        LblCancelInfo->setText(QStringLiteral("按鼠标右键取消当前选区"));
        ImgScreen->update();
    }
}

void TCopyScreenForm::MouseUp()
{
    MouseHeld = false;
    // Release ends a drag of either kind; only a first drag-out turns into a made selection.
    if (SelectState == 1) {
        LblActionInfo->setText(QStringLiteral("按空格/回车/双击左键发送当前选区的图像"));
        LblCancelInfo->setText(QStringLiteral("按鼠标右键取消当前选区"));
        SelectState = 2;
    }
}

void TCopyScreenForm::CancelStep()
{
    // Two levels: with a selection, made or in the making, it returns to state 0 and the start
    // hints; with none it closes the form.
    if (SelectState == 0) {
        close();
        return;
    }
    SelectState = 0;
    RectShown = false;
    MouseHeld = false;
    SelLeft = SelTop = SelRight = SelBottom = -1;
    LblActionInfo->setText(ActionStart);
    LblCancelInfo->setText(CancelStart);
    ImgScreen->update();
}

bool TCopyScreenForm::SendSelection()
{
    if (SelectState != 2)
        return false;
    // Clipped to the grab, so the copy never reads beyond the image.
    const QRect sel = selection().intersected(m_screen.rect());
    // A click without a drag selects nothing: there is no picture to send.
    if (sel.width() <= 1 || sel.height() <= 1)
        return false;
    RectShown = false;
    const QImage region = m_screen.copy(sel.left(), sel.top(), sel.width() - 1, sel.height() - 1);
    // The picture goes to ScreensFolder/<own id>/SC<tick>.JPG; mkpath creates the folder when it
    // is missing.
    const QString folder = m_files.ScreensFolder + QLatin1Char('/') + QString::number(m_files.ownId());
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/SC") + QString::number(m_files.tick()) + QStringLiteral(".JPG");
    // On a failed save an error box is shown, the form stays open and no transfer starts.
    if (!region.save(file, "JPG", 90)) {
        MsgBox::Show(QStringLiteral("截图保存失败：") + file, QStringLiteral("错误"), MsgBox::Ok, MsgBox::Critical, this);
        return false;
    }
    savedFile = file;
    startedTransfers.clear();
    QList<qint32> online;
    // Recipients are the other participants the roster knows and does not list as disconnected;
    // with none, the file is still saved and the form closes with true.
    for (qint32 id : m_participants.ids) {
        if (id == m_files.ownId())
            continue;
        const EmployeeRecord *e = m_files.chat.session.roster.FindContactById(id);
        if (e && e->presence != Presence::Disconnected)
            online.append(id);
    }
    for (int i = 0; i < online.size(); ++i) {
        // The picture is shown once in the own display: with the last one.
        const QString id = m_files.StartTransfer(m_participants, online.at(i), file, true, i + 1 < online.size());
        if (!id.isEmpty())
            startedTransfers.append(id);
    }
    close();
    return true;
}

bool TCopyScreenForm::eventFilter(QObject *watched, QEvent *event)
{
    // Key presses come from the whole application, so they are only taken while the form is
    // visible.
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Escape:
            CancelStep();
            return true;
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Consumed in every state: never reaches another window.
            if (SelectState == 2)
                SendSelection();
            return true;
        default:
            break;
        }
    }
    const bool mouseEvent = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress ||
                            event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick;
    if (mouseEvent && (watched == ImgScreen || watched == PnlInfo)) {
        // Only a mouse event is one: the other events these two see are not.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const auto at = [&] {
            // Panel coordinates are mapped to the form, and they match the picture's because the
            // picture lies at (0,0).
            return watched == PnlInfo ? PnlInfo->mapToParent(mouse->position().toPoint()) : mouse->position().toPoint();
        };
        switch (event->type()) {
        case QEvent::MouseMove:
            MouseMoveAt(at().x(), at().y());
            return true;
        case QEvent::MouseButtonPress:
            if (watched == ImgScreen)
                MouseDown(mouse->button(), at().x(), at().y());
            return true;
        case QEvent::MouseButtonRelease:
            if (watched == ImgScreen)
                MouseUp();
            return true;
        case QEvent::MouseButtonDblClick:
            // In state 2 a left double click sends the selection.
            if (watched == ImgScreen && mouse->button() == Qt::LeftButton && SelectState == 2)
                SendSelection();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TCopyScreenForm::closeEvent(QCloseEvent *event)
{
    // Cleared here and not only in the destructor, so a new capture can start before the deferred
    // delete runs.
    if (currentForm() == this)
        currentForm() = nullptr;
    if (OwnerChat)
        OwnerChat->show();
    QWidget::closeEvent(event);
}

void TChatingForm::StartScreenCapture()
{
    TFileTransfers *files = m_engine.files;
    if (!files)
        return;
    QList<qint32> others;
    for (qint32 id : Participants.ids) {
        if (id != m_engine.ownId())
            others.append(id);
    }
    // Only a two-person chat is checked for the other side being online; in a group, offline
    // members are skipped at send time.
    if (others.size() == 1) {
        const EmployeeRecord *e = m_engine.session.roster.FindContactById(others.first());
        if (!e || e->presence == Presence::Disconnected) {
            MsgBox::Show(QStringLiteral("对方不在线，不能进行截屏操作"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
            return;
        }
    }
    if (!others.isEmpty()) {
        int started = 0;
        // Looks at the started outgoing transfers to the first other participant: any picture
        // among them blocks at once, and two or more other files block too.
        for (const TTransmitFile *t : files->transfers()) {
            if (t->Incoming || !t->Started || t->ReceiverId != others.first())
                continue;
            if (t->IsPicture) {
                MsgBox::Show(QStringLiteral("请先等待前一张图片传输完毕！"), QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, this);
                return;
            }
            ++started;
        }
        if (started >= 2) {
            MsgBox::Show(QStringLiteral("在其它文件或图片发送完毕之前，您不能进行截屏操作！"), QStringLiteral("提示"), MsgBox::Ok,
                         MsgBox::Information, this);
            return;
        }
    }
    if (TCopyScreenForm::current())
        return;
    QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    const QImage grab = where ? where->grabWindow(0).toImage() : QImage();
    // A grab smaller than 2 by 2 is refused like a null one.
    if (grab.isNull() || grab.width() < 2 || grab.height() < 2) {
        // A session without a screen to read (no display server, a Wayland desktop without the portal).
        MsgBox::Show(QStringLiteral("无法截取屏幕：当前的显示环境没有提供屏幕图像。"), QStringLiteral("提示"), MsgBox::Ok,
                     MsgBox::Information, this);
        return;
    }
    // The chat window becomes the owner that is shown again on close, and the form covers the
    // screen the grab came from.
    auto *form = new TCopyScreenForm(grab, *files, Participants, this);
    form->setGeometry(where->geometry());
    form->show();
    form->raise();
    form->activateWindow();
}
