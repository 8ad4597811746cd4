/*
 * Captures thrown objects as std::exception_ptr, has them recreated and checks what comes back: a
 * new object of the same class with message and extra fields intact, or the base class for a
 * foreign exception.
 */
#include <model/exception.h>

#include <gtest/gtest.h>

namespace {

class ECodedTestError : public ExceptionOf<ECodedTestError> {
public:
    ECodedTestError(const QString& message, int code)
        : ExceptionOf(message)
        , Code(code)
    {
    }
    int Code;
};

} // namespace

TEST(Exception, RecreateKeepsClassAndData)
{
    const auto original = std::make_exception_ptr(ECodedTestError(QStringLiteral("boom"), 42));
    const auto copy = RecreateException(original);
    // The copy must be a new object; handing back the original would pass the checks below.
    ASSERT_NE(copy, original);
    try {
        std::rethrow_exception(copy);
    } catch (const ECodedTestError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("boom"));
        EXPECT_EQ(e.Code, 42);
        EXPECT_STREQ(e.what(), "boom");
        EXPECT_TRUE(e.ClassName().contains(QStringLiteral("ECodedTestError")));
    } catch (...) {
        FAIL() << "wrong class";
    }
}

TEST(Exception, ForeignExceptionsBecomeOurBase)
{
    const auto copy = RecreateException(std::make_exception_ptr(std::runtime_error("plain")));
    EXPECT_THROW(std::rethrow_exception(copy), Exception);
    EXPECT_EQ(ExceptionMessage(copy), QStringLiteral("plain"));
    // A thrown int has no text, so a fixed message is expected.
    EXPECT_EQ(ExceptionMessage(RecreateException(std::make_exception_ptr(5))),
              QStringLiteral("Unknown exception"));
    EXPECT_EQ(RecreateException(nullptr), nullptr);
}
