#include <tests/support/test_main.h>

// Core tests run under a plain QCoreApplication.
int main(int argc, char* argv[])
{
    return RunTestProgram<QCoreApplication>(argc, argv);
}
