// Runs on the test's main thread.
#include "shell/AccountController.h"

#include <gtest/gtest.h>

#include "AccountFakes.h"
#include "ShellFakes.h"
#include "shell/MemorySettingsStore.h"

namespace zivra {
namespace {

// Drives AccountController through a fake account service and a fake settings page, with a real
// DeviceController and ProfileSettings over in-memory stores. A login action sends one request to
// FakeAccountService. The test then queues a reply in service.replies and calls onReply, after
// which the page shows the resulting LoginState and top-bar code. An accepted login also saves the
// account and adds cloud rows to the device list. The helpers accepted and outcome build replies,
// and accepted takes its device count from the length of the ID list it is given.
AccountReply accepted(std::vector<int> ids) {
    AccountReply r;
    r.outcome = LoginOutcome::Accepted;
    r.deviceCount = static_cast<int>(ids.size());
    r.deviceIds = std::move(ids);
    return r;
}

AccountReply outcome(LoginOutcome o, int retry = 0) {
    AccountReply r;
    r.outcome = o;
    r.retryAfterSeconds = retry;
    return r;
}

class AccountControllerTest : public ::testing::Test {
  protected:
    // Members are built in declaration order, so poster, settings and reach exist before devices,
    // and devices, service and page exist before account. The two callbacks count closes of the
    // other page and resets of the cloud attempt.
    AccountControllerTest()
        : poster(std::make_shared<test::RecordingPoster>()),
          settings(store, protector),
          devices({factory, ports, clock, settings, poster, view, &reach}),
          account(
              {service, devices, page, [this] { ++otherPagesClosed; }, [this] { ++cloudResets; }}) {
        // This is set only here because reach is built before account; it lets the reach report
        // the account's device IDs.
        reach.ids = [this] { return account.accountDeviceIds(); };
    }

    bool hasCloudRow(std::int32_t number) const {
        // Finds the row keyed cloud plus the number in decimal and requires it to carry the
        // expected cloud status text; if no such row exists, the result is false.
        for (const DeviceListEntry& row : devices.deviceList()) {
            if (row.key == DeviceKey{L"cloud", std::to_wstring(number)})
                return row.status == L"云端";
        }
        return false;
    }

    test::FakeSessionFactory factory;
    test::FakePorts ports;
    test::ManualClock clock;
    MemorySettingsStore store;
    test::FakeProtector protector;
    std::shared_ptr<test::RecordingPoster> poster;
    ProfileSettings settings;
    test::RecordingView view;
    test::AccountRowsReach reach;
    int cloudResets = 0;
    DeviceController devices;
    test::FakeAccountService service;
    test::FakeSettingsView page;
    int otherPagesClosed = 0;
    AccountController account;
};

TEST_F(AccountControllerTest, StartUpLogsInWithTheSavedAccount) {
    ASSERT_TRUE(settings.saveAccount(L"13800000000", L"123456"));
    account.startUp();
    EXPECT_EQ(page.account, L"13800000000");
    EXPECT_EQ(page.password, L"123456");
    ASSERT_EQ(service.requests.size(), 1u);
    // The saved account and password are sent as narrow text.
    EXPECT_EQ(service.requests[0], (std::pair<std::string, std::string>{"13800000000", "123456"}));
    EXPECT_EQ(account.loginState(), LoginState::LoggingIn);
    EXPECT_EQ(page.state, LoginState::LoggingIn);
    EXPECT_EQ(page.topBarDisplay, 1);
}

TEST_F(AccountControllerTest, StartUpWithoutAnAccountShowsNotLoggedIn) {
    account.startUp();
    EXPECT_TRUE(service.requests.empty());
    EXPECT_EQ(page.state, LoginState::NotLoggedIn);
    EXPECT_EQ(page.topBarDisplay, 0);
    EXPECT_EQ(page.credentialCalls, 1);
}

struct ReplyCase {
    AccountReply reply;
    LoginState state;
    int retry;
    int topBar;
};

TEST_F(AccountControllerTest, EveryReplyBecomesALoginState) {
    // The top-bar codes seen across these tests are 0 for not logged in, 1 for logging in, 2 for
    // logged in and 3 for each failed outcome.
    const ReplyCase cases[] = {
        {outcome(LoginOutcome::Rejected), LoginState::WrongCredentials, 0, 3},
        {outcome(LoginOutcome::Throttled, 9), LoginState::TooFrequent, 9, 3},
        {outcome(LoginOutcome::NoServer), LoginState::ServerNotFound, 0, 3},
        {accepted({5, 6}), LoginState::LoggedIn, 0, 2},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        page.account = L"13800000000";
        page.password = L"1";
        account.onAction(SettingsAction::Login);
        // Each pass logs in again after the previous failure, so a count of i + 1 also shows that
        // a failed login does not block the next one.
        ASSERT_EQ(service.requests.size(), i + 1) << "case " << i;
        service.replies.push_back(cases[i].reply);
        account.onReply();
        EXPECT_EQ(page.state, cases[i].state) << "case " << i;
        if (cases[i].state == LoginState::TooFrequent) {
            EXPECT_EQ(page.retrySeconds, cases[i].retry) << "case " << i;
        }
        EXPECT_EQ(page.topBarDisplay, cases[i].topBar) << "case " << i;
    }
    // Both counts come from the two device IDs in the accepted reply.
    EXPECT_EQ(page.deviceCount, 2);
    EXPECT_EQ(page.topBarCount, 2);
    // A message without a reply changes nothing.
    account.onReply();
    EXPECT_EQ(account.loginState(), LoginState::LoggedIn);
}

TEST_F(AccountControllerTest, AnAcceptedLoginListsTheAccountsDevicesAndSavesTheAccount) {
    page.account = L"13800000000";
    page.password = L"654321";
    account.onAction(SettingsAction::Login);
    const int resetsBefore = cloudResets;
    // The login action itself resets the cloud attempt once, and acceptance resets it again below.
    EXPECT_EQ(resetsBefore, 1) << "a login resets the cloud attempt";
    EXPECT_FALSE(store.contains(L"Account", L"Tel")) << "nothing saved before it is accepted";
    service.replies.push_back(accepted({21, 22}));
    account.onReply();
    EXPECT_EQ(cloudResets, 2);
    EXPECT_TRUE(hasCloudRow(21));
    EXPECT_TRUE(hasCloudRow(22));
    EXPECT_EQ(settings.account().tel, L"13800000000");
    EXPECT_EQ(settings.account().password, L"654321");
    EXPECT_EQ(store.read(L"Account", L"Passwd").find(L"654321"), std::wstring::npos)
        << "the password is stored protected, never in the clear";
}

TEST_F(AccountControllerTest, ARejectedLoginSavesNothing) {
    page.account = L"13800000000";
    page.password = L"1";
    account.onAction(SettingsAction::Login);
    service.replies.push_back(outcome(LoginOutcome::Rejected));
    account.onReply();
    EXPECT_FALSE(store.contains(L"Account", L"Tel"));
    EXPECT_FALSE(store.contains(L"Account", L"Passwd"));
}

TEST_F(AccountControllerTest, OnlyOneLoginIsOutAtATime) {
    page.account = L"13800000000";
    // While one request is out, further Login actions send nothing.
    for (int i = 0; i < 10; ++i)
        account.onAction(SettingsAction::Login);
    EXPECT_EQ(service.requests.size(), 1u);
    service.replies.push_back(outcome(LoginOutcome::NoServer));
    account.onReply();
    account.onAction(SettingsAction::Login);
    EXPECT_EQ(service.requests.size(), 2u) << "a failed login may be tried again";
}

TEST_F(AccountControllerTest, AnEmptyAccountDoesNotLogIn) {
    page.account = L"";
    page.password = L"123";
    // An empty account blocks the request even when a password is typed.
    account.onAction(SettingsAction::Login);
    EXPECT_TRUE(service.requests.empty());
    EXPECT_EQ(account.loginState(), LoginState::NotLoggedIn);
}

TEST_F(AccountControllerTest, LogoutKeepsTheAccountTextAndTheSavedValues) {
    page.account = L"13800000000";
    page.password = L"654321";
    account.onAction(SettingsAction::Login);
    service.replies.push_back(accepted({21}));
    account.onReply();
    ASSERT_TRUE(hasCloudRow(21));
    // Logout clears only the password field, removes the cloud rows and the top-bar count, and
    // leaves the saved telephone value.
    account.onAction(SettingsAction::Logout);
    EXPECT_EQ(page.account, L"13800000000");
    EXPECT_EQ(page.password, L"");
    EXPECT_EQ(page.state, LoginState::NotLoggedIn);
    EXPECT_EQ(page.topBarDisplay, 0);
    EXPECT_EQ(page.topBarCount, 0);
    EXPECT_FALSE(hasCloudRow(21));
    EXPECT_EQ(settings.account().tel, L"13800000000");
}

TEST_F(AccountControllerTest, OpeningThePageClosesTheOtherAndRelaysOut) {
    const int relayouts = view.relayouts;
    // Opening shows the page on the device controller, closes the other page through the callback
    // and relays out the view once. Close hides the page and relays out again.
    account.openPage();
    EXPECT_TRUE(devices.settingsPageShown);
    EXPECT_EQ(otherPagesClosed, 1);
    EXPECT_EQ(view.relayouts, relayouts + 1);
    account.onAction(SettingsAction::Close);
    EXPECT_FALSE(devices.settingsPageShown);
    EXPECT_EQ(view.relayouts, relayouts + 2);
}

TEST_F(AccountControllerTest, OpeningThePageLoadsTheSavedAccount) {
    ASSERT_TRUE(settings.saveAccount(L"13900000000", L"42"));
    page.account = L"typed";
    // Opening replaces whatever was typed with the saved account and password.
    account.openPage();
    EXPECT_EQ(page.account, L"13900000000");
    EXPECT_EQ(page.password, L"42");
    // Already shown: only the state is shown again.
    page.account = L"typed";
    account.openPage();
    EXPECT_EQ(page.account, L"typed");
}

}  // namespace
}  // namespace zivra
