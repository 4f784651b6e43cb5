/*
 * Maps the numeric control ids listed in the row table to display names, and makes a fallback name
 * for any id the table lacks. controlIdNames builds an ordered map from the rows once, on first
 * call, and keeps it for the program's life. controlIdDisplayName reads that map and is the only
 * place the fallback text is made. The ids are sparse and several names repeat under different
 * ids, so the mapping runs from id to name only.
 */
#include "vocabulary/control_ids.h"

#include <string_view>
#include <utility>

namespace nv::actions {
namespace {

// 421 and 423 are supplementary private-use characters that only a symbol font draws.
constexpr std::pair<std::uint16_t, std::string_view> kControlIdRows[] = {
    {1, "Volume_Up"}, {2, "Volume_Down"}, {3, "Mute"}, {4, "Play__Pause"}, {5, "Next"}, {6, "Previous"},
    {7, "Stop"}, {8, "Application_Switcher"}, {9, "Burn"}, {10, "Calculator"}, {11, "Calendar"},
    {12, "Close"}, {13, "Eject"}, {14, "Mail"}, {15, "Help_As_HID"}, {16, "Help_As_F1"},
    {17, "Launch_Word_Proc"}, {18, "Launch_Spreadsheet"}, {19, "Launch_Presentation"},
    {20, "Undo_As_Ctrl_Z"}, {21, "Undo_As_HID"}, {22, "Redo_As_Ctrl_Y"}, {23, "Redo_As_HID"},
    {24, "Print_As_Ctrl_P"}, {25, "Print_As_HID"}, {26, "Save_As_Ctrl_S"}, {27, "Save_As_HID"},
    {28, "Preset_A"}, {29, "Preset_B"}, {30, "Preset_C"}, {31, "Preset_D"}, {32, "Favorites"},
    {33, "Gadgets"}, {34, "My_Home"}, {35, "Gadgets_As_Win_G"}, {36, "Maximize_As_HID"},
    {37, "Maximize_As_Win_Shift_M"}, {38, "Minimize_As_HID"}, {39, "Minimize_As_Win_M"},
    {40, "Media_Player"}, {41, "Media_Center_Logi"}, {42, "Media_Center_Msft"}, {43, "Custom_Menu"},
    {44, "Messenger"}, {45, "My_Documents"}, {46, "My_Music"}, {47, "Webcam"}, {48, "My_Pictures"},
    {49, "My_Videos"}, {50, "My_Computer_As_HID"}, {51, "My_Computer_As_Win_E"}, {52, "Fn"},
    {53, "Launch_Picture_Viewer"}, {54, "One_Touch_Search"}, {55, "Preset_1"}, {56, "Preset_2"},
    {57, "Preset_3"}, {58, "Preset_4"}, {59, "Record"}, {60, "Internet_Refresh"}, {62, "Search"},
    {63, "Shuffle"}, {64, "Sleep"}, {65, "Internet_Stop"}, {66, "Synchronize"}, {67, "Zoom"},
    {68, "Zoom_In_As_HID"}, {69, "Zoom_In_As_Ctrl_Wheel"}, {70, "Zoom_In_As_Cltr_Plus"},
    {71, "Zoom_Out_As_HID"}, {72, "Zoom_Out_As_Ctrl_Wheel"}, {73, "Zoom_Out_As_Ctrl_Minus"},
    {74, "Zoom_Reset"}, {75, "Zoom_Full_Screen"}, {76, "Print_Screen"}, {77, "Pause_Break"},
    {78, "Scroll_Lock"}, {79, "Contextual_Menu"}, {80, "Left_Button"}, {81, "Right_Button"},
    {82, "Middle_Button"}, {83, "Back_Button"}, {84, "Back"}, {85, "Back_As_Alt_Win_Arrow"},
    {86, "Forward_Button"}, {87, "Forward_As_HID"}, {88, "Forward_As_Alt_Win_Arrow"}, {89, "Button_6"},
    {90, "Left_Scroll_As_Button_7"}, {91, "Left_Tilt"}, {92, "Right_Scroll_As_Button_8"}, {93, "Right_Tilt"},
    {94, "Button_9"}, {95, "Button_10"}, {96, "Button_11"}, {97, "Button_12"}, {98, "Button_13"},
    {99, "Button_14"}, {100, "Button_15"}, {101, "Button_16"}, {102, "Button_17"}, {103, "Button_18"},
    {104, "Button_19"}, {105, "Button_20"}, {106, "Button_21"}, {107, "Button_22"}, {108, "Button_23"},
    {109, "Button_24"}, {110, "Desktop"}, {111, "Lock"}, {112, "Fn_F1"}, {113, "Fn_F2"}, {114, "Fn_F3"},
    {115, "Fn_F4"}, {116, "Fn_F5"}, {117, "Fn_F6"}, {118, "Fn_F7"}, {119, "Fn_F8"}, {120, "Fn_F9"},
    {121, "Fn_F10"}, {122, "Fn_F11"}, {123, "Fn_F12"}, {124, "Fn_F13"}, {125, "Fn_F14"}, {126, "Fn_F15"},
    {127, "Fn_F16"}, {128, "Fn_F17"}, {129, "Fn_F18"}, {130, "Fn_F19"}, {131, "IOS_Home"},
    {132, "Android_Home"}, {133, "Android_Menu"}, {134, "Android_Search"}, {135, "Android_Back"},
    {136, "Home_Combo"}, {137, "Lock_Combo"}, {138, "IOS_Virtual_Keyboard"}, {139, "IOS_Language_Switch"},
    {140, "Mac_Expose"}, {141, "Mac_Dashboard"}, {142, "Win7_Snap_Left"}, {143, "Win7_Snap_Right"},
    {144, "Minimize_Window"}, {145, "Maximize_Window"}, {146, "Win7_Stretch_Up"},
    {147, "Win7_Monitor_Switch_As_Win_Shift_LeftArrow"},
    {148, "Win7_Monitor_Switch_As_Win_Shift_RightArrow"}, {149, "Switch_Screen"},
    {150, "Win7_Show_Mobility_Center"}, {151, "Analog_HScroll"}, {159, "Metro_Appswitch"},
    {160, "Metro_Appbar"}, {161, "Metro_Charms"}, {162, "Calc_Vkeyboard"}, {163, "Metro_Search"},
    {164, "Combo_Sleep"}, {165, "Metro_Share"}, {166, "Metro_Settings"}, {167, "Metro_Devices"},
    {169, "Metro_Start_Screen"}, {170, "Zoomin"}, {171, "Zoomout"}, {172, "Back_Hscroll"},
    {174, "Show_Desktop_HPP"}, {183, "Fn_Left_Click"}, {184, "2nd L-Click"}, {185, "Fn 2nd L-Click"},
    {186, "App Switch"}, {187, "Home"}, {188, "Menu"}, {189, "Back"}, {190, "Insert"},
    {191, "Screen Capture"}, {192, "Fn Down"}, {193, "Fn Up"}, {194, "Lock"}, {195, "App Switch Gesture"},
    {196, "Smart Shift"}, {197, "Microphone"}, {198, "Wifi"}, {199, "BLight Down"}, {200, "BLight Up"},
    {201, "Display Out"}, {202, "View Apps"}, {203, "View All Apps"}, {204, "Switch App"},
    {205, "Fn Inversion"}, {206, "Back"}, {207, "Forward"}, {208, "Gesture Button"}, {209, "Channel 1"},
    {210, "Channel 2"}, {211, "Channel 3"}, {212, "Search"}, {213, "Mission Control"}, {214, "Launchpad"},
    {215, "Virtual Gesture"}, {216, "Cursor Button Long"}, {217, "Next Button"}, {218, "Next Button Long"},
    {219, "Back Button"}, {220, "Back Button Long"}, {221, "Language"}, {222, "F Lock"},
    {223, "Switch Highlight"}, {224, "Mission Control"}, {225, "Launchpad"}, {226, "Backlight -"},
    {227, "Backlight +"}, {228, "Previous Track"}, {229, "Play/Pause"}, {230, "Next Track"}, {231, "Mute"},
    {232, "Volume Down"}, {233, "Volume Up"}, {234, "Right Click"}, {235, "Right Arrow"},
    {236, "Left Arrow"}, {237, "DPI Change"}, {238, "New Tab"}, {239, "F2"}, {240, "F3"}, {241, "F4"},
    {242, "F5"}, {243, "F6"}, {244, "F7"}, {245, "F8"}, {246, "F1"}, {247, "Next Color Effect"},
    {248, "Inc Color Speed"}, {249, "Dec Color Speed"}, {250, "Load Profile"}, {251, "Laser Button Short"},
    {252, "Laser Button Long"}, {253, "DPI Switch"}, {254, "Show Desktop"}, {255, "Dashboard"},
    {256, "App Switch"}, {257, "Fn Inversion"}, {258, "Left+Right Click"}, {259, "Voice Dictation"},
    {260, "\U0001F60D"}, {261, "\U0001F62D"}, {262, "\U0001F601"}, {263, "\U0001F602"}, {264, "Emoji Panel"},
    {265, "App Switch"}, {266, "Snipping Tool"}, {267, "Grave Accent"}, {268, "Tab Key"}, {269, "Caps Lock"},
    {270, "L Shift"}, {271, "L Ctrl"}, {272, "L Option"}, {273, "L Cmd"}, {274, "R Cmd"}, {275, "R Option"},
    {276, "R Ctrl"}, {277, "R Shift"}, {278, "Insert"}, {279, "Delete"}, {280, "Home"}, {281, "End"},
    {282, "Page Up"}, {283, "Page Down"}, {284, "Mute Mic"}, {285, "Do not Disturb"}, {286, "Backslash"},
    {287, "Refresh"}, {288, "Close Tab"}, {289, "Lang Switch"}, {290, "A"}, {291, "B"}, {292, "C"},
    {293, "D"}, {294, "E"}, {295, "F"}, {296, "G"}, {297, "H"}, {298, "I"}, {299, "J"}, {300, "K"},
    {301, "L"}, {302, "M"}, {303, "N"}, {304, "O"}, {305, "P"}, {306, "Q"}, {307, "R"}, {308, "S"},
    {309, "T"}, {310, "U"}, {311, "V"}, {312, "W"}, {313, "X"}, {314, "Y"}, {315, "Z"}, {316, "R Option"},
    {317, "L Option"}, {318, "R Option"}, {319, "L Cmd"}, {320, "R Cmd"}, {321, "Play/Pause"}, {322, "0"},
    {323, "1"}, {324, "2"}, {325, "3"}, {326, "4"}, {327, "5"}, {328, "6"}, {329, "7"}, {330, "8"},
    {331, "9"}, {332, "Esc"}, {333, "F9"}, {334, "F10"}, {335, "F11"}, {336, "F12"}, {337, "Up Arrow"},
    {338, "Down Arrow"}, {339, "`//~"}, {340, "Fn"}, {341, "Enter"}, {342, "Backspace"}, {343, "=//+"},
    {344, "-"}, {345, "Bluetooth"}, {346, "[//{"}, {347, "]//}"}, {348, ";//:"}, {349, "'//"},
    {350, "////?"}, {351, ".//>"}, {352, ",//<"}, {353, "Space"}, {419, "()"}, {420, "<>"},
    {421, "\U001002C2"}, {423, "\U001001EE"},
};

}  // namespace

// Returns a reference to a function-local static, so callers share one map and may iterate it in
// ascending id order; the language makes its first-call construction thread-safe.
const std::map<std::uint16_t, std::string>& controlIdNames() {
  // Built by an immediately invoked lambda, so the static can be const and still filled in one
  // step.
  static const auto names = [] {
    // std::map keeps the ids sorted whatever the row order, so the table's order does not matter
    // to lookups.
    std::map<std::uint16_t, std::string> m;
    // Each row is copied into an owned std::string. The map is keyed by id, so repeated names such
    // as Back at 84, 189 and 206, or App Switch at 186, 256 and 265, stay separate entries. If an
    // id were listed twice, emplace would keep the first row.
    for (const auto& [id, name] : kControlIdRows) m.emplace(id, std::string(name));
    return m;
  }();
  return names;
}

// Always yields a non-empty name: the table's text when the id is listed, else a label built from
// the number. The string is returned by value, so callers own it and cannot change the shared map
// through it.
std::string controlIdDisplayName(std::uint16_t id) {
  // Looks up in the shared map instead of scanning the row array, so each call is a logarithmic
  // search.
  const auto& names = controlIdNames();
  // A listed id gives its name exactly as written in the table, including the slashed key names
  // and the rows written as Unicode escapes; nothing is localised here.
  if (auto it = names.find(id); it != names.end()) return it->second;
  // Every id not in the table takes this label, such as 0, 61, 152 to 158, 168, 173, 175 to 182,
  // 354 to 418, 422, and any id above 423. For example, 61 gives "Key 61" and 500 gives "Key 500",
  // printed in plain decimal without padding.
  return "Key " + std::to_string(id);
}

}  // namespace nv::actions
