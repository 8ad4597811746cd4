#pragma once

#include <model/exception.h>

#include <QString>

#include <functional>

// The message of the exception `call` raises; "" when it raises none.
inline QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Exception& error) {
        return error.Message();
    }
    return {};
}
