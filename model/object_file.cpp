#include <model/object_file.h>

#include <model/component_stream.h>
#include <model/stream_class_registry.h>
#include <model/text_utils.h>

#include <QFile>
#include <QIODevice>

namespace {

QByteArray ObjectFileBytes(const TStreamable& object, const QString& containerName, bool textForm)
{
    TObjectFile container;
    container.setObjectName(containerName);
    container.SetData(const_cast<TStreamable*>(&object));
    return textForm ? ObjectToText(container) : ObjectToBinary(container);
}

qsizetype ReadObjectFileBytes(const QByteArray& data, TStreamable& object, bool textForm)
{
    TObjectFile container;
    container.SetData(&object);
    return textForm ? ReadObjectText(data, container) : ReadObjectBinary(data, container);
}

} // namespace

TObjectFile::TObjectFile(QObject* owner)
    : TComponent(owner)
{
}

// The object's children stand as the container's.
QList<TStreamable*> TObjectFile::StreamChildren() const
{
    return FData ? FData->StreamChildren() : QList<TStreamable*>();
}

TStreamable* TObjectFile::AdoptStreamChild(std::unique_ptr<TStreamable> child)
{
    return FData ? FData->AdoptStreamChild(std::move(child)) : nullptr;
}

bool TObjectFile::MayDropStreamChild() const
{
    return FData && FData->MayDropStreamChild();
}

TStreamable* TObjectFile::FindStreamChild(const QString& name) const
{
    return FData ? FData->FindStreamChild(name) : nullptr;
}

void RegisterObjectFileClasses()
{
    RegisterStreamClass<TObjectFile>(QStringLiteral("TObjectFile"));
}

void SaveObjectToFile(const QString& fileName, const TStreamable& object, const QString& containerName)
{
    // The whole text is made before the file is touched, and the file is
    // written aside and renamed over the old one: a writer error, a crash or
    // a full disc never leaves a cut file. Others may read the old file
    // meanwhile; nobody writes into ours.
    SaveBytesToFile(ObjectFileBytes(object, containerName, true), fileName);
}

void LoadObjectFromFile(const QString& fileName, TStreamable& object)
{
    if (!QFile::exists(fileName))
        return;
    ReadObjectFileBytes(LoadBytesFromFile(fileName), object, true);
}

void SaveObjectToStream(
    QIODevice& device, const TStreamable& object, const QString& containerName, bool textForm)
{
    const QByteArray bytes = ObjectFileBytes(object, containerName, textForm);
    if (device.write(bytes) != bytes.size())
        throw EFCreateError(QStringLiteral("Cannot write the stream. %1").arg(device.errorString()));
}

void LoadObjectFromStream(QIODevice& device, TStreamable& object, bool textForm)
{
    const qint64 start = device.pos();
    const QByteArray data = device.readAll();
    qsizetype consumed = 0;
    try {
        consumed = ReadObjectFileBytes(data, object, textForm);
    } catch (...) {
        if (!device.isSequential())
            device.seek(start);
        throw;
    }
    // What follows the object stays for the next reader.
    if (!device.isSequential())
        device.seek(start + consumed);
}
