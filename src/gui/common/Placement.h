// Where the main window's controls sit, in pixels at 96 DPI: the Qt window places them so, the
// Windows window scales them to its monitor's DPI.
#pragma once

namespace fe::gui {

struct TPlace {
    int Left, Top, Width, Height;
};

inline constexpr int ClientWidth = 579, ClientHeight = 367;

inline constexpr TPlace ListBox1Place{8, 8, 561, 161};
inline constexpr TPlace Label1Place{104, 192, 48, 16};
inline constexpr TPlace Edit1Place{158, 189, 163, 24};
inline constexpr TPlace CheckBox1Place{359, 193, 154, 17};
// "age 格式", in the free strip left of "密码：", on CheckBox1's line.
inline constexpr TPlace CheckBox2Place{8, 193, 92, 17};
// The password's strength and, for the old format, how many of its characters count: a grey
// line in the free strip between the password's row and the buttons, in SmallFontPixels.
inline constexpr TPlace Label5Place{8, 215, 563, 15};
inline constexpr TPlace Button1Place{88, 232, 105, 49};
inline constexpr TPlace Button2Place{240, 232, 105, 49};
inline constexpr TPlace Button3Place{392, 232, 105, 49};
// "密钥…", right of the three buttons, in the room the layout leaves there.
inline constexpr TPlace Button4Place{505, 240, 66, 33};
inline constexpr TPlace Label4Place{88, 296, 425, 16};
inline constexpr TPlace Label2Place{24, 328, 192, 16};
inline constexpr TPlace Label3Place{328, 328, 128, 16};

// The window's font: "宋体", 16 pixels high at 96 DPI.
inline constexpr int FontPixels = 16;
// Label5's font: the same face, 12 pixels, so that its line fits the strip.
inline constexpr int SmallFontPixels = 12;

} // namespace fe::gui
