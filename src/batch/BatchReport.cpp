/*
 * Turns the numbers of a run's progress and the kind of an error into short texts for the user.
 * PercentDone, BytesOfTotal and TimeLeftText work from their arguments alone, and
 * ProgressAmountLine joins the latter two into one line. An empty string means there is nothing to
 * show, so the joining code tests for it before adding its comma. FailureHint instead looks the
 * error up in constant tables and returns nullptr where they hold no advice.
 */
#include "batch/BatchReport.h"

#include "platform/Translate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fe {

// Integer division rounds down, so 100 shows only once the done figure reaches the total: 1999 of
// 2000 bytes give 99. Bytes done beyond the total are held at 100, and with neither a byte total
// nor entries the result is 0, without a division by zero.
int PercentDone(const TBatchProgress& Progress) {
    std::uint64_t Percent = 0;
    if (Progress.BytesTotal > 0)
        Percent = Progress.BytesDone * 100 / Progress.BytesTotal;
    else if (Progress.Count > 0)
        Percent = static_cast<std::uint64_t>(Progress.Index) * 100 /
                  static_cast<std::uint64_t>(Progress.Count);
    return static_cast<int>(std::min<std::uint64_t>(Percent, 100));
}

namespace {

// Bytes in tenths of Unit, rounded to the nearest (Unit a power of 1000 from 1000 on).
std::uint64_t Tenths(std::uint64_t Bytes, std::uint64_t Unit) {
    // The remainder decides the rounding, since adding half a step to Bytes first could overflow
    // near the top of the range. With Unit 1000 a tenth is 100 bytes: 1250 gives 12, and its
    // remainder of 50 makes that 13, which InTenths writes as 1.3.
    return Bytes / (Unit / 10) + (Bytes % (Unit / 10) >= Unit / 20 ? 1 : 0);
}

std::string InTenths(std::uint64_t Tenths, const char* Unit) {
    return std::to_string(Tenths / 10) + "." + std::to_string(Tenths % 10) + " " + Unit;
}

} // namespace

std::string BytesOfTotal(std::uint64_t Done, std::uint64_t Total) {
    static constexpr const char* Units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    const std::uint64_t Larger = std::max(Done, Total);
    if (Larger < 1000)
        return std::to_string(Done) + " B / " + std::to_string(Total) + " B";
    // The unit in which the larger figure stays below 1000.0 once rounded.
    std::size_t U = 0;
    std::uint64_t Unit = 1000;
    // The rounded figure is tested, or 999950 bytes would read 1000.0 kB: its tenths come to
    // 10000, so the loop moves on and shows 1.0 MB. The last unit, 10^18, still fits in 64 bits.
    while (U + 1 < std::size(Units) && Tenths(Larger, Unit) >= 10000) {
        ++U;
        Unit *= 1000;
    }
    return InTenths(Tenths(Done, Unit), Units[U]) + " / " + InTenths(Tenths(Total, Unit), Units[U]);
}

std::string TimeLeftText(std::int64_t Seconds, THintAudience Audience) {
    if (Seconds <= 0)
        return {};
    // fecrypt's words go through its catalog (FE_TR), so that it says them in its language.
    const bool Window = Audience == THintAudience::Window;
    const auto Text = [Window](const std::string& Amount) {
        return Window ? "剩余约 " + Amount : Filled(FE_TR("about %1 left"), {Amount});
    };
    const auto Figure = [](std::int64_t N, const char* Unit) {
        return std::to_string(N) + " " + Unit;
    };
    const char* const Second = Window ? "秒" : FE_TR("s");
    const char* const Minute = Window ? "分钟" : FE_TR("min");
    if (Seconds < 10)
        return Text(Figure(Seconds, Second));
    // 11 s shows as 15 s, while 50 s stays 50 s. Ending at 54 keeps "60 s" from showing; from 55
    // on the text says 1 min.
    if (Seconds < 55) // up to the next 5 s, never below the truth
        return Text(Figure((Seconds + 4) / 5 * 5, Second));
    // Rounded to whole minutes before the split into hours, so the minutes part cannot reach 60:
    // 3570 s becomes 60 minutes and reads 1 h, and 5400 s reads 1 h 30 min.
    const std::int64_t Minutes = std::max<std::int64_t>(1, (Seconds + 30) / 60);
    if (Minutes < 60)
        return Text(Figure(Minutes, Minute));
    std::string Amount = Figure(Minutes / 60, Window ? "小时" : FE_TR("h"));
    if (Minutes % 60 != 0)
        Amount += " " + Figure(Minutes % 60, Minute);
    return Text(Amount);
}

std::string ProgressAmountLine(const TBatchProgress& Progress) {
    if (Progress.BytesTotal == 0)
        return {};
    std::string Line = BytesOfTotal(Progress.BytesDone, Progress.BytesTotal);
    if (const std::string Left = TimeLeftText(Progress.SecondsLeft, THintAudience::Window);
        !Left.empty())
        Line += "，" + Left;
    return Line;
}

namespace {

// CommandLine is kept untranslated and goes through FE_TR only when FailureHint returns it; Window
// is shown as it stands.
struct THint {
    TErrorKind Kind;
    const char* CommandLine;
    const char* Window;
};

// The window always uses AES-128, so its wrong-password advice names the password alone.
constexpr THint Hints[] = {
    {TErrorKind::WrongPassword,
     FE_N("the password or the --key-size differs from the one used to encrypt this file"),
     "密码与加密这个文件时所用的不同"},
    {TErrorKind::Damaged, FE_N("is this a file that fecrypt or FileEncryptor encrypted?"),
     "这是本软件加密的文件吗？"},
    {TErrorKind::NoSpace, FE_N("not enough room for the output; the file was left as it was"),
     "没有足够的空间写入结果；文件保持原样"},
    {TErrorKind::TooLarge, FE_N("not enough room for the output; the file was left as it was"),
     "没有足够的空间写入结果；文件保持原样"},
    {TErrorKind::NameTooLong,
     FE_N("the name is too long for this file system (a copy's name is longer by its prefix, and "
          "an age file's by \".age\"); the file was left as it was"),
     "文件名对这个文件系统来说太长（副本的名字还要加上前缀，"
     "age 文件还要加上“.age”）；文件保持原样"},
    {TErrorKind::AlreadyEncrypted,
     FE_N("decrypt it first; to encrypt it once more all the same (it then takes two decryptions), "
          "add --force"),
     "请先解密它；本窗口不会再次加密已加密的文件"},
    {TErrorKind::OriginalKept,
     FE_N("the file system's rename left the original file behind; check the new file, then remove "
          "the original yourself"),
     "文件系统在替换时留下了原文件；请检查新文件，再自己删除原文件"},
    {TErrorKind::NoMatchingKey,
     FE_N("the file is for other keys: give, with -i, an identity file of one of its recipients"),
     "这个文件是用别的公钥加密的：需要它的接收者之一的密钥"},
    {TErrorKind::OutOfMemory,
     FE_N(
         "the system gave too little memory (an age file takes about 260 MiB to open or write); "
         "close other programs or raise the memory limit (ulimit -v); the file was left as it was"),
     "系统给出的内存不够（打开或写入 age 文件约需 260 MiB）；请关闭其他程序后再试；文件保持原样"},
};

// Where an age file calls for other advice: it has no key size, and it may have come from
// the age command rather than from this program.
constexpr THint AgeHints[] = {
    {TErrorKind::WrongPassword, FE_N("the password differs from the one used to encrypt this file"),
     "密码与加密这个文件时所用的不同"},
    {TErrorKind::Damaged, FE_N("is this a complete age file, unchanged since it was written?"),
     "这是完整的、写入后未被改动过的 age 文件吗？"},
};

// The first row of the kind wins, and the result points into the table itself, so nobody has to
// free it.
template <std::size_t N> const THint* Find(const THint (&Table)[N], TErrorKind Kind) {
    for (const THint& Hint : Table)
        if (Hint.Kind == Kind)
            return &Hint;
    return nullptr;
}

} // namespace

const char* FailureHint(TErrorKind Kind, THintAudience Audience, TFileFormat Format) {
    // AgeHints holds only the kinds whose advice differs for age. Other kinds fall through to
    // Hints, so NoSpace in an age file gets the common text.
    const THint* Hint = Format != TFileFormat::Legacy ? Find(AgeHints, Kind) : nullptr;
    if (Hint == nullptr)
        Hint = Find(Hints, Kind);
    if (Hint == nullptr)
        return nullptr;
    return Audience == THintAudience::CommandLine ? FE_TR(Hint->CommandLine) : Hint->Window;
}

} // namespace fe
