#include "skin.h"

#include "appfiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

bool SkinData::Activate()
{
    // The skins draw their arrows with the program's own pictures (":/icons/arrow-up.png").
    Q_INIT_RESOURCE(icons);
    m_active = true;
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    QFile f(SkinFile);
    const bool read = f.open(QIODevice::ReadOnly);
    if (app)
        app->setStyleSheet(read ? QString::fromUtf8(f.readAll()) : QString());
    return read;
}

void SkinData::Deactivate()
{
    m_active = false;
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        app->setStyleSheet(QString());
}

namespace {

// A path of this system or of Windows ("C:\..." or "\\server\...").
bool IsFullPath(const QString &path)
{
    return QDir::isAbsolutePath(path) || (path.size() > 2 && path[1] == QLatin1Char(':')) ||
           path.startsWith(QLatin1String("\\\\"));
}

} // namespace

QString StoredSkinPath(const QString &file)
{
    if (file.isEmpty())
        return file;
    const QString folder = QFileInfo(AppDir()).canonicalFilePath();
    const QFileInfo info(file);
    const QString full = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QString relative = QDir(folder).relativeFilePath(full);
    if (folder.isEmpty() || relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ||
        QDir::isAbsolutePath(relative))
        return file;
    return relative;
}

QString SkinFileOf(const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    if (!IsFullPath(stored))
        return AppFile(stored);
    if (QFileInfo::exists(stored))
        return stored;
    const QString name = QString(stored).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    for (const QString &candidate : {AppFile(name), AppFile(QStringLiteral("skins/") + name)})
        if (!name.isEmpty() && QFileInfo(candidate).isFile())
            return candidate;
    return stored;
}

void ShowWholeText(QLineEdit *edit, int most)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    // The line edit keeps 2 px each side of its text, and 1 for the cursor after it.
    const QMargins margins = edit->textMargins();
    const QSize text(edit->fontMetrics().horizontalAdvance(edit->displayText()) + 2 * 2 + 2 + margins.left() +
                         margins.right(),
                     edit->fontMetrics().height());
    const int needed = edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, text, edit).width();
    edit->setMinimumWidth(qMin(most, qMax(needed, edit->minimumWidth())));
    edit->setCursorPosition(0);
    // The window grows at once, not when its layouts next get round to it:
    // each widget from the field out to its window, and its layouts, inner
    // ones first, take the new width.
    for (QWidget *w = edit; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->updateGeometry();
        if (QLayout *layout = w->layout()) {
            layout->invalidate();
            layout->activate();
        }
    }
}
