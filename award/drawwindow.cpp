/*
 * Builds the draw screen and keeps it in step with its DrawEngine. The constructor creates the
 * labels, the draw button and the menus, connects the engine's changed signal to refresh, and then
 * calls FormCreate to load the saved background and caption font. refresh moves the labels for the
 * stacked or normal layout and refits the captions, and resize and show events refit them too. The
 * first show opens the database, the gateway account and the skin. Every menu handler runs its
 * dialog through Dialogs(), and the background and caption font choices are written back to the
 * appearance ini that FormCreate reads.
 */
#include "drawwindow.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "drawdialogs.h"
#include "award/engine/drawfiles.h"
#include "inifile.h"
#include "messagebox.h"
#include "data/settings.h"
#include "windowplacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolButton>

#include <climits>

namespace {

// Holds a data module only when FormShow had to create one itself; the destructor clears the
// global DataModule1 only when it still points here.
std::unique_ptr<TDataModule1> ownDatabase;

// A colour as the draw stores it: the 32-bit value 0x00BBGGRR as a signed
// decimal; negative values name system colours, which fall back to the text colour.
QColor colorFromValue(qint64 value, const QColor &fallback)
{
    // Any negative value gives the fallback, whatever its size.
    if (value < 0)
        return fallback;
    // The low byte is red: 255 gives pure red, 65280 (0x00FF00) pure green, 16711680 pure blue.
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

qint64 valueFromColor(const QColor &color)
{
    // This is the inverse of colorFromValue and is never negative, so a saved colour never reads
    // back as the fallback; QColor(255, 0, 0) gives 255.
    return qint64(color.red()) | (qint64(color.green()) << 8) | (qint64(color.blue()) << 16);
}

QString labelStyle(const QColor &color)
{
    // color.name() gives "#rrggbb"; the transparent background lets Image1 show through behind the
    // text.
    return QStringLiteral("color: %1; background: transparent;").arg(color.name());
}

// Each line of text as it fits in width pixels: a longer one is cut short
// after its last whole character that fits with "…" (the label would cut it
// at the pixel, through a character). *cut tells whether a line was.
QString elidedLines(const QString &text, const QFontMetrics &metrics, int width, bool *cut)
{
    // An empty text still gives one empty line, so the result has exactly as many lines as the
    // input.
    QStringList lines = text.split(QLatin1Char('\n'));
    *cut = false;
    for (QString &line : lines) {
        // ElideRight returns the line unchanged when it already fits, which is what the comparison
        // below relies on.
        const QString shown = metrics.elidedText(line, Qt::ElideRight, width);
        *cut = *cut || shown != line;
        line = shown;
    }
    return lines.join(QLatin1Char('\n'));
}

// The room a caption leaves around the draw button, and the least size a
// caption is drawn at to keep clear of it.
constexpr int ButtonGap = 8;
// The shrinking loop in fitCaption never goes below this pixel size; anything still too wide at
// this size is elided instead.
constexpr int LeastCaptionPixels = 16;

} // namespace

// A function-local static, built once and shared by every window; tests overwrite its members.
// openFile starts in AppDir(), and saveFile proposes AppDir() with name appended as it stands.
Tarardmainform::Choosers &Tarardmainform::Dialogs()
{
    static Choosers choosers{
        [](QWidget *parent, const QString &caption, const QString &filter) {
            return QFileDialog::getOpenFileName(parent, caption, AppDir(), filter);
        },
        [](QWidget *parent, const QString &caption, const QString &filter, const QString &name) {
            return QFileDialog::getSaveFileName(parent, caption, AppDir() + name, filter);
        },
        [](QWidget *parent, QFont *font, QColor *color) {
            TCaptionFontDialog dialog(*font, *color, parent);
            // The lambda only runs after choosers has been built, so Dialogs() here returns the
            // finished object, and a replaced exec also covers the font dialog.
            if (Dialogs().exec(&dialog) != QDialog::Accepted)
                return false;
            *font = dialog.selectedFont();
            *color = dialog.selectedColor();
            // font and color are written only on acceptance; a cancel leaves the caller's values
            // untouched.
            return true;
        },
        [](QDialog *dialog) { return dialog->exec(); },
    };
    return choosers;
}

// Widgets and menus must exist before FormCreate, because it sets Label3's font and Image1's
// picture.
Tarardmainform::Tarardmainform(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("arardmainform"));
    setWindowTitle(QStringLiteral("抽奖"));
    resize(694, 538);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(central);
    // The background label; resizeEvent stretches it over the central area and lowers it beneath
    // the other labels.
    Image1 = new QLabel(central);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setStyleSheet(QStringLiteral("background: #8b0000;"));

    // The lambda reads m_bigFont each time it is called, so the font must be set (just below)
    // before the first call.
    const auto bigLabel = [this, central](const char *name, const QColor &color, int x, int y) {
        auto *label = new QLabel(central);
        label->setObjectName(QLatin1String(name));
        label->setFont(m_bigFont);
        label->setStyleSheet(labelStyle(color));
        label->move(x, y);
        return label;
    };
    m_bigFont = QFont(QStringLiteral("宋体"));
    m_bigFont.setPixelSize(56);
    // Label1 uses the big font until FormCreate or CaptionFont sets a caption font.
    m_captionFont = m_bigFont;
    Label1 = bigLabel("Label1", Qt::yellow, 200, 184);
    Label2 = bigLabel("Label2", Qt::white, 200, 320);
    // Label4 sits where Label1 sits; refresh shows it instead of the flicker when a red winner is
    // drawn.
    Label4 = bigLabel("Label4", Qt::white, 200, 184);
    Label4->hide();
    Label3 = new QLabel(central);
    Label3->setObjectName(QStringLiteral("Label3"));
    QFont listFont = Label3->font();
    listFont.setPixelSize(21);
    listFont.setBold(true);
    Label3->setFont(listFont);
    Label3->setStyleSheet(labelStyle(Qt::white));
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The left list has a fixed size; showLeftList cuts lines to this width instead of letting the
    // label grow.
    Label3->setGeometry(21, 32, 268, 617);
    Label3->hide();
    Memo3 = new QPlainTextEdit(central);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    // Memo3 is hidden; refresh still fills it with the engine's results.
    Memo3->hide();
    SpeedButton1 = new QToolButton(central);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    // SpeedButton1 is never shown; refresh only keeps its text on the state caption.
    SpeedButton1->hide();
    SpeedButton2 = new QToolButton(central);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setIconSize(QSize(96, 48));
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    SpeedButton2->move(520, 368);
    // Only SpeedButton2 drives the engine.
    connect(SpeedButton2, &QToolButton::clicked, this, &Tarardmainform::SpeedButton2Click);

    // The menu.
    const auto item = [this](QMenu *menu, const char *name, const QString &text, auto handler) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    QMenu *system = menuBar()->addMenu(QStringLiteral("系统设置"));
    QMenu *background = system->addMenu(QStringLiteral("界面背景设置"));
    item(background, "MenuBackground1", QStringLiteral("背景1"), [this] { SetBackground(1); });
    item(background, "MenuBackground2", QStringLiteral("背景2"), [this] { SetBackground(2); });
    item(background, "MenuBackground3", QStringLiteral("背景3"), [this] { SetBackground(3); });
    // 0 tells SetBackground to ask for a file instead of using a supplied picture.
    item(background, "MenuBackgroundCustom", QStringLiteral("自定义"), [this] { SetBackground(0); });
    item(system, "MenuCaptionFont", QStringLiteral("抽奖字幕设置"), [this] { CaptionFont(); });
    // The check state of this action is what SpeedButton2Click and keyPressEvent read as "in full
    // screen".
    m_fullScreen = item(system, "MenuFullScreen", QStringLiteral("全屏显示（按ESC键退出）"), [this] { FullScreen(true); });
    m_fullScreen->setCheckable(true);
    QMenu *data = menuBar()->addMenu(QStringLiteral("数据采集"));
    item(data, "MenuClientInfo", QStringLiteral("获取客户端信息"), [this] { ClientInfo(); });
    item(data, "MenuFilter", QStringLiteral("信息筛选"), [this] { FilterNumbers(); });
    QMenu *settings = menuBar()->addMenu(QStringLiteral("抽奖设置"));
    item(settings, "MenuLevels", QStringLiteral("抽奖管理"), [this] { LevelSettings(); });
    item(settings, "MenuRules", QStringLiteral("抽奖规则"), [this] { RuleSettings(); });
    item(settings, "MenuRedList", QStringLiteral("红名单设置"), [this] { RedListSettings(); });
    item(settings, "MenuBlackList", QStringLiteral("黑名单设置"), [this] { BlackListSettings(); });
    QMenu *results = menuBar()->addMenu(QStringLiteral("保存抽奖结果"));
    item(results, "MenuSaveResults", QStringLiteral("保存抽奖结果"), [this] { saveresult(); });
    item(results, "MenuBrowseResults", QStringLiteral("浏览抽奖结果"), [this] { BrowseResults(); });
    QMenu *supplement = menuBar()->addMenu(QStringLiteral("补充抽奖"));
    item(supplement, "MenuSupplement", QStringLiteral("补充抽奖"), [this] { Supplement(); });

    // Only the popup hook is set here; setHooks puts in the default gateway request because
    // request is left empty.
    DrawEngine::Hooks hooks;
    hooks.showRoundResult = [this](const QString &caption, const QStringList &lines) { showRoundResult(caption, lines); };
    m_engine.setHooks(hooks);
    connect(&m_engine, &DrawEngine::changed, this, &Tarardmainform::refresh);

    // FormCreate runs before the first refresh, so captions are fitted with the saved font rather
    // than the default one.
    FormCreate();
    refresh();
    CentreOnScreen(this);
}

Tarardmainform::~Tarardmainform()
{
    // A data module that was set somewhere else is left alone; only the one this window created is
    // released.
    if (DataModule1 == ownDatabase.get()) {
        DataModule1 = nullptr;
        ownDatabase.reset();
    }
}

QAction *Tarardmainform::action(const char *name) const
{
    // Looks an action up by the object name given in the constructor, for example
    // "MenuFullScreen".
    return findChild<QAction *>(QLatin1String(name));
}

QString Tarardmainform::AccountSerialText() const
{
    return AccountSerial;
}

void Tarardmainform::FormCreate()
{
    // Without the ini the defaults from the constructor stay in place.
    const QString ini = Draw::AppearanceIni();
    if (!QFile::exists(ini))
        return;
    IniFile file(ini);
    if (file.SectionExists(QStringLiteral("backimage")))
        applyBackground(file.ReadString(QStringLiteral("backimage"), QStringLiteral("imagepath")));
    if (file.SectionExists(QStringLiteral("fontset"))) {
        QFont font = Label3->font();
        // A missing or 0 size keeps Label3's current size; the saved size is in points.
        const int size = file.ReadInteger(QStringLiteral("fontset"), QStringLiteral("size"), 0);
        if (size > 0)
            font.setPointSize(size);
        const QString face = file.ReadString(QStringLiteral("fontset"), QStringLiteral("name"));
        if (!face.isEmpty())
            font.setFamily(face);
        const Draw::FontStyles styles =
            Draw::ParseStyleText(file.ReadString(QStringLiteral("fontset"), QStringLiteral("style"), QStringLiteral("[]")));
        font.setBold(styles.bold);
        font.setItalic(styles.italic);
        font.setUnderline(styles.underline);
        font.setStrikeOut(styles.strikeOut);
        bool ok = false;
        // The colour is stored as decimal text; text that does not parse, or a negative value,
        // gives white.
        const qint64 value = file.ReadString(QStringLiteral("fontset"), QStringLiteral("color")).toLongLong(&ok);
        setCaptionFont(font, ok ? colorFromValue(value, Qt::white) : QColor(Qt::white));
    }
}

void Tarardmainform::setCaptionFont(const QFont &font, const QColor &color)
{
    // These are kept for the next CaptionFont dialog and for fitCaption, which starts Label1 at
    // this font.
    m_captionColor = color;
    m_captionFont = font;
    // Label1's font may be replaced by a smaller one when the captions are next fitted.
    for (QLabel *label : {Label3, Label1}) {
        label->setFont(font);
        label->setStyleSheet(labelStyle(color));
    }
    // The cut points of the left list depend on the font, so the list is cut again.
    showLeftList();
}

void Tarardmainform::fitCaption(QLabel *label, const QFont &font, const QString &text)
{
    // A caption keeps clear of the draw button and within the window's right
    // edge: one that would reach under the button or past the edge is drawn
    // smaller, 10 % at a time, as large as fits. One that does not fit the
    // window even at the least size is cut short there with "…", its whole
    // text in its tool tip.
    const QRect button = SpeedButton2->geometry().adjusted(-ButtonGap, -ButtonGap, ButtonGap, ButtonGap);
    // The last column a caption may take; the window's width is known once
    // it is shown (showing it fits the captions again).
    const int right = isVisible() ? centralWidget()->width() - 1 - ButtonGap : INT_MAX;
    // Before the window is shown right is INT_MAX, so only the button can make a caption shrink.
    const auto fits = [&] { return !label->geometry().intersects(button) && label->geometry().right() <= right; };
    label->setText(text);
    // Clears any tool tip left from an earlier cut of this label.
    label->setToolTip(QString());
    // Starts again from the full-size font, so a caption shrunk for an earlier text gets the full
    // size back if it now fits.
    if (label->font() != font)
        label->setFont(font);
    label->adjustSize();
    // QFontInfo gives the real pixel size even for a point-sized font. From 56 px the sizes tried
    // are 50, 45, 40, 36, 32, 28, 25, 22, 19, 17 and then 16, the floor set by qMax.
    for (int size = QFontInfo(font).pixelSize(); !fits() && size > LeastCaptionPixels;) {
        size = qMax(LeastCaptionPixels, size * 9 / 10);
        QFont smaller = font;
        smaller.setPixelSize(size);
        label->setFont(smaller);
        label->adjustSize();
    }
    // Only the right edge decides a cut; a caption still touching the button at the least size is
    // left as it is.
    if (label->geometry().right() <= right)
        return;
    // Columns from the label's left edge to right inclusive: x 200 with right 681 gives 482; a
    // label that starts past right gets 0.
    const int room = qMax(0, right - label->x() + 1);
    bool cut = false;
    label->setText(elidedLines(text, QFontMetrics(label->font()), room, &cut));
    label->setToolTip(text);
    label->adjustSize();
    // Caps the width when even the elided text is wider than the room, for example when the room
    // is narrower than "…".
    if (label->width() > room)
        label->resize(room, label->height());
}

void Tarardmainform::showLeftList()
{
    // The list keeps its width: a line longer than that (a long level label)
    // is cut short with "…", the whole list in the tool tip.
    const QString text = m_engine.LeftList();
    bool cut = false;
    // contentsRect leaves out the label's margins, so lines are measured against the space text
    // can actually use.
    Label3->setText(elidedLines(text, QFontMetrics(Label3->font()), Label3->contentsRect().width(), &cut));
    Label3->setToolTip(cut ? text : QString());
}

void Tarardmainform::fitCaptions()
{
    // Label1 uses the chosen caption font; Label2 and Label4 always start from the big font.
    fitCaption(Label1, m_captionFont, m_engine.FlickerText());
    fitCaption(Label2, m_bigFont, m_engine.LevelText());
    fitCaption(Label4, m_bigFont, m_engine.RedText());
}

void Tarardmainform::showEvent(QShowEvent *event)
{
    // The base handler runs first; after it the window counts as visible, so fitCaption can use
    // the real width.
    QMainWindow::showEvent(event);
    fitCaptions();
    // FormShow runs on the first show only; later shows only refit the captions.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void Tarardmainform::FormShow()
{
    // A database is opened here only when none is set and the file exists; if creating it fails,
    // it is released and DataModule1 stays null.
    if (!DataModule1 && QFile::exists(AppFile(QStringLiteral("pravik.db")))) {
        ownDatabase = std::make_unique<TDataModule1>();
        if (ownDatabase->DataModuleCreate())
            DataModule1 = ownDatabase.get();
        else
            ownDatabase.reset();
    }
    if (!DataModule1)
        return; // no account, no skin: a round SMS then fails at login
    // The account is read once, at the first show.
    const GatewayAccount account = LoadAccount();
    AccountSerial = account.serial;
    AccountPassword = account.password;

    // A listed value picks the file named by the matching "Skin" parameter, "0" turns the skin
    // off, empty picks red1.skn, and any other value leaves the skin unchanged.
    const QString skin = GetParam(QStringLiteral("CurSkin"), QStringLiteral("SkinSet"));
    static const QStringList numbered = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                                         QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("22")};
    if (numbered.contains(skin)) {
        m_skin.SkinFile = SkinFileOf(GetParam(QStringLiteral("Skin") + skin, QStringLiteral("SkinSet")));
        m_skin.Activate();
    } else if (skin == QLatin1String("0")) {
        m_skin.Deactivate();
    } else if (skin.isEmpty()) {
        m_skin.SkinFile = AppFile(QStringLiteral("red1.skn"));
        m_skin.Activate();
    }
}

void Tarardmainform::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The background follows the central area on every resize and is kept beneath the labels.
    Image1->setGeometry(centralWidget()->rect());
    Image1->lower();
    // In the stacked layout Label1 stays at y 100, as refresh places it.
    if (m_engine.Stacked())
        Label1->move(Label1->x(), 100);
    // The captions fit the window's new width.
    fitCaptions();
}

void Tarardmainform::refresh()
{
    // The stacked layout puts the level label at the top left and the flicker under it; the normal
    // layout places them at 184 and 320.
    const bool stacked = m_engine.Stacked();
    if (stacked) {
        Label2->move(2, 50);
        Label1->move(200, 100);
    } else {
        Label2->move(200, 320);
        Label1->move(200, 184);
    }
    SpeedButton1->setText(m_engine.StateCaption());
    const QString picture = AppFile(m_engine.ButtonPicture());
    // A missing picture file gives the button no icon, so only its text shows.
    SpeedButton2->setIcon(QFile::exists(picture) ? QIcon(picture) : QIcon());
    SpeedButton2->setText(m_engine.state() == DrawEngine::State::Ready ? QStringLiteral("开始")
                                                                       : m_engine.StateCaption());
    // The button is sized before the captions are fitted, because fitCaption keeps clear of its
    // geometry.
    SpeedButton2->adjustSize();
    Label1->setVisible(m_engine.FlickerVisible());
    showLeftList();
    Label3->setVisible(m_engine.LeftListVisible());
    Label4->setVisible(m_engine.RedVisible());
    // Label4 takes Label2's x, which changes with the layout, and keeps its own y.
    if (m_engine.RedVisible())
        Label4->move(Label2->x(), Label4->y());
    fitCaptions();
    Memo3->setPlainText(m_engine.Results().join(QLatin1Char('\n')));
    // The engine may hold the thread next (a round's SMS waits for the
    // gateway): the screen shows the change now, not when the events are
    // next handled.
    repaint();
}

void Tarardmainform::SpeedButton2Click()
{
    // The full-screen state goes to the engine before each press, so its end-of-draw message
    // follows the current mode.
    m_engine.setFullScreen(m_fullScreen->isChecked());
    m_engine.Press();
}

void Tarardmainform::showRoundResult(const QString &caption, const QStringList &lines)
{
    // The popup is modal and blocks until it is closed; it runs through Dialogs() so tests can
    // inspect it.
    TfrmBrow popup(false, this);
    popup.setWindowTitle(caption);
    popup.setLines(lines);
    Dialogs().exec(&popup);
}

void Tarardmainform::applyBackground(const QString &path)
{
    QPixmap picture;
    // An empty path or a failed load keeps the current picture and shows no message.
    if (path.isEmpty() || !picture.load(path))
        return;
    m_background = picture;
    Image1->setPixmap(m_background);
}

void Tarardmainform::SetBackground(int which)
{
    QString path;
    if (which == 0) {
        // A cancelled choice returns an empty path, and nothing changes.
        path = Dialogs().openFile(this, QStringLiteral("自定义"), QStringLiteral("jpg文件 (*.jpg)"));
        if (path.isEmpty())
            return;
    } else {
        static const char *const files[] = {"choujiang.jpg", "choujiang2.jpg", "qm03.jpg"};
        // which 1, 2 and 3 select entries 0, 1 and 2 of the supplied file names.
        path = AppFile(QLatin1String(files[which - 1]));
    }
    QPixmap picture;
    // On failure the old picture stays and the ini is not written.
    if (!picture.load(path)) {
        MsgBox::Show(QStringLiteral("无法打开图片文件：") + QFileInfo(path).fileName(), QStringLiteral("错误"));
        return;
    }
    m_background = picture;
    Image1->setPixmap(m_background);
    // The path is saved only after it has loaded, so FormCreate can load it again next time.
    IniFile(Draw::AppearanceIni()).WriteString(QStringLiteral("backimage"), QStringLiteral("imagepath"), path);
}

void Tarardmainform::CaptionFont()
{
    // The dialog starts from Label3's font, because Label1's may have been shrunk to fit.
    QFont font = Label3->font();
    QColor color = m_captionColor;
    if (!Dialogs().font(this, &font, &color))
        return;
    setCaptionFont(font, color);
    IniFile ini(Draw::AppearanceIni());
    // A font set in pixels reports a point size of -1, which FormCreate then skips as not above 0.
    ini.WriteString(QStringLiteral("fontset"), QStringLiteral("size"), QString::number(font.pointSize()));
    // Written through valueFromColor so that colorFromValue reads the same colour back.
    ini.WriteString(QStringLiteral("fontset"), QStringLiteral("color"), QString::number(valueFromColor(color)));
    ini.WriteString(QStringLiteral("fontset"), QStringLiteral("name"), font.family());
    ini.WriteString(QStringLiteral("fontset"), QStringLiteral("style"),
                    Draw::StyleText({font.bold(), font.italic(), font.underline(), font.strikeOut()}));
}

void Tarardmainform::FullScreen(bool on)
{
    // Setting the check here keeps the menu and the Esc handling in step when this is called from
    // code.
    m_fullScreen->setChecked(on);
    if (on) {
        menuBar()->hide();
        showFullScreen();
    } else {
        menuBar()->show();
        // Leaving full screen maximises the window rather than restoring its earlier size.
        showMaximized();
    }
    m_engine.setFullScreen(on);
}

void Tarardmainform::keyPressEvent(QKeyEvent *event)
{
    // Esc only leaves full screen; in any other case the key goes to the base handler.
    if (event->key() == Qt::Key_Escape && m_fullScreen->isChecked()) {
        FullScreen(false);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Tarardmainform::ClientInfo()
{
    // Without a database the client-info dialog is not opened at all.
    if (!DataModule1) {
        MsgBox::Show(QStringLiteral("没有找到数据库，无法读取收到的短信"));
        return;
    }
    TgetClientinfoForm dialog(this);
    // Accepting the client-info dialog leads straight into the filter dialog.
    if (Dialogs().exec(&dialog) == QDialog::Accepted)
        FilterNumbers();
}

void Tarardmainform::FilterNumbers()
{
    Tgetinfoform dialog(this);
    Dialogs().exec(&dialog);
}

void Tarardmainform::LevelSettings()
{
    Tsetarardform dialog(this);
    Dialogs().exec(&dialog);
}

void Tarardmainform::RuleSettings()
{
    Tcrampruleform dialog(this);
    Dialogs().exec(&dialog);
}

void Tarardmainform::RedListSettings()
{
    Tredawardperform dialog(this);
    Dialogs().exec(&dialog);
}

void Tarardmainform::BlackListSettings()
{
    TBlackpersonform dialog(this);
    Dialogs().exec(&dialog);
}

bool Tarardmainform::saveresult()
{
    QString why;
    // CanSave fills why with the message for the current state.
    if (!m_engine.CanSave(&why)) {
        MsgBox::Show(why);
        return false;
    }
    const QString path = Dialogs().saveFile(this, QStringLiteral("保存抽奖结果"), QStringLiteral("txt文件 (*.txt)"),
                                            Draw::DefaultResultFileName());
    if (path.isEmpty())
        return false;
    if (!Draw::WriteText(path, m_engine.ResultText())) {
        MsgBox::Show(QStringLiteral("保存失败"));
        return false;
    }
    MsgBox::Show(QStringLiteral("保存成功"));
    // The results count as saved only after the write succeeded, so a failed or cancelled save
    // still prompts on close.
    m_engine.MarkSaved();
    return true;
}

void Tarardmainform::BrowseResults()
{
    TfrmBrow viewer(true, this);
    viewer.setLines(m_engine.Results());
    Dialogs().exec(&viewer);
}

void Tarardmainform::Supplement()
{
    QString why;
    if (!m_engine.CanSupplement(&why)) {
        MsgBox::Show(why);
        return;
    }
    Trewnewawardfrom dialog(m_engine, this);
    Dialogs().exec(&dialog);
}

void Tarardmainform::closeEvent(QCloseEvent *event)
{
    // The question is only asked when the engine holds unsaved results.
    if (m_engine.HasUnsavedResults() &&
        MsgBox::Show(QStringLiteral("抽奖结果没有保存，是否保存"), QStringLiteral("询问"), MsgBox::YesNo,
                     MsgBox::Question, this) == MsgBox::IdYes) {
        // Stopping the timer freezes the flicker, but the state stays Running, so CanSave refuses
        // and the branch below writes the results without drawing the round and without marking
        // them saved.
        m_engine.Timer1()->stop();
        // While numbers run the results so far are saved; the round on screen is not drawn.
        QString why;
        if (m_engine.CanSave(&why)) {
            saveresult();
        } else {
            const QString path = Dialogs().saveFile(this, QStringLiteral("保存抽奖结果"),
                                                    QStringLiteral("txt文件 (*.txt)"), Draw::DefaultResultFileName());
            if (!path.isEmpty() && Draw::WriteText(path, m_engine.ResultText()))
                MsgBox::Show(QStringLiteral("保存成功"));
        }
    }
    // The window closes in every case: after a save, a refusal, a cancel or a failed write.
    event->accept();
}
