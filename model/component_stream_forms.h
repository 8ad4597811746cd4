#pragma once

#include <model/component_stream.h>

#include <QByteArray>
#include <QString>

#include <memory>

// The two forms of the component stream behind one reader: a source parses
// its form and answers the reader's questions in stream order.
class TStreamSource {
public:
    TStreamSource() = default;
    virtual ~TStreamSource() = default;
    TStreamSource(const TStreamSource&) = delete;
    TStreamSource& operator=(const TStreamSource&) = delete;

    // The signature (binary) or byte-order mark (text) and the first header.
    virtual TObjectHeader ReadRootHeader() = 0;
    // Inside a block or an item: reads the next property's path; false when
    // the properties are done. After the last property of an item, EndItem
    // follows.
    virtual bool NextProperty(QString& path) = 0;
    // The value that follows is a collection.
    virtual bool PeekCollection() = 0;
    // Any value but a collection.
    virtual TStreamValue ReadValue() = 0;
    virtual void BeginCollection() = 0;
    // Reads the start of the next item; false (the collection's end read) when
    // none follows.
    virtual bool NextItem() = 0;
    virtual void EndItem() = 0;
    // Reads a child's header, or the end of the block (false).
    virtual bool NextChild(TObjectHeader& header) = 0;
    // The line being read (0 in the binary form) and the bytes taken so far.
    virtual int Line() const = 0;
    virtual qsizetype Consumed() const = 0;
};

std::unique_ptr<TStreamSource> MakeTextSource(const QByteArray& data);
std::unique_ptr<TStreamSource> MakeBinarySource(const QByteArray& data);
std::unique_ptr<TStreamSink> MakeTextSink(QByteArray& out);
std::unique_ptr<TStreamSink> MakeBinarySink(QByteArray& out);

// A text sink sets the mark when it wrote bytes above 127 outside strings.
bool TextSinkNeedsBom(const TStreamSink& sink);

// Reads one tree from a source into `root` (what ReadObjectText and
// ReadObjectBinary share).
void ReadObjectFrom(TStreamSource& source, TStreamable& root);

// Component names and class names in headers.
bool IsStreamIdent(const QString& text);
