#include "skin.h"

#include <QApplication>
#include <QFile>

void SkinData::Activate()
{
    m_active = true;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    QFile f(SkinFile);
    app->setStyleSheet(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
}

void SkinData::Deactivate()
{
    m_active = false;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(QString());
}
