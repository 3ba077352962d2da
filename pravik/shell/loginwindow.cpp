/*
 * Runs the login dialog and the start-up work done before it shows. Constructing TfrmLogin builds
 * the widgets and then calls FormCreate. FormCreate applies the branded title, installs a newer
 * updater file when its time stamp changed, remembers the application's style sheet and turns on
 * the login skin from the stored choice. Button1Click looks up the stored password for the chosen
 * role and accepts only when that password was read and matches. Every way of closing goes through
 * done, which switches the skin off and puts the remembered sheet back.
 */
#include "shell/loginwindow.h"

#include "appfiles.h"
#include "data/appglobals.h"
#include "data/datamodule.h"
#include "delphiformat.h"
#include "messagebox.h"
#include "data/passwords.h"
#include "data/settings.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {
// The updater's program file; on this system programs carry no extension.
const QString UpdaterFile = QStringLiteral("Update");

// Returns the file's first line, read as Latin-1. A file that cannot be opened gives an empty
// string, and that never equals the non-empty stamp of an existing file.
QString firstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray line = f.readLine();
    // writeOneLine ends its line with CR LF, so both bytes must come off before the text is
    // compared with a fresh stamp.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromLatin1(line);
}

// Writes the text as Latin-1 followed by CR LF, in one commit. Returns false when the file cannot
// be opened or the commit fails, and any old file then stays as it was.
bool writeOneLine(const QString &path, const QString &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toLatin1() + "\r\n");
    return f.commit();
}

// Copies source over target in one step: the target is either the old or the
// complete new file, never half of one.
bool replaceFile(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Copies in 64 KiB chunks. An empty read before the end, or a short write, cancels the save
    // file, so the target keeps its old contents.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 16);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit())
        return false;
    // The permissions are set after the commit, because the committed file is new: the updater
    // must be runnable, so execute bits for all, and owner read and write, are added to what it
    // has.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner | QFile::ExeGroup |
                                      QFile::ExeOther | QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// Both lookups in ChooseLoginSkin use this statement. Its one parameter is the setting name, for
// example CurSkin or Skin3.
QString skinQuery()
{
    return QStringLiteral("select value from tParamSet where name=? and memo='SkinSet'");
}
} // namespace

QString FileTimeText(const QString &path)
{
    QFileInfo info(path);
    if (!info.exists())
        return QString();
    // This text is the stamp that InstallNewUpdater compares with UpdateDate.txt, so it changes
    // whenever the file's modification time does.
    return FormatDateTime(QStringLiteral("yyyy/mm/dd,hh:mm:ss"), info.lastModified().toLocalTime());
}

bool InstallNewUpdater()
{
    const QString source = AppFile(QStringLiteral("Update.ex_"));
    if (!QFile::exists(source))
        return false;
    // Nothing is changed when there is no Update.ex_, or when the recorded stamp equals the file's
    // current one.
    const QString stamp = FileTimeText(source);
    const QString stampFile = AppFile(QStringLiteral("UpdateDate.txt"));
    if (QFile::exists(stampFile) && firstLine(stampFile) == stamp)
        return false;

    const QString updater = AppFile(UpdaterFile);
    const QString backup = AppFile(QStringLiteral("Update.bak"));
    // The current updater is backed up first. A failed backup returns before the updater is
    // touched.
    if (QFile::exists(updater) && !replaceFile(updater, backup))
        return false;
    // The stamp is written only after the new updater is in place, so a
    // failed copy is tried again at the next start.
    if (!replaceFile(source, updater))
        return false;
    // The result of this write is not checked. A stamp that did not save only means the same file
    // is installed again at the next start.
    writeOneLine(stampFile, stamp);
    return true;
}

void ChooseLoginSkin(SkinData &skin)
{
    skin.SkinFile = AppFile(QStringLiteral("redxy.skn"));
    const QString updateIni = UpdateIniPath();
    // IsUpdateSkin6 is a one-time switch. Until it reads 1, CurSkin is forced to 6 and the switch
    // is written, so later starts keep whatever choice the user makes after that.
    if (ReadIniValue(QStringLiteral("IsUpdateSkin6"), QStringLiteral("Set"), updateIni) != QLatin1String("1")) {
        ExecSqlStatement(QStringLiteral("update tParamSet set [value]='6'  where [name]='CurSkin' and [memo]='SkinSet'"), false);
        WriteIniValue(QStringLiteral("IsUpdateSkin6"), QStringLiteral("Set"), QStringLiteral("1"), updateIni);
    }
    const QString choice = QueryString(skinQuery(), {QStringLiteral("CurSkin")});
    bool number = false;
    const int n = choice.toInt(&number);
    // Only the plain text of 1 to 7 selects a stored skin. For example, "03" converts to 3 but
    // fails the comparison with "3". It then falls through with the default file set above and the
    // skin not activated.
    if (number && n >= 1 && n <= 7 && choice == QString::number(n)) {
        // For CurSkin 3 this reads the Skin3 value and turns it into a file with SkinFileOf.
        skin.SkinFile = SkinFileOf(QueryString(skinQuery(), {QStringLiteral("Skin%1").arg(n)}));
        skin.Activate();
    } else if (choice == QLatin1String("0")) {
        skin.Deactivate();
    } else if (choice.isEmpty()) {
        skin.SkinFile = AppFile(QStringLiteral("redxy.skn"));
        skin.Activate();
    }
}

TfrmLogin::TfrmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Linqora-[登录]"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto *group = new QGroupBox(QStringLiteral("登录权限"), this);
    RadioButtonAdministrator = new QRadioButton(QStringLiteral("管理员"), group);
    RadioButtonAdministrator->setObjectName(QStringLiteral("RadioButtonAdministrator"));
    // The administrator role starts checked and the login button is the default. So pressing Enter
    // with an empty field tries the administrator password.
    RadioButtonAdministrator->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("操作员"), group);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(RadioButtonAdministrator);
    groupLayout->addWidget(RadioButton2);

    auto *passwordLabel = new QLabel(QStringLiteral("密码"), this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    auto *hint = new QLabel(QStringLiteral("提示：软件初始密码为空         直接点击登录进入"), this);

    Button1 = new QPushButton(QStringLiteral("登录"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("退出"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &TfrmLogin::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TfrmLogin::Button2Click);

    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(passwordLabel);
    passwordRow->addWidget(Edit1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(passwordRow);
    layout->addWidget(hint);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Runs last, after every widget exists.
    FormCreate();
}

void TfrmLogin::FormCreate()
{
    // The branding names are read from the section spelled "Tilte". A soft name is applied as the
    // application name only when a short name exists.
    const QString shortName = ReadOemSetting(QStringLiteral("ShortName"), QStringLiteral("Tilte"));
    if (!shortName.isEmpty()) {
        setWindowTitle(shortName + QStringLiteral("-[登录]"));
        const QString softName = ReadOemSetting(QStringLiteral("SoftName"), QStringLiteral("Tilte"));
        if (!softName.isEmpty())
            QCoreApplication::setApplicationName(softName);
    }
    InstallNewUpdater();
    LoginAccepted = false;
    // Taken before the skin is chosen, so that done() puts back the sheet from before this
    // window's skin.
    m_lookBefore = qApp->styleSheet();
    ChooseLoginSkin(SkinData1);
}

void TfrmLogin::Button1Click()
{
    const bool administrator = RadioButtonAdministrator->isChecked();
    // IsOperator is 0 for the administrator and 1 for the operator. It is set even when the
    // password then fails.
    IsOperator = administrator ? 0 : 1;
    const QString key = administrator ? QStringLiteral("Administrator") : QStringLiteral("DataOperation");
    bool readOk = false;
    // The role chooses the tParamSet row, Administrator or DataOperation, and CheckPassword
    // compares that row's value with the typed text.
    const QString stored = QueryString(QStringLiteral("select value from tParamSet where name=?"), {key}, &readOk);
    // A password that could not be read never lets anybody in.
    if (readOk && CheckPassword(stored, Edit1->text())) {
        LoginAccepted = true;
        accept();
        return;
    }
    // On failure the dialog stays open with the focus back in the password field.
    Edit1->setFocus();
    MsgBox::Show(QStringLiteral("密码不正确!"), QCoreApplication::applicationName(), MsgBox::Ok, MsgBox::Warning, this);
}

void TfrmLogin::Button2Click()
{
    reject();
}

void TfrmLogin::done(int result)
{
    // The skin is switched off before the sheet is restored, and both happen before QDialog::done
    // lets exec() return.
    SkinData1.Deactivate();
    qApp->setStyleSheet(m_lookBefore);
    QDialog::done(result);
}
