/*
 * Makes the Chinese locale the default and installs an own translator for two texts Qt's
 * catalogues lack, then the web-engine and Qt catalogues. In a GUI application it also installs an
 * application-wide filter that gives each file dialog shown a proxy model for its size and date
 * columns. Qt searches the last installed translator first, so the catalogues take precedence and
 * the own texts fill their gaps.
 */
#include "translations.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Texts of Qt's dialogs that Qt's Chinese catalogues leave in English.
class OwnChineseTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    // A QTranslator with nothing loaded reports itself empty; this one's texts are in code.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        struct Text {
            const char *context, *source, *chinese;
        };
        static const Text texts[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},
            {"QAbstractFileIconProvider", "Drive", "驱动器"},
        };
        // Both must match; any other text returns a null string and Qt tries the next translator.
        for (const Text &text : texts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(source, text.source) == 0)
                return QString::fromUtf8(text.chinese);
        }
        return {};
    }
};

// A file dialog's size and date columns in the application's locale.
class LocaleFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // In QFileSystemModel column 1 is the size and 3 the modification date; other roles,
        // columns and source models pass through.
        if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        if (files->isDir(source))
            return QString();
        // Two decimals, 1024-based: 1536 bytes shows as 1.50 KB.
        return QLocale().formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
    }
};

// Gives every file dialog of Qt's own kind the columns above as it shows.
class FileDialogColumns : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QFileDialog *>(watched);
            // A dialog shown again, or given a proxy by its owner, keeps the one it has.
            if (dialog && !dialog->proxyModel())
                dialog->setProxyModel(new LocaleFileColumns(dialog));
        }
        return false;
    }
};

} // namespace

bool UseChineseTexts()
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    QCoreApplication *app = QCoreApplication::instance();
    // Parented to the application object, which deletes them with itself.
    QCoreApplication::installTranslator(new OwnChineseTexts(app));
    if (qobject_cast<QApplication *>(app))
        app->installEventFilter(new FileDialogColumns(app));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The web engine's texts where a program shows pages; absent elsewhere.
    auto *web = new QTranslator(app);
    if (web->load(chinese, QStringLiteral("qtwebengine"), QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(web);
    else
        delete web;
    auto *qt = new QTranslator(app);
    // Only this catalogue decides the result; everything installed above stays when it fails.
    if (!qt->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}
