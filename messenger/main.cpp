// The company messenger `client`: one copy per brand; a second start brings
// the first window forward. The main program starts it with the account
// serial and the password (in the environment).
#include "messengerstartup.h"
#include "programstart.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    PrepareSuiteProgram(SuiteProgram::Messenger);
    return RunMessenger(app);
}
