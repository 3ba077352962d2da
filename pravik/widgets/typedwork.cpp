/*
 * Guards one window against losing unsent typing. An event filter on the window asks before Esc or
 * the close box closes it while any text differs from the kept copy. The texts callback is read
 * again on each check. m_kept is the snapshot taken at the first show and by the Keep calls, and
 * Pending compares the two place by place.
 */
#include "widgets/typedwork.h"

#include "messagebox.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

TypedWork::TypedWork(QWidget *window, std::function<QStringList()> texts)
    : QObject(window), m_window(window), m_texts(std::move(texts))
{
    window->installEventFilter(this);
}

void TypedWork::Keep()
{
    m_kept = m_texts();
}

// m_kept is padded with empty strings up to the current count so that place index exists; an index
// outside the current texts is ignored.
void TypedWork::Keep(qsizetype index)
{
    const QStringList now = m_texts();
    if (index < 0 || index >= now.size())
        return;
    while (m_kept.size() < now.size())
        m_kept.append(QString());
    m_kept[index] = now.at(index);
}

bool TypedWork::Pending() const
{
    const QStringList now = m_texts();
    for (qsizetype i = 0; i < now.size(); ++i) {
        // A blank text never counts, and places beyond m_kept compare with an empty string: with
        // kept {"a"}, now {"a","b"} is pending and now {"a"," "} is not.
        if (!now.at(i).trimmed().isEmpty() && now.at(i) != m_kept.value(i))
            return true;
    }
    return false;
}

bool TypedWork::MayClose() const
{
    return !Pending() || MsgBox::Show(QStringLiteral("关闭窗口将丢失已输入的内容，确定要关闭吗？"), MsgBox::Tip,
                                      MsgBox::OkCancel, MsgBox::Question, m_window) == MsgBox::IdOk;
}

bool TypedWork::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // What the opener put in is the window's as it comes.
        if (!m_shown) {
            m_shown = true;
            // Keep runs only on the first Show, so hiding and showing the window again does not
            // drop pending work.
            Keep();
        }
        break;
    case QEvent::KeyPress: {
        // Esc that no control of the window took closes it.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !MayClose()) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::Close:
        // The window manager's close box; the program's own closes pass.
        if (event->spontaneous() && !MayClose()) {
            event->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
