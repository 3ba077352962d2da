/*
 * A zero-interval timer calls poll on each pass of the event loop. Once the progress window's stop
 * button shows and the peer has received count requests of word, poll clicks the button once,
 * stops the timer and records what it saw at that moment.
 */
#include "stopclick.h"

#include "gatewaypeer.h"
#include "userclick.h"
#include "widgets/progresswindows.h"

#include <QPushButton>

StopClickWhenReceived::StopClickWhenReceived(GatewayPeer &peer, const QString &word, int count)
    : m_peer(peer), m_word(word), m_count(count)
{
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &StopClickWhenReceived::poll);
    m_timer.start();
}

void StopClickWhenReceived::poll()
{
    TSendSMSProcessForm *form = SendSMSProcessForm;
    if (m_clicked || !form || !form->Button1->isVisible())
        return;
    const int received = int(m_peer.words().count(m_word));
    if (received < m_count)
        return;
    m_clicked = true;
    m_timer.stop();
    m_received = received;
    m_ownerDisabled = form->parentWidget() && !form->parentWidget()->isEnabled();
    QPointer<TSendSMSProcessForm> clicked(form);
    ClickAsUser(form->Button1);
    // The click may delete the window; the QPointer then becomes null and shownAfter stays false.
    m_shownAfter = clicked && clicked->isVisible();
}
