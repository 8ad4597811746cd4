// Replays recorded stream files (one message a line) through the market
// cache and prints what the cache holds, to compare line by line with
// another reader of the same files.
//
//   stream_replay [--after N] FILE...
//
// Every "mcm" line goes through the cache; other lines are counted and
// skipped. The speed of the cache pass (reading the files excluded) goes to
// standard error, the cache's table (MarketCacheReport) to standard output,
// after the last line or, with --after, after line N. The pass is timed in
// processor time of the thread, so a busy machine does not skew it, after an
// untimed pass through a scratch cache.

#include <exchange/stream_cache_reader.h>
#include <exchange/stream_line.h>
#include <exchange/stream_market_cache.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int Usage()
{
    std::fprintf(stderr, "usage: stream_replay [--after N] FILE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long long after = -1;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--after") == 0 && i + 1 < argc) {
            char* end = nullptr;
            after = std::strtoll(argv[++i], &end, 10);
            if (!end || *end != '\0' || after < 0)
                return Usage();
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            paths.emplace_back(argv[i]);
        }
    }
    if (paths.empty())
        return Usage();

    std::string text;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "stream_replay: cannot read %s\n", path.c_str());
            return 1;
        }
        text.append(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
        if (!text.empty() && text.back() != '\n')
            text += '\n';
    }
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    if (after >= 0 && static_cast<std::size_t>(after) < lines.size())
        lines.resize(static_cast<std::size_t>(after));
    // Queued as the stream client queues received lines.
    std::vector<std::string> padded;
    padded.reserve(lines.size());
    for (const std::string_view line : lines)
        padded.push_back(PaddedStreamLine(line));

    // One pass through a scratch cache first, so that the timed pass finds
    // the code, the parser's buffers and the date functions warm (a file of
    // a few lines would otherwise time their first use).
    try {
        TStreamMarketCache scratch;
        TStreamCacheReader warmUp(&scratch);
        for (const std::string& line : padded)
            warmUp.ReadPaddedLine(line);
    } catch (const std::exception&) {
        // The timed pass meets the same fault and reports it.
    }

    TStreamMarketCache cache;
    TStreamCacheReader reader(&cache);
    std::size_t changes = 0;
    std::size_t others = 0;
    std::size_t bytes = 0;
    const double started = CpuSeconds();
    try {
        for (const std::string& line : padded) {
            std::string_view op;
            bytes += line.size() - StreamLinePadding;
            if (reader.ReadPaddedLine(line, &op) && op == "mcm")
                ++changes;
            else
                ++others;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stream_replay: %s\n", error.what());
        return 1;
    }
    const double seconds = CpuSeconds() - started;
    const double total = static_cast<double>(changes + others);
    std::fprintf(stderr, "%zu market change lines (%zu others skipped), %.3f MB in %.6f s: %.0f lines/s, %.1f MB/s\n",
                 changes, others, static_cast<double>(bytes) / 1e6, seconds, seconds > 0 ? total / seconds : 0.0,
                 seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0);
    const std::string report = MarketCacheReport(cache);
    std::fwrite(report.data(), 1, report.size(), stdout);
    return 0;
}
