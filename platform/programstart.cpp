/*
 * Sets up each suite program at start: its resources, its Chinese texts, its window icon, its
 * desktop file name and its window placement. When PV_START_REPORT names a file, the program also
 * waits for its first event loop. It then writes that file as key=value lines describing what it
 * set up, and ends itself.
 */
#include "programstart.h"

#include "appfiles.h"
#include "translations.h"
#include "windowplacement.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <link.h>

namespace {

// The suite's own shared libraries that the process loaded, with their paths.
QStringList loadedSuiteLibraries()
{
    QStringList paths;
    // The callback returns 0 so that iteration goes on through every loaded object. Only objects
    // whose file names start with the suite's library prefixes are collected.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            const QString path = QFile::decodeName(info->dlpi_name);
            const QString name = QFileInfo(path).fileName();
            if (name.startsWith(QLatin1String("libpv")) || name.startsWith(QLatin1String("libvoxlane")))
                static_cast<QStringList *>(data)->append(path);
            return 0;
        },
        &paths);
    return paths;
}

void writeStartReport(const QString &path, const QString &program)
{
    // This button box is never shown. It is made only to read the OK button's text as the
    // installed translations render it.
    QDialogButtonBox buttons(QDialogButtonBox::Ok);
    QStringList lines{QStringLiteral("program=") + program,
                      QStringLiteral("ok=") + buttons.button(QDialogButtonBox::Ok)->text(),
                      QStringLiteral("icon=") + (QApplication::windowIcon().isNull() ? QStringLiteral("0") : QStringLiteral("1")),
                      QStringLiteral("desktop=") + QGuiApplication::desktopFileName(),
                      // A display name of its own would be added to every window's caption.
                      QStringLiteral("captions=") + (QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName()
                                                         ? QStringLiteral("own") : QGuiApplication::applicationDisplayName()),
                      QStringLiteral("folder=") + AppDir()};
    for (const QString &library : loadedSuiteLibraries())
        lines << QStringLiteral("library=") + library;
    QFile file(path);
    // If the file cannot be opened, the report is silently skipped, but the program still ends.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

// Reports once an event loop runs (a bare processEvents() before the first
// loop would end nothing), then ends the program: the application's loop
// ends, and so does a modal dialog shown before it runs (the main program's
// login), as if cancelled.
void reportWhenRunning(const QString &path, const QString &program)
{
    // Checks again every 10 ms. This timer fires only once an event loop is dispatching events.
    QTimer::singleShot(10, qApp, [path, program] {
        // A loop level of 0 means no loop is running yet, so the check is scheduled again.
        if (QThread::currentThread()->loopLevel() == 0) {
            reportWhenRunning(path, program);
            return;
        }
        writeStartReport(path, program);
        QCoreApplication::exit(0);
        // Rejects every visible modal dialog, so a dialog waiting in its own exec also ends, with
        // a cancel result.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QDialog *>(window);
            if (dialog && dialog->isModal() && dialog->isVisible())
                dialog->reject();
        }
    });
}

} // namespace

QString SuiteProgramName(SuiteProgram program)
{
    switch (program) {
    // The returned name also selects the icon files under :/icons/ and the desktop file name in
    // PrepareSuiteProgram.
    case SuiteProgram::Main: return QStringLiteral("pravik");
    case SuiteProgram::Messenger: return QStringLiteral("pravik-client");
    case SuiteProgram::Draw: return QStringLiteral("pravik-award");
    case SuiteProgram::Updater: return QStringLiteral("pravik-update");
    }
    // Reached only for a value outside the enumeration; it falls back to the main program's name.
    return QStringLiteral("pravik");
}

void PrepareSuiteProgram(SuiteProgram program)
{
    // Registers the icons resource so that the :/icons/ paths below can be found.
    Q_INIT_RESOURCE(icons);
    UseChineseTexts();
    const QString name = SuiteProgramName(program);
    QIcon icon;
    // One icon carries both image files, and Qt picks the size that suits each use.
    icon.addFile(QStringLiteral(":/icons/") + name + QStringLiteral(".png"));
    icon.addFile(QStringLiteral(":/icons/") + name + QStringLiteral("-32.png"));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(name);
    InstallWindowPlacement();

    const QString report = qEnvironmentVariable("PV_START_REPORT");
    // Without the variable, the program starts normally and no report is scheduled.
    if (!report.isEmpty())
        reportWhenRunning(report, name);
}
