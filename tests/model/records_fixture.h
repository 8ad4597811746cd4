#pragma once

#include <QLocale>

#include <string>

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
