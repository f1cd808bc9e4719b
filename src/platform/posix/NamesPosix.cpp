// Names on POSIX systems: the upper case from the C library's Unicode tables (the C.UTF-8
// locale, whatever locale the program runs in), a folder's entries from readdir.
#include "platform/PlatformNames.h"

#include <cerrno>
#include <dirent.h>
#include <locale.h>
#include <wctype.h>

namespace fe::platform {

namespace {

// The locale whose character tables are Unicode's; (locale_t)0 where none is installed, and
// then only ASCII letters are folded.
locale_t UnicodeLocale() {
    static const locale_t Locale = [] {
        locale_t L = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        if (L == locale_t(0))
            L = newlocale(LC_CTYPE_MASK, "C.utf8", locale_t(0));
        return L;
    }();
    return Locale;
}

// One code point from Text at I (advanced past it); false for a byte that starts no
// well-formed sequence, which is then left to the caller as it is.
bool DecodeAt(const std::string& Text, std::size_t& I, char32_t& Point) {
    const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(Text[K]); };
    const unsigned char Lead = Byte(I);
    int More;
    if (Lead < 0x80) {
        Point = Lead;
        More = 0;
    } else if (Lead >= 0xC2 && Lead <= 0xDF) {
        Point = Lead & 0x1F;
        More = 1;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        Point = Lead & 0x0F;
        More = 2;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Point = Lead & 0x07;
        More = 3;
    } else {
        return false;
    }
    if (I + static_cast<std::size_t>(More) >= Text.size())
        return false;
    for (int K = 1; K <= More; ++K) {
        if ((Byte(I + K) & 0xC0) != 0x80)
            return false;
        Point = (Point << 6) | (Byte(I + K) & 0x3F);
    }
    if ((More == 2 && (Point < 0x800 || (Point >= 0xD800 && Point <= 0xDFFF))) ||
        (More == 3 && (Point < 0x10000 || Point > 0x10FFFF)))
        return false;
    I += static_cast<std::size_t>(More) + 1;
    return true;
}

void Encode(char32_t Point, std::string& Out) {
    if (Point < 0x80) {
        Out += static_cast<char>(Point);
    } else if (Point < 0x800) {
        Out += static_cast<char>(0xC0 | (Point >> 6));
        Out += static_cast<char>(0x80 | (Point & 0x3F));
    } else if (Point < 0x10000) {
        Out += static_cast<char>(0xE0 | (Point >> 12));
        Out += static_cast<char>(0x80 | ((Point >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Point & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (Point >> 18));
        Out += static_cast<char>(0x80 | ((Point >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((Point >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (Point & 0x3F));
    }
}

} // namespace

std::string UpperCaseName(const std::string& Name) {
    const locale_t Locale = UnicodeLocale();
    std::string Upper;
    Upper.reserve(Name.size());
    std::size_t I = 0;
    while (I < Name.size()) {
        char32_t Point;
        if (!DecodeAt(Name, I, Point)) {
            Upper += Name[I++];
            continue;
        }
        if (Locale != locale_t(0))
            Point = static_cast<char32_t>(towupper_l(static_cast<wint_t>(Point), Locale));
        else if (Point >= U'a' && Point <= U'z')
            Point -= U'a' - U'A';
        Encode(Point, Upper);
    }
    return Upper;
}

int FolderListsExactly(const std::string& Folder, const std::string& Name, bool& Listed) {
    Listed = false;
    DIR* Dir = opendir(Folder.empty() ? "." : Folder.c_str());
    if (Dir == nullptr)
        return errno;
    errno = 0;
    while (const dirent* Entry = readdir(Dir)) {
        if (Name == Entry->d_name) {
            Listed = true;
            break;
        }
    }
    const int Error = Listed ? 0 : errno;
    closedir(Dir);
    return Error;
}

} // namespace fe::platform
