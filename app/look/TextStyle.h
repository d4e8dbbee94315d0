#pragma once
// The text styles of the screens, by the names their designs use; components/TypeScale gives each
// its font.
namespace corvane::app::look {

enum class TextStyle { body, callout, headline, subheadline, footnote, caption, caption2, title3, title2 };

}  // namespace corvane::app::look
