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

// The line under the password box and its tooltip (PasswordAdvice.h). "%d" and "%s" are
// filled in order.
inline constexpr const char* SPasswordStrength = "密码强度：%s（约 %d 位）";
inline constexpr const char* SPasswordLevels[] = {"很弱", "弱", "中等", "强", "很强"};
inline constexpr const char* SPasswordLegacyCounts =
    "。旧格式只用前 %d 个字符（共 %d 个），“age 格式”用全部字符";
inline constexpr const char* SPasswordLegacyDetail =
    "旧格式（未勾选“age 格式”）的密钥只取密码的前 %d 个字符（共 %d 个）："
    "长度相同且前 %d 个字符相同的密码能打开同样的文件。勾选“age 格式”，密码的每个字符都有用。";
inline constexpr const char* SPasswordStrengthDetail =
    "强度只按长度和字符种类（小写字母、大写字母、数字、符号、汉字、其他）粗略估计，不查字典："
    "常用词、姓名和日期比估计的弱得多。密码不会被保存。";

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
