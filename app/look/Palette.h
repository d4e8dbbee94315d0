#pragma once
// The application's named colours, each a light and a dark value, and its gradients.
#include "app/look/Color.h"

namespace corvane::app::look::Palette {

// The application's own colours: the tint of controls and links, and the sign-in screen's accent.
inline constexpr DynamicColor accent{0x2F6BD8, 0x6F9CF0};  // "AccentColor"
inline constexpr DynamicColor teal{0x1F8A80, 0x3CC2B2};    // "Teal"

inline constexpr DynamicColor canvas{0xE9E5DC, 0x090C11};
inline constexpr DynamicColor surface{0xFDFCF9, 0x141920};
inline constexpr DynamicColor fill{0xF4F1EA, 0x1B212A};
inline constexpr DynamicColor text{0x1C2430, 0xF7F5F0};
inline constexpr DynamicColor secondaryText{0x747A85, 0x9AA0A9};
inline constexpr DynamicColor tertiaryText{0xA0A4AB, 0x646B76};
inline constexpr DynamicColor mineText{0xF7F5F0, 0xF1EEE7};
inline constexpr DynamicColor otherBubble{0xF1EEE6, 0x1E2530};
inline constexpr DynamicColor botBubble{0xFFFFFF, 0x171D26};
inline constexpr DynamicColor line{0xE6E1D6, 0x232A35};
inline constexpr DynamicColor success{0x2E8A58, 0x4CC386};
inline constexpr DynamicColor danger{0xB83F2C, 0xEF7A66};
inline constexpr DynamicColor selectedFill = text;
inline constexpr DynamicColor selectedText{0xF7F5F0, 0x1C2430};
inline constexpr DynamicColor field{0xEBE7DE, 0x242B36};
// The side rail is dark in both appearances.
inline constexpr DynamicColor rail{0x1C2430, 0x0C1016};
inline constexpr DynamicColor railText{0xF7F5F0, 0xF7F5F0};

inline constexpr DynamicGradient mineBubble{
    {0x2C374B, 0x3A4660}, {0x1C2430, 0x2C3549}, GradientDirection::topLeadingToBottomTrailing};

}  // namespace corvane::app::look::Palette

namespace corvane::app::look {

// The sign-in screen's background, top to bottom.
inline constexpr DynamicGradient signInBackdrop{
    {0x1C2430, 0x141B26}, {0x0E141C, 0x080B10}, GradientDirection::topToBottom};
// The amber of "Connecting…" while the socket connects.
inline constexpr DynamicColor connectingColor{0xB98019, 0xE0A93E};
// The sign-in screen's text, the same in both appearances.
inline constexpr DynamicColor signInText = Palette::railText;

// Every named colour of the palette with its name, for swatches and checks.
struct NamedColor {
  const char* name;
  DynamicColor color;
};
inline constexpr NamedColor kPaletteColors[] = {
    {"accent", Palette::accent},
    {"teal", Palette::teal},
    {"canvas", Palette::canvas},
    {"surface", Palette::surface},
    {"fill", Palette::fill},
    {"text", Palette::text},
    {"secondaryText", Palette::secondaryText},
    {"tertiaryText", Palette::tertiaryText},
    {"mineText", Palette::mineText},
    {"otherBubble", Palette::otherBubble},
    {"botBubble", Palette::botBubble},
    {"line", Palette::line},
    {"success", Palette::success},
    {"danger", Palette::danger},
    {"selectedFill", Palette::selectedFill},
    {"selectedText", Palette::selectedText},
    {"field", Palette::field},
    {"rail", Palette::rail},
    {"railText", Palette::railText},
    {"connectingColor", connectingColor},
};

}  // namespace corvane::app::look
