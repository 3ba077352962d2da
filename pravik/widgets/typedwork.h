#pragma once
// A window's typed work: what the user wrote into it (a message, a subject,
// a template, numbers, a list's rows) and has neither sent nor saved.
//
// TypedWork watches one window: Esc and the window manager's close box ask
// "关闭窗口将丢失已输入的内容，确定要关闭吗？" (OK and Cancel) before they
// close it while some of its work is pending; Cancel (also Esc in the box)
// keeps the window and what it holds. The window's own buttons (取消, 退出,
// a send, a save) and the program's own closes act as they say, without the
// question.
//
// Work is pending when one of the texts the window reads out is not empty
// and differs from what it held when last kept: what the opener put in
// before the window first showed, and what a send or a save left in it
// (Keep), is nobody's unsent work. A text emptied is no work either. A
// window whose texts are stored one by one (a condition added, a phrase
// saved) keeps each text as it goes.
//
// Main thread only.
#include <QObject>
#include <QStringList>

#include <functional>

class QWidget;

class TypedWork : public QObject {
public:
    // texts reads the window's work (a fixed number of texts, each compared
    // with the one in its place).
    TypedWork(QWidget *window, std::function<QStringList()> texts);

    // What the texts hold now is no longer pending (sent, saved).
    void Keep();
    // What the text in place index holds now is no longer pending, the
    // others as they were: a text the window itself put in (a phrase
    // picked from a list, a rule opened) or one of its parts stored.
    void Keep(qsizetype index);
    bool Pending() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the window may close: nothing pending, or the user agreed.
    bool MayClose() const;

    QWidget *m_window;
    std::function<QStringList()> m_texts;
    QStringList m_kept;
    bool m_shown = false;
};
