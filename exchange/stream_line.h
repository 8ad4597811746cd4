#pragma once

#include <model/exception.h>

#include <cstddef>
#include <string>
#include <string_view>

class TStreamChangeSink;
struct TStreamKernel;

// A received stream line that cannot be taken in (a value of the wrong type,
// an id that is not a number): it ends the connection.
class EStreamFormatError : public ExceptionOf<EStreamFormatError> {
public:
    using ExceptionOf::ExceptionOf;
};

// The fields of a stream line the client reads. The texts point into the
// parser that read them and last until its next line.
struct TStreamLine {
    std::string_view Op;
    int Id = 0; // 0 when absent
    std::string_view Ct;
    std::string_view Clk;
    std::string_view InitialClk;
    std::string_view StatusCode;
    std::string_view ErrorCode;
    std::string_view ErrorMessage;
    std::string_view ConnectionId;
    bool ConnectionClosed = false;
    // The line carries the integer "status" 503 (stale data).
    bool Status503 = false;
};

// Zero bytes kept after a received line, so that the reader can take it where
// it is instead of copying it into a padded buffer of its own.
inline constexpr std::size_t StreamLinePadding = 64;

// The line followed by StreamLinePadding zero bytes, and the line again.
std::string PaddedStreamLine(std::string_view line);
// Appends the line and its padding to `out`, where lines lie back to back.
void AppendPaddedStreamLine(std::string& out, std::string_view line);
inline std::string_view UnpaddedStreamLine(const std::string& padded)
{
    return std::string_view(padded).substr(0, padded.size() - StreamLinePadding);
}

// Reads the head fields of stream lines with simdjson On-Demand over a padded
// buffer it reuses, with the reader built for the processor's instruction
// set. One parser per thread.
class TStreamLineParser {
public:
    TStreamLineParser();
    // With the reader built for one instruction set ("icelake", "haswell",
    // "westmere", "fallback"); raises when the processor cannot run it.
    explicit TStreamLineParser(const char* kernelName);
    static bool KernelRunsHere(const char* kernelName);
    ~TStreamLineParser();
    TStreamLineParser(const TStreamLineParser&) = delete;
    TStreamLineParser& operator=(const TStreamLineParser&) = delete;

    // False when the line is not a JSON object (such lines are ignored);
    // raises EStreamFormatError when a field has a value of the wrong kind.
    // Ids are accepted as numbers or numeric strings. The items of a market
    // or order change message that carries data go to `sink` as they are
    // read (none without a sink).
    bool Parse(std::string_view line, TStreamLine& fields, TStreamChangeSink* sink = nullptr);
    // The same for a PaddedStreamLine, read without a copy.
    bool ParsePadded(const std::string& padded, TStreamLine& fields, TStreamChangeSink* sink = nullptr);
    // The same for a line followed in memory by StreamLinePadding zero bytes.
    bool ParseBeforePadding(std::string_view line, TStreamLine& fields, TStreamChangeSink* sink = nullptr);
    // The instruction set the reader was built for ("haswell", ...).
    const char* KernelName() const;
    // About how many bytes of buffers the reader keeps between lines: a
    // large line's are given back once it has been read.
    std::size_t HeldBytes() const;

private:
    const TStreamKernel& FKernel;
    void* FState;
};
