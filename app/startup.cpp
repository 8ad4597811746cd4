#include <app/startup.h>

#include <QLocale>

#include <clocale>

void ApplyStartupRules()
{
    // Qt sets the C library's locale from the environment when the application
    // object is created; the program's texts need the C numeric rules.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(QLocale::c());
}
