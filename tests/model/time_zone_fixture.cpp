/*
 * Switches TZ for the whole process, with tzset making the C library reread it.
 */
#include "time_zone_fixture.h"

#include <QtGlobal>

#include <ctime>

TScopedTimeZone::TScopedTimeZone(const char* zone)
    : FOldZone(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

TScopedTimeZone::~TScopedTimeZone()
{
    // Null means TZ was not set at all, which differs from empty.
    if (FOldZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", FOldZone);
    tzset();
}
