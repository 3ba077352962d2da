/*
 * Watches the key presses of a port field's line edit and works out the text that a digit key or a
 * paste would leave. If that text is still a number within the highest port, the key passes on;
 * otherwise the key is swallowed and the given message is shown over the field's window.
 */
#include "portfield.h"

#include "messagebox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class PortLimitFilter : public QObject {
public:
    // Parented to the edit, so the filter is deleted along with the field it watches.
    PortLimitFilter(QLineEdit *edit, int highest, const QString &message)
        : QObject(edit), m_highest(highest), m_message(message)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (!edit || event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto *key = static_cast<QKeyEvent *>(event);
        QString inserted;
        // Any other key, including non-digits and deletions, is left to the edit and its
        // validator.
        if (key->matches(QKeySequence::Paste))
            inserted = QGuiApplication::clipboard()->text();
        else if (key->text().size() == 1 && key->text().at(0).isDigit())
            inserted = key->text();
        else
            return false;
        // Builds the text as it would be after the key: a selection is replaced by the inserted
        // text, otherwise the text goes in at the cursor.
        QString after = edit->text();
        const int at = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
        if (edit->hasSelectedText())
            after.remove(at, edit->selectedText().size());
        after.insert(at, inserted);
        if (withinLimit(after))
            return false;
        // Returning true consumes the key, so the field keeps its old text.
        MsgBox::Show(m_message, QStringLiteral("提示"), MsgBox::Ok, MsgBox::Information, edit->window());
        return true;
    }

private:
    // Digits only, and no more than the highest port (leading zeros aside).
    bool withinLimit(const QString &text) const
    {
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        QString digits = text;
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        // The length check keeps toInt from overflowing on long input. With highest 65535, "00080"
        // becomes "80" and passes, while "65536" is refused. Empty text counts as 0 and passes.
        return digits.size() <= 5 && digits.toInt() <= m_highest;
    }

    int m_highest;
    QString m_message;
};

} // namespace

void RefusePortsPast(QWidget *field, int highest, const QString &message)
{
    // A spin box is not a line edit, so the filter goes on the line edit inside it.
    auto *edit = qobject_cast<QLineEdit *>(field);
    if (!edit && field)
        edit = field->findChild<QLineEdit *>();
    if (edit)
        edit->installEventFilter(new PortLimitFilter(edit, highest, message));
}
