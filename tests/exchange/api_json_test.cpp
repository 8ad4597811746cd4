// Reading the exchange's answers: whatever its shape, an answer is built in
// memory only when it takes at most a fixed multiple of its size.
#include <exchange/api_json.h>
#include <model/exception.h>

#include <gtest/gtest.h>

namespace {

// Feeds JsonParse generated texts to pin down which shapes it refuses and which it reads. Repeated
// builds the long ones by joining copies of an item with commas between a head and a tail, so "[",
// "{}", 3 and "]" give [{},{},{}]. Each case then runs through one loop that expects either a
// value or an EConvertError naming the limit.
QByteArray Repeated(const char* head, const char* item, int count, const char* tail)
{
    QByteArray text(head);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += item;
    }
    return text + tail;
}

TEST(ApiJson, AnAnswerOfCostlyShapeIsRefusedByItsLimit)
{
    struct TCase {
        const char* Name;
        QByteArray Text;
        // True means only that JsonParse returns without raising; the broken text "[{}," counts as
        // read too.
        bool Read;
        const char* Limit; // what the refusal names
    };
    const int many = 400000;
    const TCase cases[] = {
        {"empty objects", Repeated("[", "{}", many, "]"), false, "16 bytes a byte"},
        {"empty arrays", Repeated("[", "[]", many, "]"), false, "16 bytes a byte"},
        {"nested 600 deep", QByteArray(600, '[') + QByteArray(600, ']'), false, "512 levels"},
        {"nested 500 deep", QByteArray(500, '[') + QByteArray(500, ']'), true, ""},
        {"small numbers", Repeated("[", "1", many, "]"), true, ""},
        {"prices", Repeated("[", "{\"price\":1.01,\"size\":25.5}", many / 10, "]"), true, ""},
        {"long texts", Repeated("[", "\"a text longer than the short buffer\"", many / 10, "]"), true, ""},
        {"no JSON", QByteArray("[{},"), true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Read) {
            const nlohmann::json parsed = JsonParse(c.Text);
            // Malformed text comes back as a discarded value instead of an exception, and only
            // that case may do so.
            EXPECT_EQ(parsed.is_discarded(), QByteArray(c.Name) == "no JSON");
            continue;
        }
        try {
            JsonParse(c.Text);
            // Reached only when nothing was raised; it doesn't end the test, so the remaining
            // shapes still run.
            ADD_FAILURE() << "read";
        } catch (const EConvertError& error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(c.Limit))) << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QLatin1String("was not read"))) << error.Message().toStdString();
        }
    }
}

} // namespace
