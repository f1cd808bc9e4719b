// The encrypt and decrypt runs, driven through a recording fake of the window, on files in a
// private temporary folder: what they do alike on every system.
#include "BatchTestFixture.h"
#include "batch/BatchEntry.h"
#include "batch/BatchReport.h"
#include "platform/PlatformNames.h"
#include "stream/Exceptions.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>

namespace batch_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The password is checked before anything else; an empty one changes nothing at all.
TEST_F(BatchTest, EmptyPasswordShowsOnlyTheNotice) {
    Write("a.txt", Pattern(40));
    for (TBatchDirection Direction : {Encrypt, Decrypt}) {
        for (bool WithFile : {false, true}) {
            TFakeUi Ui;
            Ui.Password.clear();
            Ui.Overwrite = true;
            if (WithFile)
                Ui.Files = {At("a.txt"), At("missing")};
            const auto Listed = Ui.Files;

            EXPECT_EQ(RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::NoPassword);
            EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SEnterPassword)));
            EXPECT_EQ(Ui.Files, Listed);
            EXPECT_TRUE(Ui.Progress.empty());
            EXPECT_EQ(Read("a.txt"), Pattern(40));
            EXPECT_EQ(EntryCount(), 1u);
        }
    }
}

// A password but an empty list: a notice that there is nothing to do, never "done".
TEST_F(BatchTest, EmptyListSaysThereIsNothingToDo) {
    for (TBatchDirection Direction : {Encrypt, Decrypt}) {
        for (bool Overwrite : {false, true}) {
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            EXPECT_EQ(RunBatch(Ui, Direction, fe::AesKeySize128), TBatchOutcome::NoFiles);
            EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SNoFiles)));
            EXPECT_TRUE(Ui.Files.empty());
            EXPECT_TRUE(Ui.Progress.empty());
            EXPECT_EQ(EntryCount(), 0u);
        }
    }
}

TEST(BatchPathParts, SplitAfterTheLastSlashOnly) {
    struct {
        std::string Path, Folder, Name;
    } const Cases[] = {
        {"/home/u/a.txt", "/home/u/", "a.txt"},
        {"/x.bin", "/", "x.bin"},
        {"b.txt", "", "b.txt"},
        {"a//b", "a//", "b"},
        {"dir/", "dir/", ""},
        {"", "", ""},
#ifdef _WIN32
        // "\", "/" and a drive's colon separate; a colon elsewhere belongs to the name.
        {"C:\\docs\\a.txt", "C:\\docs\\", "a.txt"},
        {"C:a.txt", "C:", "a.txt"},
        {"d/mixed\\sep.txt", "d/mixed\\", "sep.txt"},
        {"\\\\server\\share\\f", "\\\\server\\share\\", "f"},
        {"d\\name:stream", "d\\", "name:stream"},
#else
        {"C:\\docs\\a.txt", "", "C:\\docs\\a.txt"}, // backslash and colon are name characters
        {"d/back\\slash:colon", "d/", "back\\slash:colon"},
#endif
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(fe::FolderPart(C.Path), C.Folder) << C.Path;
        EXPECT_EQ(fe::NamePart(C.Path), C.Name) << C.Path;
    }
    // A file at the root gets its copy at the root.
    EXPECT_EQ(fe::FolderPart("/x.bin") + fe::SEncryptedPrefix + fe::NamePart("/x.bin"),
              "/已加密-x.bin");
}

// Copies are named folder part + prefix + name part, relative names resolving against the
// working folder; each holds exactly the cipher's output and the listed file is untouched.
TEST_F(BatchTest, CopiesAreNamedBesideTheListedFile) {
    struct {
        std::string Listed, Copy;
        std::size_t Size;
    } const Cases[] = {
        {"a/b.txt", "a/已加密-b.txt", 33},
        {"plain.txt", "已加密-plain.txt", 0},
#ifdef _WIN32
        {"a\\c.txt", "a\\已加密-c.txt", 16},
#else
        {"a/back\\slash:colon.txt", "a/已加密-back\\slash:colon.txt", 16},
#endif
    };
    const fs::path Cwd = fs::current_path();
    fs::current_path(Path(""));
    TFakeUi Ui;
    for (const auto& C : Cases) {
        Write(C.Listed, Pattern(C.Size));
        Ui.Files.push_back(C.Listed);
    }

    const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);
    fs::current_path(Cwd);

    EXPECT_EQ(Outcome, TBatchOutcome::Completed);
    EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SEncryptDone), "clear"));
    for (const auto& C : Cases) {
        EXPECT_EQ(Read(C.Listed), Pattern(C.Size)) << C.Listed;
        EXPECT_EQ(Read(C.Copy), Encrypted(Pattern(C.Size), Ui.Password)) << C.Copy;
    }
    EXPECT_EQ(EntryCount(), 1 + 2 * std::size(Cases)); // the folder a, listed files, copies
}

TEST_F(BatchTest, EncryptedCopiesDecryptToTheOriginals) {
    const std::size_t Sizes[] = {0, 1, 15, 16, 17, 100'000};
    TFakeUi Ui;
    for (std::size_t Size : Sizes) {
        Write(std::to_string(Size), Pattern(Size, Size));
        Ui.Files.push_back(At(std::to_string(Size)));
    }
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    for (std::size_t Size : Sizes)
        Ui.Files.push_back(At("已加密-" + std::to_string(Size)));
    ASSERT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);

    EXPECT_THAT(Ui.Log,
                ElementsAre(Notice(fe::SEncryptDone), "clear", Notice(fe::SDecryptDone), "clear"));
    for (std::size_t Size : Sizes)
        EXPECT_EQ(Read("已解密-已加密-" + std::to_string(Size)), Pattern(Size, Size)) << Size;
    EXPECT_TRUE(Hidden().empty());
}

// The key size chosen by the caller (fecrypt's --key-size) reaches the cipher.
TEST_F(BatchTest, KeySizeIsPassedToTheCipher) {
    for (fe::TAesKeySize KeySize : {fe::AesKeySize128, fe::AesKeySize192, fe::AesKeySize256}) {
        Write("k", Pattern(20));
        TFakeUi Ui;
        Ui.Password = u"a long password of many characters";
        Ui.Files = {At("k")};
        ASSERT_EQ(RunBatch(Ui, Encrypt, KeySize), TBatchOutcome::Completed);
        EXPECT_EQ(Read("已加密-k"), Encrypted(Pattern(20), Ui.Password, KeySize)) << int(KeySize);
    }
    EXPECT_NE(Encrypted(Pattern(20), u"a long password of many characters", fe::AesKeySize128),
              Encrypted(Pattern(20), u"a long password of many characters", fe::AesKeySize256));
}

// A run transforms each file once, however often and under whatever names it is listed: a
// later entry naming a file already done is skipped with a note naming the entry that did it,
// and counts as done. In place, one decryption then gives the plain bytes back; as copies,
// one copy is made.
TEST_F(BatchTest, FileListedTwiceIsTransformedOnce) {
    const Bytes Original = Pattern(21);
    struct {
        const char* What;
        std::vector<std::string> Names; // relative to the folder; "f" is the file
        bool Link = false;              // "link" leads to "f"
    } const Cases[] = {
        {"the same name", {"f", "f"}},
        {"with another file between", {"f", "g", "f"}},
        {"through \".\"", {"f", "./f"}},
        {"through a folder and \"..\"", {"f", "sub/../f"}},
        {"a link, then the file", {"link", "f"}, true},
        {"the file, then a link", {"f", "link"}, true},
    };
    for (const auto& C : Cases) {
        for (bool Overwrite : {true, false}) {
            SCOPED_TRACE(std::string(C.What) + (Overwrite ? ", overwrite" : ", copies"));
            Clear();
            Write("f", Original);
            Write("g", Pattern(5));
            fs::create_directory(Path("sub"));
            if (C.Link && !MakeLink("f", "link")) {
                std::cout << "skipped (" << C.What << "): no symbolic links here\n";
                continue;
            }
            TFakeUi Ui;
            Ui.Overwrite = Overwrite;
            for (const std::string& Name : C.Names)
                Ui.Files.push_back(At(Name));
            const auto Listed = Ui.Files;

            EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);

            const std::string Last = Listed.back();
            EXPECT_THAT(Ui.Log, ElementsAre("skipped " + Last, Notice(fe::SEncryptDone), "clear"));
            ASSERT_EQ(Ui.Skipped.size(), 1u);
            EXPECT_THAT(Ui.Skipped[0].second, HasSubstr(fe::ExpandFileName(Listed[0])));
            EXPECT_THAT(Ui.Skipped[0].second, HasSubstr("encrypted"));
            EXPECT_EQ(Ui.Progress.back().Index, static_cast<int>(Listed.size()) - 1);
            if (Overwrite) {
                EXPECT_EQ(Read("f"), Encrypted(Original, Ui.Password));
                if (C.Link) {
                    EXPECT_EQ(LinkTarget("link"), "f");
                }
                // The same list decrypts it back, once.
                Ui.Files = Listed;
                EXPECT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);
                EXPECT_EQ(Read("f"), Original);
                EXPECT_EQ(Ui.Skipped.size(), 2u);
            } else {
                EXPECT_EQ(Read("f"), Original);
                // One copy, under the name of the entry that made it.
                const std::string First = fe::NamePart(Listed[0]);
                EXPECT_EQ(Read("已加密-" + First), Encrypted(Original, Ui.Password));
                for (const std::string Name : {"已加密-f", "已加密-link"}) {
                    if (Name != "已加密-" + First) {
                        EXPECT_FALSE(Exists(Name)) << Name;
                    }
                }
            }
            EXPECT_TRUE(Hidden().empty());
        }
    }
}

// Names compared as FAT, exFAT and NTFS compare them: every letter in upper case, whatever
// the script; what has no case, and bytes that are not UTF-8, stay as they are.
TEST(BatchNames, UpperCaseAsCaseFoldingFileSystemsCompare) {
    struct {
        std::string Name, Upper;
    } const Cases[] = {
        {"a.txt", "A.TXT"},
        {"已加密-x.txt", "已加密-X.TXT"},
        {"été ÿ", "ÉTÉ Ÿ"},
        {"straße", "STRAßE"}, // simple mapping: one letter stays one letter
        {"αβγ жёлтый", "ΑΒΓ ЖЁЛТЫЙ"},
        {"ｆｕｌｌ", "ＦＵＬＬ"},
        {"😀 9_-", "😀 9_-"},
#ifndef _WIN32 // Windows names are UTF-16: every name is valid UTF-8 there
        {std::string("a\xff\xc3"
                     "b"),
         std::string("A\xff\xc3"
                     "B")},
#endif
    };
    for (const auto& C : Cases)
        EXPECT_EQ(fe::platform::UpperCaseName(C.Name), C.Upper) << C.Name;
}

// An entry that fails ends the run there: the entries before it are done and leave the list
// once the error has been shown, the failing one and those after it stay untouched and
// listed, no completion notice, and the error names the listed file.
TEST_F(BatchTest, ErrorAtTheSecondOfThreeStopsTheRun) {
    struct {
        const char* What;
        std::function<void(const BatchTest&)> Make; // creates "2"
        const char* Message;
    } const Cases[] = {
        {"missing file", [](const BatchTest&) { return true; }, "Cannot open file"},
        {"folder", [](const BatchTest& T) { fs::create_directory(T.Path("2")); },
         "Cannot open file"},
        {"folder in the way of the copy",
         [](const BatchTest& T) {
             T.Write("2", Pattern(5));
             T.Write("已加密-2/inside", Pattern(5)); // rename() cannot replace a folder
         },
         "Cannot create file"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        Clear();
        Write("1", Pattern(3));
        Write("3", Pattern(3));
        C.Make(*this);
        TFakeUi Ui;
        Ui.Files = {At("1"), At("2"), At("3")};
        const auto Listed = Ui.Files;

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        EXPECT_THAT(Ui.Log, ElementsAre("error " + At("2"), "remove 1"));
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr(C.Message));
        EXPECT_EQ(Ui.Files, std::vector<std::string>(Listed.begin() + 1, Listed.end()));
        EXPECT_EQ(Read("已加密-1"), Encrypted(Pattern(3), Ui.Password));
        EXPECT_FALSE(Exists("已加密-3"));
        EXPECT_TRUE(Hidden().empty());
    }
    EXPECT_EQ(Read("已加密-2/inside"), Pattern(5));
}

// An exception that is not the program's own stops the run at its entry like any error, with
// a message for the user: a failed allocation says "out of memory" (and is of that kind, which
// brings its advice), never the library's class name ("std::bad_alloc"), however it came.
TEST_F(BatchTest, ForeignExceptionsAreToldInTheProgramsWords) {
    struct {
        const char* What;
        std::function<void()> Throw;
        const char* Message;
        fe::TErrorKind Kind;
    } const Cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, fe::SOutOfMemory,
         fe::TErrorKind::OutOfMemory},
        {"bad_array_new_length", [] { throw std::bad_array_new_length(); }, fe::SOutOfMemory,
         fe::TErrorKind::OutOfMemory},
        {"another exception", [] { throw std::runtime_error("as it says"); }, "as it says",
         fe::TErrorKind::Other},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        Clear();
        Write("1", Pattern(3));
        Write("2", Pattern(4));
        TFakeUi Ui;
        Ui.Files = {At("1"), At("2")};
        int Entries = 0;
        THook Hook([&](const std::string&) {
            if (++Entries == 2)
                C.Throw();
        });

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        EXPECT_THAT(Ui.Log, ElementsAre("error " + At("2"), "remove 1"));
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_EQ(Ui.Errors[0].second, C.Message);
        EXPECT_EQ(Ui.Kinds[0], C.Kind);
        EXPECT_FALSE(Exists("已加密-2"));
        EXPECT_TRUE(Hidden().empty());
    }
    EXPECT_NE(fe::FailureHint(fe::TErrorKind::OutOfMemory, fe::THintAudience::CommandLine),
              nullptr);
    EXPECT_NE(fe::FailureHint(fe::TErrorKind::OutOfMemory, fe::THintAudience::Window), nullptr);
}

// A cancel noticed in the middle of the second entry: the first is done and leaves the list,
// the second's destination is untouched and its scratch gone, the second and third stay.
TEST_F(BatchTest, CancelInTheSecondEntryLeavesItUntouched) {
    const std::size_t Big = 3 * 1024 * 1024 + 5; // several chunks
    for (bool Overwrite : {false, true}) {
        SCOPED_TRACE(Overwrite ? "overwrite" : "copy");
        Clear();
        Write("1", Pattern(10));
        Write("2", Pattern(Big));
        Write("3", Pattern(10));
        TFakeUi Ui;
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("1"), At("2"), At("3")};
        const auto Listed = Ui.Files;
        // Once a chunk of the second file has been read.
        Ui.CancelWhen = [](const TFakeUi& U) {
            const auto& Last = U.Progress.back();
            return Last.Index == 1 && Last.BytesDone > 10;
        };

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Cancelled);

        EXPECT_THAT(Ui.Log, ElementsAre(Notice(fe::SCancelled), "remove 1"));
        EXPECT_EQ(Ui.Files, std::vector<std::string>(Listed.begin() + 1, Listed.end()));
        const Bytes First = Encrypted(Pattern(10), Ui.Password);
        EXPECT_EQ(Read(Overwrite ? "1" : "已加密-1"), First);
        EXPECT_EQ(Read("2"), Pattern(Big));
        EXPECT_EQ(Read("3"), Pattern(10));
        EXPECT_EQ(EntryCount(), Overwrite ? 3u : 4u);
        EXPECT_TRUE(Hidden().empty());
    }
}

// A stopped run repeated carries on where it stopped: with the overwrite flag no file is
// encrypted a second time, neither by the repeat nor by a second entry of the same file; a
// decryption stopped and repeated ends with every file restored.
TEST_F(BatchTest, StoppedRunRepeatedCarriesOnWhereItStopped) {
    for (TBatchDirection First : {Encrypt, Decrypt}) {
        SCOPED_TRACE(First == Encrypt ? "encrypt" : "decrypt");
        Clear();
        TFakeUi Ui;
        Ui.Overwrite = true;
        const Bytes Twice = Pattern(20, 1), Late = Pattern(21, 2), After = Pattern(22, 3);
        const Bytes LateIn = First == Encrypt ? Late : Encrypted(Late, Ui.Password);
        if (First == Encrypt) {
            Write("twice", Twice);
            Write("after", After);
        } else {
            Write("twice", Encrypted(Twice, Ui.Password));
            Write("after", Encrypted(After, Ui.Password));
        }
        Ui.Files = {At("twice"), At("twice"), At("late"), At("after")};

        EXPECT_EQ(RunBatch(Ui, First, fe::AesKeySize128), TBatchOutcome::Failed);
        EXPECT_THAT(Ui.Files, ElementsAre(At("late"), At("after")));
        Write("late", LateIn); // the user mends the cause and presses the button again
        EXPECT_EQ(RunBatch(Ui, First, fe::AesKeySize128), TBatchOutcome::Completed);

        if (First == Encrypt) {
            EXPECT_EQ(Read("twice"), Encrypted(Twice, Ui.Password));
            EXPECT_EQ(Read("late"), Encrypted(Late, Ui.Password));
            EXPECT_EQ(Read("after"), Encrypted(After, Ui.Password));
        } else {
            EXPECT_EQ(Read("twice"), Twice);
            EXPECT_EQ(Read("late"), Late);
            EXPECT_EQ(Read("after"), After);
        }
        EXPECT_THAT(Ui.Log,
                    ElementsAre("skipped " + At("twice"), "error " + At("late"), "remove 2",
                                Notice(First == Encrypt ? fe::SEncryptDone : fe::SDecryptDone),
                                "clear"));
    }
}

// Overwriting through a symbolic link replaces the file it points to; the link stays.
TEST_F(BatchTest, OverwriteThroughASymlinkReplacesItsTarget) {
    Write("data/target.bin", Pattern(50));
    fs::create_directory(Path("links"));
    if (!MakeLink("../data/target.bin", "links/link.bin"))
        GTEST_SKIP() << "this system does not let the tests make symbolic links";
    TFakeUi Ui;
    Ui.Overwrite = true;
    Ui.Files = {At("links/link.bin")};

    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);

    EXPECT_EQ(LinkTarget("links/link.bin"), "../data/target.bin");
    EXPECT_EQ(Read("data/target.bin"), Encrypted(Pattern(50), Ui.Password));
    EXPECT_EQ(EntryCount(), 4u);
}

// A wrong password is caught by the cipher's check of the last block's fill; the listed
// file stays as it was, even in overwrite mode, and no output appears.
TEST_F(BatchTest, WrongPasswordOnDecryptLeavesTheFile) {
    const Bytes Sealed = Encrypted(Pattern(5), u"right");
    for (bool Overwrite : {false, true}) {
        Write("s", Sealed);
        TFakeUi Ui;
        Ui.Password = u"wrong";
        Ui.Overwrite = Overwrite;
        Ui.Files = {At("s")};

        EXPECT_EQ(RunBatch(Ui, Decrypt, fe::AesKeySize128), TBatchOutcome::Failed);

        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_EQ(Ui.Errors[0], std::pair(At("s"), std::string(fe::SWrongPassword)));
        EXPECT_EQ(Read("s"), Sealed);
        EXPECT_EQ(EntryCount(), 1u);
    }
}

// Progress runs over the whole batch: from 0 up to the sizes of all listed files, never
// backwards, naming each entry as it is processed.
TEST_F(BatchTest, ProgressClimbsToTheTotal) {
    const std::size_t Sizes[] = {5, 0, 2 * 1024 * 1024 + 3, 40};
    TFakeUi Ui;
    std::uint64_t Total = 0;
    for (std::size_t I = 0; I < std::size(Sizes); ++I) {
        Write(std::to_string(I), Pattern(Sizes[I]));
        Ui.Files.push_back(At(std::to_string(I)));
        Total += Sizes[I];
    }
    const auto Listed = Ui.Files;
    ASSERT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);

    ASSERT_FALSE(Ui.Progress.empty());
    std::uint64_t Previous = 0;
    std::vector<int> Seen;
    for (const auto& P : Ui.Progress) {
        EXPECT_EQ(P.BytesTotal, Total);
        EXPECT_EQ(P.Count, 4);
        EXPECT_GE(P.BytesDone, Previous);
        EXPECT_LE(P.BytesDone, Total);
        EXPECT_EQ(P.File, Listed.at(P.Index));
        Previous = P.BytesDone;
        if (Seen.empty() || Seen.back() != P.Index)
            Seen.push_back(P.Index);
    }
    EXPECT_THAT(Seen, ElementsAre(0, 1, 2, 3));
    EXPECT_EQ(Ui.Progress.back().BytesDone, Total);
    // The big file reports along the way, not only at its start and end.
    const std::uint64_t Before = Sizes[0] + Sizes[1];
    EXPECT_TRUE(
        std::any_of(Ui.Progress.begin(), Ui.Progress.end(), [&](const fe::TBatchProgress& P) {
            return P.Index == 2 && P.BytesDone > Before && P.BytesDone < Before + Sizes[2];
        }));
}

// A copy whose destination is itself listed in the run (by its name, through a link or
// under another name of the same file) would destroy that file before its turn: the run
// stops at the entry before anything is written. A name is what it names, not how it is
// spelled: a listed name that reaches the copy's through a link to its folder is the copy's
// name, also before the copy exists (else the run encrypts its own output as the next entry).
// An existing copy that is not listed is replaced as always. The same with nothing showing
// the progress, where the run looks at the listed files only when a file holds a copy's
// name, and in both formats.
TEST_F(BatchTest, CopyOntoAListedFileStopsTheRun) {
    // "COPY" stands for the copy's name: "已加密-a", "已加密-a.age" for an age file.
    const auto Nothing = [](const BatchTest&, const std::string&) { return true; };
    const auto FolderLink = [](const BatchTest& T, const std::string&) {
        return T.MakeLink(".", "L");
    };
    struct {
        const char* What;
        // may create "other"; false: cannot here
        std::function<bool(const BatchTest&, const std::string& Copy)> Make;
        std::vector<std::string> Listed;
        bool Completes;
        bool CopyThere = true; // the copy exists before the run
    } const Cases[] = {
        {"listed after by name", Nothing, {"a", "COPY"}, false},
        {"listed before by name", Nothing, {"COPY", "a"}, false},
        {"listed through a link",
         [](const BatchTest& T, const std::string& Copy) { return T.MakeLink(Copy, "other"); },
         {"a", "other"},
         false},
        {"listed under another name",
         [](const BatchTest& T, const std::string& Copy) {
             fs::create_hard_link(T.Path(Copy), T.Path("other"));
             return true;
         },
         {"a", "other"},
         false},
        {"listed through \".\" before it exists", Nothing, {"a", "./COPY"}, false, false},
        {"listed through a link to its folder", FolderLink, {"a", "L/COPY"}, false},
        {"listed through a link to its folder before it exists",
         FolderLink,
         {"a", "L/COPY"},
         false,
         false},
        {"not listed", Nothing, {"a"}, true},
    };
    // The progress shown or not changes when the listed files are looked at, the format
    // does not; an age file costs a second of scrypt, so age runs with the progress only.
    std::vector<std::pair<fe::TFileFormat, bool>> Runs{{fe::TFileFormat::Legacy, true},
                                                       {fe::TFileFormat::Legacy, false}};
#if FE_WITH_AGE
    Runs.emplace_back(fe::TFileFormat::Age, true);
#endif
    for (const auto& [Format, ProgressShown] : Runs)
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::string(C.What) + (ProgressShown ? "" : ", progress not shown") +
                         (Format == fe::TFileFormat::Age ? ", age" : ""));
            const std::string Copy =
                Format == fe::TFileFormat::Legacy ? "已加密-a" : "已加密-a.age";
            Clear();
            Write("a", Pattern(10));
            if (C.CopyThere)
                Write(Copy, Pattern(11, 3));
            if (!C.Make(*this, Copy))
                continue; // no symbolic links for the tests on this system
            TFakeUi Ui;
            Ui.ProgressShown = ProgressShown;
            Ui.Format = Format;
            for (std::string Name : C.Listed) {
                if (const auto At = Name.find("COPY"); At != std::string::npos)
                    Name.replace(At, 4, Copy);
                Ui.Files.push_back(this->At(Name));
            }

            const TBatchOutcome Outcome = RunBatch(Ui, Encrypt, fe::AesKeySize128);

            EXPECT_EQ(Read("a"), Pattern(10));
            if (C.Completes) {
                EXPECT_EQ(Outcome, TBatchOutcome::Completed);
                if (Format == fe::TFileFormat::Legacy) {
                    EXPECT_EQ(Read(Copy), Encrypted(Pattern(10), Ui.Password));
                } else {
                    const std::string Magic = "age-encryption.org/v1\n";
                    const Bytes Written = Read(Copy);
                    EXPECT_TRUE(Written.size() > Magic.size() &&
                                std::equal(Magic.begin(), Magic.end(), Written.begin()));
                }
                continue;
            }
            EXPECT_EQ(Outcome, TBatchOutcome::Failed);
            ASSERT_EQ(Ui.Errors.size(), 1u);
            EXPECT_EQ(Ui.Errors[0].first, At("a"));
            EXPECT_THAT(Ui.Errors[0].second, HasSubstr("would replace a file listed in this run"));
            if (C.CopyThere) {
                EXPECT_EQ(Read(Copy), Pattern(11, 3));
            } else { // nor was the copy, or a copy of it, written
                EXPECT_FALSE(Exists(Copy));
                EXPECT_FALSE(Exists("已加密-" + Copy));
            }
            EXPECT_TRUE(Hidden().empty());
        }
}

// A file with other names (hard links) is refused in overwrite mode before anything changes,
// also when the other name appears while it is read; a copy of it is still written.
TEST_F(BatchTest, HardLinkedFileIsRefusedInOverwriteMode) {
    for (bool LinkedWhileRead : {false, true}) {
        SCOPED_TRACE(LinkedWhileRead ? "linked while read" : "linked before");
        Clear();
        Write("h", Pattern(25));
        if (!LinkedWhileRead)
            fs::create_hard_link(Path("h"), Path("other-name"));
        THook Hook([&](const std::string&) {
            if (LinkedWhileRead)
                fs::create_hard_link(Path("h"), Path("other-name"));
        });
        TFakeUi Ui;
        Ui.Overwrite = true;
        Ui.Files = {At("h")};

        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
        ASSERT_EQ(Ui.Errors.size(), 1u);
        EXPECT_THAT(Ui.Errors[0].second, HasSubstr("hard links"));
        EXPECT_EQ(Read("h"), Pattern(25));
        EXPECT_EQ(Read("other-name"), Pattern(25));
        EXPECT_TRUE(fs::equivalent(Path("h"), Path("other-name")));
        EXPECT_TRUE(Hidden().empty());
    }
    TFakeUi Ui;
    Ui.Files = {At("h")};
    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
    EXPECT_EQ(Read("已加密-h"), Encrypted(Pattern(25), Ui.Password));
}

// The 8-byte header of the program's own format for a plain length, little-endian, written
// here by hand rather than by the cipher: the oracle of what a run takes for such a file.
Bytes LegacyLookalike(std::int64_t Length, std::size_t Behind) {
    Bytes File;
    for (int I = 0; I < 8; ++I)
        File.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(Length) >> (8 * I)));
    const Bytes Blocks = Pattern(Behind, 7);
    File.insert(File.end(), Blocks.begin(), Blocks.end());
    return File;
}

Bytes BytesOf(const std::string& Text) {
    return Bytes(Text.begin(), Text.end());
}

// An encryption of a file that is encrypted already is refused for that entry, nothing
// written, with the file and its format named (else one decryption of a file encrypted twice
// over gives back ciphertext and says done); Force encrypts it all the same. The program's own
// format has no marker: a file whose header's length agrees with its size exactly is taken
// for one (eight zero bytes are the encryption of an empty file), one block off is not, nor is
// text or an empty file. Refused in a copy and in place alike, whichever format is asked for.
TEST_F(BatchTest, EncryptionRefusesAFileEncryptedAlready) {
    const std::string AgeStart = "age-encryption.org/v1\n-> scrypt c2FsdA 18\nYm9keQ\n--- bWFj\n";
    struct {
        const char* What;
        Bytes Content;
        const char* Format; // in the message; nullptr: not encrypted, goes ahead
    } const Cases[] = {
        {"own format, written by the cipher", Encrypted(Pattern(40), u"x"), "本程序自己的格式"},
        {"own format, blocks whole", LegacyLookalike(32, 32), "本程序自己的格式"},
        {"own format, last block filled", LegacyLookalike(33, 48), "本程序自己的格式"},
        {"eight zero bytes", Bytes(8, 0), "本程序自己的格式"},
        {"a block too many", LegacyLookalike(32, 48), nullptr},
        {"a block too few", LegacyLookalike(33, 32), nullptr},
        {"a negative length", LegacyLookalike(-16, 0), nullptr},
        {"age", BytesOf(AgeStart + "payload"), "age 格式"},
        {"armoured age",
         BytesOf(
             "\r\n  -----BEGIN AGE ENCRYPTED FILE-----\nYWdl\n-----END AGE ENCRYPTED FILE-----\n"),
         "age 格式的文本形式"},
        {"text", BytesOf("Dear diary, 16 b\nand the 2nd one.\n"), nullptr},
        {"text of one block and its header", BytesOf("12345678abcdefghijklmnop"), nullptr},
        {"empty", Bytes(), nullptr},
    };
    std::vector<fe::TFileFormat> Formats{fe::TFileFormat::Legacy};
#if FE_WITH_AGE
    Formats.push_back(fe::TFileFormat::Age); // refused before the second of scrypt
#endif
    for (const auto& C : Cases)
        for (const fe::TFileFormat Format : Formats)
            for (const bool Overwrite : {false, true}) {
                if (!C.Format && Format != fe::TFileFormat::Legacy)
                    continue; // an age encryption that goes ahead costs scrypt's second
                SCOPED_TRACE(std::string(C.What) + (Overwrite ? ", in place" : ", copy") +
                             (Format == fe::TFileFormat::Legacy ? "" : ", as age"));
                Clear();
                Write("f", C.Content);
                TFakeUi Ui;
                Ui.Files = {At("f")};
                Ui.Overwrite = Overwrite;
                Ui.Format = Format;
                const std::string Written = Overwrite ? "f" : "已加密-f";
                if (!C.Format) {
                    EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
                    EXPECT_EQ(Read(Written), Encrypted(C.Content, Ui.Password));
                    continue;
                }
                EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Failed);
                ASSERT_EQ(Ui.Errors.size(), 1u);
                EXPECT_EQ(Ui.Errors[0].first, At("f"));
                EXPECT_THAT(Ui.Errors[0].second, HasSubstr(fe::ExpandFileName(At("f"))));
                EXPECT_THAT(Ui.Errors[0].second,
                            HasSubstr(std::string("已经是加密文件（") + C.Format + "）"));
                EXPECT_THAT(Ui.Kinds, ElementsAre(fe::TErrorKind::AlreadyEncrypted));
                EXPECT_EQ(Read("f"), C.Content);
                EXPECT_EQ(EntryCount(), 1u); // no copy, no scratch

                if (Format != fe::TFileFormat::Legacy)
                    continue;
                TFakeUi Forced;
                Forced.Files = {At("f")};
                Forced.Overwrite = Overwrite;
                Forced.Force = true;
                EXPECT_EQ(RunBatch(Forced, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
                EXPECT_EQ(Read(Written), Encrypted(C.Content, Forced.Password));
            }
}

// The names of copies: the prefix rule, and behind it ".age" for a copy written in the age
// format (either form), dropped again by a decryption into a copy. The program's own format's
// names stay as they were.
TEST(BatchNames, CopiesOfAgeFilesCarryTheirExtension) {
    using fe::TFileFormat;
    struct {
        const char* Name;
        TBatchDirection Direction;
        TFileFormat Format;
        const char* Copy;
    } const Cases[] = {
        {"a.txt", Encrypt, TFileFormat::Legacy, "已加密-a.txt"},
        {"a.txt", Encrypt, TFileFormat::Age, "已加密-a.txt.age"},
        {"a.txt", Encrypt, TFileFormat::AgeArmored, "已加密-a.txt.age"},
        {"已加密-a.txt.age", Decrypt, TFileFormat::Legacy, "已解密-已加密-a.txt"},
        {"已加密-a.txt", Decrypt, TFileFormat::Legacy, "已解密-已加密-a.txt"},
        {"a.age.txt", Decrypt, TFileFormat::Legacy, "已解密-a.age.txt"},
        {"x.AGE", Decrypt, TFileFormat::Legacy, "已解密-x.AGE"},
        {".age", Decrypt, TFileFormat::Legacy, "已解密-.age"},
        {"a.age", Decrypt, TFileFormat::Age, "已解密-a"}, // a decryption reads either format
    };
    for (const auto& C : Cases)
        EXPECT_EQ(fe::batch::CopyName(C.Name, C.Direction, C.Format), C.Copy) << C.Name;
}

// A folder's files are encrypted into copies and decrypted back as a folder: the encryption
// passes over the files encrypted already, the decryption over those plainly not encrypted
// (the originals beside the copies), each with a note, and the result counts them; the others
// go their way, an age copy named with ".age" and its decryption without it. A file listed on
// its own is not passed over: a decryption of a plain one still fails.
TEST_F(BatchTest, AFolderIsEncryptedIntoCopiesAndDecryptedBack) {
    std::vector<fe::TFileFormat> Formats{fe::TFileFormat::Legacy};
#if FE_WITH_AGE
    Formats.push_back(fe::TFileFormat::Age);
#endif
    const Bytes Old = Encrypted(Pattern(20), u"secret");
    for (const fe::TFileFormat Format : Formats) {
        const bool Age = Format != fe::TFileFormat::Legacy;
        SCOPED_TRACE(Age ? "age" : "own format");
        Clear();
        Write("d/a.txt", BytesOf("plain text\n"));
        Write("d/e", Bytes());
        Write("d/old", Old); // encrypted before, in the program's own format
        const std::string Ext = Age ? ".age" : "";

        TFakeUi Ui;
        Ui.Format = Format;
        Ui.Files = {At("d/a.txt"), At("d/e"), At("d/old")};
        Ui.FromFolder = {true, true, true};
        EXPECT_EQ(RunBatch(Ui, Encrypt, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(Ui.SkippedByFormat, 1);
        ASSERT_EQ(Ui.Skipped.size(), 1u);
        EXPECT_EQ(Ui.Skipped[0].first, At("d/old"));
        EXPECT_THAT(Ui.Skipped[0].second, HasSubstr("encrypted already"));
        EXPECT_TRUE(Exists("d/已加密-a.txt" + Ext));
        EXPECT_TRUE(Exists("d/已加密-e" + Ext));
        EXPECT_FALSE(Exists("d/已加密-old" + Ext));
        EXPECT_FALSE(Exists("d/已加密-old"));

        // The folder listed again, in the order of its paths.
        TFakeUi Back;
        Back.Files = {At("d/a.txt"), At("d/e"), At("d/old"), At("d/已加密-a.txt" + Ext),
                      At("d/已加密-e" + Ext)};
        Back.FromFolder.assign(Back.Files.size(), true);
        EXPECT_EQ(RunBatch(Back, Decrypt, fe::AesKeySize128), TBatchOutcome::Completed);
        EXPECT_EQ(Back.SkippedByFormat, 2);
        ASSERT_EQ(Back.Skipped.size(), 2u);
        EXPECT_EQ(Back.Skipped[0].first, At("d/a.txt"));
        EXPECT_EQ(Back.Skipped[1].first, At("d/e"));
        EXPECT_THAT(Back.Skipped[0].second, HasSubstr("not an encrypted file"));
        EXPECT_EQ(Read("d/已解密-已加密-a.txt"), BytesOf("plain text\n"));
        EXPECT_EQ(Read("d/已解密-已加密-e"), Bytes());
        EXPECT_EQ(Read("d/已解密-old"), Pattern(20));
        EXPECT_FALSE(Exists("d/已解密-a.txt"));
        EXPECT_FALSE(Exists("d/已解密-e"));
        EXPECT_EQ(Read("d/a.txt"), BytesOf("plain text\n"));
        EXPECT_EQ(Read("d/old"), Old);
        EXPECT_TRUE(Hidden().empty());
    }
    TFakeUi Alone; // the same plain file listed on its own
    Alone.Files = {At("d/a.txt")};
    EXPECT_EQ(RunBatch(Alone, Decrypt, fe::AesKeySize128), TBatchOutcome::Failed);
    EXPECT_THAT(Alone.Kinds, ElementsAre(fe::TErrorKind::Damaged));
    EXPECT_EQ(Alone.SkippedByFormat, 0);
}

} // namespace
} // namespace batch_test
