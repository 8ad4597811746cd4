#pragma once

#include <model/persistent.h>
#include <model/text_utils.h>

#include <QString>

class QIODevice;

// A container component that carries any persistent object as its `Data`, so
// that the object can be written and read as the root of a component stream:
// "object <container name>: TObjectFile", then the object's properties as
// "Data.<name>" lines and its children as the container's blocks.
class TObjectFile : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TStreamable* Data READ Data WRITE SetData)
public:
    explicit TObjectFile(QObject* owner = nullptr);

    // Not owned.
    TStreamable* Data() const { return FData; }
    void SetData(TStreamable* data) { FData = data; }

    QList<TStreamable*> StreamChildren() const override;
    bool MayDropStreamChild() const override;
    TStreamable* AdoptStreamChild(std::unique_ptr<TStreamable> child) override;
    TStreamable* FindStreamChild(const QString& name) const override;

private:
    TStreamable* FData = nullptr;
};

// Registers TObjectFile with the object streams (once, at start-up).
void RegisterObjectFileClasses();

// Writes the object in the text form into the file. The file is replaced only
// once it is complete, so a failure leaves the old one whole. Raises
// EFCreateError when the file cannot be written, EWriteError when the object
// cannot.
void SaveObjectToFile(const QString& fileName, const TStreamable& object, const QString& containerName);
// Reads the file's text form into the object; does nothing when the file does
// not exist. Raises EFOpenError and EReadError.
void LoadObjectFromFile(const QString& fileName, TStreamable& object);

// Writes the object in the text or binary form at the device's current
// position. Raises EWriteError, and EFCreateError when the device takes less.
void SaveObjectToStream(
    QIODevice& device, const TStreamable& object, const QString& containerName, bool textForm);
// Reads one object in the text or binary form from the device's current
// position and leaves the device just behind it (when it can seek). Raises
// EReadError.
void LoadObjectFromStream(QIODevice& device, TStreamable& object, bool textForm);
