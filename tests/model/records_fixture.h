#pragma once

#include <QByteArray>
#include <QLocale>

#include <string>

// Runs a scope in another time zone (TZ), restoring the old one afterwards.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* zone);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    QByteArray FOldZone;
};

// Switches the C library and Qt's default locale to German for one scope;
// Active() is false when the machine has no German locale.
class TGermanLocale {
public:
    TGermanLocale();
    ~TGermanLocale();
    TGermanLocale(const TGermanLocale&) = delete;
    TGermanLocale& operator=(const TGermanLocale&) = delete;

    bool Active() const { return FActive; }

private:
    std::string FOldAll;
    QLocale FOldDefault;
    bool FActive = false;
};
