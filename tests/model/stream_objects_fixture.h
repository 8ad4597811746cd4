#pragma once

#include <model/persistent.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Persistent stand-ins with a property of every kind the object streams know.

class TSampleItems;

// A collection item (a gadget), with items of its own.
class TSampleItem : public TCollectionItem, public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
    Q_PROPERTY(QString Caption MEMBER FCaption)
    Q_PROPERTY(int Value MEMBER FValue)
    Q_PROPERTY(double Amount MEMBER FAmount)
    // Stored only when it has items.
    Q_PROPERTY(TStreamCollection* Nested READ Nested)
public:
    TSampleItem();
    ~TSampleItem() override;

    // Made when first asked for.
    TSampleItems* Nested();
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    QString FCaption;
    int FValue = 0;
    double FAmount = 0;

private:
    std::unique_ptr<TSampleItems> FNested;
};

class TSampleItems : public TStreamedCollection<TSampleItem> { };

// An object-valued property's object (a gadget): written as dotted lines.
class TSampleWindow : public TStreamable {
    Q_GADGET
    STREAMABLE_GADGET
public:
    enum TWindowKind { wkFixed, wkDaily, wkEventStart };
    Q_ENUM(TWindowKind)

private:
    Q_PROPERTY(TWindowKind Kind MEMBER FKind)
    Q_PROPERTY(double DailyAt MEMBER FDailyAt)
    // Stored only for the daily kind.
    Q_PROPERTY(int Minutes MEMBER FMinutes)
    Q_CLASSINFO("default:Kind", "wkFixed")

public:
    bool IsPropertyStored(const TPropertyInfo& property) const override;

    TWindowKind FKind = wkFixed;
    double FDailyAt = 0;
    int FMinutes = 0;
};

// A child component.
class TSampleChild : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Level READ Level WRITE SetLevel)
public:
    Q_INVOKABLE explicit TSampleChild(QObject* owner = nullptr);
    int Level() const { return FLevel; }
    void SetLevel(int level) { FLevel = level; }

    // A component whose Loaded ran.
    bool FLoaded = false;
    void Loaded() override { FLoaded = true; }

private:
    int FLevel = 0;
};

class TSampleObject : public TComponent {
    Q_OBJECT
public:
    enum TSampleKind { skNone, skDaily, skEventStart };
    Q_ENUM(TSampleKind)
    enum TSampleOption { soBack = 1, soLay = 2, soKeep = 4 };
    Q_DECLARE_FLAGS(TSampleOptions, TSampleOption)
    Q_FLAG(TSampleOptions)

private:
    Q_PROPERTY(QString Caption MEMBER FCaption)
    Q_PROPERTY(QString Notes MEMBER FNotes)
    Q_PROPERTY(QString Empty MEMBER FEmpty)
    Q_PROPERTY(bool Enabled MEMBER FEnabled)
    Q_PROPERTY(int Count MEMBER FCount)
    Q_PROPERTY(qint64 BigCount MEMBER FBigCount)
    Q_PROPERTY(uint Flags32 MEMBER FFlags32)
    Q_PROPERTY(short Small MEMBER FSmall)
    Q_PROPERTY(TSampleKind Kind MEMBER FKind)
    Q_PROPERTY(TSampleKind OtherKind MEMBER FOtherKind)
    Q_PROPERTY(TSampleOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(double Price MEMBER FPrice)
    Q_PROPERTY(double Zero MEMBER FZero)
    Q_PROPERTY(double Huge MEMBER FHuge)
    Q_PROPERTY(float Ratio MEMBER FRatio)
    Q_PROPERTY(QStringList Lines MEMBER FLines)
    Q_PROPERTY(QList<int> Numbers MEMBER FNumbers)
    Q_PROPERTY(QByteArray Blob MEMBER FBlob)
    Q_PROPERTY(TStreamable* Window READ Window)
    Q_PROPERTY(TStreamCollection* Items READ Items)
    Q_PROPERTY(TStreamCollection* NoItems READ NoItems)
    // Never written, still read (a value that older files hold).
    Q_PROPERTY(int OldValue MEMBER FOldValue STORED false)
    // Written only while FStoreSecret holds.
    Q_PROPERTY(QString Secret MEMBER FSecret)
    Q_CLASSINFO("default:Kind", "skDaily")
    Q_CLASSINFO("default:OtherKind", "skDaily")

public:
    Q_INVOKABLE explicit TSampleObject(QObject* owner = nullptr);
    ~TSampleObject() override;

    TSampleWindow* Window() { return &FWindow; }
    TSampleItems* Items() { return &FItems; }
    TSampleItems* NoItems() { return &FNoItems; }
    TSampleOptions Options() const { return FOptions; }
    void SetOptions(TSampleOptions options) { FOptions = options; }

    bool IsPropertyStored(const TPropertyInfo& property) const override;
    void DefineProperties(TFiler& filer) override;
    QList<TStreamable*> StreamChildren() const override;
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;

    TSampleChild* AddChild(const QString& name, int level);
    int ChildCount() const { return static_cast<int>(FChildren.size()); }
    TSampleChild* Child(int index) const { return FChildren[static_cast<std::size_t>(index)].get(); }

    QString FCaption;
    QString FNotes;
    QString FEmpty;
    bool FEnabled = false;
    int FCount = 0;
    qint64 FBigCount = 0;
    uint FFlags32 = 0;
    short FSmall = 0;
    TSampleKind FKind = skDaily;
    TSampleKind FOtherKind = skDaily;
    TSampleOptions FOptions;
    double FPrice = 0;
    double FZero = 0;
    double FHuge = 0;
    float FRatio = 0;
    QStringList FLines;
    QList<int> FNumbers;
    QByteArray FBlob;
    int FOldValue = 0;
    QString FSecret;
    bool FStoreSecret = false;
    // The extra property "LinkedIdx": written when not negative.
    int FLinkedIdx = -1;
    bool FLoaded = false;
    void Loaded() override { FLoaded = true; }

    TSampleWindow FWindow;
    TSampleItems FItems;
    TSampleItems FNoItems;
    std::vector<std::unique_ptr<TSampleChild>> FChildren;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TSampleObject::TSampleOptions)

// Registers the stand-ins that a reader may create.
void RegisterSampleStreamClasses();

// An object with every kind filled in: strings with a quote, CR LF, "é", an
// emoji and 70 characters; three items and an empty collection; two children.
void FillSampleObject(TSampleObject& object);

// Every streamed value of two objects, as a readable text for comparisons.
QString DescribeSampleObject(const TSampleObject& object);
