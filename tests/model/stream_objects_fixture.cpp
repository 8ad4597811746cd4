/*
 * Implements objects for the stream code to write and rebuild, covering properties that are stored
 * only under a condition, a property defined in code, and child components. The stream hooks all
 * work on the objects' own fields: IsPropertyStored decides by property name, DefineProperties
 * adds what has no published property, and StreamChildren and AdoptStreamChild hand children out
 * and take them in. FillSampleObject sets up a source object, and DescribeSampleObject turns an
 * object into text so that two can be compared.
 */
#include "stream_objects_fixture.h"

#include <model/component_stream.h>
#include <model/stream_class_registry.h>

// Defined here and not in the class because the item holds a unique_ptr to TSampleItems, which is
// still incomplete at that point of the header.
TSampleItem::TSampleItem() = default;
TSampleItem::~TSampleItem() = default;

TSampleItems* TSampleItem::Nested()
{
    // Later calls return the same list, which the item owns.
    if (!FNested)
        FNested = std::make_unique<TSampleItems>();
    return FNested.get();
}

bool TSampleItem::IsPropertyStored(const TPropertyInfo& property) const
{
    // Looks at FNested directly, since calling Nested() would create the list. A list that was
    // asked for but is still empty is not stored either.
    if (property.Name == u"Nested")
        return FNested && FNested->Count() > 0;
    return true;
}

bool TSampleWindow::IsPropertyStored(const TPropertyInfo& property) const
{
    // For the other kinds FMinutes is left out even when it is not 0.
    if (property.Name == u"Minutes")
        return FKind == wkDaily;
    return true;
}

TSampleChild::TSampleChild(QObject* owner)
    : TComponent(owner)
{
}

TSampleObject::TSampleObject(QObject* owner)
    : TComponent(owner)
{
}

TSampleObject::~TSampleObject() = default;

bool TSampleObject::IsPropertyStored(const TPropertyInfo& property) const
{
    // The flag is no property itself, so it is not among the published values and a reader's
    // object keeps its own setting.
    if (property.Name == u"Secret")
        return FStoreSecret;
    return true;
}

// LinkedIdx has no Q_PROPERTY and exists only through these callbacks. Index 0 is written, -1 is
// not. The handler for Caption sets 99, so an unwanted call to it would show up in LinkedIdx.
void TSampleObject::DefineProperties(TFiler& filer)
{
    filer.DefineProperty(
        QStringLiteral("LinkedIdx"),
        [this](const TStreamValue& value) { FLinkedIdx = static_cast<int>(value.AsInteger()); },
        [this] { return TStreamValue::Integer(FLinkedIdx); }, FLinkedIdx >= 0);
    // Shadowed by the published Caption: never read.
    filer.DefineProperty(
        QStringLiteral("Caption"), [this](const TStreamValue&) { FLinkedIdx = 99; }, {}, false);
}

// Hands out plain pointers; FChildren keeps the ownership.
QList<TStreamable*> TSampleObject::StreamChildren() const
{
    return StreamChildList(FChildren);
}

TStreamable* TSampleObject::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    return AdoptStreamChildOf(FChildren, std::move(child));
}

TSampleChild* TSampleObject::AddChild(const QString& name, int level)
{
    // The child gets no QObject owner, so the vector alone deletes it. The returned pointer stays
    // valid when the vector grows, because only the unique_ptrs move.
    auto child = std::make_unique<TSampleChild>();
    child->setObjectName(name);
    child->SetLevel(level);
    FChildren.push_back(std::move(child));
    return FChildren.back().get();
}

void RegisterSampleStreamClasses()
{
    RegisterStreamClass<TSampleObject>(QStringLiteral("TSampleObject"));
    RegisterStreamClass<TSampleChild>(QStringLiteral("TSampleChild"));
}

// Meant for a fresh object: children are appended, so a second call would leave four.
void FillSampleObject(TSampleObject& object)
{
    object.FCaption = QStringLiteral("It's");
    object.FNotes = QStringLiteral("line one\r\nlin\u00e9 two \U0001F600 ") + QString(50, QLatin1Char('x'));
    object.FEnabled = false;
    object.FCount = -42;
    // Needs more than 32 bits, and the next value is above the signed limit of 2147483647, so
    // narrowing either to int would change it.
    object.FBigCount = 1234567890123LL;
    object.FFlags32 = 4000000000U;
    object.FSmall = -7;
    object.FKind = TSampleObject::skDaily; // the default: left out
    object.FOtherKind = TSampleObject::skEventStart;
    object.FOptions = TSampleObject::soBack | TSampleObject::soKeep;
    object.FPrice = 1.01;
    // Beyond the range of a 64-bit integer, so this whole number can only pass as floating point.
    object.FHuge = 1.5e20;
    object.FRatio = 1.5F;
    object.FLines = {QStringLiteral("first"), QStringLiteral("it's second")};
    object.FNumbers = {3, -1, 2000000000};
    object.FBlob = QByteArray::fromHex("00FF10");
    object.FLinkedIdx = 2;
    object.Window()->FKind = TSampleWindow::wkDaily;
    object.Window()->FDailyAt = 0.75;
    // Stored only because the kind above is wkDaily.
    object.Window()->FMinutes = 30;
    const char* captions[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        TSampleItem* item = object.Items()->Add();
        item->FCaption = QString::fromLatin1(captions[i]);
        item->FValue = i + 1;
        item->FAmount = 2.5 * (i + 1);
    }
    object.AddChild(QStringLiteral("First"), 1);
    object.AddChild(QStringLiteral("Second"), 2);
}

QString DescribeSampleObject(const TSampleObject& object)
{
    QString text;
    auto add = [&text](const QString& name, const QString& value) {
        text += name + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    add(QStringLiteral("Caption"), object.FCaption);
    add(QStringLiteral("Notes"), object.FNotes);
    add(QStringLiteral("Enabled"), QString::number(object.FEnabled));
    add(QStringLiteral("Count"), QString::number(object.FCount));
    add(QStringLiteral("BigCount"), QString::number(object.FBigCount));
    add(QStringLiteral("Flags32"), QString::number(object.FFlags32));
    add(QStringLiteral("Small"), QString::number(object.FSmall));
    add(QStringLiteral("Kind"), QString::number(object.FKind));
    add(QStringLiteral("OtherKind"), QString::number(object.FOtherKind));
    add(QStringLiteral("Options"), QString::number(object.FOptions.toInt()));
    add(QStringLiteral("Price"), QString::number(object.FPrice, 'g', 16));
    add(QStringLiteral("Huge"), QString::number(object.FHuge, 'g', 16));
    // Nine significant digits are enough to tell any two floats apart.
    add(QStringLiteral("Ratio"), QString::number(object.FRatio, 'g', 9));
    add(QStringLiteral("Lines"), object.FLines.join(QLatin1Char('|')));
    QStringList numbers;
    for (const int n : object.FNumbers)
        numbers.append(QString::number(n));
    add(QStringLiteral("Numbers"), numbers.join(QLatin1Char(',')));
    add(QStringLiteral("Blob"), QString::fromLatin1(object.FBlob.toHex()));
    add(QStringLiteral("LinkedIdx"), QString::number(object.FLinkedIdx));
    add(QStringLiteral("Window"),
        QStringLiteral("%1/%2/%3")
            .arg(object.FWindow.FKind)
            .arg(object.FWindow.FDailyAt, 0, 'g', 16)
            .arg(object.FWindow.FMinutes));
    for (const auto& item : object.FItems)
        add(QStringLiteral("Item"),
            QStringLiteral("%1/%2/%3").arg(item->FCaption).arg(item->FValue).arg(item->FAmount, 0, 'g', 16));
    // Only the count is given, so an item that strays into the empty collection shows.
    add(QStringLiteral("NoItems"), QString::number(object.FNoItems.Count()));
    for (const auto& child : object.FChildren)
        add(QStringLiteral("Child"), child->objectName() + QLatin1Char('/') + QString::number(child->Level()));
    return text;
}
