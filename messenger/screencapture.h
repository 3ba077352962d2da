#pragma once
// The screen capture form: a borderless window over a grab of the whole
// screen, on which the user drags a rectangle, may move it, and sends it:
// the region is saved as a JPEG (quality 90) and offered as a picture to
// every participant of the conversation who is online.
#include "messenger/engine/chatrecords.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class TFileTransfers;

class TCopyScreenForm : public QWidget {
    Q_OBJECT
public:
    // screen: the grabbed screen; ownerChat is shown again when the form closes.
    TCopyScreenForm(const QImage &screen, TFileTransfers &files, const ParticipantBlock &participants,
                    QWidget *ownerChat = nullptr);
    ~TCopyScreenForm() override;
    // The open form, if any (at most one exists).
    static TCopyScreenForm *current();

    QWidget *ImgScreen = nullptr;
    QFrame *PnlInfo = nullptr;
    QLabel *LblRGB = nullptr;
    QLabel *LblActionInfo = nullptr;
    QLabel *LblCancelInfo = nullptr;
    QLabel *Label1 = nullptr;

    int SelectState = 0; // 0 none, 1 selecting, 2 made
    bool MouseHeld = false;
    bool RectShown = false;
    int SelLeft = -1, SelTop = -1, SelRight = -1, SelBottom = -1;
    int DragX = 0, DragY = 0;
    QPointer<QWidget> OwnerChat;

    // The picture file of the last send (empty before one).
    QString savedFile;
    // The transfers the last send started.
    QStringList startedTransfers;

    // The steps, also for the tests.
    void MouseMoveAt(int x, int y);
    void MouseDown(Qt::MouseButton button, int x, int y);
    void MouseUp();
    void CancelStep();
    // Sends the selection (state 2 with a selection that is not empty).
    bool SendSelection();
    const QImage &screenImage() const { return m_screen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void avoidPanel(const QPoint &at);
    void drawSelection(QPainter &painter) const;
    QRect selection() const;
    QImage m_screen;
    TFileTransfers &m_files;
    ParticipantBlock m_participants;
};
