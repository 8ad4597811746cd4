/*
 * Checks copying, cloning and comparing components by way of their stream form, so only what a
 * stream carries is copied or compared. The tests fill sample objects from the shared fixture, run
 * one operation and compare descriptions or single fields. The last two tests cover the refusing
 * base Assign and the lookup of class names in an ancestry.
 */
#include "stream_objects_fixture.h"

#include <model/component_copy.h>
#include <model/stream_class_registry.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class ComponentCopy : public ::testing::Test {
protected:
    // Runs once before the first test. Clones and copied children are created from their class
    // names, which works only for registered classes.
    static void SetUpTestSuite() { RegisterSampleStreamClasses(); }
};

// A class the object streams cannot create.
class TUnregisteredSample : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Level MEMBER FLevel)
public:
    int FLevel = 0;
};

TEST_F(ComponentCopy, CopyKeepsTheDestinationsNameAndWhatTheStreamDoesNotCarry)
{
    TSampleObject source;
    source.setObjectName(QStringLiteral("Source"));
    FillSampleObject(source);
    // Neither this value nor the secret is stored in a stream, so both sides get different values
    // to show that a copy leaves the destination's alone.
    source.FOldValue = 5;
    source.FSecret = QStringLiteral("not stored");

    TSampleObject destination;
    destination.setObjectName(QStringLiteral("Destination"));
    destination.FOldValue = 7;
    destination.FSecret = QStringLiteral("kept");

    CopyComponent(destination, source);

    EXPECT_EQ(destination.objectName(), QStringLiteral("Destination"));
    EXPECT_EQ(source.objectName(), QStringLiteral("Source"));
    // The descriptions agree although the names and the two unstored values differ, so those are
    // not part of a description and are checked separately.
    EXPECT_EQ(DescribeSampleObject(destination), DescribeSampleObject(source));
    EXPECT_EQ(destination.FOldValue, 7);
    EXPECT_EQ(destination.FSecret, QStringLiteral("kept"));
    // The children are new objects of the destination.
    ASSERT_EQ(destination.ChildCount(), 2);
    EXPECT_NE(destination.Child(0), source.Child(0));
    EXPECT_EQ(destination.Child(1)->objectName(), QStringLiteral("Second"));
    EXPECT_EQ(destination.Child(1)->Level(), 2);
}

TEST_F(ComponentCopy, CloneIsANewObjectOfTheSourcesClass)
{
    TSampleObject source;
    source.setObjectName(QStringLiteral("Source"));
    FillSampleObject(source);

    const std::unique_ptr<TSampleObject> clone = CloneComponentAs(source);
    ASSERT_TRUE(clone);
    EXPECT_EQ(DescribeSampleObject(*clone), DescribeSampleObject(source));
    // Written under the new object's (empty) name.
    EXPECT_TRUE(clone->objectName().isEmpty());
    // Equality includes the object name: the clone has none yet, and it matches once the name is
    // set.
    EXPECT_TRUE(ComponentsEqual(*clone, source) == false);
    clone->setObjectName(QStringLiteral("Source"));
    EXPECT_TRUE(ComponentsEqual(*clone, source));
}

TEST_F(ComponentCopy, CloneOfAClassTheStreamsCannotCreateFails)
{
    TUnregisteredSample source;
    try {
        CloneComponent(source);
        FAIL() << "cloned an unregistered class";
    } catch (const EReadError& e) {
        // Reason is the bare text of the error; Message can also carry the position in the stream.
        EXPECT_EQ(e.Reason(), QStringLiteral("Class TUnregisteredSample not found"));
    }
}

TEST_F(ComponentCopy, EqualityIgnoresWhatIsNotStoredAndSeesEveryBitOfAFloat)
{
    TSampleObject a;
    TSampleObject b;
    FillSampleObject(a);
    FillSampleObject(b);
    EXPECT_TRUE(ComponentsEqual(a, b));

    b.FOldValue = 99; // STORED false
    b.FSecret = QStringLiteral("hidden"); // stored test false
    EXPECT_TRUE(ComponentsEqual(a, b));

    // Moves 1.01 to the next double, a change of about 2E-16 that 16 digits of text would hide.
    // The comparison therefore has to see the full binary value.
    b.FPrice = std::nextafter(a.FPrice, 2.0);
    EXPECT_FALSE(ComponentsEqual(a, b));
    b.FPrice = a.FPrice;

    // The stream includes the children, so a changed level in one of them makes the parents
    // unequal.
    b.Child(1)->SetLevel(3);
    EXPECT_FALSE(ComponentsEqual(a, b));
}

TEST_F(ComponentCopy, TheBaseAssignRefusesWithBothClassNames)
{
    TSampleObject object;
    TSampleChild child;
    try {
        // The message names the source class first and the target class second.
        object.Assign(child);
        FAIL() << "assigned a child to an object";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot assign a TSampleChild to a TSampleObject"));
    }
}

TEST_F(ComponentCopy, ClassesAreRecognisedByTheNamesInTheirAncestry)
{
    const QMetaObject* meta = &TSampleChild::staticMetaObject;
    EXPECT_TRUE(StreamClassInherits(meta, QLatin1StringView("TSampleChild")));
    EXPECT_TRUE(StreamClassInherits(meta, QLatin1StringView("TComponent")));
    EXPECT_TRUE(StreamClassInherits(meta, QLatin1StringView("QObject")));
    EXPECT_FALSE(StreamClassInherits(meta, QLatin1StringView("TSampleObject")));
    // A common prefix is not enough: whole names are compared along the chain of base classes,
    // starting with the class itself.
    EXPECT_FALSE(StreamClassInherits(meta, QLatin1StringView("TSample")));
    EXPECT_FALSE(StreamClassInherits(nullptr, QLatin1StringView("QObject")));
}

} // namespace

#include "component_copy_test.moc"
