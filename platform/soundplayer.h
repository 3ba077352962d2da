#pragma once
// Wave playback for notifications: one player for the whole program. A
// missing file, a file that cannot be decoded or a machine without a sound
// device plays nothing and reports nothing.
#include <QString>

namespace Sound {

// Stops a sound still playing, then plays file (a relative name lies in the
// program folder). Returns false when nothing could be started.
bool Play(const QString &file);
// The full path last asked for, empty before any, and how many times Play
// has been asked; for tests.
QString LastFile();
int Requests();
// Whether the machine has a sound output.
bool DeviceAvailable();

} // namespace Sound
