/*
 * Collects received bytes and cuts out complete top-level JSON objects by counting braces,
 * skipping string contents and escaped characters. append drops consumed bytes lazily and enforces
 * the size bound. next tries '{' positions from head_ using continueWalk and keeps the first
 * candidate's walk in first_, so that after small appends the scan resumes where it stopped.
 * consumeThrough moves head_ past a returned object and drops the saved walk. Callers append and
 * then call next until it returns false.
 */
#include "link/MessageFramer.h"

#include <cstring>

namespace zivra {

void MessageFramer::append(const char* bytes, std::size_t length) {
    if (bytes == nullptr || length == 0)
        return;
    // Compaction happens here rather than in consumeThrough, so several next calls on one buffer
    // do not each shift the string.
    if (head_ > 0) {
        // Positions shift: drop what was consumed and move the saved walk with it.
        buffer_.erase(0, head_);
        if (first_.valid) {
            // The saved indices are absolute, so they move with the erase: brace 120 and scanned
            // 300 with head_ 100 become 20 and 200.
            first_.brace -= head_;
            first_.scanned -= head_;
        }
        head_ = 0;
    }
    buffer_.append(bytes, length);
    if (buffer_.size() > kMaxBuffered) {
        const std::size_t brace = buffer_.find('{');
        // On overflow, text before the first '{' is dropped. If the '{' is already at index 0, the
        // buffer is one oversized unfinished object and is cleared. In both cases the saved walk
        // no longer matches the positions, so it is reset.
        if (brace != std::string::npos && brace != 0) {
            buffer_.erase(0, brace);
        } else {
            // No object start at all, or one unfinished object larger than the bound.
            buffer_.clear();
        }
        first_ = Walk{};
    }
}

std::size_t MessageFramer::continueWalk(Walk& w) const {
    const char* data = buffer_.data();
    const std::size_t size = buffer_.size();
    std::size_t i = w.scanned;
    int depth = w.depth;
    bool inString = w.inString;
    bool escaped = w.escaped;
    std::size_t closing = std::string::npos;
    while (i < size) {
        if (inString) {
            // Fast skip over plain string bytes (base64 payloads are long strings).
            if (escaped) {
                escaped = false;
                ++i;
                continue;
            }
            // Looks for the next quote, then for a backslash only before that quote; whichever
            // comes first ends the skip. An escape makes the following byte be skipped, so \" does
            // not close the string.
            const char* q = static_cast<const char*>(std::memchr(data + i, '"', size - i));
            const std::size_t span = (q ? static_cast<std::size_t>(q - data) : size) - i;
            const char* b = static_cast<const char*>(std::memchr(data + i, '\\', span));
            const char* stop = b ? b : q;
            // Neither a quote nor a backslash was found: the string runs past the buffered bytes,
            // and the walk is saved with inString still true.
            if (stop == nullptr) {
                i = size;
                break;
            }
            i = static_cast<std::size_t>(stop - data);
            if (*stop == '\\') {
                escaped = true;
            } else {
                inString = false;
            }
            ++i;
            continue;
        }
        const char c = data[i];
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // The walk starts on the candidate's own '{' at depth 0, so the '}' seen at depth 1 is
            // its match.
            if (depth == 1) {
                closing = i;
                ++i;
                break;
            }
            --depth;
        }
        ++i;
    }
    w.scanned = i;
    w.depth = depth;
    w.inString = inString;
    w.escaped = escaped;
    return closing;
}

void MessageFramer::consumeThrough(std::size_t index) {
    head_ = index + 1;
    first_ = Walk{};
    // When everything has been consumed, the buffer is emptied at once instead of waiting for the
    // next append.
    if (head_ == buffer_.size()) {
        buffer_.clear();
        head_ = 0;
    }
}

bool MessageFramer::next(std::string& out) {
    std::size_t pos = head_;
    for (int candidate = 0; candidate < kMaxCandidates; ++candidate) {
        const std::size_t brace = buffer_.find('{', pos);
        if (brace == std::string::npos)
            return false;

        Walk scratch;
        // Only the first candidate keeps its progress across calls; later candidates use a scratch
        // walk and are rescanned on every call.
        Walk& walk = (candidate == 0) ? first_ : scratch;
        // A saved walk that belongs to a different '{', for example after an overflow trim, is
        // started over.
        if (!walk.valid || walk.brace != brace) {
            walk = Walk{true, brace, brace, 0, false, false};
        }
        const std::size_t closing = continueWalk(walk);
        if (closing != std::string::npos) {
            // Stray bytes and unfinished earlier candidates between head_ and brace are consumed
            // along with this object.
            out.assign(buffer_, brace, closing - brace + 1);
            consumeThrough(closing);
            return true;
        }
        // The next search starts just after this '{', so a '{' nested inside the unfinished
        // candidate can become the next candidate.
        pos = brace + 1;
    }
    return false;
}

void MessageFramer::reset() {
    buffer_.clear();
    head_ = 0;
    first_ = Walk{};
}

}  // namespace zivra
