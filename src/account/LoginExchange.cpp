// Runs on the account client's worker thread.
#include "account/LoginExchange.h"

#include <algorithm>

#include "account/AccountServers.h"
#include "account/LoginMessage.h"
#include "common/SecureWipe.h"

namespace zivra {
namespace {

using std::chrono::milliseconds;

// Whole milliseconds left, rounded down.
milliseconds wholeMsUntil(AccountClock::TimePoint from, AccountClock::TimePoint to) {
    // Rounding down makes 0.9 ms left count as 0, which callers treat as no time left.
    return std::chrono::floor<milliseconds>(to - from);
}

}  // namespace

LoginExchange::LoginExchange(std::shared_ptr<AccountNetwork> network,
                             std::shared_ptr<AccountClock> clock)
    : network_(std::move(network)), clock_(std::move(clock)) {}

AccountReply LoginExchange::run(const Settings& settings, const std::string& account,
                                const std::string& password, const StopCheck& stopped) {
    AccountReply reply;  // NoServer
    // When the socket layer cannot start, the default NoServer reply is returned without any
    // candidate being tried.
    if (!network_->startup())
        return reply;
    auto request = LoginMessage::buildRequest(settings.appKey, account, password);
    // When no request can be built, the login is reported as Rejected and no server is contacted.
    if (!request) {
        reply.outcome = LoginOutcome::Rejected;
        return reply;
    }
    // One deadline is shared by all candidates. With 8000 ms, a first candidate that uses its
    // whole 3000 ms window leaves 5000 ms for the rest.
    const TimePoint deadline = clock_->now() + settings.timing.deadline;
    for (const std::string& candidate : settings.servers) {
        if (clock_->now() >= deadline || stopped())
            break;
        const Step step = tryCandidate(candidate, *request, settings, deadline, stopped, reply);
        if (step == Step::Reply)
            break;
        if (step == Step::Stop) {
            // A stop, or a deadline reached before resolution, yields the default NoServer reply.
            reply = AccountReply{};
            break;
        }
    }
    // The request text is wiped on every return after it was built.
    secureWipe(*request);
    return reply;
}

LoginExchange::Step LoginExchange::tryCandidate(const std::string& candidate,
                                                const std::string& request,
                                                const Settings& settings, TimePoint deadline,
                                                const StopCheck& stopped, AccountReply& reply) {
    const auto server = AccountServers::parseCandidate(candidate);
    // An unparsable entry is skipped without spending any time.
    if (!server)
        return Step::NextCandidate;

    Ipv4Endpoint endpoint{0, server->port};
    // A dotted IPv4 host needs no name resolution.
    if (const auto numeric = AccountServers::parseDottedIpv4(server->host)) {
        endpoint.address = *numeric;
    } else {
        const milliseconds left = wholeMsUntil(clock_->now(), deadline);
        if (left < milliseconds(1))
            return Step::Stop;
        const auto resolved = network_->resolve(
            server->host, server->port, std::min(left, settings.timing.resolveLimit), stopped);
        if (!resolved)
            return stopped() ? Step::Stop : Step::NextCandidate;
        endpoint = *resolved;
        // The candidate's own port is used, whatever port resolve reported.
        endpoint.port = server->port;
    }

    const auto socket = network_->openSocket();
    // A failure to open, connect or send moves on to the next candidate.
    if (!socket || !socket->connect(endpoint) || !socket->send(request))
        return Step::NextCandidate;

    // The window counts from the send and is cut by the overall deadline. With 6500 ms of 8000
    // already used, only 1500 ms remain.
    const TimePoint windowEnd = std::min(deadline, clock_->now() + settings.timing.candidateWindow);
    std::string datagram;
    while (true) {
        if (stopped())
            return Step::Stop;
        const milliseconds left = wholeMsUntil(clock_->now(), windowEnd);
        // A silent candidate costs at most its window, then the next one is tried.
        if (left <= milliseconds(0))
            return Step::NextCandidate;
        // Short slices, so that stop does not wait for a silent server.
        const milliseconds wait = std::max(milliseconds(1), std::min(left, settings.timing.slice));
        Ipv4Endpoint from;
        // Failed ends this candidate. TimedOut and Oversize keep waiting within the same window.
        switch (socket->receive(wait, datagram, from)) {
            case AccountSocket::Received::Failed:
                return Step::NextCandidate;
            case AccountSocket::Received::TimedOut:
            case AccountSocket::Received::Oversize:
                continue;
            case AccountSocket::Received::Datagram:
                break;
        }
        // Only the candidate itself may answer: same address and the port asked.
        if (from != endpoint)
            continue;
        // A datagram that is not a valid reply is ignored; the first one that parses ends the
        // whole exchange.
        if (auto parsed = LoginMessage::parseReply(datagram)) {
            reply = std::move(*parsed);
            return Step::Reply;
        }
    }
}

}  // namespace zivra
