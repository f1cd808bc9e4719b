/*
 * Converts between UTF-8 strings and paths, makes temporary folders, and reads and writes whole
 * files. The file functions take UTF-8 and go through PathFromUtf8.
 */
#include "support/TestFiles.h"

#include <fstream>
#include <iterator>
#include <random>

namespace fe::test {

namespace fs = std::filesystem;

fs::path PathFromUtf8(const std::string& Utf8) {
    // The char8_t string tells the path that the bytes are UTF-8; a plain char string would be
    // read in the ANSI code page on Windows.
    return fs::path(std::u8string(Utf8.begin(), Utf8.end()));
}

std::string Utf8Of(const fs::path& Path) {
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}

fs::path MakeTempFolder() {
    // Seeded once per process, so successive calls draw different names.
    static std::mt19937_64 Random{std::random_device{}()};
    const fs::path Base = fs::temp_directory_path();
    for (int Attempt = 0; Attempt < 100; ++Attempt) {
        const fs::path Dir = Base / ("fe-test-" + std::to_string(Random()));
        std::error_code Ec;
        // False when the name is already taken, so an existing folder is never reused and another
        // name is tried.
        if (fs::create_directory(Dir, Ec)) {
            // Owner only, as mkdtemp makes them: test data is nobody else's business.
            fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::replace, Ec);
            return Dir;
        }
    }
    ADD_FAILURE() << "cannot make a temporary folder in " << Utf8Of(Base);
    return {};
}

void WriteFile(const std::string& Path, const Bytes& Data) {
    std::ofstream Out(PathFromUtf8(Path), std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()),
              static_cast<std::streamsize>(Data.size()));
    // A failed assertion returns from this function only; the calling test goes on.
    ASSERT_TRUE(Out.good()) << Path;
}

Bytes ReadFile(const std::string& Path) {
    // A file that cannot be opened reads as empty.
    std::ifstream In(PathFromUtf8(Path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& Path) {
    std::error_code Ec;
    // A dangling link counts as existing; a status that cannot be read counts as absent.
    return fs::exists(fs::symlink_status(PathFromUtf8(Path), Ec));
}

} // namespace fe::test
