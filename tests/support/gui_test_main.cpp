#include <tests/support/test_main.h>

#include <QApplication>

// Widget tests run under a QApplication; without a display of their own (and
// when ctest's discovery runs the program) they use the offscreen platform.
int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return RunTestProgram<QApplication>(argc, argv);
}
