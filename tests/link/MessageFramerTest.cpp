/*
 * Checks MessageFramer, which cuts top-level {...} objects out of a byte stream. Text before an
 * object's opening brace is dropped along with it, and braces inside strings (escapes included) do
 * not count. An unfinished tail is kept for the next append. At most eight candidate opening
 * braces are tried per call. Past kMaxBuffered (65536) bytes, text before the first brace is
 * dropped, or the whole buffer is emptied. ReferenceFramer restates these rules with plain string
 * searches, and a randomized test checks that both agree on every call.
 */
#include "link/MessageFramer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zivra {
namespace {

// Takes every message that is complete so far, in order.
std::vector<std::string> drain(MessageFramer& f) {
    std::vector<std::string> out;
    std::string m;
    while (f.next(m))
        out.push_back(m);
    return out;
}

void feed(MessageFramer& f, const std::string& s) {
    f.append(s.data(), s.size());
}

TEST(MessageFramer, TakesWholeObjectsAndKeepsTheUnfinishedTail) {
    MessageFramer f;
    // The leading "xx" goes out with the first object, leaving the 4 bytes {"M" buffered.
    feed(f, R"(xx{"M":4,"P":10,"C":1}{"M")");
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"M":4,"P":10,"C":1})"});
    EXPECT_EQ(f.buffered(), 4u);  // {"M"
    feed(f, R"(:253})");
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"M":253})"});
    EXPECT_EQ(f.buffered(), 0u);
}

TEST(MessageFramer, BracesAndEscapesInsideStringsDoNotCount) {
    MessageFramer f;
    const std::string texts[] = {
        R"({"N":"a}b","A":1,"I":2})",
        R"({"N":"q\"}{","A":1})",
        R"({"N":"back\\","A":1})",
        R"({"o":{"i":{"x":"}"}},"y":1})",
    };
    // One framer is reused for every text, so each object must also leave the buffer empty for the
    // next.
    for (const auto& t : texts) {
        feed(f, t);
        EXPECT_EQ(drain(f), std::vector<std::string>{t}) << t;
    }
}

TEST(MessageFramer, GivesUpAnUnfinishedHeadWhenALaterObjectCompletes) {
    MessageFramer f;
    feed(f, R"({"M":4,"P":10)");
    EXPECT_TRUE(drain(f).empty());
    // The later brace starts an object that completes, so the earlier unfinished start is
    // discarded along with it and the buffer empties.
    feed(f, R"({"C":0})");
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"C":0})"});
    EXPECT_EQ(f.buffered(), 0u);
}

TEST(MessageFramer, TriesAtMostEightCandidates) {
    MessageFramer f;
    // Eight unfinished candidates, then a complete object that is the ninth candidate.
    feed(f, std::string(8, '{') + R"({"C":0})");
    std::string m;
    // Every candidate start is nested deeper than the last; none of the first eight completes,
    // and the ninth is never looked at.
    EXPECT_FALSE(f.next(m));
    EXPECT_EQ(f.buffered(), 15u);

    MessageFramer g;
    // With seven leading braces, the eighth candidate is the complete object itself.
    feed(g, std::string(7, '{') + R"({"C":0})");
    ASSERT_TRUE(g.next(m));  // the eighth candidate completes
    EXPECT_EQ(m, R"({"C":0})");
}

TEST(MessageFramer, SplitAtEveryPositionGivesTheSameMessages) {
    const std::string stream =
        R"(junk{"M":4,"P":5,"S":0,"VDIVV":1000}{"D":"AAAA"}{"N":"}{\"","A":1}{"D":""})";
    std::vector<std::string> expected;
    {
        // Messages from the unsplit stream are the baseline that every cut is compared with.
        MessageFramer f;
        feed(f, stream);
        expected = drain(f);
    }
    ASSERT_EQ(expected.size(), 4u);
    // Cutting at 0 and at the full size covers an empty first or second append.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        MessageFramer f;
        feed(f, stream.substr(0, cut));
        auto got = drain(f);
        feed(f, stream.substr(cut));
        const auto rest = drain(f);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, expected) << "cut at " << cut;
    }
}

TEST(MessageFramer, ByteByByteFeedGivesTheSameMessages) {
    std::string stream;
    std::vector<std::string> expected;
    // The 50 objects carry strings of 0 to 196 characters, so one-byte appends cross every kind of
    // position inside them.
    for (int i = 0; i < 50; ++i) {
        expected.push_back(R"({"D":")" + std::string(static_cast<std::size_t>(i * 4), 'Q') +
                           R"("})");
        stream += expected.back();
    }
    MessageFramer f;
    std::vector<std::string> got;
    for (const char c : stream) {
        f.append(&c, 1);
        const auto some = drain(f);
        got.insert(got.end(), some.begin(), some.end());
    }
    EXPECT_EQ(got, expected);
}

TEST(MessageFramer, NullOrEmptyAppendDoesNothing) {
    MessageFramer f;
    // A null pointer with a nonzero length, and a zero length, are both ignored.
    f.append(nullptr, 10);
    f.append("{", 0);
    EXPECT_EQ(f.buffered(), 0u);
}

TEST(MessageFramer, DiscardsAStreamWithoutBracesAtTheBound) {
    MessageFramer f;
    const std::string noise(65536, 'x');
    feed(f, noise);
    // The size is checked only when it is greater than the bound. The next append passes the bound
    // with no brace, so everything is cleared.
    EXPECT_EQ(f.buffered(), 65536u);  // exactly at the bound is kept
    feed(f, std::string(70000 - 65536, 'y'));
    EXPECT_EQ(f.buffered(), 0u);
}

TEST(MessageFramer, DropsGarbageBeforeTheFirstBraceWhenOverTheBound) {
    MessageFramer f;
    feed(f, std::string(65000, 'x'));
    // The total is 65000 + 9 + 1000 = 66009, over the bound. The first brace is at 65000, so only
    // the text before it is dropped, leaving 1009 bytes.
    feed(f, R"({"M":253})" + std::string(1000, 'z'));
    EXPECT_EQ(f.buffered(), 9u + 1000u);
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"M":253})"});
}

TEST(MessageFramer, EmptiesAnUnfinishedObjectLargerThanTheBound) {
    MessageFramer f;
    feed(f, R"({"D":")");
    // The brace is at position 0, so nothing can be trimmed and the whole buffer is emptied.
    feed(f, std::string(65536, 'A'));
    EXPECT_EQ(f.buffered(), 0u);
    // The framer recovers with the next object.
    feed(f, R"("}{"M":253})");
    EXPECT_EQ(drain(f), std::vector<std::string>{R"({"M":253})"});
}

TEST(MessageFramer, ResetEmptiesTheBuffer) {
    MessageFramer f;
    feed(f, R"({"M":4,"P)");
    f.reset();
    EXPECT_EQ(f.buffered(), 0u);
    // After reset, "10}" has no opening brace, so it yields nothing.
    feed(f, R"(10})");
    EXPECT_TRUE(drain(f).empty());
}

// Literal reading of the framing rules, without the saved walk or the consumed-prefix offset.
class ReferenceFramer {
  public:
    // The bound is checked after the bytes are appended. When the first brace is at 0 or there is
    // none, the buffer is cleared.
    void append(const std::string& bytes) {
        if (bytes.empty())
            return;
        buf_ += bytes;
        if (buf_.size() > MessageFramer::kMaxBuffered) {
            const auto brace = buf_.find('{');
            if (brace != std::string::npos && brace != 0) {
                buf_.erase(0, brace);
            } else {
                buf_.clear();
            }
        }
    }
    // Each of up to eight candidates is scanned from scratch from its own brace, tracking depth
    // and string and escape state. A close at depth 1 returns that object and erases everything
    // through it, including skipped candidates and leading text.
    bool next(std::string& out) {
        std::size_t pos = 0;
        for (int k = 0; k < 8; ++k) {
            const auto brace = buf_.find('{', pos);
            if (brace == std::string::npos)
                return false;
            int depth = 0;
            bool inString = false, escaped = false;
            for (std::size_t i = brace; i < buf_.size(); ++i) {
                const char c = buf_[i];
                if (inString) {
                    if (escaped)
                        escaped = false;
                    else if (c == '\\')
                        escaped = true;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '{') {
                    ++depth;
                } else if (c == '}') {
                    if (depth == 1) {
                        out = buf_.substr(brace, i - brace + 1);
                        buf_.erase(0, i + 1);
                        return true;
                    }
                    --depth;
                }
            }
            // Because each scan starts again, a brace that an earlier candidate saw inside a
            // string can still be a candidate here.
            pos = brace + 1;
        }
        return false;
    }
    std::size_t buffered() const { return buf_.size(); }

  private:
    std::string buf_;
};

TEST(MessageFramer, RandomChunkingMatchesTheLiteralRules) {
    // The fixed seed makes every run repeat the same 500 streams.
    std::mt19937 rng(99);
    // Subtracting 1 from sizeof excludes the terminating null, so only these eight characters are
    // drawn.
    const char alphabet[] = "{}\"\\ab:,";
    for (int round = 0; round < 500; ++round) {
        std::string stream;
        const int len = static_cast<int>(rng() % 400);
        for (int i = 0; i < len; ++i)
            stream.push_back(alphabet[rng() % (sizeof alphabet - 1)]);

        MessageFramer framer;
        ReferenceFramer reference;
        std::size_t pos = 0;
        while (pos < stream.size()) {
            // Chunks are 1 to 24 bytes, cut short at the end of the stream.
            const std::size_t n = std::min<std::size_t>(1 + rng() % 24, stream.size() - pos);
            const std::string piece = stream.substr(pos, n);
            framer.append(piece.data(), piece.size());
            reference.append(piece);
            pos += n;
            // Take a random number of messages per read, as a receiver interrupted by others
            // would; both must agree on every call.
            const int takes = static_cast<int>(rng() % 4);
            for (int t = 0; t < takes; ++t) {
                std::string a, b;
                const bool gotA = framer.next(a);
                const bool gotB = reference.next(b);
                ASSERT_EQ(gotA, gotB) << "round " << round << " at " << pos;
                if (!gotA)
                    break;
                ASSERT_EQ(a, b) << "round " << round << " at " << pos;
            }
            // The buffered sizes are compared after every read, so a difference in trimming shows
            // even when no message is taken.
            ASSERT_EQ(framer.buffered(), reference.buffered())
                << "round " << round << " at " << pos;
        }
    }
}

}  // namespace
}  // namespace zivra
