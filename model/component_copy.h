#pragma once

#include <model/persistent.h>

#include <memory>

// Copies and comparisons of persistent objects through the binary form of the
// object streams: what a stream carries is what is copied and compared.

// Writes `source` in the binary form under the name of `destination` and
// reads that into `destination`: its stored properties and its children,
// which are created anew as children of `destination`. The destination keeps
// its own name and every value the stream does not carry (whatever is not
// stored, and anything that is not streamed at all, such as an Id). The
// source is not changed. Raises EWriteError or EReadError.
void CopyComponent(TStreamable& destination, const TStreamable& source);

// A new object of the source's registered class holding a copy of it (see
// CopyComponent). Raises EReadError "Class <name> not found" for a class that
// the object streams cannot create; nothing is left behind on failure.
std::unique_ptr<TStreamable> CloneComponent(const TStreamable& source);

// The clone as the class the caller knows the source to be; EConvertError
// when the registered class makes something else.
template <typename T>
std::unique_ptr<T> CloneComponentAs(const T& source)
{
    std::unique_ptr<TStreamable> clone = CloneComponent(source);
    auto* typed = dynamic_cast<T*>(clone.get());
    if (!typed)
        throw EConvertError(QString::fromUtf16(SCannotAssign)
                                .arg(source.StreamClassName(), clone->StreamClassName()));
    clone.release();
    return std::unique_ptr<T>(typed);
}

// Whether the calling thread is writing one of the in-memory copies above.
// Secrets (a saved password) travel only in those: a file, the clipboard or
// any other stream leaves them out.
bool IsWritingMemoryCopy();

// True when both objects write the same binary form: same names, classes,
// stored values (floating-point values bit for bit) and children.
bool ComponentsEqual(const TStreamable& a, const TStreamable& b);
