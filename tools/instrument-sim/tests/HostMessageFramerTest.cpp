// The instrument's framing of the host's back-to-back JSON objects.

#include "HostMessageFramer.h"

#include <gtest/gtest.h>

namespace zivra::sim {
namespace {

// Takes every complete object the framer holds and leaves any unfinished tail inside it.
std::vector<std::string> drain(HostMessageFramer& f) {
    std::vector<std::string> out;
    std::string msg;
    while (f.next(msg))
        out.push_back(msg);
    return out;
}

struct FramerCase {
    const char* label;
    std::vector<std::string> pieces;  // appended one after the other
    std::vector<std::string> expected;
};

// Bytes outside any object, including stray "}" and quotes before the first "{", are skipped;
// braces inside strings, even after an escaped quote, do not end an object; an object cut short
// and followed by a new one yields only the whole one; and an unfinished tail yields nothing yet.
TEST(HostMessageFramerTest, CutsTheStreamIntoWholeObjects) {
    const FramerCase cases[] = {
        {"joined",
         {R"({"M":5,"P":26}{"M":253}{"C":1,"M":6,"P":12})"},
         {R"({"M":5,"P":26})", R"({"M":253})", R"({"C":1,"M":6,"P":12})"}},
        {"split anywhere",
         {R"({"M":5,)", R"("P":2)", R"(6}{"M")", R"(:253})"},
         {R"({"M":5,"P":26})", R"({"M":253})"}},
        {"noise between", {R"(xx}"q{"M":253}  junk}{"M":251})"}, {R"({"M":253})", R"({"M":251})"}},
        {"braces and quotes in strings",
         {R"({"N":"a}b{c\"}"}{"M":253})"},
         {R"({"N":"a}b{c\"}"})", R"({"M":253})"}},
        {"escaped backslash ends string",
         {R"({"N":"a\\"}{"M":253})"},
         {R"({"N":"a\\"})", R"({"M":253})"}},
        {"cut short then whole", {R"({"M":5,"P")", R"({"M":5,"P":26})"}, {R"({"M":5,"P":26})"}},
        {"unfinished tail waits", {R"({"M":253}{"M":5,"P)"}, {R"({"M":253})"}},
    };
    for (const auto& c : cases) {
        HostMessageFramer f;
        for (const auto& p : c.pieces)
            f.append(p.data(), p.size());
        EXPECT_EQ(drain(f), c.expected) << c.label;
    }
}

// Draining after every single byte must give the same three objects, so no framing state may be
// lost between appends.
TEST(HostMessageFramerTest, ByteByByteGivesTheSameObjects) {
    const std::string stream = R"({"M":5,"P":26}{"C":2,"M":6,"P":13,"S":1}{"M":253})";
    HostMessageFramer f;
    std::vector<std::string> got;
    for (const char c : stream) {
        f.append(&c, 1);
        for (auto& m : drain(f))
            got.push_back(m);
    }
    EXPECT_EQ(got, (std::vector<std::string>{R"({"M":5,"P":26})", R"({"C":2,"M":6,"P":13,"S":1})",
                                             R"({"M":253})"}));
}

// The opening plus kMaxObjectBytes of filler already passes the limit before the string closes;
// the rest of that object is discarded and the next object is still found.
TEST(HostMessageFramerTest, AnOversizedObjectIsDroppedAndFramingResumes) {
    HostMessageFramer f;
    std::string huge = R"({"N":")" + std::string(HostMessageFramer::kMaxObjectBytes, 'x');
    f.append(huge.data(), huge.size());
    const std::string rest = R"(x"}{"M":253})";
    f.append(rest.data(), rest.size());
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"M":253})"});
}

// reset discards both the complete {"M":253} and the unfinished object, so the following "P":26}
// is treated as noise and only {"M":251} comes out.
TEST(HostMessageFramerTest, ResetForgetsPartialAndReadyObjects) {
    HostMessageFramer f;
    const std::string s = R"({"M":253}{"M":5,)";
    f.append(s.data(), s.size());
    f.reset();
    const std::string t = R"("P":26}{"M":251})";
    f.append(t.data(), t.size());
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"M":251})"});
}

}  // namespace
}  // namespace zivra::sim
