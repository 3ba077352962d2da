#pragma once
// Skins, and fields that show their text whole under the look in use: a skin
// file is a Qt style sheet applied to the whole application; it may draw
// arrows with the program's own pictures (":/icons/arrow-up.png",
// "arrow-down.png", and greyed "arrow-up-off.png", "arrow-down-off.png").
// Stands in for the skin component: a file name and an on/off state. A
// chosen skin file is stored relative to the program folder, so that a
// program folder moved or copied elsewhere keeps its skin; a full path
// stored by an older version into a folder that is gone is found again by
// its file name in this program folder. Main thread only.
#include <QString>

class QLineEdit;

class SkinData {
public:
    QString SkinFile;

    bool Active() const { return m_active; }
    // Applies SkinFile; a missing or unreadable file leaves the plain look
    // (false).
    bool Activate();
    void Deactivate();

private:
    bool m_active = false;
};

// How a chosen skin file is stored: its path relative to the program folder
// when it lies inside it ("purple.skn", "skins/blue.skn"), else its full path.
QString StoredSkinPath(const QString &file);

// The skin file a stored value names: a relative path in the program folder;
// a full path as it stands when that file exists, else (a folder moved or
// copied since) the file of its name in the program folder or its "skins"
// folder, when one of them has it. Backslashes count as separators.
QString SkinFileOf(const QString &stored);

// Makes a field at least as wide as its text needs under the look in use (its
// style's frame and padding, a skin's among them), up to most pixels, and
// shows the text from its start: a field filled from stored data shows the
// whole of a usual address, name or path, and the first letters of a longer one.
void ShowWholeText(QLineEdit *edit, int most = 360);
