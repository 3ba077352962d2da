#pragma once
// The user's click on "停止(&S)" of the send progress window during a send
// through the gateway peer: on the main thread, at the first moment the
// running send lets events run after the peer has received `count` requests
// of `word` and the button shows. The click goes through the window system
// (ClickAsUser), so a button that does not take clicks does nothing.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class GatewayPeer;

class StopClickWhenReceived : public QObject {
public:
    StopClickWhenReceived(GatewayPeer &peer, const QString &word, int count);

    bool clicked() const { return m_clicked; }
    // The window the progress window belongs to was disabled (in use by the
    // send) when the click came.
    bool ownerDisabledAtClick() const { return m_ownerDisabled; }
    // The requests of word the peer had received when the click came.
    int receivedAtClick() const { return m_received; }
    // The progress window was still shown right after the click: it stays
    // until the send closes it.
    bool shownAfterClick() const { return m_shownAfter; }

private:
    void poll();

    GatewayPeer &m_peer;
    QString m_word;
    int m_count;
    QTimer m_timer;
    bool m_clicked = false;
    bool m_ownerDisabled = false;
    int m_received = -1;
    bool m_shownAfter = false;
};
