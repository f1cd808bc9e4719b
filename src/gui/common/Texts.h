// Every text the windows show, once, in UTF-8; each window converts them to its toolkit's
// strings. The batch run's own texts (notices, prefixes) are in batch/BatchProcedure.h.
#pragma once

namespace fe::gui {

inline constexpr const char* SCaption = "蓝松晚钟文件加密器";
inline constexpr const char* SErrorCaption = "错误";
inline constexpr const char* SConfirmCaption = "确认密码";
inline constexpr const char* SConfirmPrompt = "请再次输入密码：";
inline constexpr const char* SPasswordsDiffer = "两次输入的密码不一致";
inline constexpr const char* SUnknownError = "未知错误";

// The controls (TForm_main's names).
inline constexpr const char* SButton1 = "添加文件";
inline constexpr const char* SButton2 = "加密文件";
inline constexpr const char* SButton3 = "解密文件";
inline constexpr const char* SLabel1 = "密码：";
inline constexpr const char* SLabel2 = "下载更多蓝松晚钟免费软件";
inline constexpr const char* SLabel3 = "联系作者定做软件";
inline constexpr const char* SLabel4 = "为了预防万一，建议使用软件前备份加密或解密的文件！";
inline constexpr const char* SCheckBox1 = "覆盖原文件";
inline constexpr const char* SCheckBox2 = "age 格式";
inline constexpr const char* SCheckBox2Hint =
    "以现代的标准 age 格式加密：密码经加盐、慢速的密钥派生，文件被篡改时能发现，并可用 age "
    "命令打开。"
    "本程序的旧版本无法打开这种文件。";

// A folder added to the list ("%s": its path).
inline constexpr const char* SFolderEmpty = "文件夹“%s”中没有文件";
inline constexpr const char* SFolderPartUnread =
    "文件夹“%s”中有无法读取的部分，其中的文件未能列出：";

// Added to the completion notice when a run skipped some of a folder's files for what they
// hold ("%s": how many): an encryption those encrypted already, a decryption those that are
// not encrypted (the originals beside a folder's encrypted copies).
inline constexpr const char* SSkippedEncrypted = "已跳过文件夹中 %s 个已经加密的文件";
inline constexpr const char* SSkippedPlain = "已跳过文件夹中 %s 个没有加密的文件";

// The progress dialog.
inline constexpr const char* SEncrypting = "正在加密：";
inline constexpr const char* SDecrypting = "正在解密：";

} // namespace fe::gui
