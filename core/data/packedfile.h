#pragma once
// The packed file: an 8-byte little-endian length of the plain data followed
// by one zlib stream of it. The account file, the per-account option file and
// the updater's downloads use it.
#include <QByteArray>
#include <QString>

// zlib's default level, the level the account file is written with.
constexpr int PackDefaultLevel = -1;

// Expands a packed file's bytes; false (and plain untouched) when the data are
// damaged or shorter than the stored length.
bool DecompressStream(const QByteArray &packed, QByteArray *plain);
// The packed form of plain.
QByteArray CompressStream(const QByteArray &plain, int level = PackDefaultLevel);

bool ReadPackedFile(const QString &path, QByteArray *plain);
// Replaces the file in one step: a reader sees the old or the new file, never half of one.
// ownerOnly: the file holds a secret and is readable by its owner only (0600).
bool WritePackedFile(const QString &path, const QByteArray &plain, int level = PackDefaultLevel,
                     bool ownerOnly = false);
