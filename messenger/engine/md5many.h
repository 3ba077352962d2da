#pragma once
// MD5 digests (RFC 1321) of many independent messages at once, as the file
// transfers need them: one digest per 1280-byte chunk, on both sides.
// Messages of equal length are digested side by side in the lanes of the
// processor's vector unit: sixteen at a time where it has AVX-512, eight
// where it has AVX2 (the same digests as QCryptographicHash, several times
// the throughput); the rest, and every message on other processors, one at
// a time. Safe on any thread.
#include <QByteArrayView>

// Writes the 16-byte digest of messages[i] at digests + 16 * i. With
// threads above 1, runs of messages are digested on as many threads (the
// caller's and those of Qt's global thread pool) at once.
void Md5Many(const QByteArrayView *messages, qsizetype count, char *digests, int threads = 1);
// True when the vector lanes serve (the processor has AVX2).
bool Md5ManyUsesLanes();
