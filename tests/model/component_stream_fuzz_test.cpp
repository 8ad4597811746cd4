/*
 * Builds valid streams of the sample object in text and binary form, damages them with random
 * edits and reads them back through Load, which sorts each result into one of two outcomes. Other
 * tests aim at extreme numbers, pure noise, deep nesting and a very long string. The generators
 * have fixed seeds and a standardised algorithm, so each run sees the same inputs. The fixture
 * registers the container and sample classes once, before anything is read.
 */
#include "stream_objects_fixture.h"

#include <model/component_stream.h>
#include <model/object_file.h>

#include <gtest/gtest.h>

#include <random>

// Object files come from outside: whatever their bytes, reading gives an
// object or an EReadError, never a crash, a hang or a read past the input.

namespace {

enum class TOutcome { Loaded, ReadError };

// Reads into a fresh object, so no state carries over between inputs. The container is declared
// after the object it points to and is destroyed before it. Only EReadError is caught: any other
// exception reaches the test and fails it.
TOutcome Load(const QByteArray& data, bool textForm)
{
    TSampleObject object;
    TObjectFile container;
    container.SetData(&object);
    try {
        if (textForm)
            ReadObjectText(data, container);
        else
            ReadObjectBinary(data, container);
        return TOutcome::Loaded;
    } catch (const EReadError&) {
        return TOutcome::ReadError;
    }
}

QByteArray SampleStream(bool textForm)
{
    TSampleObject object;
    FillSampleObject(object);
    // Gives the second item a nested collection, so mutations can also hit items inside items.
    object.Items()->Items(1)->Nested()->Add()->FCaption = QStringLiteral("inner");
    TObjectFile container;
    container.setObjectName(QStringLiteral("Data"));
    container.SetData(&object);
    return textForm ? ObjectToText(container) : ObjectToBinary(container);
}

// A bit flip, a cut or a repeated span (each a few times over).
QByteArray Mutate(QByteArray data, std::mt19937& random)
{
    // Returns an index from 0 to size - 1. A size of 0 counts as 1 and gives 0, which avoids a
    // division by zero. The plain remainder gives the same index with every standard library,
    // which the distribution classes do not promise.
    auto pick = [&random](qsizetype size) {
        return static_cast<qsizetype>(random() % static_cast<quint32>(qMax<qsizetype>(size, 1)));
    };
    const int rounds = 1 + static_cast<int>(random() % 4);
    // A cut can leave nothing behind, and the steps below need at least one byte to index.
    for (int round = 0; round < rounds && !data.isEmpty(); ++round) {
        switch (random() % 3) {
        case 0: {
            const qsizetype at = pick(data.size());
            data[at] = static_cast<char>(data[at] ^ (1 << (random() % 8)));
            break;
        }
        case 1:
            // The new length is at most size - 1, so a cut removes at least one byte.
            data.truncate(pick(data.size()));
            break;
        default: {
            const qsizetype from = pick(data.size());
            // From lies inside the data, so at least one byte is left and the span runs from 1 to
            // 64 bytes without passing the end.
            const qsizetype length = 1 + pick(qMin<qsizetype>(64, data.size() - from));
            const QByteArray span = data.mid(from, length);
            const int copies = 1 + static_cast<int>(random() % 8);
            // The position may equal the size, which appends the copies.
            const qsizetype at = pick(data.size() + 1);
            for (int i = 0; i < copies; ++i)
                data.insert(at, span);
        }
        }
    }
    return data;
}

class ComponentStreamFuzz : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterObjectFileClasses();
        RegisterSampleStreamClasses();
    }
};

} // namespace

TEST_F(ComponentStreamFuzz, MutatedStreamsLoadOrRaiseReadError)
{
    for (const bool textForm : {true, false}) {
        const QByteArray sample = SampleStream(textForm);
        // The undamaged stream has to load first; otherwise the errors counted below would say
        // nothing about the mutations.
        ASSERT_EQ(Load(sample, textForm), TOutcome::Loaded);
        std::mt19937 random(textForm ? 20240601U : 20240602U);
        int errors = 0;
        for (int i = 0; i < 3000; ++i) {
            const QByteArray mutated = Mutate(sample, random);
            // A copy of exactly its size, so that a read past it is caught.
            const QByteArray exact(mutated.constData(), mutated.size());
            if (Load(exact, textForm) == TOutcome::ReadError)
                ++errors;
        }
        // Most mutations break the stream; some land in a value and load.
        EXPECT_GT(errors, 1500) << textForm;
        EXPECT_LT(errors, 3000) << textForm;
    }
}

// Numbers at and past the ends of their types, hexadecimal and decimal, long
// digit runs among them, mutated: a value or an EReadError, never undefined
// arithmetic (the sanitizer build checks).
TEST_F(ComponentStreamFuzz, ExtremeNumbersLoadOrRaiseReadError)
{
    const QByteArray sample = "object Data: TObjectFile\r\n"
                              "  Data.BigCount = -$8000000000000000\r\n"
                              "  Data.Count = -$FFFFFFFFFFFFFFFF\r\n"
                              "  Data.BigCount = 99999999999999999999999999\r\n"
                              "  Data.Price = -1.7976931348623157E308\r\n"
                              "  Data.Caption = #$7FFFFFFFFFFFFFFF\r\n"
                              "end\r\n";
    // The sample is already in error, at the latest at the long run of nines, which exceeds any
    // 64-bit integer.
    EXPECT_EQ(Load(sample, true), TOutcome::ReadError);
    std::mt19937 random(20261215U);
    for (int i = 0; i < 2000; ++i) {
        const QByteArray mutated = Mutate(sample, random);
        const QByteArray exact(mutated.constData(), mutated.size());
        // The outcome is ignored because a mutation may cut the bad numbers out or leave them in.
        // What counts is that no other exception or fault occurs.
        Load(exact, true);
    }
}

TEST_F(ComponentStreamFuzz, RandomBytesRaiseReadError)
{
    std::mt19937 random(7);
    for (int i = 0; i < 1000; ++i) {
        QByteArray data(static_cast<qsizetype>(random() % 512), Qt::Uninitialized);
        for (char& c : data)
            c = static_cast<char>(random());
        // Half of the inputs get a valid header, so the noise reaches the property parser; the
        // others already fail at the header.
        if (i % 2 == 0)
            data.prepend("object Data: TObjectFile\r\n  Data.");
        EXPECT_EQ(Load(data, true), TOutcome::ReadError);
        EXPECT_EQ(Load(data, false), TOutcome::ReadError);
    }
}

TEST_F(ComponentStreamFuzz, DeepNestingStopsAtTheLimit)
{
    // The three texts nest collections, value lists and child objects this deep. A reader that
    // recursed without a limit could exhaust the stack.
    const int depth = 10000;
    QByteArray collections = "object Data: TObjectFile\r\n  Data.Items = <\r\n";
    for (int i = 0; i < depth; ++i)
        collections += "item Nested = <\r\n";
    QByteArray lists = "object Data: TObjectFile\r\n  Data.Numbers = ";
    lists += QByteArray(depth, '(');
    QByteArray children = "object Data: TObjectFile\r\n";
    for (int i = 0; i < depth; ++i)
        children += "object TSampleChild\r\n";
    for (const QByteArray& text : {collections, lists, children}) {
        TSampleObject object;
        TObjectFile container;
        container.SetData(&object);
        EXPECT_THROW(ReadObjectText(text, container), EReadError);
    }
    // None of the three texts is closed, so an EReadError would come at the end of the input even
    // without a limit. This second read checks that the reason is the nesting.
    try {
        TSampleObject object;
        TObjectFile container;
        container.SetData(&object);
        ReadObjectText(collections, container);
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Reason(), QString::fromUtf16(SReadNestingTooDeep));
    }

    // Up to the limit it reads.
    QByteArray nested = "object TSampleObject\r\n  Items = <\r\n";
    // Three levels are left free for what surrounds the repeated items. The second loop closes as
    // many items as this one opens, and the single '>' between them closes the innermost
    // collection.
    for (int i = 0; i < MaxStreamNesting - 3; ++i)
        nested += "item Nested = <\r\n";
    nested += ">";
    for (int i = 0; i < MaxStreamNesting - 3; ++i)
        nested += " end>";
    nested += "\r\nend\r\n";
    TSampleObject object;
    EXPECT_NO_THROW(ReadObjectText(nested, object));
}

TEST_F(ComponentStreamFuzz, TenMegabyteStringLoads)
{
    // The caption is one quoted literal of 10,485,760 characters without a line break, so neither
    // a line nor a token may have a smaller fixed limit.
    const qsizetype size = 10 * 1024 * 1024;
    QByteArray text = "object TSampleObject\r\n  Caption = '";
    text += QByteArray(size, 'a');
    text += "'\r\nend\r\n";
    TSampleObject object;
    ReadObjectText(text, object);
    EXPECT_EQ(object.FCaption.size(), size);
    const QByteArray binary = ObjectToBinary(object);
    TSampleObject copy;
    ReadObjectBinary(binary, copy);
    EXPECT_EQ(copy.FCaption, object.FCaption);
    // A length that claims more than the input holds.
    EXPECT_THROW(ReadObjectBinary(binary.left(binary.size() / 2), copy), EReadError);
}
