#include "windowplacement.h"

#include "windowmanager.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace {

const char OwnPlaceProperty[] = "pvKeepOwnPlace";
// Set while a shown window waits for the window manager's frame.
const char AwaitFrameProperty[] = "pvAwaitFrame";
// The states a shown window had when its native window went.
const char StatesProperty[] = "pvStatesBeforeRecreate";
// Set while a window restored from maximised waits for its normal size.
const char RestoringProperty[] = "pvRestoring";
// Set once a window has been hidden after it was shown.
const char ShownBeforeProperty[] = "pvShownBefore";
// Where a window's frame was centred (on its screen or over its owner)
// before the window manager had framed it.
const char CentredAtProperty[] = "pvCentredAt";
// Where a shown window's frame and inside were as it was hidden.
const char HiddenAtProperty[] = "pvHiddenAt";
// How long a window's first showing waits for the window manager to tell
// the frame it will draw, while the program knows none yet.
constexpr int FrameAnswerMs = 100;
// The object that names the window a window opens over (OpenOver).
const char OverOwnerName[] = "pvOpenOver";

struct OverOwner : QObject {
    using QObject::QObject;
    QPointer<QWidget> owner;
};

// The note of the window a window opens over; null when it has none.
OverOwner *overOwnerOf(const QWidget *window)
{
    return static_cast<OverOwner *>(
        window->findChild<QObject *>(QLatin1String(OverOwnerName), Qt::FindDirectChildrenOnly));
}

// The frame of the program's windows as the window manager last drew it.
QMargins &knownFrame()
{
    static QMargins margins;
    return margins;
}

bool frameless(const QWidget *window)
{
    return window->windowFlags().testFlag(Qt::FramelessWindowHint) ||
           window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip ||
           window->windowType() == Qt::SplashScreen;
}

// A window the placement looks after: a top-level window that does not
// place itself.
bool looked(const QWidget *window)
{
    if (!window || !window->isWindow() || window->property(OwnPlaceProperty).toBool())
        return false;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

bool normalState(const QWidget *window)
{
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// The frame as the window manager drew it, once it has; null before. Qt
// may keep a frame it measured while the window manager was still building
// it (smaller than the window inside): that is no frame yet either.
QMargins drawnFrame(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    if (!handle || !handle->isExposed())
        return {};
    const QMargins m = handle->frameMargins();
    return m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ? QMargins() : m;
}

// The frame the window manager has drawn round the window, as it tells it,
// else as Qt measured it; none before.
QMargins toldFrame(const QWidget *window)
{
    const std::optional<QMargins> told = WindowManager::FrameExtents(window);
    return told && !told->isNull() ? *told : drawnFrame(window);
}

// The area of the screen a window's frame is to lie in: what the window
// manager leaves to windows now, as it tells it (a panel that came after
// the program started counts at once), else what Qt last heard of it.
QRect availableArea(const QScreen *screen)
{
    if (screen->devicePixelRatio() == 1.0) {
        if (const std::optional<QRect> area = WindowManager::WorkArea(screen->geometry()))
            return *area;
    }
    return screen->availableGeometry();
}

// Where a window's position lies from its frame's top left corner, the frame
// being margins round its inside. Qt hands a position to the window system
// as it is while it knows no frame of the window, and the window manager
// takes it for the frame's when the window asked it to (a window placed
// before it had a native window); else the position is the inside's.
QPoint placeOffset(const QWidget *window, const QMargins &margins)
{
    const QWindow *handle = window->windowHandle();
    const bool qtKnowsFrame = handle && handle->handle() && !handle->frameMargins().isNull();
    if (!qtKnowsFrame && WindowManager::PlacesFrame(window))
        return {};
    return {margins.left(), margins.top()};
}

// Where the window's frame lies (or will, once it is shown), margins round
// its inside.
QRect frameOf(const QWidget *window, const QMargins &margins)
{
    return QRect(window->geometry().topLeft() - placeOffset(window, margins), window->size().grownBy(margins));
}

// Puts the window so that its frame, margins round its inside, has its top
// left corner at `at`: before the window manager has framed it as well as
// after (QWidget::move would take the frame Qt last measured, none before).
void putFrameAt(QWidget *window, QPoint at, const QMargins &margins)
{
    const QPoint place = at + placeOffset(window, margins);
    if (place != window->geometry().topLeft() || !window->testAttribute(Qt::WA_Moved))
        window->setGeometry(QRect(place, window->size()));
}

QWidget *widgetOf(const QWindow *window)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

// Whether the window's place is its own (or Qt's) to fit: a window the
// window manager is to place stays its to place, unless the manager has
// already put it somewhere. A dialog is placed by Qt as it is shown (over
// its owner or in the middle of the screen), at the size it has then; one
// that grows before it is framed is moved in at once, before the window
// manager puts it where Qt said.
bool ownPlace(const QWidget *window)
{
    return window->testAttribute(Qt::WA_Moved) || qobject_cast<const QDialog *>(window) ||
           !drawnFrame(window).isNull();
}

// Shrinks the window to the available area of its screen and, with move,
// moves it in.
void fitWindow(QWidget *window, bool move)
{
    const QMargins m = ExpectedFrameMargins(window);
    const QRect frame = frameOf(window, m);
    QScreen *screen = ScreenForFrame(frame);
    if (!screen)
        return;
    // What the client may take of the area, never less than its minimum.
    const QRect area = availableArea(screen);
    const QSize room = (area.size() - QSize(m.left() + m.right(), m.top() + m.bottom()))
                           .expandedTo(window->minimumSize())
                           .expandedTo(QSize(1, 1));
    const QSize size = window->size().boundedTo(room);
    if (size != window->size())
        window->resize(size);
    if (!move)
        return;
    const QRect fitted = FitFrameToArea(QRect(frame.topLeft(), size.grownBy(m)), area);
    if (fitted.topLeft() != frame.topLeft())
        putFrameAt(window, fitted.topLeft(), m);
}

void centreOn(QWidget *window, const QWidget *owner);

// A window shown for the first time over the window it was opened from
// (OpenOver): its frame centred on that window's frame.
void centreOverOwner(QWidget *window)
{
    const OverOwner *over = overOwnerOf(window);
    if (!over || !over->owner || window->testAttribute(Qt::WA_Moved) || window->property(ShownBeforeProperty).toBool())
        return;
    centreOn(window, over->owner->window());
}

// The window's frame centred on the owner's frame. The window manager may
// take the place given before it framed the window as that of the window's
// inside: it is centred again once it is framed, unless it moved meanwhile.
void centreOn(QWidget *window, const QWidget *owner)
{
    const QRect ownerFrame = frameOf(owner, ExpectedFrameMargins(owner));
    const QMargins m = ExpectedFrameMargins(window);
    QRect frame(QPoint(), window->size().grownBy(m));
    frame.moveCenter(ownerFrame.center());
    putFrameAt(window, frame.topLeft(), m);
    window->setProperty(CentredAtProperty, drawnFrame(window).isNull() ? QVariant(frame.topLeft()) : QVariant());
}

// The window is framed now: note its frame for the windows to come and move
// it in once more if the frame reaches outside its screen.
void checkFramed(QWidget *window)
{
    window->setProperty(AwaitFrameProperty, QVariant());
    const QMargins frame = toldFrame(window);
    if (!frame.isNull() && !frameless(window))
        knownFrame() = frame;
    // Centred before its frame was known and not moved since: centred with
    // the frame it has now.
    const QVariant centredAt = window->property(CentredAtProperty);
    window->setProperty(CentredAtProperty, QVariant());
    // (The window manager may have put its frame or its inside there.)
    const bool stayed = centredAt.isValid() && (centredAt.toPoint() == frameOf(window, frame).topLeft() ||
                                                centredAt.toPoint() == window->geometry().topLeft());
    if (stayed && normalState(window) && window->isVisible()) {
        const OverOwner *over = overOwnerOf(window);
        if (over && over->owner)
            centreOn(window, over->owner->window());
        else
            CentreOnScreen(window);
        window->setProperty(CentredAtProperty, QVariant());
    }
    if (looked(window) && normalState(window) && window->isVisible())
        FitToScreen(window);
}

// Whether the window's frame lies partly outside the available area of its screen.
bool reachesOutside(const QWidget *window)
{
    const QRect frame = frameOf(window, ExpectedFrameMargins(window));
    const QScreen *screen = ScreenForFrame(frame);
    return screen && !availableArea(screen).contains(frame);
}

// The area left to windows changed (a panel came or grew): a shown window
// that now reaches outside it is fitted again.
void areaChanged()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && looked(window) && normalState(window) && reachesOutside(window))
            FitToScreen(window);
    }
}

// The program knows no frame of the window manager's yet: the window's
// first showing asks it for the frame it will draw (a short wait).
void learnFrame(const QWidget *window)
{
    if (!knownFrame().isNull() || frameless(window) || !toldFrame(window).isNull())
        return;
    if (const std::optional<QMargins> told = WindowManager::AskFrameExtents(window, FrameAnswerMs))
        knownFrame() = *told;
}

// After Qt has re-created a shown window's native window, the new one asks
// for the maximised or full-screen state the old one had.
void restoreStates(QWidget *window, Qt::WindowStates states)
{
    QWindow *handle = window->windowHandle();
    if (handle && states && (handle->windowStates() & states) != states)
        handle->setWindowStates((handle->windowStates() & ~Qt::WindowMinimized) | states);
}

// The windows owned by window (its dialogs) stay above it once its native
// window was re-created: they are tied to the new one, and a shown one that
// is not modal is shown again for the window manager to see the tie.
void tieOwnedWindows(QWidget *window)
{
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    for (QWidget *owned : window->findChildren<QWidget *>()) {
        if (!owned->isWindow() || owned->parentWidget()->window() != window || !owned->windowHandle() ||
            owned->windowHandle()->transientParent() == handle)
            continue;
        owned->windowHandle()->setTransientParent(handle);
        if (owned->isVisible() && !owned->isModal()) {
            owned->hide();
            owned->show();
        }
        owned->raise();
    }
}

// A window shown maximised (or full screen) the first time gets a normal
// size that fits, for when it is restored, and keeps the state it asked
// for: Qt takes a window whose size changes for one restored, so the state
// is asked for again before the window is on the screen.
void fitSizeToGoBackTo(QWidget *window)
{
    const Qt::WindowStates states = window->windowState();
    FitToScreen(window);
    if (window->windowState() != states)
        window->setWindowState(states);
}

class PlacementFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            shown(qobject_cast<QWidget *>(object));
            break;
        case QEvent::Resize:
            grown(qobject_cast<QWidget *>(object), static_cast<QResizeEvent *>(event));
            sizedBack(qobject_cast<QWidget *>(object), event);
            break;
        case QEvent::Hide:
            hidden(qobject_cast<QWidget *>(object));
            break;
        case QEvent::WindowStateChange:
            restored(qobject_cast<QWidget *>(object), static_cast<QWindowStateChangeEvent *>(event)->oldState());
            break;
        case QEvent::Expose:
            exposed(qobject_cast<QWindow *>(object));
            break;
        case QEvent::PlatformSurface:
            surface(qobject_cast<QWidget *>(object), static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType());
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void shown(QWidget *window)
    {
        // A dialog's size grip lies over the corner of whatever its layout
        // puts there (a file dialog's last button), and a skin fills the
        // grip's square with its background: the frame the window manager
        // draws resizes the dialog instead.
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isSizeGripEnabled())
            dialog->setSizeGripEnabled(false);
        if (!looked(window))
            return;
        const bool normal = normalState(window);
        if (normal)
            learnFrame(window);
        // Shown again (from the tray, say): where it was, not wherever the
        // window manager would put a new window (unless it was moved meanwhile).
        const QVariantList hiddenAt = window->property(HiddenAtProperty).toList();
        if (normal && window->property(ShownBeforeProperty).toBool() && hiddenAt.size() == 2 &&
            hiddenAt.at(1).toPoint() == window->geometry().topLeft())
            putFrameAt(window, hiddenAt.at(0).toPoint(), ExpectedFrameMargins(window));
        if (normal)
            centreOverOwner(window);
        // A dialog Qt has yet to place (its own show does that, after this)
        // gets its size only: a place given now would keep Qt from placing it.
        const bool placedByQtLater = qobject_cast<QDialog *>(window) && !window->testAttribute(Qt::WA_Moved);
        if (normal)
            fitWindow(window, !placedByQtLater && ownPlace(window));
        else if (!window->testAttribute(Qt::WA_Mapped))
            fitSizeToGoBackTo(window);
        if (normal && placedByQtLater)
            refitSoon(window);
        if (normal && drawnFrame(window).isNull() && !frameless(window))
            window->setProperty(AwaitFrameProperty, true);
    }

    // A shown window hidden (into the tray, say) notes where its frame
    // was: its inside where Qt last heard of it from the window manager, less
    // the frame drawn round it.
    static void hidden(QWidget *window)
    {
        if (!window || !window->isWindow())
            return;
        const bool mapped = window->testAttribute(Qt::WA_Mapped);
        window->setProperty(ShownBeforeProperty, mapped);
        const QMargins m = ExpectedFrameMargins(window);
        const QPoint inside = window->geometry().topLeft();
        window->setProperty(HiddenAtProperty, mapped && normalState(window)
                                                  ? QVariantList{inside - QPoint(m.left(), m.top()), inside}
                                                  : QVariant());
    }

    // A shown window restored from maximised or full screen: the window
    // manager gives it back its normal size and frame, which are fitted
    // once more when they come.
    static void restored(QWidget *window, Qt::WindowStates before)
    {
        if (!window || !window->isVisible() || !looked(window) || !normalState(window) ||
            !(before & (Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        // The size comes now or with the window manager's next resize.
        window->setProperty(RestoringProperty, true);
        refitSoon(window);
    }

    static void sizedBack(QWidget *window, const QEvent *event)
    {
        if (!window || !event->spontaneous() || !window->property(RestoringProperty).toBool())
            return;
        window->setProperty(RestoringProperty, QVariant());
        refitSoon(window);
    }

    // Fits a window again once the events at hand are handled.
    static void refitSoon(QWidget *window)
    {
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, window, [guard] {
            if (guard && guard->isVisible() && looked(guard) && normalState(guard))
                FitToScreen(guard);
        });
    }

    // A shown window that grows by itself (its layout asks for more room
    // once its controls are shown; not a resize by the user, which comes
    // from the window system) is fitted again when it now reaches outside
    // its screen.
    static void grown(QWidget *window, const QResizeEvent *event)
    {
        if (!window || event->spontaneous() || !window->isVisible() || !looked(window) || !normalState(window) ||
            (event->size().width() <= event->oldSize().width() && event->size().height() <= event->oldSize().height()))
            return;
        if (reachesOutside(window))
            FitToScreen(window);
    }

    static void exposed(QWindow *handle)
    {
        if (!handle || !handle->isExposed())
            return;
        QWidget *window = widgetOf(handle);
        if (!window || !window->property(AwaitFrameProperty).toBool())
            return;
        // The frame is known once the exposure has been handled.
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, window, [guard] {
            if (guard)
                checkFramed(guard);
        });
    }

    static void surface(QWidget *window, QPlatformSurfaceEvent::SurfaceEventType type)
    {
        if (!window || !window->isWindow())
            return;
        if (type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            if (window->isVisible())
                window->setProperty(StatesProperty, int(window->windowState()));
            return;
        }
        const QVariant before = window->property(StatesProperty);
        if (!before.isValid())
            return;
        window->setProperty(StatesProperty, QVariant());
        const Qt::WindowStates states =
            Qt::WindowStates(before.toInt()) & (Qt::WindowMaximized | Qt::WindowFullScreen);
        QPointer<QWidget> guard(window);
        QTimer::singleShot(0, window, [guard, states] {
            if (!guard)
                return;
            restoreStates(guard, states);
            tieOwnedWindows(guard);
        });
    }
};

} // namespace

QRect FitFrameToArea(const QRect &frame, const QRect &area)
{
    QRect r = frame;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.left() + area.width() - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.top() + area.height() - r.height()));
    return r;
}

QScreen *ScreenForFrame(const QRect &frame)
{
    if (QScreen *under = QGuiApplication::screenAt(frame.center()))
        return under;
    QScreen *nearest = QGuiApplication::primaryScreen();
    qint64 best = LLONG_MAX;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const qint64 dx = std::max({0, g.left() - frame.center().x(), frame.center().x() - g.right()});
        const qint64 dy = std::max({0, g.top() - frame.center().y(), frame.center().y() - g.bottom()});
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

QMargins ExpectedFrameMargins(const QWidget *window)
{
    if (frameless(window))
        return {};
    const QMargins told = toldFrame(window);
    return told.isNull() ? knownFrame() : told;
}

void FitToScreen(QWidget *window)
{
    fitWindow(window, ownPlace(window));
}

void KeepOwnPlace(QWidget *window, bool keep)
{
    window->setProperty(OwnPlaceProperty, keep);
}

void OpenOver(QWidget *window, QWidget *owner)
{
    OverOwner *over = overOwnerOf(window);
    if (!over) {
        over = new OverOwner(window);
        over->setObjectName(QLatin1String(OverOwnerName));
    }
    over->owner = owner;
}

void CentreOnScreen(QWidget *window)
{
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    const QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QScreen *screen = owner ? owner->screen() : window->screen();
    if (!screen)
        return;
    const QRect area = availableArea(screen);
    const QMargins margins = ExpectedFrameMargins(window);
    QRect frame(QPoint(), window->size().grownBy(margins));
    frame.moveCenter(area.center());
    const QPoint at = FitFrameToArea(frame, area).topLeft();
    putFrameAt(window, at, margins);
    // The first window of a program has no frame to go by yet: it is
    // centred once more when the window manager has framed it.
    window->setProperty(CentredAtProperty, margins.isNull() && !frameless(window) ? QVariant(at) : QVariant());
}

void ShowRestored(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
}

void InstallWindowPlacement()
{
    static QPointer<PlacementFilter> filter;
    if (filter || !qApp)
        return;
    filter = new PlacementFilter(qApp);
    qApp->installEventFilter(filter);
    const auto watch = [](QScreen *screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, filter, [] { areaChanged(); });
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, filter, watch);
}
