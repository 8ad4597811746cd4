/*
 * Prepares the process, creates the application object and returns RunProgram's result as the exit
 * code.
 */
#include <app/main/application.h>
#include <app/main/program.h>
#include <model/allocator_arenas.h>
#include <model/settings_store.h>

#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    BoundAllocatorArenas();
    try {
        UseProgramSettingsFormat();
        TSkelvorApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrala Software"));
        QCoreApplication::setApplicationName(QStringLiteral("Skelvor"));
        return RunProgram();
    } catch (const std::exception& e) {
        // Unwinding has already destroyed app by now, so the error goes to stderr.
        std::fprintf(stderr, "skelvor: %s\n", e.what());
        return 1;
    }
}
