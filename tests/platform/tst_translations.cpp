// Qt's own texts come out in Chinese once the program set its language.
#include "translations.h"

#include <QLocale>
#include <QTest>

class TestTranslations : public QObject {
    Q_OBJECT
private slots:
    void qtTextsInChinese()
    {
        QVERIFY(UseChineseTexts());
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        // The standard buttons of message boxes and dialogs.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        QCOMPARE(QLocale().monthName(3), QStringLiteral("三月"));
    }
};

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
