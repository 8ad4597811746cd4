/*
 * Times the saving and loading of a list component through a QBuffer, and a round trip of a
 * component with children through a QByteArray. The classes here exist to be streamed: their
 * Q_PROPERTY lines publish plain fields, and the fill helpers give those fields values before
 * timing starts. Both reading benchmarks load into a new object on every pass and check the number
 * of items or children, so an incomplete load is reported as an error. The moc include at the end
 * is needed because the Q_OBJECT classes are defined in a .cpp file.
 */
#include <model/component_stream.h>
#include <model/object_file.h>
#include <model/stream_class_registry.h>

#include <benchmark/benchmark.h>

#include <QBuffer>

#include <memory>
#include <vector>

// Object streams: a saved list of 1,000 items as text, and the binary copy
// that every rule execution makes of its rule.

class TBenchItem : public TCollectionItem, public TStreamable {
    // The item is not a QObject; the gadget macro gives it the meta-object through which its
    // properties can be listed, read and written.
    Q_GADGET
    STREAMABLE_GADGET
public:
    enum TBenchSide { bsBack, bsLay };
    // Registers the enumeration with the meta-object, so values of Side can be converted to names
    // and back.
    Q_ENUM(TBenchSide)

private:
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(int Id MEMBER FId)
    Q_PROPERTY(qint64 MarketId MEMBER FMarketId)
    Q_PROPERTY(double Price MEMBER FPrice)
    Q_PROPERTY(double Size MEMBER FSize)
    Q_PROPERTY(bool Enabled MEMBER FEnabled)
    Q_PROPERTY(TBenchSide Side MEMBER FSide)
    Q_PROPERTY(QString Notes MEMBER FNotes)

public:
    // The MEMBER clauses above refer to these fields by name, so renaming one means changing its
    // property line too.
    QString FName;
    int FId = 0;
    qint64 FMarketId = 0;
    double FPrice = 0;
    double FSize = 0;
    bool FEnabled = false;
    TBenchSide FSide = bsBack;
    QString FNotes;
};

class TBenchItems : public TStreamedCollection<TBenchItem> { };

class TBenchList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TStreamCollection* Items READ Items)
public:
    // The list keeps ownership. The Items property has no WRITE part, so loading has to fill this
    // existing collection rather than replace it.
    TBenchItems* Items() { return &FItems; }

private:
    TBenchItems FItems;
};

// A child of TBenchRule. BM_BinaryCopyRule registers it by name so that reading can create new
// instances.
class TBenchChild : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Kind MEMBER FKind)
    Q_PROPERTY(double Value MEMBER FValue)
    Q_PROPERTY(QString Text MEMBER FText)
    Q_PROPERTY(bool Active MEMBER FActive)
public:
    int FKind = 0;
    double FValue = 0;
    QString FText;
    bool FActive = false;
};

// A rule-sized object: 30 properties (Tag among them) and five children.
class TBenchRule : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString Name1 MEMBER FName1)
    Q_PROPERTY(QString Name2 MEMBER FName2)
    Q_PROPERTY(QString Name3 MEMBER FName3)
    Q_PROPERTY(QString Name4 MEMBER FName4)
    Q_PROPERTY(QString Name5 MEMBER FName5)
    Q_PROPERTY(int Int1 MEMBER FInt1)
    Q_PROPERTY(int Int2 MEMBER FInt2)
    Q_PROPERTY(int Int3 MEMBER FInt3)
    Q_PROPERTY(int Int4 MEMBER FInt4)
    Q_PROPERTY(int Int5 MEMBER FInt5)
    Q_PROPERTY(int Int6 MEMBER FInt6)
    Q_PROPERTY(int Int7 MEMBER FInt7)
    Q_PROPERTY(int Int8 MEMBER FInt8)
    Q_PROPERTY(double Float1 MEMBER FFloat1)
    Q_PROPERTY(double Float2 MEMBER FFloat2)
    Q_PROPERTY(double Float3 MEMBER FFloat3)
    Q_PROPERTY(double Float4 MEMBER FFloat4)
    Q_PROPERTY(double Float5 MEMBER FFloat5)
    Q_PROPERTY(double Float6 MEMBER FFloat6)
    Q_PROPERTY(double Float7 MEMBER FFloat7)
    Q_PROPERTY(double Float8 MEMBER FFloat8)
    Q_PROPERTY(bool Bool1 MEMBER FBool1)
    Q_PROPERTY(bool Bool2 MEMBER FBool2)
    Q_PROPERTY(bool Bool3 MEMBER FBool3)
    Q_PROPERTY(bool Bool4 MEMBER FBool4)
    Q_PROPERTY(bool Bool5 MEMBER FBool5)
    Q_PROPERTY(qint64 Big1 MEMBER FBig1)
    Q_PROPERTY(qint64 Big2 MEMBER FBig2)
    Q_PROPERTY(qint64 Big3 MEMBER FBig3)
public:
    // Gives out plain pointers for writing; FChildren remains the owner.
    QList<TStreamable*> StreamChildren() const override { return StreamChildList(FChildren); }
    // The reading counterpart of StreamChildren: the child's ownership moves into FChildren, where
    // BM_BinaryCopyRule counts the result.
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override
    {
        return AdoptStreamChildOf(FChildren, std::move(child));
    }

    // Every published property with a value that is written.
    void Fill()
    {
        // Tag comes from the base class and completes the 30 properties: 5 texts, 8 ints, 8
        // doubles, 5 flags and 3 64-bit numbers make 29.
        SetTag(7);
        FName1 = QStringLiteral("Rule text 0");
        FName2 = QStringLiteral("Rule text 1");
        FName3 = QStringLiteral("Rule text 2");
        FName4 = QStringLiteral("Rule text 3");
        FName5 = QStringLiteral("Rule text 4");
        FInt1 = 36;
        FInt2 = 43;
        FInt3 = 50;
        FInt4 = 57;
        FInt5 = 64;
        FInt6 = 71;
        FInt7 = 78;
        FInt8 = 85;
        // Quarters have an exact binary representation, so these values carry no rounding error.
        FFloat1 = 13.25;
        FFloat2 = 14.25;
        FFloat3 = 15.25;
        FFloat4 = 16.25;
        FFloat5 = 17.25;
        FFloat6 = 18.25;
        FFloat7 = 19.25;
        FFloat8 = 20.25;
        FBool1 = true;
        FBool2 = true;
        FBool3 = true;
        FBool4 = true;
        FBool5 = true;
        // Too large for 32 bits, so these exercise the full 64-bit path.
        FBig1 = 27000000000000LL;
        FBig2 = 28000000000000LL;
        FBig3 = 29000000000000LL;
    }

    QString FName1;
    QString FName2;
    QString FName3;
    QString FName4;
    QString FName5;
    int FInt1 = 0;
    int FInt2 = 0;
    int FInt3 = 0;
    int FInt4 = 0;
    int FInt5 = 0;
    int FInt6 = 0;
    int FInt7 = 0;
    int FInt8 = 0;
    double FFloat1 = 0;
    double FFloat2 = 0;
    double FFloat3 = 0;
    double FFloat4 = 0;
    double FFloat5 = 0;
    double FFloat6 = 0;
    double FFloat7 = 0;
    double FFloat8 = 0;
    bool FBool1 = false;
    bool FBool2 = false;
    bool FBool3 = false;
    bool FBool4 = false;
    bool FBool5 = false;
    qint64 FBig1 = 0;
    qint64 FBig2 = 0;
    qint64 FBig3 = 0;
    std::vector<std::unique_ptr<TBenchChild>> FChildren;
};

namespace {

void FillList(TBenchList& list)
{
    for (int i = 0; i < 1000; ++i) {
        // Add creates the item inside the collection; the pointer is only borrowed to fill it.
        TBenchItem* item = list.Items()->Add();
        item->FName = QStringLiteral("Market number %1").arg(i);
        item->FId = i;
        item->FMarketId = 1200000000LL + i;
        // Runs from 1.01 for the first item to about 11.00 for the last (1.01 + 999 * 0.01).
        item->FPrice = 1.01 + i * 0.01;
        item->FSize = 2.5 * i;
        item->FEnabled = i % 2 == 0;
        // Items 0, 3, 6 and so on are lay, 334 of the 1,000; the others keep the initial bsBack.
        item->FSide = i % 3 == 0 ? TBenchItem::bsLay : TBenchItem::bsBack;
        item->FNotes = QStringLiteral("Saved from the watch list");
    }
}

void FillRule(TBenchRule& rule)
{
    rule.Fill();
    for (int i = 0; i < 5; ++i) {
        auto child = std::make_unique<TBenchChild>();
        child->FKind = i;
        // Gives 1, 1.25, 1.5, 1.75 and 2 for the five children.
        child->FValue = 0.25 * i + 1;
        child->FText = QStringLiteral("Condition %1").arg(i);
        child->FActive = true;
        rule.FChildren.push_back(std::move(child));
    }
}

} // namespace

static void BM_WriteListText(benchmark::State& state)
{
    TBenchList list;
    FillList(list);
    for (auto _ : state) {
        // A new buffer on every pass keeps the output from piling up; its allocation is part of
        // the measured time.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        SaveObjectToStream(buffer, list, QStringLiteral("Data"), true);
        benchmark::DoNotOptimize(buffer.data().constData());
    }
}
BENCHMARK(BM_WriteListText)->Unit(benchmark::kMillisecond);

static void BM_ReadListText(benchmark::State& state)
{
    TBenchList list;
    FillList(list);
    QBuffer buffer;
    // Opened both ways because the text is written once here and then read on every pass.
    buffer.open(QIODevice::ReadWrite);
    SaveObjectToStream(buffer, list, QStringLiteral("Data"), true);
    for (auto _ : state) {
        TBenchList loaded;
        // Saving leaves the position at the end, as does each load after its reading, so every
        // pass has to go back to the start.
        buffer.seek(0);
        LoadObjectFromStream(buffer, loaded, true);
        if (loaded.Items()->Count() != 1000)
            state.SkipWithError("the list did not load");
    }
}
BENCHMARK(BM_ReadListText)->Unit(benchmark::kMillisecond);

// A rule copied for execution: written to the binary form and read into a new
// object, children re-created.
static void BM_BinaryCopyRule(benchmark::State& state)
{
    // Done before the first read, which needs the registered name to create the children.
    RegisterStreamClass<TBenchChild>(QStringLiteral("TBenchChild"));
    TBenchRule rule;
    FillRule(rule);
    for (auto _ : state) {
        // Inside the loop, so writing and reading are timed together, along with building and
        // destroying the copy.
        const QByteArray binary = ObjectToBinary(rule);
        TBenchRule copy;
        ReadObjectBinary(binary, copy);
        if (copy.FChildren.size() != 5)
            state.SkipWithError("the children were not copied");
    }
}
BENCHMARK(BM_BinaryCopyRule)->Unit(benchmark::kMicrosecond);

#include "object_file_bench.moc"
