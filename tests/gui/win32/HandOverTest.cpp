// The hand-over of a second start's files to the window already open, on Windows.
#include "gui/win32/HandOver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

using namespace fe::win32;
using namespace std::chrono_literals;

namespace {

// A pipe name of this test's own, beside the program's.
std::wstring TestPipe(const wchar_t* Tag) {
    return HandOverPipeName() + L"-test-" + Tag + L"-" + std::to_wstring(GetCurrentProcessId());
}

// What the server was handed, as it arrives on the server's thread.
struct TReceipts {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::vector<std::vector<std::wstring>> Lists;

    THandOverServer::TReceived Sink() {
        return [this](std::vector<std::wstring> Files) {
            std::lock_guard<std::mutex> Guard(Lock);
            Lists.push_back(std::move(Files));
            Arrived.notify_all();
        };
    }
    bool WaitFor(const std::vector<std::wstring>& Files) {
        std::unique_lock<std::mutex> Guard(Lock);
        return Arrived.wait_for(Guard, 10s, [&] {
            return std::find(Lists.begin(), Lists.end(), Files) != Lists.end();
        });
    }
};

std::string Announce(std::uint32_t Size) {
    return {static_cast<char>(Size), static_cast<char>(Size >> 8), static_cast<char>(Size >> 16),
            static_cast<char>(Size >> 24)};
}

// A whole message as a start sends it.
std::string Message(const std::wstring& File) {
    std::string Body;
    for (wchar_t C : File + L'\0') {
        Body += static_cast<char>(C);
        Body += static_cast<char>(C >> 8);
    }
    return Announce(static_cast<std::uint32_t>(Body.size())) + Body;
}

// A program of the same user that connects to the pipe and follows the exchange only as far as
// it likes: the stand-in for a slow or broken client.
class TRawClient {
public:
    explicit TRawClient(const std::wstring& Pipe) {
        // A server that serves several clients at once has a free instance at once; the wait
        // only rides out an instance between two clients.
        const auto Until = std::chrono::steady_clock::now() + 2s;
        for (;;) {
            FHandle = CreateFileW(Pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
            if (FHandle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY ||
                std::chrono::steady_clock::now() > Until)
                break;
            WaitNamedPipeW(Pipe.c_str(), 100);
        }
    }
    ~TRawClient() {
        FStop = true;
        if (FTrickler.joinable())
            FTrickler.join();
        if (Connected())
            CloseHandle(FHandle);
    }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool Connected() const { return FHandle != INVALID_HANDLE_VALUE; }
    // Small writes, which the pipe's buffer takes without the server reading.
    bool Send(const std::string& Bytes) {
        DWORD Done = 0;
        return WriteFile(FHandle, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Done, nullptr) &&
               Done == Bytes.size();
    }
    // From now on one more byte every 200 ms, until the server lets go.
    void Trickle() {
        FTrickler = std::thread([this] {
            while (!FStop && Send("a"))
                std::this_thread::sleep_for(200ms);
        });
    }
    // The server has let go of this client.
    bool Dropped() const {
        DWORD Available = 0;
        return !PeekNamedPipe(FHandle, nullptr, 0, nullptr, &Available, nullptr);
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    std::atomic<bool> FStop{false};
    std::thread FTrickler;
};

// Polls Done until it holds or Limit has passed (a bound against a hang, not a measure).
bool Eventually(const std::function<bool()>& Done, std::chrono::seconds Limit) {
    const auto Until = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > Until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Clients that connect and then stall, each at another step of the exchange; the trickler
// keeps sending bytes of a large announced message, from its connection on.
struct TSlowClient {
    const char* Name;
    std::string Sent;
    bool Trickles = false;
};
const std::vector<TSlowClient> SlowClients{
    {"says nothing", ""},
    {"half a header", Announce(64).substr(0, 2)},
    {"half its body", Announce(64) + std::string(20, 'a')},
    {"trickles", Announce(HandOverMaxMessageBytes), true},
    {"never takes the answer", Message(L"C:\\unanswered")},
};

TEST(HandOverWin32, NamesArePerUserAndSession) {
    const std::wstring Pipe = HandOverPipeName();
    EXPECT_EQ(Pipe.rfind(L"\\\\.\\pipe\\FileEncryptor-S-1-", 0), 0u);
    EXPECT_EQ(HandOverMutexName().rfind(L"Local\\FileEncryptor-S-1-", 0), 0u);
}

TEST(HandOverWin32, ASecondStartsFilesReachTheFirstWindowInTheirOrder) {
    std::mutex Lock;
    std::condition_variable Arrived;
    std::vector<std::vector<std::wstring>> Received;
    THandOverServer Server;
    const std::wstring Pipe = TestPipe(L"order");
    ASSERT_TRUE(Server.Listen(Pipe, [&](std::vector<std::wstring> Files) {
        std::lock_guard<std::mutex> Guard(Lock);
        Received.push_back(std::move(Files));
        Arrived.notify_all();
    }));

    const std::vector<std::wstring> First{L"C:\\b 文件.txt", L"C:\\a.txt", L"C:\\b 文件.txt"};
    EXPECT_TRUE(HandOverFiles(Pipe, First));
    // Every start of a multiple selection in turn, on the same pipe.
    EXPECT_TRUE(HandOverFiles(Pipe, {L"D:\\c.txt"}));
    std::unique_lock<std::mutex> Guard(Lock);
    ASSERT_TRUE(Arrived.wait_for(Guard, 5s, [&] { return Received.size() == 2; }));
    EXPECT_EQ(Received[0], First);
    EXPECT_EQ(Received[1], std::vector<std::wstring>{L"D:\\c.txt"});

    // A second window finds the pipe taken.
    THandOverServer Other;
    EXPECT_FALSE(Other.Listen(Pipe, [](std::vector<std::wstring>) {}));
}

TEST(HandOverWin32, AHungWindowOrNoneLetsTheNewStartOpenItsOwn) {
    EXPECT_FALSE(HandOverFiles(TestPipe(L"nobody"), {L"C:\\a"}, 300));

    // A pipe whose owner never reads: the start gives up after its wait.
    const std::wstring Pipe = TestPipe(L"hung");
    HANDLE Stuck = CreateNamedPipeW(Pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                    4096, 4096, 0, nullptr);
    ASSERT_NE(Stuck, INVALID_HANDLE_VALUE);
    auto Connect = std::async(std::launch::async, [&] { ConnectNamedPipe(Stuck, nullptr); });
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HandOverFiles(Pipe, {L"C:\\a"}, 300));
    EXPECT_LT(std::chrono::steady_clock::now() - Start, 10s);
    CloseHandle(Stuck);
    Connect.wait();
}

// Slow and stalled clients each hold one instance of the pipe, not the pipe: a real start
// meanwhile hands over as if they were not there. A client announcing more than a start can
// send is dropped at once, long before its time is up.
TEST(HandOverWin32, SlowClientsHoldNoOtherStartBack) {
    TReceipts Receipts;
    THandOverServer Server;
    const std::wstring Pipe = TestPipe(L"slow");
    ASSERT_TRUE(Server.Listen(Pipe, Receipts.Sink(), 120000)); // longer than the test runs

    std::vector<std::unique_ptr<TRawClient>> Clients;
    for (const TSlowClient& Slow : SlowClients) {
        SCOPED_TRACE(Slow.Name);
        Clients.push_back(std::make_unique<TRawClient>(Pipe));
        ASSERT_TRUE(Clients.back()->Connected());
        ASSERT_TRUE(Clients.back()->Send(Slow.Sent));
        if (Slow.Trickles)
            Clients.back()->Trickle();
    }
    EXPECT_TRUE(HandOverFiles(Pipe, {L"C:\\after the slow ones"}));
    EXPECT_TRUE(Receipts.WaitFor({L"C:\\after the slow ones"}));
    EXPECT_TRUE(Receipts.WaitFor({L"C:\\unanswered"}));
    for (std::size_t I = 0; I < Clients.size(); ++I)
        EXPECT_FALSE(Clients[I]->Dropped()) << SlowClients[I].Name << ": still within its time";

    const std::uint32_t TooLong[] = {HandOverMaxMessageBytes + 2, 16 * 1024 * 1024, 0xFFFFFFFEu,
                                     3 /* half a character */};
    for (const std::uint32_t Size : TooLong) {
        SCOPED_TRACE(Size);
        TRawClient Client(Pipe);
        ASSERT_TRUE(Client.Connected());
        ASSERT_TRUE(Client.Send(Announce(Size)));
        EXPECT_TRUE(Eventually([&] { return Client.Dropped(); }, 30s));
    }
    EXPECT_TRUE(HandOverFiles(Pipe, {L"C:\\last"}));
}

// The time bound is on the whole exchange, not on each read: a client that keeps sending a
// byte now and then is dropped as surely as one that sends nothing, and its instance serves
// the next start.
TEST(HandOverWin32, AClientIsDroppedWhenItsExchangeOutlastsTheBound) {
    TReceipts Receipts;
    THandOverServer Server;
    const std::wstring Pipe = TestPipe(L"stall");
    ASSERT_TRUE(Server.Listen(Pipe, Receipts.Sink(), 1000));

    std::vector<std::unique_ptr<TRawClient>> Clients;
    for (const TSlowClient& Slow : SlowClients) {
        Clients.push_back(std::make_unique<TRawClient>(Pipe));
        ASSERT_TRUE(Clients.back()->Connected()) << Slow.Name;
        ASSERT_TRUE(Clients.back()->Send(Slow.Sent)) << Slow.Name;
        if (Slow.Trickles)
            Clients.back()->Trickle();
    }
    std::vector<bool> Gone(Clients.size());
    Eventually(
        [&] {
            bool All = true;
            for (std::size_t I = 0; I < Clients.size(); ++I) {
                Gone[I] = Gone[I] || Clients[I]->Dropped();
                All = All && Gone[I];
            }
            return All;
        },
        60s);
    for (std::size_t I = 0; I < Clients.size(); ++I)
        EXPECT_TRUE(Gone[I]) << SlowClients[I].Name << ": still connected";
    EXPECT_TRUE(Receipts.WaitFor({L"C:\\unanswered"}));
    Clients.clear();
    EXPECT_TRUE(HandOverFiles(Pipe, {L"C:\\next"}));
    EXPECT_TRUE(Receipts.WaitFor({L"C:\\next"}));
}

// The longest list a start may hand over arrives whole; one character more and the start
// opens a window of its own (false), as the window would drop such a message.
TEST(HandOverWin32, TheLongestMessageIsTheLimitOfBothSides) {
    TReceipts Receipts;
    THandOverServer Server;
    const std::wstring Pipe = TestPipe(L"longest");
    ASSERT_TRUE(Server.Listen(Pipe, Receipts.Sink(), 60000)); // the size matters here, not time
    const std::wstring Longest(HandOverMaxMessageBytes / sizeof(wchar_t) - 1, L'x'); // and a NUL
    EXPECT_TRUE(HandOverFiles(Pipe, {Longest}, 10000));
    EXPECT_TRUE(Receipts.WaitFor({Longest}));
    EXPECT_FALSE(HandOverFiles(Pipe, {Longest + L'x'}, 10000));
    std::lock_guard<std::mutex> Guard(Receipts.Lock);
    EXPECT_EQ(Receipts.Lists.size(), 1u);
}

TEST(HandOverWin32, TheLockIsHeldByOneStartAtATime) {
    const std::wstring Name =
        HandOverMutexName() + L"-test-" + std::to_wstring(GetCurrentProcessId());
    auto Held = std::make_unique<THandOverLock>(Name);
    std::promise<std::chrono::steady_clock::time_point> Got;
    std::thread Second([&] {
        THandOverLock Lock(Name);
        Got.set_value(std::chrono::steady_clock::now());
    });
    std::this_thread::sleep_for(200ms);
    const auto Released = std::chrono::steady_clock::now();
    Held.reset();
    const auto When = Got.get_future().get();
    Second.join();
    EXPECT_GE(When, Released);
}

} // namespace
