/*
 * Keeps one QSoundEffect, made on first use as a child of the application object, and records
 * every requested path and the request count before any check can refuse the request.
 */
#include "soundplayer.h"

#include "appfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace Sound {

namespace {
QString last;
int requests = 0;
}

bool Play(const QString &file)
{
    last = QFileInfo(file).isAbsolute() ? file : AppFile(file);
    ++requests;
    if (!QCoreApplication::instance() || !QFileInfo::exists(last) || !DeviceAvailable())
        return false;
    // A QPointer, so a player deleted with the application object is made again on the next call.
    static QPointer<QSoundEffect> player;
    if (!player)
        player = new QSoundEffect(QCoreApplication::instance());
    if (player->isPlaying())
        player->stop();
    player->setSource(QUrl::fromLocalFile(last));
    player->play();
    return true;
}

QString LastFile() { return last; }

int Requests() { return requests; }

bool DeviceAvailable() { return !QMediaDevices::audioOutputs().isEmpty(); }

} // namespace Sound
