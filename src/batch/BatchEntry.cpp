// One entry of a run, in its steps: the listed file opened and its destination's folder with
// it; an entry whose file this run did already skipped; the destination checked against the
// list; the listed file read through the cipher into a scratch file; the scratch moved over
// the destination once every check has passed.
#include "batch/BatchEntry.h"

#include "batch/KnownFormat.h"
#include "batch/ScratchFile.h"
#include "cipher/PeekedStream.h"
#include "platform/PlatformError.h"
#include "platform/PlatformFile.h"
#include "platform/Translate.h"
#include "stream/FileStream.h"

#include <memory>
#include <optional>
#include <string_view>

namespace fe {

std::function<void(const std::string& Dest)> GBeforeReplaceHook;

namespace batch {

namespace {

// Raises E with the stream error's text followed by the system's reason, when there is one.
template <class E> void WithReason(const char* Text, TErrorTemplate Template, int Errno) {
    if (Errno != 0)
        throw E(std::string(Text) + ". " + SysErrorMessage(Errno), platform::ErrorKindOf(Errno),
                {Template, {}, Errno});
}

// Opens the file an overwrite reads and replaces: the listed path's link resolved once, its
// folder opened, the file opened in that folder without following a link again.
std::unique_ptr<TFileStream> OpenForOverwrite(const std::string& Source, const std::string& Dest,
                                              TFolderKeeper& Folders, TReplaceFolder*& Opened) {
    if (const int Error = Folders.Open(FolderPart(Dest), Opened))
        throw EFOpenError(Source, Error);
    TReplaceFolder& Folder = *Opened;
    platform::TFileHandle Handle = platform::NoFile;
    TFileInfo Info;
    if (const int Error = Folder.OpenRegular(NamePart(Dest), Handle, Info))
        throw EFOpenError(Source, Error);
    try {
        return std::make_unique<TFileStream>(Handle, Source, Info);
    } catch (...) {
        platform::CloseFile(Handle);
        throw;
    }
}

// The listed file, open for reading, and the folder of the file its result goes to.
struct TOpenedEntry {
    std::string Dest; // the copy's path, or the listed file's with its link resolved
    TReplaceFolder* Folder = nullptr;
    std::unique_ptr<TFileStream> Source;
};

TOpenedEntry OpenEntry(const TEntry& Entry, TFolderKeeper& Folders) {
    TOpenedEntry Opened;
    if (Entry.Overwrite) {
        Opened.Dest = OverwriteTarget(Entry.Source);
        Opened.Source = OpenForOverwrite(Entry.Source, Opened.Dest, Folders, Opened.Folder);
    } else {
        Opened.Source = std::make_unique<TFileStream>(Entry.Source, TFileMode::OpenRead);
        Opened.Dest = Entry.Output != nullptr
                          ? *Entry.Output
                          : FolderPart(Entry.Source) +
                                CopyName(NamePart(Entry.Source), Entry.Direction, Entry.Format);
        if (const int Error = Folders.Open(FolderPart(Opened.Dest), Opened.Folder))
            throw EFCreateError(Opened.Dest, Error);
    }
    return Opened;
}

// An overwrite replaces one name of a file; other names (hard links) would keep the former
// content, plain text after an encryption, while the run reports the file done.
void RefuseHardLinks(const std::string& Source, const TFileInfo& Info) {
    if (Info.Names > 1)
        throw Exception(
            "\"" + ExpandFileName(Source) + "\" has " + std::to_string(Info.Names) +
                " names (hard links), and overwriting it would replace only this "
                "one; it was left as it is (a copy can still be written)",
            TErrorKind::Other,
            {TErrorTemplate::HardLinks, {ExpandFileName(Source), std::to_string(Info.Names)}});
}

// A copy must not replace a file listed in this run, whether that file holds the copy's
// name or is reached through it (a link, another name of the same file).
[[noreturn]] void RefuseListed(const std::string& Dest) {
    throw Exception("the copy \"" + ExpandFileName(Dest) +
                        "\" would replace a file listed in this run; nothing was written",
                    TErrorKind::Other, {TErrorTemplate::ListedCopy, {ExpandFileName(Dest)}});
}

// What holds the destination's name now, if anything, checked before it is replaced:
// listed in this run, or a file the system will not let us replace.
void CheckDestination(const TEntry& Entry, TReplaceFolder& Folder, const std::string& Dest) {
    if (!Entry.Overwrite) {
        TFileInfo Existing;
        const bool Exists = Folder.InfoOf(NamePart(Dest), Existing) == 0;
        if (Exists && (Entry.Listed.Contains(Dest, &Existing.Identity) ||
                       Entry.Listed.ContainsSpelling(Dest)))
            RefuseListed(Dest);
    }
    if (const int Error = Folder.CheckReplaceable(NamePart(Dest)))
        throw EFCreateError(Dest, Error);
}

// What an entry does with its file, once its first bytes are known.
enum class TStep { Skip, Transform, Convert };

// A conversion takes files of the program's own format only. Among a folder's files any
// other is passed over with a note; listed on its own it is refused, nothing written.
TStep RefuseForConversion(const TEntry& Entry, TKnownFormat Found) {
    const bool Age = Found != TKnownFormat::Plain;
    if (Entry.FromFolder) {
        Entry.SkippedAs = Age ? "already age; skipped, as a folder's files are"
                              : "not encrypted (not in FileEncryptor's own format); skipped, as "
                                "a folder's files are";
        return TStep::Skip;
    }
    if (Age)
        throw Exception("\"" + ExpandFileName(Entry.Source) +
                            "\" is already age; nothing to convert, nothing was written",
                        TErrorKind::InvalidArgument);
    throw Exception("\"" + ExpandFileName(Entry.Source) +
                        "\" is not encrypted (not in FileEncryptor's own format); nothing to "
                        "convert, nothing was written",
                    TErrorKind::Damaged);
}

// Whether the entry goes ahead for what its file holds: an encryption of a file encrypted
// already is refused (a second encryption would make one decryption give back ciphertext
// while it says done), unless forced; among a folder's files it is passed over instead, and so
// is, for a decryption, a file of neither format. An encryption to age that converts
// (TConversion) takes a file of the program's own format into a conversion. Anything else is
// left to the transform, which tells a damaged file. Skip when the entry is passed over
// (Entry.SkippedAs set).
TStep StepFor(const TEntry& Entry, TPeekedStream& Start, std::int64_t Size) {
    const TKnownFormat Found = FindKnownFormat(Start.Peeked(), Start.PeekedSize(), Size);
    if (Entry.Direction == TBatchDirection::Decrypt) {
        if (Found != TKnownFormat::Plain)
            return TStep::Transform;
        Entry.SkippedAs = FE_TR("not an encrypted file (neither age nor FileEncryptor's own "
                                "format); skipped, as a folder's files are");
        return TStep::Skip;
    }
    if (Entry.Conversion != TConversion::None && Found == TKnownFormat::Legacy)
        return TStep::Convert;
    if (Entry.Conversion == TConversion::Only)
        return RefuseForConversion(Entry, Found);
    if (Found == TKnownFormat::Plain || Entry.Force)
        return TStep::Transform;
    if (Entry.FromFolder) {
        Entry.SkippedAs = Filled(FE_TR("encrypted already (%1); skipped, as a folder's files are"),
                                 {KnownFormatCliName(Found)});
        return TStep::Skip;
    }
    const std::string Source = ExpandFileName(Entry.Source);
    throw Exception("“" + Source + "”已经是加密文件（" + KnownFormatName(Found) +
                        "），没有再次加密，什么也没有写入",
                    TErrorKind::AlreadyEncrypted,
                    PartsOf(TErrorTemplate::AlreadyEncrypted, {Source, KnownFormatCliName(Found)}));
}

// The warning of a conversion whose password the old file could not check well enough
// (ConvertInPlaceFillBytes): a wrong one would have given an age file of garbage.
std::string WeakCheckWarning(int Checked, bool Kept, const std::string& Copy) {
    std::string Text = Checked == 0 ? std::string("the old format could not check the password "
                                                  "(its length is a multiple of 16)")
                                    : "the old format checked the password by only " +
                                          std::to_string(Checked) +
                                          " byte(s) of zero fill, which a wrong one matches 1 "
                                          "time in 2^" +
                                          std::to_string(8 * Checked);
    if (Kept)
        Text += ", too little to replace the only copy: the file was kept as it is and the age "
                "file written beside it, as \"" +
                ExpandFileName(Copy) +
                "\"; decrypt that one to be sure before removing the old file";
    else
        Text +=
            "; decrypt \"" + ExpandFileName(Copy) + "\" to be sure before removing the old file";
    return Text;
}

void CheckUnchanged(const std::string& Source, const TFileInfo& Opened, const TFileInfo& Now) {
    if (Now.Size != Opened.Size || Now.Modified != Opened.Modified)
        ReportChanged(Source);
}

// The listed file encrypted or decrypted into the scratch, a failed write or read given the
// system's reason.
void Transform(const TEntry& Entry, TStep Step, TStream& Read, TFileStream& Source,
               const TFileInfo& Info, TFileStream& Scratch, TRunProgress& Progress) {
    TProgressStream Counted(Read, Progress);
    try {
        const bool Keyed = Entry.Keys != nullptr && !Entry.Keys->Empty();
        if (Step == TStep::Convert)
            ConvertLegacyToAge(Counted, Scratch, Entry.Password, Entry.KeySize,
                               Entry.NewPassword.empty() ? Entry.Password : Entry.NewPassword,
                               Entry.Format == TFileFormat::Legacy ? TFileFormat::Age
                                                                   : Entry.Format);
        else if (Entry.PasswordToo && Entry.Direction == TBatchDirection::Decrypt)
            DecryptStreamAnyFormat(Counted, Scratch, Entry.Password, Entry.KeySize, *Entry.Keys,
                                   &Entry.FileFormat);
        else if (Keyed && Entry.Direction == TBatchDirection::Encrypt)
            EncryptStreamAs(Counted, Scratch, *Entry.Keys, Entry.Format);
        else if (Keyed)
            DecryptStreamAnyFormat(Counted, Scratch, *Entry.Keys, &Entry.FileFormat);
        else if (Entry.Direction == TBatchDirection::Encrypt)
            EncryptStreamAs(Counted, Scratch, Entry.Password, Entry.KeySize, Entry.Format);
        else // each file's format from its first bytes
            DecryptStreamAnyFormat(Counted, Scratch, Entry.Password, Entry.KeySize,
                                   &Entry.FileFormat);
    } catch (const EWriteError&) {
        // A full disk or a file size limit is the usual cause; say so, the bare stream text
        // leaves the user guessing.
        WithReason<EWriteError>(SWriteError, TErrorTemplate::WriteError, Scratch.LastError());
        throw;
    } catch (const EReadError&) {
        WithReason<EReadError>(SReadError, TErrorTemplate::ReadError, Source.LastError());
        // Cut short while it was read: that is a change of the file, and says so.
        TFileInfo Now;
        if (platform::FileInfoOf(Source.Handle(), Now) == 0)
            CheckUnchanged(Entry.Source, Info, Now);
        throw;
    }
}

} // namespace

std::string CopyName(const std::string& Name, TBatchDirection Direction, TFileFormat Format) {
    if (Direction == TBatchDirection::Encrypt)
        return SEncryptedPrefix + Name + (Format == TFileFormat::Legacy ? "" : SAgeExtension);
    const std::string_view Age = SAgeExtension;
    // A file named ".age" alone keeps its name: it has nothing but the extension.
    if (Name.size() > Age.size() && std::string_view(Name).ends_with(Age))
        return SDecryptedPrefix + Name.substr(0, Name.size() - Age.size());
    return SDecryptedPrefix + Name;
}

std::string ConvertedName(const std::string& Name) {
    return Name + SAgeExtension;
}

std::string OverwriteTarget(const std::string& Source) {
    std::string Target;
    if (const int Error = platform::ResolveLink(Source, Target))
        throw EFOpenError(Source, Error);
    return Target;
}

namespace {

// The entry's file written to its destination, through a scratch moved over it once every
// check has passed. Start: the first bytes looked at, if they were.
void WriteEntry(const TEntry& Entry, TStep Step, TOpenedEntry& Opened, const TFileInfo& Info,
                const std::string& DoneName, std::optional<TPeekedStream>& Start,
                TRunProgress& Progress) {
    const std::string& Dest = Opened.Dest;
    TReplaceFolder& Folder = *Opened.Folder;
    TFileStream& Source = *Opened.Source;
    if (Entry.Overwrite)
        RefuseHardLinks(Entry.Source, Info);
    else if (Entry.Listed.Contains(Dest, nullptr)) // by name: no question to the system
        RefuseListed(Dest);
    const auto CheckTheDestination = [&] { CheckDestination(Entry, Folder, Dest); };

    // A copy is written without a name where the system can: its name is then taken only
    // when the copy is complete, and a file found holding it is checked at that moment (the
    // usual case, a name nobody holds, costs no look-up). A named scratch gets no such sign
    // (the rename replaces whatever it finds), so for it, as for every overwrite, what holds
    // the name is checked now, before anything is written.
    TScratchFile Scratch(Folder, Dest, true, Info);
    if (Scratch.Named() || Entry.Overwrite)
        CheckTheDestination();
    // A writer that the file's times may not show (whole seconds on exfat and FAT).
    const bool Watched = Entry.Overwrite && platform::WatchForWriters(Source.Handle());
    // An overwrite is flushed before the move: let the disk take the file while it is made.
    // The listed file is read once and then replaced: its cached pages can go as it is read.
    if (Entry.Overwrite) {
        Scratch.Stream().WriteBehindToDisk();
        Source.ForgetWhatIsRead();
    }
    Transform(Entry, Step, Start ? static_cast<TStream&>(*Start) : Source, Source, Info,
              Scratch.Stream(), Progress);
    if (GBeforeReplaceHook)
        GBeforeReplaceHook(Dest);
    // Copies need no flush: the listed file is untouched, and skipping it keeps a batch of
    // many small files close to the speed of a plain copy.
    const TLikeness Like{Opened.Source, Entry.Overwrite, Entry.Overwrite ? &Info : nullptr,
                         [&](const TFileInfo& Now) {
                             CheckUnchanged(Entry.Source, Info, Now);
                             if (Watched && platform::WriterCame(Source.Handle()))
                                 ReportChanged(Entry.Source);
                             if (Entry.Overwrite)
                                 RefuseHardLinks(Entry.Source, Now); // a name added meanwhile
                         },
                         CheckTheDestination};
    // What a later entry will find under the name: the listed file for a copy, the scratch
    // that replaces it for an overwrite (asked before the scratch is closed).
    const TFileIdentity Result = Entry.Overwrite ? Scratch.Stream().Identity() : Info.Identity;
    const std::string Warning = Scratch.Replace(Like, Entry.Overwrite);
    Entry.Done.Add(Result, DoneName, Entry.Index);
    if (!Warning.empty())
        Entry.Ui.ShowWarning(Entry.Source, Warning);
}

} // namespace

void ProcessEntry(const TEntry& Entry, TRunProgress& Progress, TFolderKeeper& Folders) {
    TOpenedEntry Opened = OpenEntry(Entry, Folders);
    TFileStream& Source = *Opened.Source;
    // What the open saw (both opens look at the file): asking again would cost a system call
    // a file.
    const TFileInfo Info = *Source.OpenedInfo();
    // Done already in this run: once is what was asked, and the entry counts as done.
    const std::string DoneName =
        Entry.Listed.Absolute(Entry.Overwrite ? Opened.Dest : Entry.Source);
    if (const int Earlier = Entry.Done.Find(Info.Identity, DoneName); Earlier >= 0) {
        Entry.SkippedFor = Earlier;
        return;
    }
    // What the file holds, from its first bytes, looked at only where it decides something:
    // read once and served again to the transform, a small file in the one read it takes.
    std::optional<TPeekedStream> Start;
    TStep Step = TStep::Transform;
    const bool Look = Entry.Direction == TBatchDirection::Encrypt
                          ? !Entry.Force || Entry.Conversion != TConversion::None
                          : Entry.FromFolder;
    if (Look) {
        Start.emplace(Source, static_cast<std::size_t>(StreamChunkSize));
        Step = StepFor(Entry, *Start, Info.Size);
        if (Step == TStep::Skip)
            return;
    }
    if (Step != TStep::Convert)
        return WriteEntry(Entry, Step, Opened, Info, DoneName, Start, Progress);

    // A conversion: the old file's password checked first (a wrong one that the zero fill
    // tells fails the entry here, nothing written), then where the age file goes. In place
    // only where the check was strong enough; else beside the listed name, the old file kept.
    const int Checked =
        LegacyFillBytes(AesCheckEncryptedStream(*Start, Entry.Password, Entry.KeySize));
    TEntry Converting = Entry;
    Converting.Overwrite = Entry.Overwrite && Checked >= ConvertInPlaceFillBytes;
    if (!Converting.Overwrite) {
        Opened.Dest = FolderPart(Entry.Source) + ConvertedName(NamePart(Entry.Source));
        if (const int Error = Folders.Open(FolderPart(Opened.Dest), Opened.Folder))
            throw EFCreateError(Opened.Dest, Error);
    }
    WriteEntry(Converting, Step, Opened, Info, DoneName, Start, Progress);
    if (Checked < ConvertInPlaceFillBytes)
        Entry.Ui.ShowWarningParts(
            Entry.Source, WeakCheckWarning(Checked, Entry.Overwrite, Opened.Dest),
            {Entry.Overwrite ? TErrorTemplate::WeakCheckKept : TErrorTemplate::WeakCheckCopy,
             {ExpandFileName(Opened.Dest), std::to_string(Checked)}});
}

} // namespace batch

} // namespace fe
