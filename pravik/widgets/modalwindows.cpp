/*
 * Sends every modal run through one process-wide registry of answers keyed by class name.
 * ExecModal records the dialog's class, looks for an answer up the dialog's meta-object chain, and
 * then does one of three things: it runs the answer with the dialog shown without modality, it
 * rejects the dialog in strict mode, or it falls back to ExecDialog. The ModalStandIn functions
 * fill, query and reset that registry.
 */
#include "widgets/modalwindows.h"

#include "modalrun.h"

#include <QHash>
#include <QMetaObject>
#include <QtGlobal>

namespace {

struct StandIn {
    QHash<QByteArray, ModalStandIn::Answer> answers;
    QStringList opened;
    bool strict = false;
};

StandIn &standIn()
{
    // A function-local static is built on first use, so the order in which static objects are
    // initialised does not matter.
    static StandIn s;
    return s;
}

// The answer for the dialog's class or the nearest base class that has one.
const ModalStandIn::Answer *answerFor(const QDialog &dialog)
{
    // The walk goes from the most derived class upward, and the first registered name wins, so an
    // answer for a subclass overrides one for its base.
    for (const QMetaObject *m = dialog.metaObject(); m; m = m->superClass()) {
        const auto it = standIn().answers.constFind(QByteArray(m->className()));
        if (it != standIn().answers.constEnd())
            return &it.value();
    }
    return nullptr;
}

} // namespace

int ExecModal(QDialog &dialog)
{
    StandIn &s = standIn();
    // The class is recorded before the lookup, so opened() lists every window, whether it was
    // answered, rejected or run for real.
    s.opened.append(QString::fromLatin1(dialog.metaObject()->className()));
    const ModalStandIn::Answer *answer = answerFor(dialog);
    if (!answer) {
        // When strict mode is off, an unanswered dialog really blocks in ExecDialog.
        if (!s.strict)
            return ExecDialog(dialog);
        qWarning("ExecModal: no answer for the modal window %s (%s); rejected", dialog.metaObject()->className(),
                 qPrintable(dialog.objectName()));
        dialog.setResult(QDialog::Rejected);
        return QDialog::Rejected;
    }
    // A copy: the answer may give new answers while it runs.
    const ModalStandIn::Answer run = *answer;
    // The result is preset to Rejected, so an answer that never calls done() or setResult() still
    // reads a defined result().
    dialog.setResult(QDialog::Rejected);
    // The dialog is shown but not exec'd, so it has no event loop of its own. The answer drives it
    // synchronously, and it is hidden again as soon as the answer returns.
    dialog.show();
    const int result = run(dialog);
    dialog.hide();
    return result;
}

namespace ModalStandIn {

void answer(const char *className, Answer fn)
{
    standIn().answers.insert(QByteArray(className), std::move(fn));
}

void answerWith(const char *className, int result)
{
    answer(className, [result](QDialog &dialog) {
        dialog.setResult(result);
        return result;
    });
}

void setStrict(bool on)
{
    standIn().strict = on;
}

QStringList opened()
{
    return standIn().opened;
}

void clear()
{
    standIn().answers.clear();
    standIn().opened.clear();
    // clear() also switches strict mode off, so every test starts non-strict.
    standIn().strict = false;
}

} // namespace ModalStandIn
