/*
 * Points the program folder and the messenger store into the fixture's temporary folder and
 * records message boxes, then starts the peer.
 */
#include "messengerfixture.h"

#include "appfiles.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"

bool MessengerPeerFixture::startMessengerPeer()
{
    if (!m_dir.isValid())
        return false;
    SetAppDir(m_dir.path());
    MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
    MsgBox::setRecording(true);
    m_port = m_peer.start();
    return m_port > 0;
}
