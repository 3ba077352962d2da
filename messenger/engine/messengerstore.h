#pragma once
// The messenger's settings store, standing in for its registry key
// \Software\holvane.Net\im: one ini file of the user's (readable by the user
// only) whose sections are the key paths below the base key ("Login",
// "FormStore", "<user>\Init", "<user>\Group\本部门"). Key and value names
// match without regard to case, as in the registry.
#include <QString>
#include <QStringList>

class MessengerStore {
public:
    // key: a path below the base key, with "\" between the levels; a leading
    // "\" is allowed ("\Login").
    explicit MessengerStore(const QString &key);

    QString read(const QString &name) const;
    void write(const QString &name, const QString &value);
    // The value; a blank one first gets def written (the first start's defaults).
    QString readDefault(const QString &name, const QString &def);
    // A key exists when it or one of its sub-keys holds a value, or when it
    // was created.
    bool exists() const;
    // Opens the key with creation: it exists afterwards, values or not.
    void create();
    QStringList subKeys() const;
    QStringList valueNames() const;

    // The store's file; tests point it elsewhere.
    static QString path();
    static void setPath(const QString &path);

private:
    QString m_key;
};
