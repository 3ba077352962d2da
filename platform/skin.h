#pragma once
// Skins: a skin file is a Qt style sheet applied to the whole application.
// Stands in for the skin component: a file name and an on/off state.
#include <QString>

class SkinData {
public:
    QString SkinFile;

    bool Active() const { return m_active; }
    // Applies SkinFile; a missing or unreadable file leaves the plain look.
    void Activate();
    void Deactivate();

private:
    bool m_active = false;
};
