#include "boxclick.h"

#include "messagebox.h"
#include "userclick.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

void ClickNextBox(QDialogButtonBox::StandardButton button, QString *text)
{
    MsgBox::setRecording(false);
    auto *watch = new QTimer(qApp);
    const QDeadlineTimer deadline(10000);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, deadline, button, text] {
        QWidget *box = QApplication::activeModalWidget();
        const bool shown = box && box->objectName() == QLatin1String("MessageBox") && box->isVisible();
        if (!shown && !deadline.hasExpired())
            return;
        watch->deleteLater();
        watch->stop();
        MsgBox::setRecording(true);
        if (!shown)
            return;
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("MessageText")))
            *text = label->text();
        auto *buttons = box->findChild<QDialogButtonBox *>();
        if (QPushButton *pushed = buttons ? buttons->button(button) : nullptr)
            ClickAsUser(pushed);
    });
    watch->start(10);
}
