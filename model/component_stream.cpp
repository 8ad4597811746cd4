/*
 * Walks a tree of streamable objects into a sink and fills one from a source, whatever form the
 * bytes have. Writing goes depth first: header, properties, then child blocks, leaving out values
 * that count as defaults. Reading follows the same order, resolves each dotted path against the
 * object being filled, and finds or creates the children. The reader keeps a path for error
 * messages and a list of the blocks read, whose Loaded calls wait until the whole tree is in. The
 * functions at the end pair these walks with a text or binary sink or source.
 */
#include <model/component_stream.h>

#include <model/component_stream_forms.h>
#include <model/stream_class_registry.h>

#include <exception>
#include <unordered_set>
#include <vector>

namespace {

inline constexpr char16_t SWriteInvalidClassName[] = u"'%1' is not a valid class name";

// Collects the extra properties that have data, with their values.
class TWriteFiler : public TFiler {
public:
    using TFiler::TFiler;
    bool IsWriting() const override { return true; }
    // Fetches the value at once, while DefineProperties is still running, so that the writer can
    // pass the pairs on afterwards in the order they were defined. A property without data or
    // without a write function is skipped.
    void DefineProperty(
        const QString& name, const TReadProc& read, const TWriteProc& write, bool hasData) override
    {
        Q_UNUSED(read)
        if (hasData && write)
            Values.emplace_back(name, write());
    }
    std::vector<std::pair<QString, TStreamValue>> Values;
};

// Finds the reader of one extra property.
class TFindFiler : public TFiler {
public:
    explicit TFindFiler(const QString& name)
        : FName(name)
    {
    }
    bool IsWriting() const override { return false; }
    // Keeps the read function whose name matches, ignoring case; if two match, the first stays.
    // Nothing is read here. Read is still empty when the name is unknown, which ReadExtraProperty
    // turns into an error.
    void DefineProperty(
        const QString& name, const TReadProc& read, const TWriteProc& write, bool hasData) override
    {
        Q_UNUSED(write)
        Q_UNUSED(hasData)
        if (!Read && read && name.compare(FName, Qt::CaseInsensitive) == 0)
            Read = read;
    }
    TReadProc Read;

private:
    QString FName;
};

// Writes one tree. FDepth counts blocks, object-valued properties and collections together, so a
// mix of them reaches the limit just as nested children do. The sink and the options are held by
// reference and must outlive the writer.
class TObjectWriter {
public:
    TObjectWriter(TStreamSink& sink, const TStreamWriteOptions& options)
        : FSink(sink)
        , FOptions(options)
    {
    }

    void WriteBlock(const TStreamable& object, TChildKind kind, int position)
    {
        const DepthGuard guard(*this);
        TObjectHeader header;
        header.Kind = kind;
        header.Name = object.StreamName();
        header.ClassName = object.StreamClassName();
        header.Position = position;
        // Both names are checked before the sink hears of the block. An object may have no name,
        // but a class name is required, since IsStreamIdent refuses empty text.
        if (!header.Name.isEmpty() && !IsStreamIdent(header.Name))
            throw EWriteError(QString::fromUtf16(SWriteInvalidName).arg(header.Name));
        if (!IsStreamIdent(header.ClassName))
            throw EWriteError(QString::fromUtf16(SWriteInvalidClassName).arg(header.ClassName));
        FSink.BeginObject(header);
        // The object as its class makes it (for classes that ask): a float
        // that starts at another value than 0 is written when it is 0, or it
        // would come back as its start value.
        std::unique_ptr<TStreamable> start;
        const QMetaObject* meta = object.StreamTarget().Meta;
        if (meta->indexOfClassInfo(StreamStartValuesKey) >= 0)
            start = CreateStreamObject(header.ClassName);
        // The comparison uses the property descriptions of the written class, so a start object of
        // another class cannot serve. Without a start object, IsDefaultPropertyValue alone decides
        // what is left out.
        const bool sameClass = start && start->StreamTarget().Meta == meta;
        WriteProperties(object, QString(), sameClass ? start.get() : nullptr);
        // Sent even when no property was written, because ReadBody finishes the properties before
        // it asks for the first child.
        FSink.EndProperties();
        for (const TStreamable* child : object.StreamChildren())
            if (child)
                WriteBlock(*child, child->StreamChildKind(), child->StreamChildPosition());
        FSink.EndObject();
    }

private:
    // Guards against cycles through object-valued properties and children.
    struct DepthGuard {
        explicit DepthGuard(TObjectWriter& writer)
            : FWriter(writer)
        {
            // When a constructor throws, the destructor does not run, so the count is taken back
            // by hand before the throw.
            if (++FWriter.FDepth > MaxStreamNesting) {
                --FWriter.FDepth;
                throw EWriteError(QString::fromUtf16(SReadNestingTooDeep));
            }
        }
        ~DepthGuard() { --FWriter.FDepth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        TObjectWriter& FWriter;
    };

    // Whether `property` of `start` (a fresh object of the class written)
    // holds another value than `value`. A value left out as the default reads
    // back as the value the class starts with, so it is written when the two
    // differ: an empty string where the class starts with a name, a 0 where
    // it starts above 0, an enumeration whose declared default is not the
    // class's own.
    static bool StartDiffers(const TPropertyInfo& property, const TStreamable* start, const TStreamValue& value)
    {
        return start && !(ReadPropertyValue(start->StreamTarget(), property) == value);
    }

    void WriteProperties(const TStreamable& object, const QString& prefix, const TStreamable* start)
    {
        const TStreamTarget target = object.StreamTarget();
        const TStreamClassInfo& info = StreamClassInfo(target.Meta);
        for (const TPropertyInfo& property : info.Properties()) {
            if (!property.ClassStored || !object.IsPropertyStored(property))
                continue;
            const QString path = prefix + property.Name;
            switch (property.Kind) {
            case TPropertyKind::pkObject:
                // The sub-object gets no block of its own. Its properties are written one by one
                // with a longer prefix, so "Size" inside "Font" becomes "Font.Size". A null
                // sub-object writes nothing.
                if (const TStreamable* sub = PropertyObject(target, property)) {
                    const DepthGuard guard(*this);
                    const TStreamable* subStart = start ? PropertyObject(start->StreamTarget(), property) : nullptr;
                    // As with the block itself, start values are compared only between objects of
                    // the same class. Otherwise the sub-object is written as if there were no
                    // start value.
                    if (subStart && subStart->StreamTarget().Meta != sub->StreamTarget().Meta)
                        subStart = nullptr;
                    WriteProperties(*sub, path + QLatin1Char('.'), subStart);
                }
                break;
            case TPropertyKind::pkCollection:
                if (const TStreamCollection* collection = PropertyCollection(target, property))
                    WriteCollection(*collection, path);
                break;
            default: {
                const TStreamValue value = ReadPropertyValue(target, property);
                // With a default of 0, a value of 0 is left out if the class also starts at 0 but
                // written if it starts at 5. A value of 7 is written in both cases.
                if (IsDefaultPropertyValue(property, value) && !StartDiffers(property, start, value))
                    break;
                // A string list is written as the text object it stands for.
                FSink.PropertyValue(property.Kind == TPropertyKind::pkStrings
                        ? path + QLatin1String(".Strings")
                        : path,
                    value);
            }
            }
        }
        // Extra properties come after the declared ones and carry the same prefix, so ReadProperty
        // can walk to the sub-object that defines them before it looks for their reader.
        TWriteFiler filer(FOptions);
        // DefineProperties is not const because reading goes through it too. With this filer only
        // the write functions are called.
        const_cast<TStreamable&>(object).DefineProperties(filer);
        for (const auto& [name, value] : filer.Values)
            FSink.PropertyValue(prefix + name, value);
    }

    void WriteCollection(const TStreamCollection& collection, const QString& path)
    {
        const DepthGuard guard(*this);
        FSink.BeginCollection(path);
        for (int i = 0; i < collection.StreamCount(); ++i) {
            FSink.BeginItem();
            // A null item still gets its begin and end, so the items after it keep their index.
            // Paths inside an item start afresh, relative to the item, and no start values are
            // compared there.
            if (const TStreamable* item = collection.StreamItem(i))
                WriteProperties(*item, QString(), nullptr);
            FSink.EndItem();
        }
        FSink.EndCollection();
    }

    TStreamSink& FSink;
    const TStreamWriteOptions& FOptions;
    int FDepth = 0;
};

// Fills one root from one source. It serves a single Read, because the path, the list of blocks
// and the depth are not reset afterwards.
class TObjectReader {
public:
    explicit TObjectReader(TStreamSource& source)
        : FSource(source)
    {
    }

    void Read(TStreamable& root)
    {
        try {
            const TObjectHeader header = FSource.ReadRootHeader();
            // The root is the object given; its class name in the stream is
            // not looked up.
            FPath.push_back(header.Name.isEmpty() ? header.ClassName : header.Name);
            if (!header.Name.isEmpty())
                root.SetStreamName(header.Name);
            FLoaded.push_back({&root, nullptr, 0});
            ReadBody(root);
        } catch (const EReadError& e) {
            // A line number already in the error wins over the source's current one. FPath still
            // holds the segments that were open when the error arose, so the text names the place.
            throw EReadError(e.Reason(), e.Line() > 0 ? e.Line() : FSource.Line(), PathText());
        } catch (const Exception& e) {
            throw EReadError(e.Message(), FSource.Line(), PathText());
        } catch (const std::exception& e) {
            throw EReadError(QString::fromUtf8(e.what()), FSource.Line(), PathText());
        }
        // Runs in reading order, so a parent comes before its children. It stands outside the try
        // block: an exception from Loaded reaches the caller unchanged, without a line or path.
        for (const TLoadedBlock& block : FLoaded)
            block.Object->Loaded();
    }

private:
    struct Nest {
        explicit Nest(TObjectReader& reader)
            : FReader(reader)
        {
            if (++FReader.FDepth > MaxStreamNesting)
                throw EReadError(QString::fromUtf16(SReadNestingTooDeep));
        }
        ~Nest() { --FReader.FDepth; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
        TObjectReader& FReader;
    };

    // A segment pushed for the time something is read, for error paths. An
    // error leaves it in place, so that the path names where it happened.
    struct PathSegment {
        PathSegment(TObjectReader& reader, const QString& segment)
            : FReader(reader)
            , FExceptions(std::uncaught_exceptions())
        {
            FReader.FPath.push_back(segment);
        }
        ~PathSegment()
        {
            // The count is compared with the one at construction, not with 0. A read that itself
            // runs while another exception unwinds the stack therefore still pops its segments
            // when it ends normally.
            if (std::uncaught_exceptions() == FExceptions)
                FReader.FPath.pop_back();
        }
        PathSegment(const PathSegment&) = delete;
        PathSegment& operator=(const PathSegment&) = delete;
        TObjectReader& FReader;
        int FExceptions;
    };

    QString PathText() const
    {
        QString text;
        // The segments "Main", "Items", "[2]" and "Caption" give "Main.Items[2].Caption": an index
        // is joined to the name before it without a dot.
        for (const QString& segment : FPath) {
            if (!text.isEmpty() && !segment.startsWith(QLatin1Char('[')))
                text += QLatin1Char('.');
            text += segment;
        }
        return text;
    }

    // Reads the rest of a block whose header is already taken. NextProperty returns false at the
    // end of the properties and NextChild at the end of the block, so when the recursive call
    // returns, the source stands right after that child.
    void ReadBody(TStreamable& object)
    {
        const Nest nest(*this);
        QString path;
        while (FSource.NextProperty(path)) {
            const PathSegment segment(*this, path);
            ReadProperty(object, path);
        }
        TObjectHeader header;
        while (FSource.NextChild(header)) {
            const PathSegment segment(
                *this, header.Name.isEmpty() ? header.ClassName : header.Name);
            TStreamable& child = ReadChild(object, header);
            ReadBody(child);
        }
    }

    TStreamable& ReadChild(TStreamable& parent, const TObjectHeader& header)
    {
        // An inherited or inline block refers to a child the parent may already have, and then its
        // values go into that child. If there is none, an inherited block is an error, while an
        // inline one is created like a plain object.
        if (header.Kind != TChildKind::ckObject) {
            if (TStreamable* existing = parent.FindStreamChild(header.Name)) {
                FLoaded.push_back({existing, &parent, FDepth});
                return *existing;
            }
            if (header.Kind == TChildKind::ckInherited)
                throw EReadError(QString::fromUtf16(SReadAncestorNotFound).arg(header.Name));
        }
        // Asked before anything is created, so a class the parent refuses is never instantiated.
        if (!parent.AcceptsStreamChildClass(header.ClassName))
            throw EReadError(QString::fromUtf16(SReadInvalidChild)
                                 .arg(header.ClassName, parent.StreamClassName()));
        std::unique_ptr<TStreamable> child = CreateStreamObject(header.ClassName);
        if (!child)
            throw EReadError(QString::fromUtf16(SReadClassNotFound).arg(header.ClassName));
        if (!header.Name.isEmpty())
            child->SetStreamName(header.Name);
        // The parent takes ownership here. From now on only the returned pointer may be used, and
        // null means that the parent did not take the child.
        TStreamable* adopted = parent.AdoptStreamChild(std::move(child));
        if (!adopted)
            throw EReadError(QString::fromUtf16(SReadInvalidChild)
                                 .arg(header.ClassName, parent.StreamClassName()));
        // This has to follow the adoption, since only then does the parent's child list show what
        // was dropped.
        if (parent.MayDropStreamChild())
            ForgetDroppedChildren(parent);
        FLoaded.push_back({adopted, &parent, FDepth});
        return *adopted;
    }

    // A parent may drop a child it held when it takes another (one that keeps
    // a single child of a kind replaces it): the dropped block and the blocks
    // read into it are gone and must not be called Loaded.
    void ForgetDroppedChildren(const TStreamable& parent)
    {
        const QList<TStreamable*> children = parent.StreamChildren();
        const std::unordered_set<const TStreamable*> held(children.begin(), children.end());
        for (std::size_t i = 0; i < FLoaded.size();) {
            // Only direct children of this parent can have been dropped by it. Entries with
            // another parent, and children it still holds, are passed over.
            if (FLoaded[i].Parent != &parent || held.contains(FLoaded[i].Object)) {
                ++i;
                continue;
            }
            // Entries are in reading order, so the blocks read into a dropped child follow it
            // directly with a greater depth. With root 0, A 1, A's child 2 and then B replacing A,
            // the entries of A and its child go. The index stays put, because the next entry has
            // moved into its place.
            std::size_t end = i + 1;
            while (end < FLoaded.size() && FLoaded[end].Depth > FLoaded[i].Depth)
                ++end;
            FLoaded.erase(FLoaded.begin() + static_cast<std::ptrdiff_t>(i),
                FLoaded.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }

    // Walks a dotted path from the object down. Every name but the last must be an object-valued
    // property that is not null, and the last one decides how the value is read. A name that is
    // not a declared property may still be an extra one, but only at the end of the path.
    void ReadProperty(TStreamable& object, const QString& path)
    {
        const QStringList names = path.split(QLatin1Char('.'));
        TStreamable* current = &object;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& name = names[i];
            const TStreamTarget target = current->StreamTarget();
            const TPropertyInfo* property = StreamClassInfo(target.Meta).Find(name);
            const bool last = i == names.size() - 1;
            if (!property) {
                if (!last)
                    throw EReadError(QString::fromUtf16(SReadPropertyNotFound).arg(name));
                ReadExtraProperty(*current, name);
                return;
            }
            // Counterpart of the ".Strings" ending that WriteProperties adds. In "Lines.Strings"
            // the property is found at index 0 of 2 names, and the value is assigned to it as a
            // whole.
            if (property->Kind == TPropertyKind::pkStrings && i == names.size() - 2
                && names[i + 1].compare(u"Strings", Qt::CaseInsensitive) == 0) {
                WritePropertyValue(target, *property, FSource.ReadValue());
                return;
            }
            if (!last) {
                if (property->Kind != TPropertyKind::pkObject)
                    throw EReadError(QString::fromUtf16(SReadInvalidPath));
                current = PropertyObject(target, *property);
                if (!current)
                    throw EReadError(QString::fromUtf16(SReadInvalidPath));
                continue;
            }
            switch (property->Kind) {
            case TPropertyKind::pkCollection: {
                TStreamCollection* collection = PropertyCollection(target, *property);
                if (!collection || !FSource.PeekCollection())
                    throw EReadError(QString::fromUtf16(SReadInvalidValue));
                ReadCollection(*collection);
                return;
            }
            // Neither kind can be assigned under its bare name: an object takes values only
            // through its own properties, and a string list only through ".Strings".
            case TPropertyKind::pkObject:
            case TPropertyKind::pkStrings:
                throw EReadError(QString::fromUtf16(SReadInvalidPath));
            default:
                // A collection where a single value belongs is refused before ReadValue is called.
                if (FSource.PeekCollection())
                    throw EReadError(QString::fromUtf16(SReadInvalidValue));
                WritePropertyValue(target, *property, FSource.ReadValue());
                return;
            }
        }
    }

    void ReadExtraProperty(TStreamable& object, const QString& name)
    {
        TFindFiler filer(name);
        // The object is asked anew for each extra property, so DefineProperties may run many times
        // during one read.
        object.DefineProperties(filer);
        if (!filer.Read)
            throw EReadError(QString::fromUtf16(SReadPropertyNotFound).arg(name));
        if (FSource.PeekCollection())
            throw EReadError(QString::fromUtf16(SReadInvalidValue));
        filer.Read(FSource.ReadValue());
    }

    void ReadCollection(TStreamCollection& collection)
    {
        const Nest nest(*this);
        FSource.BeginCollection();
        // The items held before are replaced, not added to. They are cleared only once the source
        // has entered the collection, and an error in a later item leaves the new items read so
        // far.
        collection.StreamClear();
        for (int index = 0; FSource.NextItem(); ++index) {
            const PathSegment itemSegment(*this, QStringLiteral("[%1]").arg(index));
            TStreamable* item = collection.StreamAdd();
            QString path;
            while (FSource.NextProperty(path)) {
                const PathSegment segment(*this, path);
                ReadProperty(*item, path);
            }
            FSource.EndItem();
        }
    }

    TStreamSource& FSource;
    std::vector<QString> FPath;
    // The blocks read, in reading order, with the parent that holds each and
    // its nesting depth (the root 0).
    struct TLoadedBlock {
        TStreamable* Object;
        const TStreamable* Parent;
        int Depth;
    };
    std::vector<TLoadedBlock> FLoaded;
    int FDepth = 0;
};

} // namespace

// Letters are Unicode letters, not just A to Z, and a digit may not come first: "a1" passes, "1a"
// does not. A dot is refused, which keeps names apart from the separator in paths. Each UTF-16
// unit is tested alone, so characters that need a surrogate pair are refused.
bool IsStreamIdent(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool ok = c == QLatin1Char('_') || c.isLetter() || (i > 0 && c.isDigit());
        if (!ok)
            return false;
    }
    return true;
}

void WriteObject(const TStreamable& root, TStreamSink& sink, const TStreamWriteOptions& options)
{
    TObjectWriter writer(sink, options);
    // The root is always written as a plain object without a position, whatever kind it has as a
    // child elsewhere.
    writer.WriteBlock(root, TChildKind::ckObject, -1);
}

QByteArray ObjectToText(const TStreamable& root, const TStreamWriteOptions& options)
{
    QByteArray out;
    const std::unique_ptr<TStreamSink> sink = MakeTextSink(out);
    WriteObject(root, *sink, options);
    // The sink can tell only after the whole tree is written whether the mark is needed, so it is
    // put in front at the end.
    if (TextSinkNeedsBom(*sink))
        out.prepend("\xEF\xBB\xBF");
    return out;
}

QByteArray ObjectToBinary(const TStreamable& root, const TStreamWriteOptions& options)
{
    QByteArray out;
    const std::unique_ptr<TStreamSink> sink = MakeBinarySink(out);
    WriteObject(root, *sink, options);
    return out;
}

void ReadObjectFrom(TStreamSource& source, TStreamable& root)
{
    TObjectReader reader(source);
    reader.Read(root);
}

// Reading stops at the end of the tree. Bytes after it are not an error here, and the returned
// count tells the caller where they begin.
qsizetype ReadObjectText(const QByteArray& data, TStreamable& root)
{
    const std::unique_ptr<TStreamSource> source = MakeTextSource(data);
    ReadObjectFrom(*source, root);
    return source->Consumed();
}

qsizetype ReadObjectBinary(const QByteArray& data, TStreamable& root)
{
    const std::unique_ptr<TStreamSource> source = MakeBinarySource(data);
    ReadObjectFrom(*source, root);
    return source->Consumed();
}
