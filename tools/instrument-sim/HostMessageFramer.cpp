/*
 * Cuts a byte stream from the host into flat JSON objects. Bytes before a '{' are skipped. Quoted
 * text is copied with its escapes, so braces inside strings are ignored, and the first unquoted
 * '}' completes an object. Completed objects queue for next(), oldest first; when the queue is
 * full, the oldest is dropped.
 */
#include "HostMessageFramer.h"

namespace zivra::sim {

void HostMessageFramer::append(const char* data, std::size_t size) {
    if (data == nullptr)
        return;
    for (std::size_t i = 0; i < size; ++i)
        take(data[i]);
}

void HostMessageFramer::take(char ch) {
    if (current_.empty()) {
        if (ch != '{')
            return;  // noise between objects
        current_.push_back(ch);
        inString_ = false;
        escaped_ = false;
        return;
    }
    if (inString_) {
        current_.push_back(ch);
        if (escaped_) {
            escaped_ = false;
        } else if (ch == '\\') {
            escaped_ = true;
        } else if (ch == '"') {
            inString_ = false;
        }
    } else if (ch == '{') {
        // A nested brace cannot belong to a host message: the previous one was cut short.
        current_.assign(1, '{');
        return;
    } else {
        current_.push_back(ch);
        if (ch == '"') {
            inString_ = true;
        } else if (ch == '}') {
            if (ready_.size() >= kMaxReady)
                ready_.pop_front();
            ready_.push_back(std::move(current_));
            current_.clear();
            return;
        }
    }
    // Checked after each byte, so an unterminated object is discarded once it passes the limit,
    // and framing resumes at the next '{'.
    if (current_.size() > kMaxObjectBytes)
        current_.clear();
}

bool HostMessageFramer::next(std::string& out) {
    if (ready_.empty())
        return false;
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

void HostMessageFramer::reset() {
    current_.clear();
    inString_ = false;
    escaped_ = false;
    ready_.clear();
}

}  // namespace zivra::sim
