#pragma once
// The login window and the start-up duties that run before the main window
// exists: installing a newer updater left by the updater, and the skin choice.
#include "skin.h"

#include <QDateTime>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(QWidget *parent = nullptr);

    bool LoginAccepted = false;
    SkinData SkinData1;

    QRadioButton *RadioButtonAdministrator = nullptr;
    QRadioButton *RadioButton2 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;

    void FormCreate();
    void Button1Click();
    void Button2Click();

    // Closing the window in any way switches its skin off: the look it
    // found (the main window's skin, when it asks for a login) comes back.
    void done(int result) override;

private:
    QString m_lookBefore; // the application's style sheet when it opened
};

// The file-time text of a file: its last-write time in local time as
// "yyyy/mm/dd,hh:mm:ss"; '' when the file does not exist.
QString FileTimeText(const QString &path);

// Installs AppDir + "Update.ex_" as the updater when its file time differs
// from the one recorded in "UpdateDate.txt", keeping the old one as
// "Update.bak". Returns true when the updater was replaced.
bool InstallNewUpdater();

// The skin the stored choice selects: CurSkin "1".."7" the file of Skin1..Skin7,
// "0" none, empty "redxy.skn"; any other value leaves the skin off.
void ChooseLoginSkin(SkinData &skin);
