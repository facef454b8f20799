/*
 * Feeds the playback loader CSV text and checks the samples, range, interval, channel name or
 * failure message it produces. Every input goes through parse, which feeds the same bytes in one
 * call and again in 1- and 7-byte pieces and demands identical outcomes, so no rule may depend on
 * where a feed call splits a line. The table in StructureRulesAndMessages covers the header rules
 * and their messages. The later tests cover value conversion, the sample and line limits, the
 * first playback window, and random or truncated input.
 */
#include "capture/CsvParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "capture/Playback.h"
#include "engine/Scales.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

// Header block as the recorder writes it, CR LF line ends included. It is reused to show that a
// repeated header block loads and that a file cut at any byte either loads or names what is
// missing.
const std::string kRecorderHeader =
    "\xEF\xBB\xBF# 设备: Scope uniqueId=1\r\n# 采样: 20.000 us/点 时基: 1 ms/div\r\n"
    "# 档位: CH1=1000 mV/div\r\nn,t_us,CH1_mV\r\n";

// Result of one load: ok is false when a feed or finish refused, and message holds the parser's
// message either way.
struct Outcome {
    bool ok = false;
    std::wstring message;
    PlaybackFile file;
};

// Stops feeding at the first refused piece, and calls finish only if every piece was taken. For an
// empty input no feed happens, and finish alone decides the outcome.
Outcome parseInPieces(const std::string& bytes, std::size_t piece) {
    Outcome o;
    CsvParser parser;
    bool fed = true;
    for (std::size_t at = 0; fed && at < bytes.size(); at += piece)
        fed = parser.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    o.ok = fed && parser.finish(o.file);
    o.message = parser.message();
    return o;
}

// Parses whole and in pieces of 1 and 7 bytes; the three must agree.
Outcome parse(const std::string& bytes) {
    // A piece one byte longer than the input means exactly one feed call for any non-empty input.
    Outcome whole = parseInPieces(bytes, bytes.size() + 1);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
        if (bytes.size() > 100000)
            break;  // the big inputs are split by their size already
        const Outcome split = parseInPieces(bytes, piece);
        EXPECT_EQ(split.ok, whole.ok) << "pieces of " << piece;
        EXPECT_EQ(split.message, whole.message) << "pieces of " << piece;
        EXPECT_EQ(split.file, whole.file) << "pieces of " << piece;
    }
    return whole;
}

// One table case. message names the expected failure, or is null when the input must load. The
// remaining fields then give the expected result, and their defaults match the usual 20 us, 1000
// mV/div head with a CH1 column.
struct Row {
    const char* name;
    std::string input;
    const wchar_t* message;             // nullptr: loads
    std::vector<std::int16_t> samples;  // when it loads
    std::int32_t mvPerDiv = 1000;       // when it loads
    double intervalUs = 20.0;           // when it loads
    const wchar_t* channel = L"CH1";    // when it loads
};

// On failure only the message is compared. On success, ASSERT_TRUE ends the case before fields of
// a file that did not load are read.
void expectRow(const Row& row) {
    const Outcome o = parse(row.input);
    if (row.message) {
        EXPECT_FALSE(o.ok) << row.name;
        EXPECT_EQ(o.message, row.message) << row.name;
        return;
    }
    ASSERT_TRUE(o.ok) << row.name << ": " << wideToUtf8(o.message);
    EXPECT_EQ(o.file.samples, row.samples) << row.name;
    EXPECT_EQ(o.file.mvPerDiv, row.mvPerDiv) << row.name;
    EXPECT_EQ(o.file.sampleIntervalUs, row.intervalUs) << row.name;
    EXPECT_EQ(o.file.channelName, row.channel) << row.name;
}

TEST(CsvParser, StructureRulesAndMessages) {
    // Smallest header that loads: 20 us per sample and 1000 mV/div. At that range one millivolt is
    // 0.05 units with the sign flipped, so 20 mV becomes -1.
    const std::string head = "# 20 us/\n# 1000 mV/div\n";
    // Worked cases: in the recorder file, -120 mV at 1000 mV/div is 6 units and 1000 mV is -50. A
    // range of 49.5 rounds to 50 and 0.5 to 1, while 0.3 rounds to 0 and fails. In "1e309 us/"
    // only the 309 next to the key is read, giving 309 us, and "2e10" gives 10 mV/div.
    const std::vector<Row> rows = {
        {"recorder file", kRecorderHeader + "0,0.000,-120\r\n1,20.000,1000\r\n", nullptr, {6, -50}},
        {"range line before interval line",
         "# 档位: CH1=1000 mV/div\n# 采样: 20.000 us/点\nn,t,CH1_mV\n0,0,-20\n",
         nullptr,
         {1}},
        {"lines before the headers are ignored",
         "junk\n1,2,3\n" + head + "n,t,CH1\n0,0,20\n",
         nullptr,
         {-1}},
        {"name without _mV kept, trailing space trimmed",
         head + "n,t, Volts \t\n0,0,0\n",
         nullptr,
         {0},
         1000,
         20.0,
         L" Volts"},
        {"name that is only _mV kept", head + "n,t,_m\n0,0,0\n", nullptr, {0}, 1000, 20.0, L"_m"},
        {"empty lines and CR LF", head + "\r\n\nn,t,CH1_mV\r\n\r\n0,0,20\r\n", nullptr, {-1}},
        {"last line without LF", head + "n,t,CH1_mV\n0,0,20", nullptr, {-1}},
        {"an unreadable interval line is not read for the range",
         "# abc us/ 500 mV/div\n# 20 us/\n# 1000 mV/div\nn,t,CH1\n0,0,20\n",
         nullptr,
         {-1}},
        {"white space between number and key",
         "#   2.5 \t us/\n# x=10mV/div\nn,t,C\n0,0,1\n",
         nullptr,
         {-5},
         10,
         2.5,
         L"C"},
        {"range rounded to whole millivolts",
         "# 1 us/\n# 49.5 mV/div\nn,t,C\n0,0,0\n",
         nullptr,
         {0},
         50,
         1.0,
         L"C"},
        {"an exponent in a header is not part of the number",
         "# 1e309 us/\n# 2e10 mV/div\nn,t,C\n0,0,0\n",
         nullptr,
         {0},
         10,
         309.0,
         L"C"},
        {"a range that rounds to 0 mV/div is no range", "# 1 us/\n# 0.3 mV/div\nn,t,C\n0,0,9\n",
         kLoadNoRange},
        {"a range that rounds to 1 mV/div",
         "# 1 us/\n# 0.5 mV/div\nn,t,C\n0,0,1\n",
         nullptr,
         {-50},
         1,
         1.0,
         L"C"},
        {"header block repeated",
         kRecorderHeader + "0,0,20\r\n" + kRecorderHeader + "1,20,40\r\n",
         nullptr,
         {-1, -2}},
        {"headers after data",
         head + "n,t,CH1\n0,0,20\n# 500 mV/div\n# 3 us/\n1,1,40\n",
         nullptr,
         {-1, -2}},
        {"rows without two commas or a number are skipped",
         head + "n,t,CH1\n0,0\n,,\n1,1,x\n1,1,\n5\n2,2,20,7\n",
         nullptr,
         {-1}},

        {"empty file", "", kLoadNoInterval},
        {"only an empty line", "\n", kLoadNoInterval},
        {"no interval", "# 1000 mV/div\nn,t,CH1\n0,0,1\n", kLoadNoInterval},
        {"interval of zero", "# 0 us/\n# 1000 mV/div\nn,t,CH1\n0,0,1\n", kLoadNoInterval},
        {"no range", "# 20 us/\nn,t,CH1\n0,0,1\n", kLoadNoRange},
        {"negative range", "# 20 us/\n# -5 mV/div\nn,t,CH1\n0,0,1\n", kLoadNoRange},
        {"no column header", head, kLoadNoColumnHeader},
        {"no data row", head + "n,t,CH1_mV\n", kLoadNoData},
        {"only unreadable rows", head + "n,t,CH1_mV\n0,0,abc\n", kLoadNoData},
        {"column header without a comma", head + "n t CH1\n0,0,1\n", kLoadBadColumnHeader},
        {"column header without a name", head + "n,t,  \n0,0,1\n", kLoadNoChannelName},
        {"column header named only _mV", head + "n,t,_mV\n0,0,1\n", kLoadNoChannelName},
        {"CR-only line ends make one line", "# 20 us/\r# 1000 mV/div\rn,t,CH1\r0,0,1\r",
         kLoadNoRange},
        {"an infinite interval is not read",
         "# " + std::string(400, '9') + " us/\n# 1000 mV/div\nn,t,C\n0,0,1\n", kLoadNoInterval},
        {"an infinite range is not read",
         "# 20 us/\n# " + std::string(400, '9') + " mV/div\nn,t,C\n0,0,1\n", kLoadNoRange},
        {"range beyond 32 bits", "# 20 us/\n# 3000000000 mV/div\nn,t,C\n0,0,1\n", kLoadNoRange},
    };
    // Each row goes through parse, so every case is also checked in 1- and 7-byte pieces.
    for (const Row& row : rows)
        expectRow(row);
}

TEST(CsvParser, DataValues) {
    const std::string head = "# 1 us/\n# 10 mV/div\nn,t,C\n";
    struct Value {
        const char* text;
        bool stored;
        std::int16_t sample;  // at 10 mV/div: 5 units per millivolt, upside down
    };
    // Values are rounded to whole millivolts before scaling: 7.4 gives 7 mV and -35, while 7.5
    // gives 8 mV and -40. Results beyond 16 bits clamp, so 6554 mV, which would be -32770, is
    // stored as -32768. Texts with no leading number, and NaN, leave no sample.
    static const Value kValues[] = {
        {"7", true, -35},
        {"-7", true, 35},
        {"+5", true, -25},
        {"-0", true, 0},
        {" 7", true, -35},
        {"7.4", true, -35},
        {"7.5", true, -40},  // halves away from zero
        {"-7.5", true, 40},
        {"1e2", true, -500},
        {"0x10", true, -80},
        {"12abc", true, -60},  // the number at the start of the text
        {"6553", true, -32765},
        {"6554", true, -32768},  // beyond 16 bits: clamped
        {"-7000", true, 32767},
        {"5000000", true, -32768},
        {"1e309", true, -32768},
        {"-1e309", true, 32767},
        {"inf", true, -32768},
        {"1e-400", true, 0},
        {"1234567890123", true, -32768},
        {"nan", false, 0},
        {"-nan", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"+-5", false, 0},
        {"\xEF\xBB\xBF"
         "5",
         false, 0},
    };
    for (const Value& v : kValues) {
        // The second row always loads as -5, so the file loads even when the first value is
        // skipped, and the expected vector is then that -5 alone.
        const Outcome o = parse(head + "0,0," + v.text + "\n9,9,1\n");
        ASSERT_TRUE(o.ok) << "value '" << v.text << "'";
        const std::vector<std::int16_t> expected =
            v.stored ? std::vector<std::int16_t>{v.sample, -5} : std::vector<std::int16_t>{-5};
        EXPECT_EQ(o.file.samples, expected) << "value '" << v.text << "'";
    }
    // A NUL inside a row ends the number like any other character.
    const Outcome nul = parse(head + std::string("0,0,12\0"
                                                 "34\n",
                                                 10));
    ASSERT_TRUE(nul.ok);
    EXPECT_EQ(nul.file.samples, std::vector<std::int16_t>{-60});
}

TEST(CsvParser, SampleLimit) {
    const std::string head = "# 1 us/\n# 1000 mV/div\nn,t,C\n";
    std::string body;
    // Each row is 7 bytes and loads as -1 at 1000 mV/div.
    body.reserve(CsvParser::kMaxSamples * 7 + 16);
    for (std::size_t i = 0; i < CsvParser::kMaxSamples; ++i)
        body += "0,0,20\n";
    const Outcome atLimit = parse(head + body);
    ASSERT_TRUE(atLimit.ok) << wideToUtf8(atLimit.message);
    EXPECT_EQ(atLimit.file.samples.size(), CsvParser::kMaxSamples);
    // Even at the sample limit, the first window is 600 samples wide.
    EXPECT_EQ(atLimit.file.windowWidth, 600);

    const Outcome over = parse(head + body + "0,0,20\n");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.message, kLoadTooManySamples);
    // Rows that are skipped do not count.
    EXPECT_TRUE(parse(head + body + "0,0,x\n").ok);
}

TEST(CsvParser, LongFilesConvertEveryValueAlike) {
    // Past the first rows the conversions of whole millivolts are remembered; the samples must
    // be what the conversion gives for every row, repeated values and rare ones alike.
    std::mt19937 rng(21);
    std::string text = "# 1 us/\n# 7 mV/div\nn,t,C\n";
    std::vector<std::int16_t> expected;
    for (int i = 0; i < 60000; ++i) {
        // A third of the rows draw from -40000 to 40000 mV, most of which clamp at 7 mV/div; the
        // rest draw from -10 to 10 mV, so small values repeat often and large ones seldom.
        const int mv = i % 3 == 0 ? static_cast<int>(rng() % 80001) - 40000
                                  : static_cast<int>(rng() % 21) - 10;
        text += "0,0," + std::to_string(mv) + "\r\n";
        // The expected sample is millivoltsToRaw clamped to 16 bits, the same rule the parser must
        // give for every row.
        expected.push_back(static_cast<std::int16_t>(
            std::clamp(millivoltsToRaw(mv, 7), -32768, 32767)));
    }
    // One feed call: 60000 rows of at least 9 bytes are over the size at which parse would skip
    // the piece checks anyway.
    const Outcome o = parseInPieces(text, text.size());
    ASSERT_TRUE(o.ok) << wideToUtf8(o.message);
    EXPECT_EQ(o.file.samples, expected);
}

TEST(CsvParser, LongLines) {
    const std::string head = "# 1 us/\n# 1000 mV/div\nn,t,C\n";
    // A 10 MB first line without an LF that names the interval at its end.
    const std::string tenMb(10 << 20, 'x');
    // The line holds only the interval, so the load fails for want of a range rather than for
    // length, which shows that 10 MiB is within the line limit.
    EXPECT_EQ(parse("# " + tenMb + " 20 us/").message, kLoadNoRange);
    // A 10 MB value: all digits reads as infinity, clamped.
    const Outcome digits = parse(head + "0,0," + std::string(10 << 20, '9') + "\n");
    ASSERT_TRUE(digits.ok);
    EXPECT_EQ(digits.file.samples, std::vector<std::int16_t>{-32768});
    // A 10 MB channel name loads.
    const Outcome name = parse("# 1 us/\n# 1000 mV/div\nn,t," + tenMb + "\n0,0,0\n");
    ASSERT_TRUE(name.ok);
    EXPECT_EQ(name.file.channelName.size(), tenMb.size());
    // Beyond the line limit the load stops, in one piece or many.
    const std::string tooLong(CsvParser::kMaxLineBytes + 1, '#');
    EXPECT_EQ(parseInPieces(tooLong, tooLong.size()).message, kLoadLineTooLong);
    EXPECT_EQ(parseInPieces(tooLong + "\n", 1 << 20).message, kLoadLineTooLong);
}

TEST(CsvParser, WindowOfANewLoad) {
    const std::string head = "# 1 us/\n# 1000 mV/div\nn,t,C\n";
    std::string rows300;
    for (int i = 0; i < 300; ++i)
        rows300 += "0,0,0\n";
    // With 300 samples the window shows all of them, so the position reads 100.0%. With 10000
    // samples it holds the first 600 and reads 0.0%.
    const Outcome small = parse(head + rows300);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.file.windowWidth, 300);
    EXPECT_EQ(small.file.windowOffset, 0);
    EXPECT_EQ(playbackPositionText(small.file), L"100.0%");

    std::string rows10k;
    for (int i = 0; i < 10000; ++i)
        rows10k += "0,0,0\n";
    const Outcome big = parse(head + rows10k);
    ASSERT_TRUE(big.ok);
    EXPECT_EQ(big.file.windowWidth, 600);
    EXPECT_EQ(big.file.windowOffset, 0);
    EXPECT_EQ(playbackPositionText(big.file), L"0.0%");
}

TEST(CsvParser, RowShortcutAgreesWithTheGeneralRules) {
    // Whole blocks take most rows through the shortcut; one byte at a time takes every line
    // through the general rules. Row-like noise must give the same samples either way.
    std::mt19937 rng(77);
    // sizeof minus one leaves out the array's terminating NUL. Commas, line ends and digits make
    // up most of the alphabet, so many lines look like rows.
    static const char kAlphabet[] = "0123456789,,,,--.\r\n\n#xe ";
    for (int round = 0; round < 200; ++round) {
        std::string text = "# 1 us/\n# 20 mV/div\nn,t,C\n";
        const std::size_t length = 200 + rng() % 2000;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(kAlphabet[rng() % (sizeof kAlphabet - 1)]);
        const Outcome whole = parseInPieces(text, text.size());
        const Outcome bytes = parseInPieces(text, 1);
        // ASSERT ends the test at the first disagreeing round, and the round number with the fixed
        // seed reproduces it.
        ASSERT_EQ(whole.ok, bytes.ok) << "round " << round;
        ASSERT_EQ(whole.file, bytes.file) << "round " << round;
    }
}

TEST(CsvParser, BinaryNoiseEndsInAMessage) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 0 to 4095 random bytes, so the empty input is possible.
        std::string bytes(static_cast<std::size_t>(rng() % 4096), '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng());
        const Outcome o = parse(bytes);
        // No random block may load, and every failure must name a reason.
        EXPECT_FALSE(o.ok) << "round " << round;
        EXPECT_FALSE(o.message.empty()) << "round " << round;
    }
    // Truncated anywhere, a recorder file loads or names what is missing.
    const std::string file = kRecorderHeader + "0,0.000,-120\r\n1,20.000,1000\r\n";
    // Covers every prefix, from the empty one to one byte short of the whole file.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const Outcome o = parse(file.substr(0, cut));
        EXPECT_TRUE(o.ok || !o.message.empty()) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace zivra
