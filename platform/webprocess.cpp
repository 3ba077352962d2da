/*
 * Shares GL contexts; under effective uid 0 sets the sandbox-off variable unless already set.
 */
#include "webprocess.h"

#include <QCoreApplication>

#include <unistd.h>

void PrepareWebPageProcess()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
