// The interface colour and the own pictures: the colour routines, the
// colour picker of a chat window and what it keeps, the picture dialog's
// add, delete and choice, and both kept across a new start.
#include "appfiles.h"
#include "colourwindows.h"
#include "inifile.h"
#include "messagebox.h"
#include "messenger/engine/messengerstore.h"
#include "quillcastwindow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

class TestInterfaceColour : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The temporary folder must exist, because the application folder and the messenger store
        // below are both placed inside it.
        QVERIFY(m_dir.isValid());
        // The application folder points at the temporary folder, so the settings, stored colour
        // and own pictures these tests write start empty on every run.
        SetAppDir(m_dir.path());
        MessengerStore::setPath(m_dir.filePath(QStringLiteral("store.ini")));
        // Message boxes are recorded, so the tests can read their texts back through
        // MsgBox::recorded().
        MsgBox::setRecording(true);
    }

    // Each row gives hue in degrees, saturation and lightness in percent, and the expected 0 to
    // 255 channels; input outside the ranges is expected to give black.
    void hslToRgb_data()
    {
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("s");
        QTest::addColumn<double>("l");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::newRow("red") << 0.0 << 100.0 << 50.0 << 255 << 0 << 0;
        // A hue of 360 gives black just like a negative hue, so the accepted hue range runs from 0
        // up to but not including 360.
        QTest::newRow("hue 360 is out of range") << 360.0 << 50.0 << 50.0 << 0 << 0 << 0;
        QTest::newRow("negative hue") << -1.0 << 50.0 << 50.0 << 0 << 0 << 0;
        QTest::newRow("lightness over 100") << 10.0 << 50.0 << 101.0 << 0 << 0 << 0;
        // With zero saturation the hue plays no part: 50 percent of 255 is 127.5, which rounds to
        // the even 128.
        QTest::newRow("grey") << 120.0 << 0.0 << 50.0 << 128 << 128 << 128;
        // 2 x 4.25 = 8.5 rounds to the even 8.
        QTest::newRow("half to even") << 2.0 << 100.0 << 50.0 << 255 << 8 << 0;
        QTest::newRow("white") << 200.0 << 70.0 << 100.0 << 255 << 255 << 255;
        QTest::newRow("black") << 200.0 << 70.0 << 0.0 << 0 << 0 << 0;
        // At 25 percent lightness full blue is 0.5 x 255 = 127.5, again rounded to the even 128.
        QTest::newRow("blue, darker") << 240.0 << 100.0 << 25.0 << 0 << 0 << 128;
    }
    void hslToRgb()
    {
        QFETCH(double, h);
        QFETCH(double, s);
        QFETCH(double, l);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        // Rgb is compared as a whole, so all three channels must match the row.
        QCOMPARE(HslToRgb(h, s, l), (Rgb{r, g, b}));
    }

    void recolouring()
    {
        // Worked hue: the largest channel is blue (222) and the smallest is red (35), a spread of
        // 187; 60 x ((35 - 129) / 187 + 4) is about 209.84.
        const Hsl c = RgbToHsl(0x23, 0x81, 0xDE);
        QVERIFY(qAbs(c.h - 209.84) < 0.01);
        // Equal channels have no spread, so the saturation comes out as exactly 0.
        QCOMPARE(RgbToHsl(128, 128, 128).s, 0.0);
        // White and black keep their lightness; a grey takes the colour.
        QImage image(3, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, qRgb(255, 255, 255));
        image.setPixel(1, 0, qRgb(0, 0, 0));
        image.setPixel(2, 0, qRgb(128, 128, 128));
        // The colour value keeps red in its lowest byte, so 0x0000FF is pure red.
        const QImage tinted = RecolorBitmap(image, 0x0000FF); // red
        QCOMPARE(tinted.pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(tinted.pixel(1, 0), qRgb(0, 0, 0));
        const QColor mid = tinted.pixelColor(2, 0);
        // Tinting the mid grey toward red raises red above green and leaves green and blue equal.
        QVERIFY(mid.red() > mid.green() && mid.green() == mid.blue());
        // A 1 x 1 bitmap: 40 header bytes and one pixel with its row filling.
        QImage one(1, 1, QImage::Format_RGB888);
        one.setPixel(0, 0, qRgb(0x11, 0x22, 0x33));
        const QString rtf = BitmapToRtf(one);
        // The header length 40 is 0x28, written as the four little-endian bytes 28 00 00 00 right
        // after the 23-character prefix.
        QVERIFY(rtf.startsWith(QStringLiteral("{\\rtf1 {\\pict\\dibitmap 28000000")));
        QVERIFY(rtf.endsWith(QStringLiteral(" }}")));
        // The hex digits sit between the 23-character prefix and the 3-character closing " }}".
        const QString digits = rtf.mid(23, rtf.size() - 23 - 3);
        // 88 digits are 44 bytes: 40 of header plus one 4-byte row, because the 3 pixel bytes are
        // padded up to a multiple of 4.
        QCOMPARE(digits.size(), 88);
        // The pixel is written blue, green, red (33 22 11), followed by the single zero padding
        // byte.
        QVERIFY(digits.endsWith(QStringLiteral("33221100")));
    }

    // The picker of a chat window: a swatch, "更多颜色...", "取消自定义颜色"; the colour on the windows and kept.
    void pickerKeepsTheColour()
    {
        const QString user = QStringLiteral("DEMO");
        // Nothing is stored for this user yet, so the default comes back.
        QCOMPARE(StoredInterfaceColor(user), DefaultInterfaceColor);
        TQuillcastX main;
        main.settings.userName = user;
        main.show();
        QWidget chat;
        chat.setObjectName(QStringLiteral("ChatingForm"));
        auto *input = new QWidget(&chat);
        input->setObjectName(QStringLiteral("MsgInput"));
        auto *button = new QPushButton(QStringLiteral("更改界面颜色"), &chat);
        chat.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chat, WaitLimitMs));

        // Open takes the chat window, the button it was opened from and the user whose colour it
        // stores.
        TSelColorForm *picker = TSelColorForm::Open(&chat, button, user);
        QVERIFY(QTest::qWaitForWindowExposed(picker, WaitLimitMs));
        QCOMPARE(picker->size(), QSize(191, 194));
        // While the picker is open, a second Open returns the same instance instead of making a
        // new one.
        QCOMPARE(TSelColorForm::Open(&chat, button, user), picker); // one at a time
        // Hover frames the item under the mouse.
        QTest::mouseMove(picker, TSelColorForm::itemRect(5).center());
        QTRY_COMPARE(picker->hotItem(), 5);
        // The QPointer turns null once the picker is deleted, which is how closing after a choice
        // is detected.
        QPointer<TSelColorForm> guard(picker);
        QTest::mouseClick(picker, Qt::LeftButton, {}, TSelColorForm::itemRect(5).center());
        QTRY_VERIFY(!guard);
        // 0xE9B1D4 holds red in its lowest byte, so the palettes below read red 0xD4, green 0xB1,
        // blue 0xE9.
        QCOMPARE(InterfaceColor(), 0xE9B1D4u);
        QCOMPARE(StoredInterfaceColor(user), 0xE9B1D4u);
        QCOMPARE(main.property("interfaceColour").toUInt(), 0xE9B1D4u);
        QCOMPARE(main.palette().color(QPalette::Window), QColor(0xD4, 0xB1, 0xE9));
        QCOMPARE(main.Gauge1->palette().color(QPalette::Highlight), QColor(0xD4, 0xB1, 0xE9));
        QVERIFY(input->isVisible());

        // "更多颜色...": cancelled keeps the picker; chosen applies and closes.
        quint32 offered = 0;
        bool answer = false;
        // The colourDialog hook receives the current colour through the pointer and overwrites it
        // with 0x123456; its return value answer decides the outcome, so false acts as a cancelled
        // dialog.
        TSelColorForm::colourDialog() = [&](quint32 *colour) {
            offered = *colour;
            *colour = 0x123456;
            return answer;
        };
        picker = TSelColorForm::Open(&chat, button, user);
        guard = picker;
        // Item 13 is 更多颜色...; with answer false the picker stays open and nothing new is stored.
        picker->ItemClick(13);
        QCOMPARE(offered, 0xE9B1D4u);
        QVERIFY(guard && picker->isVisible());
        answer = true;
        // Accepted now: the written colour is applied and stored, and the picker closes.
        picker->ItemClick(13);
        QTRY_VERIFY(!guard);
        QCOMPARE(StoredInterfaceColor(user), 0x123456u);

        // Kept across a new start: the next main window takes the stored colour.
        ApplyInterfaceColor(DefaultInterfaceColor);
        {
            QProcessEnvironment environment;
            TQuillcastX again;
            // ActiveFormCreate is given this user's name, and that is what makes the window load
            // the colour stored for the user.
            again.ActiveFormCreate({user, QStringLiteral("x")}, environment);
            QCOMPARE(InterfaceColor(), 0x123456u);
            QCOMPARE(again.property("interfaceColour").toUInt(), 0x123456u);
        }

        // "取消自定义颜色": the default again, and an empty value kept.
        picker = TSelColorForm::Open(&chat, button, user);
        guard = picker;
        // Item 14 is 取消自定义颜色, which drops the custom colour.
        picker->ItemClick(14);
        QTRY_VERIFY(!guard);
        QCOMPARE(InterfaceColor(), DefaultInterfaceColor);
        // The stored key is emptied rather than set to the default's value.
        QCOMPARE(MessengerStore(user + QStringLiteral("\\Init")).read(QStringLiteral("CustomColor")), QString());
        QCOMPARE(StoredInterfaceColor(user), DefaultInterfaceColor);
        // A damaged value falls back to the default.
        MessengerStore(user + QStringLiteral("\\Init")).write(QStringLiteral("CustomColor"), QStringLiteral("blue"));
        // A value that does not parse as a colour number gives the default.
        QCOMPARE(StoredInterfaceColor(user), DefaultInterfaceColor);
    }

    void ownPictures()
    {
        // Own pictures left over from earlier runs are removed, so the counts start at zero.
        QDir(PersonPicFolder()).removeRecursively();
        // Pictures to add: a JPEG named in upper case, a bitmap, a damaged JPEG, a GIF.
        const QString jpeg = m_dir.filePath(QStringLiteral("face.JPEG"));
        const QString bmp = m_dir.filePath(QStringLiteral("face.bmp"));
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(jpeg, "JPEG"));
        QImage green(10, 10, QImage::Format_RGB32);
        green.fill(Qt::green);
        QVERIFY(green.save(bmp, "BMP"));
        const QString broken = m_dir.filePath(QStringLiteral("broken.jpg"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
        f.close();

        QStringList files;
        // Each click on Add takes the next queued path; an empty queue returns an empty string,
        // which the dialog treats as a cancelled file dialog.
        TFormPerson::openPictureDialog() = [&files] { return files.isEmpty() ? QString() : files.takeFirst(); };
        TFormPerson dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, WaitLimitMs));
        for (QWidget *w : {static_cast<QWidget *>(dialog.ListView1), static_cast<QWidget *>(dialog.Image1),
                           static_cast<QWidget *>(dialog.Label1), static_cast<QWidget *>(dialog.BtnAdd),
                           static_cast<QWidget *>(dialog.BtnDelete), static_cast<QWidget *>(dialog.BtnOK),
                           static_cast<QWidget *>(dialog.BtnCancel)})
            QVERIFY(w->isVisible());
        QCOMPARE(dialog.Label1->text(), QStringLiteral("单击“添加”按钮创建自定义个人形象"));
        QVERIFY(!dialog.BtnDelete->isEnabled());
        // Built-in pictures come first in the list, so own picture n sits at row builtIn + n - 1.
        const int builtIn = dialog.list.builtInCount;
        QVERIFY(builtIn > 0);

        MsgBox::clearRecorded();
        // Queue order: a GIF refused by its format, the damaged JPEG refused on reading, then the
        // upper-case JPEG, the bitmap and the JPEG once more.
        files = {m_dir.filePath(QStringLiteral("face.gif")), broken, jpeg, bmp, jpeg};
        dialog.BtnAdd->click();
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("不支持该格式!"));
        dialog.BtnAdd->click();
        QVERIFY(MsgBox::recorded().last().text.startsWith(QStringLiteral("无法读取图片文件")));
        // Neither refusal adds a picture.
        QCOMPARE(dialog.list.ownCount, 0);
        dialog.BtnAdd->click();
        dialog.BtnAdd->click();
        dialog.BtnAdd->click();
        QCOMPARE(dialog.list.ownCount, 3);
        // The 64 x 48 JPEG is stored scaled to 32 x 32.
        QCOMPARE(QImage(OwnPictureFile(1)).size(), QSize(32, 32));
        QCOMPARE(QImage(OwnPictureFile(2)).pixelColor(5, 5), QColor(Qt::green));
        // The last picture added, own 3, is selected: row builtIn + 2.
        QCOMPARE(dialog.ListView1->currentRow(), builtIn + 2);
        QVERIFY(dialog.BtnDelete->isEnabled());
        // Deleting own picture 2 renumbers the third.
        dialog.ListView1->setCurrentRow(builtIn + 1);
        // Own picture 2, the green bitmap, is deleted; the red JPEG that was number 3 becomes 2,
        // and file 3 disappears.
        dialog.BtnDelete->click();
        QCOMPARE(dialog.list.ownCount, 2);
        QVERIFY(QFile::exists(OwnPictureFile(1)) && QFile::exists(OwnPictureFile(2)) && !QFile::exists(OwnPictureFile(3)));
        QVERIFY(QImage(OwnPictureFile(2)).pixelColor(5, 5).red() > 200);
        // The selection stays on the same row, which now holds the renumbered picture.
        QCOMPARE(dialog.ListView1->currentRow(), builtIn + 1);
        // A built-in picture cannot be deleted.
        dialog.ListView1->setCurrentRow(0);
        QVERIFY(!dialog.BtnDelete->isEnabled());
        // OK without a selection asks for one; with one it is kept.
        dialog.ListView1->setCurrentRow(-1);
        dialog.BtnOK->click();
        QCOMPARE(MsgBox::recorded().last().text, QStringLiteral("请选择图片!"));
        dialog.ListView1->setCurrentRow(builtIn);
        dialog.BtnOK->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The stored choice is the list row, here builtIn, which is the first own picture.
        QCOMPARE(StoredPersonImage(), builtIn);

        // Kept across a new start: the list is read again and the main window shows the choice.
        const PersonPictures again = PersonPictures::load();
        QCOMPARE(again.ownCount, 2);
        QCOMPARE(again.chosen().toImage().pixelColor(5, 5).red() > 200, true);
        TQuillcastX main;
        QCOMPARE(main.Image3->icon().pixmap(32, 32).toImage().pixelColor(5, 5).red() > 200, true);
        // The hook captures the local list by reference, so it is cleared before that list goes
        // out of scope.
        TFormPerson::openPictureDialog() = nullptr;
    }

private:
    // Holds the application folder, the store and the test images; it is deleted together with the
    // test object.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestInterfaceColour)
#include "tst_interfacecolour.moc"
