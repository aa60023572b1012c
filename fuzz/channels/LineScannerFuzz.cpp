// The console line scanner on arbitrary guest bytes. Invariants:
// - no crash, no sanitizer finding;
// - the events do not depend on how the bytes are split into chunks, as long
//   as no split falls inside a character and no unfinished line outgrows the
//   limit (at most 4096 bytes cannot make more than 4096 characters);
// - every event is well formed.
#include "channels/LineScanner.h"

#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using tide::GuestEvent;

namespace {

std::vector<GuestEvent> scanInChunks(std::string_view bytes, std::size_t seed)
{
    tide::LineScanner scanner;
    std::vector<GuestEvent> events;
    std::size_t start = 0;
    for (std::size_t at = 1; at < bytes.size(); ++at) {
        const bool ascii = static_cast<unsigned char>(bytes[at - 1]) < 0x80 && static_cast<unsigned char>(bytes[at]) < 0x80;
        if (!ascii || (at * 2654435761u + seed) % 7 != 0)
            continue;
        for (auto& event : scanner.look(bytes.substr(start, at - start)))
            events.push_back(std::move(event));
        start = at;
    }
    for (auto& event : scanner.look(bytes.substr(start)))
        events.push_back(std::move(event));
    return events;
}

// The address ends before the first "/" character. A "/" byte followed by a
// combining mark is another character, so it may stay in the address.
bool hasSlashCharacter(const std::string& text)
{
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary())
        if (QStringView(line).sliced(start, end - start) == u"/")
            return true;
    return false;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t seed = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    tide::LineScanner scanner;
    const std::vector<GuestEvent> whole = scanner.look(bytes);
    check(static_cast<std::size_t>(scanner.tail().size()) <= bytes.size());

    for (const GuestEvent& event : whole) {
        switch (event.kind) {
        case GuestEvent::Kind::hello: {
            const auto point = event.text.find('.');
            const bool special = event.text.find_first_of("in") != std::string::npos; // inf, nan
            check(special || (point != std::string::npos && point + 3 == event.text.size()));
            break;
        }
        case GuestEvent::Kind::address:
            check(!hasSlashCharacter(event.text) && event.text.find('\n') == std::string::npos);
            break;
        case GuestEvent::Kind::microphone:
            check(event.text.empty());
            break;
        }
    }

    if (bytes.size() <= tide::LineScanner::maxPendingCharacters)
        check(scanInChunks(bytes, seed) == whole);
    return 0;
}
