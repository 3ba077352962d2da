#pragma once
// The sender windows as a user sees them when they open modally: every SMS,
// MMS, e-mail, voice or fax sender run through ExecModal is answered (by
// ModalStandIn, as the program shows it), noted and closed without sending.
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

struct SenderSeen {
    QString window;     // its class; "TSendMail voice" for the voice sender
    QWidget *owner = nullptr;
    bool visible = false;
    QString countText;  // the caption above the list: "... 共n条记录"
    QStringList rows;   // the list's rows as "number|name"
    int draftSmsId = -1;   // the stored record the message replaces (-1: a new one)
    int draftPhoneId = -1; // the recipient row sent again (-1: none)
    bool survey = false;   // SMS: a survey message
    // SMS: the content as it would be sent; fax: the document; e-mail,
    // voice and MMS: the subject.
    QString text;
    // E-mail and voice: the body; MMS: the first frame's text.
    QString body;
    bool unsignedChosen = false; // SMS: the unsigned box is the chosen one
};

// From now on (until ModalStandIn::clear()) answers every sender window by
// noting what it shows in *seen and closing it.
void WatchSenders(QList<SenderSeen> *seen);
