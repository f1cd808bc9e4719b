#include "batch/BatchReport.h"

#include <algorithm>
#include <cstdint>

namespace fe {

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

struct THint {
    TErrorKind Kind;
    const char* CommandLine;
    const char* Window;
};

// The window always uses AES-128, so its wrong-password advice names the password alone.
constexpr THint Hints[] = {
    {TErrorKind::WrongPassword,
     "the password or the --key-size differs from the one used to encrypt this file",
     "密码与加密这个文件时所用的不同"},
    {TErrorKind::Damaged, "is this a file that fecrypt or FileEncryptor encrypted?",
     "这是本软件加密的文件吗？"},
    {TErrorKind::NoSpace, "not enough room for the output; the file was left as it was",
     "没有足够的空间写入结果；文件保持原样"},
    {TErrorKind::TooLarge, "not enough room for the output; the file was left as it was",
     "没有足够的空间写入结果；文件保持原样"},
    {TErrorKind::NameTooLong,
     "the name is too long for this file system (a copy's name is longer by its prefix); the "
     "file was left as it was",
     "文件名对这个文件系统来说太长（副本的名字还要加上前缀）；文件保持原样"},
    {TErrorKind::OriginalKept,
     "the file system's rename left the original file behind; check the new file, then remove "
     "the original yourself",
     "文件系统在替换时留下了原文件；请检查新文件，再自己删除原文件"},
    {TErrorKind::NoMatchingKey,
     "the file is for other keys: give, with -i, an identity file of one of its recipients",
     "这个文件是用别的公钥加密的：需要它的接收者之一的密钥"},
    {TErrorKind::OutOfMemory,
     "the system gave too little memory (an age file takes about 260 MiB to open or write); "
     "close other programs or raise the memory limit (ulimit -v); the file was left as it was",
     "系统给出的内存不够（打开或写入 age 文件约需 260 MiB）；请关闭其他程序后再试；文件保持原样"},
};

} // namespace

const char* FailureHint(TErrorKind Kind, THintAudience Audience) {
    for (const THint& Hint : Hints)
        if (Hint.Kind == Kind)
            return Audience == THintAudience::CommandLine ? Hint.CommandLine : Hint.Window;
    return nullptr;
}

} // namespace fe
