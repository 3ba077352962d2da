#include "messagebox.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMutex>
#include <QWidget>

namespace MsgBox {
namespace {

struct State {
    QMutex mutex;
    bool recording = false;
    QList<Shown> shown;
    QList<int> answers;
};

State &state()
{
    static State s;
    return s;
}

int defaultAnswer(Buttons buttons)
{
    return (buttons == YesNo || buttons == YesNoCancel) ? IdYes : IdOk;
}

// A process started by a test logs its boxes to the file the test named.
bool logToEnvironmentFile(const QString &caption, const QString &text)
{
    static const QString path = qEnvironmentVariable("PV_MSGBOX_LOG");
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (f.open(QIODevice::Append | QIODevice::Text)) {
        f.write((caption + QLatin1Char('|') + text).toUtf8());
        f.write("\n");
    }
    return true;
}

} // namespace

int Show(const QString &text, const QString &caption, Buttons buttons, Icon icon, QWidget *parent)
{
    {
        State &s = state();
        QMutexLocker lock(&s.mutex);
        if (s.recording) {
            s.shown.append({caption, text, buttons});
            return s.answers.isEmpty() ? defaultAnswer(buttons) : s.answers.takeFirst();
        }
    }
    if (logToEnvironmentFile(caption, text) || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return defaultAnswer(buttons);

    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
    case Information: box.setIcon(QMessageBox::Information); break;
    case Warning: box.setIcon(QMessageBox::Warning); break;
    case Critical: box.setIcon(QMessageBox::Critical); break;
    case Question: box.setIcon(QMessageBox::Question); break;
    case NoIcon: break;
    }
    switch (buttons) {
    case Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return IdOk;
    case QMessageBox::Yes: return IdYes;
    case QMessageBox::No: return IdNo;
    default: return IdCancel;
    }
}

void ShowMessage(const QString &text)
{
    QString caption = QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    Show(text, caption, Ok, NoIcon);
}

void setRecording(bool on)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.recording = on;
    s.shown.clear();
    s.answers.clear();
}

bool isRecording()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.recording;
}

QList<Shown> recorded()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.shown;
}

void clearRecorded()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.shown.clear();
}

void scriptAnswers(const QList<int> &answers)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.answers = answers;
}

void Info(QWidget *parent, const QString &text)
{
    Show(text, Tip, Ok, Information, parent);
}

} // namespace MsgBox
