/*
 * Switches the C library and Qt to German when such a locale is installed and puts both back on
 * destruction.
 */
#include "records_fixture.h"

#include <clocale>

// The text setlocale returns may be overwritten by the next call, so FOldAll copies it before the
// switch.
TGermanLocale::TGermanLocale()
    : FOldAll(std::setlocale(LC_ALL, nullptr))
{
    // Systems spell the same locale differently; setlocale returns null and changes nothing for a
    // name it does not know.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name)) {
            FActive = true;
            break;
        }
    }
    if (FActive)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

TGermanLocale::~TGermanLocale()
{
    std::setlocale(LC_ALL, FOldAll.c_str());
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(FOldDefault);
}
