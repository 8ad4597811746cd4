#pragma once

#include <gtest/gtest.h>

#include <QString>

// Asserts that `statement` throws exactly `type` (not one of its subclasses)
// with `message`, a UTF-8 literal.
#define EXPECT_RAISES(statement, type, message)                                                     \
    do {                                                                                            \
        try {                                                                                       \
            statement;                                                                              \
            ADD_FAILURE() << "no exception from " #statement;                                       \
        } catch (const type& error) {                                                               \
            EXPECT_EQ(error.ClassName(), type(QString()).ClassName());                              \
            EXPECT_EQ(error.Message(), QString::fromUtf8(message));                                 \
        }                                                                                           \
    } while (false)
