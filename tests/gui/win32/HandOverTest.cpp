// The hand-over of a second start's files to the window already open, on Windows.
#include "gui/win32/HandOver.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace fe::win32;
using namespace std::chrono_literals;

namespace {

// A pipe name of this test's own, beside the program's.
std::wstring TestPipe(const wchar_t* Tag) {
    return HandOverPipeName() + L"-test-" + Tag + L"-" + std::to_wstring(GetCurrentProcessId());
}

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
