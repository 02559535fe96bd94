// The web-view helper's line reader on arbitrary bytes cut at random places,
// with lines read between the pieces. It gives the same lines as cutting the
// whole stream at its line feeds does, drops exactly the lines longer than
// its bound (counting the unfinished one at the end once it is), and every
// line it gives that is a message reads back the same once encoded again.
#include "kit/webview/helper/protocol.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using quorvel::webview::LineReader;

[[noreturn]] void broken(const char *what, const QByteArray &line = {})
{
    std::fprintf(stderr, "%s\nline: %s\n", what, line.toPercentEncoding().constData());
    std::abort();
}

struct Expected {
    std::vector<QByteArray> lines;
    int dropped = 0;
};

Expected cutAtLineFeeds(const QByteArray &stream, qsizetype bound)
{
    Expected expected;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = stream.indexOf('\n', start);
        const qsizetype length = (end < 0 ? stream.size() : end) - start;
        if (length > bound)
            ++expected.dropped;
        else if (end >= 0)
            expected.lines.push_back(stream.sliced(start, length));
        if (end < 0)
            return expected;
        start = end + 1;
    }
}

void checkMessage(const QByteArray &line)
{
    const std::optional<quorvel::webview::Message> message = quorvel::webview::decode(line);
    if (!message)
        return;
    const QByteArray again = quorvel::webview::encode(message->verb, message->argument);
    if (again.count('\n') != 1 || !again.endsWith('\n'))
        broken("an encoded message is not one line", line);
    const std::optional<quorvel::webview::Message> reread = quorvel::webview::decode(again.chopped(1));
    if (!reread || reread->verb != message->verb || reread->argument != message->argument)
        broken("a message does not read back the same", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Small bounds, so that short inputs reach them, and the real one.
    const qsizetype bound = input.ConsumeBool() ? LineReader::maxLine : input.ConsumeIntegralInRange<qsizetype>(0, 64);
    std::vector<std::size_t> cuts;
    const std::size_t cutCount = input.ConsumeIntegralInRange<std::size_t>(0, 32);
    for (std::size_t i = 0; i < cutCount; ++i)
        cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 256));
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    const QByteArray stream(reinterpret_cast<const char *>(rest.data()), static_cast<qsizetype>(rest.size()));

    LineReader reader(bound);
    std::vector<QByteArray> got;
    const auto drain = [&](std::size_t most) {
        for (std::size_t n = 0; n < most; ++n) {
            std::optional<QByteArray> line = reader.next();
            if (!line)
                return;
            if (line->contains('\n') || line->size() > bound)
                broken("a line with a line feed, or past the bound", *line);
            got.push_back(std::move(*line));
        }
    };
    qsizetype at = 0;
    for (std::size_t i = 0; at < stream.size(); ++i) {
        const qsizetype piece = i < cuts.size() ? static_cast<qsizetype>(cuts[i]) : stream.size() - at;
        const qsizetype taken = std::min(piece, stream.size() - at);
        reader.append(QByteArrayView(stream.constData() + at, taken));
        at += taken;
        // Some lines read now, the rest after later pieces.
        drain(i < cuts.size() ? cuts[i] % 3 : 0);
    }
    drain(static_cast<std::size_t>(-1));

    const Expected expected = cutAtLineFeeds(stream, bound);
    if (got != expected.lines)
        broken("the lines differ from the stream cut at its line feeds");
    if (reader.dropped() != expected.dropped)
        broken("the count of dropped lines is wrong");
    for (const QByteArray &line : got)
        checkMessage(line);
    return 0;
}
