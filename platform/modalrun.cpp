#include "modalrun.h"

#include "waitcursor.h"

#include <QDialog>
#include <QPointer>

int ExecDialog(QDialog &dialog)
{
    QPointer<QDialog> guard(&dialog);
    // Deleted here, after its run is over, not by exec.
    const bool deleteOnClose = dialog.testAttribute(Qt::WA_DeleteOnClose);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    int result = 0;
    {
        // The user answers it with the usual cursor, whatever waits behind it.
        const WaitCursor::Pause pause;
        result = dialog.exec();
    }
    if (!guard)
        return result;
    if (dialog.isVisible()) {
        // Modal again for the moment it hides: Qt frees the windows it blocked.
        const bool showModal = dialog.testAttribute(Qt::WA_ShowModal);
        dialog.setAttribute(Qt::WA_ShowModal, true);
        dialog.hide();
        dialog.setAttribute(Qt::WA_ShowModal, showModal);
    }
    if (deleteOnClose)
        delete guard.data();
    return result;
}
