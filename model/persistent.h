#pragma once

#include <model/collection.h>
#include <model/exception.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// The persistent-object contract: what the object streams (text files, binary
// in-memory copies) know of a class and of one object.
//
// A streamable object is a QObject or a Q_GADGET that derives from TStreamable.
// Its published properties are its Q_PROPERTYs, in declaration order with the
// inherited ones first (QObject's own objectName excepted: a component's name
// stands in the block header). A declared default is given with
// Q_CLASSINFO("default:<Name>", "<value in the text form>"), e.g.
// Q_CLASSINFO("default:Kind", "tkDaily") or Q_CLASSINFO("default:Caption", "'x'").
//
// Property types and how they stream:
//   bool; char, short, int, uint and their kin; qint64/quint64; Q_ENUM types;
//   Q_FLAG types (sets); double; float; QString; QStringList (written as
//   <Name>.Strings); QList<int>; QByteArray;
//   TStreamable* (and pointers to QObject classes deriving from TStreamable):
//     an object-valued property, written as the dotted properties of the
//     object it holds, never replaced on reading;
//   TStreamCollection*: a collection, written as "<" items ">".
// Properties of other types are not streamed. A property without WRITE is
// streamed only when it is object-valued or a collection, since nothing could
// read it back.

class TStreamable;
class TStreamCollection;

// Errors of the object streams.
class EStreamError : public ExceptionOf<EStreamError> {
public:
    using ExceptionOf::ExceptionOf;
};

// A stream that cannot be read: the reason, the line of the text form (0 for
// the binary form) and the path of what was being read ("Data.Items[2].Name").
class EReadError : public ExceptionOf<EReadError, EStreamError> {
public:
    explicit EReadError(const QString& reason, int line = 0, const QString& path = {});

    const QString& Reason() const { return FReason; }
    int Line() const { return FLine; }
    const QString& Path() const { return FPath; }

private:
    QString FReason;
    int FLine = 0;
    QString FPath;
};

// An object tree that cannot be written (a name that is no identifier, a
// cycle).
class EWriteError : public ExceptionOf<EWriteError, EStreamError> {
public:
    using ExceptionOf::ExceptionOf;
};

// Reasons of read errors, for callers and tests.
inline constexpr char16_t SReadClassNotFound[] = u"Class %1 not found";
inline constexpr char16_t SReadPropertyNotFound[] = u"Property %1 does not exist";
inline constexpr char16_t SReadInvalidValue[] = u"Invalid property value";
inline constexpr char16_t SReadInvalidPath[] = u"Invalid property path";
inline constexpr char16_t SReadReadOnly[] = u"Property %1 is read-only";
inline constexpr char16_t SReadOutOfRange[] = u"Integer value out of range";
inline constexpr char16_t SReadInvalidCharCode[] = u"Invalid character code";
inline constexpr char16_t SReadUnterminatedString[] = u"Unterminated string";
inline constexpr char16_t SReadInvalidNumber[] = u"Invalid number";
inline constexpr char16_t SReadInvalidBinary[] = u"Invalid binary value";
inline constexpr char16_t SReadInvalidFormat[] = u"Invalid stream format";
inline constexpr char16_t SReadUnexpectedEnd[] = u"Unexpected end of stream";
inline constexpr char16_t SReadNestingTooDeep[] = u"Nesting too deep";
inline constexpr char16_t SReadExpected[] = u"%1 expected";
inline constexpr char16_t SReadAncestorNotFound[] = u"Ancestor for '%1' not found";
inline constexpr char16_t SReadInvalidChild[] = u"Class %1 cannot be a child of %2";
inline constexpr char16_t SWriteInvalidName[] = u"'%1' is not a valid component name";
inline constexpr char16_t SCannotAssign[] = u"Cannot assign a %1 to a %2";

// Objects, collections and lists nest at most this deep in a stream.
inline constexpr int MaxStreamNesting = 64;

// One value of the stream: what a property line holds.
class TStreamValue {
public:
    enum class TType : quint8 {
        vtNull,
        vtInteger,
        vtFloat, // double, written in fixed notation
        vtSingle, // float, written with the suffix "s"
        vtCurrency, // read from the suffix "c"
        vtDate, // read from the suffix "d"
        vtString,
        vtIdent, // an enumeration value, True, False
        vtSet,
        vtList,
        vtBinary,
    };

    TStreamValue() = default;
    static TStreamValue Integer(qint64 value);
    static TStreamValue Float(double value, TType type = TType::vtFloat);
    static TStreamValue String(const QString& value);
    static TStreamValue Ident(const QString& name);
    static TStreamValue Bool(bool value);
    static TStreamValue Set(const QStringList& names);
    static TStreamValue List(std::vector<TStreamValue> items);
    static TStreamValue Binary(const QByteArray& bytes);

    TType Type() const { return FType; }
    bool IsNull() const { return FType == TType::vtNull; }
    bool IsFloat() const;

    // The value as the kind a property needs; EReadError "Invalid property
    // value" when it is of another kind. AsFloat also takes integers and the
    // identifiers NAN, INF and -INF.
    qint64 AsInteger() const;
    double AsFloat() const;
    bool AsBool() const;
    const QString& AsString() const;
    const QString& AsIdent() const;
    const QStringList& AsSet() const;
    const std::vector<TStreamValue>& AsList() const;
    const QByteArray& AsBinary() const;
    QStringList AsStringList() const;
    QList<int> AsIntList() const;

    // Same type and value; floats compare equal when both are NaN.
    friend bool operator==(const TStreamValue& a, const TStreamValue& b);

private:
    TType FType = TType::vtNull;
    qint64 FInteger = 0;
    double FFloat = 0;
    QString FText;
    QStringList FNames;
    std::vector<TStreamValue> FItems;
    QByteArray FBytes;
};

enum class TPropertyKind {
    pkInteger,
    pkInt64,
    pkBool,
    pkEnum,
    pkSet,
    pkFloat,
    pkSingle,
    pkString,
    pkStrings,
    pkIntegers,
    pkBinary,
    pkObject,
    pkCollection,
};

// One published property of a class.
struct TPropertyInfo {
    QString Name;
    QMetaProperty Property;
    TPropertyKind Kind = TPropertyKind::pkInteger;
    QMetaEnum Enum; // enumerations and sets
    bool HasDefault = false;
    TStreamValue Default; // normalised as the writer produces it
    bool ClassStored = true; // STORED in the declaration
    bool Writable = true;

    bool IsSimple() const
    {
        return Kind != TPropertyKind::pkObject && Kind != TPropertyKind::pkCollection;
    }
};

// The published properties of one class.
class TStreamClassInfo {
public:
    explicit TStreamClassInfo(const QMetaObject* metaObject);

    const QMetaObject* MetaObject() const { return FMetaObject; }
    const std::vector<TPropertyInfo>& Properties() const { return FProperties; }
    // By name, letter case ignored; null when the class has none.
    const TPropertyInfo* Find(const QString& name) const;

private:
    const QMetaObject* FMetaObject;
    std::vector<TPropertyInfo> FProperties;
    QHash<QString, int> FExactIndex; // as declared: what writers produce
    QHash<QString, int> FIndex; // lower case
};

// The class information of a meta-object, built once and kept. Raises
// EStreamError for a declared default that its property cannot hold.
const TStreamClassInfo& StreamClassInfo(const QMetaObject* metaObject);

// Where an object's property accessors are: a QObject, or a gadget's address
// as the class of `Meta` sees it.
struct TStreamTarget {
    const QMetaObject* Meta = nullptr;
    void* Gadget = nullptr;
    QObject* Object = nullptr;

    static TStreamTarget OfObject(const QObject* object);
    static TStreamTarget OfGadget(const QMetaObject* meta, const void* gadget);

    QVariant Read(const QMetaProperty& property) const;
    bool Write(const QMetaProperty& property, const QVariant& value) const;
};

// The value of a simple property as the writer writes it: integers, True or
// False, enumeration names (the number when the value has no name), set
// names, floats, strings, string and integer lists, bytes.
TStreamValue ReadPropertyValue(const TStreamTarget& target, const TPropertyInfo& property);
// Sets a simple property; EReadError when the value is of another kind or out
// of the property's range, or the property cannot be written.
void WritePropertyValue(
    const TStreamTarget& target, const TPropertyInfo& property, const TStreamValue& value);
// The object that an object-valued property holds, the collection that a
// collection property holds; null when none.
TStreamable* PropertyObject(const TStreamTarget& target, const TPropertyInfo& property);
TStreamCollection* PropertyCollection(const TStreamTarget& target, const TPropertyInfo& property);
// Whether a simple property with this value is left out of a stream: equal to
// its declared default; without one, a float that is 0 or an empty string,
// list or byte array (ordinals without a default are always written).
bool IsDefaultPropertyValue(const TPropertyInfo& property, const TStreamValue& value);

// Options of one write, visible to DefineProperties.
struct TStreamWriteOptions {
    // The copy goes to the clipboard rather than into a file or a working copy.
    bool ForClipboard = false;
};

// Extra streamed properties of a class: DefineProperties names each with the
// code that reads and writes its value.
class TFiler {
public:
    using TReadProc = std::function<void(const TStreamValue&)>;
    using TWriteProc = std::function<TStreamValue()>;

    explicit TFiler(const TStreamWriteOptions& options = {})
        : FOptions(options)
    {
    }
    virtual ~TFiler() = default;
    TFiler(const TFiler&) = delete;
    TFiler& operator=(const TFiler&) = delete;

    virtual bool IsWriting() const = 0;
    const TStreamWriteOptions& Options() const { return FOptions; }

    // `write` is called only when `hasData` holds.
    virtual void DefineProperty(
        const QString& name, const TReadProc& read, const TWriteProc& write, bool hasData)
        = 0;

private:
    TStreamWriteOptions FOptions;
};

// How a child's block starts: "object", "inherited" or "inline".
enum class TChildKind { ckObject, ckInherited, ckInline };

// An object that the streams can write and read.
class TStreamable {
public:
    TStreamable() = default;
    virtual ~TStreamable() = default;
    TStreamable(const TStreamable&) = delete;
    TStreamable& operator=(const TStreamable&) = delete;

    // The object's class and the address its property accessors take. QObject
    // classes get it from TPersistentObject; gadgets from STREAMABLE_GADGET.
    virtual TStreamTarget StreamTarget() const = 0;

    // The name in the block header ("" for none).
    virtual QString StreamName() const { return {}; }
    virtual void SetStreamName(const QString& name) { Q_UNUSED(name) }

    // Whether this object writes the property now (some are stored only in
    // certain states).
    virtual bool IsPropertyStored(const TPropertyInfo& property) const
    {
        Q_UNUSED(property)
        return true;
    }

    // Extra properties: written after the published ones; read only for names
    // that no published property has.
    virtual void DefineProperties(TFiler& filer) { Q_UNUSED(filer) }

    // Owned children, written after the properties in this order.
    virtual QList<TStreamable*> StreamChildren() const { return {}; }
    // Takes a child that a reader made; returns it, or null when this object
    // holds no children of its class (the reader then raises).
    virtual TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child);
    // Whether taking a child can drop one this object held (a holder of a
    // single child replaces it). Only then does a reader look for what it read
    // into a dropped child: a scan of every child for each child read.
    virtual bool MayDropStreamChild() const { return false; }
    // Whether a child block of this class may be read at all; a reader asks
    // before it makes the child, so a refused class is never created.
    virtual bool AcceptsStreamChildClass(const QString& className) const
    {
        Q_UNUSED(className)
        return true;
    }
    // The child of that name (case ignored), for "inherited" and "inline" blocks.
    virtual TStreamable* FindStreamChild(const QString& name) const;
    // How this object's block starts when it is written as a child.
    virtual TChildKind StreamChildKind() const { return TChildKind::ckObject; }
    // The " [position]" of its header; negative for none.
    virtual int StreamChildPosition() const { return -1; }

    // Called once a whole stream has been read, for each object read from it
    // as a block (the root and its children), in reading order.
    virtual void Loaded() { }

    // Copies the values of `source` into this object. A class overrides it
    // for sources it knows and defers to its base otherwise; the base raises
    // EConvertError "Cannot assign a <source class> to a <this class>".
    virtual void Assign(const TStreamable& source);

    // The name written in headers: the registered name of the class, else its
    // meta-object's name without namespaces.
    QString StreamClassName() const;
};

// Whether the class of `meta` is the class named `className` or derives from
// it. Code that must recognise classes of later layers (by the names they are
// published under) asks this rather than including them.
bool StreamClassInherits(const QMetaObject* meta, QLatin1StringView className);

// A collection that the streams fill: cleared, then one new item per "item".
class TStreamCollection {
public:
    TStreamCollection() = default;
    virtual ~TStreamCollection() = default;
    TStreamCollection(const TStreamCollection&) = delete;
    TStreamCollection& operator=(const TStreamCollection&) = delete;

    virtual int StreamCount() const = 0;
    virtual TStreamable* StreamItem(int index) const = 0;
    virtual TStreamable* StreamAdd() = 0;
    virtual void StreamClear() = 0;
};

// An owned collection of streamable items.
template <typename TItem>
class TStreamedCollection : public TOwnedCollection<TItem>, public TStreamCollection {
public:
    int StreamCount() const override { return this->Count(); }
    TStreamable* StreamItem(int index) const override { return this->Items(index); }
    TStreamable* StreamAdd() override { return this->Add(); }
    void StreamClear() override { this->Clear(); }
};

// Children kept as a vector of one class: the list StreamChildren gives, and
// the adoption of a child that a reader made when it is of that class.
template <typename TChild>
QList<TStreamable*> StreamChildList(const std::vector<std::unique_ptr<TChild>>& children)
{
    QList<TStreamable*> list;
    list.reserve(static_cast<qsizetype>(children.size()));
    for (const auto& child : children)
        list.append(child.get());
    return list;
}

template <typename TChild>
TStreamable* AdoptStreamChildOf(
    std::vector<std::unique_ptr<TChild>>& children, std::unique_ptr<TStreamable> child)
{
    auto* typed = dynamic_cast<TChild*>(child.get());
    if (!typed)
        return nullptr;
    child.release();
    children.emplace_back(typed);
    return typed;
}

// A streamable QObject.
class TPersistentObject : public QObject, public TStreamable {
    Q_OBJECT
public:
    explicit TPersistentObject(QObject* parent = nullptr);
    TStreamTarget StreamTarget() const override;
};

// A streamable QObject with a name (its objectName) and a Tag.
class TComponent : public TPersistentObject {
    Q_OBJECT
    Q_PROPERTY(qint64 Tag READ Tag WRITE SetTag)
    Q_CLASSINFO("default:Tag", "0")
public:
    explicit TComponent(QObject* owner = nullptr);

    QString StreamName() const override { return objectName(); }
    void SetStreamName(const QString& name) override { setObjectName(name); }

    qint64 Tag() const { return FTag; }
    void SetTag(qint64 tag) { FTag = tag; }

private:
    qint64 FTag = 0;
};

// Put right after Q_GADGET in every streamable gadget class (also in derived
// ones), so that its own properties are the ones streamed.
#define STREAMABLE_GADGET                                                                    \
public:                                                                                      \
    TStreamTarget StreamTarget() const override                                              \
    {                                                                                        \
        return TStreamTarget::OfGadget(&staticMetaObject, this);                             \
    }                                                                                        \
                                                                                             \
private:
