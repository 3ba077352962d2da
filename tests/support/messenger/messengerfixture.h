#pragma once
// Where the messenger's tests start: a temporary program folder with the
// messenger's store in it, message boxes recorded, and the messenger peer
// listening on a free loopback port on a thread of its own. A test class
// derives from it (after QObject) and calls startMessengerPeer() from its
// initTestCase; the peer and the folder outlive the test's own members.
#include "messengerpeer.h"

#include <QTemporaryDir>

class MessengerPeerFixture {
protected:
    // False when the folder could not be made or the peer did not start.
    bool startMessengerPeer();

    QTemporaryDir m_dir;
    MessengerPeerThread m_peer;
    quint16 m_port = 0;
};
