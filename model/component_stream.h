#pragma once

#include <model/persistent.h>

#include <QByteArray>
#include <QString>

// Object trees written and read in the component stream's text form (files)
// and in our own binary form (in-memory copies).
//
// The text form: one block per object, "object " [name ": "] class
// [" [" position "]"] (or "inherited"/"inline"), the property lines two blanks
// deeper ("Name = value", dotted paths into object-valued properties), the
// child blocks, "end"; every line ends with CR LF. A UTF-8 byte-order mark
// leads only when a header or identifier needs bytes above 127. Readers take
// LF line ends, keywords in any letter case, '' in strings and the "c" and "d"
// number suffixes as well.
//
// Reading sets the root's properties and creates its children by registered
// class name. Whatever was read before an error stays; Loaded runs only when
// the whole tree was read. Any input gives a tree or an EReadError, never
// more nesting than MaxStreamNesting or a value larger than the input.

// The first line of one block.
struct TObjectHeader {
    TChildKind Kind = TChildKind::ckObject;
    QString Name;
    QString ClassName;
    int Position = -1;
};

// What a write produces, in order: per block the header, the property values
// (a collection as its items' properties), the end of the properties, the
// child blocks and the end of the block.
class TStreamSink {
public:
    TStreamSink() = default;
    virtual ~TStreamSink() = default;
    TStreamSink(const TStreamSink&) = delete;
    TStreamSink& operator=(const TStreamSink&) = delete;

    virtual void BeginObject(const TObjectHeader& header) = 0;
    virtual void PropertyValue(const QString& path, const TStreamValue& value) = 0;
    virtual void BeginCollection(const QString& path) = 0;
    virtual void BeginItem() = 0;
    virtual void EndItem() = 0;
    virtual void EndCollection() = 0;
    virtual void EndProperties() = 0;
    virtual void EndObject() = 0;
};

// Walks the tree under `root` into a sink. Raises EWriteError for a name that
// is no identifier and for a tree nested deeper than MaxStreamNesting.
void WriteObject(const TStreamable& root, TStreamSink& sink, const TStreamWriteOptions& options = {});

// The whole text or binary form of the tree under `root`.
// A class whose meta-object carries this class info ("true") has every
// property written whose value is left out as a default (a 0, an empty
// string, the declared default) while the class starts with another one:
// it would otherwise read back as the start value. A fresh object of the
// class, made through the class registry, gives the start values.
inline constexpr char StreamStartValuesKey[] = "StreamStartValues";

QByteArray ObjectToText(const TStreamable& root, const TStreamWriteOptions& options = {});
QByteArray ObjectToBinary(const TStreamable& root, const TStreamWriteOptions& options = {});

// Reads one tree from the start of `data` into `root` and returns how many
// bytes it took (the text form's last line end included). Raises EReadError;
// text read as binary fails on the signature, binary read as text on line 1.
qsizetype ReadObjectText(const QByteArray& data, TStreamable& root);
qsizetype ReadObjectBinary(const QByteArray& data, TStreamable& root);

// One value written after " = " in the text form ("tkDaily", "'a'#39", "1.5"),
// as declared defaults give them. Raises EReadError.
TStreamValue ParseStreamValueText(const QString& text);

// Numbers as the text form writes them: doubles with 18 decimals of 16
// significant digits ("1.010000000000000000"), the exponent form from 1E15 up
// and below 1E-3 ("1.5E20"); NAN, INF, -INF.
QByteArray FormatStreamFloat(double value);
