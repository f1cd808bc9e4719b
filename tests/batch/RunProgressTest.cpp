// What every front end shows of a run's progress: the sizes, the time left in both languages,
// and the estimate of the time left, driven by a clock of the test's own.
#include "batch/BatchReport.h"
#include "batch/RunProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using fe::THintAudience;
using fe::batch::TTimeLeft;
using namespace std::chrono_literals;

struct TBytesCase {
    std::uint64_t Done, Total;
    const char* Text;
};

// Decimal units, the larger figure's unit for both, one decimal rounded to the nearest; the
// unit steps up where rounding would show 1000.0.
TEST(ProgressTexts, BytesOfTotal) {
    const TBytesCase Cases[] = {
        {0, 0, "0 B / 0 B"},
        {17, 999, "17 B / 999 B"},
        {500, 1000, "0.5 kB / 1.0 kB"},
        {4096, 8192, "4.1 kB / 8.2 kB"},
        {1'200'000'000, 2'000'000'000, "1.2 GB / 2.0 GB"},
        {1'249'999'999, 2'000'000'000, "1.2 GB / 2.0 GB"},
        {1'250'000'000, 2'000'000'000, "1.3 GB / 2.0 GB"},
        {999'949, 999'949, "999.9 kB / 999.9 kB"},
        {999'950, 999'950, "1.0 MB / 1.0 MB"},
        {3'000'000, 1'073'741'824, "0.0 GB / 1.1 GB"},
        {2'000, 1'000, "2.0 kB / 1.0 kB"}, // a file that grew: the larger sets the unit
        {0, 5'000'000'000'000, "0.0 TB / 5.0 TB"},
        {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max(),
         "18.4 EB / 18.4 EB"},
    };
    for (const TBytesCase& Case : Cases)
        EXPECT_EQ(fe::BytesOfTotal(Case.Done, Case.Total), Case.Text)
            << Case.Done << " of " << Case.Total;
}

struct TTimeCase {
    std::int64_t Seconds;
    const char* Window;
    const char* CommandLine;
};

TEST(ProgressTexts, TimeLeftCoarserAsItGrows) {
    const TTimeCase Cases[] = {
        {-1, "", ""},
        {0, "", ""},
        {1, "剩余约 1 秒", "about 1 s left"},
        {9, "剩余约 9 秒", "about 9 s left"},
        {10, "剩余约 10 秒", "about 10 s left"},
        {11, "剩余约 15 秒", "about 15 s left"},
        {54, "剩余约 55 秒", "about 55 s left"},
        {55, "剩余约 1 分钟", "about 1 min left"},
        {89, "剩余约 1 分钟", "about 1 min left"},
        {90, "剩余约 2 分钟", "about 2 min left"},
        {3569, "剩余约 59 分钟", "about 59 min left"},
        {3570, "剩余约 1 小时", "about 1 h left"},
        {3690, "剩余约 1 小时 2 分钟", "about 1 h 2 min left"},
        {7200, "剩余约 2 小时", "about 2 h left"},
        {100 * 3600, "剩余约 100 小时", "about 100 h left"},
    };
    for (const TTimeCase& Case : Cases) {
        EXPECT_EQ(fe::TimeLeftText(Case.Seconds, THintAudience::Window), Case.Window)
            << Case.Seconds;
        EXPECT_EQ(fe::TimeLeftText(Case.Seconds, THintAudience::CommandLine), Case.CommandLine)
            << Case.Seconds;
    }
}

TEST(ProgressTexts, DialogLine) {
    fe::TBatchProgress P;
    P.BytesDone = 1'200'000'000;
    P.BytesTotal = 2'000'000'000;
    P.SecondsLeft = 3;
    EXPECT_EQ(fe::ProgressAmountLine(P), "1.2 GB / 2.0 GB，剩余约 3 秒");
    P.SecondsLeft = -1; // not known yet: the sizes alone
    EXPECT_EQ(fe::ProgressAmountLine(P), "1.2 GB / 2.0 GB");
    P.BytesTotal = 0; // a run without sizes says nothing of them
    P.BytesDone = 0;
    EXPECT_EQ(fe::ProgressAmountLine(P), "");
}

// A run fed to the estimate: a report every Step, at Rate(t) bytes a second, until the total
// is read or Until has passed. Gives the estimate at each report with the truth beside it
// (the time the rest takes at the rate then current).
struct TReport {
    double At;
    std::uint64_t Done;
    std::int64_t Estimate;
};

template <class TRate>
std::vector<TReport> Feed(TTimeLeft& Estimate, std::uint64_t Total, TRate Rate, double Until,
                          std::chrono::milliseconds Step = 100ms) {
    std::vector<TReport> Reports;
    const TTimeLeft::TClock::time_point Start{}; // the fake clock: its epoch, then by hand
    double Done = 0;
    const double Dt = std::chrono::duration<double>(Step).count();
    for (int I = 0;; ++I) {
        const double At = I * Dt;
        const auto Now = Start + std::chrono::duration_cast<TTimeLeft::TClock::duration>(
                                     std::chrono::duration<double>(At));
        const auto Bytes = static_cast<std::uint64_t>(std::min(Done, static_cast<double>(Total)));
        Reports.push_back({At, Bytes, Estimate.Update(Now, Bytes, Total)});
        if (Bytes >= Total || At >= Until)
            return Reports;
        Done += Rate(At) * Dt;
    }
}

// Nothing is said before a second has passed and 1% is done, however fast the start.
TEST(TimeLeftEstimate, WaitsForASecondAndOnePercent) {
    struct TCase {
        const char* Name;
        double Rate; // bytes a second, steady
        double FirstKnownAfter; // seconds
    };
    const std::uint64_t Total = 10'000'000'000;
    const TCase Cases[] = {
        {"fast: 1% at once, a second to wait", 2e9, 1.0},
        {"slow: a second at once, 1% to wait", 20e6, 5.0},
    };
    for (const TCase& Case : Cases) {
        TTimeLeft Estimate;
        const auto Reports = Feed(
            Estimate, Total, [&](double) { return Case.Rate; }, 8);
        for (const TReport& R : Reports) {
            if (R.At < Case.FirstKnownAfter - 0.05) {
                EXPECT_EQ(R.Estimate, -1) << Case.Name << " at " << R.At;
            } else if (R.At > Case.FirstKnownAfter + 0.15 && R.Done < Total) {
                EXPECT_GT(R.Estimate, 0) << Case.Name << " at " << R.At;
            }
        }
    }
}

// At a steady rate the estimate is the truth (rounded up) and counts down a second a second.
TEST(TimeLeftEstimate, SteadyRateCountsDown) {
    TTimeLeft Estimate;
    const std::uint64_t Total = 6'000'000'000; // 60 s at 100 MB/s
    const auto Reports = Feed(
        Estimate, Total, [](double) { return 100e6; }, 70);
    std::int64_t Last = -1;
    for (const TReport& R : Reports) {
        if (R.Estimate < 0)
            continue;
        const double Truth = (static_cast<double>(Total) - R.Done) / 100e6;
        EXPECT_NEAR(static_cast<double>(R.Estimate), Truth, 1.01) << "at " << R.At;
        if (Last >= 0) {
            EXPECT_LE(R.Estimate, Last) << "at " << R.At; // never back up
        }
        Last = R.Estimate;
    }
    EXPECT_EQ(Reports.back().Estimate, 0); // all done
}

// The rate halves, or the disk stalls for two seconds: the figure moves smoothly (no report
// changes it by more than a second beyond the clock's own tenth), and settles on the new truth
// within the window.
TEST(TimeLeftEstimate, ChangesOfSpeedAreFollowedWithoutJumps) {
    struct TCase {
        const char* Name;
        double (*Rate)(double At);
    };
    const TCase Cases[] = {
        {"halved at 20 s", [](double At) { return At < 20 ? 100e6 : 50e6; }},
        {"doubled at 20 s", [](double At) { return At < 20 ? 50e6 : 100e6; }},
        {"stalled 20-22 s", [](double At) { return At >= 20 && At < 22 ? 0.0 : 100e6; }},
        {"every other second stalled",
         [](double At) { return static_cast<int>(At) % 2 == 0 ? 200e6 : 0.0; }},
    };
    const std::uint64_t Total = 8'000'000'000;
    for (const TCase& Case : Cases) {
        TTimeLeft Estimate;
        const auto Reports = Feed(Estimate, Total, Case.Rate, 200);
        for (std::size_t I = 1; I < Reports.size(); ++I) {
            const TReport& R = Reports[I];
            const TReport& Before = Reports[I - 1];
            if (R.Estimate < 0 || Before.Estimate < 0 || R.Done >= Total)
                continue;
            EXPECT_LE(std::abs(R.Estimate - Before.Estimate), 2)
                << Case.Name << " at " << R.At << ": " << Before.Estimate << " -> "
                << R.Estimate;
        }
        // 15 s after the change (the window's 10 s and the smoothing's few), within 10% of
        // the time the rest takes at the rate over the last window.
        for (const TReport& R : Reports) {
            if (R.At < 37 || R.At > 38 || R.Done >= Total)
                continue;
            double Recent = 0;
            for (double T = R.At - 10; T < R.At; T += 0.01)
                Recent += Case.Rate(T) * 0.01;
            const double Truth = (static_cast<double>(Total) - R.Done) / (Recent / 10);
            EXPECT_NEAR(static_cast<double>(R.Estimate), Truth, Truth * 0.1 + 1)
                << Case.Name << " at " << R.At;
        }
    }
}

// A run with no byte total says nothing; one that stops moving for a whole window no longer
// pretends to know; Reset starts a new run (its second of waiting again).
TEST(TimeLeftEstimate, NothingToTellBy) {
    TTimeLeft Estimate;
    const TTimeLeft::TClock::time_point T0{};
    EXPECT_EQ(Estimate.Update(T0, 0, 0), -1);
    EXPECT_EQ(Estimate.Update(T0 + 5s, 0, 0), -1);

    TTimeLeft Stalled;
    EXPECT_EQ(Stalled.Update(T0, 0, 1000), -1);
    EXPECT_EQ(Stalled.Update(T0 + 2s, 100, 1000), 18);
    for (auto T = T0 + 2500ms; T <= T0 + 11s; T += 500ms)
        EXPECT_GT(Stalled.Update(T, 100, 1000), 0);
    EXPECT_EQ(Stalled.Update(T0 + 13s, 100, 1000), -1); // no byte for over ten seconds

    Stalled.Reset();
    EXPECT_EQ(Stalled.Update(T0 + 20s, 500, 1000), -1); // a new run: a second to wait
    EXPECT_EQ(Stalled.Update(T0 + 21s, 600, 1000), 4);
}

} // namespace
