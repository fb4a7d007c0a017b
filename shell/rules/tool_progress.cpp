// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/rules/tool_progress.h"

#include <charconv>

namespace feldorin {

namespace {

// Reads the progress bar a tool redraws in its text output, and gives either its latest counts or
// the output with the bar taken out. ForEachRedraw looks after each carriage return and hands the
// text there to ReadRedraw, which also accepts a redraw cut off at the end. LastToolProgress and
// WithoutToolProgress are two uses of that walk. Nothing is remembered between calls.
constexpr std::string_view kClear = "\r\033[2K";
constexpr std::string_view kSamples = " samples";

bool IsBarMark(char c) {
    return c == '#' || c == '.';
}

bool IsNumberMark(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '-' || c == '+';
}

// A redraw at the start of `text` (just after its "\r"): its length, the whole of it when it is
// cut off at the end, and its counts when it is complete.
struct Redraw {
    std::size_t length = 0;
    std::optional<ToolProgress> progress;
};

std::optional<Redraw> ReadRedraw(std::string_view text) {
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    std::size_t at = 1;
    while (at < text.size() && IsBarMark(text[at])) {
        ++at;
    }
    // True when what is left of the text is a beginning of `rest`, as " sam" is of " samples": the
    // output may have stopped there.
    const auto cut = [&](std::string_view rest) {
        return at + rest.size() >= text.size() &&
               rest.substr(0, text.size() - at) == text.substr(at);
    };
    const auto whole = [&]() -> std::optional<Redraw> { return Redraw{text.size(), std::nullopt}; };
    if (at == text.size()) {
        return whole();
    }
    if (text.substr(at, 2) != "] ") {
        return cut("] ") ? whole() : std::nullopt;
    }
    at += 2;
    ToolProgress progress;
    const char* const end = text.data() + text.size();
    const auto done = std::from_chars(text.data() + at, end, progress.done);
    // No number could be read. That is a cut only if the text ended right after "] "; otherwise
    // this is not the bar.
    if (done.ec != std::errc()) {
        return at == text.size() ? whole() : std::nullopt;
    }
    // Digits that run to the end may be incomplete, "12" out of "120", so no counts are reported.
    if (done.ptr == end) {
        return whole();
    }
    if (*done.ptr != '/') {
        return std::nullopt;
    }
    const auto total = std::from_chars(done.ptr + 1, end, progress.total);
    at = static_cast<std::size_t>(total.ptr - text.data());
    // The same holds for the total: it counts only once some character follows it.
    if (total.ec != std::errc() || at == text.size()) {
        return total.ptr == end ? whole() : std::nullopt;
    }
    if (text.substr(at, kSamples.size()) != kSamples) {
        return cut(kSamples) ? whole() : std::nullopt;
    }
    at += kSamples.size();
    // ", p = " and the probability, printed with %g.
    constexpr std::string_view kP = ", p = ";
    if (text.substr(at, kP.size()) == kP) {
        at += kP.size();
        // A probability cut short does no harm, as the counts before it are already complete.
        while (at < text.size() && IsNumberMark(text[at])) {
            ++at;
        }
    } else if (at < text.size() && cut(kP)) {
        // Cut within ", p = ". A text ending right after " samples" does not come here, and so
        // keeps its counts.
        return whole();
    }
    Redraw redraw{at, std::nullopt};
    // Counts that make no sense, a total of 0 or more done than the total, are withheld, but the
    // redraw keeps its length and is still removed.
    if (progress.total != 0 && progress.done <= progress.total) {
        redraw.progress = progress;
    }
    return redraw;
}

// Calls `each(start, redraw)` for every redraw of the bar in `text`, `start` the position of its
// "\r", in order.
template <class Each>
void ForEachRedraw(std::string_view text, Each each) {
    for (std::size_t at = text.find('\r'); at != std::string_view::npos;
         at = text.find('\r', at + 1)) {
        // A carriage return with no bar after it, as in a "\r\n" line end, is passed over and
        // stays in the text.
        if (const std::optional<Redraw> redraw = ReadRedraw(text.substr(at + 1))) {
            each(at, *redraw);
        }
    }
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::optional<ToolProgress> LastToolProgress(std::string_view text) {
    std::optional<ToolProgress> last;
    ForEachRedraw(text, [&last](std::size_t, const Redraw& redraw) {
        // A redraw without counts, such as one cut at the end, leaves the earlier counts standing.
        if (redraw.progress) {
            last = redraw.progress;
        }
    });
    return last;
}

std::string WithoutToolProgress(std::string_view text) {
    std::string out;
    std::size_t kept = 0;
    ForEachRedraw(text, [&](std::size_t start, const Redraw& redraw) {
        out.append(text.substr(kept, start - kept));
        // The 1 is the carriage return. In "a\r[#.] 1/2 samples" the start is 1 and the length 16,
        // so `kept` is 18, the text's end, and "a" remains.
        kept = start + 1 + redraw.length;
    });
    out.append(text.substr(kept));
    // The line cleared at the end.
    for (std::size_t at = 0; (at = out.find(kClear, at)) != std::string::npos;) {
        // `at` stays put, so a sequence that closes up to this position is found next.
        out.erase(at, kClear.size());
    }
    return std::string(Trimmed(out));
}

}  // namespace feldorin
