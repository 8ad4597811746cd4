#include <model/component_copy.h>

#include <model/component_stream.h>
#include <model/component_stream_forms.h>
#include <model/stream_class_registry.h>

namespace {

// Passes a write on, giving the root block another name, so that a copy is
// written under the destination's name without touching the source.
class TRenamingSink : public TStreamSink {
public:
    TRenamingSink(TStreamSink& target, const QString& rootName)
        : FTarget(target)
        , FRootName(rootName)
    {
    }

    void BeginObject(const TObjectHeader& header) override
    {
        if (FDepth++ == 0) {
            TObjectHeader renamed = header;
            renamed.Name = FRootName;
            FTarget.BeginObject(renamed);
            return;
        }
        FTarget.BeginObject(header);
    }
    void PropertyValue(const QString& path, const TStreamValue& value) override
    {
        FTarget.PropertyValue(path, value);
    }
    void BeginCollection(const QString& path) override { FTarget.BeginCollection(path); }
    void BeginItem() override { FTarget.BeginItem(); }
    void EndItem() override { FTarget.EndItem(); }
    void EndCollection() override { FTarget.EndCollection(); }
    void EndProperties() override { FTarget.EndProperties(); }
    void EndObject() override
    {
        --FDepth;
        FTarget.EndObject();
    }

private:
    TStreamSink& FTarget;
    QString FRootName;
    int FDepth = 0;
};

// How deep the calling thread is in writing in-memory copies.
thread_local int MemoryCopyDepth = 0;

class TMemoryCopyScope {
public:
    TMemoryCopyScope() { ++MemoryCopyDepth; }
    ~TMemoryCopyScope() { --MemoryCopyDepth; }
    TMemoryCopyScope(const TMemoryCopyScope&) = delete;
    TMemoryCopyScope& operator=(const TMemoryCopyScope&) = delete;
};

QByteArray MemoryCopyBytes(const TStreamable& object)
{
    const TMemoryCopyScope scope;
    return ObjectToBinary(object);
}

} // namespace

bool IsWritingMemoryCopy()
{
    return MemoryCopyDepth > 0;
}

void CopyComponent(TStreamable& destination, const TStreamable& source)
{
    const QString name = destination.StreamName();
    QByteArray data;
    {
        const std::unique_ptr<TStreamSink> binary = MakeBinarySink(data);
        TRenamingSink sink(*binary, name);
        const TMemoryCopyScope scope;
        WriteObject(source, sink);
    }
    ReadObjectBinary(data, destination);
    // A reader names the root only from a non-empty header name; a name the
    // stream could not carry is put back here.
    if (destination.StreamName() != name)
        destination.SetStreamName(name);
}

std::unique_ptr<TStreamable> CloneComponent(const TStreamable& source)
{
    const QString className = source.StreamClassName();
    std::unique_ptr<TStreamable> clone = CreateStreamObject(className);
    if (!clone)
        throw EReadError(QString::fromUtf16(SReadClassNotFound).arg(className));
    CopyComponent(*clone, source);
    return clone;
}

bool ComponentsEqual(const TStreamable& a, const TStreamable& b)
{
    return MemoryCopyBytes(a) == MemoryCopyBytes(b);
}
