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

// A folder added to the list ("%1": its path); the reason follows the second.
inline constexpr const char* SFolderEmpty = "文件夹“%1”中没有文件";
inline constexpr const char* SFolderPartUnread =
    "文件夹“%1”中有无法读取的部分，其中的文件未能列出：";

// The errors a run or the Open dialog ends in, said in Chinese from their parts (TErrorParts,
// stream/Exceptions.h) where fecrypt prints the English of their throw sites: "%1" and "%2"
// stand for the values in their order, and a system's reason follows after "：".
inline constexpr const char* SReasonSeparator = "：";
inline constexpr const char* SOpenFileFailed = "无法打开文件“%1”";
inline constexpr const char* SCreateFileFailed = "无法创建文件“%1”";
inline constexpr const char* SReadFailed = "读取文件时出错";
inline constexpr const char* SWriteFailed = "写入文件时出错";
inline constexpr const char* SOutOfMemory = "内存不足";
inline constexpr const char* SSystemError = "系统错误";
inline constexpr const char* SSeekFailed = "无法在文件“%1”中定位";
inline constexpr const char* SSetSizeFailed = "无法设置文件“%1”的大小";
inline constexpr const char* SSizeFailed = "无法得知文件“%1”的大小";
inline constexpr const char* SFlushFailed = "无法把文件“%1”写入磁盘";
inline constexpr const char* SCloseFailed = "无法关闭文件“%1”";
inline constexpr const char* SReadAttributesFailed = "无法读取“%1”的属性";
inline constexpr const char* SSetPermissionsFailed = "无法设置“%1”的权限";
inline constexpr const char* SCarryAccessListFailed =
    "无法让“%1”取得所列文件的访问控制列表和扩展属性";
inline constexpr const char* SHardLinks =
    "“%1”有 %2 个名字（硬链接），覆盖它只会替换其中这一个；文件保持原样（仍可写入副本）";
inline constexpr const char* SListedCopy = "副本“%1”会替换本次列出的一个文件；什么也没有写入";
inline constexpr const char* SChangedWhileRead = "“%1”在读取时被改动了；没有替换任何文件";
inline constexpr const char* SMovedWhileRead = "“%1”在读取时被移走或被另一个文件取代；文件保持原样";
inline constexpr const char* SOriginalKeptAs =
    "“%1”已是新的内容，但文件系统把被替换的文件保留为“%2”：原文件仍然存在";
inline constexpr const char* SOriginalKept =
    "“%1”已是新的内容，但文件系统以另一个名字保留了被替换的文件：原文件仍然存在";
inline constexpr const char* SNoAgeInThisBuild = "这个版本的程序不能读写 age 文件";
inline constexpr const char* SLibraryFailed = "加密库出错";
inline constexpr const char* SOldLibrary = "需要 1.8.0 或更新版本的加密库 libgcrypt";
inline constexpr const char* SNoWorker = "无法启动执行加密或解密的线程";
inline constexpr const char* SNoWindow = "无法创建窗口";
// A conversion's warnings ("%2": how many zero bytes of the old file checked its password).
inline constexpr const char* SWeakCheckKept =
    "旧格式只用 %2 个字节的填充检查了密码，不足以替换唯一的副本：原文件保持原样，age "
    "文件写在它旁边："
    "“%1”；请先解密它，确认无误后再删除原文件";
inline constexpr const char* SWeakCheckCopy =
    "旧格式只用 %2 个字节的填充检查了密码；请先解密“%1”，确认无误后再删除原文件";
// The question before an encryption to age over files of the old format ("%1": how many).
inline constexpr const char* SConvertOldFiles =
    "列表中有 %1 个旧格式的加密文件，用这个密码把它们转换成 age 格式吗？";

// A system's reason by the error's kind (platform/ErrorKind.h); for the kinds without one
// here, the system's own text (in the system's language) is the last resort.
inline constexpr const char* SReasonNotFound = "文件或它所在的文件夹不存在";
inline constexpr const char* SReasonAccessDenied = "没有权限，或文件、磁盘是只读的";
inline constexpr const char* SReasonNoSpace = "磁盘空间或配额已满";
inline constexpr const char* SReasonExists = "已有同名的文件";
inline constexpr const char* SReasonBusy = "文件正被另一个程序使用";
inline constexpr const char* SReasonFolder = "这是一个文件夹";
inline constexpr const char* SReasonReservedName = "这是 Windows 保留的设备名";
inline constexpr const char* SReasonNotAFile = "不是普通文件";
inline constexpr const char* SReasonTooLarge = "超出了系统或文件系统允许的文件大小";
inline constexpr const char* SReasonNameTooLong = "文件名对这个文件系统来说太长";
inline constexpr const char* SReasonIo = "设备读写出错";
inline constexpr const char* SReasonInvalidArgument = "无效的参数";
inline constexpr const char* SReasonCancelled = "操作已取消";

// Added to the completion notice when a run skipped some of a folder's files for what they
// hold ("%1": how many): an encryption those encrypted already, a decryption those that are
// not encrypted (the originals beside a folder's encrypted copies).
inline constexpr const char* SSkippedEncrypted = "已跳过文件夹中 %1 个已经加密的文件";
inline constexpr const char* SSkippedPlain = "已跳过文件夹中 %1 个没有加密的文件";

// The keys: the main window's control, its dialog (KeyStore.h), and what a run says of them.
inline constexpr const char* SButton4 = "密钥…";
inline constexpr const char* SButton4Hint =
    "我的密钥和加密给谁：把公钥交给别人，别人就能加密只有你能打开的文件，不用约定密码。";
inline constexpr const char* SKeysCaption = "密钥";
inline constexpr const char* SMyKeyLabel = "我的公钥：";
inline constexpr const char* SMyKeyHint =
    "公钥可以公开：交给别人，别人用它加密的文件只有你的密钥能打开。";
inline constexpr const char* SNoKeyYet = "还没有密钥";
inline constexpr const char* SKeyLocked = "（在主窗口输入密钥的密码后可显示）";
inline constexpr const char* SMakeKey = "生成我的密钥";
inline constexpr const char* SMakeKeyHint =
    "生成一对新的密钥，保存在你自己的设置文件夹中，并用你输入的密码保护。";
inline constexpr const char* SKeyPassword = "密钥的密码：";
inline constexpr const char* SKeyPasswordAgain = "再输入一次：";
inline constexpr const char* SCopyKey = "复制";
inline constexpr const char* SSaveKey = "保存到文件…";
inline constexpr const char* SImportKey = "导入密钥文件…";
inline constexpr const char* SImportKeyHint =
    "已有的 age 密钥文件（可以有密码）或没有密码的 SSH 私钥，复制到设置文件夹中，用来解密。";
inline constexpr const char* SRecipientsLabel = "加密给这些公钥：";
inline constexpr const char* SRecipientsHint =
    "勾选“age 格式”并列出公钥时，“加密文件”把文件加密给这些公钥，不用密码。";
inline constexpr const char* SPasteHint =
    "在这里粘贴公钥（age1…、ssh-ed25519 …、ssh-rsa …），可以多行";
inline constexpr const char* SAddPasted = "添加";
inline constexpr const char* SAddFromFile = "从文件添加…";
inline constexpr const char* SAddMine = "添加我的公钥";
inline constexpr const char* SRemoveRecipient = "删除";
inline constexpr const char* SSaveRecipients = "保存列表";
inline constexpr const char* SSaveRecipientsHint =
    "保存到设置文件夹，下次启动时仍在；不保存则关闭程序后清空。";
inline constexpr const char* SCloseKeys = "关闭";
inline constexpr const char* SKeyPasswordsDiffer = "两次输入的密码不一致";
inline constexpr const char* SKeyPasswordEmpty = "请输入密钥的密码";
inline constexpr const char* SKeyMade = "密钥已生成，公钥：%1";
inline constexpr const char* SKeyExists = "已经有密钥了";
inline constexpr const char* SKeyCopied = "公钥已复制";
inline constexpr const char* SKeyImported = "密钥文件已导入：%1";
inline constexpr const char* SRecipientsSaved = "公钥列表已保存";
inline constexpr const char* SNoSettingsFolder = "找不到用户的设置文件夹";
// The line under the password box while an encryption goes to recipients ("%1": how many).
inline constexpr const char* SEncryptToRecipients =
    "“加密文件”将加密给 %1 个公钥，不用密码；密码只用于解密";
// A line of pasted or read recipients refused ("%1": where, "%2": the line's number).
inline constexpr const char* SRecipientAt = "第 %2 行";
inline constexpr const char* SRecipientAtFile = "“%1”第 %2 行";
inline constexpr const char* SNotAPublicKey = "不是公钥";
inline constexpr const char* SPostQuantum = "暂不支持抗量子公钥";
inline constexpr const char* SUnsupportedKey = "暂不支持这种公钥";
inline constexpr const char* SRsaTooShort = "RSA 公钥太短，至少要 2048 位";
inline constexpr const char* SSecretNotPublic = "这是私钥，不是公钥；私钥不要交给别人";
inline constexpr const char* SNoRecipientsIn = "“%1”中没有公钥";
// Keys that cannot be used.
inline constexpr const char* SNotAnIdentityFile = "“%1”不是能用的密钥文件";
inline constexpr const char* SKeyFileWrongPassphrase = "密码错误：这个密码打不开密钥文件“%1”";

// The progress dialog.
inline constexpr const char* SEncrypting = "正在加密：";
inline constexpr const char* SDecrypting = "正在解密：";

} // namespace fe::gui
