// The prize-draw program: the draw window over the draw engine. It takes no
// arguments; it reads its files from the program folder and the account and
// skin from the suite's database there.
#include "drawwindow.h"
#include "programstart.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PrepareSuiteProgram(SuiteProgram::Draw);
    QApplication::setApplicationName(QStringLiteral("Qora抽奖"));
    Tarardmainform window;
    window.show();
    return app.exec();
}
