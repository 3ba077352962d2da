/*
 * Helpers answer the program's next message box as a user would. A 10 ms timer polls for an active
 * modal widget named "MessageBox", with recording off until the box shows or the wait limit
 * passes. Once it shows, look inspects the box and the chosen standard button is clicked. The
 * ClickNextBox overloads capture the box's text or its state on screen. ClickNextBoxOnScreen hands
 * the button's place and image to an XWatch so the click comes through the X server, and clicks
 * directly as a fallback.
 */
#include "boxclick.h"

#include "messagebox.h"
#include "userclick.h"
#include "waits.h"
#include "xwatch.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

// Watches for the next box; waitForKeyboard: answers it once it is the
// active window (or, should it never be, after the tests' wait limit). The
// click on its button is the user's through the window system unless click
// gives it otherwise.
void AnswerNextBox(QDialogButtonBox::StandardButton button, bool waitForKeyboard,
                   const std::function<void(QWidget *box)> &look,
                   const std::function<void(QPushButton *)> &click = [](QPushButton *b) { ClickAsUser(b); })
{
    MsgBox::setRecording(false);
    auto *watch = new QTimer(qApp);
    const QDeadlineTimer deadline(WaitLimitMs);
    // Shared because every copy of the lambda must see one timer. Forever means the box has not
    // yet been seen.
    auto shownSince = std::make_shared<QDeadlineTimer>(QDeadlineTimer::Forever);
    QObject::connect(watch, &QTimer::timeout, watch, [=] {
        QWidget *box = QApplication::activeModalWidget();
        const bool shown = box && box->objectName() == QLatin1String("MessageBox") && box->isVisible();
        if (shown && waitForKeyboard) {
            // The keyboard wait is timed from the box's first appearance, not from when watching
            // began.
            if (shownSince->isForever())
                *shownSince = QDeadlineTimer(WaitLimitMs);
            // Keeps polling until the box owns the focus window or its own wait limit runs out.
            if (QGuiApplication::focusWindow() != box->windowHandle() && !shownSince->hasExpired())
                return;
        }
        // With no box yet, keeps polling until the overall deadline, then gives up without a
        // click.
        if (!shown && !deadline.hasExpired())
            return;
        // deleteLater and not delete, because this runs inside the timer's own timeout slot.
        watch->deleteLater();
        watch->stop();
        MsgBox::setRecording(true);
        if (!shown)
            return;
        look(box);
        auto *buttons = box->findChild<QDialogButtonBox *>();
        // When there is no button box or no such button, look has still run and nothing is
        // clicked.
        if (QPushButton *pushed = buttons ? buttons->button(button) : nullptr)
            click(pushed);
    });
    watch->start(10);
}

QString TextOf(QWidget *box)
{
    auto *label = box->findChild<QLabel *>(QStringLiteral("MessageText"));
    // An empty string when the box has no label named "MessageText".
    return label ? label->text() : QString();
}

} // namespace

void ClickNextBox(QDialogButtonBox::StandardButton button, QString *text)
{
    AnswerNextBox(button, false, [text](QWidget *box) { *text = TextOf(box); });
}

void ClickNextBoxOnScreen(XWatch &watch, QDialogButtonBox::StandardButton button,
                          const std::function<void(QWidget *box)> &look)
{
    struct Place {
        QMutex mutex;
        XWatch::Target target;
    };
    // The watch's predicate reads the target while the click callback writes it, so the mutex
    // guards both. Until the write, the watch sees a default Target.
    auto place = std::make_shared<Place>();
    watch.clickWhen([place] {
        QMutexLocker lock(&place->mutex);
        return place->target;
    });
    AnswerNextBox(button, false, look, [place, &watch](QPushButton *pushed) {
        QWidget *box = pushed->window();
        // The button as drawn, so the watch can recognise it on screen before clicking.
        const QImage drawn = pushed->grab().toImage();
        {
            QMutexLocker lock(&place->mutex);
            place->target = {box->winId(), box->size(), QRect(pushed->mapTo(box, QPoint()), pushed->size()), drawn};
        }
        // Should the watch never click, the box does not stay: the test
        // goes on (and fails on watch.clicked()).
        QTimer::singleShot(WaitLimitMs, pushed, [pushed, &watch] {
            if (!watch.clicked())
                ClickAsUser(pushed);
        });
    });
}

void ClickNextBox(QDialogButtonBox::StandardButton button, AnsweredBox *seen)
{
    AnswerNextBox(button, true, [seen](QWidget *box) {
        seen->text = TextOf(box);
        seen->flags = box->windowFlags();
        // Read inside look, which runs only after focus arrived or the keyboard wait expired.
        seen->active = QGuiApplication::focusWindow() == box->windowHandle();
        seen->overrideCursor = QGuiApplication::overrideCursor() != nullptr;
    });
}
