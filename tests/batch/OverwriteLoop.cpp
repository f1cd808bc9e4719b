// batch_overwrite_loop FILE: encrypts FILE in place over and over (password "secret"), until
// it is killed. A test kills it at some moment and looks at what the file holds then.
#include "BatchProcedure.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

class TLoopUi : public fe::TBatchSurroundings {
public:
    explicit TLoopUi(std::string File) : FFile(std::move(File)) {}
    int FileCount() override { return 1; }
    std::string FileAt(int) override { return FFile; }
    void AppendFile(const std::string&) override {}
    void ClearFiles() override {}
    void RemoveDoneFiles(int) override {}
    std::u16string PasswordText() override { return u"secret"; }
    bool OverwriteChecked() override { return true; }
    void ShowNotice(const std::string&) override {}
    void ShowError(const std::string&, const std::string& Message) override {
        std::fprintf(stderr, "%s\n", Message.c_str());
    }

private:
    std::string FFile;
};

std::string Utf8(const wchar_t* Text) {
    const int Size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string Out(Size > 0 ? Size - 1 : 0, '\0');
    if (Size > 1)
        WideCharToMultiByte(CP_UTF8, 0, Text, -1, Out.data(), Size, nullptr, nullptr);
    return Out;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    TLoopUi Ui(Utf8(argv[1]));
    for (;;) {
        if (fe::RunBatch(Ui, fe::TBatchDirection::Encrypt, fe::AesKeySize128) !=
            fe::TBatchOutcome::Completed)
            return 1;
        std::fputs("+", stdout);
        std::fflush(stdout);
    }
}
