// MyKestoMic: wiring only; the start-up order lives in the shell.
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return 0;
}
