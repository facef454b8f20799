#pragma once
// Runs on the test thread.
//
// The fixture of the tests that drive the real zivra-instrument program over its
// pseudo-terminal the way a host would, with the harness's own framing and decoding.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "HostPort.h"
#include "SimProcess.h"

namespace zivra::sim::test {

using Json = nlohmann::json;

constexpr const char* kIdentityQuery = R"({"M":5,"P":26})";
constexpr const char* kRun = R"({"C":0,"M":6,"P":10})";
constexpr const char* kEndOfFrame = R"({"D":""})";

inline Json parse(const std::string& text) {
    return Json::parse(text, nullptr, false);
}

inline bool isChunk(const Json& j) {
    return j.is_object() && j.contains("D") && j["D"].is_string();
}

inline std::string makeTempDir() {
    char tmpl[] = "/tmp/zivra-sim-test-XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    return dir ? std::string(dir) : std::string();
}

// Decoded frame: the codes of every chunk, in order, and each chunk's own code count.
struct Frame {
    std::vector<std::uint16_t> codes;
    std::vector<std::size_t> chunkCodes;
    std::vector<std::size_t> chunkBytes;
};

class InstrumentProcessTest : public ::testing::Test {
  protected:
    void TearDown() override {
        port_.close();
        sim_.reset();
        if (!tempDir_.empty()) {
            ::rmdir(tempDir_.c_str());
        }
    }

    // Starts the simulator and opens the port it announces.
    void start(const std::vector<std::string>& args) {
        sim_ = std::make_unique<SimProcess>(args);
        ASSERT_TRUE(sim_->started());
        const auto line = sim_->waitForPrefix("PTY ", deadline());
        ASSERT_TRUE(line) << "no PTY line\n" << sim_->history();
        path_ = line->substr(4);
        ASSERT_TRUE(port_.open(path_)) << path_;
    }

    std::string tempDir() {
        if (tempDir_.empty())
            tempDir_ = makeTempDir();
        return tempDir_;
    }

    // The next message that is not a data chunk (chunks of a running stream are skipped).
    std::string nextReport() {
        while (auto msg = port_.nextMessage()) {
            if (!isChunk(parse(*msg)))
                return *msg;
        }
        ADD_FAILURE() << "no report arrived\n" << sim_->history();
        return {};
    }

    void identify() {
        ASSERT_TRUE(port_.send(kIdentityQuery));
        const auto answer = port_.nextMessage();
        ASSERT_TRUE(answer);
        ASSERT_EQ(parse(*answer).value("P", -1), 26) << *answer;
        ASSERT_TRUE(sim_->waitForExact("IDENTIFIED", deadline())) << sim_->history();
    }

    // Reads up to and including the next end marker; everything but chunks is skipped.
    Frame readFrame() {
        Frame f;
        while (auto msg = port_.nextMessage()) {
            const Json j = parse(*msg);
            if (!isChunk(j))
                continue;
            const std::string d = j["D"].get<std::string>();
            if (d.empty())
                return f;
            const auto bytes = decodeBase64(d);
            if (!bytes) {
                ADD_FAILURE() << "bad base64 in " << msg->substr(0, 80);
                return f;
            }
            const auto codes = unpackCodes(*bytes);
            f.codes.insert(f.codes.end(), codes.begin(), codes.end());
            f.chunkCodes.push_back(codes.size());
            f.chunkBytes.push_back(bytes->size());
        }
        ADD_FAILURE() << "frame did not end\n" << sim_->history();
        return f;
    }

    std::unique_ptr<SimProcess> sim_;
    HostPort port_;
    std::string path_;
    std::string tempDir_;
};

}  // namespace zivra::sim::test
